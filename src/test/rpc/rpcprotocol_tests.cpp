// The JSON-RPC protocol and the command table: request bodies and batches, error objects, the
// pinned flags, help and stop, and the handlers' helpers.
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"

#include "node/abort.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

using namespace json;

namespace {

// The reply of a body, or the error object and id it throws.
struct Served {
    // Tells a thrown error object apart from a reply. When it is set, strReply stays empty;
    // otherwise error stays empty.
    bool fThrew = false;
    std::string strReply;
    Object error;
    // The id the request held when serving ended, by reply or by throw. It stays null if no id was
    // read.
    Value id;
};

// Runs one body through ServeRPCBody and turns both outcomes into data, so that a table can check
// them alike. Other exception types pass through and fail the test.
Served Serve(const std::string& strBody)
{
    Served s;
    // Declared outside the try block so that whatever was parsed into it, above all the id, is
    // still available after a throw.
    JSONRequest request;
    try {
        s.strReply = ServeRPCBody(strBody, request);
    } catch (const Object& e) {
        s.fThrew = true;
        s.error = e;
    }
    s.id = request.id;
    return s;
}

} // namespace

TEST(RPCProtocol, SingleRequestsAndTheirErrors)
{
    struct Case {
        const char* body;
        int code;          // 0: a reply
        const char* message;
        const char* id;    // the id the error carries, as JSON
    };
    // The id survives errors in method and params, so a client can match the refusal to its
    // request. Null params count as absent. Text that is valid JSON but neither object nor array
    // shares code -32700 with unparsable text and differs in the message.
    const Case cases[] = {
        {"{\"method\":\"help\",\"params\":[\"stop\"],\"id\":7}", 0, "", "7"},
        {"{\"method\":\"help\",\"id\":\"a\"}", 0, "", "\"a\""},
        {"{\"method\":\"help\",\"params\":null,\"id\":1}", 0, "", "1"},
        {"{\"method\":\"help\",\"params\":{},\"id\":3}", -32600, "Params must be an array", "3"},
        {"{\"params\":[],\"id\":4}", -32600, "Missing method", "4"},
        {"{\"method\":null,\"id\":4}", -32600, "Missing method", "4"},
        {"{\"method\":5,\"id\":5}", -32600, "Method must be a string", "5"},
        {"{\"method\":\"nosuch\",\"id\":6}", -32601, "Method not found", "6"},
        {"{\"method\":\"help\",\"params\":[1],\"id\":8}", -1, "value is type int, expected str", "8"},
        {"\"a string\"", -32700, "Top-level object parse error", "null"},
        {"12", -32700, "Top-level object parse error", "null"},
        {"{\"method\":", -32700, "Parse error", "null"},
        {"", -32700, "Parse error", "null"},
    };
    for (const Case& c : cases) {
        const Served s = Serve(c.body);
        EXPECT_EQ(s.fThrew, c.code != 0) << c.body;
        EXPECT_EQ(write(s.id), c.id) << c.body;
        if (c.code != 0) {
            // The whole text is compared, so an additional member or another order in the error
            // object would fail too.
            EXPECT_EQ(write(s.error), std::string("{\"code\":") + std::to_string(c.code) + ",\"message\":\"" + c.message + "\"}")
                << c.body;
        } else {
            EXPECT_EQ(s.strReply.back(), '\n');
            Value reply;
            // The reply is parsed back and checked for its shape alone, since the full help
            // listing depends on which commands are registered.
            ASSERT_TRUE(read_string(s.strReply, reply)) << s.strReply;
            const Object& obj = reply.get_obj();
            // The members are read by position below, so the size has to be checked first with an
            // ASSERT, which ends the test on failure.
            ASSERT_EQ(obj.size(), 3u);
            EXPECT_EQ(obj[0].name_, "result");
            EXPECT_EQ(obj[1].name_, "error");
            EXPECT_TRUE(obj[1].value_.is_null());
            EXPECT_EQ(obj[2].name_, "id");
            EXPECT_EQ(write(obj[2].value_), c.id);
        }
    }
}

