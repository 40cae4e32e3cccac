// Wallet commands that spend, move and lock coins through the command table, on a wallet over
// the committed wallet chain (rpcwallet_fixture.h): what a payment stores and charges, the
// refusals in their order with the wallet left as it was, move's pair of entries in one
// database transaction (with its begin, a write and its commit made to fail), and the locked
// outputs.
#include "test/support/rpc/rpcwallet_fixture.h"

#include "node/main.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "util/time.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <list>

using namespace json;

namespace {

// Runs the spending, account and output-locking commands through the command table, then checks
// both the reply and the wallet behind it. The payment tests take the transaction id from the
// reply, fetch the stored record with Record, and split a balance change into the amount paid and
// the fee from FeeOf. The refusal tests take a State snapshot first and compare it after the
// refused call, and DBFaultPlan makes chosen database calls fail. Commands speak in coins as
// doubles while the wallet counts integer units, 100000 to a coin, so 12.5 in a call is 1250000 in
// the wallet.
const int64_t COIN = WCHAIN_COIN;
// Starts with a newline because it is compared with the very end of a help text, where it follows
// the last line of the usage.
const std::string HINT = "\nrequires wallet passphrase to be set with walletpassphrase first";

// Turns wallet units into the doubles that getbalance answers with, for example 250000 / 100000 =
// 2.5. The results are compared with EXPECT_DOUBLE_EQ, which tolerates the last-digit rounding of
// sums and differences of such values.
double Coins(int64_t nAmount)
{
    return (double)nAmount / (double)COIN;
}

// The parameters go to getbalance unchanged, so the caller picks the account: Array{""} asks for
// the default account and Array{"main"} for that one alone.
double Balance(const Array& params)
{
    return RPCResult("getbalance", params).get_real();
}

// The reference points into the wallet's own records and the lock is released on return, so it is
// good only as long as the record stays in the wallet. An unknown id is first reported with its
// text, then at() throws and ends the test.
const CWalletTx& Record(CWallet& wallet, const std::string& strTxid)
{
    LOCK(wallet.cs_wallet);
    const uint256 hash(strTxid);
    EXPECT_EQ(wallet.Transactions().count(hash), 1u) << strTxid;
    return wallet.Transactions().at(hash);
}

// The fee the wallet paid for its transaction: inputs less outputs.
int64_t FeeOf(CWallet& wallet, const std::string& strTxid)
{
    // Record takes and releases the wallet's lock itself; it is taken again here for GetDebit. The
    // debit covers the wallet's own inputs, so the difference is the fee only for a transaction
    // that the wallet funded alone: with inputs of 2000000 units, a payment of 1250000 and change
    // of 740000, the result is 10000.
    const CWalletTx& wtx = Record(wallet, strTxid);
    LOCK(wallet.cs_wallet);
    return wallet.GetDebit(wtx) - wtx.GetValueOut();
}

// What a refused command must leave as it was.
struct WalletState {
    size_t nTransactions;
    // In units and for the whole wallet. A move between accounts does not show here, which is why
    // the entry records are counted separately.
    int64_t nBalance;
    unsigned int nPoolTransactions;
    // Counted in the wallet file, not in memory, so an entry left behind by a half-done move is
    // noticed.
    size_t nEntryRecords;
    // Compares three counts and one sum, so it detects added or removed records and moved funds,
    // not a change inside a record that stays.
    bool operator==(const WalletState& o) const
    {
        return nTransactions == o.nTransactions && nBalance == o.nBalance && nPoolTransactions == o.nPoolTransactions &&
               nEntryRecords == o.nEntryRecords;
    }
};

class RPCSendTest : public RPCWalletTest
{
protected:
    WalletState State()
    {
        // The node's lock comes before the wallet's, as everywhere both are needed. A caller must
        // therefore not hold cs_wallet alone when it takes a snapshot.
        LOCK2(cs_main, pwallet->cs_wallet);
        return WalletState{pwallet->Transactions().size(), pwallet->GetBalance(), (unsigned int)mempool.size(),
                           RecordsOfType("acentry").size()};
    }
    // Every accounting entry on file.
    std::list<CAccountingEntry> Entries()
    {
        std::list<CAccountingEntry> entries;
        // Opens its own database handle and reads the entries back from the file. The star selects
        // the entries of all accounts, and it is the same star that the commands refuse as an
        // account name.
        CWalletDB(WalletFile()).ListAccountCreditDebit("*", entries);
        return entries;
    }
};

// One row of a refusal table: the call, the error code and message it must give, and a label that
// identifies the row when a check fails. The parameters are JSON text so that wrong types and
// duplicate object members can be written down directly.
struct Refusal {
    const char* what;
    const char* command;
    std::string params; // JSON array text
    int nCode;
    std::string message;
};

} // namespace

