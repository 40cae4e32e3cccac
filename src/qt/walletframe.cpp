/*
 * Puts a single WalletStack inside the frame and hands wallet operations and page switches on to
 * it, so the frame keeps no page or wallet state of its own. The constructor creates the stack,
 * which is why the forwarding methods use the pointer without a test. The client model has to be
 * set before wallets are added, since the stack refuses them until then.
 */
#include "qt/walletframe.h"

#include "qt/talvanegui.h"
#include "qt/walletstack.h"

#include <QHBoxLayout>

WalletFrame::WalletFrame(TalvaneGUI* guiIn) : QFrame(guiIn), gui(guiIn)
{
    QHBoxLayout* walletFrameLayout = new QHBoxLayout(this);
    // Both the frame's and the layout's margins are cleared: a layout otherwise takes default
    // margins from the style and would leave a border around the stack.
    setContentsMargins(0, 0, 0, 0);
    walletFrameLayout->setContentsMargins(0, 0, 0, 0);
    walletStack_ = new WalletStack(this);
    // Done here so that the stack knows the main window before the first addWallet call can reach
    // it.
    walletStack_->setTalvaneGUI(gui);
    walletFrameLayout->addWidget(walletStack_);
}

void WalletFrame::setClientModel(ClientModel* model)
{
    clientModel = model;
    walletStack_->setClientModel(model);
}

bool WalletFrame::addWallet(const QString& name, WalletModel* walletModel)
{
    return walletStack_->addWallet(name, walletModel);
}

bool WalletFrame::setCurrentWallet(const QString& name)
{
    walletStack_->setCurrentWallet(name);
    return true;
}

void WalletFrame::removeAllWallets() { walletStack_->removeAllWallets(); }
bool WalletFrame::handleURI(const QString& uri) { return walletStack_->handleURI(uri); }
void WalletFrame::showOutOfSyncWarning(bool fShow) { walletStack_->showOutOfSyncWarning(fShow); }
void WalletFrame::gotoOverviewPage() { walletStack_->gotoOverviewPage(); }
void WalletFrame::gotoHistoryPage() { walletStack_->gotoHistoryPage(); }
void WalletFrame::gotoAddressBookPage() { walletStack_->gotoAddressBookPage(); }
void WalletFrame::gotoReceiveCoinsPage() { walletStack_->gotoReceiveCoinsPage(); }
void WalletFrame::gotoSendCoinsPage(QString addr) { walletStack_->gotoSendCoinsPage(addr); }
void WalletFrame::gotoSignMessageTab(QString addr) { walletStack_->gotoSignMessageTab(addr); }
void WalletFrame::gotoVerifyMessageTab(QString addr) { walletStack_->gotoVerifyMessageTab(addr); }
void WalletFrame::encryptWallet(bool status) { walletStack_->encryptWallet(status); }
void WalletFrame::backupWallet() { walletStack_->backupWallet(); }
void WalletFrame::changePassphrase() { walletStack_->changePassphrase(); }
void WalletFrame::unlockWallet() { walletStack_->unlockWallet(); }
void WalletFrame::setEncryptionStatus() { walletStack_->setEncryptionStatus(); }
