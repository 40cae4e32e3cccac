// The address book with its signal, the accounting entries as listed from a real wallet file,
// the history counter and the merged history.
#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "test/support/wallet/walletlocked_fixture.h"

namespace {

// Drives the address book, the accounting entries and the order-position counter of a wallet over
// a real file, then reads the file back through handles of its own to see what was stored. Watch
// hooks the address-book signal and keeps one Notice per call, which the label tests compare with
// the step that caused it. Entry builds the records written through CWalletDB, and Keys reduces a
// listing to account and number so that order can be compared. The last test merges such entries
// with transactions placed in the wallet by hand.
struct Notice {
    CDestination dest;
    std::string strLabel;
    bool fMine;
    ChangeType status;
    bool fRecordAtSignal; // the "name" record existed when the signal ran
    std::string strRecordAtSignal;
};

// Reads the label record of dest; false when there is none.
bool ReadNameRecord(const std::string& strFile, const CDestination& dest, std::string& strName)
{
    // A separate read-only handle is opened for each lookup, so the answer comes from the stored
    // record and not from the wallet's map in memory.
    CWalletDB walletdb(strFile, "r");
    return walletdb.Read(std::make_pair(std::string("name"), CTalvaneAddress(dest).ToString()), strName);
}

// The time, counter account and comment are the same for all entries, so a test can check them
// after the trip through the file. The default position of -1 leaves the entry unplaced.
CAccountingEntry Entry(const std::string& strAccount, int64_t nAmount, int64_t nOrderPos = -1)
{
    CAccountingEntry entry;
    entry.strAccountName = strAccount;
    entry.nAmount = nAmount;
    entry.nEntryTime = 1400000000;
    entry.strCounterAccount = "other";
    entry.strEntryComment = "move";
    entry.nOrderPosition = nOrderPos;
    return entry;
}

// (account, entry number) of each listed entry, in list order.
std::vector<std::pair<std::string, uint64_t> > Keys(const std::list<CAccountingEntry>& entries)
{
    // Entry does not set nEntryNumber, so the numbers compared here come from the listing, which
    // is expected to return the number given to WriteAccountingEntry.
    std::vector<std::pair<std::string, uint64_t> > v;
    for (const CAccountingEntry& entry : entries)
        v.push_back(std::make_pair(entry.strAccountName, entry.nEntryNumber));
    return v;
}

} // namespace

class WalletAccountsTest : public WalletFileTest
{
protected:
    // Notices stay in order of arrival. The tests check the size as well as the content, so a
    // missing or doubled signal fails too.
    std::vector<Notice> vNotices;

    // An empty strFile stands for a wallet without a file: the record lookup is skipped and the
    // notice keeps false and "". The slot captures the fixture and the wallet by reference, so
    // both must live as long as signals can arrive.
    void Watch(CWallet& wallet, const std::string& strFile)
    {
        wallet.NotifyAddressBookChanged.connect(
            [this, strFile, &wallet](CWallet* pwalletIn, const CDestination& dest, const std::string& strLabel, bool fMine, ChangeType status) {
                EXPECT_EQ(pwalletIn, &wallet);
                Notice n{dest, strLabel, fMine, status, false, ""};
                // The lookup has to happen inside the slot. It sees the file as it is while the
                // signal runs, which is how a test can tell that the signal comes before the
                // write.
                if (!strFile.empty())
                    n.fRecordAtSignal = ReadNameRecord(strFile, dest, n.strRecordAtSignal);
                vNotices.push_back(n);
            });
    }
};

