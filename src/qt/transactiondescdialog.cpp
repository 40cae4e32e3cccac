#include "qt/transactiondescdialog.h"

#include "qt/transactiontablemodel.h"
#include "ui_transactiondescdialog.h"

#include <QModelIndex>

TransactionDescDialog::TransactionDescDialog(const QModelIndex& idx, QWidget* parent)
    : QDialog(parent), ui(new Ui::TransactionDescDialog)
{
    ui->setupUi(this);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An index without a model gives an invalid value, so an empty text.
    ui->detailText->setHtml(idx.data(TransactionTableModel::DetailsHtmlRole).toString());
}

TransactionDescDialog::~TransactionDescDialog()
{
    delete ui;
}
