// A wallet model over a file-backed wallet of the test network with an in-memory node core beside
// it, and an options model (the history model reads the display unit); the global fee per kilobyte
// comes back when it is taken down. Whatever a test puts into the wallet before the models goes
// between Start and StartModels. Built and destroyed in the GUI thread.
#ifndef OSTRINE_TEST_SUPPORT_QT_WALLETMODELENV_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_WALLETMODELENV_FIXTURE_H

#include "node/main.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"

#include <cstdint>
#include <memory>

class WalletModelEnv
{
public:
    WalletModelEnv() = default;
    WalletModelEnv(const WalletModelEnv&) = delete;
    WalletModelEnv& operator=(const WalletModelEnv&) = delete;

    // The wallet file (with a key pool of nKeyPool keys when above 0) and the node core.
    void Start(int64_t nKeyPool = 0)
    {
        env.Start();
        if (nKeyPool > 0)
            env.SetKeyPoolSize(nKeyPool);
        node.reset(new NodeEnv());
    }
    // The options model and a wallet model over the wallet as it stands.
    void StartModels()
    {
        options.reset(new OptionsModel());
        model.reset(new WalletModel(env.pwallet.get(), options.get()));
    }
    // The models, the node core and the wallet go, in that order, and the fee comes back.
    void Stop()
    {
        model.reset();
        options.reset();
        node.reset();
        env.Stop();
        nTransactionFee = nFeeBefore;
    }

    const int64_t nFeeBefore = nTransactionFee;
    WalletFileEnv env;
    std::unique_ptr<NodeEnv> node;
    std::unique_ptr<OptionsModel> options;
    std::unique_ptr<WalletModel> model;
};

// A GUI test over a WalletModelEnv: its SetUp calls Start and StartModels (after GuiTest::SetUp);
// TearDown takes the environment down before the GUI test's own checks.
class WalletModelEnvTest : public GuiTest, protected WalletModelEnv
{
protected:
    void TearDown() override
    {
        Stop();
        GuiTest::TearDown();
    }
};

#endif // OSTRINE_TEST_SUPPORT_QT_WALLETMODELENV_FIXTURE_H