TEST_F(WalletAccountsTest, LabelsSignalBeforeTheWrite)
{
    // Key 0 goes into the wallet and key 5 does not; this alone decides the fMine value expected
    // for own and foreign.
    ASSERT_TRUE(pwallet->AddKey(FixtureKey(0)));
    Watch(*pwallet, WalletFile());
    const CDestination own = FixtureKey(0).GetPubKey().GetID();
    const CDestination foreign = FixtureKey(5).GetPubKey().GetID();

    struct Step {
        bool fSet; // else remove
        CDestination dest;
        std::string strLabel;
        ChangeType status;
        bool fMine;
        // What the file still holds when the signal runs, which is the state left by the step
        // before for the same destination. Setting "rent" over "savings" signals while the record
        // reads "savings", and the removal after it sees "rent".
        bool fRecordBefore;
        std::string strRecordBefore;
    };
    const Step steps[] = {
        {true, own, "savings", CT_NEW, true, false, ""},
        {true, own, "savings", CT_UPDATED, true, true, "savings"}, // the same text again
        {true, own, "rent", CT_UPDATED, true, true, "savings"},
        {false, own, "", CT_DELETED, true, true, "rent"},
        {false, foreign, "", CT_DELETED, false, false, ""}, // never labelled
        {true, foreign, "shop", CT_NEW, false, false, ""},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); i++) {
        const Step& s = steps[i];
        // Removing a destination that was never labelled is expected to succeed as well, and to
        // signal CT_DELETED like a real removal.
        EXPECT_TRUE(s.fSet ? LockedSetAddressBookName(*pwallet, s.dest, s.strLabel) : LockedDelAddressBookName(*pwallet, s.dest)) << i;
        // Stops the test when the signal count is wrong, because back() below needs the notice of
        // this very step.
        ASSERT_EQ(vNotices.size(), i + 1);
        const Notice& n = vNotices.back();
        EXPECT_TRUE(n.dest == s.dest) << i;
        EXPECT_EQ(n.strLabel, s.strLabel) << i;
        EXPECT_EQ(n.fMine, s.fMine) << i;
        EXPECT_EQ(n.status, s.status) << i;
        EXPECT_EQ(n.fRecordAtSignal, s.fRecordBefore) << i;
        EXPECT_EQ(n.strRecordAtSignal, s.strRecordBefore) << i;

        std::string strName;
        // Once the call has returned the file has caught up: a set leaves the new label, a removal
        // leaves no record and strName stays empty.
        EXPECT_EQ(ReadNameRecord(WalletFile(), s.dest, strName), s.fSet) << i;
        EXPECT_EQ(strName, s.fSet ? s.strLabel : "") << i;
        EXPECT_EQ(LockedAddressBook(*pwallet).count(s.dest), s.fSet ? 1u : 0u) << i;
    }
}

// The lookups tell a destination the book lists with an empty label from one it does not list:
// only the first is shown with an empty account by the commands that show one.
TEST(WalletLabels, LookupsTellAnEmptyLabelFromNoEntry)
{
    CWallet wallet;
    const CDestination dEmpty = FixtureKey(1).GetPubKey().GetID();
    const CDestination dShop1 = FixtureKey(2).GetPubKey().GetID();
    const CDestination dShop2 = FixtureKey(3).GetPubKey().GetID();
    const CDestination dAbsent = FixtureKey(4).GetPubKey().GetID();
    // Results are ignored here because a wallet without a file returns false even when the label
    // was taken into memory.
    LockedSetAddressBookName(wallet, dEmpty, "");
    LockedSetAddressBookName(wallet, dShop1, "shop");
    LockedSetAddressBookName(wallet, dShop2, "shop");
    struct Case {
        CDestination dest;
        bool fListed;
        const char* label;
    };
    const Case cases[] = {{dEmpty, true, ""}, {dShop1, true, "shop"}, {dShop2, true, "shop"}, {dAbsent, false, ""}};
    for (const Case& c : cases) {
        // The marker text shows whether GetLabel wrote to its output. Starting from an empty
        // string, a listed empty label and a miss would look alike.
        std::string strLabel = "<unchanged>";
        EXPECT_EQ(wallet.GetLabel(c.dest, strLabel), c.fListed) << c.label;
        EXPECT_EQ(strLabel, c.fListed ? c.label : "<unchanged>");
        EXPECT_EQ(wallet.HasAddressBookEntry(c.dest), c.fListed) << c.label;
        // LabelOf gives "" for both dEmpty and dAbsent, so a caller that must tell them apart
        // needs GetLabel or HasAddressBookEntry.
        EXPECT_EQ(wallet.LabelOf(c.dest), c.label);
    }
    EXPECT_TRUE(wallet.AddressesWithLabel("shop") == (std::set<CDestination>{dShop1, dShop2}));
    EXPECT_TRUE(wallet.AddressesWithLabel("") == std::set<CDestination>{dEmpty}); // an unlisted one has no label
    // "shop2" begins with a label in use, so a match on part of the text would show up here.
    EXPECT_TRUE(wallet.AddressesWithLabel("shop2").empty());
}

