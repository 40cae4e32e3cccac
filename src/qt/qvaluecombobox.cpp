/*
 * Maps the selection to item data: value and setValue translate between the current index and the
 * data under the role, and an index change is announced as valueChanged.
 */
#include "qt/qvaluecombobox.h"

QValueComboBox::QValueComboBox(QWidget* parent) : QComboBox(parent)
{
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &QValueComboBox::handleSelectionChanged);
}

QVariant QValueComboBox::value() const
{
    return itemData(currentIndex(), role);
}

void QValueComboBox::setValue(const QVariant& value)
{
    // findData returns -1 for an unknown value, and index -1 deselects.
    setCurrentIndex(findData(value, role));
}

void QValueComboBox::setRole(int newRole)
{
    role = newRole;
}

void QValueComboBox::handleSelectionChanged(int)
{
    emit valueChanged();
}