TEST(RPCProtocol, BatchRepliesElementByElement)
{
    // An empty batch is answered with an empty array and not refused.
    const Served empty = Serve("[]");
    EXPECT_FALSE(empty.fThrew);
    EXPECT_EQ(empty.strReply, "[]\n");

    // Five elements, of which only the first succeeds. Each gets its own reply in the same
    // position, so a failing element does not stop those after it.
    const Served s = Serve("[{\"method\":\"help\",\"params\":[\"stop\"],\"id\":1},"
                           "{\"method\":\"nosuch\",\"id\":2},"
                           "5,"
                           "{\"method\":\"help\",\"params\":{},\"id\":\"x\"},"
                           "{\"method\":\"help\",\"params\":[1,2],\"id\":null}]");
    // Errors that a single request throws are placed inside the array here, so nothing leaves
    // ServeRPCBody. The element 5 is no object and has no id to return, hence the null; the last
    // element's null is the id it sent.
    ASSERT_FALSE(s.fThrew);
    EXPECT_EQ(s.strReply,
              "[{\"result\":\"stop\\nStop Dazuzedezuv server.\",\"error\":null,\"id\":1},"
              "{\"result\":null,\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":2},"
              "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Invalid Request object\"},\"id\":null},"
              "{\"result\":null,\"error\":{\"code\":-32600,\"message\":\"Params must be an array\"},\"id\":\"x\"},"
              "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"help [command]\\nList commands, or get help for a "
              "command.\"},\"id\":null}]\n");
}

TEST(RPCProtocol, ErrorAndReplyObjectsKeepTheirMemberOrder)
{
    EXPECT_EQ(write(JSONRPCError(-8, "bad")), "{\"code\":-8,\"message\":\"bad\"}");
    // The reply text ends with a newline, while the error object above is written without one.
    EXPECT_EQ(JSONRPCReply(5, Value::null, 1), "{\"result\":5,\"error\":null,\"id\":1}\n");
    // An error wins over a result.
    EXPECT_EQ(JSONRPCReply(5, JSONRPCError(-1, "x"), "i"),
              "{\"result\":null,\"error\":{\"code\":-1,\"message\":\"x\"},\"id\":\"i\"}\n");
}

TEST(RPCTable, FlagsOfAllCommandsArePinned)
{
    // An ASSERT, because the fixed indexes up to 67 further down are valid only if the table has
    // this size.
    ASSERT_EQ(nRPCCommandFlags, 68u);
    std::set<std::string> setNames, setSafe, setUnlocked;
    for (size_t i = 0; i < nRPCCommandFlags; i++) {
        setNames.insert(vRPCCommandFlags[i].name);
        if (vRPCCommandFlags[i].allowedInSafeMode)
            setSafe.insert(vRPCCommandFlags[i].name);
        if (vRPCCommandFlags[i].runsUnlocked)
            setUnlocked.insert(vRPCCommandFlags[i].name);
    }
    // A set drops duplicates, so 68 distinct names out of 68 entries means that no command is
    // entered twice.
    EXPECT_EQ(setNames.size(), 68u);
    EXPECT_EQ(setSafe.size(), 30u);
    // The passphrase commands derive keys for ~100 ms each and take the wallet's lock themselves.
    EXPECT_EQ(setUnlocked, (std::set<std::string>{"help", "stop", "addnode", "getaddednodeinfo", "createmultisig",
                                                  "encryptwallet", "walletpassphrase", "walletpassphrasechange"}));
    // The two flags are independent. walletlock is allowed in safe mode but does not run unlocked,
    // while encryptwallet and walletpassphrasechange run unlocked but are not allowed in safe
    // mode.
    EXPECT_EQ(setSafe, (std::set<std::string>{
                           "help", "stop", "getblockcount", "getconnectioncount", "getpeerinfo", "addnode",
                           "getaddednodeinfo", "getdifficulty", "getgenerate", "setgenerate", "gethashespersec",
                           "getinfo", "getmininginfo", "getnewaddress", "getaccountaddress", "setaccount",
                           "getaddressesbyaccount", "backupwallet", "keypoolrefill", "walletpassphrase", "walletlock",
                           "validateaddress", "createmultisig", "getrawmempool", "getwork", "getwork2",
                           "getblocktemplate", "dumpprivkey", "gettxoutsetinfo", "gettxout"}));
    // The sets above lose the order of the table, so three positions are pinned here: the first,
    // index 31 and the last.
    EXPECT_STREQ(vRPCCommandFlags[0].name, "help");
    EXPECT_STREQ(vRPCCommandFlags[31].name, "move");
    EXPECT_STREQ(vRPCCommandFlags[67].name, "enforcecheckpoint");
}

