// ostrine-testnode -usewallet runs for the wallet's process tests: a child run with a bounded
// wait, data directories with the wallet passphrase in their configuration file, this process's
// wallet environment pointed at a child's data directory between runs (to make or read its
// wallet file), a data directory funded by the committed wallet chain, and readers of
// -printwallet's lines. Used from the test's thread only; a child
// never runs while an in-process wallet has the directory open.
#ifndef OSTRINE_TEST_SUPPORT_WALLETNODE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETNODE_FIXTURE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "node/main.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/testnode_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

const char* const PASSPHRASE = "seven wet owls";

// Points this process's wallet environment at a child's data directory (the test network's
// subdirectory) and back to the one before; the environment is shut down, logs deleted, before a
// child runs.
class InProcessWallet
{
public:
    explicit InProcessWallet(const boost::filesystem::path& pathNetDir) : fHadDataDir(IsArgSet("-datadir")), strSavedDataDir(GetArg("-datadir", ""))
    {
        // On the test network the data directory is the network directory's parent.
        SetArg("-datadir", (fTestNet ? pathNetDir.parent_path() : pathNetDir).string());
        ClearDatadirCache();
    }
    ~InProcessWallet()
    {
        pwallet.reset();
        bitdb.Flush(true);
        EXPECT_FALSE(bitdb.fEnvironmentOpen) << "a handle stayed open";
        // Back to the test program's own directory: without -datadir the next GetDataDir would
        // be the home directory's.
        if (fHadDataDir)
            SetArg("-datadir", strSavedDataDir);
        else
            mapArgs.erase("-datadir");
        ClearDatadirCache();
    }
    CWallet& Load()
    {
        pwallet.reset(new CWallet("wallet.dat"));
        bool fFirstRun = false;
        EXPECT_EQ(WALLET_LOAD_OK, pwallet->LoadWallet(fFirstRun));
        return *pwallet;
    }
    std::unique_ptr<CWallet> pwallet;

private:
    const bool fHadDataDir;
    const std::string strSavedDataDir;
};

class WalletNodeRun : public ::testing::Test
{
protected:
    TempDir dir;

    // A data directory with the passphrase in its configuration file; the wallet lives in its
    // "testnet" subdirectory.
    boost::filesystem::path NewDataDir(const std::string& name)
    {
        const boost::filesystem::path p = dir.path() / name;
        boost::filesystem::create_directories(p / "testnet");
        std::ofstream(p.string() + "/dazuzedezuv.conf") << "walletpassphrase=" << PASSPHRASE << "\n";
        return p;
    }
    static boost::filesystem::path NetDir(const boost::filesystem::path& datadir) { return datadir / "testnet"; }
    // Imports the committed wallet chain into the data directory (a run with vMore too), then
    // gives its wallet the keys and, made in this process, every transaction of the chain that
    // concerns them. The process must be on the test network (nodeenv_fixture.h).
    void ImportAndFund(const boost::filesystem::path& datadir, const std::vector<int>& vKeys,
                       const std::vector<std::string>& vMore = {})
    {
        ASSERT_TRUE(fTestNet) << "block files carry the running network's message start";
        const boost::filesystem::path pathChain = dir.path() / (datadir.filename().string() + "-chain.dat");
        WriteBlockRecords(pathChain, WalletChain());
        std::vector<std::string> vArgs = {"-loadblock=" + pathChain.string()};
        vArgs.insert(vArgs.end(), vMore.begin(), vMore.end());
        const RunResult r = RunNode(Args(datadir, vArgs));
        ASSERT_EQ(0, r.nStatus) << r.strErr;
        ASSERT_EQ(0u, r.strOut.find("tip " + std::to_string(WCHAIN_TIP) + " " + WalletChain().back().GetHash().ToString()))
            << r.strOut;

        InProcessWallet env(NetDir(datadir));
        CWallet& wallet = env.Load();
        for (int nKey : vKeys)
            ASSERT_TRUE(wallet.AddKey(FixtureKey(nKey)));
        LOCK2(cs_main, wallet.cs_wallet);
        for (const CBlock& block : WalletChain())
            for (const CTransaction& tx : block.vtx)
                wallet.AddToWalletIfInvolvingMe(tx.GetHash(), tx, &block, true);
    }
    static std::vector<std::string> Args(const boost::filesystem::path& datadir, std::vector<std::string> vMore = {})
    {
        std::vector<std::string> v = {"-testnet", "-datadir=" + datadir.string(), "-usewallet", "-exitafterimport"};
        v.insert(v.end(), vMore.begin(), vMore.end());
        return v;
    }
};

// The fixture keys the committed wallet chain pays.
inline std::vector<int> WalletChainKeys()
{
    std::vector<int> v;
    for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++)
        v.push_back(n);
    return v;
}

// The rest of the first output line that starts with strPrefix; empty when there is none.
inline std::string PrintedAfter(const std::string& strOut, const std::string& strPrefix)
{
    std::istringstream in(strOut);
    std::string strLine;
    while (std::getline(in, strLine))
        if (strLine.compare(0, strPrefix.size(), strPrefix) == 0)
            return strLine.substr(strPrefix.size());
    return "";
}

// The "key <id>" lines of a -printwallet run.
inline std::set<std::string> PrintedKeyIds(const std::string& strOut)
{
    std::set<std::string> setIds;
    std::istringstream in(strOut);
    std::string strLine;
    while (std::getline(in, strLine))
        if (strLine.compare(0, 4, "key ") == 0)
            setIds.insert(strLine.substr(4));
    return setIds;
}

// Copies the directory tree from into to, which must not exist.
inline void CopyDir(const boost::filesystem::path& from, const boost::filesystem::path& to)
{
    std::filesystem::copy(from.string(), to.string(), std::filesystem::copy_options::recursive);
}

#endif // OSTRINE_TEST_SUPPORT_WALLETNODE_FIXTURE_H
