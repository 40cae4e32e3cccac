// A combo box whose value is the current item's data under one item-data role (Qt::UserRole
// unless changed) rather than its text, so a widget mapper reads and writes that data.
//
// GUI thread only. The role is the widget's own state.
#ifndef OSTRINE_QT_QVALUECOMBOBOX_H
#define OSTRINE_QT_QVALUECOMBOBOX_H

#include <QComboBox>
#include <QVariant>

class QValueComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QVariant value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit QValueComboBox(QWidget* parent = nullptr);

    // The current item's data under the role (invalid when nothing is selected).
    QVariant value() const;
    // Selects the item whose data under the role equals the value exactly; none when no item has it.
    void setValue(const QVariant& value);
    void setRole(int role);

signals:
    void valueChanged();

private slots:
    void handleSelectionChanged(int idx);

private:
    int role = Qt::UserRole;
};

#endif // OSTRINE_QT_QVALUECOMBOBOX_H