TEST(RPCTable, RegisteredEntriesTakeTheirFlagsFromTheTable)
{
    ASSERT_NE(tableRPC["help"], nullptr);
    ASSERT_NE(tableRPC["stop"], nullptr);
    // An unknown name gives a null pointer, and the lookup is case-sensitive, as the next line
    // shows.
    EXPECT_EQ(tableRPC["nosuch"], nullptr);
    EXPECT_EQ(tableRPC["Help"], nullptr);
    // Checks in one direction: each registered command needs an entry in the flag table, but an
    // entry without a registered command is no failure. The reference matters, because the address
    // of the element is compared below.
    for (const CRPCCommand& command : tableRPC.commands()) {
        bool fFound = false;
        for (size_t i = 0; i < nRPCCommandFlags; i++) {
            if (command.name != vRPCCommandFlags[i].name)
                continue;
            fFound = true;
            EXPECT_EQ(command.allowedInSafeMode, vRPCCommandFlags[i].allowedInSafeMode) << command.name;
            EXPECT_EQ(command.runsUnlocked, vRPCCommandFlags[i].runsUnlocked) << command.name;
        }
        EXPECT_TRUE(fFound) << command.name;
        // Looking a command up by its own name must return this very entry and not an equal one.
        EXPECT_EQ(tableRPC[command.name], &command);
    }
}

TEST(RPCTable, ErrorCodeValues)
{
    // These numbers go out to clients in the code member of an error, so changing one changes the
    // protocol. The list has gaps: -18, -19 and -21 do not appear in it.
    const std::pair<int, int> codes[] = {
        {ERR_PARSE, -32700}, {ERR_INVALID_REQUEST, -32600}, {ERR_METHOD_NOT_FOUND, -32601}, {ERR_MISC, -1},
        {ERR_SAFE_MODE, -2}, {ERR_TYPE, -3}, {ERR_WALLET, -4}, {ERR_INVALID_ADDRESS_OR_KEY, -5},
        {ERR_INSUFFICIENT_FUNDS, -6}, {ERR_OUT_OF_MEMORY, -7}, {ERR_INVALID_PARAMETER, -8}, {ERR_NOT_CONNECTED, -9},
        {ERR_IN_INITIAL_DOWNLOAD, -10}, {ERR_INVALID_ACCOUNT_NAME, -11}, {ERR_KEYPOOL_RAN_OUT, -12},
        {ERR_UNLOCK_NEEDED, -13}, {ERR_PASSPHRASE_INCORRECT, -14}, {ERR_WRONG_ENCRYPTION_STATE, -15},
        {ERR_ENCRYPTION_FAILED, -16}, {ERR_ALREADY_UNLOCKED, -17}, {ERR_DATABASE, -20}, {ERR_DECODE, -22},
        {ERR_NODE_ALREADY_ADDED, -23}, {ERR_NODE_NOT_ADDED, -24},
    };
    for (const std::pair<int, int>& c : codes)
        EXPECT_EQ(c.first, c.second);
}

