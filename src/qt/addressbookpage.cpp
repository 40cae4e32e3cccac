/*
 * Shows one type of address book entry in a sorted, filtered table and turns the buttons and the
 * context menu into model edits or signals carrying the selected address. The constructor fixes
 * mode and tab first, because the widgets, the menu and later the filter all depend on them.
 * setModel then puts a proxy between model and view and starts following selections and
 * insertions. Rows taken from the view are proxy rows and must be mapped before they index the
 * source model. Until a model is set the view has no selection model, hence the null tests before
 * the selection is read.
 */
#include "qt/addressbookpage.h"

#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/editaddressdialog.h"
#include "qt/guiutil.h"
#include "ui_addressbookpage.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QSortFilterProxyModel>

AddressBookPage::AddressBookPage(Mode modeIn, Tabs tabIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AddressBookPage), mode(modeIn), tab(tabIn)
{
    // Creates the widgets the calls below work on, so it comes first. It also connects slots named
    // on_object_signal by name, which is why the button slots have no connect call; renaming a
    // button or slot breaks that link at run time.
    ui->setupUi(this);
    setUpForMode();
    setUpForTab();
    buildContextMenu();
    connect(ui->tableView, &QWidget::customContextMenuRequested, this, &AddressBookPage::contextualMenu);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

AddressBookPage::~AddressBookPage()
{
    delete ui;
}

void AddressBookPage::setUpForMode()
{
    switch (mode) {
    case ModePickForSend:
        // A double click accepts the row, so cell editing must be off here: sending cells are
        // editable and the same click would open an editor.
        connect(ui->tableView, &QAbstractItemView::doubleClicked, this, &QDialog::accept);
        ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
        ui->tableView->setFocus();
        ui->exportButton->hide();
        break;
    case ModeEdit:
        // The view's default edit triggers stay: a double click edits the cell in place.
        ui->buttonBox->hide();
        break;
    }
}

void AddressBookPage::setUpForTab()
{
    switch (tab) {
    case TabSending:
        ui->labelExplanation->setText(tr("These are your Ostrine addresses for sending payments. Always check the "
                                         "amount and the receiving address before sending coins."));
        ui->deleteAddress->setVisible(true);
        ui->signMessage->setVisible(false);
        break;
    case TabReceiving:
        ui->labelExplanation->setText(tr("These are your Ostrine addresses for receiving payments. You may want to "
                                         "give a different one to each sender so you can keep track of who is paying "
                                         "you."));
        ui->deleteAddress->setVisible(false);
        ui->signMessage->setVisible(true);
        break;
    }
}

// Takes several texts from the buttons, so the form must be set up first. Every action is created
// and connected on both tabs, and the tab decides only which ones enter the menu; selectionChanged
// can therefore use deleteAction without a null test.
void AddressBookPage::buildContextMenu()
{
    QAction* copyAddressAction = new QAction(ui->copyAddress->text(), this);
    QAction* copyLabelAction = new QAction(tr("Copy &Label"), this);
    QAction* editAction = new QAction(tr("&Edit"), this);
    QAction* sendCoinsAction = new QAction(tr("Send &Coins"), this);
    QAction* signMessageAction = new QAction(ui->signMessage->text(), this);
    QAction* verifyMessageAction = new QAction(ui->verifyMessage->text(), this);
    deleteAction = new QAction(ui->deleteAddress->text(), this);

    contextMenu = new QMenu(this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(editAction);
    if (tab == TabSending)
        contextMenu->addAction(deleteAction);
    contextMenu->addSeparator();
    if (tab == TabSending) {
        contextMenu->addAction(sendCoinsAction);
        contextMenu->addAction(verifyMessageAction);
    } else {
        contextMenu->addAction(signMessageAction);
    }

    connect(copyAddressAction, &QAction::triggered, this, &AddressBookPage::on_copyAddress_clicked);
    connect(copyLabelAction, &QAction::triggered, this, &AddressBookPage::onCopyLabelAction);
    connect(editAction, &QAction::triggered, this, &AddressBookPage::onEditAction);
    connect(deleteAction, &QAction::triggered, this, &AddressBookPage::on_deleteAddress_clicked);
    connect(sendCoinsAction, &QAction::triggered, this, &AddressBookPage::onSendCoinsAction);
    connect(signMessageAction, &QAction::triggered, this, &AddressBookPage::on_signMessage_clicked);
    connect(verifyMessageAction, &QAction::triggered, this, &AddressBookPage::on_verifyMessage_clicked);
}

void AddressBookPage::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;

    proxyModel = new QSortFilterProxyModel(this);
    proxyModel->setSourceModel(model);
    proxyModel->setDynamicSortFilter(true);
    proxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    proxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The model answers this role with "S" or "R" for either column, so the filter works on its
    // default key column 0 and keeps exactly the tab's rows.
    proxyModel->setFilterRole(AddressTableModel::AddressTypeRole);
    proxyModel->setFilterFixedString(tab == TabSending ? AddressTableModel::Send : AddressTableModel::Receive);

    ui->tableView->setModel(proxyModel);
    ui->tableView->sortByColumn(AddressTableModel::Label, Qt::AscendingOrder);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::Label, QHeaderView::Stretch);
    ui->tableView->horizontalHeader()->setSectionResizeMode(AddressTableModel::Address, QHeaderView::ResizeToContents);

    // Setting the view's model creates a new selection model, so this connection has to come after
    // it.
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AddressBookPage::selectionChanged);
    // This listens to the source model, not the proxy. Slots run in connection order and the proxy
    // connected in setSourceModel, so it has already taken in the row when selectNewAddress maps
    // it.
    connect(model, &QAbstractItemModel::rowsInserted, this, &AddressBookPage::selectNewAddress);

    selectionChanged();
}

