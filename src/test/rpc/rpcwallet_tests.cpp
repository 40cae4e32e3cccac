// Wallet commands on addresses, accounts and balances through the command table, on a wallet
// over the committed wallet chain (rpcwallet_fixture.h): help texts, getinfo, address
// descriptions, multisignature scripts and their refusals, current account addresses and
// labels, the balance and received-amount rules with their depths, safe mode and locks.
#include "test/support/rpc/rpcwallet_fixture.h"
#include "test/support/core/wait_fixture.h"

#include "node/main.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "util/strencodings.h"
#include "util/time.h"
#include "util/version.h"
#include "wallet/wallet.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace json;

namespace {

// Sends wallet commands through the command table inside the process and compares replies, error
// codes and messages with figures worked out from the fixture chain's constants. RPCResult is used
// where a command must succeed; CallTable and CallInProcess return an outcome that may be an
// error, with parameters as JSON text or as an Array. Expected amounts are kept as whole units and
// divided by this constant just before the comparison. Tests read wallet and chain objects under
// their locks, and those about refusals compare the wallet's state before and after.
const int64_t COIN = WCHAIN_COIN;

// Hex of the serialized public key. Fixture keys are compressed, so this is 33 bytes or 66 digits,
// which the script and bad-key cases below depend on.
std::string KeyHex(int nKey)
{
    return HexStr(FixtureKey(nKey).GetPubKey().Raw());
}

// Replies carry amounts as floating-point coins, so the results are compared with
// EXPECT_DOUBLE_EQ, which allows for rounding in the last digits.
double Coins(int64_t nAmount)
{
    return (double)nAmount / (double)COIN;
}

// The wallet's labels in memory and its script records on file, to show a refused command
// stored nothing.
struct WalletShape {
    std::map<CDestination, std::string> mapAddressBook;
    RawRecords scripts;
    // Compares labels and stored scripts together, so a command that had written either one would
    // be noticed.
    bool operator==(const WalletShape& o) const { return mapAddressBook == o.mapAddressBook && scripts == o.scripts; }
};

class RPCMultisigTest : public RPCWalletTest
{
protected:
    // Returns copies, so a shape taken before a command is unaffected by what the command does.
    // The wallet lock is held across both reads, so that they describe the same moment.
    WalletShape Shape()
    {
        WalletShape shape;
        LOCK(pwallet->cs_wallet);
        shape.mapAddressBook = pwallet->AddressBook();
        // Read from the wallet's records instead of from memory, so a script that was stored but
        // not shown in memory would be found too.
        shape.scripts = RecordsOfType("cscript");
        return shape;
    }
};

} // namespace

// Checks the assumptions that the later tables build on. If the fixture chain changes, this test
// fails first and points to the cause, instead of many wrong balances.
TEST_F(RPCWalletTest, FixtureHoldsTheChainsPaymentsAtTheirDepths)
{
    // Depth depends on the chain and the transactions on the wallet, so both locks are held, with
    // cs_main first.
    LOCK2(cs_main, pwalletMain->cs_wallet);
    EXPECT_EQ(nBestHeight, WCHAIN_TIP);
    for (const WalletChainPayment& payment : WCHAIN_PAYMENTS) {
        // Index 0 is the block's coinbase, so the payment to the wallet is transaction 1.
        const uint256 hash = WalletChainBlock(payment.nHeight).vtx[1].GetHash();
        ASSERT_EQ(pwalletMain->Transactions().count(hash), 1u) << payment.nHeight;
        // A payment in the tip block has depth 1, hence the added one.
        EXPECT_EQ(pwalletMain->Transactions().at(hash).GetDepthInMainChain(), WCHAIN_TIP - payment.nHeight + 1);
    }
    EXPECT_EQ(pwalletMain->LabelOf(FixtureKeyDest(WCHAIN_KEY_SMALL)), "small");
    // The change key belongs to the wallet but has no label. The address and account tests use it
    // as their example of that state.
    EXPECT_EQ(pwalletMain->AddressBook().count(FixtureKeyDest(WCHAIN_KEY_CHANGE)), 0u);
}

// On the fork the wallet's last payments lose their block, while the earlier ones keep theirs with
// a depth counted from the fork's tip.
TEST_F(RPCWalletForkTest, ForkLeavesTheLastPaymentsUnconfirmedAndOrphansACoinbase)
{
    // Called before the locks are taken for the checks; the returned reference is to the wallet's
    // own transaction.
    const CWalletTx& wtxOrphan = AddOrphanCoinbase(5 * COIN);
    LOCK2(cs_main, pwalletMain->cs_wallet);
    EXPECT_EQ(wtxOrphan.GetDepthInMainChain(), 0);
    EXPECT_TRUE(wtxOrphan.IsCoinBase());
    // Block 60 is not on the best chain here, so its payment is still in the wallet but back at
    // depth 0.
    EXPECT_EQ(pwalletMain->Transactions().at(WalletChainBlock(60).vtx[1].GetHash()).GetDepthInMainChain(), 0);
    // Block 58 lies on the best chain of the fork, so its payment keeps a positive depth, measured
    // from WCHAIN_FORK_TIP.
    EXPECT_EQ(pwalletMain->Transactions().at(WalletChainBlock(58).vtx[1].GetHash()).GetDepthInMainChain(), WCHAIN_FORK_TIP - 58 + 1);
}

