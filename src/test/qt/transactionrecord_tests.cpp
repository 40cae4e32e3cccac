// Transaction records: the decomposition of crafted wallet transactions into rows, and the
// status block (order key, finality, confirmations, maturity) over a chain of index entries.
#include "qt/transactionrecord.h"
#include "node/main.h"
#include "script/base58.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/manytx_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// The tests put crafted transactions into a wallet, split them with decomposeTransaction and
// compare the resulting records field by field; a second step, updateStatus, fills in the status
// of a record from the chain. Decomposing comes first, as the status belongs to a record.
// Decompose and Update take the locks both steps run under, while tests that call
// TransactionRecord directly take them themselves. Depth and height are tied by height = tip -
// depth + 1, which the expected order keys rely on.
std::string AddressOf(int nKey) { return FixtureAddress(nKey); }

class TransactionRecordTest : public GuiTest
{
protected:
    CWallet wallet;
    CoinChain chain;
    void SetUp() override
    {
        GuiTest::SetUp();
        AddFixtureKeys(wallet, 10, 13);
        LockedSetAddressBookName(wallet, FixtureKeyDest(13), "savings"); // own and labelled: not change
    }
    QList<TransactionRecord> Decompose(const CWalletTx& wtx)
    {
        // LOCK2 takes cs_main before the wallet's lock; code that needs both must keep that order
        // to avoid a deadlock.
        LOCK2(cs_main, wallet.cs_wallet);
        return TransactionRecord::decomposeTransaction(&wallet, wtx);
    }
    void Update(TransactionRecord& rec, const CWalletTx& wtx)
    {
        LOCK2(cs_main, wallet.cs_wallet);
        rec.updateStatus(wtx);
    }
    // A confirmed receipt of nValue to wallet key 10; its output 0 is the wallet's to spend.
    const CWalletTx& Funds(int64_t nValue, int nDepth) { return chain.Receive(wallet, {nValue}, nDepth, 10); }
};

// One expected record. Debits are zero or negative and credits zero or positive, so their sum is
// the record's net amount.
struct Part {
    TransactionRecord::Type type;
    std::string address;
    int64_t debit;
    int64_t credit;
    int sequence;
};

void ExpectParts(const QList<TransactionRecord>& parts, const std::vector<Part>& expected)
{
    // A fatal check, because the loop indexes parts by the expected size; it leaves this helper
    // but not the calling test.
    ASSERT_EQ((int)expected.size(), parts.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].type, parts[i].type);
        EXPECT_EQ(expected[i].address, parts[i].address);
        EXPECT_EQ(expected[i].debit, parts[i].debit);
        EXPECT_EQ(expected[i].credit, parts[i].credit);
        EXPECT_EQ(expected[i].sequence, parts[i].sequence);
        // The ID is the transaction hash plus the sequence padded to three digits, which tells
        // records of one transaction apart.
        EXPECT_EQ(strprintf("%s-%03d", parts[i].hash.GetHex().c_str(), expected[i].sequence), parts[i].getTxID());
    }
}