TEST(RPCTable, HelpListsFirstLinesInNameOrderOrOneCommand)
{
    // One first line per registered command, in name order.
    std::string strExpected;
    // Lists the expected first lines for many commands and keeps those that are registered, since
    // the lookup gives null for the others. The rows must stay sorted by name: they are joined in
    // this order, with a newline between lines and none at the end, and compared as one text.
    for (const std::pair<const char*, const char*>& c :
         std::vector<std::pair<const char*, const char*> >{
             {"addmultisigaddress", "addmultisigaddress <nrequired> <'[\"key\",\"key\"]'> [account]"},
             {"addnode", "addnode <node> <add|remove|onetry>"},
             {"backupwallet", "backupwallet <destination>"},
             {"createmultisig", "createmultisig <nrequired> <'[\"key\",\"key\"]'>"},
             {"createrawtransaction", "createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}"},
             {"decoderawtransaction", "decoderawtransaction <hex string>"},
             {"dumpprivkey", "dumpprivkey <dazuzedezuvaddress>"},
             // Listed while there is no encrypted wallet; the unlock commands are not.
             {"encryptwallet", "encryptwallet <passphrase>"},
             {"enforcecheckpoint", "enforcecheckpoint <enforce>"},
             {"getaccount", "getaccount <dazuzedezuvaddress>"},
             {"getaccountaddress", "getaccountaddress <account>"},
             {"getaddednodeinfo", "getaddednodeinfo <dns> [node]"},
             {"getaddressesbyaccount", "getaddressesbyaccount <account>"},
             {"getbalance", "getbalance [account] [minconf=1]"},
             {"getblock", "getblock <hash>"},
             {"getblockcount", "getblockcount"},
             {"getblockhash", "getblockhash <index>"},
             {"getblocktemplate", "getblocktemplate [params]"},
             {"getcheckpoint", "getcheckpoint"},
             {"getconnectioncount", "getconnectioncount"},
             {"getdifficulty", "getdifficulty"},
             {"getgenerate", "getgenerate"},
             {"gethashespersec", "gethashespersec"},
             {"getinfo", "getinfo"},
             {"getmininginfo", "getmininginfo"},
             {"getnewaddress", "getnewaddress [account]"},
             {"getpeerinfo", "getpeerinfo"},
             {"getrawmempool", "getrawmempool"},
             {"getrawtransaction", "getrawtransaction <txid> [verbose=0]"},
             {"getreceivedbyaccount", "getreceivedbyaccount <account> [minconf=1]"},
             {"getreceivedbyaddress", "getreceivedbyaddress <dazuzedezuvaddress> [minconf=1]"},
             {"gettransaction", "gettransaction <txid>"},
             {"gettxout", "gettxout <txid> <n> [includemempool=true]"},
             {"gettxoutsetinfo", "gettxoutsetinfo"},
             {"getwork", "getwork [data]"},
             {"getwork2", "getwork2 [data]"},
             {"help", "help [command]"},
             {"importprivkey", "importprivkey <dazuzedezuvprivkey> [label] [rescan=true]"},
             {"keypoolrefill", "keypoolrefill"},
             {"listaccounts", "listaccounts [minconf=1]"},
             {"listaddressgroupings", "listaddressgroupings"},
             {"listlockunspent", "listlockunspent"},
             {"listreceivedbyaccount", "listreceivedbyaccount [minconf=1] [includeempty=false]"},
             {"listreceivedbyaddress", "listreceivedbyaddress [minconf=1] [includeempty=false]"},
             {"listsinceblock", "listsinceblock [blockhash] [target-confirmations]"},
             {"listtransactions", "listtransactions [account] [count=10] [from=0]"},
             {"listunspent", "listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]"},
             {"lockunspent", "lockunspent unlock? [array-of-Objects]"},
             {"makekeypair", "makekeypair [prefix]"},
             {"move", "move <fromaccount> <toaccount> <amount> [minconf=1] [comment]"},
             {"sendalert", "sendalert <message> <privatekey> <minver> <maxver> <priority> <id> [cancelupto]"},
             {"sendcheckpoint", "sendcheckpoint <blockhash>"},
             {"sendfrom", "sendfrom <fromaccount> <todazuzedezuvaddress> <amount> [minconf=1] [comment] [comment-to]"},
             {"sendmany", "sendmany <fromaccount> {address:amount,...} [minconf=1] [comment]"},
             {"sendrawtransaction", "sendrawtransaction <hex string>"},
             {"sendtoaddress", "sendtoaddress <dazuzedezuvaddress> <amount> [comment] [comment-to]"},
             {"setaccount", "setaccount <dazuzedezuvaddress> <account>"},
             {"setgenerate", "setgenerate <generate> [genproclimit]"},
             {"settxfee", "settxfee <amount>"},
             {"signmessage", "signmessage <dazuzedezuvaddress> <message>"},
             {"signrawtransaction", "signrawtransaction <hex string> [{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,"
                                    "\"redeemScript\":hex},...] [<privatekey1>,...] [sighashtype=\"ALL\"]"},
             {"stop", "stop"},
             {"submitblock", "submitblock <hex data> [optional-params-obj]"},
             {"validateaddress", "validateaddress <dazuzedezuvaddress>"},
             {"verifymessage", "verifymessage <dazuzedezuvaddress> <signature> <message>"}})
        if (tableRPC[c.first])
            strExpected += std::string(strExpected.empty() ? "" : "\n") + c.second;
    // An empty name asks for the listing, which holds the first line of each help text; a given
    // name returns its full text.
    EXPECT_EQ(tableRPC.help(""), strExpected);
    EXPECT_EQ(tableRPC.help("help"), "help [command]\nList commands, or get help for a command.");
    EXPECT_EQ(tableRPC.help("stop"), "stop\nStop Dazuzedezuv server.");
    // An unknown command is an ordinary string result and not an error, also when asked through
    // execute as on the next line.
    EXPECT_EQ(tableRPC.help("x"), "help: unknown command: x");
    EXPECT_EQ(tableRPC.execute("help", Array{"x"}).get_str(), "help: unknown command: x");
    // More than one parameter gives the usage as a -1 error.
    try {
        // help accepts at most one parameter. FAIL is reached only if the call returns, and the
        // thrown error object goes to the handler below.
        tableRPC.execute("help", Array{"a", "b"});
        FAIL() << "no error";
    } catch (const Object& e) {
        EXPECT_EQ(find_value(e, "code").get_int(), -1);
        EXPECT_EQ(find_value(e, "message").get_str(), "help [command]\nList commands, or get help for a command.");
    }
}