// One text serves two purposes: help prints it, and a call with a wrong number of parameters fails
// with the very same text as its message. Both are checked against a single copy.
TEST_F(RPCWalletTest, HelpTextsAndParameterCounts)
{
    struct Case {
        const char* command;
        const char* help;
        // Depending on the command this is too many or too few: getinfo takes none and gets one,
        // while setaccount needs at least one and gets none.
        const char* tooMany; // parameters outside the range
    };
    const Case cases[] = {
        {"getinfo", "getinfo\nReturns an object containing various state info.", "[1]"},
        {"getnewaddress",
         "getnewaddress [account]\nReturns a new Dazuzedezuv address for receiving payments.  If [account] is specified "
         "(recommended), it is added to the address book so payments received with the address will be credited to "
         "[account].",
         "[\"a\",\"b\"]"},
        {"getaccountaddress",
         "getaccountaddress <account>\nReturns the current Dazuzedezuv address for receiving payments to this account.",
         "[]"},
        {"setaccount", "setaccount <dazuzedezuvaddress> <account>\nSets the account associated with the given address.",
         "[]"},
        {"getaccount", "getaccount <dazuzedezuvaddress>\nReturns the account associated with the given address.", "[]"},
        {"getaddressesbyaccount",
         "getaddressesbyaccount <account>\nReturns the list of addresses for the given account.", "[\"a\",\"b\"]"},
        {"validateaddress", "validateaddress <dazuzedezuvaddress>\nReturn information about <dazuzedezuvaddress>.", "[]"},
        {"createmultisig",
         "createmultisig <nrequired> <'[\"key\",\"key\"]'>\nCreates a multi-signature address and returns a json "
         "object\nwith keys:\naddress : dazuzedezuv address\nredeemScript : hex-encoded redemption script",
         "[1]"},
        {"addmultisigaddress",
         "addmultisigaddress <nrequired> <'[\"key\",\"key\"]'> [account]\nAdd a nrequired-to-sign multisignature "
         "address to the wallet\"\neach key is a Dazuzedezuv address or hex-encoded public key\nIf [account] is "
         "specified, assign address to [account].",
         "[1,[],\"a\",\"b\"]"},
        {"getbalance",
         "getbalance [account] [minconf=1]\nIf [account] is not specified, returns the server's total available "
         "balance.\nIf [account] is specified, returns the balance in the account.",
         "[\"a\",1,2]"},
        {"getreceivedbyaddress",
         "getreceivedbyaddress <dazuzedezuvaddress> [minconf=1]\nReturns the total amount received by "
         "<dazuzedezuvaddress> in transactions with at least [minconf] confirmations.",
         "[]"},
        {"getreceivedbyaccount",
         "getreceivedbyaccount <account> [minconf=1]\nReturns the total amount received by addresses with <account> "
         "in transactions with at least [minconf] confirmations.",
         "[\"a\",1,2]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RPCResult("help", Array{c.command}).get_str(), c.help) << c.command;
        // The count is checked before the values, so parameters such as 1 or "a" need not make
        // sense for the command.
        ExpectRPCError(CallTable(c.command, c.tooMany), ERR_MISC, c.help, c.command);
    }
}

// The keys are compared as one joined string, so their order counts as well as their presence. An
// unencrypted wallet must show no unlocked_until key.
TEST_F(RPCWalletTest, GetInfoKeysInOrderWithoutUnlockDeadline)
{
    const Object info = RPCResult("getinfo").get_obj();
    EXPECT_EQ(KeysOf(info), "version,protocolversion,walletversion,balance,blocks,timeoffset,connections,proxy,"
                            "difficulty,testnet,keypoololdest,keypoolsize,paytxfee,errors");
    EXPECT_EQ(find_value(info, "version").get_int(), 80402);
    EXPECT_EQ(find_value(info, "protocolversion").get_int(), 70001);
    // Compared with the wallet object instead of a fixed number, as are the balance and the oldest
    // key's time.
    EXPECT_EQ(find_value(info, "walletversion").get_int(), pwallet->nFeatureLevel);
    EXPECT_DOUBLE_EQ(find_value(info, "balance").get_real(), Coins(pwallet->GetBalance()));
    EXPECT_EQ(find_value(info, "blocks").get_int(), WCHAIN_TIP);
    EXPECT_EQ(find_value(info, "connections").get_int(), 0);
    EXPECT_EQ(find_value(info, "proxy").get_str(), "");
    EXPECT_TRUE(find_value(info, "testnet").get_bool());
    EXPECT_EQ(find_value(info, "keypoolsize").get_int(), KEYPOOL_SIZE + 1); // a top-up fills one more than -keypool
    EXPECT_EQ(find_value(info, "keypoololdest").get_int64(), pwallet->GetOldestKeyPoolTime());
    // The fee is read anew on each call: after this assignment 1234 units come back as 0.01234,
    // which is 1234 divided by 100,000 units per coin.
    nTransactionFee = 1234;
    EXPECT_DOUBLE_EQ(find_value(RPCResult("getinfo").get_obj(), "paytxfee").get_real(), 0.01234);
}

// Encryption adds one key, unlocked_until, between paytxfee and errors; the rest of the list is as
// for a plain wallet.
TEST_F(RPCWalletEncryptedTest, GetInfoReportsTheUnlockDeadline)
{
    const Object info = RPCResult("getinfo").get_obj();
    EXPECT_EQ(KeysOf(info), "version,protocolversion,walletversion,balance,blocks,timeoffset,connections,proxy,"
                            "difficulty,testnet,keypoololdest,keypoolsize,paytxfee,unlocked_until,errors");
    // Zero means that the wallet is locked, which is how this fixture starts.
    EXPECT_EQ(find_value(info, "unlocked_until").get_int64(), 0);

    // A timed unlock sets the deadline in seconds; a lock clears it.
    const int64_t nBefore = GetTimeMillis();
    ASSERT_TRUE(RPCResult("walletpassphrase", Array{PASSPHRASE.c_str(), 600}).is_null());
    const int64_t nAfter = GetTimeMillis();
    const int64_t nUntil = find_value(RPCResult("getinfo").get_obj(), "unlocked_until").get_int64();
    // The deadline is fixed at some moment between the two clock readings and cut to whole
    // seconds, so it must lie between both readings treated the same way. With a first reading of
    // 1,000,500 ms, the lower bound is 1,600,500 / 1000 = 1600.
    EXPECT_GE(nUntil, (nBefore + 600000) / 1000);
    EXPECT_LE(nUntil, (nAfter + 600000) / 1000);
    RPCResult("walletlock");
    // After the lock the old deadline must be gone, although its 600 seconds have not passed.
    EXPECT_EQ(find_value(RPCResult("getinfo").get_obj(), "unlocked_until").get_int64(), 0);
}

// The reply grows with what the wallet knows: validity alone, then ownership, then key or script
// details, and the account if there is a label.
TEST_F(RPCWalletTest, ValidateAddressDescribesWhatTheWalletKnows)
{
    // Gives one member as an address and two as hex keys, so both accepted forms go into a single
    // 2-of-3 script. The command also labels the new address "multi".
    const std::string strMultisig =
        RPCResult("addmultisigaddress", ParamsOf("[2, [\"" + AddressOfKey(WCHAIN_KEY_MAIN) + "\", \"" +
                                                 KeyHex(WCHAIN_KEY_SMALL) + "\", \"" + KeyHex(3) + "\"], \"multi\"]"))
            .get_str();
    struct Case {
        const char* what;
        std::string address;
        std::string keys;
    };
    // An address of the other network counts as invalid and gets the same single key as plain
    // nonsense. A foreign address is valid but reveals no public key, since the address holds only
    // a hash of it.
    const Case cases[] = {
        {"not an address", "nonsense", "isvalid"},
        {"the other network", MainNetAddressOfKey(WCHAIN_KEY_MAIN), "isvalid"},
        {"foreign", AddressOfKey(0), "isvalid,address,ismine"},
        {"own unlabelled key", AddressOfKey(WCHAIN_KEY_CHANGE), "isvalid,address,ismine,isscript,pubkey,iscompressed"},
        {"own labelled key", AddressOfKey(WCHAIN_KEY_MAIN), "isvalid,address,ismine,isscript,pubkey,iscompressed,account"},
        {"own 2-of-3 script", strMultisig, "isvalid,address,ismine,isscript,script,addresses,sigsrequired,account"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeysOf(RPCResult("validateaddress", Array{c.address}).get_obj()), c.keys) << c.what;

    const Object key = RPCResult("validateaddress", Array{AddressOfKey(WCHAIN_KEY_MAIN)}).get_obj();
    EXPECT_EQ(find_value(key, "address").get_str(), AddressOfKey(WCHAIN_KEY_MAIN));
    EXPECT_TRUE(find_value(key, "ismine").get_bool());
    EXPECT_FALSE(find_value(key, "isscript").get_bool());
    EXPECT_EQ(find_value(key, "pubkey").get_str(), KeyHex(WCHAIN_KEY_MAIN));
    EXPECT_TRUE(find_value(key, "iscompressed").get_bool());
    EXPECT_EQ(find_value(key, "account").get_str(), "main");
    // For a foreign address the ismine key is present with the value false, not left out.
    EXPECT_FALSE(find_value(RPCResult("validateaddress", Array{AddressOfKey(0)}).get_obj(), "ismine").get_bool());

    const Object script = RPCResult("validateaddress", Array{strMultisig}).get_obj();
    EXPECT_TRUE(find_value(script, "isscript").get_bool());
    EXPECT_EQ(find_value(script, "script").get_str(), "multisig");
    // The members come back as addresses in the order in which they were given, including the two
    // that were supplied as hex keys.
    EXPECT_EQ(write(find_value(script, "addresses")),
              write(Array{AddressOfKey(WCHAIN_KEY_MAIN), AddressOfKey(WCHAIN_KEY_SMALL), AddressOfKey(3)}));
    EXPECT_EQ(find_value(script, "sigsrequired").get_int(), 2);
    EXPECT_EQ(find_value(script, "account").get_str(), "multi");
}

// Builds the expected script by hand for the smallest case, one key of one, then derives the
// address from it, so both fields of the reply are checked independently of the command's own
// code.
TEST_F(RPCMultisigTest, CreateMultisigOneOfOneScriptAndScriptHashAddress)
{
    const Object o = RPCResult("createmultisig", ParamsOf("[1, [\"" + KeyHex(3) + "\"]]")).get_obj();
    EXPECT_EQ(KeysOf(o), "address,redeemScript");
    const std::string strScript = find_value(o, "redeemScript").get_str();
    // Read in order: 51 pushes the required count 1, 21 is hexadecimal for the 33 key bytes that
    // follow, the second 51 is the number of keys, and ae is the multisignature check.
    EXPECT_EQ(strScript, "51" "21" + KeyHex(3) + "51" "ae");
    std::vector<unsigned char> vch;
    ASSERT_TRUE(DecodeBase58Check(find_value(o, "address").get_str(), vch));
    // One version byte and the 20 bytes of the script's hash.
    ASSERT_EQ(vch.size(), 21u);
    // The version byte marks the address as a script address of the network under test.
    EXPECT_EQ(vch[0], 199);
    const std::vector<unsigned char> vchScript = ParseHex(strScript);
    const uint160 hash = ShaRipemdHash(vchScript.begin(), vchScript.end());
    // Compares the 20 bytes after the version byte with the hash computed from the returned
    // script, so address and script must belong together.
    EXPECT_TRUE(std::equal(vch.begin() + 1, vch.end(), hash.begin()));
    // An own address stands for its key; nothing is stored.
    const WalletShape before = Shape();
    const Object own = RPCResult("createmultisig", ParamsOf("[1, [\"" + AddressOfKey(WCHAIN_KEY_MAIN) + "\"]]")).get_obj();
    // The full public key appears in the script although only an address was given, so the command
    // looked it up in the wallet.
    EXPECT_EQ(find_value(own, "redeemScript").get_str(), "51" "21" + KeyHex(WCHAIN_KEY_MAIN) + "51" "ae");
    // Creating a script is a pure calculation: neither a label nor a script record may appear in
    // the wallet.
    EXPECT_TRUE(Shape() == before);
}

// Both commands must refuse the same bad key lists with the same message, and addmultisigaddress
// must do so before it stores anything.
TEST_F(RPCMultisigTest, MultisigRefusalsStoreNothing)
{
    std::string strSeventeen;
    // Joins keys 0 to 16 as quoted strings, with a comma before each but the first. Seventeen is
    // one more than the 16 allowed.
    for (int n = 0; n < 17; n++)
        strSeventeen += (n ? ",\"" : "\"") + KeyHex(n) + "\"";
    const std::string strKeyHex = KeyHex(3);
    // A well-formed script address with an arbitrary hash, so it passes the address check and
    // fails because it stands for no key.
    const std::string strScriptAddress = CTalvaneAddress(CScriptID(uint160(7))).ToString();
    struct Case {
        const char* what;
        std::string params;
        std::string message;
    };
    // The parameters have no outer brackets, so the loop can close the list as it is or add an
    // account name. Cutting two digits from the 66 leaves a 32-byte key; cutting one leaves 65
    // digits, which is not whole bytes. The expected messages begin with a space.
    const Case cases[] = {
        {"nrequired 0", "0, [\"" + strKeyHex + "\"]", "a multisignature address must require at least one key to redeem"},
        {"3 of 2 keys", "3, [\"" + strKeyHex + "\", \"" + KeyHex(4) + "\"]",
         "not enough keys supplied (got 2 keys, but need at least 3 to redeem)"},
        {"17 keys", "1, [" + strSeventeen + "]", "too many keys supplied (got 17, at most 16 allowed)"},
        {"a 32-byte key", "1, [\"" + strKeyHex.substr(2) + "\"]", " Invalid public key: " + strKeyHex.substr(2)},
        {"odd hex", "1, [\"" + strKeyHex.substr(1) + "\"]", " Invalid public key: " + strKeyHex.substr(1)},
        {"not hex", "1, [\"zz\"]", " Invalid public key: zz"},
        {"a script address", "1, [\"" + strScriptAddress + "\"]", strScriptAddress + " does not refer to a key"},
        {"a foreign address", "1, [\"" + AddressOfKey(0) + "\"]", "no full public key for address " + AddressOfKey(0)},
    };
    // Taken once before the loop, so the comparison afterwards covers every refused call together.
    const WalletShape before = Shape();
    for (const Case& c : cases) {
        ExpectRPCError(CallTable("createmultisig", "[" + c.params + "]"), ERR_MISC, c.message, c.what);
        ExpectRPCError(CallTable("addmultisigaddress", "[" + c.params + ", \"m\"]"), ERR_MISC, c.message, c.what);
    }
    EXPECT_TRUE(Shape() == before);
    // The key is valid here, so the star as account name is the sole reason for the refusal.
    ExpectRPCError(CallTable("addmultisigaddress", "[1, [\"" + strKeyHex + "\"], \"*\"]"), ERR_INVALID_ACCOUNT_NAME,
                   "Invalid account name", "star");
    EXPECT_TRUE(Shape() == before);
}

// An account's current address is handed out again until a payment to it is known, and then
// replaced by a new one, which is stable in its turn.
TEST_F(RPCWalletTest, AccountAddressStaysUntilPaidThenANewOne)
{
    // Runs for a named account and for the default account, whose name is the empty string.
    for (const std::string strAccount : {"savings", ""}) {
        const std::string strFirst = RPCResult("getaccountaddress", Array{strAccount}).get_str();
        EXPECT_EQ(RPCResult("getaccountaddress", Array{strAccount}).get_str(), strFirst) << strAccount;
        EXPECT_EQ(RPCResult("getaccount", Array{strFirst}).get_str(), strAccount);

        CScript script;
        script.SetDestination(CTalvaneAddress(strFirst).Get());
        // The null block hash leaves the payment outside any block, so an unconfirmed payment is
        // enough to use up the address. The outpoint number is the length of the name, 7 or 0, so
        // the two rounds spend different outputs and do not conflict.
        AddCrafted(UnsignedTx({ForeignOutPoint(strAccount.size())}, {CTxOut(3 * COIN, script)}), uint256());
        const std::string strNext = RPCResult("getaccountaddress", Array{strAccount}).get_str();
        EXPECT_NE(strNext, strFirst) << strAccount;
        EXPECT_EQ(RPCResult("getaccount", Array{strNext}).get_str(), strAccount);
        // Asking again without a further payment must not move on to yet another address.
        EXPECT_EQ(RPCResult("getaccountaddress", Array{strAccount}).get_str(), strNext);
    }
    ExpectRPCError(CallTable("getaccountaddress", "[\"*\"]"), ERR_INVALID_ACCOUNT_NAME, "Invalid account name", "star");
}

// Giving an account's current address to another account must not leave the first account pointing
// to it, so the first one gets a fresh address.
TEST_F(RPCWalletTest, SetAccountMovesTheCurrentAddressAndRelabels)
{
    const std::string strCurrent = RPCResult("getaccountaddress", Array{"old"}).get_str();
    EXPECT_TRUE(RPCResult("setaccount", Array{strCurrent, "new"}).is_null());
    EXPECT_EQ(RPCResult("getaccount", Array{strCurrent}).get_str(), "new");
    const std::string strOldNow = RPCResult("getaccountaddress", Array{"old"}).get_str();
    // Had the old account kept its address, payments meant for "old" would be credited to "new".
    EXPECT_NE(strOldNow, strCurrent);
    EXPECT_EQ(RPCResult("getaccount", Array{strOldNow}).get_str(), "old");

    // One parameter: the default account. An address outside the book only gets the label.
    RPCResult("setaccount", Array{strCurrent});
    EXPECT_EQ(RPCResult("getaccount", Array{strCurrent}).get_str(), "");
    // The size of the book shows that labelling a foreign address adds exactly one entry and
    // creates no replacement address.
    const size_t nBook = LockedAddressBook(*pwallet).size();
    RPCResult("setaccount", Array{AddressOfKey(0), "friend"});
    EXPECT_EQ(LockedAddressBook(*pwallet).size(), nBook + 1);
    EXPECT_EQ(RPCResult("getaccount", Array{AddressOfKey(0)}).get_str(), "friend");
    // An address without a label is reported with an empty account, the same answer as for the
    // default account, and not as an error.
    EXPECT_EQ(RPCResult("getaccount", Array{AddressOfKey(5)}).get_str(), "");

    struct Case {
        const char* command;
        Array params;
        int nCode;
        const char* message;
    };
    // Covers three kinds of refusal: an address that is nonsense or of the other network, the
    // reserved account name "*", and a value of the wrong JSON type, which is reported by type
    // before it is read as an address.
    const Case cases[] = {
        {"setaccount", Array{"nonsense", "x"}, ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address"},
        {"setaccount", Array{MainNetAddressOfKey(0), "x"}, ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address"},
        {"setaccount", Array{AddressOfKey(0), "*"}, ERR_INVALID_ACCOUNT_NAME, "Invalid account name"},
        {"getaccount", Array{"nonsense"}, ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address"},
        {"getaddressesbyaccount", Array{"*"}, ERR_INVALID_ACCOUNT_NAME, "Invalid account name"},
        {"getnewaddress", Array{"*"}, ERR_INVALID_ACCOUNT_NAME, "Invalid account name"},
        {"setaccount", Array{1, "x"}, ERR_MISC, "value is type int, expected str"},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallInProcess(c.command, c.params);
        EXPECT_TRUE(r.fError) << c.command << " " << c.message;
        EXPECT_EQ(r.nCode, c.nCode) << c.command << " " << c.message;
        EXPECT_EQ(r.strMessage, c.message) << c.command;
    }
    // The refused relabelling to "*" must have left the earlier label in place.
    EXPECT_EQ(RPCResult("getaccount", Array{AddressOfKey(0)}).get_str(), "friend");
}

// A new address is entered in the book even without an account name, and the list for an account
// follows the order of the book's keys, not the order of creation.
TEST_F(RPCWalletTest, NewAddressesEnterTheBookInKeyOrder)
{
    const std::string strDefault = RPCResult("getnewaddress").get_str();
    EXPECT_EQ(LockedAddressBook(*pwallet).count(CTalvaneAddress(strDefault).Get()), 1u);
    EXPECT_EQ(RPCResult("getaccount", Array{strDefault}).get_str(), "");
    const std::string strMain = RPCResult("getnewaddress", Array{"main"}).get_str();
    // A foreign address is described by three keys, so more than three show that the wallet holds
    // the new address as its own.
    EXPECT_TRUE(RPCResult("validateaddress", Array{strMain}).get_obj().size() > 3);

    std::vector<std::pair<CDestination, std::string> > vExpected;
    // Collects the expected entries by walking the book itself, which yields them in key order
    // whatever the new random key turns out to be.
    for (const auto& item : LockedAddressBook(*pwallet))
        if (item.second == "main")
            vExpected.push_back(item);
    // The two are the fixture's own "main" address and the one just created.
    ASSERT_EQ(vExpected.size(), 2u);
    EXPECT_EQ(write(RPCResult("getaddressesbyaccount", Array{"main"})),
              write(Array{CTalvaneAddress(vExpected[0].first).ToString(), CTalvaneAddress(vExpected[1].first).ToString()}));
    // An unknown account gives an empty list, not an error.
    EXPECT_EQ(write(RPCResult("getaddressesbyaccount", Array{"nobody"})), "[]");
}

// A label whose record the wallet file refuses (as a full disk does) is the command's wallet
// error, never a success; the key pool is full, so the label is the only write that can fail.
TEST_F(RPCWalletTest, LabelCommandsReportAWriteThatDidNotReachTheFile)
{
    // Without a file behind the wallet there would be no write to fail, and the test would prove
    // nothing.
    ASSERT_TRUE(pwallet->fBackedByFile);
    const struct {
        const char* command;
        Array params;
    } cases[] = {
        {"getnewaddress", Array{"lost"}},
        {"getaccountaddress", Array{"lost"}},
        {"setaccount", Array{AddressOfKey(5), "lost"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Done before the fault is planned, so that refilling the pool is not the write that
        // fails. It is repeated for each command because the previous one may have taken a key.
        ASSERT_TRUE(pwallet->TopUpKeyPool());
        // The plan lasts for one round of the loop, so the top-up at the start of the next round
        // can write again.
        DBFaultPlan plan;
        plan.FailAt(DBFault::Write, 1, true);
        const RPCOutcome r = CallInProcess(c.command, c.params);
        // Makes sure that the fault hit the write it was meant for, and that the command gave up
        // after it instead of writing further.
        EXPECT_EQ(plan.Calls(DBFault::Write), 1) << "the label's record is the command's first write";
        ExpectRPCError(r, ERR_WALLET, "Error: the address book entry could not be written to the wallet file", c.command);
    }
    // With the file writable again the same commands succeed.
    EXPECT_FALSE(CallInProcess("getnewaddress", Array{"kept"}).fError);
    EXPECT_FALSE(CallInProcess("setaccount", Array{AddressOfKey(5), "kept"}).fError);
}

// A locked wallet cannot make new keys, so each address takes one from the pool and nothing
// replaces it.
TEST_F(RPCWalletEncryptedTest, AnEmptyPoolOfALockedWalletRunsOut)
{
    // Every call must succeed while a key is left. The assertion also ends the loop if the pool
    // stops shrinking because of an error.
    while (!LockedKeyPool(*pwallet).empty())
        ASSERT_FALSE(CallInProcess("getnewaddress").fError);
    const std::string strRanOut = "Error: Keypool ran out, please call keypoolrefill first";
    ExpectRPCError(CallInProcess("getnewaddress"), ERR_KEYPOOL_RAN_OUT, strRanOut, "getnewaddress");
    ExpectRPCError(CallInProcess("getaccountaddress", Array{"fresh"}), ERR_KEYPOOL_RAN_OUT, strRanOut, "getaccountaddress");
    // "main" has no current key yet, so moving its address away needs one for it.
    ExpectRPCError(CallInProcess("setaccount", Array{AddressOfKey(WCHAIN_KEY_MAIN), "other"}), ERR_KEYPOOL_RAN_OUT,
                   strRanOut, "setaccount");
    // The failed move must leave the old label: the need for a new key has to be settled before
    // the address is relabelled.
    EXPECT_EQ(RPCResult("getaccount", Array{AddressOfKey(WCHAIN_KEY_MAIN)}).get_str(), "main");
}

// Each expected figure is put together from the parts of the wallet's history below, so a wrong
// result can be traced to the part that was counted wrongly.
TEST_F(RPCWalletTest, BalancesByAccountAndDepth)
{
    // The wallet's confirmed history: the coinbases of blocks 2, 41 and 42 (42 immature), the 200
    // small coins, the foreign payments, and the spend of block 25 (100,000 coins out, no fee,
    // its change skipped), which counts against the default account.
    const int64_t nCoinbases = 3 * FIXTURE_BLOCK_VALUE;
    // These coins carry the label "small", so they make up that account's whole balance.
    const int64_t nSmall = WCHAIN_SMALL_COUNT * WCHAIN_SMALL_VALUE;
    // The four foreign payments total 15,000 coins: 4,000 belong to "forked", the other 11,000 to
    // "main".
    const int64_t nPaid = (1000 + 2000 + 4000 + 8000) * COIN;
    struct Case {
        Array params;
        int64_t nExpected;
    };
    // A minimum depth filters receipts but not spends. At depth 6 only the 1,000 payment of the
    // four is left, and at depth 100 no receipt counts at all while the spend still does, so the
    // result is negative. For "main" a depth of 2 drops the 8,000 payment in the tip block,
    // leaving 1,000 + 2,000. The star counts all three coinbases, the immature one included.
    const Case cases[] = {
        {Array{}, pwallet->GetBalance()},
        {Array{"*"}, nCoinbases + nSmall + nPaid - WCHAIN_SPEND_PAYMENT},
        {Array{"*", 0}, nCoinbases + nSmall + nPaid - WCHAIN_SPEND_PAYMENT},
        {Array{"*", 6}, nCoinbases + nSmall + 1000 * COIN - WCHAIN_SPEND_PAYMENT},
        {Array{"*", 100}, -WCHAIN_SPEND_PAYMENT},
        {Array{"main"}, nCoinbases + (1000 + 2000 + 8000) * COIN},
        {Array{"main", 2}, nCoinbases + (1000 + 2000) * COIN},
        {Array{"small"}, nSmall},
        {Array{"forked", 3}, 0},
        {Array{""}, -WCHAIN_SPEND_PAYMENT},
        {Array{"nobody"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RPCResult("getbalance", c.params).get_real(), Coins(c.nExpected)) << write(c.params);
    // Without a parameter: the spendable total, which leaves the immature coinbase out.
    EXPECT_EQ(pwallet->GetBalance(), nCoinbases - FIXTURE_BLOCK_VALUE - WCHAIN_SPEND_PAYMENT + nSmall + nPaid);

    // A move is pure bookkeeping between accounts and creates no transaction.
    ASSERT_EQ(RPCResult("move", Array{"", "small", 2.5}).get_bool(), true);
    // The default account was already at minus the 100,000 coins of the spend, so it goes to
    // -100,002.5. A move may therefore take an account further below zero.
    EXPECT_DOUBLE_EQ(RPCResult("getbalance", Array{""}).get_real(), Coins(-WCHAIN_SPEND_PAYMENT) - 2.5);
    EXPECT_DOUBLE_EQ(RPCResult("getbalance", Array{"small"}).get_real(), Coins(nSmall) + 2.5);
    // Accounting entries leave the wallet-wide figures alone.
    EXPECT_DOUBLE_EQ(RPCResult("getbalance", Array{"*", 100}).get_real(), Coins(-WCHAIN_SPEND_PAYMENT));
    // The type of the depth is checked for the star form too, so a text value is refused instead
    // of being read as a number.
    ExpectRPCError(CallInProcess("getbalance", Array{"*", "x"}), ERR_MISC, "value is type str, expected int", "minconf");
}

// These commands count incoming payments only. Spending does not reduce them, and the coinbases
// that make up part of the balance of "main" are left out.
TEST_F(RPCWalletTest, ReceivedByAddressAndAccountLeaveCoinbasesOut)
{
    struct Case {
        const char* command;
        Array params;
        int64_t nExpected;
    };
    // The 1,000 payment sits at depth 6, so it counts with a minimum of 6 and no longer with 7.
    // The change output counts when its address is asked for, but the default account still shows
    // 0, because an address without a label belongs to no account here.
    const Case cases[] = {
        {"getreceivedbyaddress", Array{AddressOfKey(WCHAIN_KEY_MAIN)}, (1000 + 2000 + 8000) * COIN},
        {"getreceivedbyaddress", Array{AddressOfKey(WCHAIN_KEY_MAIN), 6}, 1000 * COIN},
        {"getreceivedbyaddress", Array{AddressOfKey(WCHAIN_KEY_MAIN), 7}, 0},
        {"getreceivedbyaddress", Array{AddressOfKey(WCHAIN_KEY_SMALL)}, WCHAIN_SMALL_COUNT * WCHAIN_SMALL_VALUE},
        {"getreceivedbyaddress", Array{AddressOfKey(WCHAIN_KEY_CHANGE)}, WCHAIN_SPEND_CHANGE},
        {"getreceivedbyaddress", Array{AddressOfKey(0), "not a number"}, 0}, // foreign: minconf unread
        {"getreceivedbyaccount", Array{"main"}, (1000 + 2000 + 8000) * COIN},
        {"getreceivedbyaccount", Array{"main", 4}, 1000 * COIN},
        {"getreceivedbyaccount", Array{"forked"}, 4000 * COIN},
        {"getreceivedbyaccount", Array{"forked", 3}, 0},
        {"getreceivedbyaccount", Array{""}, 0}, // the change key carries no label
        {"getreceivedbyaccount", Array{"nobody"}, 0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(RPCResult(c.command, c.params).get_real(), Coins(c.nExpected)) << c.command << write(c.params);

    ExpectRPCError(CallInProcess("getreceivedbyaddress", Array{"nonsense"}), ERR_INVALID_ADDRESS_OR_KEY,
                   "Invalid Dazuzedezuv address", "address");
    ExpectRPCError(CallInProcess("getreceivedbyaccount", Array{"*"}), ERR_INVALID_ACCOUNT_NAME, "Invalid account name",
                   "star");
    // A foreign address labelled in the book is not the wallet's: nothing counts for it.
    RPCResult("setaccount", Array{AddressOfKey(0), "main"});
    // The label adds the foreign address to "main", yet the sum stays at 11,000, so ownership is
    // checked in addition to the label.
    EXPECT_DOUBLE_EQ(RPCResult("getreceivedbyaccount", Array{"main"}).get_real(), Coins((1000 + 2000 + 8000) * COIN));
}

// Follows what the fork did to the payments: those without a block count with a minimum depth of 0
// and vanish with the default of 1.
TEST_F(RPCWalletForkTest, ReceivedAmountsFollowTheBestChain)
{
    EXPECT_DOUBLE_EQ(RPCResult("getreceivedbyaccount", Array{"forked"}).get_real(), 0.0);
    // The same 4,000 coins that were missing above are still known to the wallet, just
    // unconfirmed.
    EXPECT_DOUBLE_EQ(RPCResult("getreceivedbyaccount", Array{"forked", 0}).get_real(), 4000.0);
    EXPECT_DOUBLE_EQ(RPCResult("getreceivedbyaddress", Array{AddressOfKey(WCHAIN_KEY_MAIN), 0}).get_real(), 11000.0);
    // Only the 1,000 and 2,000 payments are still in the best chain; the 8,000 one has lost its
    // block, which takes 11,000 down to 3,000.
    EXPECT_DOUBLE_EQ(RPCResult("getreceivedbyaddress", Array{AddressOfKey(WCHAIN_KEY_MAIN)}).get_real(), 3000.0);
    // An orphaned coinbase counts nowhere.
    AddOrphanCoinbase(7 * COIN);
    // Unchanged even at minimum depth 0, where an ordinary unconfirmed payment would have been
    // added.
    EXPECT_DOUBLE_EQ(RPCResult("getreceivedbyaddress", Array{AddressOfKey(WCHAIN_KEY_MAIN), 0}).get_real(), 11000.0);
}

// Safe mode is judged per command before the command runs, so the table lists which ones stay
// available. The line is not simply between reading and writing: setaccount stays allowed while
// getaccount is refused.
TEST_F(RPCWalletTest, SafeModeRefusesTheWalletsReadsAndEveryPayment)
{
    SetArg("-testsafemode", "1");
    const std::string strOwn = AddressOfKey(WCHAIN_KEY_MAIN);
    // Uses a hex key, so the same parameters are valid for createmultisig and addmultisigaddress,
    // and the different outcome comes from safe mode alone.
    const std::string strKeys = "[1, [\"" + KeyHex(3) + "\"]]";
    struct Case {
        const char* command;
        std::string params;
        bool fAllowed;
    };
    // The refused payment commands have parameters that could fail for other reasons, such as the
    // empty recipient list of sendmany, so the expected code also shows that safe mode is checked
    // first.
    const Case cases[] = {
        {"getinfo", "[]", true},
        {"getnewaddress", "[]", true},
        {"getaccountaddress", "[\"a\"]", true},
        {"setaccount", "[\"" + strOwn + "\", \"main\"]", true},
        {"getaddressesbyaccount", "[\"main\"]", true},
        {"validateaddress", "[\"" + strOwn + "\"]", true},
        {"createmultisig", strKeys, true},
        {"getaccount", "[\"" + strOwn + "\"]", false},
        {"addmultisigaddress", strKeys, false},
        {"getbalance", "[]", false},
        {"getreceivedbyaddress", "[\"" + strOwn + "\"]", false},
        {"getreceivedbyaccount", "[\"main\"]", false},
        {"sendtoaddress", "[\"" + AddressOfKey(5) + "\", 1]", false},
        {"sendfrom", "[\"main\", \"" + AddressOfKey(5) + "\", 1]", false},
        {"sendmany", "[\"main\", {}]", false},
        {"move", "[\"a\", \"b\", 1]", false},
        {"lockunspent", "[true]", false},
        {"listlockunspent", "[]", false},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable(c.command, c.params);
        // The message is printed on a mismatch, so an allowed command that failed for a different
        // reason can be recognised.
        EXPECT_EQ(r.fError, !c.fAllowed) << c.command << ": " << r.strMessage;
        if (!c.fAllowed) {
            EXPECT_EQ(r.nCode, ERR_SAFE_MODE) << c.command;
            EXPECT_EQ(r.strMessage, "Safe mode: test") << c.command;
        }
    }
}

// createmultisig answers while another thread holds cs_main; a wallet command waits for it.
TEST_F(RPCWalletTest, CreateMultisigRunsWithoutTheNodesLocks)
{
    // Names the key by address, so the command has to consult the wallet and still must not need
    // cs_main.
    const Array params = ParamsOf("[1, [\"" + AddressOfKey(WCHAIN_KEY_MAIN) + "\"]]");
    // Declared outside the locked block, because getbalance can finish only after cs_main has been
    // released; its result is collected after the block.
    std::future<RPCOutcome> balance;
    {
        LOCK(cs_main);
        // Forced onto its own thread. A deferred call would run on this one, which already holds
        // the lock, and would show nothing about waiting.
        std::future<RPCOutcome> multisig = std::async(std::launch::async, [&] { return CallInProcess("createmultisig", params); });
        ASSERT_EQ(multisig.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(multisig.get().fError);
        // Returns once the other thread has gone to sleep, so the check that follows does not
        // merely catch a thread that has not started yet.
        balance = StartUntilAsleep([] { return CallInProcess("getbalance"); });
        // A wait of zero only asks for the state: the call must still be unfinished.
        EXPECT_EQ(balance.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
            << "answered while cs_main was held";
    }
    // With the lock released, the same call must complete, which shows that cs_main was what held
    // it up.
    ASSERT_EQ(balance.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(balance.get().fError);
}
