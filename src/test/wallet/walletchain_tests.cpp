// The wallet following the chain: adding and merging transactions from the memory pool and from
// blocks, the notify command and its queue, spent marks, smart time, change, the rescan of the
// committed wallet chain and the re-acceptance after a restart, the fork that takes a payment
// away, rebroadcast and request counting. File-backed wallets over real Berkeley DB files; chain
// positions from block-index entries (ChainFixture) or from the committed wallet chain on a real
// node core (NodeEnv).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "net/relay.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/chain_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "util/time.h"
#include "wallet/walletnotify.h"
#include "test/support/wallet/walletlocked_fixture.h"

namespace {

// Runs file-backed wallets against a test chain and checks what each event leaves in memory, in
// the file, in the signals and in the log. WalletChainTest loads the chain's keys and starts a
// node; ConnectChain feeds it blocks, which reach the wallet at once after RegisterWallet or
// otherwise through a later rescan or re-acceptance. SmartTimeTest needs just block times, so it
// adds index entries with chosen times instead. The clock is set with SetMockTime for the whole
// process and must be put back to 0 after use. Where a test takes both cs_main and cs_wallet,
// cs_main comes first.
const int64_t COIN = WCHAIN_COIN;

// Whether the output belongs to the wallet depends on nKey: WalletChainTest loads WCHAIN_KEY_FIRST
// to WCHAIN_KEY_LAST, and keys such as 0 or 1 stand for somebody else.
CTxOut Pay(int64_t nValue, int nKey) { return CTxOut(nValue, FixtureP2PKH(nKey)); }

// An unsigned transaction from the given outpoints (ownership and amounts read no signature).
CTransaction Tx(const std::vector<COutPoint>& vPrevout, const std::vector<CTxOut>& vOut)
{
    CTransaction tx;
    for (const COutPoint& prevout : vPrevout)
        tx.vin.push_back(CTxIn(prevout));
    tx.vout = vOut;
    return tx;
}

// Each n names another previous transaction, so spends built from different n get different hashes
// even when their outputs are equal.
COutPoint Foreign(int n) { return COutPoint(uint256(7000 + n), 0); }

// The transaction of the wallet chain's block at nHeight paying the wallet (the last one).
const CTransaction& PaymentAt(int nHeight) { return WalletChainBlock(nHeight).vtx.back(); }

// Records every transaction signal of a wallet.
struct SignalLog {
    std::vector<std::pair<uint256, ChangeType> > v;
    // The slot writes through this, so the connection must end with the log; the scoped connection
    // cuts it when the log goes out of scope, while the wallet lives on.
    boost::signals2::scoped_connection conn;
    explicit SignalLog(CWallet& wallet)
    {
        conn = wallet.NotifyTransactionChanged.connect(
            [this](CWallet*, const uint256& hash, ChangeType status) { v.push_back(std::make_pair(hash, status)); });
    }
};

// A file-backed wallet holding the wallet chain's keys, a node core over memory stores.
class WalletChainTest : public WalletFileTest
{
protected:
    void SetUp() override
    {
        WalletFileTest::SetUp();
        // Both ends of the range are included. Without these keys no transaction of the chain
        // would involve the wallet.
        for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++)
            ASSERT_TRUE(pwallet->AddKey(FixtureKey(n)));
        node.reset(new NodeEnv());
    }
    // The wallet is unregistered first, so nothing the node still does can reach it while the
    // parts are taken down. Tests that never registered it pass through here too.
    void TearDown() override
    {
        UnregisterWallet(pwallet.get());
        SetMockTime(0);
        node.reset();
        WalletFileTest::TearDown();
    }

    // Connects the wallet chain's blocks above the tip up to nHeight.
    static void ConnectChain(int nHeight = WCHAIN_TIP)
    {
        // Starts above the present tip, so calls can follow each other: one up to
        // WCHAIN_SPEND_HEIGHT - 1 and a later one without argument add each block once.
        for (int h = nBestHeight + 1; h <= nHeight; h++)
            ASSERT_TRUE(NodeEnv::Process(WalletChainBlock(h))) << "block " << h;
        // A block can be processed without becoming the tip, so the height is checked on its own.
        ASSERT_EQ(nHeight, nBestHeight);
    }

    // Held by pointer so that the node starts after the keys are loaded and ends before the base
    // class takes the wallet down.
    std::unique_ptr<NodeEnv> node;
};

