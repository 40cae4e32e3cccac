// ostrine-testnode -usewallet runs for the wallet's process tests: a child run with a bounded
// wait, data directories with the wallet passphrase in their configuration file, this process's
// wallet environment pointed at a child's data directory between runs (to make or read its
// wallet file), and readers of -printwallet's lines. Used from the test's thread only; a child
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

#include "test/support/core/tempdir_fixture.h"
#include "test/support/node/testnode_fixture.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

const char* const PASSPHRASE = "seven wet owls";

inline RunResult RunNode(const std::vector<std::string>& vArgs, int nMillis = 120000)
{
    Child child(vArgs);
    EXPECT_TRUE(child.Wait(nMillis)) << "timed out";
    return child.result;
}

// Points this process's wallet environment at a child's data directory (the test network's
// subdirectory) and back; the environment is shut down, logs deleted, before a child runs.
class InProcessWallet
{
public:
    explicit InProcessWallet(const boost::filesystem::path& pathNetDir)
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
    static std::vector<std::string> Args(const boost::filesystem::path& datadir, std::vector<std::string> vMore = {})
    {
        std::vector<std::string> v = {"-testnet", "-datadir=" + datadir.string(), "-usewallet", "-exitafterimport"};
        v.insert(v.end(), vMore.begin(), vMore.end());
        return v;
    }
};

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
