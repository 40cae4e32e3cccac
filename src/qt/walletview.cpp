/*
 * Builds the pages of one wallet, connects them to each other and to the window, and passes the
 * models on once they are set. The constructor needs no model; setWalletModel fills the pages and
 * routes the model's signals to the window or to slots here. The goto slots emit pageShown and
 * then switch the widget, while the wallet operations run modal dialogs on the model and report
 * through the window.
 */
#include "qt/walletview.h"

#include "qt/addressbookpage.h"
#include "qt/askpassphrasedialog.h"
#include "qt/guiutil.h"
#include "qt/clientmodel.h"
#include "qt/optionsmodel.h"
#include "qt/overviewpage.h"
#include "qt/sendcoinsdialog.h"
#include "qt/signverifymessagedialog.h"
#include "qt/talvanegui.h"
#include "qt/transactiontablemodel.h"
#include "qt/transactionview.h"
#include "qt/walletmodel.h"
#include "util/uiinterface.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

WalletView::WalletView(QWidget* parent, TalvaneGUI* guiIn) : QStackedWidget(parent), gui(guiIn)
{
    overviewPage_ = new OverviewPage();

    transactionsPage_ = new QWidget(this);
    QVBoxLayout* vbox = new QVBoxLayout();
    QHBoxLayout* hbox_buttons = new QHBoxLayout();
    transactionView_ = new TransactionView(this);
    vbox->addWidget(transactionView_);
    exportButton_ = new QPushButton(tr("&Export"), this);
    exportButton_->setToolTip(tr("Export the data in the current tab to a file"));
    exportButton_->setIcon(QIcon(":/icons/export"));
    hbox_buttons->addStretch();
    hbox_buttons->addWidget(exportButton_);
    vbox->addLayout(hbox_buttons);
    transactionsPage_->setLayout(vbox);

    addressBookPage_ = new AddressBookPage(AddressBookPage::ModeEdit, AddressBookPage::TabSending);
    receiveCoinsPage_ = new AddressBookPage(AddressBookPage::ModeEdit, AddressBookPage::TabReceiving);
    sendCoinsPage_ = new SendCoinsDialog(gui);
    signVerifyMessageDialog_ = new SignVerifyMessageDialog(gui);

    // addWidget makes this stack the parent of each page, whatever parent it was built with. The
    // first page added becomes the current one.
    addWidget(overviewPage_);
    addWidget(transactionsPage_);
    addWidget(addressBookPage_);
    addWidget(receiveCoinsPage_);
    addWidget(sendCoinsPage_);

    // A click on a recent transaction shows it in the history.
    connect(overviewPage_, &OverviewPage::transactionClicked, this, &WalletView::gotoHistoryPage);
    // Slots run in the order they were connected, so the history page is switched to before the
    // transaction gets the focus.
    connect(overviewPage_, &OverviewPage::transactionClicked, transactionView_, &TransactionView::focusTransaction);
    // The details slot is the history page's own.
    connect(transactionView_, SIGNAL(doubleClicked(QModelIndex)), transactionView_, SLOT(showDetails()));
    // The address books hand an address on to the send page or the message dialog.
    connect(addressBookPage_, &AddressBookPage::sendCoins, this, &WalletView::gotoSendCoinsPage);
    connect(addressBookPage_, &AddressBookPage::verifyMessage, this, &WalletView::gotoVerifyMessageTab);
    connect(receiveCoinsPage_, &AddressBookPage::signMessage, this, &WalletView::gotoSignMessageTab);
    connect(exportButton_, &QPushButton::clicked, transactionView_, &TransactionView::exportClicked);

    // The member already holds this window, so the call skips the disconnect and only connects
    // pageShown. It must come before gotoOverviewPage, whose signal would otherwise reach nobody.
    setTalvaneGUI(gui);
    gotoOverviewPage();
}

void WalletView::setTalvaneGUI(TalvaneGUI* guiIn)
{
    // A replaced window must stop hearing this view's page switches, or both windows would check
    // their actions.
    if (gui && gui != guiIn)
        disconnect(this, &WalletView::pageShown, gui, &TalvaneGUI::checkPageAction);
    gui = guiIn;
    // WalletStack::addWallet passes the same window again after the constructor did. Without the
    // unique flag a second connection would call checkPageAction twice for each switch.
    if (gui)
        connect(this, &WalletView::pageShown, gui, &TalvaneGUI::checkPageAction, Qt::UniqueConnection);
}

void WalletView::setClientModel(ClientModel* model)
{
    // A null model is only stored, which silences incomingTransaction; the pages are not told.
    clientModel = model;
    if (model) {
        overviewPage_->setClientModel(model);
        addressBookPage_->setOptionsModel(model->getOptionsModel());
        receiveCoinsPage_->setOptionsModel(model->getOptionsModel());
    }
}

void WalletView::setWalletModel(WalletModel* model)
{
    // With a null model, encryptWallet, unlockWallet and setEncryptionStatus return without doing
    // anything.
    walletModel = model;
    if (!model)
        return;
    // Connected before the pages take the model, so an error emitted while they do already reaches
    // the window. The cast picks the TalvaneGUI::message that takes a title, a text and style
    // flags.
    connect(model, &WalletModel::message, gui,
            static_cast<void (TalvaneGUI::*)(const QString&, const QString&, unsigned int)>(&TalvaneGUI::message));
    transactionView_->setModel(model);
    overviewPage_->setWalletModel(model);
    addressBookPage_->setModel(model->getAddressTableModel());
    receiveCoinsPage_->setModel(model->getAddressTableModel());
    sendCoinsPage_->setModel(model);
    signVerifyMessageDialog_->setModel(model);
    // The model's signal reports later changes only, so the present state is pushed once by hand.
    setEncryptionStatus();
    connect(model, &WalletModel::encryptionStatusChanged, gui, &TalvaneGUI::setEncryptionStatus);
    // Rows already in the table at this point raise no notice; only later insertions do.
    connect(model->getTransactionTableModel(), &QAbstractItemModel::rowsInserted, this, &WalletView::incomingTransaction);
    // Model and view live in the same thread, so the slot runs inside the emit. A queued
    // connection would let requestUnlock go on before the user had answered.
    connect(model, &WalletModel::requireUnlock, this, &WalletView::unlockWallet);
}