TEST_F(WalletAccountsTest, WithoutFileLabelsLiveInMemoryOnly)
{
    CWallet wallet;
    Watch(wallet, "");
    const CDestination dest = FixtureKey(1).GetPubKey().GetID();
    // False says that nothing was stored, not that the change was refused: the label is in memory
    // and the signal has run.
    EXPECT_FALSE(LockedSetAddressBookName(wallet, dest, "memo"));
    EXPECT_EQ(wallet.LabelOf(dest), "memo");
    EXPECT_FALSE(LockedSetAddressBookName(wallet, dest, "memo2"));
    EXPECT_FALSE(LockedDelAddressBookName(wallet, dest));
    EXPECT_EQ(LockedAddressBook(wallet).count(dest), 0u);
    ASSERT_EQ(vNotices.size(), 3u);
    EXPECT_EQ(vNotices[0].status, CT_NEW);
    EXPECT_EQ(vNotices[1].status, CT_UPDATED);
    EXPECT_EQ(vNotices[2].status, CT_DELETED);
    // A removal signals an empty label, although "memo2" was the label being removed.
    EXPECT_EQ(vNotices[2].strLabel, "");
}

TEST_F(WalletAccountsTest, EntriesListInKeyOrder)
{
    {
        // The inner scope closes the writing handle before the reading one is opened.
        CWalletDB walletdb(WalletFile());
        // Balanced: every account's sum differs from 0, all of them together give 0.
        ASSERT_TRUE(walletdb.WriteAccountingEntry(1, Entry("a", 7)));
        // The one entry with a position. It is still listed first in "a", while sorting by
        // position would put the two entries at -1 before it.
        ASSERT_TRUE(walletdb.WriteAccountingEntry(256, Entry("a", -2, 9)));
        ASSERT_TRUE(walletdb.WriteAccountingEntry(2, Entry("a", 1)));
        ASSERT_TRUE(walletdb.WriteAccountingEntry(3, Entry("", -3)));
        ASSERT_TRUE(walletdb.WriteAccountingEntry(4, Entry("b", -4)));
        ASSERT_TRUE(walletdb.WriteAccountingEntry(5, Entry("ab", 1)));
        ASSERT_TRUE(walletdb.WriteAccountingEntry(6, Entry("*", 0)));
    }
    typedef std::vector<std::pair<std::string, uint64_t> > KeyList;
    struct Case {
        const char* account;
        KeyList keys;
        // For "a" the sum is 7 - 2 + 1 = 6; for "*" it is 6 - 3 - 4 + 1 + 0 = 0.
        int64_t nSum;
    };
    const Case cases[] = {
        // Entry numbers follow their little-endian bytes: 256 (00 01 ..) before 1 (01 00 ..).
        {"a", {{"a", 256}, {"a", 1}, {"a", 2}}, 6},
        {"", {{"", 3}}, -3},
        {"ab", {{"ab", 5}}, 1},
        {"nobody", {}, 0},
        // Names by length first, then bytes; "*" is every account, its own entries among them.
        {"*", {{"", 3}, {"*", 6}, {"a", 256}, {"a", 1}, {"a", 2}, {"b", 4}, {"ab", 5}}, 0},
    };
    CWalletDB walletdb(WalletFile());
    for (const Case& c : cases) {
        std::list<CAccountingEntry> entries;
        entries.push_back(Entry("kept", 1)); // the list is appended to
        walletdb.ListAccountCreditDebit(c.account, entries);
        entries.pop_front();
        EXPECT_EQ(Keys(entries), c.keys) << c.account;
        EXPECT_EQ(walletdb.GetAccountCreditDebit(c.account), c.nSum) << c.account;
    }

    std::list<CAccountingEntry> entries;
    walletdb.ListAccountCreditDebit("a", entries);
    ASSERT_EQ(entries.size(), 3u);
    // The front entry is number 256, since key order puts it before 1 and 2; hence the amount -2
    // and position 9.
    EXPECT_EQ(entries.front().nAmount, -2);
    EXPECT_EQ(entries.front().nOrderPosition, 9);
    EXPECT_EQ(entries.front().strCounterAccount, "other");
    EXPECT_EQ(entries.front().strEntryComment, "move");

    // Without an open database there is no cursor to walk, and the listing has to report that by
    // throwing instead of returning an empty list.
    walletdb.Close();
    try {
        walletdb.ListAccountCreditDebit("a", entries);
        ADD_FAILURE() << "no throw on a closed handle";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    }
}