// Compares whole texts, so a passphrase hint or a stray trailing newline on this unencrypted
// wallet would fail. The second half checks that a wrong number of parameters gives the same text
// as an error.
TEST_F(RPCSendTest, HelpTextsWithoutPassphraseHint)
{
    const std::pair<const char*, const char*> cases[] = {
        {"sendtoaddress", "sendtoaddress <dazuzedezuvaddress> <amount> [comment] [comment-to]\n<amount> is a real and is "
                          "rounded to the nearest 0.00000001"},
        {"sendfrom", "sendfrom <fromaccount> <todazuzedezuvaddress> <amount> [minconf=1] [comment] [comment-to]\n<amount> "
                     "is a real and is rounded to the nearest 0.00000001"},
        {"sendmany", "sendmany <fromaccount> {address:amount,...} [minconf=1] [comment]\namounts are double-precision "
                     "floating point numbers"},
        {"move", "move <fromaccount> <toaccount> <amount> [minconf=1] [comment]\nMove from one account in your wallet to "
                 "another."},
        {"lockunspent", "lockunspent unlock? [array-of-Objects]\nUpdates list of temporarily unspendable outputs."},
        {"listlockunspent", "listlockunspent\nReturns list of temporarily unspendable outputs."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RPCResult("help", Array{c.first}).get_str(), c.second) << c.first;
    // Each count lies just outside what the command takes: one parameter where sendtoaddress needs
    // two, seven where sendfrom takes at most six, two where move needs three, one where
    // listlockunspent takes none.
    const std::pair<const char*, const char*> counts[] = {
        {"sendtoaddress", "[\"a\"]"}, {"sendfrom", "[\"a\",\"b\",1,1,\"c\",\"d\",\"e\"]"}, {"sendmany", "[\"a\"]"},
        {"move", "[\"a\",\"b\"]"},     {"lockunspent", "[]"},                                {"listlockunspent", "[1]"},
    };
    for (const auto& c : counts)
        ExpectRPCError(CallTable(c.first, c.second), ERR_MISC, RPCResult("help", Array{c.first}).get_str(), c.first);
}

TEST_F(RPCWalletEncryptedTest, SendHelpCarriesThePassphraseHintAndALockedWalletRefuses)
{
    // These three commands sign with wallet keys, so their help ends with the hint once the wallet
    // is encrypted.
    for (const char* command : {"sendtoaddress", "sendfrom", "sendmany"}) {
        const std::string strHelp = RPCResult("help", Array{command}).get_str();
        // Must stop the test when it fails: the sizes are unsigned, so the subtraction below would
        // wrap around for a text shorter than the hint and substr would throw.
        ASSERT_GT(strHelp.size(), HINT.size());
        EXPECT_EQ(strHelp.substr(strHelp.size() - HINT.size()), HINT) << command;
    }
    for (const char* command : {"move", "lockunspent", "listlockunspent"})
        EXPECT_EQ(RPCResult("help", Array{command}).get_str().find(HINT), std::string::npos) << command;

    const std::string strLocked = "Error: Please enter the wallet passphrase with walletpassphrase first.";
    const std::string strPayee = AddressOfKey(5);
    // The rows fix where the unlock gate stands. A bad address is reported even though the wallet
    // is locked, so addresses are checked before the gate; an account without funds still gets the
    // unlock error, so the funds test comes after it.
    const Refusal cases[] = {
        {"valid payment", "sendtoaddress", "[\"" + strPayee + "\", 1]", ERR_UNLOCK_NEEDED, strLocked},
        {"invalid address first", "sendtoaddress", "[\"nonsense\", 1]", ERR_INVALID_ADDRESS_OR_KEY,
         "Invalid Dazuzedezuv address"},
        {"sendfrom", "sendfrom", "[\"main\", \"" + strPayee + "\", 1]", ERR_UNLOCK_NEEDED, strLocked},
        {"sendfrom before the funds test", "sendfrom", "[\"nobody\", \"" + strPayee + "\", 1]", ERR_UNLOCK_NEEDED,
         strLocked},
        {"sendmany", "sendmany", "[\"main\", {\"" + strPayee + "\": 1}]", ERR_UNLOCK_NEEDED, strLocked},
    };
    for (const Refusal& c : cases)
        ExpectRPCError(CallTable(c.command, c.params), c.nCode, c.message, c.what);
    // Moves need no key.
    EXPECT_TRUE(RPCResult("move", Array{"main", "other", 1}).get_bool());
}

TEST_F(RPCSendTest, SendToAddressPaysStoresCommentsAndChargesTheDefaultAccount)
{
    struct Case {
        const char* what;
        // Appended after the address and the amount, which are the same in every case.
        Array extra;
        std::string strComment, strTo; // "-": not stored
    };
    // The null in the last row only holds the place of the comment, so that the fourth parameter
    // can be given without the third.
    const Case cases[] = {
        {"no comments", Array{}, "-", "-"},
        {"both", Array{"for rent", "landlord"}, "for rent", "landlord"},
        {"an empty comment is not stored", Array{""}, "-", "-"},
        {"a null comment and a comment-to", Array{Value::null, "bob"}, "-", "bob"},
    };
    const std::string strPayee = AddressOfKey(5);
    for (const Case& c : cases) {
        // Taken anew for each case, since every payment lowers the default account for the next
        // one.
        const double dDefaultBefore = Balance(Array{""});
        const double dMainBefore = Balance(Array{"main"});
        const int64_t nBalanceBefore = pwallet->GetBalance();
        Array params{strPayee, 12.5};
        params.insert(params.end(), c.extra.begin(), c.extra.end());
        const std::string strTxid = RPCResult("sendtoaddress", params).get_str();
        // A transaction id is 32 bytes, hence 64 hex digits. The lookup that follows depends on
        // it, so a wrong length ends the test here.
        ASSERT_EQ(strTxid.size(), 64u) << c.what;
        const CWalletTx& wtx = Record(*pwallet, strTxid);
        EXPECT_TRUE(mempool.exists(wtx.GetHash())) << c.what;
        EXPECT_EQ(wtx.strSendingAccount, "") << c.what;
        // Gives "-" for a key that is absent, so that a comment stored as an empty string would
        // differ from one that was not stored.
        const auto Stored = [&](const char* key) {
            return wtx.mapTxValues.count(key) ? wtx.mapTxValues.at(key) : std::string("-");
        };
        EXPECT_EQ(Stored("comment"), c.strComment) << c.what;
        EXPECT_EQ(Stored("to"), c.strTo) << c.what;
        const int64_t nFee = FeeOf(*pwallet, strTxid);
        // Only the payment and the fee may leave the wallet; any change must already count again
        // although the payment is unconfirmed. 12.5 coins are 12.5 * 100000 = 1250000 units.
        EXPECT_EQ(pwallet->GetBalance(), nBalanceBefore - 1250000 - nFee) << c.what;
        // The default account bears the amount and the fee together, and the main account stays
        // untouched.
        EXPECT_DOUBLE_EQ(Balance(Array{""}), dDefaultBefore - 12.5 - Coins(nFee)) << c.what;
        EXPECT_DOUBLE_EQ(Balance(Array{"main"}), dMainBefore) << c.what;
    }
}

TEST_F(RPCSendTest, SendRefusalsComeBeforeThePaymentAndLeaveTheWallet)
{
    // Carries its own JSON quotes for splicing into the parameter text. Expected messages name the
    // address without quotes and call AddressOfKey directly.
    const std::string strPayee = "\"" + AddressOfKey(5) + "\"";
    // 21000000.00001 is one unit above the highest amount accepted. 0.000001 coins are 0.1 units,
    // which rounds to 0: it passes the first check as a positive number and is refused later,
    // hence ERR_WALLET where a plain 0 gives ERR_TYPE. For sendmany the account is tested against
    // the sum of the members, here 15 + 5.5 = 20.5.
    const Refusal cases[] = {
        {"invalid address", "sendtoaddress", "[\"nonsense\", 1]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address"},
        {"other network", "sendtoaddress", "[\"" + MainNetAddressOfKey(5) + "\", 1]", ERR_INVALID_ADDRESS_OR_KEY,
         "Invalid Dazuzedezuv address"},
        {"amount 0", "sendtoaddress", "[" + strPayee + ", 0]", ERR_TYPE, "Invalid amount"},
        {"negative amount", "sendtoaddress", "[" + strPayee + ", -1]", ERR_TYPE, "Invalid amount"},
        {"above the cap", "sendtoaddress", "[" + strPayee + ", 21000000.00001]", ERR_TYPE, "Invalid amount"},
        {"0.000001 is 0 units", "sendtoaddress", "[" + strPayee + ", 0.000001]", ERR_WALLET, "Invalid amount"},
        {"more than the wallet holds", "sendtoaddress", "[" + strPayee + ", 20000000]", ERR_WALLET, "Insufficient funds"},
        {"a comment of another type", "sendtoaddress", "[" + strPayee + ", 1, 5]", ERR_MISC,
         "value is type int, expected str"},
        {"star account", "sendfrom", "[\"*\", " + strPayee + ", 1]", ERR_INVALID_ACCOUNT_NAME, "Invalid account name"},
        {"sendfrom invalid address", "sendfrom", "[\"main\", \"nonsense\", 1]", ERR_INVALID_ADDRESS_OR_KEY,
         "Invalid Dazuzedezuv address"},
        {"sendfrom amount 0", "sendfrom", "[\"main\", " + strPayee + ", 0]", ERR_TYPE, "Invalid amount"},
        {"sendfrom minconf text", "sendfrom", "[\"main\", " + strPayee + ", 1, \"x\"]", ERR_MISC,
         "value is type str, expected int"},
        {"account short", "sendfrom", "[\"small\", " + strPayee + ", 20.00001]", ERR_INSUFFICIENT_FUNDS,
         "Account has insufficient funds"},
        {"an empty account", "sendfrom", "[\"nobody\", " + strPayee + ", 1]", ERR_INSUFFICIENT_FUNDS,
         "Account has insufficient funds"},
        {"the account at depth 3", "sendfrom", "[\"forked\", " + strPayee + ", 1, 3]", ERR_INSUFFICIENT_FUNDS,
         "Account has insufficient funds"},
        {"sendmany star", "sendmany", "[\"*\", {" + strPayee + ": 1}]", ERR_INVALID_ACCOUNT_NAME, "Invalid account name"},
        {"sendmany invalid member", "sendmany", "[\"main\", {" + strPayee + ": 1, \"nonsense\": 1}]",
         ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address: nonsense"},
        {"sendmany duplicate", "sendmany", "[\"main\", {" + strPayee + ": 1, " + strPayee + ": 2}]", ERR_INVALID_PARAMETER,
         "Invalid parameter, duplicated address: " + AddressOfKey(5)},
        {"sendmany amount 0", "sendmany", "[\"main\", {" + strPayee + ": 0}]", ERR_TYPE, "Invalid amount"},
        {"sendmany not an object", "sendmany", "[\"main\", [1]]", ERR_MISC, "value is type array, expected obj"},
        {"sendmany account short", "sendmany", "[\"small\", {" + strPayee + ": 15, \"" + AddressOfKey(6) + "\": 5.5}]",
         ERR_INSUFFICIENT_FUNDS, "Account has insufficient funds"},
    };
    // One snapshot serves all rows, because no refusal may change anything. If one does, the rows
    // after it fail too, so the first label reported is the one to look at.
    const WalletState before = State();
    for (const Refusal& c : cases) {
        ExpectRPCError(CallTable(c.command, c.params), c.nCode, c.message, c.what);
        EXPECT_TRUE(State() == before) << c.what;
    }
}

TEST_F(RPCSendTest, SendFromChargesTheAccountAndExactlyItsBalancePasses)
{
    const std::string strTxid = RPCResult("sendfrom", Array{"main", AddressOfKey(5), 30, 1, "c", "t"}).get_str();
    const CWalletTx& wtx = Record(*pwallet, strTxid);
    EXPECT_EQ(wtx.strSendingAccount, "main");
    EXPECT_EQ(wtx.mapTxValues.at("comment"), "c");
    EXPECT_EQ(wtx.mapTxValues.at("to"), "t");
    const double dMainAfter = Balance(Array{"main"});
    // The first part is what the fixture chain leaves in the main account before the payment:
    // three block values and 11000 coins. The 30 coins and the fee come off it.
    EXPECT_DOUBLE_EQ(dMainAfter, Coins(3 * FIXTURE_BLOCK_VALUE + 11000 * COIN) - 30 - Coins(FeeOf(*pwallet, strTxid)));

    // An account's whole balance passes the account test; the fee then takes it below 0.
    ASSERT_TRUE(RPCResult("move", Array{"", "exact", 1500}).get_bool());
    // The move gave the account exactly 1500 coins without any chain transaction. The account test
    // compares the amount without the fee, so 1500 against 1500 passes and 1500 - 1500 - fee
    // leaves the account at minus the fee.
    const std::string strAll = RPCResult("sendfrom", Array{"exact", AddressOfKey(6), 1500}).get_str();
    EXPECT_DOUBLE_EQ(Balance(Array{"exact"}), -Coins(FeeOf(*pwallet, strAll)));
    // 0.00001 coins is one unit, the smallest amount there is, and the overdrawn account cannot
    // cover even that.
    ExpectRPCError(CallInProcess("sendfrom", Array{"exact", AddressOfKey(6), 0.00001}), ERR_INSUFFICIENT_FUNDS,
                   "Account has insufficient funds", "the account is spent");
}

TEST_F(RPCWalletForkTest, SendFromAtDepthZeroCountsUnconfirmedReceipts)
{
    // No depth is given, so the default of 1 applies and the unconfirmed receipts of the account
    // do not count.
    ExpectRPCError(CallInProcess("sendfrom", Array{"forked", AddressOfKey(5), 100}), ERR_INSUFFICIENT_FUNDS,
                   "Account has insufficient funds", "minconf 1");
    // The same payment with only the depth changed to 0, which lets the unconfirmed receipts
    // through the account test.
    const std::string strTxid = RPCResult("sendfrom", Array{"forked", AddressOfKey(5), 100, 0}).get_str();
    EXPECT_EQ(Record(*pwallet, strTxid).strSendingAccount, "forked");
}

TEST_F(RPCSendTest, SendManyPaysEveryMemberInOneTransaction)
{
    const std::string strTxid =
        RPCResult("sendmany", ParamsOf("[\"main\", {\"" + AddressOfKey(5) + "\": 1.5, \"" + AddressOfKey(6) +
                                       "\": 2}, 1, \"split\"]"))
            .get_str();
    const CWalletTx& wtx = Record(*pwallet, strTxid);
    EXPECT_EQ(wtx.strSendingAccount, "main");
    EXPECT_EQ(wtx.mapTxValues.at("comment"), "split");
    // sendmany has no comment-to parameter, so the key must be absent, not empty.
    EXPECT_EQ(wtx.mapTxValues.count("to"), 0u);
    // Each matching output adds 1, wherever it stands, because the test makes no assumption about
    // the order of payments and change. 1.5 and 2 coins are 150000 and 200000 units.
    int nFound = 0;
    for (const CTxOut& txout : wtx.vout)
        nFound += (txout.scriptPubKey == FixtureP2PKH(5) && txout.nValue == 150000) +
                  (txout.scriptPubKey == FixtureP2PKH(6) && txout.nValue == 200000);
    EXPECT_EQ(nFound, 2);
    EXPECT_TRUE(mempool.exists(wtx.GetHash()));
    // Both payments, 1.5 + 2 = 3.5 coins, leave the account with a single fee, as they share one
    // transaction.
    EXPECT_DOUBLE_EQ(Balance(Array{"main"}), Coins(3 * FIXTURE_BLOCK_VALUE + 11000 * COIN) - 3.5 - Coins(FeeOf(*pwallet, strTxid)));
}

TEST_F(RPCSendTest, SendManyReportsTheCreationsReasonAndACommitFailure)
{
    CWalletTx wtxUnused;
    CReserveKey reservekey(pwallet.get());
    int64_t nFee = 0;
    std::string strReason;
    // Asks the wallet directly with no recipients to learn its reason. The command must pass on
    // that same text, so the test does not need to spell it out.
    ASSERT_FALSE(pwallet->CreateTransaction({}, wtxUnused, reservekey, nFee, strReason));
    ASSERT_FALSE(strReason.empty());
    const WalletState before = State();
    ExpectRPCError(CallTable("sendmany", "[\"main\", {}]"), ERR_INSUFFICIENT_FUNDS, strReason, "empty object");
    EXPECT_TRUE(State() == before);

    // Stays armed to the end of the test and makes the first database commit from here on fail.
    DBFaultPlan plan;
    plan.FailAt(DBFault::TxnCommit, 1);
    ExpectRPCError(CallTable("sendmany", "[\"main\", {\"" + AddressOfKey(5) + "\": 1}]"), ERR_WALLET,
                   "Transaction commit failed", "commit");
    // Exactly one commit was tried, so the command gives up after the failure instead of trying
    // again.
    EXPECT_EQ(plan.Calls(DBFault::TxnCommit), 1);
    EXPECT_TRUE(State() == before);
}

TEST_F(RPCSendTest, MoveWritesADebitAndACreditEntry)
{
    // The lambda holds the lock only while it reads the counter, so the move below starts without
    // it.
    const int64_t nPosBefore = [&] {
        LOCK(pwallet->cs_wallet);
        return pwallet->nNextOrderPos;
    }();
    const int64_t nNow = GetAdjustedTime();
    // 2.5 coins become 250000 units on each side. The 6 is the confirmation depth, which is read
    // but has no effect on a move.
    EXPECT_TRUE(RPCResult("move", Array{"", "savings", 2.5, 6, "rainy day"}).get_bool());
    const std::list<CAccountingEntry> entries = Entries();
    // Ends the test on any other count, since front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(entries.size(), 2u);
    // Key order puts the empty account's entry first.
    const CAccountingEntry& debit = entries.front();
    const CAccountingEntry& credit = entries.back();
    EXPECT_EQ(debit.strAccountName, "");
    EXPECT_EQ(debit.nAmount, -250000);
    EXPECT_EQ(debit.strCounterAccount, "savings");
    // The debit takes the next free order position and the credit the one after it, so a counter
    // at n ends at n + 2 with the entries at n and n + 1.
    EXPECT_EQ(debit.nOrderPosition, nPosBefore);
    EXPECT_EQ(credit.strAccountName, "savings");
    EXPECT_EQ(credit.nAmount, 250000);
    EXPECT_EQ(credit.strCounterAccount, "");
    EXPECT_EQ(credit.nOrderPosition, nPosBefore + 1);
    for (const CAccountingEntry& entry : entries) {
        EXPECT_EQ(entry.strEntryComment, "rainy day");
        // Both entries carry one timestamp. It may differ from the time read before the call by a
        // few seconds, hence the tolerance below.
        EXPECT_EQ(entry.nEntryTime, debit.nEntryTime);
        EXPECT_LE(std::abs(entry.nEntryTime - nNow), 5);
    }
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(pwallet->nNextOrderPos, nPosBefore + 2);
    }
    // The history index holds the default account's entry.
    {
        LOCK(pwallet->cs_wallet);
        const auto* pindex = pwallet->BuiltHistoryIndex();
        ASSERT_NE(pindex, nullptr);
        const auto range = pindex->equal_range(nPosBefore);
        ASSERT_EQ(std::distance(range.first, range.second), 1);
        // A null transaction pointer marks an index item as an accounting entry rather than a
        // transaction.
        EXPECT_EQ(range.first->second.pwtx, nullptr);
        EXPECT_EQ(range.first->second.nEntryTime, debit.nEntryTime);
    }
    EXPECT_DOUBLE_EQ(Balance(Array{"savings"}), 2.5);

    // No funds test; the same account on both sides cancels out.
    EXPECT_TRUE(RPCResult("move", Array{"empty", "elsewhere", 1}).get_bool());
    EXPECT_DOUBLE_EQ(Balance(Array{"empty"}), -1.0);
    EXPECT_TRUE(RPCResult("move", Array{"savings", "savings", 1}).get_bool());
    EXPECT_DOUBLE_EQ(Balance(Array{"savings"}), 2.5);
    // Each successful move writes two entries, even the one from an account to itself, where -1
    // and +1 leave the balance at 2.5: three moves make 3 * 2 = 6.
    EXPECT_EQ(Entries().size(), 6u);

    // The depth has no effect on a move, yet its type is still checked.
    const Refusal cases[] = {
        {"star from", "move", "[\"*\", \"a\", 1]", ERR_INVALID_ACCOUNT_NAME, "Invalid account name"},
        {"star to", "move", "[\"a\", \"*\", 1]", ERR_INVALID_ACCOUNT_NAME, "Invalid account name"},
        {"amount 0", "move", "[\"a\", \"b\", 0]", ERR_TYPE, "Invalid amount"},
        {"minconf text, otherwise unused", "move", "[\"a\", \"b\", 1, \"x\"]", ERR_MISC, "value is type str, expected int"},
        {"comment of another type", "move", "[\"a\", \"b\", 1, 1, 7]", ERR_MISC, "value is type int, expected str"},
    };
    for (const Refusal& c : cases)
        ExpectRPCError(CallTable(c.command, c.params), c.nCode, c.message, c.what);
    EXPECT_EQ(Entries().size(), 6u);
}

TEST_F(RPCSendTest, MoveStoresNeitherEntryWhenItsTransactionFails)
{
    struct Case {
        const char* what;
        DBFault fault;
        int nCall; // the 4th put is the credit entry: order position, debit, order position, credit
    };
    const Case cases[] = {
        {"begin fails", DBFault::TxnBegin, 1},
        {"the second entry's write fails", DBFault::Write, 4},
        {"commit fails", DBFault::TxnCommit, 1},
    };
    const WalletState before = State();
    const double dDefault = Balance(Array{""});
    for (const Case& c : cases) {
        {
            // The inner scope ends the fault plan before the checks below, whose own database
            // reads must run undisturbed.
            DBFaultPlan plan;
            plan.FailAt(c.fault, c.nCall);
            ExpectRPCError(CallInProcess("move", Array{"", "savings", 4}), ERR_DATABASE, "database error", c.what);
            // The failing call was also the last of its kind: for the write case the credit entry
            // was reached as the fourth put and nothing was written after it.
            EXPECT_EQ(plan.Calls(c.fault), c.nCall) << c.what;
        }
        EXPECT_TRUE(State() == before) << c.what;
        EXPECT_TRUE(Entries().empty()) << c.what;
        // The balances must be back as well, not only the records on file; a leftover debit alone
        // would show as 4 coins missing here.
        EXPECT_DOUBLE_EQ(Balance(Array{""}), dDefault) << c.what;
        EXPECT_DOUBLE_EQ(Balance(Array{"savings"}), 0.0) << c.what;
        // The history index the wallet will use holds no entry either.
        LOCK(pwallet->cs_wallet);
        // The index may not be built at this point, in which case there is nothing to check. This
        // wallet has no other accounting entries, so every item must belong to a transaction.
        if (const auto* pindex = pwallet->BuiltHistoryIndex()) {
            for (const auto& item : *pindex)
                EXPECT_NE(item.second.pwtx, nullptr) << c.what;
        }
    }
    // The handle was left without a transaction: the next move goes through.
    EXPECT_TRUE(RPCResult("move", Array{"", "savings", 4}).get_bool());
    // Only the two entries of the last move are there; none of the three failed ones left anything
    // behind.
    EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(RPCSendTest, LockUnspentKeepsTheSetOfLockedOutputs)
{
    // Made-up ids: the command locks outputs by id and index without asking whether the wallet has
    // them. The second is two digits short and is filled up with leading zeros.
    const std::string strA = std::string(64, 'a'), strB = std::string(62, 'b');
    EXPECT_EQ(write(RPCResult("listlockunspent")), "[]");
    // The first parameter is "unlock?", so false locks the listed outputs and true releases them.
    EXPECT_TRUE(RPCResult("lockunspent", ParamsOf("[false, [{\"txid\":\"" + strA + "\",\"vout\":2}, {\"txid\":\"" + strB +
                                                  "\",\"vout\":0}]]"))
                    .get_bool());
    // Ordered by id: the 62-digit id has a zero high byte.
    EXPECT_EQ(write(RPCResult("listlockunspent")),
              "[{\"txid\":\"00" + strB + "\",\"vout\":0},{\"txid\":\"" + strA + "\",\"vout\":2}]");
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->IsLockedCoin(uint256(strA), 2));
    }

    // The checks on an element run from its type over the members' presence and types to the hex
    // digits and the sign of vout. "aa" is a valid short id, which is how the last row gets as far
    // as vout, while 63 digits fail because whole bytes take an even number.
    const Refusal cases[] = {
        {"not a boolean", "lockunspent", "[\"x\"]", ERR_TYPE, "Expected type bool, got str"},
        {"not an array", "lockunspent", "[true, {}]", ERR_TYPE, "Expected type array, got obj"},
        {"element not an object", "lockunspent", "[false, [1]]", ERR_INVALID_PARAMETER, "Invalid parameter, expected object"},
        {"no txid", "lockunspent", "[false, [{\"vout\":1}]]", ERR_TYPE, "Missing txid"},
        {"txid a number", "lockunspent", "[false, [{\"txid\":1,\"vout\":1}]]", ERR_TYPE, "Expected type str for txid, got int"},
        {"vout text", "lockunspent", "[false, [{\"txid\":\"aa\",\"vout\":\"1\"}]]", ERR_TYPE,
         "Expected type int for vout, got str"},
        {"63 digits", "lockunspent", "[false, [{\"txid\":\"" + std::string(63, 'c') + "\",\"vout\":1}]]",
         ERR_INVALID_PARAMETER, "Invalid parameter, expected hex txid"},
        {"not hex", "lockunspent", "[false, [{\"txid\":\"zz\",\"vout\":1}]]", ERR_INVALID_PARAMETER,
         "Invalid parameter, expected hex txid"},
        {"negative vout", "lockunspent", "[false, [{\"txid\":\"aa\",\"vout\":-1}]]", ERR_INVALID_PARAMETER,
         "Invalid parameter, vout must be positive"},
    };
    for (const Refusal& c : cases)
        ExpectRPCError(CallTable(c.command, c.params), c.nCode, c.message, c.what);
    // Still the two outputs from the start, so no refused call added or released one.
    EXPECT_EQ(RPCResult("listlockunspent").get_array().size(), 2u);

    // Elements before a failing one stay applied.
    ExpectRPCError(CallTable("lockunspent", "[true, [{\"txid\":\"" + strA + "\",\"vout\":2}, 5]]"), ERR_INVALID_PARAMETER,
                   "Invalid parameter, expected object", "partly applied");
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_FALSE(pwallet->IsLockedCoin(uint256(strA), 2));
    }
    EXPECT_EQ(RPCResult("listlockunspent").get_array().size(), 1u);

    // Without a list: false changes nothing, true unlocks everything.
    EXPECT_TRUE(RPCResult("lockunspent", Array{false}).get_bool());
    EXPECT_EQ(RPCResult("listlockunspent").get_array().size(), 1u);
    EXPECT_TRUE(RPCResult("lockunspent", Array{true}).get_bool());
    EXPECT_EQ(write(RPCResult("listlockunspent")), "[]");
}

