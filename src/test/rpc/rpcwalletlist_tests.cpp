// The wallet's listing commands and listunspent through the command table, over a file-backed
// pwalletMain. WalletListTest crafts its history on a chain of index entries: receipts at chosen
// depths, coinbases mature, immature and off the chain, a payment with a fee, change and a
// payment to an own labelled address, a script-hash receipt, an unconfirmed receipt and a move
// between accounts; its tests check entries, their keys in order, amounts and signs, and the
// refusals. The RPCWalletTest cases run on the committed wallet chain (and its fork) as a node
// core connected it.
#include "node/main.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/rpc/rpcwallet_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/historychain_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "util/strencodings.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace json;

namespace {

// Amounts in this file are integers in units of 1/100000 coin, so 5 * COIN is 500000 and prints as
// 5.00. FEE is a tenth of a coin, 10000 units, which keeps the sums below exact in integers.
const int64_t COIN = 100000;
// Height of the crafted chain's tip. The tip has depth 1, so depth d lies at height 41 - d and the
// genesis block at depth 41; the listsinceblock cases use TIP + 1 and TIP + 2 as the last existing
// depth and the first one past it.
const int TIP = 40;
const int64_t COINBASE_VALUE = 3000 * COIN;
const int64_t FEE = COIN / 10;

std::string AddressOf(int nKey) { return FixtureAddress(nKey); }

// Expected amounts go through ValueFromAmount rather than a division written here, so the tests
// can compare doubles with EXPECT_EQ instead of a tolerance.
double Coins(int64_t nAmount) { return ValueFromAmount(nAmount).get_real(); }

uint256 HashOf(const Value& v)
{
    uint256 hash;
    hash.SetHex(v.get_str());
    return hash;
}

// A 1-of-1 multisig of key 13 behind a script hash: the wallet holds the key and the script.
CScript SharedRedeem()
{
    // EXPECT_TRUE is used because the ASSERT macros return without a value and so compile only in
    // functions that return void.
    CScript script;
    EXPECT_TRUE(script.SetMultisig(1, {FixtureKey(13)}));
    return script;
}
CScriptID SharedID()
{
    // The script is held in a local because begin() and end() must point into the same object; two
    // calls of SharedRedeem() would give iterators into two different temporaries.
    const CScript redeem = SharedRedeem();
    return CScriptID(ShaRipemdHash(redeem.begin(), redeem.end()));
}
CScript SharedP2SH()
{
    CScript script;
    script.SetDestination(SharedID());
    return script;
}
std::string SharedAddress() { return CTalvaneAddress(SharedID()).ToString(); }

// Builds a coinbase by giving the one input a null previous output. The serial goes into scriptSig
// to keep transactions with equal outputs apart: serials 1, 3, 19 and 20 pay the same value to key
// 10, and without it they would have the same contents and could share one wallet record.
CTransaction Coinbase(int nSerial, int nKey)
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint()));
    tx.vin[0].scriptSig << (int64_t)nSerial;
    tx.vout.push_back(FixturePay(COINBASE_VALUE, nKey));
    return tx;
}

// The crafted history, in the order the wallet saw it (order positions follow it). Wallet keys:
// 10 "main", 11 "small", 12 change (no label), 13 labelled "", 14 unlabelled coinbase payee, and
// the script hash "main"; foreign key 2 is labelled "friend".
class WalletListTest : public WalletFileTest
{
protected:
    // The order of the calls matters, because each record takes the next order position and the
    // tests index the entries by it. Keys, the script and labels go in first, so that the records
    // arrive in a wallet that already knows which outputs are its own. pwalletMain is a plain
    // alias of the base class's pwallet, which is why the base SetUp has to run before it is set.
    void SetUp() override
    {
        WalletFileTest::SetUp();
        history = std::make_unique<HistoryChain>(TIP);
        pwalletMain = pwallet.get();
        CWallet& w = *pwallet;
        for (int nKey = 10; nKey <= 14; nKey++)
            ASSERT_TRUE(w.AddKey(FixtureKey(nKey)));
        ASSERT_TRUE(w.AddCScript(SharedRedeem()));
        LockedSetAddressBookName(w, FixtureKeyDest(10), "main");
        LockedSetAddressBookName(w, FixtureKeyDest(11), "small");
        // An empty label still makes an address-book entry, unlike keys 12 and 14, which get no
        // entry. The tests depend on the difference: key 13 shows up with account "" where the
        // change to key 12 is left out or has no account.
        LockedSetAddressBookName(w, FixtureKeyDest(13), "");
        LockedSetAddressBookName(w, SharedID(), "main");
        LockedSetAddressBookName(w, FixtureKeyDest(2), "friend");

        // Output 0 is the 5 coins for key 10, which the payment below spends, and output 1 is the
        // single coin for key 11, which stays unspent. Later cases name them r1:0 and r1:1.
        r1 = Add(UnsignedTx({ForeignOutPoint(1)}, {FixturePay(5 * COIN, 10), FixturePay(1 * COIN, 11)}), 30);
        cbMature = Add(Coinbase(1, 10), 25);
        rShared = Add(UnsignedTx({ForeignOutPoint(2)}, {CTxOut(7 * COIN, SharedP2SH())}), 10);
        cbImmature = Add(Coinbase(2, 14), 5);
        r2 = Add(UnsignedTx({ForeignOutPoint(3)}, {FixturePay(2 * COIN, 11)}), 3);
        // 5 coins of r1 to the friend (3), to key 13 (1) and change (0.9): a fee of 0.1.
        CWalletTx wtxSend(&w, UnsignedTx({COutPoint(r1, 0)}, {FixturePay(3 * COIN, 2), FixturePay(1 * COIN, 13),
                                                              FixturePay(9 * COIN / 10, 12)}));
        // The record is built as a CWalletTx here, not through Add(), because the account, the
        // sent flag and the extra values belong to the wallet record and not to the transaction.
        // The send entries are booked to this account, so "main" bears both the payment and the
        // fee.
        wtxSend.strSendingAccount = "main";
        wtxSend.fSentByMe = true;
        wtxSend.mapTxValues["to"] = "landlord";
        wtxSend.mapTxValues["comment"] = "rent";
        send = history->Add(w, wtxSend, 2).GetHash();
        // Called between the payment and the unconfirmed receipt so that its two entries take the
        // positions between them, indexes 9 and 10 of the full listing.
        Move("main", "small", COIN);
        // Depth 0 gives a record in no block, so its entry has 0 confirmations and no block
        // members.
        rUnconfirmed = Add(UnsignedTx({ForeignOutPoint(4)}, {FixturePay(4 * COIN, 10)}), 0);
        // The coinbase sits in a side block that leaves the main chain at depth 4. It has a block
        // hash but no place in the best chain, which is what the "orphan" category needs.
        cbOrphan = history->AddOffChain(w, Coinbase(3, 10), 4).GetHash();
    }
    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: the global alias is cleared and the chain
        // released before the base class takes down its own state.
        pwalletMain = nullptr;
        history.reset();
        WalletFileTest::TearDown();
    }

    // Returns the hash rather than the wallet's record, so tests can keep it without holding
    // cs_wallet and look the record up later with Record().
    uint256 Add(const CTransaction& tx, int nDepth) { return history->Add(*pwallet, tx, nDepth).GetHash(); }

    // The two entries of a move, as the move command writes them.
    void Move(const std::string& strFrom, const std::string& strTo, int64_t nAmount)
    {
        // The wallet lock is held over both entries, so their order positions follow one another
        // with nothing in between.
        LOCK(pwallet->cs_wallet);
        CWalletDB walletdb(pwallet->strDbFileName);
        // Side 0 is the giving account with a negative amount and side 1 the receiving one with a
        // positive amount, each naming the other as counterpart. Move("main", "small", COIN) gives
        // main -1.00 at time 1500000000 and small 1.00 a second later, so the pair adds up to zero
        // over the wallet.
        for (int nSide = 0; nSide < 2; nSide++) {
            CAccountingEntry entry;
            entry.strAccountName = nSide == 0 ? strFrom : strTo;
            entry.strCounterAccount = nSide == 0 ? strTo : strFrom;
            entry.nAmount = nSide == 0 ? -nAmount : nAmount;
            entry.nEntryTime = 1500000000 + nSide;
            entry.strEntryComment = "pocket money";
            // The position is drawn from the wallet's own counter, through the same database
            // handle that stores the entry. This puts moves and transactions into one sequence,
            // and a listing can merge them.
            entry.nOrderPosition = pwallet->IncOrderPosNext(&walletdb);
            ASSERT_TRUE(pwallet->AddAccountingEntry(entry, walletdb));
        }
    }

    // The reference points into the wallet's own map, hence the demand that the caller hold
    // cs_wallet, and keep holding it while the reference is in use. A hash the wallet does not
    // have makes at() throw.
    const CWalletTx& Record(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(pwallet->cs_wallet)
    {
        return pwallet->Transactions().at(hash);
    }

    std::unique_ptr<HistoryChain> history;
    uint256 r1, cbMature, rShared, cbImmature, r2, send, rUnconfirmed, cbOrphan;
};