TEST_F(WalletChainTest, RescanOfTheWalletChainFindsEveryWalletTransaction)
{
    // The wallet is not registered here, so connecting the blocks tells it nothing and the rescan
    // has to find everything.
    ConnectChain();
    LOCK2(cs_main, pwallet->cs_wallet);
    // Three wallet coinbases, the wallet's own spend, the small coins and four payments.
    const int nExpected = 3 + 1 + WCHAIN_SMALL_COUNT + 4;
    EXPECT_EQ(nExpected, pwallet->ScanForWalletTransactions(pindexGenesisBlock, true));
    EXPECT_EQ((size_t)nExpected, pwallet->Transactions().size());

    const CWalletTx& spent = pwallet->Transactions().at(WalletChainBlock(WCHAIN_SPENT_COINBASE_HEIGHT).vtx[0].GetHash());
    // The coinbase is found before the block that spends it, so the mark shows that the scan also
    // updates records it added earlier.
    EXPECT_TRUE(spent.IsSpent(0));
    const CWalletTx& own = pwallet->Transactions().at(WalletChainBlock(WCHAIN_SPEND_HEIGHT).vtx[1].GetHash());
    // The debit is the full coinbase that was spent, while the change counts just the part that
    // came back to an own key without a label.
    EXPECT_EQ(WCHAIN_SPEND_CHANGE, own.GetChangeTotal());
    EXPECT_EQ(FIXTURE_BLOCK_VALUE, own.GetDebit());
    // Depth counts the block itself, so the tip has depth 1 and 19 means eighteen blocks on top.
    EXPECT_EQ(19, pwallet->Transactions().at(WalletChainBlock(WCHAIN_IMMATURE_COINBASE_HEIGHT).vtx[0].GetHash()).GetDepthInMainChain());
    EXPECT_EQ(1, pwallet->Transactions().at(PaymentAt(WCHAIN_TIP).GetHash()).GetDepthInMainChain());
    // Every record shows its block's time: the blocks are long past and in order.
    for (int h = 1; h <= WCHAIN_TIP; h++) {
        for (const CTransaction& tx : WalletChainBlock(h).vtx) {
            // Blocks also hold transactions of others, which the wallet does not keep; at() would
            // throw for them.
            if (pwallet->Transactions().count(tx.GetHash())) {
                EXPECT_EQ(WalletChainTimeAt(h), pwallet->Transactions().at(tx.GetHash()).nSmartTime) << "height " << h;
            }
        }
    }

    // Again without refresh: nothing is new.
    EXPECT_EQ(0, pwallet->ScanForWalletTransactions(pindexGenesisBlock, false));
}

TEST_F(WalletChainTest, RescanCommitsEachBlockOnceSyncsOnceAndWritesTheRecordsOfSingleAdds)
{
    ConnectChain();
    // Records contain the time they were received. With the clock held still, both wallets store
    // the same value and can be compared byte for byte.
    SetMockTime(1700000000);
    // The same chain offered transaction by transaction to a second wallet, each write on its own.
    CDB("single.dat", "cr+").Close();
    // Gets the same keys as pwallet, so the same transactions involve it and differences can come
    // only from the way they were added.
    CWallet single("single.dat");
    for (int n = WCHAIN_KEY_FIRST; n <= WCHAIN_KEY_LAST; n++)
        ASSERT_TRUE(single.AddKey(FixtureKey(n)));
    LOCK2(cs_main, pwallet->cs_wallet);
    {
        LOCK(single.cs_wallet);
        // Begins at height 1 while the rescan begins at genesis; the records can still match
        // because genesis holds nothing for these keys.
        for (int h = 1; h <= WCHAIN_TIP; h++) {
            const CBlock& block = WalletChainBlock(h);
            for (const CTransaction& tx : block.vtx)
                single.AddToWalletIfInvolvingMe(tx.GetHash(), tx, &block, true);
        }
    }

    // Counts genesis too, since the rescan walks it, and follows pnext along the main chain.
    int nBlocks = 0;
    for (CBlockIndex* pindex = pindexGenesisBlock; pindex; pindex = pindex->pnext)
        nBlocks++;
    // Created after the single adds, so that their commits are not counted with those of the
    // rescan.
    DBFaultPlan plan; // counts the commits and checkpoints
    EXPECT_EQ(3 + 1 + WCHAIN_SMALL_COUNT + 4, pwallet->ScanForWalletTransactions(pindexGenesisBlock, true));
    EXPECT_EQ(1, plan.StepArrivals(DB_STEP_CHECKPOINT)) << "one sync as the rescan returns";
    // The count covers blocks without a wallet transaction as well: each block walked is expected
    // to end in one commit, even if it wrote no record.
    EXPECT_EQ(nBlocks, plan.Calls(DBFault::TxnCommit)) << "one transaction per block";

    // Byte for byte what single adds write: records with their smart times, positions, spent marks.
    const RawRecords txs = RecordsOfType("tx");
    EXPECT_EQ((size_t)(3 + 1 + WCHAIN_SMALL_COUNT + 4), txs.size());
    EXPECT_TRUE(txs == RecordsOfType("tx", "single.dat"));
    // The position counter has to match too, or later records would be placed differently in the
    // two wallets.
    EXPECT_TRUE(RecordsOfType("orderposnext") == RecordsOfType("orderposnext", "single.dat"));
    const CWalletTx& spent = pwallet->Transactions().at(WalletChainBlock(WCHAIN_SPENT_COINBASE_HEIGHT).vtx[0].GetHash());
    EXPECT_TRUE(spent.IsSpent(0));
    EXPECT_EQ(WalletChainTimeAt(WCHAIN_TIP), pwallet->Transactions().at(PaymentAt(WCHAIN_TIP).GetHash()).nSmartTime);
}

