// The raw-transaction commands through the command table on a node core with the linear fixture
// chain: usage texts and refusals, the JSON forms of transactions and output scripts, building,
// decoding, fetching and sending transactions signed at run time with the fixture keys.
#include "net/relay.h"
#include "node/main.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcrawtransaction.h"
#include "rpc/rpctable.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/node/nullwallet_fixture.h"
#include "util/strencodings.h"
#include "util/streams.h"
#include "util/version.h"

#include <gtest/gtest.h>

using namespace json;

namespace {

// The address prefix depends on the global fTestNet while ToString runs, so the flag is set for
// the encoding only and then put back. Later code in the same test therefore still sees the
// network it started with.
std::string AddressOf(const CDestination& dest, bool fTestNetAddress = true)
{
    const bool fSaved = fTestNet;
    fTestNet = fTestNetAddress;
    const std::string str = CTalvaneAddress(dest).ToString();
    fTestNet = fSaved;
    return str;
}

// Passing false gives the same key's address for the other network. The create test uses that form
// as a well-formed address that must still be refused.
std::string KeyAddress(int n, bool fTestNetAddress = true)
{
    return FixtureAddressOn(n, fTestNetAddress);
}

// The script address of the fixture multisig redeem script.
std::string MultisigAddress()
{
    // The hash covers the whole serialized redeem script, so the result names the same script as
    // FixtureP2SH(). The create test relies on this when it pays to this address and compares the
    // output script.
    const CScript redeem = FixtureMultisigRedeem();
    return AddressOf(CScriptID(ShaRipemdHash(redeem.begin(), redeem.end())));
}


// The usage texts are compared in full, both as help output and as error messages, so a change of
// even one character in a command's help must be repeated here. Lines are joined by a newline and
// the last one has none.
const char* const CREATE_USAGE =
    "createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}\n"
    "Create a transaction spending given inputs\n"
    "(array of objects containing transaction id and output number),\n"
    "sending to given address(es).\n"
    "Returns hex-encoded raw transaction.\n"
    "Note that the transaction's inputs are not signed, and\n"
    "it is not stored in the wallet or transmitted to the network.";
const char* const DECODE_USAGE =
    "decoderawtransaction <hex string>\n"
    "Return a JSON object representing the serialized, hex-encoded transaction.";
const char* const GET_USAGE =
    "getrawtransaction <txid> [verbose=0]\n"
    "If verbose=0, returns a string that is\n"
    "serialized, hex-encoded data for <txid>.\n"
    "If verbose is non-zero, returns an Object\n"
    "with information about <txid>.";
const char* const SEND_USAGE =
    "sendrawtransaction <hex string>\n"
    "Submits raw transaction (serialized, hex-encoded) to local node and network.";
const char* const SIGN_USAGE =
    "signrawtransaction <hex string> [{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,\"redeemScript\":hex},...] "
    "[<privatekey1>,...] [sighashtype=\"ALL\"]\n"
    "Sign inputs for raw transaction (serialized, hex-encoded).\n"
    "Second optional argument (may be null) is an array of previous transaction outputs that\n"
    "this transaction depends on but may not yet be in the block chain.\n"
    "Third optional argument (may be null) is an array of base58-encoded private\n"
    "keys that, if given, will be the only keys used to sign the transaction.\n"
    "Fourth optional argument is a string that is one of six values; ALL, NONE, SINGLE or\n"
    "ALL|ANYONECANPAY, NONE|ANYONECANPAY, SINGLE|ANYONECANPAY.\n"
    "Returns json object with keys:\n"
    "  hex : raw transaction with signature(s) (hex-encoded string)\n"
    "  complete : 1 if transaction has a complete set of signature (0 if not)";

} // namespace