// One history entry as "category account amount".
std::string Brief(const Value& v)
{
    // An empty account leaves two spaces in a row, as in "immature  3000.00", so expected strings
    // must keep both. Two decimals are enough to tell the amounts of these histories apart, the
    // 0.90 of change included.
    const Object& o = v.get_obj();
    return find_value(o, "category").get_str() + " " + find_value(o, "account").get_str() + " " +
           strprintf("%.2f", find_value(o, "amount").get_real());
}

std::vector<std::string> Briefs(const Value& v)
{
    std::vector<std::string> vBrief;
    for (const Value& entry : v.get_array())
        vBrief.push_back(Brief(entry));
    return vBrief;
}

// Every entry of the history, oldest first, as listtransactions "*" shows it.
const std::vector<std::string> ALL_ENTRIES = {
    "receive small 1.00", "receive main 5.00", // r1: its outputs reversed with the whole list
    "generate main 3000.00",
    "receive main 7.00",                     // the script hash
    "immature  3000.00",                     // key 14 has no label
    "receive small 2.00",
    "receive  1.00", "send main -1.00", "send main -3.00", // the payment: receipt first, no change
    "move main -1.00", "move small 1.00",
    "receive main 4.00",
    "orphan main 3000.00",
};

// Models the paging of listtransactions: skip from the newest end, take nCount, keep oldest first.
// With the 13 entries, skipping 2 and taking 3 gives nEnd = 11 and nBegin = 8, that is the 3-coin
// send and the two moves.
std::vector<std::string> Tail(const std::vector<std::string>& v, size_t nSkipNewest, size_t nCount)
{
    // Both subtractions are capped with min() because size_t would wrap below zero. Skipping 100
    // of 13 gives nEnd = 0 and an empty result, and a count beyond the rest starts at the first
    // entry.
    const size_t nEnd = v.size() - std::min(nSkipNewest, v.size());
    const size_t nBegin = nEnd - std::min(nCount, nEnd);
    return std::vector<std::string>(v.begin() + nBegin, v.begin() + nEnd);
}

} // namespace

