// The main window set up as the entry point sets it up for its one wallet, and taken down as the
// entry point takes it down after its event loop. GUI thread only; the models are not owned and
// must outlive the window's use of them.
#ifndef OSTRINE_TEST_SUPPORT_QT_WALLETWINDOW_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_WALLETWINDOW_FIXTURE_H

#include "qt/talvanegui.h"
#include "qt/walletframe.h"
#include "qt/walletstack.h"

class ClientModel;
class WalletModel;
class WalletView;

// Gives the window the client model and the wallet under DEFAULT_WALLET, made current; returns
// that wallet's view, or null when the window refused the wallet.
inline WalletView* AddDefaultWallet(TalvaneGUI& window, ClientModel* clientModel, WalletModel* walletModel)
{
    window.setClientModel(clientModel);
    if (!window.addWallet(TalvaneGUI::DEFAULT_WALLET, walletModel))
        return nullptr;
    window.setCurrentWallet(TalvaneGUI::DEFAULT_WALLET);
    return window.walletFrame()->walletStack()->walletView(TalvaneGUI::DEFAULT_WALLET);
}

// Takes the client model and the wallets away again.
inline void RemoveWallets(TalvaneGUI& window)
{
    window.setClientModel(nullptr);
    window.removeAllWallets();
}

#endif // OSTRINE_TEST_SUPPORT_QT_WALLETWINDOW_FIXTURE_H
