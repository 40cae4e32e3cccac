// A wallet model over a file-backed wallet that holds the committed wallet chain's keys (10-13),
// the chain connected on an in-memory node core of the test network, so real payments can be
// created, committed and relayed into the memory pool; with an options model, a key pool of
// three and the fee per kilobyte restored afterwards. Built and destroyed in the GUI thread.
#ifndef OSTRINE_TEST_SUPPORT_QT_FUNDEDWALLET_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_FUNDEDWALLET_FIXTURE_H

#include "node/main.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "util/uiinterface.h"

#include <boost/signals2/connection.hpp>

#include <memory>

class FundedWallet
{
public:
    FundedWallet()
    {
        env.Start();
        env.SetKeyPoolSize(3);
        node.reset(new NodeEnv());
        nFunded = FundFromWalletChain(*env.pwallet);
        options.reset(new OptionsModel());
        model.reset(new WalletModel(env.pwallet.get(), options.get()));
    }
    ~FundedWallet()
    {
        model.reset();
        options.reset();
        node.reset();
        env.Stop();
        nTransactionFee = nFeeBefore;
    }
    FundedWallet(const FundedWallet&) = delete;
    FundedWallet& operator=(const FundedWallet&) = delete;

    CWallet& Wallet() { return *env.pwallet; }
    WalletModel* Model() { return model.get(); }
    OptionsModel* Options() { return options.get(); }
    // How many transactions the chain's scan gave the wallet (above 0 when funded).
    int Funded() const { return nFunded; }
    size_t NumTransactions()
    {
        LOCK(Wallet().cs_wallet);
        return Wallet().mapWallet.size();
    }
    bool InMemoryPool(const QString& strHash)
    {
        uint256 hash;
        hash.SetHex(strHash.toStdString());
        return mempool.exists(hash);
    }

private:
    const int64_t nFeeBefore = nTransactionFee;
    WalletFileEnv env;
    std::unique_ptr<NodeEnv> node;
    int nFunded = 0;
    std::unique_ptr<OptionsModel> options; // the history model reads the display unit
    std::unique_ptr<WalletModel> model;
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