TEST_F(WalletChainTest, MemoryPoolThenBlockUpdatesWithoutMovingTimeOrPosition)
{
    // Stops one block short, so the payment of the last block can enter the memory pool first and
    // be confirmed afterwards.
    ConnectChain(WCHAIN_TIP - 1);
    RegisterWallet(pwallet.get());
    SignalLog signals(*pwallet);
    const CTransaction& tx = PaymentAt(WCHAIN_TIP);
    const uint256 hash = tx.GetHash();
    LogTail log;

    SetMockTime(1700000000);
    {
        LOCK(cs_main);
        CValidationState state;
        // Acceptance is called on a copy, because PaymentAt gives a const reference into the
        // shared chain.
        CTransaction txPool = tx;
        ASSERT_TRUE(txPool.AcceptToMemoryPool(state, true, false));
    }
    // GetTransaction fills a copy, so first keeps the old values when the block changes the
    // wallet's record.
    CWalletTx first;
    ASSERT_TRUE(pwallet->GetTransaction(hash, first));
    EXPECT_EQ(1700000000u, first.nReceivedTime);
    EXPECT_EQ(1700000000u, first.nSmartTime);

    // Moves the clock 500 s on, so a time taken again when the block arrives would differ from the
    // first.
    SetMockTime(1700000500);
    ASSERT_TRUE(NodeEnv::Process(WalletChainBlock(WCHAIN_TIP)));
    CWalletTx second;
    ASSERT_TRUE(pwallet->GetTransaction(hash, second));
    // The block hash is what the update brings in; the received time, position and smart time
    // below must stay as the pool set them.
    EXPECT_EQ(WalletChainBlock(WCHAIN_TIP).GetHash(), second.hashBlock);
    EXPECT_EQ(first.nReceivedTime, second.nReceivedTime);
    EXPECT_EQ(first.nOrderPosition, second.nOrderPosition);
    EXPECT_EQ(first.nSmartTime, second.nSmartTime);
    {
        LOCK(cs_main);
        EXPECT_EQ(1, second.GetDepthInMainChain());
    }

    const std::vector<std::pair<uint256, ChangeType> > expected = {{hash, CT_NEW}, {hash, CT_UPDATED}};
    std::vector<std::pair<uint256, ChangeType> > seen;
    // Other transactions may signal as well, so just those of this hash are compared, in order.
    for (const auto& item : signals.v) {
        if (item.first == hash)
            seen.push_back(item);
    }
    EXPECT_EQ(expected, seen);
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("AddToWallet " + hash.ToString() + "  new\n"));
    EXPECT_NE(std::string::npos, text.find("AddToWallet " + hash.ToString() + "  update\n"));
}

