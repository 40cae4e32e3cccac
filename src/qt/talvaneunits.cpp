/*
 * Converts between signed counts of base units and decimal text, using integer and string
 * operations throughout so that no amount is rounded. Formatting divides by the unit's factor and
 * pads the remainder to the unit's decimals; parsing reverses this by joining whole part and
 * padded decimals into one integer. Both depend on each factor being ten to the power of the
 * unit's decimals. The model part serves the same units as rows, with name, description and number
 * under different roles.
 */
#include "qt/talvaneunits.h"

#include <QStringList>

namespace {

// Both tables are indexed by the unit's enum value, so their order must follow the enum, and
// valid() has to be checked before reading them.
const int UNIT_DECIMALS[3] = {5, 3, 2};
const int UNIT_AMOUNT_DIGITS[3] = {17, 19, 20};

} // namespace

TalvaneUnits::TalvaneUnits(QObject* parent) : QAbstractListModel(parent), unitlist(availableUnits())
{
}

TalvaneUnits::~TalvaneUnits() = default;

QList<TalvaneUnits::Unit> TalvaneUnits::availableUnits()
{
    return QList<Unit>() << OSN << cOSN << mOSN;
}

bool TalvaneUnits::valid(int unit)
{
    return unit == OSN || unit == cOSN || unit == mOSN;
}

QString TalvaneUnits::name(int unit)
{
    switch (unit) {
    case OSN: return QStringLiteral("OSN");
    case cOSN: return QStringLiteral("cOSN");
    case mOSN: return QStringLiteral("mOSN");
    default: return QStringLiteral("???");
    }
}

QString TalvaneUnits::description(int unit)
{
    switch (unit) {
    case OSN: return QStringLiteral("Ostrines");
    case cOSN: return QStringLiteral("Centum-Ostrines (1 / 100)");
    case mOSN: return QStringLiteral("Milli-Ostrines (1 / 1,000)");
    default: return QStringLiteral("???");
    }
}

qint64 TalvaneUnits::factor(int unit)
{
    switch (unit) {
    case cOSN: return 1000;
    case mOSN: return 100;
    default: return 100000;
    }
}

int TalvaneUnits::decimals(int unit)
{
    return valid(unit) ? UNIT_DECIMALS[unit] : 0;
}

int TalvaneUnits::amountDigits(int unit)
{
    return valid(unit) ? UNIT_AMOUNT_DIGITS[unit] : 0;
}

QString TalvaneUnits::format(int unit, qint64 amount, bool fPlus)
{
    if (!valid(unit))
        return QString();
    // The magnitude as unsigned: the most negative amount has no signed absolute value.
    const quint64 nAbs = amount < 0 ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
    const quint64 nFactor = static_cast<quint64>(factor(unit));
    QString strQuotient = QString::number(nAbs / nFactor);
    // Without the padding, 123 base units in OSN would read 0.123; padded to five digits they give
    // 0.00123.
    QString strRemainder = QString::number(nAbs % nFactor).rightJustified(decimals(unit), QLatin1Char('0'));

    // Trailing zeros go, but two decimals always stay.
    int nKeep = strRemainder.size();
    while (nKeep - 1 >= 2 && strRemainder.at(nKeep - 1) == QLatin1Char('0'))
        --nKeep;
    strRemainder.truncate(nKeep);

    // The sign is added last because a small amount has a quotient of 0, which cannot carry it:
    // -50 in OSN gives "-0.0005".
    if (amount < 0)
        strQuotient.prepend(QLatin1Char('-'));
    else if (amount > 0 && fPlus)
        strQuotient.prepend(QLatin1Char('+'));
    return strQuotient + QLatin1Char('.') + strRemainder;
}

QString TalvaneUnits::formatWithUnit(int unit, qint64 amount, bool fPlus)
{
    return format(unit, amount, fPlus) + QLatin1Char(' ') + name(unit);
}

bool TalvaneUnits::parse(int unit, const QString& value, qint64* out)
{
    if (!valid(unit) || value.isEmpty())
        return false;
    const QStringList parts = value.split(QLatin1Char('.'));
    if (parts.size() > 2)
        return false;
    const QString strWhole = parts[0];
    const QString strDecimals = parts.size() > 1 ? parts[1] : QString();
    const int nDecimals = decimals(unit);
    if (strDecimals.size() > nDecimals)
        return false;
    // Padding the decimals to full length makes the joined digits a count of base units: "1.5" in
    // OSN becomes "1" and "50000", read as 150000. A leading minus stays in front and counts as
    // one of the 18 characters.
    const QString str = strWhole + strDecimals.leftJustified(nDecimals, QLatin1Char('0'));
    // 18 characters at most keep every accepted text inside the signed 64-bit range.
    if (str.size() > 18)
        return false;
    bool fOk = false;
    const qint64 nValue = str.toLongLong(&fOk, 10);
    if (out)
        *out = nValue;
    return fOk;
}

int TalvaneUnits::rowCount(const QModelIndex& parent) const
{
    // A unit has no children: a list model that gave rows under a valid parent would describe a
    // tree without end to the views (and fails the model checks).
    return parent.isValid() ? 0 : unitlist.size();
}

QVariant TalvaneUnits::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // An index outside the list, including an invalid one with row -1, gives an empty QVariant, as
    // does an unhandled role.
    if (row < 0 || row >= unitlist.size())
        return QVariant();
    const Unit unit = unitlist.at(row);
    switch (role) {
    case Qt::EditRole:
    case Qt::DisplayRole:
        return name(unit);
    case Qt::ToolTipRole:
        return description(unit);
    case UnitRole:
        return static_cast<int>(unit);
    }
    return QVariant();
}