TEST(RPCTable, StopRequestsShutdownAndReplies)
{
    // The shutdown request is global state, so it is cleared first; otherwise a request left by an
    // earlier test would satisfy the check below.
    ClearShutdownRequestForTesting();
    // One parameter is accepted by stop; two are refused further down.
    EXPECT_EQ(tableRPC.execute("stop", Array{true}).get_str(), "Dazuzedezuv server stopping");
    EXPECT_TRUE(ShutdownRequested());
    // Cleared again so that the last check can show that the refused call did not request a
    // shutdown.
    ClearShutdownRequestForTesting();
    try {
        tableRPC.execute("stop", Array{1, 2});
        FAIL() << "no error";
    } catch (const Object& e) {
        EXPECT_EQ(find_value(e, "message").get_str(), "stop\nStop Dazuzedezuv server.");
    }
    EXPECT_FALSE(ShutdownRequested());
}

TEST(RPCTable, SafeModeLetsSafeCommandsRun)
{
    // help is allowed in safe mode: it runs while a warning is up.
    SetArg("-testsafemode", "1");
    EXPECT_EQ(tableRPC.execute("help", Array{"x"}).get_str(), "help: unknown command: x");
    // mapArgs is global too; leaving the entry in place would put the tests that run afterwards
    // into safe mode.
    mapArgs.erase("-testsafemode");
}

TEST(RPCHelpers, AmountFromValue)
{
    struct Case {
        Value value;
        // -1 can mark a refusal because negative values are themselves refused, so it cannot be a
        // real result.
        int64_t amount;     // -1: "Invalid amount"
    };
    // One whole unit is 100000 of the integer amounts, so 0.000005 gives 0.5 and rounds to 1, and
    // 0.000025 gives 2.5 and rounds to 3. 21000000.00001 lies one step above the largest amount.
    // 0.0 is refused while 0.000001 passes as 0, so the test for a positive value comes before the
    // rounding.
    const Case cases[] = {
        {0.000005, 1},       // half a unit rounds away from zero
        {0.000025, 3},
        {0.000035, 3},       // the double product is 3.4999...
        {1, 100000},         // an int is taken as a real
        {21000000.0, 2100000000000LL},
        {21000000.00001, -1},
        {0.0, -1},
        {-1.0, -1},
        {0.000001, 0},       // rounds to 0, which is still in the money range
    };
    for (const Case& c : cases) {
        if (c.amount >= 0) {
            EXPECT_EQ(AmountFromValue(c.value), c.amount) << write(c.value);
            continue;
        }
        try {
            AmountFromValue(c.value);
            // ADD_FAILURE records the failure and goes on, so the remaining rows are still
            // checked.
            ADD_FAILURE() << "accepted " << write(c.value);
        } catch (const Object& e) {
            EXPECT_EQ(write(e), "{\"code\":-3,\"message\":\"Invalid amount\"}");
        }
    }
    // A wrong JSON type is reported by the value's own accessor as a std::runtime_error and not as
    // an error object. In a served request such an exception becomes code -1, as the row with a
    // numeric help parameter shows in SingleRequestsAndTheirErrors.
    try {
        AmountFromValue(Value("1"));
        ADD_FAILURE() << "a string accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "value is type str, expected real");
    }
}