TEST_F(WalletChainTest, RefreshOfAnUnchangedTransactionWritesNothingYetSignalsAndNotifies)
{
    ConnectChain();
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        ASSERT_GT(pwallet->ScanForWalletTransactions(pindexGenesisBlock, true), 0);
    }
    const boost::filesystem::path pathNotify = Dir() / "notified.txt";
    // Set after the rescan, as is the signal log below, so that the scan's own records run no
    // command and leave no signal here.
    SetArg("-walletnotify", "echo %s-%s >> " + pathNotify.string());
    SignalLog signals(*pwallet);
    const CTransaction& tx = PaymentAt(WCHAIN_TIP);
    const uint256 hash = tx.GetHash();
    // The counter moves with wallet writes, so an equal value afterwards shows that the refresh
    // wrote nothing.
    const unsigned int nWritesBefore = nWalletDBUpdated;
    {
        LOCK(cs_main);
        // With the update flag set, a known transaction counts as handled and signals even when
        // nothing changed. Without it the next call returns false and stays silent, which leaves
        // one signal in total.
        EXPECT_TRUE(pwallet->AddToWalletIfInvolvingMe(hash, tx, &WalletChainBlock(WCHAIN_TIP), true));
        EXPECT_FALSE(pwallet->AddToWalletIfInvolvingMe(hash, tx, &WalletChainBlock(WCHAIN_TIP), false));
    }
    EXPECT_EQ(nWritesBefore, (unsigned int)nWalletDBUpdated);
    EXPECT_EQ((std::vector<std::pair<uint256, ChangeType> >{{hash, CT_UPDATED}}), signals.v);
    const std::string strLine = hash.GetHex() + "-" + hash.GetHex() + "\n";
    // The command runs apart from this thread, so the file is polled. Comparing the whole content
    // also catches a second run, which would append another line.
    EXPECT_TRUE(WaitFor([&] {
        std::ifstream in(pathNotify.string());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) == strLine;
    })) << "every %s replaced, run once";
}

TEST_F(WalletChainTest, ForeignTransactionIsNotKeptYetMarksTheWalletOutputsItSpends)
{
    SignalLog signals(*pwallet);
    // A wallet output of value 0: spending it debits nothing, so the spend does not involve us.
    const CTransaction txPrev = Tx({Foreign(1)}, {Pay(0, WCHAIN_KEY_MAIN), Pay(5 * COIN, 0)});
    ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), txPrev)));
    // The second input names output 7 of a transaction that has outputs 0 and 1. Such an index
    // must be logged and passed over, not used to reach into the spent marks.
    const CTransaction txSpend = Tx({COutPoint(txPrev.GetHash(), 0), COutPoint(txPrev.GetHash(), 7)}, {Pay(COIN, 1)});
    LogTail log;
    LOCK(cs_main);
    // False because the spend debits 0 and pays a foreign key, yet the marking of spent outputs
    // has been done by then.
    EXPECT_FALSE(pwallet->AddToWalletIfInvolvingMe(txSpend.GetHash(), txSpend, nullptr, true));
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(0u, pwallet->Transactions().count(txSpend.GetHash()));
        EXPECT_TRUE(pwallet->Transactions().at(txPrev.GetHash()).IsSpent(0));
        // Output 1 is not among the inputs, so its mark must stay clear.
        EXPECT_FALSE(pwallet->Transactions().at(txPrev.GetHash()).IsSpent(1));
    }
    // The signal names the record whose mark changed, not the spend, which the wallet does not
    // hold.
    EXPECT_EQ(CT_UPDATED, signals.v.back().second);
    EXPECT_EQ(txPrev.GetHash(), signals.v.back().first);
    const std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("WalletUpdateSpent found spent coin 0.00bc " + txPrev.GetHash().ToString()));
    EXPECT_NE(std::string::npos, text.find("WalletUpdateSpent: bad wtx " + txPrev.GetHash().ToString()));
    // The mark is on file: a second wallet over the file would read it.
    CWalletTx stored;
    // Read through a new handle, so a mark set in memory alone would fail here.
    ASSERT_TRUE(CWalletDB(WalletFile()).Read(std::make_pair(std::string("tx"), txPrev.GetHash()), stored));
    EXPECT_TRUE(stored.IsSpent(0));
}

TEST_F(WalletChainTest, ChangeIsAnUnlabelledOwnDestinationOnly)
{
    // Both the main and the change key are the wallet's own; this label is the one difference that
    // keeps the first from counting as change.
    LockedSetAddressBookName(*pwallet, FixtureKey(WCHAIN_KEY_MAIN).GetPubKey().GetID(), "savings");
    struct Case {
        const char* name;
        CScript script;
        bool fChange;
    };
    const Case cases[] = {
        {"labelled own key", FixtureP2PKH(WCHAIN_KEY_MAIN), false},
        {"unlabelled own key", FixtureP2PKH(WCHAIN_KEY_CHANGE), true},
        {"foreign key", FixtureP2PKH(1), false},
        {"non-standard script", CScript() << OP_1 << OP_DROP, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.fChange, pwallet->IsChange(CTxOut(COIN, c.script))) << c.name;
        // GetChange follows IsChange: the whole value for change, 0 for everything else.
        EXPECT_EQ(c.fChange ? COIN : 0, pwallet->GetChange(CTxOut(COIN, c.script))) << c.name;
    }
}

