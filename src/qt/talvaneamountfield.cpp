/*
 * Couples a decimal spin box with a unit box, so that the number on show is read in the selected
 * unit. Raw text passes through setText and text; value and setValue add the TalvaneUnits parsing
 * and formatting on top. Both directions depend on currentUnit, so unitChanged reads the amount
 * before it replaces that field and writes it back afterwards. The validity check and the focus
 * handling share one style switch, setValid.
 */
#include "qt/talvaneamountfield.h"

#include "qt/guiconstants.h"
#include "qt/qvaluecombobox.h"
#include "qt/talvaneunits.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>

#include <algorithm>
#include <cmath>

TalvaneAmountField::TalvaneAmountField(QWidget* parent) : QWidget(parent)
{
    amount = new QDoubleSpinBox(this);
    amount->setLocale(QLocale::c());
    amount->setDecimals(8);
    amount->installEventFilter(this);
    amount->setMaximumWidth(170);
    amount->setSingleStep(0.001);

    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->addWidget(amount);
    unit = new QValueComboBox(this);
    unit->setModel(new TalvaneUnits(this));
    layout->addWidget(unit);
    layout->addStretch(1);
    layout->setContentsMargins(0, 0, 0, 0);
    setLayout(layout);

    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(amount);

    connect(amount, &QDoubleSpinBox::textChanged, this, &TalvaneAmountField::textChanged);
    connect(unit, qOverload<int>(&QComboBox::currentIndexChanged), this, &TalvaneAmountField::unitChanged);

    // The unit list was set before the signal was connected, so the first unit is applied by hand.
    // This also replaces the decimals, step and width given above.
    unitChanged(unit->currentIndex());
}

void TalvaneAmountField::setText(const QString& text)
{
    if (text.isEmpty())
        amount->clear();
    else
        amount->setValue(text.toDouble());
}

QString TalvaneAmountField::text() const
{
    if (amount->text().isEmpty())
        return QString();
    return amount->text();
}

void TalvaneAmountField::clear()
{
    // Emptied first: if the next line changes the unit, unitChanged then meets an empty box
    // instead of an amount to convert.
    amount->clear();
    unit->setCurrentIndex(0);
}

void TalvaneAmountField::setValid(bool valid)
{
    amount->setStyleSheet(valid ? QString() : QStringLiteral(STYLE_INVALID));
}

bool TalvaneAmountField::validate()
{
    bool valid = true;
    // Zero has its own test because a successful parse alone would not rule it out.
    if (amount->value() == 0.0)
        valid = false;
    else if (!TalvaneUnits::parse(currentUnit, text(), nullptr))
        valid = false;
    setValid(valid);
    return valid;
}

qint64 TalvaneAmountField::value(bool* valid) const
{
    qint64 nValue = 0;
    const bool fValid = TalvaneUnits::parse(currentUnit, text(), &nValue);
    if (valid)
        *valid = fValid;
    return fValid ? nValue : 0;
}

void TalvaneAmountField::setValue(qint64 value)
{
    setText(TalvaneUnits::format(currentUnit, value, false));
}

void TalvaneAmountField::setDisplayUnit(int newUnit)
{
    unit->setValue(QVariant(newUnit));
}

QWidget* TalvaneAmountField::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, amount);
    return amount;
}

bool TalvaneAmountField::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        setValid(true);
    } else if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        QKeyEvent* keyEvent = static_cast<QKeyEvent*>(event);
        if (keyEvent->key() == Qt::Key_Comma) {
            // The C locale admits only a point; a comma key types one instead.
            QKeyEvent periodKeyEvent(event->type(), Qt::Key_Period, keyEvent->modifiers(), QStringLiteral("."),
                                     keyEvent->isAutoRepeat(), keyEvent->count());
            // The substitute passes through this filter again, but as Key_Period it misses the
            // comma test and goes on to the spin box. Returning true then drops the comma itself.
            QApplication::sendEvent(object, &periodKeyEvent);
            return true;
        }
    }
    return QWidget::eventFilter(object, event);
}

void TalvaneAmountField::unitChanged(int idx)
{
    unit->setToolTip(unit->itemData(idx, Qt::ToolTipRole).toString());
    const int newUnit = unit->itemData(idx, TalvaneUnits::UnitRole).toInt();

    // Read the shown number in the old unit before switching.
    bool valid = false;
    const qint64 currentValue = value(&valid);

    // setValue below formats in currentUnit, so the switch has to come before the amount is put
    // back.
    currentUnit = newUnit;
    // Decimals are set before the maximum, which Qt rounds to the decimals in force. With 8 digits
    // and 8 decimals, for example, the maximum is 100000000 - 0.00000001 = 99999999.99999999.
    amount->setDecimals(TalvaneUnits::decimals(newUnit));
    amount->setMaximum(std::pow(10.0, TalvaneUnits::amountDigits(newUnit)) - std::pow(10.0, -amount->decimals()));
    amount->setSingleStep(newUnit == TalvaneUnits::OSN ? 0.001 : 0.01);
    // The designed 170 pixels, or more when the largest amount of the unit needs it in the font.
    amount->setMaximumWidth(std::max(170, amount->sizeHint().width()));

    if (valid)
        setValue(currentValue);
    else
        setText(QString());
    setValid(true);
}
