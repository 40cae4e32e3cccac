// ostrine-testnode -usewallet SIGKILLed at seeded points inside the start-up's batched wallet
// writes: a first run's 1,000-key refill (ten transactions of 100 keys) and a -rescan of the
// committed wallet chain (one transaction per block). Each killed directory loads without
// "corrupt"; the refill leaves whole transactions of keys, every pool entry with its key and no
// key without its entry; the rescan leaves a prefix of whole blocks, each record's spent marks
// exactly those its present spenders made; and a later run completes the pool or the rescan.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "test/support/core/keys_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/node/testnode_fixture.h"
#include "test/support/wallet/walletnode_fixture.h"
#include "wallet/dbfault.h"
#include "wallet/wallet.h"

namespace {

struct Kill {
    std::string strStep;
    int nArrival;
};

std::string Describe(const Kill& kill)
{
    return kill.strStep + " #" + std::to_string(kill.nArrival);
}

// Distinct seeded arrivals in [nLow, nHigh].
std::vector<int> SeededArrivals(std::mt19937& rng, size_t nCount, int nLow, int nHigh)
{
    std::set<int> setArrivals;
    while (setArrivals.size() < nCount)
        setArrivals.insert(std::uniform_int_distribution<int>(nLow, nHigh)(rng));
    return std::vector<int>(setArrivals.begin(), setArrivals.end());
}

class WalletBatchKillRun : public WalletNodeRun
{
protected:
    // Runs the kills four at a time, each in a fresh copy of base (an empty directory when base
    // is empty) with vArgs; each child must die by SIGKILL. Then check(kill, directory).
    template <typename Check>
    void RunKills(const boost::filesystem::path& base, const std::vector<std::string>& vArgs,
                  const std::vector<Kill>& vKills, Check check)
    {
        const size_t nParallel = 4;
        for (size_t nFirst = 0; nFirst < vKills.size(); nFirst += nParallel) {
            const size_t nEnd = std::min(vKills.size(), nFirst + nParallel);
            std::vector<boost::filesystem::path> vDirs;
            std::vector<std::unique_ptr<Child>> vChildren;
            for (size_t i = nFirst; i < nEnd; i++) {
                if (base.empty()) {
                    vDirs.push_back(NewDataDir("kill" + std::to_string(i)));
                } else {
                    vDirs.push_back(dir.path() / ("kill" + std::to_string(i)));
                    CopyDir(base, vDirs.back());
                }
                std::vector<std::string> vMore = vArgs;
                vMore.push_back("-killfromstart");
                vMore.push_back("-killatstep=" + vKills[i].strStep);
                vMore.push_back("-killatarrival=" + std::to_string(vKills[i].nArrival));
                vChildren.emplace_back(new Child(Args(vDirs.back(), vMore)));
            }
            for (size_t i = nFirst; i < nEnd; i++) {
                SCOPED_TRACE(Describe(vKills[i]));
                Child& child = *vChildren[i - nFirst];
                ASSERT_TRUE(child.Wait(300000)) << "hang guard: a run takes seconds";
                ASSERT_EQ(-SIGKILL, child.result.nStatus) << child.result.strOut << child.result.strErr;
            }
            vChildren.clear();
            for (size_t i = nFirst; i < nEnd; i++) {
                SCOPED_TRACE(Describe(vKills[i]));
                check(vKills[i], vDirs[i - nFirst]);
                boost::filesystem::remove_all(vDirs[i - nFirst]);
            }
        }
    }
};

std::set<std::string> KeyIdsOf(CWallet& wallet)
{
    std::set<CKeyID> setKeys;
    wallet.GetKeys(setKeys);
    std::set<std::string> setIds;
    for (const CKeyID& id : setKeys)
        setIds.insert(id.ToString());
    return setIds;
}

const int REFILL_TXN_KEYS = 100; // the start-up's batch

TEST_F(WalletBatchKillRun, KilledRefillKeepsWholeTransactionsOfKeys)
{
    // A first run with -keypool=999 refills 1,000 keys in ten transactions; about 2,000 puts.
    std::mt19937 rng(20270105);
    std::vector<Kill> vKills = {{DB_STEP_TXN_COMMIT, 1}, {DB_STEP_TXN_COMMITTED, 1}, {DB_STEP_CHECKPOINT, 8}};
    for (int n : SeededArrivals(rng, 3, 2, 10)) {
        vKills.push_back({DB_STEP_TXN_COMMITTED, n});
        vKills.push_back({DB_STEP_TXN_COMMIT, n});
    }
    for (int n : SeededArrivals(rng, 6, 1, 1990))
        vKills.push_back({DB_STEP_PUT, n});

    RunKills(boost::filesystem::path(), {"-keypool=999"}, vKills, [&](const Kill& kill, const boost::filesystem::path& datadir) {
        const boost::filesystem::path inspected = dir.path() / (datadir.filename().string() + "-inspected");
        CopyDir(datadir, inspected);
        std::set<std::string> setCommitted;
        {
            InProcessWallet env(NetDir(inspected));
            CWallet& wallet = env.Load();
            LOCK2(cs_main, wallet.cs_wallet);
            const size_t nPool = wallet.KeyPool().size();
            EXPECT_EQ(0u, nPool % REFILL_TXN_KEYS) << nPool << " pool entries: a transaction was split";
            if (kill.strStep == DB_STEP_TXN_COMMITTED) {
                EXPECT_EQ((size_t)kill.nArrival * REFILL_TXN_KEYS, nPool);
            }
            if (kill.strStep == DB_STEP_TXN_COMMIT) {
                EXPECT_EQ((size_t)(kill.nArrival - 1) * REFILL_TXN_KEYS, nPool);
            }
            if (nPool > 0) {
                EXPECT_EQ(1, *wallet.KeyPool().begin());
                EXPECT_EQ((int64_t)nPool, *wallet.KeyPool().rbegin());
            }
            std::set<CKeyID> setPoolKeys;
            wallet.GetAllReserveKeys(setPoolKeys); // throws when an entry's key is missing
            EXPECT_EQ(nPool, setPoolKeys.size());
            setCommitted = KeyIdsOf(wallet);
            EXPECT_EQ(nPool, setCommitted.size()) << "a key of an uncommitted transaction stayed";
        }
        // The restart loads the killed directory itself and completes the pool.
        const RunResult r = RunNode(Args(datadir, {"-keypool=999", "-printwallet"}));
        EXPECT_EQ(0, r.nStatus) << r.strErr;
        EXPECT_EQ(std::string::npos, r.strErr.find("corrupt")) << r.strErr;
        const std::set<std::string> setAfter = PrintedKeyIds(r.strOut);
        EXPECT_TRUE(std::includes(setAfter.begin(), setAfter.end(), setCommitted.begin(), setCommitted.end()));
        EXPECT_EQ(1000u, setAfter.size());
        boost::filesystem::remove_all(inspected);
    });
}

// For each wallet transaction of the reference wallet: its block's height.
std::map<uint256, int> HeightsOfChainTransactions()
{
    std::map<uint256, int> mapHeight;
    for (int h = 1; h <= WCHAIN_TIP; h++)
        for (const CTransaction& tx : WalletChainBlock(h).vtx)
            mapHeight[tx.GetHash()] = h;
    return mapHeight;
}

// The chain's spender of each outpoint, by the spender's height.
std::map<COutPoint, int> SpenderHeights()
{
    std::map<COutPoint, int> mapSpender;
    for (int h = 1; h <= WCHAIN_TIP; h++)
        for (const CTransaction& tx : WalletChainBlock(h).vtx)
            for (const CTxIn& txin : tx.vin)
                mapSpender[txin.prevout] = h;
    return mapSpender;
}

TEST_F(WalletBatchKillRun, KilledRescanKeepsWholeBlocksAndALaterRescanCompletesIt)
{
    // The wallet chain imported, the wallet given its keys and nothing else.
    const boost::filesystem::path base = NewDataDir("base");
    const boost::filesystem::path pathChain = dir.path() / "chain.dat";
    WriteBlockRecords(pathChain, WalletChain());
    const RunResult imported = RunNode(Args(base, {"-loadblock=" + pathChain.string()}));
    ASSERT_EQ(0, imported.nStatus) << imported.strErr;
    {
        InProcessWallet env(NetDir(base));
        CWallet& wallet = env.Load();
        for (int nKey : WalletChainKeys())
            ASSERT_TRUE(wallet.AddKey(FixtureKey(nKey)));
    }

    // The reference: an uninterrupted rescan.
    const boost::filesystem::path whole = dir.path() / "whole";
    CopyDir(base, whole);
    const RunResult rescanned = RunNode(Args(whole, {"-rescan", "-printwallet"}));
    ASSERT_EQ(0, rescanned.nStatus) << rescanned.strErr;
    const std::string strBalance = PrintedAfter(rescanned.strOut, "balance ");
    std::map<uint256, std::vector<char>> mapReference; // hash -> spent flags
    {
        InProcessWallet env(NetDir(whole));
        CWallet& wallet = env.Load();
        LOCK(wallet.cs_wallet);
        for (const auto& item : wallet.Transactions())
            mapReference[item.first] = item.second.vSpentFlags;
    }
    ASSERT_EQ((size_t)(3 + 1 + WCHAIN_SMALL_COUNT + 4), mapReference.size());
    const std::map<uint256, int> mapHeight = HeightsOfChainTransactions();
    const std::map<COutPoint, int> mapSpender = SpenderHeights();
    std::map<int, size_t> mapPerBlock; // height -> wallet transactions in the block
    for (const auto& item : mapReference)
        mapPerBlock[mapHeight.at(item.first)]++;

    // One commit per block from the genesis block on (WCHAIN_TIP + 1); each block's records
    // make at least one put each, the wallet's transactions some 500 in all.
    std::mt19937 rng(20270106);
    std::vector<Kill> vKills = {{DB_STEP_PUT, 1}, {DB_STEP_TXN_COMMITTED, WCHAIN_TIP + 1}};
    for (int n : SeededArrivals(rng, 4, 2, WCHAIN_TIP)) {
        vKills.push_back({DB_STEP_TXN_COMMITTED, n});
        vKills.push_back({DB_STEP_TXN_COMMIT, n});
    }
    for (int n : SeededArrivals(rng, 6, 2, (int)mapReference.size()))
        vKills.push_back({DB_STEP_PUT, n});

    RunKills(base, {"-rescan"}, vKills, [&](const Kill& kill, const boost::filesystem::path& datadir) {
        const boost::filesystem::path inspected = dir.path() / (datadir.filename().string() + "-inspected");
        CopyDir(datadir, inspected);
        {
            InProcessWallet env(NetDir(inspected));
            CWallet& wallet = env.Load();
            LOCK(wallet.cs_wallet);
            std::map<int, size_t> mapPresent;
            int nTop = 0; // the highest block with a record
            for (const auto& item : wallet.Transactions()) {
                ASSERT_TRUE(mapReference.count(item.first)) << item.first.ToString();
                const int h = mapHeight.at(item.first);
                mapPresent[h]++;
                nTop = std::max(nTop, h);
            }
            for (const auto& block : mapPerBlock) {
                SCOPED_TRACE("height " + std::to_string(block.first));
                const size_t nPresent = mapPresent.count(block.first) ? mapPresent[block.first] : 0;
                // Blocks up to the highest present are whole, the ones after it absent.
                EXPECT_EQ(block.first <= nTop ? block.second : 0u, nPresent);
            }
            // The n-th commit is the block at height n - 1 (the scan starts at the genesis block).
            const int nCommitted = kill.strStep == DB_STEP_TXN_COMMITTED ? kill.nArrival
                                   : kill.strStep == DB_STEP_TXN_COMMIT  ? kill.nArrival - 1
                                                                         : -1;
            if (nCommitted >= 0) {
                for (const auto& block : mapPerBlock)
                    EXPECT_EQ(block.first < nCommitted, mapPresent.count(block.first) != 0) << block.first;
            }
            // A spent mark exactly where the output's spender is among the present blocks.
            for (const auto& item : wallet.Transactions()) {
                const std::vector<char>& vFlags = item.second.vSpentFlags;
                for (unsigned int n = 0; n < item.second.vout.size(); n++) {
                    const bool fMarked = n < vFlags.size() && vFlags[n];
                    const auto it = mapSpender.find(COutPoint(item.first, n));
                    const std::vector<char>& vRef = mapReference.at(item.first);
                    const bool fRefMarked = n < vRef.size() && vRef[n];
                    const bool fExpected = fRefMarked && it != mapSpender.end() && it->second <= nTop;
                    EXPECT_EQ(fExpected, fMarked) << item.first.ToString() << ":" << n;
                }
            }
        }
        // A later rescan, on the killed directory itself, completes the set.
        const RunResult r = RunNode(Args(datadir, {"-rescan", "-printwallet"}));
        EXPECT_EQ(0, r.nStatus) << r.strErr;
        EXPECT_EQ(std::string::npos, r.strErr.find("corrupt")) << r.strErr;
        EXPECT_EQ(strBalance, PrintedAfter(r.strOut, "balance "));
        {
            InProcessWallet env(NetDir(datadir));
            CWallet& wallet = env.Load();
            LOCK(wallet.cs_wallet);
            std::map<uint256, std::vector<char>> mapAfter;
            for (const auto& item : wallet.Transactions())
                mapAfter[item.first] = item.second.vSpentFlags;
            EXPECT_TRUE(mapAfter == mapReference) << mapAfter.size() << " records after the later rescan";
        }
        boost::filesystem::remove_all(inspected);
    });
}

} // namespace