TEST_F(WalletChainTest, ReacceptanceMarksCoinsTheCoinSetShowsSpentAndRescansForTheSpend)
{
    // Ends just below the spending block, so the scan records the coinbase as unspent.
    ConnectChain(WCHAIN_SPEND_HEIGHT - 1);
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        pwallet->ScanForWalletTransactions(pindexGenesisBlock, true);
    }
    // The wallet was away while the chain went on: its coinbase was spent meanwhile.
    ConnectChain();
    const uint256 hashCoinbase = WalletChainBlock(WCHAIN_SPENT_COINBASE_HEIGHT).vtx[0].GetHash();
    const uint256 hashSpend = WalletChainBlock(WCHAIN_SPEND_HEIGHT).vtx[1].GetHash();
    {
        LOCK(pwallet->cs_wallet);
        // Confirms the starting point: the spend is on the chain, but the wallet, not being
        // registered, has not heard of it.
        ASSERT_FALSE(pwallet->Transactions().at(hashCoinbase).IsSpent(0));
    }

    // An own payment the chain never saw goes back to the memory pool.
    const CTransaction& txMature = WalletChainBlock(WCHAIN_MATURE_COINBASE_HEIGHT).vtx[0];
    CTransaction txUnseen = Tx({COutPoint(txMature.GetHash(), 0)}, {Pay(FIXTURE_BLOCK_VALUE, 3)});
    // The memory pool verifies signatures, so this transaction needs a real one, unlike the others
    // built with Tx.
    ASSERT_TRUE(SignSignature(*pwallet, txMature, txUnseen, 0));

    LogTail log;
    {
        LOCK(cs_main);
        pwallet->AddToWallet(CWalletTx(pwallet.get(), txMature));
        pwallet->AddToWallet(CWalletTx(pwallet.get(), txUnseen));
    }
    pwallet->ReacceptWalletTransactions();

    {
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->Transactions().at(hashCoinbase).IsSpent(0));
        EXPECT_EQ(1u, pwallet->Transactions().count(hashSpend)) << "the rescan the spent mark started found the spend";
        // All wallet transactions of the chain plus txUnseen. The rescan has therefore also found
        // the payments that came after the spend.
        EXPECT_EQ((size_t)(3 + 1 + WCHAIN_SMALL_COUNT + 4 + 1), pwallet->Transactions().size());
    }
    EXPECT_NE(std::string::npos, log.Text().find("ReacceptWalletTransactions found spent coin 300000.00bc " + hashCoinbase.ToString()));
    EXPECT_TRUE(mempool.exists(txUnseen.GetHash()));
    CWalletTx stored;
    // The spent mark must reach the file, or it would be lost with the wallet object.
    ASSERT_TRUE(CWalletDB(WalletFile()).Read(std::make_pair(std::string("tx"), hashCoinbase), stored));
    EXPECT_TRUE(stored.IsSpent(0));
}

TEST_F(WalletChainTest, TheForkMakesItsPaymentsUnconfirmedAgain)
{
    // Registered before the chain is connected, so the wallet takes its payments from the blocks
    // as they arrive, without a rescan.
    RegisterWallet(pwallet.get());
    ConnectChain();
    // Payment 2 lies in a block the fork replaces, while payment 1 lies below the branching point
    // and stays on the main chain.
    const uint256 hashForked = PaymentAt(WCHAIN_PAYMENTS[2].nHeight).GetHash();
    const uint256 hashKept = PaymentAt(WCHAIN_PAYMENTS[1].nHeight).GetHash();
    {
        LOCK(pwallet->cs_wallet);
        ASSERT_EQ(1u, pwallet->Transactions().count(hashForked)) << "the registered wallet saw the block";
    }
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        EXPECT_EQ(2, pwallet->Transactions().at(hashForked).GetDepthInMainChain());
    }
    NodeEnv::ProcessAll(WalletForkChain());
    // The fork has to become the best chain, or the depths below would still describe the old one.
    ASSERT_EQ(WCHAIN_FORK_TIP, nBestHeight);
    LOCK2(cs_main, pwallet->cs_wallet);
    EXPECT_EQ(0, pwallet->Transactions().at(hashForked).GetDepthInMainChain());
    EXPECT_FALSE(pwallet->Transactions().at(hashForked).IsConfirmed());
    // The payment from the dropped block returns to the memory pool, so it is unconfirmed at depth
    // 0 and not lost.
    EXPECT_TRUE(mempool.exists(hashForked));
    // The block itself counts, hence the + 1: depth is the new tip's height less the payment's
    // height, plus one.
    EXPECT_EQ(WCHAIN_FORK_TIP - WCHAIN_PAYMENTS[1].nHeight + 1, pwallet->Transactions().at(hashKept).GetDepthInMainChain());
}

