/*
 * Keeps one view per wallet name in a map and the same views as widgets in the stack, and relays
 * the window's requests to them. Page switches loop over the map; other requests find the shown
 * view through currentView and do nothing when there is none. The window and client model must be
 * set before addWallet, which hands them to the new view ahead of its wallet model.
 */
#include "qt/walletstack.h"

#include "qt/walletview.h"

WalletStack::WalletStack(QWidget* parent) : QStackedWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

bool WalletStack::addWallet(const QString& name, WalletModel* walletModel)
{
    if (!gui || !clientModel || mapWalletViews.count(name) > 0)
        return false;
    WalletView* walletView = new WalletView(this, gui);
    walletView->setTalvaneGUI(gui);
    walletView->setClientModel(clientModel);
    walletView->setWalletModel(walletModel);
    walletView->showOutOfSyncWarning(bOutOfSync);
    // The first widget added to an empty stack becomes the current one, so currentView works
    // before setCurrentWallet is called.
    addWidget(walletView);
    mapWalletViews[name] = walletView;
    return true;
}

bool WalletStack::removeWallet(const QString& name)
{
    if (mapWalletViews.count(name) == 0)
        return false;
    // Out of the map, the view gets no more page switches or sync warnings, and its name can be
    // added again.
    WalletView* walletView = mapWalletViews.take(name);
    removeWidget(walletView);
    return true;
}

void WalletStack::removeAllWallets()
{
    for (WalletView* walletView : mapWalletViews)
        removeWidget(walletView);
    mapWalletViews.clear();
}

WalletView* WalletStack::currentView() const
{
    // Null for an empty stack: the cast passes a null widget through.
    return qobject_cast<WalletView*>(currentWidget());
}

bool WalletStack::handleURI(const QString& uri)
{
    WalletView* walletView = currentView();
    return walletView ? walletView->handleURI(uri) : false;
}

void WalletStack::showOutOfSyncWarning(bool fShow)
{
    bOutOfSync = fShow;
    for (WalletView* walletView : mapWalletViews)
        walletView->showOutOfSyncWarning(fShow);
}

void WalletStack::setCurrentWallet(const QString& name)
{
    if (mapWalletViews.count(name) == 0)
        return;
    WalletView* walletView = mapWalletViews.value(name);
    setCurrentWidget(walletView);
    // The window shows one encryption status, so a switch must replace it with that of the wallet
    // now shown.
    walletView->setEncryptionStatus();
}

void WalletStack::gotoOverviewPage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoOverviewPage();
}

void WalletStack::gotoHistoryPage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoHistoryPage();
}

void WalletStack::gotoAddressBookPage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoAddressBookPage();
}

void WalletStack::gotoReceiveCoinsPage()
{
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoReceiveCoinsPage();
}

void WalletStack::gotoSendCoinsPage(QString addr)
{
    // A given address is placed on the send page of every view, not just the shown one.
    for (WalletView* walletView : mapWalletViews)
        walletView->gotoSendCoinsPage(addr);
}

void WalletStack::gotoSignMessageTab(QString addr)
{
    if (WalletView* walletView = currentView())
        walletView->gotoSignMessageTab(addr);
}

void WalletStack::gotoVerifyMessageTab(QString addr)
{
    if (WalletView* walletView = currentView())
        walletView->gotoVerifyMessageTab(addr);
}

void WalletStack::encryptWallet(bool status)
{
    if (WalletView* walletView = currentView())
        walletView->encryptWallet(status);
}

void WalletStack::backupWallet()
{
    if (WalletView* walletView = currentView())
        walletView->backupWallet();
}

void WalletStack::changePassphrase()
{
    if (WalletView* walletView = currentView())
        walletView->changePassphrase();
}

void WalletStack::unlockWallet()
{
    if (WalletView* walletView = currentView())
        walletView->unlockWallet();
}

void WalletStack::setEncryptionStatus()
{
    if (WalletView* walletView = currentView())
        walletView->setEncryptionStatus();
}