TEST_F(TransactionRecordTest, DecomposesEachKind)
{
    // Outputs of 100000 and 50000 that belong to the wallet; spending them is what makes a case a
    // payment and not a receipt.
    const COutPoint funds = COutPoint(Funds(100000, 10).GetHash(), 0);
    const COutPoint funds2 = COutPoint(Funds(50000, 11).GetHash(), 0);
    struct Case {
        const char* what;
        CTransaction tx;
        std::vector<Part> parts;
    };
    // The fee in the second case is 100000 - 20000 - 60000 - 15000 = 5000, so the first payee's
    // debit is -25000. In the self-payment the fee is 1000 and the debit -(30000 + 1000).
    // Sequences count records, not outputs: a skipped output leaves no gap.
    const Case cases[] = {
        {"two own outputs and a foreign one", UnsignedTx({ForeignOutPoint(1)}, {FixturePay(300, 10), FixturePay(400, 0), FixturePay(500, 11)}),
         {{TransactionRecord::ReceivedWithAddress, AddressOf(10), 0, 300, 0},
          {TransactionRecord::ReceivedWithAddress, AddressOf(11), 0, 500, 1}}},
        {"A foreign, B change, C foreign: A carries the fee",
         UnsignedTx({funds}, {FixturePay(20000, 0), FixturePay(60000, 12), FixturePay(15000, 1)}),
         {{TransactionRecord::SentToAddress, AddressOf(0), -25000, 0, 0},
          {TransactionRecord::SentToAddress, AddressOf(1), -15000, 0, 1}}},
        {"all own: minus the fee, the labelled output is credit",
         UnsignedTx({funds}, {FixturePay(30000, 13), FixturePay(69000, 12)}),
         {{TransactionRecord::PaymentToSelf, "", -31000, 30000, 0}}},
        {"a foreign input beside a wallet one, nothing back", UnsignedTx({funds2, ForeignOutPoint(2)}, {FixturePay(90000, 0)}),
         {{TransactionRecord::Other, "", -50000, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CWalletTx& wtx = chain.Add(wallet, c.tx, 0);
        // Runs before cs_wallet is taken below. The helper locks cs_main first, so holding the
        // wallet's lock here would reverse the order.
        ExpectParts(Decompose(wtx), c.parts);
        LOCK(wallet.cs_wallet); // the next case starts without this one

        WalletInternals::Transactions(wallet).erase(c.tx.GetHash());
    }
}

TEST_F(TransactionRecordTest, ReceivedFromOtherTakesTheFromEntry)
{
    // A bare two-of-two of the wallet's keys: owned, yet no single destination.
    const CScript multisig = CScript() << OP_2 << FixtureKey(10).GetPubKey() << FixtureKey(11).GetPubKey() << OP_2
                                       << OP_CHECKMULTISIG;
    CWalletTx& wtx = chain.Add(wallet, UnsignedTx({ForeignOutPoint(1)}, {CTxOut(700, multisig), FixturePay(9, 0)}), 3);
    // Set before decomposing, since the record takes its address text from this entry when the
    // output has no single destination.
    wtx.mapTxValues["from"] = "a friend";
    ExpectParts(Decompose(wtx), {{TransactionRecord::ReceivedFromOther, "a friend", 0, 700, 0}});
}

TEST_F(TransactionRecordTest, CoinbaseGivesMinedRecordsAndHidesOffTheMainChain)
{
    CTransaction coinbase = FixtureCoinbase(7, 5000);
    coinbase.vout[0] = FixturePay(5000, 10);
    // Depth 3 with maturity at 20 leaves the 17 blocks expected below.
    CWalletTx& wtx = chain.Add(wallet, coinbase, 3);
    {
        LOCK2(cs_main, wallet.cs_wallet);
        EXPECT_EQ(0, wtx.GetCredit()) << "immature";
        EXPECT_TRUE(TransactionRecord::showTransaction(wtx));
    }
    QList<TransactionRecord> parts = Decompose(wtx);
    // The record carries the full 5000 even though the wallet's credit for it is still 0.
    ExpectParts(parts, {{TransactionRecord::Mined, AddressOf(10), 0, 5000, 0}});

    Update(parts[0], wtx);
    EXPECT_EQ(TransactionRecordStatus::Immature, parts[0].status.maturity);
    EXPECT_EQ(17, parts[0].status.blocksToMaturity);
    // Depth 3 means height tip - 2. The 1 after it marks a coinbase, where other transactions have
    // 0; finding the text at position 0 makes this a prefix check.
    EXPECT_EQ(0u, parts[0].status.orderKey.find(strprintf("%010d-1-", CoinChain::TIP_HEIGHT - 2)));

    // Its block leaves the main chain: hidden, and the maturity keeps the blocks it had.
    wtx.nIndex = -1;
    // Held to the end of the test because showTransaction and updateStatus are called directly
    // here, not through the locking helpers.
    LOCK2(cs_main, wallet.cs_wallet);
    EXPECT_FALSE(TransactionRecord::showTransaction(wtx));
    parts[0].updateStatus(wtx);
    EXPECT_EQ(TransactionRecordStatus::NotInMainChain, parts[0].status.maturity);
    EXPECT_EQ(17, parts[0].status.blocksToMaturity);
}

TEST_F(TransactionRecordTest, ZeroValueCoinbaseStaysImmatureAtZero)
{
    CTransaction coinbase = FixtureCoinbase(8, 0);
    coinbase.vout[0] = FixturePay(0, 10);
    // Depth 25 is past the 20 blocks of maturity, so this reward of 0 is reported as immature with
    // no blocks left. Confirmation is a separate field and reaches Confirmed all the same.
    const CWalletTx& wtx = chain.Add(wallet, coinbase, 25);
    QList<TransactionRecord> parts = Decompose(wtx);
    ASSERT_EQ(1, parts.size());
    Update(parts[0], wtx);
    EXPECT_EQ(TransactionRecordStatus::Immature, parts[0].status.maturity);
    EXPECT_EQ(0, parts[0].status.blocksToMaturity);
    EXPECT_EQ(TransactionRecordStatus::Confirmed, parts[0].status.status);
}

TEST_F(TransactionRecordTest, OrderKeysPutUnconfirmedFirst)
{
    CWalletTx& wtxPending = chain.Receive(wallet, {100}, 0, 10);
    wtxPending.nReceivedTime = 1400000123;
    QList<TransactionRecord> pending = Decompose(wtxPending);
    Update(pending[0], wtxPending);
    // The parts are height, coinbase flag, received time and sequence. A transaction in no block
    // uses the largest 32-bit signed integer as height, which puts it above any real block.
    EXPECT_EQ("2147483647-0-1400000123-000", pending[0].status.orderKey);

    // Block 5 of the chain: depth tip - 5 + 1.
    CWalletTx& wtxBlock5 = chain.Receive(wallet, {100, 200}, CoinChain::TIP_HEIGHT - 4, 10);
    wtxBlock5.nReceivedTime = 7;
    QList<TransactionRecord> confirmed = Decompose(wtxBlock5);
    Update(confirmed[1], wtxBlock5);
    // Zero padding gives all keys the same width, so comparing them as text orders them by number:
    // height 5 and time 7 sort correctly against longer values.
    EXPECT_EQ("0000000005-0-0000000007-001", confirmed[1].status.orderKey);
    EXPECT_GT(pending[0].status.orderKey, confirmed[1].status.orderKey);
}

TEST_F(TransactionRecordTest, StatusFromFinalityRequestsAndDepth)
{
    // Read once, so that the ages of all cases count back from the same moment.
    const int64_t nNow = GetAdjustedTime();
    struct Case {
        const char* what;
        unsigned int nLockTime;
        int nDepth;
        int64_t nAge;      // seconds since the wallet received it
        int nRequests;     // -1: not tracked
        TransactionRecordStatus::Status status;
        int64_t openLimit; // for the open statuses
    };
    // The boundary cases sit on both sides of each rule: lock times 499,999,999 and 500,000,000,
    // ages 119 and 121 around the 120 second limit, depths 5 and 6 around confirmation.
    const Case cases[] = {
        {"lock time 499,999,999 is a height", 499999999, 0, 0, -1, TransactionRecordStatus::OpenForBlocks,
         499999999 - CoinChain::TIP_HEIGHT + 1},
        {"lock time 500,000,000 is a time, long past", 500000000, 0, 0, -1, TransactionRecordStatus::Unconfirmed, 0},
        {"a future time", 4000000000u, 0, 0, -1, TransactionRecordStatus::OpenUntilTime, 4000000000LL},
        {"offline after 120 s with no request", 0, 3, 121, 0, TransactionRecordStatus::Offline, 0},
        {"120 s is not yet offline", 0, 2, 119, 0, TransactionRecordStatus::Unconfirmed, 0},
        {"an untracked one is never offline", 0, 4, 500, -1, TransactionRecordStatus::Unconfirmed, 0},
        {"five confirmations", 0, 5, 0, -1, TransactionRecordStatus::Unconfirmed, 0},
        {"six confirmations", 0, 6, 0, -1, TransactionRecordStatus::Confirmed, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new input for each case gives each transaction its own hash, so the cases can stay in
        // the wallet together without conflicting.
        CTransaction tx = UnsignedTx({ForeignOutPoint(100 + n++)}, {FixturePay(1000, 10)});
        // Has to be set before the transaction is added, because the lock time is part of what the
        // hash covers.
        tx.nLockTime = c.nLockTime;
        tx.vin[0].nSequence = 0; // lets the lock time count
        CWalletTx& wtx = chain.Add(wallet, tx, c.nDepth);
        wtx.nReceivedTime = (uint32_t)(nNow - c.nAge);
        // A value of -1 writes no entry at all, which is different from a tracked count of 0: the
        // latter can make a transaction offline, the former cannot.
        if (c.nRequests >= 0) {
            LOCK(wallet.cs_wallet);
            WalletInternals::RequestTally(wallet)[tx.GetHash()] = c.nRequests;
            WalletInternals::RequestTally(wallet)[wtx.hashBlock] = c.nRequests; // the block's own count
        }
        QList<TransactionRecord> parts = Decompose(wtx);
        ASSERT_EQ(1, parts.size());
        EXPECT_TRUE(parts[0].statusUpdateNeeded()) << "never updated";
        Update(parts[0], wtx);
        // The update stores the height it saw, checked at the end of the loop, and the record
        // counts as current while that height stands.
        EXPECT_FALSE(parts[0].statusUpdateNeeded());
        EXPECT_EQ(c.status, parts[0].status.status);
        EXPECT_EQ(c.nDepth, parts[0].status.depth);
        // This flag is true from the first confirmation, while the Confirmed status needs six.
        EXPECT_EQ(c.nDepth > 0, parts[0].status.confirmed);
        // Relies on the order of the enum: the open statuses come no later than OpenForBlocks, and
        // openLimit is compared for those alone.
        if (c.status <= TransactionRecordStatus::OpenForBlocks) {
            EXPECT_EQ(c.openLimit, parts[0].status.openLimit);
        }
        EXPECT_EQ(nBestHeight, parts[0].status.heightSeen);
    }
}

// The many-transaction wallet decomposes into the kinds it was made of.
TEST(TransactionRecordMany, EveryKindOfTheManyTransactionWallet)
{
    ManyTxWallet many(2000, 100);
    CWallet& wallet = many.Wallet();
    std::map<int, int> mapKinds;
    // Both locks span the whole loop, as it walks the wallet's own map and calls
    // decomposeTransaction without the helper.
    LOCK2(cs_main, wallet.cs_wallet);
    for (const auto& item : wallet.Transactions())
        for (const TransactionRecord& rec : TransactionRecord::decomposeTransaction(&wallet, item.second))
            mapKinds[rec.type]++;
    const ManyTxCounts& counts = many.Counts();
    EXPECT_EQ(counts.nMined, mapKinds[TransactionRecord::Mined]);
    EXPECT_EQ(counts.nSent, mapKinds[TransactionRecord::SentToAddress]);
    EXPECT_EQ(counts.nToSelf, mapKinds[TransactionRecord::PaymentToSelf]);
    // A lower bound, since a receipt gives one record for each own output and can add more than
    // one to the tally. The other kinds must match exactly.
    EXPECT_GE(mapKinds[TransactionRecord::ReceivedWithAddress], counts.nReceived);
    // Indexing a kind that never occurred creates a zero entry, so this passes when no transaction
    // fell through to Other.
    EXPECT_EQ(0, mapKinds[TransactionRecord::Other]);
}

} // namespace