TEST(RPCHelpers, ValueFromAmountAndHexBits)
{
    // Eight decimals are written although the smallest amount already sits at the fifth: 1 /
    // 100000 gives 0.00001000.
    EXPECT_EQ(write(ValueFromAmount(1)), "0.00001000");
    EXPECT_EQ(write(ValueFromAmount(150000)), "1.50000000");
    // Negative amounts can be written, although AmountFromValue would refuse to read them back.
    EXPECT_EQ(write(ValueFromAmount(-250000)), "-2.50000000");
    // The 32-bit value is written as eight hex digits, most significant first; the last row shows
    // that leading zeros are kept.
    EXPECT_EQ(HexBits(0x1d00ffff), "1d00ffff");
    EXPECT_EQ(HexBits(0x1e0ffff0), "1e0ffff0");
    EXPECT_EQ(HexBits(0x00000001), "00000001");
}

TEST(RPCHelpers, TypeChecksOfArraysAndObjects)
{
    struct Case {
        Array params;
        bool fAllowNull;
        const char* error;  // "" passes
    };
    // Types are matched by position, and the check ends with the shorter of the two lists, so one
    // parameter against two types passes. fAllowNull lets a null stand in for either type; without
    // it, null is reported like any other wrong type.
    const Case cases[] = {
        {Array{"a", 1}, false, ""},
        {Array{"a"}, false, ""},                               // missing parameters pass
        {Array{1, 1}, false, "Expected type str, got int"},
        {Array{"a", "b"}, false, "Expected type int, got str"},
        {Array{Value(), 1}, true, ""},
        {Array{Value(), 1}, false, "Expected type str, got null"},
    };
    for (const Case& c : cases) {
        try {
            RPCTypeCheck(c.params, {str_type, int_type}, c.fAllowNull);
            // Reached only when the check did not throw, so a row that expects an error fails here
            // by comparing its text with the empty one.
            EXPECT_STREQ(c.error, "") << write(c.params);
        } catch (const Object& e) {
            EXPECT_EQ(find_value(e, "code").get_int(), -3);
            EXPECT_EQ(find_value(e, "message").get_str(), c.error) << write(c.params);
        }
    }

    struct ObjCase {
        Object o;
        bool fAllowNull;
        const char* error;
    };
    // Members are matched by name, so additional ones such as extra are ignored. An absent member
    // counts as null: it is reported as missing unless fAllowNull is set, in which case it passes.
    // Errors about a wrong type name the member, unlike those for arrays.
    const ObjCase objCases[] = {
        {Object{Pair("txid", "ab"), Pair("vout", 0), Pair("extra", true)}, false, ""},
        {Object{Pair("vout", 0)}, false, "Missing txid"},
        {Object{Pair("vout", 0)}, true, ""},
        {Object{Pair("txid", 1), Pair("vout", 0)}, false, "Expected type str for txid, got int"},
        {Object{Pair("txid", "a"), Pair("vout", "0")}, false, "Expected type int for vout, got str"},
        {Object{Pair("txid", "a"), Pair("txid", 2), Pair("vout", 0)}, false, ""},  // the first member counts
    };
    for (const ObjCase& c : objCases) {
        try {
            // This overload takes a map from member name to type, where the array check above
            // takes a plain list of types. Both report a mismatch with code -3.
            RPCTypeCheck(c.o, {{"txid", str_type}, {"vout", int_type}}, c.fAllowNull);
            EXPECT_STREQ(c.error, "") << write(c.o);
        } catch (const Object& e) {
            EXPECT_EQ(find_value(e, "code").get_int(), -3);
            EXPECT_EQ(find_value(e, "message").get_str(), c.error) << write(c.o);
        }
    }
}
