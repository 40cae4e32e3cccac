/*
 * Keeps the invalid mark in step with the field: editing, focus and clearing all go through
 * setValid, whose early return spares a style reset on each keystroke.
 */
#include "qt/qvalidatedlineedit.h"

#include "qt/guiconstants.h"

QValidatedLineEdit::QValidatedLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &QValidatedLineEdit::markValid);
}

void QValidatedLineEdit::setValid(bool fValid)
{
    if (fValid == valid)
        return;
    setStyleSheet(fValid ? QString() : QStringLiteral(STYLE_INVALID));
    valid = fValid;
}

void QValidatedLineEdit::focusInEvent(QFocusEvent* evt)
{
    setValid(true);
    QLineEdit::focusInEvent(evt);
}

void QValidatedLineEdit::markValid()
{
    setValid(true);
}

void QValidatedLineEdit::clear()
{
    // An empty field sends no textChanged when cleared, so the mark is removed here.
    setValid(true);
    QLineEdit::clear();
}
