// ostrine-testnode -usewallet -walletpay as a child process over the committed wallet chain: a
// 150-coin payment SIGKILLed between "begin pay" and "end pay" (seam kills at its puts and
// commit, then timed kills at seeded moments until enough have landed) restarts without
// "corrupt", with every key id and the balance of either the state before or the state after;
// and two nodes on loopback, one paying an address of the other's wallet.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/node/peernodes_fixture.h"
#include "test/support/wallet/walletnode_fixture.h"

namespace {

const int64_t PAYMENT = 150 * WCHAIN_COIN;

bool Includes(const std::set<std::string>& setAll, const std::set<std::string>& setPart)
{
    return std::includes(setAll.begin(), setAll.end(), setPart.begin(), setPart.end());
}

class WalletPayRun : public WalletNodeRun
{
protected:
    // A data directory holding the wallet chain and a wallet with the given keys and every
    // transaction of the chain that concerns them.
    boost::filesystem::path FundedDataDir(const std::string& name, const std::vector<int>& vKeys)
    {
        const boost::filesystem::path datadir = NewDataDir(name);
        ImportAndFund(datadir, vKeys);
        return datadir;
    }
    // A copy of the directory under a new name.
    boost::filesystem::path Copy(const boost::filesystem::path& from, const std::string& name)
    {
        const boost::filesystem::path to = dir.path() / name;
        CopyDir(from, to);
        return to;
    }
};

} // namespace

TEST_F(WalletPayRun, KilledPaymentRestartsBeforeOrAfter)
{
    const boost::filesystem::path base = FundedDataDir("base", WalletChainKeys());
    const std::string strPay = "-walletpay=" + FixtureAddressOn(5, true) + "," + std::to_string(PAYMENT);

    // The state before, and after an uninterrupted payment and a restart.
    const RunResult before = RunNode(Args(Copy(base, "before"), {"-printwallet"}));
    ASSERT_EQ(0, before.nStatus) << before.strErr;
    const std::set<std::string> setKeys = PrintedKeyIds(before.strOut);
    const std::string strBefore = PrintedAfter(before.strOut, "balance ");
    ASSERT_FALSE(strBefore.empty()) << before.strOut;
    ASSERT_GE(setKeys.size(), 4u);

    const boost::filesystem::path whole = Copy(base, "whole");
    const RunResult paid = RunNode(Args(whole, {strPay}));
    ASSERT_EQ(0, paid.nStatus) << paid.strErr;
    ASSERT_NE(paid.strOut.find("begin pay\nend pay\npaid "), std::string::npos) << paid.strOut;
    const RunResult afterRun = RunNode(Args(whole, {"-printwallet"}));
    ASSERT_EQ(0, afterRun.nStatus) << afterRun.strErr;
    const std::string strAfter = PrintedAfter(afterRun.strOut, "balance ");
    ASSERT_NE(strAfter, strBefore);
    EXPECT_TRUE(Includes(PrintedKeyIds(afterRun.strOut), setKeys)); // the pool may have grown

    // One killed payment in a fresh copy: the kill must come after "begin pay", and the restart
    // must load without "corrupt", with every key id and the balance of before or of after.
    // fLanded: it came before "end pay", inside the payment.
    int nRun = 0, nBefore = 0;
    std::set<std::string> setStates;
    const auto RunKill = [&](const std::vector<std::string>& vKill, bool& fLanded) {
        const boost::filesystem::path run = Copy(base, "kill" + std::to_string(nRun++));
        std::vector<std::string> vArgs = {strPay};
        vArgs.insert(vArgs.end(), vKill.begin(), vKill.end());
        const RunResult killed = RunNode(Args(run, vArgs));
        ASSERT_NE(killed.strOut.find("begin pay\n"), std::string::npos) << killed.strOut << killed.strErr;
        fLanded = killed.nStatus == -SIGKILL && killed.strOut.find("end pay") == std::string::npos;

        const RunResult restart = RunNode(Args(run, {"-printwallet"}));
        ASSERT_EQ(0, restart.nStatus) << restart.strErr;
        EXPECT_EQ(restart.strOut.find("corrupt"), std::string::npos) << restart.strOut;
        EXPECT_EQ(restart.strErr.find("corrupt"), std::string::npos) << restart.strErr;
        EXPECT_TRUE(Includes(PrintedKeyIds(restart.strOut), setKeys));
        const std::string strState = PrintedAfter(restart.strOut, "balance ");
        EXPECT_TRUE(strState == strBefore || strState == strAfter) << strState;
        setStates.insert(strState);
        nBefore += strState == strBefore;
        boost::filesystem::remove_all(run);
    };

    // Seam kills first, at each put and both ends of the commit: each lands inside the payment
    // whatever the machine's speed (before its commit the restart finds the state before, after
    // it the state after), and they alone make the minimum below.
    std::vector<std::vector<std::string> > vSeams;
    for (int n = 1; n <= 3; n++)
        vSeams.push_back({"-killatstep=put", "-killatarrival=" + std::to_string(n)});
    vSeams.push_back({"-killatstep=txn.commit"});
    vSeams.push_back({"-killatstep=txn.committed"});
    int nLanded = 0;
    for (const std::vector<std::string>& vKill : vSeams) {
        SCOPED_TRACE(vKill[0] + (vKill.size() > 1 ? " " + vKill[1] : ""));
        bool fLanded = false;
        ASSERT_NO_FATAL_FAILURE(RunKill(vKill, fLanded));
        EXPECT_TRUE(fLanded) << "a seam kill outside the payment";
        nLanded += fLanded;
    }
    const int nMinimum = (int)vSeams.size();

    // Then kills at seeded moments after "begin pay", which land anywhere inside a write. One
    // that comes after "end pay" narrows the range the next are drawn from to 3/4 of its delay,
    // so they find the payment however fast or loaded the machine is. They go on until 25 kills
    // in all have landed, or 100 runs.
    const int nWanted = 25, nMaxTimedRuns = 100;
    std::mt19937 rng(20261227);
    int nMaxMicros = 30000, nTimedRuns = 0, nTimedLanded = 0;
    for (; nTimedRuns < nMaxTimedRuns && nLanded < nWanted; nTimedRuns++) {
        const int nMicros = std::uniform_int_distribution<int>(0, nMaxMicros)(rng);
        SCOPED_TRACE("-killpayafter=" + std::to_string(nMicros));
        bool fLanded = false;
        ASSERT_NO_FATAL_FAILURE(RunKill({"-killpayafter=" + std::to_string(nMicros)}, fLanded));
        nLanded += fLanded;
        nTimedLanded += fLanded;
        if (!fLanded)
            nMaxMicros = std::max(50, nMicros * 3 / 4);
    }
    std::cerr << "[ walletpay ] " << nLanded << " kills inside the payment in " << nRun << " runs: " << (nLanded - nTimedLanded)
              << " at seams, " << nTimedLanded << " of " << nTimedRuns << " timed; " << nBefore << " restarted before it\n";
    EXPECT_GE(nLanded, nMinimum) << "kills inside the payment";
    EXPECT_EQ(setStates.size(), 2u) << "both states seen";
}

