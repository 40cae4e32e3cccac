// A wallet model over a file-backed wallet that holds the committed wallet chain's keys (10-13),
// the chain connected on an in-memory node core of the test network, so real payments can be
// created, committed and relayed into the memory pool; with an options model, a key pool of
// three and the fee per kilobyte restored afterwards (a WalletModelEnv). Built and destroyed in
// the GUI thread.
#ifndef OSTRINE_TEST_SUPPORT_QT_FUNDEDWALLET_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_FUNDEDWALLET_FIXTURE_H

#include "node/main.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "test/support/qt/walletmodelenv_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "util/uiinterface.h"

#include <boost/signals2/connection.hpp>

#include <memory>

class FundedWallet
{
public:
    FundedWallet()
    {
        env.Start(3);
        nFunded = FundFromWalletChain(*env.env.pwallet);
        env.StartModels();
    }
    ~FundedWallet() { env.Stop(); }
    FundedWallet(const FundedWallet&) = delete;
    FundedWallet& operator=(const FundedWallet&) = delete;

    CWallet& Wallet() { return *env.env.pwallet; }
    WalletModel* Model() { return env.model.get(); }
    OptionsModel* Options() { return env.options.get(); }
    // How many transactions the chain's scan gave the wallet (above 0 when funded).
    int Funded() const { return nFunded; }
    size_t NumTransactions()
    {
        LOCK(Wallet().cs_wallet);
        return Wallet().Transactions().size();
    }
    bool InMemoryPool(const QString& strHash)
    {
        uint256 hash;
        hash.SetHex(strHash.toStdString());
        return mempool.exists(hash);
    }

private:
    WalletModelEnv env;
    int nFunded = 0;
};

// Answers the fee question while it lives and counts the questions.
struct FeeAnswer {
    explicit FeeAnswer(bool fPay)
        : conn(uiInterface.ThreadSafeAskFee.connect([this, fPay](int64_t) {
              nAsked++;
              return fPay;
          }))
    {
    }
    int nAsked = 0;
    boost::signals2::scoped_connection conn;
};

#endif // OSTRINE_TEST_SUPPORT_QT_FUNDEDWALLET_FIXTURE_H
