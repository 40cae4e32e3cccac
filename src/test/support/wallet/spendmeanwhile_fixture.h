// A spending that reaches the wallet while a payment waits for its fee question, as a connected
// block's would: every unspent coin of the wallet is marked spent from a fresh thread. That
// thread only tries cs_main, then cs_wallet, so a question asked under either lock makes the try
// fail (nothing spent) instead of hanging the test. Called from the fee question's handler; it
// keeps no state.
#ifndef OSTRINE_TEST_SUPPORT_WALLET_SPENDMEANWHILE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLET_SPENDMEANWHILE_FIXTURE_H

#include "node/main.h"
#include "script/script.h"
#include "util/sync.h"
#include "wallet/wallet.h"

#include <thread>

struct SpentMeanwhile {
    bool fLocksFree = false; // both tries succeeded: the caller held neither lock
    bool fSpent = false;     // at least one coin was marked spent
};

inline SpentMeanwhile SpendEveryCoinMeanwhile(CWallet& wallet)
{
    SpentMeanwhile result;
    std::thread([&] {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        TRY_LOCK(wallet.cs_wallet, lockWallet);
        if (!lockWallet)
            return;
        result.fLocksFree = true;
        CTransaction txSpend;
        for (const auto& item : wallet.Transactions())
            for (unsigned int n = 0; n < item.second.vout.size(); n++)
                if (wallet.IsMine(item.second.vout[n]) && !item.second.IsSpent(n))
                    txSpend.vin.push_back(CTxIn(COutPoint(item.first, n)));
        txSpend.vout.push_back(CTxOut(1, CScript() << OP_TRUE));
        wallet.WalletUpdateSpent(txSpend);
        result.fSpent = !txSpend.vin.empty();
    }).join();
    return result;
}

#endif // OSTRINE_TEST_SUPPORT_WALLET_SPENDMEANWHILE_FIXTURE_H
