// An amount entry: a decimal spin box (always the C locale, so a point and never a comma) beside
// a combo box of display units. It turns the typed number into base units in the chosen unit,
// converts the shown number when another unit is picked, can be marked invalid (red) and turns
// a typed comma into a point. Its user property `value` is the amount in base units, so a
// widget mapper reads and writes it.
//
// GUI thread only. The spin box, the unit box and its unit list are Qt children of the field;
// the current unit is the field's own state.
#ifndef OSTRINE_QT_TALVANEAMOUNTFIELD_H
#define OSTRINE_QT_TALVANEAMOUNTFIELD_H

#include <QString>
#include <QWidget>

class QDoubleSpinBox;
class QValueComboBox;

class TalvaneAmountField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY textChanged USER true)

public:
    explicit TalvaneAmountField(QWidget* parent = nullptr);

    // An empty text empties the spin box; any other is read as a number.
    void setText(const QString& text);
    // The spin box's text; a null string when it is empty.
    QString text() const;
    // Empties the spin box and selects the first unit (OSN).
    void clear();
    // Sets the plain or the invalid style, whatever the previous state.
    void setValid(bool valid);
    // False for a zero or an unparsable amount; shows the result.
    bool validate();

    // The amount in base units in the current unit, 0 when it does not parse; *valid (when
    // given) says whether it parsed.
    qint64 value(bool* valid = nullptr) const;
    void setValue(qint64 value);
    // Selects the unit with that number; the shown amount is converted into it.
    void setDisplayUnit(int unit);

    // Puts the spin box after prev in the tab order and returns it (the unit box stays out).
    QWidget* setupTabChain(QWidget* prev);

signals:
    void textChanged();

protected:
    // On the spin box: focus marks the field valid, a comma key is sent on as a point.
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void unitChanged(int idx);

private:
    QDoubleSpinBox* amount;
    QValueComboBox* unit;
    int currentUnit = -1; // -1 until the constructor's first unit change
};

#endif // OSTRINE_QT_TALVANEAMOUNTFIELD_H
