// The node core's start-up steps on stores on disk: the budgets and thread counts from the
// options, importing a block file (with damage between records), restarting onto the stored
// chain, verification at every level, and rebuilding everything with a reindex. Also the
// checkpoint master key, taken from the configuration file only, in process and in
// ostrine-testnode.
#include <gtest/gtest.h>

#include <fstream>

#include "init/checkpointkey.h"
#include "init/initstages.h"
#include "init/importthread.h"
#include "init/nodeinit.h"
#include "test/support/node/nodeenv_fixture.h"
#include "node/synccheckpoint.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/util_fixture.h"
#include "test/support/init/nodecore_fixture.h"
#include "test/support/node/testnode_fixture.h"
#include "test/support/node/nullwallet_fixture.h"
#include "util/streams.h"

namespace {

TEST(StoreBudgets, FromTheCacheOption)
{
    struct Case {
        int64_t nMiB;
        bool fTxIndex;
        size_t nBlockTree, nCoinDB;
        unsigned int nCoinCache;
    };
    // The total is at least 4 MiB, so 3 gives the same budgets as 4. The block tree gets an
    // eighth, held to 2097152 without the transaction index: for 25 MiB an eighth is 3276800, used
    // in full only with the index. The coin database gets half of the rest, and the coin cache one
    // entry for each 300 bytes of that same half: 1835008 / 300 = 6116, rounded down.
    const Case cases[] = {
        {3, false, 524288, 1835008, 6116},
        {4, false, 524288, (4194304 - 524288) / 2, (unsigned)((4194304 - 524288) / 2 / 300)},
        {25, false, 2097152, (26214400 - 2097152) / 2, (unsigned)((26214400 - 2097152) / 2 / 300)},
        {25, true, 3276800, (26214400 - 3276800) / 2, (unsigned)((26214400 - 3276800) / 2 / 300)},
    };
    for (const Case& c : cases) {
        const CNodeStoreBudgets b = ComputeStoreBudgets(c.nMiB, c.fTxIndex);
        EXPECT_EQ(b.nBlockTreeDBCache, c.nBlockTree) << c.nMiB;
        EXPECT_EQ(b.nCoinDBCache, c.nCoinDB) << c.nMiB;
        EXPECT_EQ(b.nCoinCacheSize, c.nCoinCache) << c.nMiB;
    }
}

TEST(ScriptCheckThreads, FromTheParOption)
{
    // Each row holds the option, the number of cores and the expected threads. 0 takes all cores,
    // a negative value leaves that many free (8 - 2 = 6), and 16 is the cap. A result of one
    // thread is given as 0, as for -7 on 8 cores.
    const int cases[][3] = {{0, 8, 8}, {-2, 8, 6}, {-7, 8, 0}, {1, 8, 0}, {2, 8, 2}, {40, 8, 16}, {0, 1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ScriptCheckThreadsFromPar(c[0], c[1]), c[2]) << c[0] << " on " << c[1];
}

// Tests set options or fReindex first and then call Start, which reads them. Blocks come in
// through ImportFile and Import, and a second Start in the same test acts as a restart on the
// files already written.
class StartupTest : public NodeCoreTest
{
protected:

    // Closes a running core before loading, so it serves for the first start and for restarts. A
    // failed ASSERT here leaves only this function; the calling test goes on.
    static void Start()
    {
        ShutdownNodeCore();
        std::string strError;
        ASSERT_TRUE(LoadNodeChain(strError)) << strError;
        ASSERT_TRUE(ConnectNodeBestBlock());
    }
    // The name is the same on each call, so the paths from two calls mean one file: import it
    // before making the next. With fGarbage the list must hold at least one block, as blocks[0] is
    // measured.
    static boost::filesystem::path ImportFile(const std::vector<CBlock>& blocks, bool fGarbage)
    {
        const boost::filesystem::path path = GetDataDir() / "import.dat";
        WriteBlockRecords(path, blocks);
        if (fGarbage) {
            // Damage between records: stray bytes, a message start with a size of 79 and one of
            // 1,000,001, spliced in after the first record.
            std::string content;
            {
                // The reader sits in its own block so that it is closed before the same file is
                // opened for rewriting.
                std::ifstream in(path.string(), std::ios::binary);
                content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
            ss << blocks[0];
            // A record is 8 bytes of message start and size, followed by the block, so this is the
            // offset at which the second record begins.
            const size_t nFirst = 8 + ss.size();
            std::string junk = "garbage";
            junk.append((const char*)pchMessageStart, 4);
            // The sizes are little-endian: 4f 00 00 00 is 79 and 41 42 0f 00 is 0x0f4241, or
            // 1,000,001. The length is passed because append would otherwise stop at the first
            // zero byte.
            junk.append("\x4f\x00\x00\x00", 4);
            junk.append((const char*)pchMessageStart, 4);
            junk.append("\x41\x42\x0f\x00", 4);
            junk.append(100, '\x01');
            content.insert(nFirst, junk);
            std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
            out << content;
        }
        return path;
    }
    // Passes on the importer's answer: true when the file added blocks, false when it held nothing
    // new. EXPECT is used because ASSERT does not compile in a function that returns a value.
    static bool Import(const boost::filesystem::path& path)
    {
        FILE* file = fopen(path.string().c_str(), "rb");
        EXPECT_TRUE(file != nullptr);
        return LoadExternalBlockFile(file);
    }
};

TEST_F(StartupTest, ImportSkipsDamageAndAKnownFileLoadsNothing)
{
    Start();
    LogTail log;
    // All 60 blocks count, so the reader has to find the next good record after the damage that
    // follows block 1.
    ASSERT_TRUE(Import(ImportFile(LinearChain(), true)));
    EXPECT_NE(log.Text().find("Loaded 60 blocks from external file in "), std::string::npos);
    {
        // The lock ends with this block, so the next import runs without it.
        LOCK(cs_main);
        EXPECT_EQ(nBestHeight, 60);
    }
    // A new tail is needed, because the first one already holds a "Loaded" line and the search
    // below must find none.
    LogTail logAgain;
    EXPECT_FALSE(Import(ImportFile(LinearChain(), false)));
    EXPECT_EQ(logAgain.Text().find("Loaded "), std::string::npos);
}

TEST_F(StartupTest, OrphansInAFileAreNotCountedAsLoaded)
{
    Start();
    // Index i holds height i + 1, so this takes heights 1 to 5, and the block added next is height
    // 10, whose parent at height 9 is not in the file.
    std::vector<CBlock> v(LinearChain().begin(), LinearChain().begin() + 5);
    v.push_back(LinearChain()[9]); // parent never seen: dropped
    LogTail log;
    ASSERT_TRUE(Import(ImportFile(v, false)));
    EXPECT_NE(log.Text().find("Loaded 5 blocks from external file"), std::string::npos);
}

TEST_F(StartupTest, RestartLoadsTheChainAndEveryCheckLevelPasses)
{
    Start();
    ASSERT_TRUE(Import(ImportFile(LinearChain(), false)));
    // Taken before the restarts, to show at the end that no check level changed the stored coins.
    const CCoinsStats stats = NodeEnv::Stats();
    for (const char* level : {"0", "1", "2", "3", "4", "7", "-1"}) {
        SCOPED_TRACE(level);
        // Must come before Start, since verification runs while the chain loads.
        SetArg("-checklevel", level);
        LogTail log;
        Start();
        LOCK(cs_main);
        EXPECT_EQ(nBestHeight, 60);
        EXPECT_EQ(hashBestChain, LinearChain().back().GetHash());
        // The level is held to 0 to 4, so "7" is logged as 4 and "-1" as 0.
        const int nLevel = std::max(0, std::min(4, atoi(level)));
        EXPECT_NE(log.Text().find("Verifying last 60 blocks at level " + std::to_string(nLevel)), std::string::npos);
        // Only levels 3 and up count blocks in the coin check. Below that the same line reports 0
        // blocks, though 60 were verified.
        EXPECT_NE(log.Text().find(nLevel >= 3 ? "No coin database inconsistencies in last 60 blocks (68 transactions)"
                                              : "No coin database inconsistencies in last 0 blocks (0 transactions)"),
                  std::string::npos);
    }
    EXPECT_EQ(NodeEnv::Stats().hashSerialized, stats.hashSerialized);
}

TEST_F(StartupTest, BlockTreeDumpShowsTheBranchAndTheWallets)
{
    Start();
    ASSERT_TRUE(Import(ImportFile(LinearChain(), false)));
    // A block off the best chain still counts as loaded, so the import returns true.
    ASSERT_TRUE(Import(ImportFile({ForkChain()[0]}, false))); // a side branch at height 59
    // Counts how often the dump calls the wallet, which is once for each block, side branch
    // included.
    struct PrintingWallet : NullWallet {
        int nPrinted = 0;
        void PrintWallet(const CBlock&) override
        {
            nPrinted++;
            OutputDebugStringF("\n");
        }
    } wallet;
    // The wallet is a local object, so it has to be unregistered before the test ends. The checks
    // up to that point are EXPECTs, which do not leave the test early.
    RegisterWallet(&wallet);
    SetArg("-printblocktree", "1");
    LogTail log;
    Start();
    EXPECT_FALSE(CheckLoadedBlockDatabase(GetTimeMillis())); // the dump ends start-up
    UnregisterWallet(&wallet);
    EXPECT_EQ(wallet.nPrinted, 62); // genesis, 60 linear blocks, the side block
    const std::string strLog = log.Text();
    // The genesis block lies at 0x8 because its record's 8 bytes of message start and size come
    // first.
    EXPECT_NE(strLog.find("0 (blk00000.dat:0x8)  2013-07-10 18:30:00  tx 1"), std::string::npos);
    EXPECT_NE(strLog.find("|\\\n"), std::string::npos); // the branch opens a column
    EXPECT_NE(strLog.find("| 59 (blk00000.dat:0x"), std::string::npos);
}

TEST_F(StartupTest, DamagedUndoDataIsFoundAtLevelTwo)
{
    Start();
    ASSERT_TRUE(Import(ImportFile(LinearChain(), false)));
    unsigned int nUndoPos = 0;
    {
        LOCK(cs_main);
        // The undo position is read while the index is loaded, as the shutdown below ends the use
        // of these entries. Zero would mean that there is no undo data to damage.
        nUndoPos = FindBlockByHeight(50)->nUndoPos;
        ASSERT_NE(nUndoPos, 0u);
    }
    // The core is stopped first, so the file is changed only while no store is running on it.
    ShutdownNodeCore();
    {
        // Opened for update, which keeps the rest of the file; a "w" mode would empty it.
        FILE* file = fopen((GetDataDir() / "blocks" / "rev00000.dat").string().c_str(), "r+b");
        ASSERT_TRUE(file != nullptr);
        fseek(file, nUndoPos, SEEK_SET);
        const int ch = fgetc(file);
        // Reading moved the position on by one, and C also asks for a seek between a read and a
        // write on the same stream.
        fseek(file, nUndoPos, SEEK_SET);
        // Flipping all eight bits gives a different byte whatever was there.
        fputc(ch ^ 0xff, file);
        fclose(file);
    }
    SetArg("-checklevel", "2");
    LogTail log;
    std::string strError;
    // Called directly, because Start asserts success and a refusal is wanted here.
    EXPECT_FALSE(LoadNodeChain(strError));
    EXPECT_EQ(strError, "Corrupted block database detected");
    EXPECT_NE(log.Text().find("VerifyDB() : *** found bad undo data at 50, hash=" + LinearChain()[49].GetHash().ToString()),
              std::string::npos);
    // Level 1 does not read undo data: the same files start.
    SetArg("-checklevel", "1");
    Start();
}

TEST_F(StartupTest, ReindexRebuildsTheSameTipAndCoins)
{
    Start();
    ASSERT_TRUE(Import(ImportFile(LinearChain(), false)));
    // The fork leaves the linear chain below height 59 and reaches 61, so it takes over from the
    // tip at 60. The figures compared later thus include a reorganisation.
    ASSERT_TRUE(Import(ImportFile(ForkChain(), false)));
    const CCoinsStats stats = NodeEnv::Stats();
    ASSERT_EQ(stats.nHeight, 61);

    // Set before Start so that the load begins a new index. That is why no best block exists until
    // the import has read the block files again.
    fReindex = true;
    Start();
    {
        LOCK(cs_main);
        EXPECT_EQ(pindexBest, nullptr);
    }
    LogTail log;
    // Runs on the test's own thread with no extra files, so the reindex is complete when it
    // returns and the checks need no waiting.
    ThreadImport({});
    EXPECT_NE(log.Text().find("Reindexing block file blk00000.dat...\n"), std::string::npos);
    EXPECT_NE(log.Text().find("Reindexing finished\n"), std::string::npos);
    EXPECT_FALSE(fReindex);
    {
        LOCK(cs_main);
        EXPECT_EQ(nBestHeight, 61);
        EXPECT_EQ(hashBestChain, ForkChain().back().GetHash());
    }
    const CCoinsStats statsAfter = NodeEnv::Stats();
    EXPECT_EQ(statsAfter.hashSerialized, stats.hashSerialized);
    EXPECT_EQ(statsAfter.nTotalAmount, stats.nTotalAmount);
    // Starts as true, so the last check passes only if the stored flag was really read as false.
    bool fStored = true;
    ASSERT_TRUE(pblocktree->ReadReindexing(fStored));
    EXPECT_FALSE(fStored);
}

TEST_F(StartupTest, NewIndexStartsAtTheGenesisCheckpointAndARestartWithNone)
{
    Start();
    EXPECT_EQ(hashGenesisBlock, Checkpoints::hashSyncCheckpoint);
    std::string strPubKey;
    // The public key is stored with the new index and has to match the one in use.
    ASSERT_TRUE(pblocktree->ReadCheckpointPubKey(strPubKey));
    EXPECT_EQ(Checkpoints::MasterPubKey(), strPubKey);

    // The stored checkpoint is not read back.
    LogTail log;
    Start();
    // The restart leaves both hashes at zero, while the store still holds the genesis hash, as the
    // read below shows.
    EXPECT_EQ(0, Checkpoints::hashSyncCheckpoint);
    EXPECT_EQ(0, Checkpoints::hashPendingCheckpoint);
    uint256 hashStored;
    ASSERT_TRUE(pblocktree->ReadSyncCheckpoint(hashStored));
    EXPECT_EQ(hashGenesisBlock, hashStored);
    EXPECT_EQ(log.Text().find("ResetSyncCheckpoint"), std::string::npos);
}

const char* const WRONG_KEY_ERROR = "Unable to sign checkpoint, wrong checkpointkey?";

// Replaces the whole file, so a key written for one case is gone in the next.
void WriteConfigFile(const boost::filesystem::path& dir, const std::string& strText)
{
    std::ofstream out((dir / "dazuzedezuv.conf").string(), std::ios::trunc);
    out << strText;
}

TEST(CheckpointKeyStartup, TakenFromTheConfigurationFileOnly)
{
    const std::string strKey = CheckpointMasterKeyText();
    struct Case {
        const char* name;
        std::string strConf;
        std::vector<std::string> vArgs;
        bool fOk;
        const char* pszError; // a part of the error text
        const char* pszLog;   // a part of what the log gains, or null
    };
    // A key on the command line is refused even when the file holds the same one, and with one
    // dash or two. The "not a key" row uses the first 20 characters of the real key, the same
    // piece that is searched for in the error and the log below.
    const Case cases[] = {
        {"no key", "", {}, true, "", nullptr},
        {"key in the file", "checkpointkey=" + strKey + "\n", {}, true, "", nullptr},
        {"main network form", "checkpointkey=" + CheckpointMasterKeyText(false) + "\n", {}, false, WRONG_KEY_ERROR,
         "SendSyncCheckpoint: Checkpoint master key invalid"},
        {"not a key", "checkpointkey=" + strKey.substr(0, 20) + "\n", {}, false, WRONG_KEY_ERROR,
         "SendSyncCheckpoint: Checkpoint master key invalid"},
        {"on the command line", "", {"-checkpointkey=" + strKey}, false, "configuration file", nullptr},
        {"in both", "checkpointkey=" + strKey + "\n", {"--checkpointkey=" + strKey}, false, "configuration file", nullptr},
    };
    const boost::filesystem::path dir = GetDataDir(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArgsGuard args;
        // The key is static and outlives a case; one left by an accepted row would make the
        // comparison fail in a refused row.
        CSyncCheckpoint::strMasterPrivKey.clear();
        WriteConfigFile(dir, c.strConf);
        std::vector<std::string> vArgv = {"ostrine-qt", "-datadir=" + dir.string(), "-testnet"};
        vArgv.insert(vArgv.end(), c.vArgs.begin(), c.vArgs.end());
        // Holds pointers into the strings of vArgv, so vArgv must be complete before this is
        // filled and must not change while argv is in use.
        std::vector<const char*> argv;
        for (const std::string& str : vArgv)
            argv.push_back(str.c_str());
        ParseParameters((int)argv.size(), argv.data());
        ReadConfigFile(mapArgs, mapMultiArgs);

        LogTail log;
        std::string strError;
        // Gets the raw arguments as well as the options already read, and a key found among those
        // arguments is refused.
        EXPECT_EQ(c.fOk, SetUpCheckpointKey((int)argv.size(), argv.data(), strError));
        EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
        if (c.pszLog) {
            EXPECT_NE(log.Text().find(c.pszLog), std::string::npos);
        }
        EXPECT_EQ(strError.find(strKey.substr(0, 20)), std::string::npos);
        EXPECT_EQ(log.Text().find(strKey.substr(0, 20)), std::string::npos);
        // The key is kept only when the file gave one and it was accepted; after a refusal the
        // static has to be empty.
        const bool fMaster = c.fOk && !c.strConf.empty();
        EXPECT_EQ(fMaster ? strKey : "", std::string(CSyncCheckpoint::strMasterPrivKey.begin(), CSyncCheckpoint::strMasterPrivKey.end()));
        if (c.vArgs.empty()) {
            // A key from the file does not stay among the options, used or not.
            EXPECT_FALSE(IsArgSet("-checkpointkey"));
            EXPECT_EQ(mapMultiArgs.count("-checkpointkey"), 0u);
        }
    }
    // The directory and the static key are shared with later tests, so neither may keep a key from
    // this one.
    WriteConfigFile(dir, "");
    CSyncCheckpoint::strMasterPrivKey.clear();
}

TEST(CheckpointKeyStartup, TestNodeReadsItsConfigurationFileAndRefusesAWrongKey)
{
    TempDir dir;
    const std::string strKey = CheckpointMasterKeyText();
    struct Case {
        const char* name;
        std::string strConf;
        std::vector<std::string> vArgs;
        int nStatus;
        const char* pszErr;
        const char* pszLog; // a part of the node's debug log
    };
    const Case cases[] = {
        {"right key", "testnet=1\ncheckpointkey=" + strKey + "\n", {}, 0, "", "Dazuzedezuv version "},
        {"wrong key", "testnet=1\ncheckpointkey=" + CheckpointMasterKeyText(false) + "\n", {}, 1, WRONG_KEY_ERROR,
         "SendSyncCheckpoint: Checkpoint master key invalid"},
        {"on the command line", "testnet=1\n", {"-checkpointkey=" + strKey}, 1, "configuration file", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A numbered directory for each case keeps the stores and the debug log of one run out of
        // the next.
        const boost::filesystem::path datadir = dir.path() / std::to_string(n++);
        boost::filesystem::create_directories(datadir);
        WriteConfigFile(datadir, c.strConf);
        // The second option makes the node end by itself, so the wait below is for a normal exit
        // and 120000 ms is only the upper bound.
        std::vector<std::string> vArgs = {"-datadir=" + datadir.string(), "-exitafterimport"};
        vArgs.insert(vArgs.end(), c.vArgs.begin(), c.vArgs.end());
        Child child(vArgs);
        ASSERT_TRUE(child.Wait(120000)) << "timed out";
        EXPECT_EQ(c.nStatus, child.result.nStatus) << child.result.strErr;
        EXPECT_NE(child.result.strErr.find(c.pszErr), std::string::npos) << child.result.strErr;
        if (c.nStatus == 0) {
            // The file chose the test network: the tip is its genesis block.
            EXPECT_EQ("tip 0 " + hashGenesisBlock.ToString() + "\n", child.result.strOut);
        }
        EXPECT_EQ(child.result.strErr.find(strKey.substr(0, 20)), std::string::npos);
        // The log is looked for under the test network's folder, although only the configuration
        // file asks for that network.
        std::ifstream in((datadir / "testnet" / "debug.log").string());
        // The extra parentheses keep this from being read as the declaration of a function.
        const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(strLog.find(c.pszLog), std::string::npos);
        EXPECT_EQ(strLog.find(strKey.substr(0, 20)), std::string::npos);
    }
}

} // namespace