void AddressBookPage::setOptionsModel(OptionsModel* optionsModelIn)
{
    optionsModel = optionsModelIn;
}

QStringList AddressBookPage::selectedAddresses() const
{
    QStringList addresses;
    if (!ui->tableView->selectionModel())
        return addresses;
    for (const QModelIndex& index : ui->tableView->selectionModel()->selectedRows(AddressTableModel::Address))
        addresses << index.data(Qt::DisplayRole).toString();
    return addresses;
}

void AddressBookPage::on_copyAddress_clicked()
{
    GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Address);
}

void AddressBookPage::onCopyLabelAction()
{
    GUIUtil::copyEntryData(ui->tableView, AddressTableModel::Label);
}

void AddressBookPage::onEditAction()
{
    if (!model || !ui->tableView->selectionModel())
        return;
    const QModelIndexList indexes = ui->tableView->selectionModel()->selectedRows();
    if (indexes.isEmpty())
        return;

    EditAddressDialog dlg(tab == TabSending ? EditAddressDialog::EditSending : EditAddressDialog::EditReceiving);
    dlg.setModel(model);
    // The view's row 0 may be row 3 of the model, which is sorted by address and holds both types,
    // so the index goes through the proxy first.
    dlg.loadRow(proxyModel->mapToSource(indexes.at(0)).row());
    dlg.exec();
}

void AddressBookPage::on_newAddress_clicked()
{
    if (!model)
        return;

    EditAddressDialog dlg(tab == TabSending ? EditAddressDialog::NewSending : EditAddressDialog::NewReceiving, this);
    dlg.setModel(model);
    // The row is not looked up here, because it comes later with the wallet's notice; the address
    // waits in newAddressToSelect for that insertion. A cancelled dialog leaves the field as it
    // was.
    if (dlg.exec() == QDialog::Accepted)
        newAddressToSelect = dlg.getAddress();
}

void AddressBookPage::on_deleteAddress_clicked()
{
    if (!ui->tableView->selectionModel())
        return;
    const QModelIndexList indexes = ui->tableView->selectionModel()->selectedRows();
    // The row number belongs to the proxy and is removed through the proxy, which maps it itself;
    // the model refuses a receiving row.
    if (!indexes.isEmpty())
        ui->tableView->model()->removeRow(indexes.at(0).row());
}