TEST_F(WalletChainTest, RequestsForOwnTransactionsAreCountedAndTheSentFlagReported)
{
    RegisterWallet(pwallet.get());
    CWalletTx wtx(pwallet.get(), Tx({Foreign(2)}, {Pay(COIN, WCHAIN_KEY_MAIN)}));
    wtx.fSentByMe = true;
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    const uint256 hash = wtx.GetHash();
    // Requests are counted just for hashes already in the tally. Without this entry the two calls
    // below would leave no count.
    WalletInternals::RequestTally(*pwallet)[hash] = 0; // as a commit starts the count
    InventoryWallets(hash);
    InventoryWallets(hash);
    InventoryWallets(uint256(99)); // not tracked: no entry appears
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(2, pwallet->Transactions().at(hash).GetRequestCount());
    }
    EXPECT_EQ(0u, LockedRequestTally(*pwallet).count(uint256(99)));
    CMerkleTx mtx;
    bool fFromMe = false;
    // Searches the registered wallets, which is one reason for the registration at the top;
    // fFromMe returns the flag set by hand above.
    EXPECT_TRUE(GetWalletTransaction(hash, mtx, fFromMe));
    EXPECT_TRUE(fFromMe);
    EXPECT_EQ(hash, mtx.GetHash());
}

TEST_F(WalletChainTest, RebroadcastWaitsForItsTimerANewBlockAndAgedTransactions)
{
    const int64_t t0 = 1700000000;
    // Both timers are static and shared by all wallets, so values left by an earlier wallet must
    // be cleared.
    CWallet::nNextResend = 0;
    CWallet::nLastResend = 0;
    SetMockTime(t0 - 1000);
    const CWalletTx wtxOld(pwallet.get(), Tx({Foreign(3)}, {Pay(COIN, WCHAIN_KEY_MAIN)}));
    ASSERT_TRUE(pwallet->AddToWallet(wtxOld));
    SetMockTime(t0 - 100);
    const CWalletTx wtxRecent(pwallet.get(), Tx({Foreign(4)}, {Pay(COIN, WCHAIN_KEY_MAIN)}));
    ASSERT_TRUE(pwallet->AddToWallet(wtxRecent));
    // Returns what was relayed since the last call and empties the relay map and its expiry list
    // together, so each check below sees its own step alone.
    auto relayed = [] {
        std::set<uint256> set;
        LOCK(cs_mapRelay);
        for (const auto& item : mapRelay)
            set.insert(item.first.hashItem);
        mapRelay.clear();
        vRelayExpiration.clear();
        return set;
    };
    relayed();
    LOCK(cs_main);
    // Puts the best block 990 s after the old transaction was received and 90 s after the recent
    // one; just the first gap passes the 300 s limit.
    nTimeBestReceived = t0 - 10;

    SetMockTime(t0);
    pwallet->ResendWalletTransactions();
    EXPECT_TRUE(relayed().empty()) << "the first call only arms the timer";
    // The timer may land anywhere from t0 up to but not including t0 + 1800. Steps of 1800 s
    // therefore get past it whatever value was drawn.
    ASSERT_GE(CWallet::nNextResend, t0);
    ASSERT_LT(CWallet::nNextResend, t0 + 1800);

    SetMockTime(t0 + 1800);
    pwallet->ResendWalletTransactions();
    EXPECT_EQ(std::set<uint256>{wtxOld.GetHash()}, relayed()) << "received under 300 s before the best block: held";

    SetMockTime(t0 + 3600);
    pwallet->ResendWalletTransactions();
    EXPECT_TRUE(relayed().empty()) << "no block since the last rebroadcast";

    // A block newer than the rebroadcast at t0 + 1800 opens the way again, and by now the recent
    // transaction is 3700 s older than it, so both go out.
    nTimeBestReceived = t0 + 3600;
    SetMockTime(t0 + 5400);
    pwallet->ResendWalletTransactions();
    EXPECT_EQ((std::set<uint256>{wtxOld.GetHash(), wtxRecent.GetHash()}), relayed());
    // This is a global of the node, put back so that later tests do not start with a best block in
    // their future.
    nTimeBestReceived = 0;
}