TEST_F(RPCSendTest, LockedCoinsAreNotSpent)
{
    std::vector<COutput> vCoins;
    {
        LOCK2(cs_main, pwallet->cs_wallet);
        pwallet->AvailableCoins(vCoins);
    }
    // With no coins at all the refusal below would prove nothing about locking.
    ASSERT_FALSE(vCoins.empty());
    Array outputs;
    for (const COutput& coin : vCoins)
        outputs.push_back(Object{Pair("txid", coin.pWalletTx->GetHash().GetHex()), Pair("vout", coin.nOutIndex)});
    ASSERT_TRUE(RPCResult("lockunspent", Array{false, outputs}).get_bool());
    // Taken after the locking, so the comparison covers only the refused payment.
    const WalletState before = State();
    ExpectRPCError(CallInProcess("sendtoaddress", Array{AddressOfKey(5), 1}), ERR_WALLET, "Insufficient funds",
                   "every coin locked");
    EXPECT_TRUE(State() == before);

    // The one coin unlocked pays.
    const CTransaction& txPayment = WalletChainBlock(55).vtx[1];
    // The payment has its output to the main key at index 0 or 1, so the script decides which
    // index to use.
    const COutPoint outpt(txPayment.GetHash(), txPayment.vout[0].scriptPubKey == FixtureP2PKH(WCHAIN_KEY_MAIN) ? 0 : 1);
    ASSERT_TRUE(RPCResult("lockunspent", Array{true, Array{Object{Pair("txid", outpt.hash.GetHex()), Pair("vout", (int)outpt.n)}}})
                    .get_bool());
    const std::string strTxid = RPCResult("sendtoaddress", Array{AddressOfKey(5), 1}).get_str();
    const CWalletTx& wtx = Record(*pwallet, strTxid);
    // One input, and exactly the released output: coin selection passed over all the others
    // because they are still locked.
    ASSERT_EQ(wtx.vin.size(), 1u);
    EXPECT_TRUE(wtx.vin[0].prevout == outpt);
}
