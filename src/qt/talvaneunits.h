// The display units OSN, cOSN and mOSN: amounts (signed 64-bit counts of base units, 100,000 to
// the coin) formatted as text in a unit and parsed back, and a list model of the units for the
// unit combo boxes. The static functions are pure and may be called from any thread; the list
// model belongs to the GUI thread and never changes after construction.
#ifndef OSTRINE_QT_TALVANEUNITS_H
#define OSTRINE_QT_TALVANEUNITS_H

#include <QAbstractListModel>
#include <QList>
#include <QString>

class TalvaneUnits : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit TalvaneUnits(QObject* parent);
    ~TalvaneUnits() override;

    // The units as plain integers; any other integer is an invalid unit.
    enum Unit {
        OSN = 0,
        cOSN = 1,
        mOSN = 2,
    };

    // The item role under which a row gives its unit as an integer.
    enum RoleIndex {
        UnitRole = Qt::UserRole,
    };

    // OSN, cOSN, mOSN, in that order.
    static QList<Unit> availableUnits();
    static bool valid(int unit);
    // "OSN", "cOSN", "mOSN"; "???" for an invalid unit.
    static QString name(int unit);
    static QString description(int unit);
    // Base units per unit (the OSN factor for an invalid unit).
    static qint64 factor(int unit);
    static int decimals(int unit);
    // Whole-unit digits an amount field admits in the unit.
    static int amountDigits(int unit);
    // The amount as a plain decimal number with at least two decimals, "-" for a negative
    // amount and, with fPlus, "+" for a positive one; a null string for an invalid unit.
    static QString format(int unit, qint64 amount, bool fPlus = false);
    // format(), a space and the unit's name.
    static QString formatWithUnit(int unit, qint64 amount, bool fPlus = false);
    // Reads a decimal number in the unit into base units. False (out untouched) for an invalid
    // unit, an empty text, a second point, too many decimals or more than 18 digits joined;
    // otherwise out (when given) gets the conversion's value, 0 when the text is no number.
    static bool parse(int unit, const QString& value, qint64* out);

    // The number of units at the top level; none under a unit.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Unit> unitlist;
};

#endif // OSTRINE_QT_TALVANEUNITS_H