// Smart time of a new record in a block, against the history already in the wallet.
class SmartTimeTest : public WalletFileTest
{
protected:
    // Supplies index entries with any time a test picks, so no block has to be valid or processed.
    ChainFixture chain;
};

TEST_F(SmartTimeTest, BlockTimeBoundedByNowAndTheNewestEntry)
{
    const int64_t now = 1700000000;
    // The two entry kinds differ in the account: "" for ENTRY and "other" for the last, of which
    // just the first may influence smart time.
    enum Kind { TX, ENTRY, OTHER_ACCOUNT_ENTRY };
    struct Item {
        Kind kind;
        int64_t nOffset;
    };
    struct Case {
        const char* name;
        std::vector<Item> history; // oldest first
        int64_t nBlockOffset;
        int64_t nExpectedOffset;
    };
    // The block time is capped at now, or at the newest entry if that is up to 300 s ahead, and
    // then raised to the newest such entry if it lies below. Block 7200 with entry 200 gives 200;
    // block -86400 with entry -3600 gives -3600.
    const Case cases[] = {
        {"block two hours ahead: now", {}, 7200, 0},
        {"two hours ahead: the newest entry within 300 s", {{TX, 200}}, 7200, 200},
        {"an entry beyond 300 s is passed over", {{TX, -50}, {TX, 400}}, 7200, 0},
        {"yesterday's block: its own time", {{TX, -2 * 86400}}, -86400, -86400},
        {"yesterday's block after a later entry: the entry's time", {{TX, -3600}}, -86400, -3600},
        {"an accounting entry counts", {{ENTRY, -3600}}, -86400, -3600},
        {"another account's entry does not", {{OTHER_ACCOUNT_ENTRY, -3600}}, -86400, -86400},
    };
    const std::vector<CBlockIndex*> v = chain.Build(2, [](int) { return 1000u; });
    int nCase = 0;
    for (const Case& c : cases) {
        // Each case needs an empty history. The wallet is released before the environment is
        // closed, and the files are removed after that.
        pwallet.reset();
        CloseWalletEnv();
        RemoveWalletFiles();
        CDB(WalletFile().c_str(), "cr+").Close();
        pwallet.reset(new CWallet(WalletFile()));
        // A record in an old block builds the index first, so later entries join it.
        SetMockTime(now - 30 * 86400);
        // Thirty days back is older than every item and block in the table, so this record cannot
        // raise an expected time. The ranges from 100, 200 and 300 given to Foreign keep the
        // hashes of all cases apart.
        CWalletTx wtxOld(pwallet.get(), Tx({Foreign(100 + nCase)}, {Pay(COIN, 1)}));
        wtxOld.hashBlock = v[1]->GetBlockHash();
        ASSERT_TRUE(pwallet->AddToWallet(wtxOld));
        int nItem = 0;
        for (const Item& item : c.history) {
            // A transaction without a block takes its smart time from the clock, so this is what
            // places the item in the history.
            SetMockTime(now + item.nOffset);
            if (item.kind == TX) {
                ASSERT_TRUE(pwallet->AddToWallet(CWalletTx(pwallet.get(), Tx({Foreign(200 + 10 * nCase + nItem)}, {Pay(COIN, 1)}))));
            } else {
                CAccountingEntry entry;
                entry.strAccountName = item.kind == ENTRY ? "" : "other";
                entry.nEntryTime = now + item.nOffset;
                // The entry takes its position from the wallet's own counter, so it lines up with
                // the transactions added around it.
                entry.nOrderPosition = LockedIncOrderPosNext(*pwallet);
                CWalletDB walletdb(WalletFile());
                ASSERT_TRUE(pwallet->AddAccountingEntry(entry, walletdb));
            }
            nItem++;
        }
        // The clock returns to now before the record under test is added, because now is one of
        // the bounds on its time.
        SetMockTime(now);
        CBlockIndex* pindex = chain.Add(v[1], (unsigned int)(now + c.nBlockOffset));
        CWalletTx wtx(pwallet.get(), Tx({Foreign(300 + nCase)}, {Pay(COIN, 1)}));
        wtx.hashBlock = pindex->GetBlockHash();
        ASSERT_TRUE(pwallet->AddToWallet(wtx));
        {
            LOCK(pwallet->cs_wallet);
            EXPECT_EQ((uint32_t)(now + c.nExpectedOffset), pwallet->Transactions().at(wtx.GetHash()).nSmartTime) << c.name;
        }
        nCase++;
    }
    SetMockTime(0);
}