TEST_F(WalletPayRun, TwoNodesOnLoopbackPayAndSeeThePayment)
{
    const boost::filesystem::path base = FundedDataDir("payer", WalletChainKeys());
    const int nPayeeKey = 20;
    const boost::filesystem::path payee = FundedDataDir("payee", {nPayeeKey});
    const std::string strBefore = PrintedAfter(RunNode(Args(Copy(base, "look"), {"-printwallet"})).strOut, "balance ");
    ASSERT_FALSE(strBefore.empty());

    PeerNode nodeB(dir.path(), "nodeb");
    boost::filesystem::remove_all(nodeB.dir);
    CopyDir(payee, nodeB.dir);
    ASSERT_TRUE(nodeB.Start({"-usewallet", "-printwallet"}, {"127.0.0.1"})) << nodeB.strError;

    PeerNode nodeA(dir.path(), "nodea");
    boost::filesystem::remove_all(nodeA.dir);
    CopyDir(base, nodeA.dir);
    ASSERT_TRUE(nodeA.Start({"-usewallet", "-printwallet", "-connect=127.0.0.1:" + std::to_string(nodeB.nPort), "-listen=0",
                             "-walletpay=" + FixtureAddressOn(nPayeeKey, true) + "," + std::to_string(PAYMENT)}))
        << nodeA.strError;
    EXPECT_TRUE(nodeA.WaitForLog("CommitTransaction:", 180000)) << "hang guard: A never committed the payment";
    EXPECT_TRUE(nodeB.WaitForLog("  new", 120000)) << "hang guard: B never recorded the payment";
    ASSERT_TRUE(nodeA.Stop()) << nodeA.strError;
    ASSERT_TRUE(nodeB.Stop()) << nodeB.strError;

    const std::string strOutA = nodeA.child->result.strOut;
    ASSERT_NE(strOutA.find("paid "), std::string::npos) << strOutA;
    // B: nothing confirmed, the payment unconfirmed, nothing maturing.
    EXPECT_EQ(PrintedAfter(nodeB.child->result.strOut, "balance "), "0 " + std::to_string(PAYMENT) + " 0");
    // A: its change is spendable at once, so the confirmed balance fell by the payment alone.
    long long nConfirmedBefore = 0, nConfirmedAfter = 0;
    std::istringstream(strBefore) >> nConfirmedBefore;
    std::istringstream(PrintedAfter(strOutA, "balance ")) >> nConfirmedAfter;
    EXPECT_EQ(nConfirmedAfter, nConfirmedBefore - PAYMENT);
}