TEST_F(WalletAccountsTest, OrderPositionsAreStored)
{
    // Opens the file anew on each call, so it returns the stored counter and not the one in
    // memory. The start value -1 is no position the counter hands out here.
    const auto stored = [this]() {
        CWalletDB walletdb(WalletFile(), "r");
        int64_t n = -1;
        EXPECT_TRUE(walletdb.Read(std::string("orderposnext"), n));
        return n;
    };
    LOCK(pwallet->cs_wallet);
    // The call returns the position handed out and stores the one after it: 0 comes back while
    // memory and file both hold 1.
    EXPECT_EQ(pwallet->IncOrderPosNext(), 0);
    EXPECT_EQ(pwallet->nNextOrderPos, 1);
    EXPECT_EQ(stored(), 1);
    {
        CWalletDB walletdb(WalletFile());
        const unsigned int nUpdated = nWalletDBUpdated;
        EXPECT_EQ(pwallet->IncOrderPosNext(&walletdb), 1);
        EXPECT_GT(nWalletDBUpdated, nUpdated); // counts as a wallet write
    }
    EXPECT_EQ(stored(), 2);

    CWallet wallet; // no file: the counter still advances
    EXPECT_EQ(LockedIncOrderPosNext(wallet), 0);
    EXPECT_EQ(LockedIncOrderPosNext(wallet), 1);
    LOCK(wallet.cs_wallet);
    EXPECT_EQ(wallet.nNextOrderPos, 2);
}

TEST_F(WalletAccountsTest, HistoryMergesTransactionsAndEntriesByPosition)
{
    {
        CWalletDB walletdb(WalletFile());
        ASSERT_TRUE(walletdb.WriteAccountingEntry(1, Entry("", 1, 5)));
        ASSERT_TRUE(walletdb.WriteAccountingEntry(2, Entry("", 2, 2)));
        ASSERT_TRUE(walletdb.WriteAccountingEntry(3, Entry("other", 3, 1)));
    }
    LOCK(pwallet->cs_wallet);
    struct Placed {
        // Serves as both outpoint index and output value, which gives each transaction its own
        // hash.
        int nOut;
        int64_t nPos;
        std::string strAccount;
    };
    // Position 5 is also that of entry 1, which sets up the tie whose order is checked below.
    const Placed placed[] = {{1, 5, ""}, {2, -1, ""}, {3, 3, "other"}};
    std::map<int64_t, uint256> mapHashByPos;
    for (const Placed& p : placed) {
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(uint256(900), p.nOut)));
        tx.vout.push_back(CTxOut(p.nOut, FixtureP2PKH(0)));
        // The record goes straight into the wallet's map so that the test can choose its position
        // itself.
        CWalletTx& wtx = WalletInternals::Transactions(*pwallet)[tx.GetHash()];
        wtx = CWalletTx(pwallet.get(), tx);
        // Set after the assignment above, which replaces the whole record and would wipe an
        // earlier value.
        wtx.nOrderPosition = p.nPos;
        wtx.strSendingAccount = p.strAccount;
        mapHashByPos[p.nPos] = tx.GetHash();
    }

    std::list<CAccountingEntry> entries;
    entries.push_back(Entry("stale", 9));
    // The result refers to its items by pointer, so leave entries and the wallet's records alone
    // until the loop below is done.
    const OrderedTxMap ordered = pwallet->OrderedTxItems(entries, "");
    ASSERT_EQ(entries.size(), 2u); // emptied, then the account's entries

    // (position, transaction or entry): unplaced first, the transaction before the entry at 5,
    // transactions of every account, entries of the asked account only.
    struct Item {
        int64_t nPos;
        bool fTx;
    };
    const std::vector<Item> expected = {{-1, true}, {2, false}, {3, true}, {5, true}, {5, false}};
    ASSERT_EQ(ordered.size(), expected.size());
    size_t i = 0;
    for (const auto& item : ordered) {
        EXPECT_EQ(item.first, expected[i].nPos) << i;
        EXPECT_EQ(item.second.first != nullptr, expected[i].fTx) << i;
        EXPECT_EQ(item.second.second != nullptr, !expected[i].fTx) << i;
        if (item.second.first) {
            EXPECT_EQ(item.second.first->GetHash(), mapHashByPos[item.first]) << i;
        } else {
            EXPECT_EQ(item.second.second->nOrderPosition, item.first) << i;
        }
        i++;
    }

    // Three transactions and all three entries make 6. Had the two entries from the first call
    // stayed in the list, the result would be 8.
    EXPECT_EQ(pwallet->OrderedTxItems(entries, "*").size(), 6u);
}
