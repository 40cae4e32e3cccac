// A line edit its owner can mark invalid (red background). It marks itself valid again as soon
// as the user edits it, it gains focus or it is cleared; only the owner ever sets it invalid.
//
// GUI thread only. The valid flag is the widget's own state.
#ifndef OSTRINE_QT_QVALIDATEDLINEEDIT_H
#define OSTRINE_QT_QVALIDATEDLINEEDIT_H

#include <QLineEdit>

class QValidatedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit QValidatedLineEdit(QWidget* parent = nullptr);
    // Marks the field valid, then empties it.
    void clear();

public slots:
    // Changes the style sheet only when the state changes.
    void setValid(bool valid);

protected:
    void focusInEvent(QFocusEvent* evt) override;

private slots:
    void markValid();

private:
    bool valid = true;
};

#endif // OSTRINE_QT_QVALIDATEDLINEEDIT_H