TEST_F(SmartTimeTest, EntriesOnFileJoinTheIndexWhenItIsBuilt)
{
    const int64_t now = 1700000000;
    CAccountingEntry entry;
    entry.nEntryTime = now - 3600;
    entry.nOrderPosition = LockedIncOrderPosNext(*pwallet);
    // Written past the wallet, straight to the file, so the wallet can learn of the entry only by
    // reading it when the index is built.
    ASSERT_TRUE(CWalletDB(WalletFile()).WriteAccountingEntry(entry));
    const std::vector<CBlockIndex*> v = chain.Build(2, [](int) { return 1000u; });
    CBlockIndex* pindex = chain.Add(v[1], (unsigned int)(now - 86400));
    SetMockTime(now);
    CWalletTx wtx(pwallet.get(), Tx({Foreign(1)}, {Pay(COIN, 1)}));
    wtx.hashBlock = pindex->GetBlockHash();
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    {
        LOCK(pwallet->cs_wallet);
        // The block is a day old and the entry an hour old. Getting the entry's time shows that it
        // was read from the file; otherwise the block's time would stand.
        EXPECT_EQ((uint32_t)(now - 3600), pwallet->Transactions().at(wtx.GetHash()).nSmartTime);
    }
    SetMockTime(0);
}

TEST_F(SmartTimeTest, BlockMissingFromTheIndexKeepsTheReceivedTime)
{
    SetMockTime(1700000000);
    CWalletTx wtx(pwallet.get(), Tx({Foreign(1)}, {Pay(COIN, 1)}));
    // No index entry is made for this hash, so there is no block time to work from and the
    // received time has to do.
    wtx.hashBlock = uint256(4242);
    LogTail log;
    ASSERT_TRUE(pwallet->AddToWallet(wtx));
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(1700000000u, pwallet->Transactions().at(wtx.GetHash()).nSmartTime);
    }
    EXPECT_NE(std::string::npos, log.Text().find("AddToWallet() : found " + wtx.GetHash().ToString() + " in block " +
                                                  uint256(4242).ToString() + " not in index\n"));
    SetMockTime(0);
}

TEST(WalletNotifyQueue, RunsEveryCommandWithAtMostFourAtOnce)
{
    const boost::filesystem::path path = GetDataDir() / "notifyqueue.txt";
    // The commands append, so lines from an earlier run would spoil the counts.
    boost::filesystem::remove(path);
    const int nCommands = 12;
    // Each command writes +i, sleeps and writes -i, so commands that overlap show as several plus
    // lines before their minus lines.
    for (int i = 0; i < nCommands; i++)
        QueueWalletNotify(strprintf("echo +%d >> %s; sleep 0.2; echo -%d >> %s", i, path.string().c_str(), i, path.string().c_str()));
    auto lines = [&] {
        std::vector<std::string> v;
        std::ifstream in(path.string());
        std::string line;
        while (std::getline(in, line))
            v.push_back(line);
        return v;
    };
    // Twelve commands write 24 lines, so this waits until all have started and ended. At four at a
    // time the sleeps add up to about 0.6 s, far below the limit.
    ASSERT_TRUE(WaitFor([&] { return lines().size() == 2 * nCommands; }, 30000));
    int nRunning = 0, nMax = 0;
    std::set<std::string> setEnded;
    for (const std::string& line : lines()) {
        // Replays the file in order: a plus line raises the number running and a minus line lowers
        // it, and nMax keeps the peak.
        nRunning += line[0] == '+' ? 1 : -1;
        nMax = std::max(nMax, nRunning);
        if (line[0] == '-')
            setEnded.insert(line.substr(1));
    }
    // Tests for equality, so a queue that ran its commands one after the other would fail just
    // like one that ran five at once.
    EXPECT_EQ(WALLET_NOTIFY_MAX_RUNNING, nMax) << "the queue runs commands side by side, never more than four";
    // The set holds distinct numbers, so one command run twice in place of another would leave
    // fewer than twelve.
    EXPECT_EQ((size_t)nCommands, setEnded.size());
}

} // namespace