void AddressBookPage::on_signMessage_clicked()
{
    for (const QString& address : selectedAddresses())
        emit signMessage(address);
}

void AddressBookPage::on_verifyMessage_clicked()
{
    for (const QString& address : selectedAddresses())
        emit verifyMessage(address);
}

void AddressBookPage::onSendCoinsAction()
{
    for (const QString& address : selectedAddresses())
        emit sendCoins(address);
}

void AddressBookPage::selectionChanged()
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel())
        return;

    // A selection sets both visibility and enabling by tab: on the sending tab delete and verify
    // are on and sign is hidden, on the receiving tab the reverse. Without a selection only
    // enabling changes, so no button appears or disappears.
    if (table->selectionModel()->hasSelection()) {
        const bool fSending = tab == TabSending;
        ui->deleteAddress->setEnabled(fSending);
        ui->deleteAddress->setVisible(fSending);
        deleteAction->setEnabled(fSending);
        ui->signMessage->setEnabled(!fSending);
        ui->signMessage->setVisible(!fSending);
        ui->verifyMessage->setEnabled(fSending);
        ui->verifyMessage->setVisible(fSending);
        ui->copyAddress->setEnabled(true);
    } else {
        ui->deleteAddress->setEnabled(false);
        deleteAction->setEnabled(false);
        ui->copyAddress->setEnabled(false);
        ui->signMessage->setEnabled(false);
        ui->verifyMessage->setEnabled(false);
    }
}

void AddressBookPage::on_exportButton_clicked()
{
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Address Book Data"), QString(),
                                                      tr("Comma separated file (*.csv)"), nullptr);
    if (filename.isNull())
        return;

    CSVModelWriter writer(filename);
    // The rows of this tab in the table's current order; the titles are not translated.
    writer.setModel(proxyModel);
    // Qt::EditRole gives the stored label, so an unnamed entry is written as an empty field and
    // not as the display text "(no label)".
    writer.addColumn("Label", AddressTableModel::Label, Qt::EditRole);
    writer.addColumn("Address", AddressTableModel::Address, Qt::EditRole);

    if (!writer.write())
        QMessageBox::critical(this, tr("Error exporting"), tr("Could not write to file %1.").arg(filename),
                              QMessageBox::Abort, QMessageBox::Abort);
}

void AddressBookPage::contextualMenu(const QPoint& point)
{
    if (ui->tableView->indexAt(point).isValid())
        contextMenu->exec(QCursor::pos());
}

void AddressBookPage::selectNewAddress(const QModelIndex& parent, int begin, int /*end*/)
{
    if (newAddressToSelect.isEmpty())
        return; // no new address awaited: every other insertion moves nothing
    // An entry of the other type is filtered out and maps to an invalid index, which keeps the
    // wait going, as does a different address.
    const QModelIndex index = proxyModel->mapFromSource(model->index(begin, AddressTableModel::Address, parent));
    if (index.isValid() && index.data(Qt::EditRole).toString() == newAddressToSelect) {
        ui->tableView->setFocus();
        ui->tableView->selectRow(index.row());
        newAddressToSelect.clear();
    }
}

// accept and reject both end up here, so this one override covers the buttons, the double click
// and Escape.
void AddressBookPage::done(int retval)
{
    QTableView* table = ui->tableView;
    if (!table->selectionModel() || !table->model())
        return;
    // An embedded page ignores every request to finish, so Escape has no effect.
    if (mode == ModeEdit)
        return;

    // The choice is stored even when the dialog is being cancelled, so a caller must check the
    // result before reading pickedAddress.
    const QStringList addresses = selectedAddresses();
    returnValue = addresses.isEmpty() ? QString() : addresses.last();
    // Accepting without a selection counts as a cancel.
    QDialog::done(returnValue.isEmpty() ? QDialog::Rejected : retval);
}
