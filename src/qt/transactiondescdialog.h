// The modal dialog that shows one history record's HTML description (the table model's
// DetailsHtmlRole, read once at construction). GUI thread only; owns its form.
#ifndef OSTRINE_QT_TRANSACTIONDESCDIALOG_H
#define OSTRINE_QT_TRANSACTIONDESCDIALOG_H

#include <QDialog>

class QModelIndex;

namespace Ui {
class TransactionDescDialog;
}

class TransactionDescDialog : public QDialog
{
    Q_OBJECT

public:
    // idx: an index of the history's table model or of a proxy over it.
    explicit TransactionDescDialog(const QModelIndex& idx, QWidget* parent = nullptr);
    ~TransactionDescDialog() override;

private:
    Ui::TransactionDescDialog* ui;
};

#endif // OSTRINE_QT_TRANSACTIONDESCDIALOG_H