TEST_F(WalletListTest, HelpTextsAreTheCommandsUsage)
{
    // The texts are compared whole, line breaks and spacing included, so a change to a command's
    // usage has to be made here as well.
    const std::pair<const char*, const char*> cases[] = {
        {"listreceivedbyaddress",
         "listreceivedbyaddress [minconf=1] [includeempty=false]\n"
         "[minconf] is the minimum number of confirmations before payments are included.\n"
         "[includeempty] whether to include addresses that haven't received any payments.\n"
         "Returns an array of objects containing:\n"
         "  \"address\" : receiving address\n"
         "  \"account\" : the account of the receiving address\n"
         "  \"amount\" : total amount received by the address\n"
         "  \"confirmations\" : number of confirmations of the most recent transaction included"},
        {"listreceivedbyaccount",
         "listreceivedbyaccount [minconf=1] [includeempty=false]\n"
         "[minconf] is the minimum number of confirmations before payments are included.\n"
         "[includeempty] whether to include accounts that haven't received any payments.\n"
         "Returns an array of objects containing:\n"
         "  \"account\" : the account of the receiving addresses\n"
         "  \"amount\" : total amount received by addresses with this account\n"
         "  \"confirmations\" : number of confirmations of the most recent transaction included"},
        {"listtransactions", "listtransactions [account] [count=10] [from=0]\n"
                             "Returns up to [count] most recent transactions skipping the first [from] transactions "
                             "for account [account]."},
        {"listsinceblock", "listsinceblock [blockhash] [target-confirmations]\n"
                           "Get all transactions in blocks since block [blockhash], or all transactions if omitted"},
        {"gettransaction", "gettransaction <txid>\nGet detailed information about in-wallet transaction <txid>"},
        {"listaccounts", "listaccounts [minconf=1]\n"
                         "Returns Object that has account names as keys, account balances as values."},
        {"listaddressgroupings", "listaddressgroupings\n"
                                 "Lists groups of addresses which have had their common ownership\n"
                                 "made public by common use as inputs or as the resulting change\n"
                                 "in past transactions"},
        {"listunspent", "listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]\n"
                        "Returns array of unspent transaction outputs\n"
                        "with between minconf and maxconf (inclusive) confirmations.\n"
                        "Optionally filtered to only include txouts paid to specified addresses.\n"
                        "Results are an array of Objects, each of which has:\n"
                        "{txid, vout, scriptPubKey, amount, confirmations}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tableRPC.help(c.first), c.second) << c.first;
    // An encrypted wallet adds no passphrase hint: none of these needs the keys.
    ASSERT_TRUE(pwallet->EncryptWallet(PassphraseString("listing passphrase")));
    for (const auto& c : cases)
        EXPECT_EQ(tableRPC.help(c.first), c.second) << c.first;
}

// Each row is one call that must fail with exactly this code and message. Rows with two things
// wrong settle which check comes first, and rows with an empty message expect the usage text,
// which is how a wrong number of parameters is answered.
TEST_F(WalletListTest, RefusalsCarryTheirCodeAndMessage)
{
    struct Case {
        const char* method;
        std::string params;
        int nCode;
        std::string strMessage; // empty: the command's usage text
    };
    // Two styles of type error occur. A parameter read directly as the wrong type gives this
    // wording with ERR_MISC, while listunspent checks its parameter types beforehand and answers
    // ERR_TYPE with "Expected type int, got str". The elements of its address array are not part
    // of that check, so [5] inside the array falls back to the first style.
    const std::string strTypeInt = "value is type str, expected int";
    const Case cases[] = {
        {"listreceivedbyaddress", "[1, false, 3]", ERR_MISC, ""},
        {"listreceivedbyaccount", "[1, false, 3]", ERR_MISC, ""},
        {"listtransactions", "[\"*\", 1, 0, 4]", ERR_MISC, ""},
        {"gettransaction", "[]", ERR_MISC, ""},
        {"gettransaction", "[\"00\", 1]", ERR_MISC, ""},
        {"listaccounts", "[1, 2]", ERR_MISC, ""},
        {"listunspent", "[1, 2, [], 4]", ERR_MISC, ""},
        {"listtransactions", "[\"*\", -1]", ERR_INVALID_PARAMETER, "Negative count"},
        {"listtransactions", "[\"*\", 10, -1]", ERR_INVALID_PARAMETER, "Negative from"},
        {"listtransactions", "[\"*\", -1, -1]", ERR_INVALID_PARAMETER, "Negative count"}, // count first
        {"listsinceblock", "[\"00\", 0]", ERR_INVALID_PARAMETER, "Invalid parameter"},
        {"listsinceblock", "[\"00\", -5]", ERR_INVALID_PARAMETER, "Invalid parameter"},
        {"gettransaction", "[\"" + uint256(77).GetHex() + "\"]", ERR_INVALID_ADDRESS_OR_KEY,
         "Invalid or non-wallet transaction id"},
        {"gettransaction", "[\"not hex\"]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid or non-wallet transaction id"},
        {"listtransactions", "[\"*\", \"10\"]", ERR_MISC, strTypeInt},
        {"listtransactions", "[5]", ERR_MISC, "value is type int, expected str"},
        {"listreceivedbyaddress", "[\"1\"]", ERR_MISC, strTypeInt},
        {"listreceivedbyaddress", "[1, 1]", ERR_MISC, "value is type int, expected bool"},
        {"listaccounts", "[\"1\"]", ERR_MISC, strTypeInt},
        {"listsinceblock", "[5]", ERR_MISC, "value is type int, expected str"},
        {"gettransaction", "[5]", ERR_MISC, "value is type int, expected str"},
        {"listunspent", "[\"1\"]", ERR_TYPE, "Expected type int, got str"},
        {"listunspent", "[1, 2, \"x\"]", ERR_TYPE, "Expected type array, got str"},
        {"listunspent", "[1, 2, null]", ERR_TYPE, "Expected type array, got null"},
        {"listunspent", "[1, 2, [5]]", ERR_MISC, "value is type int, expected str"},
        {"listunspent", "[1, 2, [\"nonsense\"]]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address: nonsense"},
        {"listunspent", "[1, 2, [\"" + AddressOf(10) + "\", \"" + AddressOf(10) + "\"]]", ERR_INVALID_PARAMETER,
         "Invalid parameter, duplicated address: " + AddressOf(10)},
    };
    for (const Case& c : cases) {
        const std::string strWhat = std::string(c.method) + " " + c.params;
        // The usage text is fetched from the table at run time, so it is spelled out in the help
        // test alone. strWhat names the method and parameters, since a failure inside the loop
        // would otherwise not tell which row it was.
        const std::string strMessage = c.strMessage.empty() ? tableRPC.help(c.method) : c.strMessage;
        ExpectRPCError(CallTable(c.method, c.params), c.nCode, strMessage, strWhat);
    }
}

// Shows that the safe mode check comes before the parameters are looked at: gettransaction with an
// empty list would otherwise be refused with its usage text and ERR_MISC, but here it must answer
// ERR_SAFE_MODE.
TEST_F(WalletListTest, RefusedInSafeMode)
{
    SetArg("-testsafemode", "1");
    for (const char* command : {"listreceivedbyaddress", "listreceivedbyaccount", "listtransactions", "listsinceblock",
                                "gettransaction", "listaccounts", "listaddressgroupings", "listunspent"}) {
        const RPCOutcome r = CallTable(command, "[]");
        EXPECT_EQ(r.nCode, ERR_SAFE_MODE) << command;
        // Compares the first 11 characters, the length of "Safe mode: ", because what follows is
        // the reason and not part of this test.
        EXPECT_EQ(r.strMessage.compare(0, 11, "Safe mode: "), 0) << r.strMessage;
    }
}

TEST_F(WalletListTest, ListTransactionsRunsOldestFirstFromTheNewestEnd)
{
    struct Case {
        const char* params;
        std::vector<std::string> expected;
    };
    // The defaults are every account, 10 entries and none skipped, so the first row drops the 3
    // oldest of 13. Skipping exactly 13 is already empty. An unknown account gives an empty list
    // rather than an error, and a move appears under an account with its own side alone.
    const Case cases[] = {
        {"[]", Tail(ALL_ENTRIES, 0, 10)},
        {"[\"*\", 100]", ALL_ENTRIES},
        {"[\"*\", 3, 2]", Tail(ALL_ENTRIES, 2, 3)},
        {"[\"*\", 0]", {}},
        {"[\"*\", 10, 13]", {}},
        {"[\"*\", 10, 100]", {}},
        {"[\"*\", 2147483647, 2147483647]", {}},  // count + from in 64 bits
        {"[\"*\", 2147483647, 0]", ALL_ENTRIES},
        {"[\"main\", 100]",
         {"receive main 5.00", "generate main 3000.00", "receive main 7.00", "send main -1.00", "send main -3.00",
          "move main -1.00", "receive main 4.00", "orphan main 3000.00"}},
        {"[\"small\", 100]", {"receive small 1.00", "receive small 2.00", "move small 1.00"}},
        {"[\"\", 100]", {"immature  3000.00", "receive  1.00"}},
        {"[\"nobody\"]", {}},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("listtransactions", c.params);
        ASSERT_FALSE(r.fError) << c.params << ": " << r.strMessage;
        EXPECT_EQ(Briefs(r.result), c.expected) << c.params;
    }
}

TEST_F(WalletListTest, HistoryEntriesCarryTheirKeysInOrder)
{
    // The array is copied because get_array() refers into the result of the call, a temporary that
    // is gone at the end of this statement.
    const Array entries = CallTable("listtransactions", "[\"*\", 100]").result.get_array();
    ASSERT_EQ(entries.size(), ALL_ENTRIES.size());
    // The members shared by confirmed entries that are not coinbases. Coinbase entries cannot use
    // it, since "generated" comes between "confirmations" and "blockhash"; their key lists are
    // written out in full.
    const std::string strBlock = "confirmations,blockhash,blockindex,blocktime,txid,time,timereceived";
    // The first member is an index into ALL_ENTRIES. Together the rows cover a coinbase, a
    // receipt, a send, a move, an unconfirmed receipt and an orphan. The last two have no block
    // members, and a move has neither a txid nor confirmations.
    const std::pair<size_t, std::string> cases[] = {
        {2, "account,address,category,amount,confirmations,generated,blockhash,blockindex,blocktime,txid,time,"
            "timereceived"},
        {5, "account,address,category,amount," + strBlock},
        // The payment's values follow the transaction members, in key order.
        {7, "account,address,category,amount,fee," + strBlock + ",comment,to"},
        {9, "account,category,time,amount,otheraccount,comment"},
        {11, "account,address,category,amount,confirmations,txid,time,timereceived"}, // unconfirmed
        {12, "account,address,category,amount,confirmations,generated,txid,time,timereceived"}, // orphan
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeysOf(entries[c.first].get_obj()), c.second) << Brief(entries[c.first]);

    // Record() needs this lock, and it is kept to the end of the test because wtxSend refers to
    // the wallet's own record.
    LOCK(pwallet->cs_wallet);
    const CWalletTx& wtxSend = Record(send);
    for (size_t i : {7, 8}) { // each send entry with the whole fee
        const Object& o = entries[i].get_obj();
        EXPECT_EQ(find_value(o, "fee").get_real(), Coins(-FEE));
        EXPECT_EQ(find_value(o, "confirmations").get_int(), 2);
        // The payment was added at depth 2, so its block members must match the chain entry there.
        // EntryAtDepth() is asked again instead of using fixed values, as the hash and time come
        // from the crafted chain.
        EXPECT_EQ(find_value(o, "blockhash").get_str(), history->EntryAtDepth(2)->GetBlockHash().GetHex());
        EXPECT_EQ(find_value(o, "blockindex").get_int(), 0);
        EXPECT_EQ(find_value(o, "blocktime").get_int64(), (int64_t)history->EntryAtDepth(2)->nTime);
        EXPECT_EQ(find_value(o, "txid").get_str(), send.GetHex());
        EXPECT_EQ(find_value(o, "time").get_int64(), wtxSend.GetTxTime());
        EXPECT_EQ(find_value(o, "timereceived").get_int64(), (int64_t)wtxSend.nReceivedTime);
        EXPECT_EQ(find_value(o, "comment").get_str(), "rent");
        EXPECT_EQ(find_value(o, "to").get_str(), "landlord");
    }
    // A record's outputs are listed last to first here. The payment's outputs are key 2, then key
    // 13, then the change, so the send to key 13 comes before the one to key 2. Key 13 also has
    // the receipt at index 6, because paying an own labelled address counts as both a send and a
    // receipt.
    EXPECT_EQ(find_value(entries[7].get_obj(), "address").get_str(), AddressOf(13));
    EXPECT_EQ(find_value(entries[8].get_obj(), "address").get_str(), AddressOf(2));
    EXPECT_EQ(find_value(entries[6].get_obj(), "address").get_str(), AddressOf(13));
    EXPECT_EQ(find_value(entries[3].get_obj(), "address").get_str(), SharedAddress());
    EXPECT_TRUE(find_value(entries[2].get_obj(), "generated").get_bool());

    const Object& move = entries[9].get_obj();
    EXPECT_EQ(find_value(move, "time").get_int64(), 1500000000);
    EXPECT_EQ(find_value(move, "otheraccount").get_str(), "small");
    EXPECT_EQ(find_value(move, "comment").get_str(), "pocket money");
    EXPECT_EQ(find_value(entries[11].get_obj(), "confirmations").get_int(), 0);
}

// The listings keep each record's ownership summary and block entry between calls: a key that
// makes an output the wallet's, a label that makes change a payment and a switch of the best
// chain must each show in the very next reply, after calls that filled those caches.
TEST_F(WalletListTest, ListingsFollowKeysLabelsAndTheChainAfterTheirFirstCall)
{
    // Each lambda makes a new call, so every check below sees a reply built after the latest
    // change to the keys, labels or chain.
    const auto balanceAll = [] { return CallTable("getbalance", "[\"*\"]").result.get_real(); };
    const auto accounts = [] {
        std::map<std::string, double> balances;
        // The outcome is kept in a named variable because get_obj() refers into it; looping
        // straight over the call's result would leave the loop reading a destroyed temporary.
        const RPCOutcome r = CallTable("listaccounts", "[]");
        for (const Pair& p : r.result.get_obj())
            balances[p.name_] = p.value_.get_real();
        return balances;
    };
    const auto all = [] { return CallTable("listtransactions", "[\"*\", 100]").result; };
    // In coins: 5 + 3000 + 7 - 4 - 0.1 - 1 = 3006.9, where the 4 and 0.1 are the payment and its
    // fee and the last 1 is the move to "small".
    const int64_t nMain = 5 * COIN + COINBASE_VALUE + 7 * COIN - 4 * COIN - FEE - COIN;
    // Every confirmed record's receipts less the payment's 4 coins and fee.
    const int64_t nAllBefore = 6 * COIN + 2 * COINBASE_VALUE + 7 * COIN + 2 * COIN + 1 * COIN - 4 * COIN - FEE;
    // This is 6011.9 coins: 6 + 6000 + 7 + 2 + 1 - 4 - 0.1. The immature coinbase counts in this
    // balance, the orphaned one and the unconfirmed receipt do not, and the move cancels out. The
    // accounts below add up to the same sum: 3001 + 3006.9 + 4.
    EXPECT_DOUBLE_EQ(balanceAll(), Coins(nAllBefore));
    EXPECT_EQ(accounts(), (std::map<std::string, double>{
                              {"", Coins(COINBASE_VALUE + COIN)}, {"main", Coins(nMain)}, {"small", Coins(4 * COIN)}}));
    EXPECT_EQ(Briefs(all()), ALL_ENTRIES);

    // The friend's key joins the wallet: the payment's 3 coins to it are a receipt now.
    ASSERT_TRUE(pwallet->AddKey(FixtureKey(2)));
    // The total rises by 3 to 6014.9, because the send from "main" stays booked while the same
    // coins now also arrive under "friend". That is why nMain does not change in the next check.
    EXPECT_DOUBLE_EQ(balanceAll(), Coins(nAllBefore + 3 * COIN));
    EXPECT_EQ(accounts(), (std::map<std::string, double>{{"", Coins(COINBASE_VALUE + COIN)},
                                                          {"friend", Coins(3 * COIN)},
                                                          {"main", Coins(nMain)},
                                                          {"small", Coins(4 * COIN)}}));
    std::string strFriendRow;
    const RPCOutcome received = CallTable("listreceivedbyaddress", "[]");
    for (const Value& v : received.result.get_array())
        if (find_value(v.get_obj(), "address").get_str() == AddressOf(2))
            strFriendRow = write(v);
    // The row is compared as JSON text, which covers the order of the keys and the eight decimals
    // of the amount too. If no row had matched the address, the string would still be empty and
    // the comparison would fail.
    EXPECT_EQ(strFriendRow, "{\"address\":\"" + AddressOf(2) + "\",\"account\":\"friend\",\"amount\":3.00000000,"
                            "\"confirmations\":2}");

    // A label on the change key: the payment's 0.9 coins of change become a payment to an own
    // labelled address, sent from "main" and received by "pocket"; the wallet-wide sum stays.
    LockedSetAddressBookName(*pwallet, FixtureKeyDest(12), "pocket");
    EXPECT_DOUBLE_EQ(balanceAll(), Coins(nAllBefore + 3 * COIN));
    // "main" falls by the change to 3006 coins and "pocket" gains the same 0.9, so the sum of the
    // accounts still equals the wallet balance.
    EXPECT_EQ(accounts(), (std::map<std::string, double>{{"", Coins(COINBASE_VALUE + COIN)},
                                                          {"friend", Coins(3 * COIN)},
                                                          {"main", Coins(nMain - 9 * COIN / 10)},
                                                          {"pocket", Coins(9 * COIN / 10)},
                                                          {"small", Coins(4 * COIN)}}));
    std::vector<std::string> vEntries = ALL_ENTRIES;
    const std::vector<std::string> vPayment = {"receive pocket 0.90", "receive  1.00", "receive friend 3.00",
                                               "send main -0.90", "send main -1.00", "send main -3.00"};
    // The payment's three entries at 6 to 8 give way to six: three receipts and three sends, each
    // group with its outputs last to first. The list grows from 13 to 16, so the moves shift to 12
    // and 13, and the payment fills 6 to 11.
    vEntries.erase(vEntries.begin() + 6, vEntries.begin() + 9);
    vEntries.insert(vEntries.begin() + 6, vPayment.begin(), vPayment.end());
    EXPECT_EQ(Briefs(all()), vEntries);

    // A longer branch from the entry at depth 5 becomes the best chain: the payment and r2 (at
    // depths 2 and 3) leave it, everything at depth 5 or more is 2 blocks deeper.
    ChainFixture::Activate(history->AddSideBranch(5, 6));
    // The new branch has 6 blocks where the old one had 4 above the fork, hence the 2 extra
    // confirmations. With the payment out of the chain its debit no longer counts, so the 5 coins
    // of r1 are back and the balance is 6 + 6000 + 7 = 6013 coins.
    EXPECT_DOUBLE_EQ(balanceAll(), Coins(6 * COIN + 2 * COINBASE_VALUE + 7 * COIN));
    const Array entries = all().get_array();
    // The entries themselves are unchanged, because leaving the chain alters neither category,
    // account nor amount of these records. What changes is their confirmations and block members,
    // checked next: r1 goes from 30 to 32 and the immature coinbase from 5 to 7.
    EXPECT_EQ(Briefs(entries), vEntries);
    ASSERT_EQ(entries.size(), vEntries.size());
    EXPECT_EQ(find_value(entries[1].get_obj(), "confirmations").get_int(), 32); // r1
    EXPECT_EQ(find_value(entries[4].get_obj(), "confirmations").get_int(), 7); // the immature coinbase
    for (size_t i = 5; i <= 11; i++) { // r2 and the payment
        EXPECT_EQ(find_value(entries[i].get_obj(), "confirmations").get_int(), 0) << Brief(entries[i]);
        EXPECT_TRUE(find_value(entries[i].get_obj(), "blockhash").is_null()) << Brief(entries[i]);
    }
}

TEST_F(WalletListTest, CoinbaseCategoryFollowsDepthAndChain)
{
    // Depth 20 is mature; 19 is not (the immature one of the fixture is at 5).
    const uint256 cb20 = Add(Coinbase(20, 10), 20);
    // Depths 19 and 20 sit on either side of the maturity limit, so a limit off by one block would
    // fail one of the two rows.
    const uint256 cb19 = Add(Coinbase(19, 10), 19);
    const std::pair<uint256, const char*> cases[] = {
        {cbMature, "generate"}, {cb20, "generate"}, {cb19, "immature"}, {cbImmature, "immature"}, {cbOrphan, "orphan"},
    };
    for (const auto& c : cases) {
        const Object o = CallTable("gettransaction", "[\"" + c.first.GetHex() + "\"]").result.get_obj();
        const Array& details = find_value(o, "details").get_array();
        ASSERT_EQ(details.size(), 1u) << c.second;
        EXPECT_EQ(find_value(details[0].get_obj(), "category").get_str(), c.second);
        // Even the orphaned coinbase is marked "generated", since the mark comes from the kind of
        // transaction and not from its place in the chain.
        EXPECT_TRUE(find_value(o, "generated").get_bool()) << c.second;
        // Credit counts only once mature; nothing was paid in.
        EXPECT_EQ(find_value(o, "amount").get_real(), std::string(c.second) == "generate" ? Coins(COINBASE_VALUE) : 0.0)
            << c.second;
        EXPECT_TRUE(find_value(o, "fee").is_null()) << c.second;
    }
}

TEST_F(WalletListTest, GetTransactionNetsAmountAndFee)
{
    const Object received = CallTable("gettransaction", "[\"" + r2.GetHex() + "\"]").result.get_obj();
    EXPECT_EQ(KeysOf(received),
              "amount,confirmations,blockhash,blockindex,blocktime,txid,time,timereceived,details");
    // Nothing in r2 was spent from this wallet, so the amount is the plain credit and the key list
    // has no "fee".
    EXPECT_EQ(find_value(received, "amount").get_real(), Coins(2 * COIN));
    EXPECT_EQ(find_value(received, "confirmations").get_int(), 3);

    // Credit 1.9 (key 13 and the change), debit 5: net -3.1, less the fee of -0.1.
    const Object sent = CallTable("gettransaction", "[\"" + send.GetHex() + "\"]").result.get_obj();
    EXPECT_EQ(KeysOf(sent), "amount,fee,confirmations,blockhash,blockindex,blocktime,txid,time,timereceived,comment,"
                            "to,details");
    EXPECT_EQ(find_value(sent, "amount").get_real(), Coins(-3 * COIN));
    EXPECT_EQ(find_value(sent, "fee").get_real(), Coins(-FEE));
    const Array& details = find_value(sent, "details").get_array();
    ASSERT_EQ(details.size(), 3u);
    // The details run through the outputs in their own order with sends before receipts, the
    // opposite of listtransactions, where the receipt is first and the 3-coin send last.
    EXPECT_EQ(Briefs(details), (std::vector<std::string>{"send main -3.00", "send main -1.00", "receive  1.00"}));
    // The entries inside "details" leave out confirmations, txid and times, because the
    // surrounding object already carries them once for the whole transaction.
    EXPECT_EQ(KeysOf(details[0].get_obj()), "account,address,category,amount,fee"); // short form
    EXPECT_EQ(KeysOf(details[2].get_obj()), "account,address,category,amount");

    // The id is read leniently: a "0x" prefix and upper case find it too.
    std::string strUpper = send.GetHex();
    for (char& c : strUpper)
        c = (char)toupper(c);
    EXPECT_FALSE(CallTable("gettransaction", "[\"0x" + strUpper + "\"]").fError);
}

TEST_F(WalletListTest, ListSinceBlockListsWhatCameAfterTheReference)
{
    struct Case {
        std::string params;
        std::set<uint256> listed;
        uint256 lastblock;
    };
    const std::set<uint256> setAll = {r1, cbMature, rShared, cbImmature, r2, send, rUnconfirmed, cbOrphan};
    // Depth 1 is the tip. It is the "lastblock" whenever the second parameter is missing or 1.
    const uint256 hashTip = history->EntryAtDepth(1)->GetBlockHash();
    CBlockIndex* pside = nullptr; // the orphan's side block, forked at depth 4
    {
        // cs_main covers mapBlockIndex and cs_wallet is required by Record(). The pointer is used
        // after the locks are released, which works because the fixture's chain keeps its entries
        // until TearDown.
        LOCK2(cs_main, pwallet->cs_wallet);
        for (const auto& item : mapBlockIndex)
            if (item.first == Record(cbOrphan).hashBlock)
                pside = item.second;
    }
    ASSERT_NE(pside, nullptr);
    const auto Q = [](const uint256& hash) { return "\"" + hash.GetHex() + "\""; };
    // A record is listed when its depth is less than that of the reference block: from depth 3 the
    // payment at depth 2 is in and r2, in the reference block itself, is out. Unconfirmed and
    // orphaned records are in for every reference. The second parameter picks "lastblock" alone,
    // the block at that depth: 41 is the genesis block, 42 is past the start and gives zeros.
    // Further parameters are accepted without effect.
    const Case cases[] = {
        {"[]", setAll, hashTip},
        {"[" + Q(hashTip) + "]", {rUnconfirmed, cbOrphan}, hashTip},
        {"[" + Q(history->EntryAtDepth(3)->GetBlockHash()) + "]", {send, rUnconfirmed, cbOrphan}, hashTip},
        // A side block: the reference is where its branch left the main chain.
        {"[" + Q(pside->GetBlockHash()) + "]", {r2, send, rUnconfirmed, cbOrphan}, hashTip},
        // Unknown or not a hash: the genesis block is the reference.
        {"[" + Q(uint256(4242)) + "]", setAll, hashTip},
        {"[\"\"]", setAll, hashTip},
        {"[" + Q(hashTip) + ", 6]", {rUnconfirmed, cbOrphan}, history->EntryAtDepth(6)->GetBlockHash()},
        {"[\"\", " + std::to_string(TIP + 1) + "]", setAll, hashGenesisBlock},
        {"[\"\", " + std::to_string(TIP + 2) + "]", setAll, uint256(0)},
        {"[\"\", 1, \"ignored\"]", setAll, hashTip},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("listsinceblock", c.params);
        ASSERT_FALSE(r.fError) << c.params << ": " << r.strMessage;
        const Object& o = r.result.get_obj();
        EXPECT_EQ(KeysOf(o), "transactions,lastblock");
        // A set is used because one record can give several entries; the payment alone has three
        // with the same txid.
        std::set<uint256> setListed;
        for (const Value& entry : find_value(o, "transactions").get_array()) {
            // A move has no txid, so this check also shows that moves are left out of the reply.
            EXPECT_FALSE(find_value(entry.get_obj(), "txid").is_null()) << "long form";
            setListed.insert(HashOf(find_value(entry.get_obj(), "txid")));
        }
        EXPECT_EQ(setListed, c.listed) << c.params;
        EXPECT_EQ(find_value(o, "lastblock").get_str(), c.lastblock.GetHex()) << c.params;
    }
}

// A long side branch: its locator doubles its steps after ten hashes and may land below the
// fork point, as the block locator does.
TEST_F(WalletListTest, ListSinceBlockWalksALongBranchAsTheLocatorDoes)
{
    // These two receipts bracket the expected reference at depth 22: the one at 21 must be listed
    // and the one at 23 must not.
    const uint256 r21 = Add(UnsignedTx({ForeignOutPoint(21)}, {FixturePay(COIN, 10)}), 21);
    const uint256 r23 = Add(UnsignedTx({ForeignOutPoint(23)}, {FixturePay(COIN, 10)}), 23);
    // Fork at depth 20; the locator's hashes: 11 side entries one apart, then 2 and 4 apart,
    // then the main-chain entry 2 below the fork (depth 22).
    const CBlockIndex* pside = history->AddSideBranch(20, 15);
    // The fork is at height 21 and the branch reaches up to 36. The locator steps down the branch
    // one by one, then by wider steps, and jumps over the fork to height 19, which is depth 22 on
    // the main chain. AddSideBranch() leaves the best chain as it is, so depths still count from
    // the old tip.
    const RPCOutcome r = CallTable("listsinceblock", "[\"" + pside->GetBlockHash().GetHex() + "\"]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    std::set<uint256> setListed;
    for (const Value& entry : find_value(r.result.get_obj(), "transactions").get_array())
        setListed.insert(HashOf(find_value(entry.get_obj(), "txid")));
    // This tells the locator walk from an exact search for the fork: with the fork at depth 20 as
    // the reference, a receipt at depth 21 would not be listed.
    EXPECT_TRUE(setListed.count(r21));
    EXPECT_FALSE(setListed.count(r23));
    EXPECT_EQ(setListed.size(), 7u) << "r21, rShared, cbImmature, r2, send, rUnconfirmed, cbOrphan and no other";
}

TEST_F(WalletListTest, ListReceivedTalliesAddressBookEntries)
{
    struct Row {
        std::string account;
        double amount;
        int confirmations;
    };
    // Confirmations are those of the newest receipt counted. Key 11 got 1 coin at depth 30 and 2
    // at depth 3, so its row is 3 coins with 3 confirmations. With minconf 0, key 10 gains the
    // unconfirmed 4 coins: 9 in total, and its confirmations fall to 0. With minconf 3, key 13
    // drops out, as its coin is at depth 2.
    struct Case {
        const char* method;
        const char* params;
        std::map<std::string, Row> rows; // by address, or by account
    };
    // Coinbases are never counted; the change address (no label) is never listed.
    const Case cases[] = {
        {"listreceivedbyaddress", "[]",
         {{AddressOf(10), {"main", Coins(5 * COIN), 30}},
          {AddressOf(11), {"small", Coins(3 * COIN), 3}},
          {AddressOf(13), {"", Coins(1 * COIN), 2}},
          {SharedAddress(), {"main", Coins(7 * COIN), 10}}}},
        {"listreceivedbyaddress", "[3]",
         {{AddressOf(10), {"main", Coins(5 * COIN), 30}},
          {AddressOf(11), {"small", Coins(3 * COIN), 3}},
          {SharedAddress(), {"main", Coins(7 * COIN), 10}}}},
        {"listreceivedbyaddress", "[0, true]",
         {{AddressOf(10), {"main", Coins(9 * COIN), 0}},
          {AddressOf(11), {"small", Coins(3 * COIN), 3}},
          {AddressOf(13), {"", Coins(1 * COIN), 2}},
          {SharedAddress(), {"main", Coins(7 * COIN), 10}},
          {AddressOf(2), {"friend", 0.0, 0}}}}, // somebody else's labelled address
        {"listreceivedbyaccount", "[]",
         {{"main", {"main", Coins(12 * COIN), 10}}, // two addresses: the smaller depth
          {"small", {"small", Coins(3 * COIN), 3}},
          {"", {"", Coins(1 * COIN), 2}}}},
        {"listreceivedbyaccount", "[100, true]",
         {{"main", {"main", 0.0, 0}}, {"small", {"small", 0.0, 0}}, {"", {"", 0.0, 0}}, {"friend", {"friend", 0.0, 0}}}},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable(c.method, c.params);
        ASSERT_FALSE(r.fError) << c.params << ": " << r.strMessage;
        // The two commands differ in their key: rows are told apart by address in one and by
        // account in the other, where "main" adds up key 10 and the script hash to 5 + 7 = 12
        // coins.
        const bool fByAccount = std::string(c.method) == "listreceivedbyaccount";
        std::map<std::string, Row> rows;
        for (const Value& v : r.result.get_array()) {
            const Object& o = v.get_obj();
            EXPECT_EQ(KeysOf(o), fByAccount ? "account,amount,confirmations" : "address,account,amount,confirmations");
            const std::string strKey = find_value(o, fByAccount ? "account" : "address").get_str();
            rows[strKey] = {find_value(o, "account").get_str(), find_value(o, "amount").get_real(),
                            find_value(o, "confirmations").get_int()};
        }
        EXPECT_EQ(rows.size(), c.rows.size()) << c.method << " " << c.params;
        for (const auto& expected : c.rows) {
            const std::string strWhat = std::string(c.method) + " " + c.params + " " + expected.first;
            // Checked before the row is read, because operator[] would insert an empty row for a
            // missing key and the failures after it would mislead.
            ASSERT_TRUE(rows.count(expected.first)) << strWhat;
            const Row& row = rows[expected.first];
            // "friend" has an amount of 0 although the payment sent it 3 coins: the wallet does
            // not hold key 2, so the output is no receipt of its own.
            EXPECT_EQ(row.account, expected.second.account) << strWhat;
            EXPECT_EQ(row.amount, expected.second.amount) << strWhat;
            EXPECT_EQ(row.confirmations, expected.second.confirmations) << strWhat;
        }
    }
}

TEST_F(WalletListTest, ListAccountsCountsReceiptsByDepthAndSendsAlways)
{
    // main: 5 + 3000 (mature coinbase) + 7 - 3 - 1 - 0.1 (the payment) - 1 (the move).
    const int64_t nMain = 5 * COIN + COINBASE_VALUE + 7 * COIN - 4 * COIN - FEE - COIN;
    struct Case {
        const char* params;
        std::map<std::string, double> balances;
    };
    // minconf filters receipts, while sends, fees and moves count at any depth. With 100 no
    // receipt is left, so "main" shows -4 - 0.1 - 1 = -5.1 and "small" just the moved coin. With
    // 4, the immature coinbase at depth 5 still counts under "". With 0, "main" gains the
    // unconfirmed 4 coins and also the orphaned coinbase, whose depth of 0 passes the filter.
    const Case cases[] = {
        {"[]", {{"", Coins(COINBASE_VALUE + COIN)}, {"main", Coins(nMain)}, {"small", Coins(4 * COIN)}}},
        // The payment's receipt on key 13 and r2 drop out; its send stays.
        {"[4]", {{"", Coins(COINBASE_VALUE)}, {"main", Coins(nMain)}, {"small", Coins(2 * COIN)}}},
        {"[0]",
         {{"", Coins(COINBASE_VALUE + COIN)}, {"main", Coins(nMain + 4 * COIN + COINBASE_VALUE)}, {"small", Coins(4 * COIN)}}},
        {"[100]", {{"", 0.0}, {"main", Coins(-4 * COIN - FEE - COIN)}, {"small", Coins(COIN)}}},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("listaccounts", c.params);
        ASSERT_FALSE(r.fError) << c.params << ": " << r.strMessage;
        std::map<std::string, double> balances;
        // The map sorts by itself and would hide the order of the reply, so the names are also
        // joined as they come. The leading comma in the expected string is the empty account.
        std::string strOrder;
        for (const Pair& p : r.result.get_obj()) {
            balances[p.name_] = p.value_.get_real();
            strOrder += p.name_ + ",";
        }
        EXPECT_EQ(strOrder, ",main,small,") << c.params; // byte-wise; "friend" is not the wallet's
        EXPECT_EQ(balances, c.balances) << c.params;
    }
}

TEST_F(WalletListTest, AddressGroupingsJoinSpentCoinsWithTheirChange)
{
    // The extra parameter shows that this command accepts arguments and ignores them, unlike those
    // with a usage refusal for too many.
    const RPCOutcome r = CallTable("listaddressgroupings", "[\"ignored\"]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    std::map<std::string, std::string> mapInfo; // address -> its array as JSON
    std::map<std::string, size_t> mapGroup;
    const Array& groups = r.result.get_array();
    for (size_t g = 0; g < groups.size(); g++) {
        for (const Value& v : groups[g].get_array()) {
            // Each address is stored with its whole array as text, so a missing label and an empty
            // one stay different, and with the index of its group.
            mapInfo[v.get_array()[0].get_str()] = write(v);
            mapGroup[v.get_array()[0].get_str()] = g;
        }
    }
    // Six addresses form five groups: keys 10 and 12 share one, and keys 11, 13, 14 and the script
    // hash have one each.
    EXPECT_EQ(groups.size(), 5u);
    // operator[] gives 0 for an absent address, so this line alone would also hold if both were
    // missing; the mapInfo checks below prove that they are there.
    EXPECT_EQ(mapGroup[AddressOf(10)], mapGroup[AddressOf(12)]); // r1's coin spent with change to 12
    const auto Info = [](const std::string& strAddress, double dAmount, const char* pszLabel) {
        Array a{strAddress, dAmount};
        // A null label means no address-book entry, and the array then has two elements; an empty
        // label is still added as a third. Keys 12 and 13 cover the two cases.
        if (pszLabel)
            a.push_back(pszLabel);
        return write(Value(a));
    };
    // Key 10 is left with the mature coinbase: the 5 coins of r1 are spent, the unconfirmed 4 are
    // not counted, and neither is the orphaned coinbase.
    EXPECT_EQ(mapInfo[AddressOf(10)], Info(AddressOf(10), Coins(COINBASE_VALUE), "main"));
    EXPECT_EQ(mapInfo[AddressOf(12)], Info(AddressOf(12), Coins(9 * COIN / 10), nullptr));
    EXPECT_EQ(mapInfo[AddressOf(11)], Info(AddressOf(11), Coins(3 * COIN), "small"));
    EXPECT_EQ(mapInfo[AddressOf(13)], Info(AddressOf(13), Coins(COIN), ""));
    EXPECT_EQ(mapInfo[SharedAddress()], Info(SharedAddress(), Coins(7 * COIN), "main"));
    EXPECT_EQ(mapInfo[AddressOf(14)], Info(AddressOf(14), 0.0, nullptr)); // only an immature coinbase
}

TEST_F(WalletListTest, ListUnspentFiltersByDepthAndAddress)
{
    struct Case {
        std::string params;
        std::set<std::string> outputs; // "<record>:<n>"
    };
    // The immature and the orphaned coinbase have no name here. If one were listed, it would show
    // up by its hex id in the failing comparison.
    const std::map<uint256, std::string> names = {{r1, "r1"}, {cbMature, "cbMature"}, {rShared, "rShared"},
                                                  {r2, "r2"}, {send, "send"}, {rUnconfirmed, "rUnconfirmed"}};
    // The payment's output 0 is missing because it pays the foreign key 2. Output 1 to key 13 and
    // the change in output 2 are the wallet's own.
    const std::set<std::string> setConfirmed = {"r1:1", "cbMature:0", "rShared:0", "r2:0", "send:1", "send:2"};
    std::set<std::string> setAll = setConfirmed;
    setAll.insert("rUnconfirmed:0");
    // Both depth limits are inclusive, so [2, 3] takes the payment at 2 and r2 at 3. A minimum
    // above the maximum gives an empty list, not an error, and so does no harm in combination; an
    // empty address array means no filter. A foreign address in the filter is accepted and adds
    // nothing.
    const Case cases[] = {
        {"[]", setConfirmed}, // r1:0 is spent, immature and orphaned coinbases are not spendable
        {"[1, 9999999, []]", setConfirmed},
        {"[0]", setAll},
        {"[5, 3]", {}},
        {"[2, 3]", {"r2:0", "send:1", "send:2"}},
        {"[0, 0]", {"rUnconfirmed:0"}},
        {"[0, 9999999, [\"" + AddressOf(11) + "\"]]", {"r1:1", "r2:0"}},
        {"[0, 9999999, [\"" + AddressOf(2) + "\", \"" + SharedAddress() + "\"]]", {"rShared:0"}},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("listunspent", c.params);
        ASSERT_FALSE(r.fError) << c.params << ": " << r.strMessage;
        std::set<std::string> setListed;
        for (const Value& v : r.result.get_array()) {
            const Object& o = v.get_obj();
            const uint256 hash = HashOf(find_value(o, "txid"));
            setListed.insert((names.count(hash) ? names.at(hash) : hash.GetHex()) + ":" +
                             std::to_string(find_value(o, "vout").get_int()));
        }
        EXPECT_EQ(setListed, c.outputs) << c.params;
    }

    // The outputs are copied into a map by name, as the checks below need particular ones whatever
    // the order of the reply.
    std::map<std::string, Object> byOutput;
    const Array unspent = CallTable("listunspent", "[0]").result.get_array();
    for (const Value& v : unspent) {
        const Object& o = v.get_obj();
        byOutput[names.at(HashOf(find_value(o, "txid"))) + ":" + std::to_string(find_value(o, "vout").get_int())] = o;
    }
    const Object& shared = byOutput["rShared:0"];
    // "redeemScript" appears for the script-hash output; the outputs to plain keys checked below
    // do not have it.
    EXPECT_EQ(KeysOf(shared), "txid,vout,address,account,scriptPubKey,redeemScript,amount,confirmations");
    const CScript redeem = SharedRedeem(), p2sh = SharedP2SH();
    EXPECT_EQ(find_value(shared, "address").get_str(), SharedAddress());
    EXPECT_EQ(find_value(shared, "redeemScript").get_str(), HexStr(redeem.begin(), redeem.end()));
    EXPECT_EQ(find_value(shared, "scriptPubKey").get_str(), HexStr(p2sh.begin(), p2sh.end()));
    EXPECT_EQ(find_value(shared, "account").get_str(), "main");
    EXPECT_EQ(find_value(shared, "amount").get_real(), Coins(7 * COIN));
    EXPECT_EQ(find_value(shared, "confirmations").get_int(), 10);
    const Object& labelledEmpty = byOutput["send:1"];
    EXPECT_EQ(KeysOf(labelledEmpty), "txid,vout,address,account,scriptPubKey,amount,confirmations");
    EXPECT_EQ(find_value(labelledEmpty, "address").get_str(), AddressOf(13));
    // The empty label yields an "account" member with an empty value, while the change below has
    // no such member, so a caller can tell the two apart.
    EXPECT_EQ(find_value(labelledEmpty, "account").get_str(), "");
    const Object& change = byOutput["send:2"]; // no address-book entry: no "account"
    EXPECT_EQ(KeysOf(change), "txid,vout,address,scriptPubKey,amount,confirmations");
    EXPECT_EQ(find_value(change, "address").get_str(), AddressOf(12));
    const Object& unconfirmed = byOutput["rUnconfirmed:0"];
    EXPECT_EQ(find_value(unconfirmed, "confirmations").get_int(), 0);
    EXPECT_EQ(find_value(unconfirmed, "amount").get_real(), Coins(4 * COIN));
}

TEST_F(WalletListTest, LockedCoinsAreNotListedUnspent)
{
    {
        // The inner block releases cs_wallet before the command runs.
        LOCK(pwallet->cs_wallet);
        pwallet->LockCoin(COutPoint(r2, 0));
    }
    const Array unspent = CallTable("listunspent", "[]").result.get_array();
    // One less than the six confirmed outputs of the test above: r2 has a single output, and it is
    // the locked one.
    EXPECT_EQ(unspent.size(), 5u);
    for (const Value& v : unspent)
        EXPECT_NE(find_value(v.get_obj(), "txid").get_str(), r2.GetHex());
}

namespace {

// The committed wallet chain counts in its own unit, kept apart from the COIN of the crafted
// history; the two sets of tests should not mix them.
const int64_t WCOIN = WCHAIN_COIN;

// Index 0 of a block is its coinbase, so the default of 1 is the first transaction after it, which
// is where this chain keeps its payments. Pass 0 to get a coinbase.
const CTransaction& ChainTx(int nHeight, int n = 1) { return WalletChainBlock(nHeight).vtx[n]; }

std::string Quote(const uint256& hash) { return "\"" + hash.GetHex() + "\""; }

// Collapses the entries to the records they belong to, so the listsinceblock tests compare records
// without depending on the order or number of entries.
std::set<uint256> ListedTxids(const Value& transactions)
{
    std::set<uint256> setListed;
    for (const Value& entry : transactions.get_array())
        setListed.insert(HashOf(find_value(entry.get_obj(), "txid")));
    return setListed;
}

// Takes the expected set from the wallet itself, as more than 200 ids are too many to write out.
// It locks cs_wallet on its own and returns a copy.
std::set<uint256> WalletTxids()
{
    LOCK(pwalletMain->cs_wallet);
    std::set<uint256> setAll;
    for (const auto& item : pwalletMain->Transactions())
        setAll.insert(item.first);
    return setAll;
}

} // namespace

TEST_F(RPCWalletTest, ChainHistoryListsCoinbasesReceiptsAndTheSpend)
{
    const RPCOutcome r = CallTable("listtransactions", "[]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    // Block 25's spend was found by the scan: no sending account, no fee, its change not listed.
    EXPECT_EQ(Briefs(r.result),
              (std::vector<std::string>{"receive small 0.10", "receive small 0.10", "receive small 0.10",
                                        "send  -100000.00", "generate main 300000.00", "immature main 300000.00",
                                        "receive main 1000.00", "receive main 2000.00", "receive forked 4000.00",
                                        "receive main 8000.00"}));
    // A reference is enough here because r outlives it, unlike the calls that read a temporary
    // result.
    const Array& entries = r.result.get_array();
    ASSERT_EQ(entries.size(), 10u);
    // Entry 3 is the spend of block 25. It is a send, so it has a "fee" member even though the
    // value is 0. Its empty account explains the two spaces in the expected string.
    EXPECT_EQ(find_value(entries[3].get_obj(), "fee").get_real(), 0.0);
    EXPECT_EQ(find_value(entries[3].get_obj(), "address").get_str(), AddressOfKey(2));
    EXPECT_EQ(find_value(entries[9].get_obj(), "confirmations").get_int(), 1);
    EXPECT_EQ(find_value(entries[9].get_obj(), "blockhash").get_str(), WalletChainBlock(60).GetHash().GetHex());
    EXPECT_EQ(find_value(entries[9].get_obj(), "blocktime").get_int64(), (int64_t)WalletChainTimeAt(60));

    // The whole history: the block-2 coinbase, 200 small coins, the spend, two coinbases, four payments.
    const Array all = CallTable("listtransactions", "[\"*\", 1000]").result.get_array();
    // 1 + 200 + 1 + 2 + 4 = 208, with each record giving one entry.
    EXPECT_EQ(all.size(), 208u);
    EXPECT_EQ(Brief(all[0]), "generate main 300000.00");
    EXPECT_EQ(Briefs(CallTable("listtransactions", "[\"forked\"]").result),
              (std::vector<std::string>{"receive forked 4000.00"}));
}

TEST_F(RPCWalletTest, GetTransactionOfTheChainsRecords)
{
    struct Case {
        uint256 hash;
        double amount;
        bool fFee;
    };
    // fFee says whether the member "fee" is there at all, which is not the same as a fee other
    // than zero: the spend has it with the value 0, and the receipts and coinbases do not have it.
    // The immature coinbase nets to 0 like the one in the crafted history.
    const Case cases[] = {
        {ChainTx(WCHAIN_SPEND_HEIGHT).GetHash(), Coins(-WCHAIN_SPEND_PAYMENT), true}, // "fee": 0, paid in
        {ChainTx(WCHAIN_MATURE_COINBASE_HEIGHT, 0).GetHash(), Coins(FIXTURE_BLOCK_VALUE), false},
        {ChainTx(WCHAIN_IMMATURE_COINBASE_HEIGHT, 0).GetHash(), 0.0, false},
        {ChainTx(59).GetHash(), Coins(4000 * WCOIN), false},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("gettransaction", "[" + Quote(c.hash) + "]");
        ASSERT_FALSE(r.fError) << r.strMessage;
        const Object& o = r.result.get_obj();
        EXPECT_EQ(find_value(o, "amount").get_real(), c.amount) << c.hash.GetHex();
        EXPECT_EQ(!find_value(o, "fee").is_null(), c.fFee) << c.hash.GetHex();
        if (c.fFee) {
            EXPECT_EQ(find_value(o, "fee").get_real(), 0.0);
        }
    }
}

TEST_F(RPCWalletTest, ListSinceBlockOnTheChain)
{
    const CTransaction txUnconfirmed = UnsignedTx({ForeignOutPoint(77)}, {FixturePay(3 * WCOIN, WCHAIN_KEY_MAIN)});
    AddCrafted(txUnconfirmed, 0);
    const std::set<uint256> setAll = WalletTxids();
    // The chain's 208 records and the one just added. The count is checked first, since setAll
    // comes from the wallet and would otherwise agree with an incomplete scan.
    ASSERT_EQ(setAll.size(), 209u);
    const uint256 hashTip = WalletChainBlock(WCHAIN_TIP).GetHash();
    struct Case {
        std::string params;
        std::set<uint256> listed;
        uint256 lastblock;
    };
    // The tip is at height 60, so a target of 6 confirmations gives block 60 - 6 + 1 = 55. With
    // block 55 as the reference its own payment is left out, and those of blocks 58, 59 and 60 are
    // listed.
    const Case cases[] = {
        {"[]", setAll, hashTip},
        {"[" + Quote(hashTip) + "]", {txUnconfirmed.GetHash()}, hashTip},
        {"[" + Quote(WalletChainBlock(55).GetHash()) + "]",
         {ChainTx(58).GetHash(), ChainTx(59).GetHash(), ChainTx(60).GetHash(), txUnconfirmed.GetHash()}, hashTip},
        {"[" + Quote(hashTip) + ", 6]", {txUnconfirmed.GetHash()}, WalletChainBlock(55).GetHash()},
        {"[" + Quote(uint256(99)) + "]", setAll, hashTip}, // unknown: from the genesis block on
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("listsinceblock", c.params);
        ASSERT_FALSE(r.fError) << c.params << ": " << r.strMessage;
        EXPECT_EQ(ListedTxids(find_value(r.result.get_obj(), "transactions")), c.listed) << c.params;
        EXPECT_EQ(find_value(r.result.get_obj(), "lastblock").get_str(), c.lastblock.GetHex()) << c.params;
    }
}

TEST_F(RPCWalletTest, ReceivedTotalsLeaveCoinbasesAndChangeOut)
{
    // Empty addresses are asked for too, so these three rows are the whole address book as far as
    // this listing goes; the change address would show here if it were counted.
    const Array byAddress = CallTable("listreceivedbyaddress", "[1, true]").result.get_array();
    std::map<std::string, std::string> rows;
    for (const Value& v : byAddress) {
        const Object& o = v.get_obj();
        rows[find_value(o, "address").get_str()] = find_value(o, "account").get_str() + " " +
                                                   strprintf("%.2f", find_value(o, "amount").get_real()) + " " +
                                                   std::to_string(find_value(o, "confirmations").get_int());
    }
    // "main" adds the payments of blocks 55, 58 and 60: 1000 + 2000 + 8000, the newest at depth 1.
    // "small" is 200 receipts of 0.10, the newest at depth 38, which is block 23.
    EXPECT_EQ(rows, (std::map<std::string, std::string>{{AddressOfKey(WCHAIN_KEY_MAIN), "main 11000.00 1"},
                                                        {AddressOfKey(WCHAIN_KEY_SMALL), "small 20.00 38"},
                                                        {AddressOfKey(WCHAIN_KEY_FORKED), "forked 4000.00 2"}}));
    const Array byAccount = CallTable("listreceivedbyaccount", "[2]").result.get_array();
    std::vector<std::string> vAccounts;
    for (const Value& v : byAccount)
        vAccounts.push_back(find_value(v.get_obj(), "account").get_str() + " " +
                            strprintf("%.2f", find_value(v.get_obj(), "amount").get_real()));
    // With minconf 2 the 8000 coins of block 60 drop out, leaving 3000 for "main", while block 59
    // at depth 2 just passes. The vector also fixes the order of the accounts.
    EXPECT_EQ(vAccounts, (std::vector<std::string>{"forked 4000.00", "main 3000.00", "small 20.00"}));
}

TEST_F(RPCWalletTest, ListUnspentOnTheChainIncludesThePoolAtDepthZero)
{
    // A payment of 5 coins to key 11 from a foreign coinbase, into the memory pool.
    const CTransaction txPool = SpendFixtureOutput(
        ChainTx(10, 0), 0, {CTxOut(5 * WCOIN, FixtureP2PKH(WCHAIN_KEY_SMALL)), CTxOut(FIXTURE_BLOCK_VALUE - 6 * WCOIN, FixtureP2PKH(0))});
    // The outputs add up to one coin less than the input, which leaves a fee of 1 coin. The send
    // must succeed, because the counts with a minimum depth of 0 rely on this transaction being in
    // the pool and known to the wallet.
    ASSERT_FALSE(CallTable("sendrawtransaction", "[\"" + RawHex(txPool) + "\"]").fError);
    struct Case {
        std::string params;
        size_t nCount;
    };
    // Key 10: the mature coinbase and three payments (block 2's coinbase is spent, 42's immature);
    // key 11: 200 small coins; the change; key 13's payment.
    const Case cases[] = {
        {"[]", 206},
        {"[0]", 207},
        {"[0, 0]", 1},
        {"[3, 6]", 2}, // the payments of blocks 55 and 58
        {"[20, 20]", 1}, // the coinbase just mature
        {"[1, 9999999, [\"" + AddressOfKey(WCHAIN_KEY_FORKED) + "\"]]", 1},
        {"[0, 9999999, [\"" + AddressOfKey(WCHAIN_KEY_SMALL) + "\"]]", 201},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("listunspent", c.params);
        ASSERT_FALSE(r.fError) << c.params << ": " << r.strMessage;
        EXPECT_EQ(r.result.get_array().size(), c.nCount) << c.params;
    }
    // The range [0, 0] singles out the pool's output, which proves that the one extra coin counted
    // above is this payment and that it is booked under the label of its key.
    const Array pool = CallTable("listunspent", "[0, 0]").result.get_array();
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(find_value(pool[0].get_obj(), "txid").get_str(), txPool.GetHash().GetHex());
    EXPECT_EQ(find_value(pool[0].get_obj(), "account").get_str(), "small");
}

TEST_F(RPCWalletForkTest, TheForkOrphansACoinbaseAndUnconfirmsThePayments)
{
    // Adds a coinbase that is not on the best chain as the newest record, so it comes last in the
    // listing below.
    const CWalletTx& wtxOrphan = AddOrphanCoinbase(5 * WCOIN);
    const Array entries = CallTable("listtransactions", "[\"*\", 4]").result.get_array();
    EXPECT_EQ(Briefs(entries), (std::vector<std::string>{"receive main 2000.00", "receive forked 4000.00",
                                                         "receive main 8000.00", "orphan main 5.00"}));
    // Starts at 1 because entry 0 is the payment of block 58, the last block both branches share,
    // and it stays confirmed. The payments of blocks 59 and 60 and the coinbase have lost their
    // place in the chain and their block members with it.
    for (size_t i = 1; i < entries.size(); i++) {
        const Object& o = entries[i].get_obj();
        EXPECT_EQ(find_value(o, "confirmations").get_int(), 0) << i;
        EXPECT_TRUE(find_value(o, "blockhash").is_null()) << i;
    }

    // The old tip is a side block now: the reference is block 58, where the fork left.
    const RPCOutcome r = CallTable("listsinceblock", "[" + Quote(WalletChainBlock(WCHAIN_TIP).GetHash()) + "]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_EQ(ListedTxids(find_value(r.result.get_obj(), "transactions")),
              (std::set<uint256>{ChainTx(59).GetHash(), ChainTx(60).GetHash(), wtxOrphan.GetHash()}));
    // "lastblock" follows the best chain, not the branch of the block that was passed in, so a
    // caller who uses it for the next call moves over to the new chain.
    EXPECT_EQ(find_value(r.result.get_obj(), "lastblock").get_str(), WalletForkChain().back().GetHash().GetHex());
}