// A wrong number of parameters must give exactly the text that help gives, with the code ERR_MISC.
// The counts lie just outside the accepted range: signrawtransaction takes one to four, so it is
// tried with none and with five, while getrawtransaction takes one or two and is tried with none
// and with three.
TEST(RawTransactionCommands, UsageTextsForHelpAndWrongCounts)
{
    struct Case {
        const char* command;
        const char* usage;
        std::vector<const char*> vBadCounts;
    };
    const Case cases[] = {
        {"createrawtransaction", CREATE_USAGE, {"[]", "[[]]", "[[], {}, 1]"}},
        {"decoderawtransaction", DECODE_USAGE, {"[]", "[\"00\", 1]"}},
        {"getrawtransaction", GET_USAGE, {"[]", "[\"00\", 1, 2]"}},
        {"sendrawtransaction", SEND_USAGE, {"[]", "[\"00\", 1]"}},
        {"signrawtransaction", SIGN_USAGE, {"[]", "[\"00\", null, null, null, null]"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableRPC.help(c.command), c.usage);
        for (const char* params : c.vBadCounts)
            ExpectRPCError(CallTable(c.command, params), ERR_MISC, c.usage, std::string(c.command) + " " + params);
    }
    // The command list shows each first line.
    const std::string strList = tableRPC.help("");
    // The newlines on both sides make the search match a complete line. It would fail if the list
    // showed the command's name alone, or ran the rest of the usage text onto the same line.
    EXPECT_NE(strList.find("\ndecoderawtransaction <hex string>\n"), std::string::npos) << strList;
    EXPECT_NE(strList.find("\nsendrawtransaction <hex string>\n"), std::string::npos) << strList;
}

TEST(RawTransactionCommands, RefusedInSafeMode)
{
    NodeEnv env;
    // The setting lives in the global argument map, so it outlasts this call and has to be erased
    // again before the test ends.
    SetArg("-testsafemode", "1");
    const char* const commands[] = {"createrawtransaction", "decoderawtransaction", "getrawtransaction",
                                    "sendrawtransaction", "signrawtransaction"};
    for (const char* command : commands) {
        // The empty list would be a wrong count for all five commands. Getting ERR_SAFE_MODE
        // instead of ERR_MISC shows that the safe mode check comes before the command looks at its
        // parameters.
        const RPCOutcome r = CallTable(command, "[]");
        EXPECT_EQ(r.nCode, ERR_SAFE_MODE) << command;
        // Only the 11 characters of the prefix are compared, and the reason that follows it is
        // left open.
        EXPECT_EQ(r.strMessage.compare(0, 11, "Safe mode: "), 0) << r.strMessage;
    }
    mapArgs.erase("-testsafemode");
    // The same call without the setting reaches the usage error, which shows that the refusals
    // above came from safe mode alone.
    EXPECT_EQ(CallTable("decoderawtransaction", "[]").nCode, ERR_MISC);
}

// Each message starts with the name the command gives its parameter, so the wording differs
// between commands. A value that is not a string, such as 1 or null, and a missing txid are both
// shown as empty quotes. Empty text, an odd number of digits, a leading space and a 0x prefix are
// refused too.
TEST(RawTransactionCommands, HexParametersNameThemselves)
{
    NodeEnv env;
    struct Case {
        const char* command;
        std::string params;
        std::string message;
    };
    // These are 64 valid digits, the length of a transaction hash, so in the second case only the
    // 0x in front can be the cause of the refusal.
    const std::string strHash(64, 'a');
    const Case cases[] = {
        {"getrawtransaction", "[1]", "parameter 1 must be hexadecimal string (not '')"},
        {"getrawtransaction", "[\"0x" + strHash + "\"]", "parameter 1 must be hexadecimal string (not '0x" + strHash + "')"},
        {"getrawtransaction", "[\"abc\"]", "parameter 1 must be hexadecimal string (not 'abc')"},
        {"getrawtransaction", "[\"\"]", "parameter 1 must be hexadecimal string (not '')"},
        {"getrawtransaction", "[\" ab\"]", "parameter 1 must be hexadecimal string (not ' ab')"},
        {"sendrawtransaction", "[\"0g\"]", "parameter must be hexadecimal string (not '0g')"},
        {"decoderawtransaction", "[null]", "argument must be hexadecimal string (not '')"},
        {"createrawtransaction", "[[{\"txid\":\"0x00\",\"vout\":0}], {}]", "txid must be hexadecimal string (not '0x00')"},
        {"createrawtransaction", "[[{\"vout\":0}], {}]", "txid must be hexadecimal string (not '')"},
        {"signrawtransaction", "[\"\"]", "argument 1 must be hexadecimal string (not '')"},
    };
    for (const Case& c : cases)
        ExpectRPCError(CallTable(c.command, c.params), ERR_INVALID_PARAMETER, c.message, c.params);
}

TEST(RawTransactionCommands, CreateBuildsInputsThenOutputs)
{
    NodeEnv env;
    const std::string strTxid = LinearBlock(10).vtx[0].GetHash().GetHex();
    const std::string strAddr1 = KeyAddress(1);
    const std::string strScriptAddr = MultisigAddress();
    struct Case {
        std::string params;
        int nCode; // 0: accepted
        std::string message;
    };
    // Builds the JSON text of one input. The output number is pasted in as written, so a case can
    // pass an integer, a real or a quoted string, and empty text leaves the vout key out
    // altogether.
    auto In = [&](const std::string& strVout) { return "{\"txid\":" + Quoted(strTxid) + (strVout.empty() ? "" : ",\"vout\":" + strVout) + "}"; };
    // An output number that is not a JSON integer is reported as a missing key, so 1.0 and "1" get
    // the same message as no vout at all. Zero is accepted although the message for -1 says
    // positive. The repeated address has two different amounts, and the JSON object keeps both
    // entries, which is how the duplicate reaches the command.
    const Case cases[] = {
        {"[[], {}]", 0, ""},
        {"[[" + In("0") + "], {}]", 0, ""},
        {"[[" + In("-1") + "], {}]", ERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive"},
        {"[[" + In("4294967296") + "], {}]", 0, ""}, // the low 32 bits: index 0
        {"[[" + In("1.0") + "], {}]", ERR_INVALID_PARAMETER, "Invalid parameter, missing vout key"},
        {"[[" + In("\"1\"") + "], {}]", ERR_INVALID_PARAMETER, "Invalid parameter, missing vout key"},
        {"[[" + In("") + "], {}]", ERR_INVALID_PARAMETER, "Invalid parameter, missing vout key"},
        {"[[1], {}]", ERR_MISC, "value is type int, expected obj"},
        {"[{}, {}]", ERR_TYPE, "Expected type array, got obj"},
        {"[[], null]", ERR_TYPE, "Expected type obj, got null"},
        {"[[], {" + Quoted(strAddr1) + ":0}]", ERR_TYPE, "Invalid amount"},
        {"[[], {" + Quoted(strAddr1) + ":21000001}]", ERR_TYPE, "Invalid amount"},
        {"[[], {" + Quoted(strAddr1) + ":1, " + Quoted(strAddr1) + ":2}]", ERR_INVALID_PARAMETER,
         "Invalid parameter, duplicated address: " + strAddr1},
        {"[[], {" + Quoted(KeyAddress(1, false)) + ":1}]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address: " + KeyAddress(1, false)},
        {"[[], {\"x\":1}]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address: x"},
        // Every input is checked before the first output.
        {"[[" + In("0") + "," + In("-5") + "], {\"x\":0}]", ERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive"},
    };
    // Accepted cases are checked here only for the absence of an error. The bytes and fields of
    // the result are checked after the loop.
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("createrawtransaction", c.params);
        if (c.nCode == 0)
            EXPECT_FALSE(r.fError) << c.params << ": " << r.strMessage;
        else
            ExpectRPCError(r, c.nCode, c.message, c.params);
    }
    // Ten bytes make up the empty transaction: 01000000 is version 1 in little-endian order, 00
    // the input count, 00 the output count and 00000000 the lock time. A version 1 transaction has
    // no comment field in its serialized form.
    EXPECT_EQ(CallTable("createrawtransaction", "[[], {}]").result.get_str(), "01000000000000000000");

    // The two inputs and two outputs are given in a fixed order, and the checks below go by
    // position, so they also show that the command keeps the caller's order.
    const RPCOutcome r = CallTable("createrawtransaction", "[[" + In("4294967296") + "," + In("7") + "], {" + Quoted(strAddr1) +
                                                             ":1.5, " + Quoted(strScriptAddr) + ":0.00001}]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    const CTransaction tx = TxFromHex(r.result.get_str());
    EXPECT_EQ(tx.nVersion, 1);
    EXPECT_EQ(tx.nLockTime, 0u);
    EXPECT_TRUE(tx.strTxComment.empty());
    ASSERT_EQ(tx.vin.size(), 2u);
    // The index given was 4294967296, which is 2 to the power 32. Its low 32 bits are all zero, so
    // the input points at output 0.
    EXPECT_EQ(tx.vin[0].prevout, COutPoint(LinearBlock(10).vtx[0].GetHash(), 0));
    EXPECT_EQ(tx.vin[1].prevout.n, 7u);
    // The script stays empty because this command does not sign; the sequence number has its
    // highest value.
    EXPECT_TRUE(tx.vin[1].scriptSig.empty());
    EXPECT_EQ(tx.vin[1].nSequence, 0xffffffffu);
    ASSERT_EQ(tx.vout.size(), 2u);
    // One coin is 100000 of the smallest units, so 1.5 becomes 150000 and 0.00001 becomes 1, the
    // smallest amount above zero.
    EXPECT_EQ(tx.vout[0].nValue, 150000);
    EXPECT_EQ(tx.vout[0].scriptPubKey, FixtureP2PKH(1));
    EXPECT_EQ(tx.vout[1].nValue, 1);
    EXPECT_EQ(tx.vout[1].scriptPubKey, FixtureP2SH());
}

// Calls ScriptPubKeyToJSON directly, so scripts can be tested without wrapping each in a
// transaction.
TEST(RawTransactionCommands, ScriptForms)
{
    NodeEnv env;
    const CPubKey pubkey = FixtureKey(1).GetPubKey();
    CScript scriptPubKey;
    // This output carries the bare public key instead of its hash, yet the address shown is the
    // one that belongs to the key's hash, KeyAddress(1).
    scriptPubKey << pubkey.Raw() << OP_CHECKSIG;
    CScript scriptMultisig;
    // A bare multisig script lists its public keys openly, so reqSigs is 2 and all three addresses
    // appear in script order. The scripthash case reports 1 and a single address, because the
    // output holds only a hash of the redeem script.
    ASSERT_TRUE(scriptMultisig.SetMultisig(2, {FixtureKey(2), FixtureKey(3), FixtureKey(4)}));
    // OP_RETURN followed by a two-byte push fits none of the known forms. Like the empty script,
    // it still gets asm, hex and type, but no signature count or addresses.
    const CScript scriptOdd = CScript() << OP_RETURN << std::vector<unsigned char>{1, 2};
    struct Case {
        CScript script;
        const char* type;
        int nReqSigs; // 0: no "reqSigs" and no "addresses"
        std::vector<std::string> vAddresses;
    };
    const Case cases[] = {
        {scriptPubKey, "pubkey", 1, {KeyAddress(1)}},
        {FixtureP2PKH(5), "pubkeyhash", 1, {KeyAddress(5)}},
        {FixtureP2SH(), "scripthash", 1, {MultisigAddress()}},
        {scriptMultisig, "multisig", 2, {KeyAddress(2), KeyAddress(3), KeyAddress(4)}},
        {scriptOdd, "nonstandard", 0, {}},
        {CScript(), "nonstandard", 0, {}},
    };
    for (const Case& c : cases) {
        Object o;
        ScriptPubKeyToJSON(c.script, o);
        // The comparison covers the order of the members as well as their names, so reqSigs has to
        // be written before type.
        EXPECT_EQ(KeysOf(o), c.nReqSigs ? "asm,hex,reqSigs,type,addresses" : "asm,hex,type") << c.type;
        EXPECT_EQ(find_value(o, "asm").get_str(), c.script.ToString());
        EXPECT_EQ(find_value(o, "hex").get_str(), HexStr(c.script.begin(), c.script.end()));
        EXPECT_EQ(find_value(o, "type").get_str(), c.type);
        // A nonstandard script has no further members, and reading reqSigs as an integer from the
        // null that find_value returns would throw.
        if (!c.nReqSigs)
            continue;
        EXPECT_EQ(find_value(o, "reqSigs").get_int(), c.nReqSigs) << c.type;
        std::vector<std::string> vAddresses;
        for (const Value& v : find_value(o, "addresses").get_array())
            vAddresses.push_back(v.get_str());
        EXPECT_EQ(vAddresses, c.vAddresses) << c.type;
    }
}

TEST(RawTransactionCommands, DecodeShowsTheTransactionWithoutBlockMembers)
{
    NodeEnv env;
    const CTransaction& txComment = LinearBlock(23).vtx[2];
    // The tx-comment checks below need a version 2 transaction, so the test stops here if the
    // fixture block no longer holds one at this position.
    ASSERT_EQ(txComment.nVersion, 2);
    const RPCOutcome r = CallTable("decoderawtransaction", "[" + Quoted(RawHex(txComment)) + "]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    const Object& o = r.result.get_obj();
    // Neither hex nor any block member is listed: the command is given only the bytes and does not
    // look the transaction up in the chain.
    EXPECT_EQ(KeysOf(o), "txid,version,locktime,tx-comment,vin,vout");
    EXPECT_EQ(find_value(o, "txid").get_str(), txComment.GetHash().GetHex());
    EXPECT_EQ(find_value(o, "version").get_int(), 2);
    EXPECT_EQ(find_value(o, "locktime").get_int(), 0);
    EXPECT_EQ(find_value(o, "tx-comment").get_str(), "fixture payment with a comment");

    const Array& vin = find_value(o, "vin").get_array();
    ASSERT_EQ(vin.size(), 1u);
    EXPECT_EQ(KeysOf(vin[0].get_obj()), "txid,vout,scriptSig,sequence");
    EXPECT_EQ(find_value(vin[0].get_obj(), "txid").get_str(), txComment.vin[0].prevout.hash.GetHex());
    EXPECT_EQ(find_value(vin[0].get_obj(), "vout").get_int(), (int)txComment.vin[0].prevout.n);
    // The value 4294967295 does not fit a signed 32-bit integer, so it is read as a 64-bit one.
    EXPECT_EQ(find_value(vin[0].get_obj(), "sequence").get_int64(), 0xffffffffLL);
    const Object& scriptSig = find_value(vin[0].get_obj(), "scriptSig").get_obj();
    EXPECT_EQ(KeysOf(scriptSig), "asm,hex");
    EXPECT_EQ(find_value(scriptSig, "hex").get_str(), HexStr(txComment.vin[0].scriptSig.begin(), txComment.vin[0].scriptSig.end()));
    EXPECT_EQ(find_value(scriptSig, "asm").get_str(), txComment.vin[0].scriptSig.ToString());

    const Array& vout = find_value(o, "vout").get_array();
    ASSERT_EQ(vout.size(), 1u);
    EXPECT_EQ(KeysOf(vout[0].get_obj()), "value,n,scriptPubKey");
    EXPECT_EQ(find_value(vout[0].get_obj(), "value").get_real(), 10000.0);
    EXPECT_EQ(find_value(vout[0].get_obj(), "n").get_int(), 0);
    EXPECT_EQ(find_value(find_value(vout[0].get_obj(), "scriptPubKey").get_obj(), "type").get_str(), "pubkeyhash");

    // Version 1: no comment member; version 2 has one also when it is empty.
    CTransaction txV2 = LinearBlock(24).vtx[1];
    EXPECT_EQ(txV2.nVersion, 1);
    // find_value returns null for a name that is not there, so null_type means the member is
    // absent. For version 2 the type is str_type even when the text is empty, which keeps the two
    // cases apart.
    EXPECT_EQ(find_value(CallTable("decoderawtransaction", "[" + Quoted(RawHex(txV2)) + "]").result.get_obj(), "tx-comment").type(), null_type);
    // The new version also changes the serialized form, which now includes an empty comment, so
    // both the encoder and the decoder have to follow the version.
    txV2.nVersion = 2;
    const Value comment = find_value(CallTable("decoderawtransaction", "[" + Quoted(RawHex(txV2)) + "]").result.get_obj(), "tx-comment");
    ASSERT_EQ(comment.type(), str_type);
    EXPECT_EQ(comment.get_str(), "");

    // The coinbase input form.
    const Object cb = CallTable("decoderawtransaction", "[" + Quoted(RawHex(LinearBlock(5).vtx[0])) + "]").result.get_obj();
    const Array& vinCb = find_value(cb, "vin").get_array();
    ASSERT_EQ(vinCb.size(), 1u);
    // A coinbase input spends no earlier output, so its script is shown as plain hex under
    // coinbase, in place of txid, vout and scriptSig.
    EXPECT_EQ(KeysOf(vinCb[0].get_obj()), "coinbase,sequence");
    EXPECT_EQ(find_value(vinCb[0].get_obj(), "coinbase").get_str(),
              HexStr(LinearBlock(5).vtx[0].vin[0].scriptSig.begin(), LinearBlock(5).vtx[0].vin[0].scriptSig.end()));

    // Bytes after the transaction are ignored; a cut one does not decode.
    const std::string strHex = RawHex(txComment);
    EXPECT_EQ(find_value(CallTable("decoderawtransaction", "[" + Quoted(strHex + "00ff") + "]").result.get_obj(), "txid").get_str(),
              txComment.GetHash().GetHex());
    // Cutting two digits removes one whole byte. The text is still valid hex of even length, so it
    // passes the parameter check and fails in the decoder with ERR_DECODE instead of
    // ERR_INVALID_PARAMETER.
    ExpectRPCError(CallTable("decoderawtransaction", "[" + Quoted(strHex.substr(0, strHex.size() - 2)) + "]"), ERR_DECODE,
                "TX decode failed", "cut");
    ExpectRPCError(CallTable("decoderawtransaction", "[\"01\"]"), ERR_DECODE, "TX decode failed", "one byte");
}

TEST_F(RawTxChainTest, GetRawTransactionFromBlocksAndPool)
{
    const CTransaction& txTip = LinearBlock(60).vtx[0];
    const RPCOutcome rHex = CallTable("getrawtransaction", "[" + Quoted(txTip.GetHash().GetHex()) + "]");
    ASSERT_FALSE(rHex.fError) << rHex.strMessage;
    // Without the second parameter the result is a plain string holding the hex, not an object.
    EXPECT_EQ(rHex.result.get_str(), RawHex(txTip));

    struct Case {
        const CTransaction* ptx;
        int nBlock;
        int nConfirmations;
    };
    // Confirmations count the containing block itself, so with the tip at height 60 they are 60
    // minus the height plus 1: 1 for block 60, 4 for block 57 and 38 for block 23. With the index
    // off, these transactions can be found because they still have an unspent output.
    const Case cases[] = {{&txTip, 60, 1}, {&LinearBlock(57).vtx[1], 57, 4}, {&LinearBlock(23).vtx[2], 23, 38}};
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("getrawtransaction", "[" + Quoted(c.ptx->GetHash().GetHex()) + ", 1]");
        ASSERT_FALSE(r.fError) << r.strMessage;
        const Object& o = r.result.get_obj();
        EXPECT_EQ(KeysOf(o), std::string("hex,txid,version,locktime,") + (c.ptx->nVersion > 1 ? "tx-comment," : "") +
                                 "vin,vout,blockhash,confirmations,time,blocktime")
            << c.nBlock;
        EXPECT_EQ(find_value(o, "hex").get_str(), RawHex(*c.ptx));
        EXPECT_EQ(find_value(o, "blockhash").get_str(), LinearBlock(c.nBlock).GetHash().GetHex());
        EXPECT_EQ(find_value(o, "confirmations").get_int(), c.nConfirmations);
        // Both time members come from the block header, so they are equal.
        EXPECT_EQ(find_value(o, "time").get_int64(), (int64_t)LinearBlock(c.nBlock).nTime);
        EXPECT_EQ(find_value(o, "blocktime").get_int64(), (int64_t)LinearBlock(c.nBlock).nTime);
    }

    // A pool transaction has no block members.
    const CTransaction txPool = SpendFixtureOutput(LinearBlock(10).vtx[0], 0, 100000);
    // The transaction has to enter the pool first, since getrawtransaction can find it nowhere
    // else.
    ASSERT_FALSE(CallTable("sendrawtransaction", "[" + Quoted(RawHex(txPool)) + "]").fError);
    // Any number other than zero asks for the object form, so -7 works like 1, while 0 below gives
    // the plain hex.
    const RPCOutcome rPool = CallTable("getrawtransaction", "[" + Quoted(txPool.GetHash().GetHex()) + ", -7]");
    ASSERT_FALSE(rPool.fError) << rPool.strMessage;
    EXPECT_EQ(KeysOf(rPool.result.get_obj()), "hex,txid,version,locktime,vin,vout");
    EXPECT_EQ(CallTable("getrawtransaction", "[" + Quoted(txPool.GetHash().GetHex()) + ", 0]").result.get_str(), RawHex(txPool));

    // Every output spent and no transaction index: unknown.
    const std::string strSpent = LinearBlock(23).vtx[1].GetHash().GetHex(); // spent in block 24
    ExpectRPCError(CallTable("getrawtransaction", "[" + Quoted(strSpent) + "]"), ERR_INVALID_ADDRESS_OR_KEY,
                "No information available about transaction", "spent");
    // A well-formed hash that belongs to no transaction gets the same answer as a spent one, so a
    // caller cannot tell the two cases apart.
    ExpectRPCError(CallTable("getrawtransaction", "[" + Quoted(std::string(64, '1')) + "]"), ERR_INVALID_ADDRESS_OR_KEY,
                "No information available about transaction", "unknown");
    // The verbose parameter must be a JSON integer. Neither the text "1" nor true is converted,
    // and the error comes from reading the value, not from the usage check.
    ExpectRPCError(CallTable("getrawtransaction", "[" + Quoted(txTip.GetHash().GetHex()) + ", \"1\"]"), ERR_MISC,
                "value is type str, expected int", "verbose text");
    ExpectRPCError(CallTable("getrawtransaction", "[" + Quoted(txTip.GetHash().GetHex()) + ", true]"), ERR_MISC,
                "value is type bool, expected int", "verbose bool");
}

TEST(RawTransactionCommands, GetRawTransactionOfASpentOneNeedsTheIndex)
{
    NodeEnv env;
    // The flag is set before the blocks are processed, because index entries are written while
    // blocks are connected.
    fTxIndex = true;
    NodeEnv::ProcessAll(LinearChain());
    const CTransaction& txSpent = LinearBlock(23).vtx[1]; // its one output is spent in block 24
    const RPCOutcome r = CallTable("getrawtransaction", "[" + Quoted(txSpent.GetHash().GetHex()) + ", 1]");
    // Reset before the first ASSERT, which would leave the test on failure and carry the global
    // flag over into later tests.
    fTxIndex = false;
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_EQ(find_value(r.result.get_obj(), "hex").get_str(), RawHex(txSpent));
    EXPECT_EQ(find_value(r.result.get_obj(), "confirmations").get_int(), 60 - 23 + 1);
}

TEST(RawTransactionCommands, BlockMembersOfSideAndUnknownBlocks)
{
    NodeEnv env;
    NodeEnv::ProcessAll(LinearChain());
    const CBlock& side = ForkChain()[0]; // height 59, below the linear tip: stored, off the best chain
    ASSERT_TRUE(NodeEnv::Process(side));
    // TxToJSON is called directly here instead of through the command table, so the test takes the
    // lock itself for the block index.
    LOCK(cs_main);
    // Makes sure the block is known, so that the zero confirmations below come from its place off
    // the best chain and not from a failed lookup.
    ASSERT_EQ(mapBlockIndex.count(side.GetHash()), 1u);
    Object oSide;
    TxToJSON(side.vtx[1], side.GetHash(), oSide);
    // A known block off the best chain adds confirmations of 0 but no time or blocktime.
    EXPECT_EQ(KeysOf(oSide), "txid,version,locktime,vin,vout,blockhash,confirmations");
    EXPECT_EQ(find_value(oSide, "blockhash").get_str(), side.GetHash().GetHex());
    EXPECT_EQ(find_value(oSide, "confirmations").get_int(), 0);

    Object oUnknown;
    // No block has the hash 77. The hash is repeated in the output as given, and nothing that
    // would need the block's index entry follows it.
    TxToJSON(side.vtx[1], uint256(77), oUnknown);
    EXPECT_EQ(KeysOf(oUnknown), "txid,version,locktime,vin,vout,blockhash");
}

namespace {

// Records what the node core offers registered wallets.
class OfferedWallet : public NullWallet
{
public:
    std::vector<std::pair<uint256, bool> > vOffered; // hash, with a block
    bool AddToWalletIfInvolvingMe(const uint256& hash, const CTransaction&, const CBlock* pblock, bool fUpdate, bool) override
    {
        // The node core has to offer the transaction with the update flag set, and each offer is
        // checked at the moment it arrives.
        EXPECT_TRUE(fUpdate);
        vOffered.push_back(std::make_pair(hash, pblock != nullptr));
        // Returning false claims no transaction as the wallet's own; this wallet only keeps the
        // record.
        return false;
    }
};

// Looks in the relay map under its own lock. An entry there shows that the transaction was made
// available to peers, so the test needs no connection.
bool Relayed(const uint256& hash)
{
    LOCK(cs_mapRelay);
    return mapRelay.count(CInv(INV_TX, hash)) != 0;
}

} // namespace

TEST_F(RawTxChainTest, SendAcceptsOffersAndRelaysThenRefusesRepeats)
{
    OfferedWallet wallet;
    RegisterWallet(&wallet);
    const CTransaction tx = SpendFixtureOutput(LinearBlock(11).vtx[0], 0, 100000, 2);
    const RPCOutcome r = CallTable("sendrawtransaction", "[" + Quoted(RawHex(tx)) + "]");
    // Unregistered straight after the call and before any ASSERT, because a failed ASSERT leaves
    // the function and the node core would keep a pointer to a destroyed local object.
    UnregisterWallet(&wallet);
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_EQ(r.result.get_str(), tx.GetHash().GetHex());
    EXPECT_TRUE(mempool.exists(tx.GetHash()));
    EXPECT_TRUE(Relayed(tx.GetHash()));
    // Offered without a block (by the pool's acceptance and again by the command).
    ASSERT_FALSE(wallet.vOffered.empty());
    // Each offer must name this transaction and carry no block. The check above that the list is
    // not empty keeps this loop from passing without testing anything, and the number of offers is
    // left open.
    for (const std::pair<uint256, bool>& offer : wallet.vOffered)
        EXPECT_EQ(offer, std::make_pair(tx.GetHash(), false));

    const std::string strHex = RawHex(tx);
    // The transaction is already in the pool, so a second submission is rejected. One that is
    // already in a block gets a different code and message.
    ExpectRPCError(CallTable("sendrawtransaction", "[" + Quoted(strHex) + "]"), ERR_DECODE, "TX rejected", "again");
    ExpectRPCError(CallTable("sendrawtransaction", "[" + Quoted(RawHex(LinearBlock(60).vtx[0])) + "]"), ERR_INVALID_ADDRESS_OR_KEY,
                "transaction already in block chain", "confirmed");
    ExpectRPCError(CallTable("sendrawtransaction", "[" + Quoted(strHex.substr(0, strHex.size() - 10)) + "]"), ERR_DECODE,
                "TX decode failed", "cut");

    // Signed by the wrong key: refused, nothing kept or relayed.
    CTransaction txBad = tx;
    // Only the outpoint changes: the signature made for spending the output from block 11 is now
    // attached to the output from block 12. The bytes still decode, so the refusal comes from
    // checking the transaction, not from reading it.
    txBad.vin[0].prevout = COutPoint(LinearBlock(12).vtx[0].GetHash(), 0);
    ExpectRPCError(CallTable("sendrawtransaction", "[" + Quoted(RawHex(txBad)) + "]"), ERR_DECODE, "TX rejected", "bad signature");
    EXPECT_FALSE(mempool.exists(txBad.GetHash()));
    EXPECT_FALSE(Relayed(txBad.GetHash()));

    // Trailing bytes are ignored.
    const CTransaction tx2 = SpendFixtureOutput(LinearBlock(13).vtx[0], 0, 100000, 3);
    // The extra text is three whole bytes of valid hex, so it passes the hex check. The returned
    // hash is that of tx2 alone.
    const RPCOutcome r2 = CallTable("sendrawtransaction", "[" + Quoted(RawHex(tx2) + "abcdef") + "]");
    ASSERT_FALSE(r2.fError) << r2.strMessage;
    EXPECT_EQ(r2.result.get_str(), tx2.GetHash().GetHex());
    // The pool holds tx and tx2. The repeated, confirmed, cut and badly signed submissions have
    // added nothing.
    EXPECT_EQ(mempool.size(), 2u);
}