void WalletView::incomingTransaction(const QModelIndex& parent, int start, int /*end*/)
{
    // Prevent a flood of notices while the node catches up.
    if (!walletModel || !clientModel || clientModel->inInitialBlockDownload())
        return;
    TransactionTableModel* ttm = walletModel->getTransactionTableModel();
    const QString date = ttm->index(start, TransactionTableModel::Date, parent).data().toString();
    // The edit role gives the amount as a number, not as display text; the window gets it together
    // with the display unit.
    const qint64 amount = ttm->index(start, TransactionTableModel::Amount, parent).data(Qt::EditRole).toLongLong();
    const QString type = ttm->index(start, TransactionTableModel::Type, parent).data().toString();
    const QString address = ttm->index(start, TransactionTableModel::ToAddress, parent).data().toString();
    gui->incomingTransaction(date, walletModel->getOptionsModel()->getDisplayUnit(), amount, type, address);
}

void WalletView::gotoOverviewPage()
{
    // WalletStack calls the page slots on each of its views, so the window may be told the same
    // page several times for one switch.
    emit pageShown(PageOverview);
    setCurrentWidget(overviewPage_);
}

void WalletView::gotoHistoryPage()
{
    emit pageShown(PageHistory);
    setCurrentWidget(transactionsPage_);
}

void WalletView::gotoAddressBookPage()
{
    emit pageShown(PageAddressBook);
    setCurrentWidget(addressBookPage_);
}

void WalletView::gotoReceiveCoinsPage()
{
    emit pageShown(PageReceiveCoins);
    setCurrentWidget(receiveCoinsPage_);
}

void WalletView::gotoSendCoinsPage(QString addr)
{
    emit pageShown(PageSendCoins);
    setCurrentWidget(sendCoinsPage_);
    // An empty address, the default, just shows the page and leaves its entries as they are.
    if (!addr.isEmpty())
        sendCoinsPage_->setAddress(addr);
}

void WalletView::gotoSignMessageTab(QString addr)
{
    // The dialog is a window of its own beside the pages.
    signVerifyMessageDialog_->showTab_SM(true);
    if (!addr.isEmpty())
        signVerifyMessageDialog_->setAddress_SM(addr);
}

void WalletView::gotoVerifyMessageTab(QString addr)
{
    // No pageShown here: the page behind the dialog stays the current one.
    signVerifyMessageDialog_->showTab_VM(true);
    if (!addr.isEmpty())
        signVerifyMessageDialog_->setAddress_VM(addr);
}

bool WalletView::handleURI(const QString& uri)
{
    // Only the send page takes a payment URI; it shows the page with the recipient placed.
    if (!sendCoinsPage_->handleURI(uri))
        return false;
    // Called without an address, so the recipient that handleURI has just placed is not touched. A
    // refused URI has returned earlier and leaves the current page as it was.
    gotoSendCoinsPage();
    return true;
}

void WalletView::showOutOfSyncWarning(bool fShow)
{
    overviewPage_->showOutOfSyncWarning(fShow);
}

void WalletView::encryptWallet(bool status)
{
    if (!walletModel)
        return;
    AskPassphraseDialog dlg(status ? AskPassphraseDialog::ModeEncrypt : AskPassphraseDialog::ModeDecrypt, this);
    dlg.setModel(walletModel);
    dlg.exec();
    // Read back from the model however the dialog ended, so the window shows the real state after
    // a cancel or a failure too.
    setEncryptionStatus();
}

void WalletView::backupWallet()
{
    const QString saveDir = GUIUtil::defaultSaveDirectory();
    const QString filename = QFileDialog::getSaveFileName(this, tr("Backup Wallet"), saveDir, tr("Wallet Data (*.dat)"));
    // The file dialog returns an empty name when the user cancels; that is no error and gives no
    // message.
    if (filename.isEmpty())
        return;
    if (!walletModel->backupWallet(filename)) {
        gui->message(tr("Backup Failed"), tr("There was an error trying to save the wallet data to the new location."),
                     STYLE_ERROR);
    } else {
        gui->message(tr("Backup Successful"), tr("The wallet data was successfully saved to the new location."), 0);
    }
}

void WalletView::changePassphrase()
{
    AskPassphraseDialog dlg(AskPassphraseDialog::ModeChangePassphrase, this);
    dlg.setModel(walletModel);
    dlg.exec();
}

void WalletView::unlockWallet()
{
    if (!walletModel)
        return;
    // Asked from inside WalletModel::requestUnlock; the dialog has finished when this returns.
    if (walletModel->getEncryptionStatus() == WalletModel::EncryptedLocked) {
        // The slot hands back no result: whether the unlock worked has to be read from the model's
        // encryption status afterwards.
        AskPassphraseDialog dlg(AskPassphraseDialog::ModeUnlock, this);
        dlg.setModel(walletModel);
        dlg.exec();
    }
}

void WalletView::setEncryptionStatus()
{
    if (walletModel)
        gui->setEncryptionStatus(walletModel->getEncryptionStatus());
}
