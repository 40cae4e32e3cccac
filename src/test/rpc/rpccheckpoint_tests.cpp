// The checkpoint and alert commands through the command table, on a node core that imported the
// linear fixture chain with the genesis block as its checkpoint, as a fresh node has it: the
// status object with and without the master key, sending checkpoints and their refusals, the
// enforcement switch and the checkpoint warning, and alerts signed with the test network's alert
// key (a test fixture) together with every refusal of the key. A listening peer in the node
// list shows what is relayed.
#include "rpc/rpcprotocol.h"

#include "net/alert.h"
#include "net/net.h"
#include "node/main.h"
#include "node/synccheckpoint.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "util/options.h"
#include "util/time.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace json;

namespace {

// The checks compare whole strings, so the trailing space here is part of the expected text.
const char* const NOT_MASTER = "Not a checkpointmaster node, first set checkpointkey in configuration and restart client. ";
const char* const INVALID_KEY = "Invalid alert master key";
// 365 days of 86400 seconds, with no leap day; alert times are compared as the mocked current time
// plus this value.
const int64_t YEAR = 31536000;

// The fixture chain leaves out the genesis block, so height 1 is element 0 and height 50 is
// element 49. Height 0 has no entry and must not be passed.
const CBlock& LinearBlock(int nHeight) { return LinearChain()[nHeight - 1]; }

// The commands of frames queued to a peer without a socket (they stay queued).
std::vector<std::string> QueuedCommands(CNode& peer)
{
    std::vector<std::string> vCommands;
    LOCK(peer.cs_vSend);
    // The command name follows the four message start bytes and is padded with zero bytes, so
    // building a string from that position stops at the end of the name, as after the five letters
    // of "alert".
    for (const CDataStream& frame : peer.vSendQueue)
        vCommands.push_back(std::string(&frame[4]));
    return vCommands;
}

size_t CountOf(const std::vector<std::string>& v, const std::string& str) { return std::count(v.begin(), v.end(), str); }

size_t AlertCount()
{
    LOCK(cs_mapAlerts);
    return mapAlerts.size();
}

// Commands act on process-wide state: the chain, the current checkpoint, the options, the
// warnings, the alerts and the node list. SetUp brings these to a known start and TearDown puts
// back what the tests change, so the tests do not depend on their order.
class CheckpointRPC : public ::testing::Test
{
protected:
    // Declared before the peer, so the environment is built first and destroyed last.
    NodeEnv env;
    // With no socket nothing can be written out, so relayed messages stay in the send queue, where
    // the tests count them.
    CNode peer{INVALID_SOCKET, CAddress(CService("10.0.0.1", 20001)), "", true};

    void SetUp() override
    {
        NodeEnv::ProcessAll(LinearChain());
        {
            LOCK(cs_main);
            Checkpoints::ClearSyncCheckpointState();
            // Starts from genesis whatever an earlier test left. A failure here is fatal in SetUp,
            // so the test body is skipped while TearDown still runs.
            ASSERT_TRUE(Checkpoints::WriteSyncCheckpoint(hashGenesisBlock));
        }
        // No handshake takes place in these tests, so the version is set by hand before the peer
        // joins the list.
        peer.nVersion = PROTOCOL_VERSION;
        LOCK(cs_vNodes);
        vNodes.push_back(&peer);
    }
    void TearDown() override
    {
        {
            LOCK(cs_vNodes);
            // The list holds a plain pointer to a fixture member. It has to be dropped here,
            // because the peer is destroyed right after TearDown and the pointer would dangle.
            vNodes.clear();
        }
        Checkpoints::ClearSyncCheckpointState();
        // The key is static; left in place it would make the node a master in the next test, and
        // the checks for NOT_MASTER would fail.
        CSyncCheckpoint::strMasterPrivKey.clear();
        mapArgs.erase("-checkpointkey");
        mapArgs.erase("-checkpointenforce");
        mapArgs.erase("-testsafemode");
        SetCheckpointWarning("");
        // Zero ends the mocking and brings the real clock back.
        SetMockTime(0);
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }

    // Gives the node the checkpoint master key directly, without the option. A failed assertion
    // returns from this helper only; the calling test goes on and fails at its own checks.
    static void BecomeMaster()
    {
        const std::string str = CheckpointMasterKeyText();
        ASSERT_TRUE(Checkpoints::SetCheckpointPrivKey(SecureKeyText(str.begin(), str.end())));
    }
    static uint256 CurrentCheckpoint()
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        return Checkpoints::hashSyncCheckpoint;
    }
    static Array Params(const std::vector<Value>& v) { return Array(v.begin(), v.end()); }
    // sendalert's parameters: text, key, versions 0 to 99999, priority, id and, when given, more.
    static Array AlertParams(const std::string& strKey, int nID, const std::vector<Value>& vMore = {})
    {
        Array params = Params({"Upgrade soon", strKey, 0, 99999, 50, nID});
        params.insert(params.end(), vMore.begin(), vMore.end());
        return params;
    }
};

TEST_F(CheckpointRPC, UsageTextsAndWrongCounts)
{
    const std::string strGet = "getcheckpoint\nShow info of synchronized checkpoint.\n";
    const std::string strSend = "sendcheckpoint <blockhash>\nSend a synchronized checkpoint.\n";
    const std::string strEnforce = "enforcecheckpoint <enforce>\n<enforce> is true or false to enable or disable "
                                   "enforcement of broadcasted checkpoints by developer.";
    const std::string strAlert =
        "sendalert <message> <privatekey> <minver> <maxver> <priority> <id> [cancelupto]\n"
        "<message> is the alert text message\n"
        "<privatekey> is base58 hex string of alert master private key\n"
        "<minver> is the minimum applicable internal client version\n"
        "<maxver> is the maximum applicable internal client version\n"
        "<priority> is integer priority number\n"
        "<id> is the alert id\n"
        "[cancelupto] cancels all alert id's up to this number\n"
        "Returns true or false.";
    struct Case {
        const char* method;
        Array params;
        // Refers to the strings above, which outlive the table, so each text is written once and
        // shared by its cases.
        const std::string& strUsage;
    };
    // Covers too few and too many parameters. sendalert gets five values, one short of the six it
    // requires.
    const Case cases[] = {
        {"getcheckpoint", Params({"x"}), strGet},
        {"sendcheckpoint", Array(), strSend},
        {"sendcheckpoint", Params({"00", "00"}), strSend},
        {"enforcecheckpoint", Array(), strEnforce},
        {"enforcecheckpoint", Params({true, true}), strEnforce},
        {"sendalert", Params({"text", "key", 0, 1, 2}), strAlert},
    };
    for (const Case& c : cases) {
        // The same text must come from help and, as an error, from a call with the wrong number of
        // parameters.
        EXPECT_EQ(RPCResult("help", Params({c.method})).get_str(), c.strUsage) << c.method;
        const RPCOutcome outcome = CallInProcess(c.method, c.params);
        EXPECT_EQ(outcome.nCode, ERR_MISC) << c.method << " with " << c.params.size();
        EXPECT_EQ(outcome.strMessage, c.strUsage) << c.method << " with " << c.params.size();
    }
    EXPECT_EQ(AlertCount(), 0u);
}

TEST_F(CheckpointRPC, RefusedInSafeMode)
{
    SetArg("-testsafemode", "1");
    // The node is a master and the parameters below are valid, so safe mode is the one reason left
    // for a refusal.
    BecomeMaster();
    const std::pair<const char*, Array> calls[] = {
        {"getcheckpoint", Array()},
        {"sendcheckpoint", Params({LinearBlock(50).GetHash().GetHex()})},
        {"enforcecheckpoint", Params({true})},
        {"sendalert", AlertParams(TestNetAlertKeyText(), 1)},
    };
    for (const auto& call : calls) {
        const RPCOutcome outcome = CallInProcess(call.first, call.second);
        EXPECT_EQ(outcome.nCode, ERR_SAFE_MODE) << call.first;
        EXPECT_EQ(outcome.strMessage, "Safe mode: test") << call.first;
    }
    // The error alone would not show that the commands stopped before acting; the unchanged
    // checkpoint and the empty alert map do.
    EXPECT_EQ(CurrentCheckpoint(), hashGenesisBlock);
    EXPECT_EQ(AlertCount(), 0u);
}

TEST_F(CheckpointRPC, StatusOfKnownAndUnknownCheckpoints)
{
    Object status = RPCResult("getcheckpoint").get_obj();
    EXPECT_EQ(KeysOf(status), "synccheckpoint,height,timestamp,subscribemode");
    EXPECT_EQ(find_value(status, "synccheckpoint").get_str(), hashGenesisBlock.GetHex());
    EXPECT_EQ(find_value(status, "height").get_int(), 0);
    EXPECT_EQ(find_value(status, "timestamp").get_int64(), (int64_t)CreateGenesisBlock(true).nTime);
    EXPECT_EQ(find_value(status, "subscribemode").get_str(), "advisory");

    // A checkpoint whose block the index lacks shows its hash and the mode only.
    const uint256 hashUnknown = ForkChain().back().GetHash() + 1;
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        // Set directly under its lock, since the ordinary path refuses a block the node lacks, as
        // RefusedCheckpointsLeaveTheCurrentOne shows.
        Checkpoints::hashSyncCheckpoint = hashUnknown;
    }
    status = RPCResult("getcheckpoint").get_obj();
    EXPECT_EQ(KeysOf(status), "synccheckpoint,subscribemode");
    EXPECT_EQ(find_value(status, "synccheckpoint").get_str(), hashUnknown.GetHex());

    // The checkpoint is still the unknown one, so the master field must appear even when height
    // and timestamp are absent.
    BecomeMaster();
    status = RPCResult("getcheckpoint").get_obj();
    EXPECT_EQ(KeysOf(status), "synccheckpoint,subscribemode,checkpointmaster");
    EXPECT_TRUE(find_value(status, "checkpointmaster").get_bool());
}

TEST_F(CheckpointRPC, MasterSendsRelaysAndReportsACheckpoint)
{
    // The same block is refused without the key and accepted with it below, so the key makes the
    // difference and not the block.
    EXPECT_EQ(CallInProcess("sendcheckpoint", Params({LinearBlock(50).GetHash().GetHex()})).strMessage, NOT_MASTER);
    EXPECT_EQ(CurrentCheckpoint(), hashGenesisBlock);

    BecomeMaster();
    // SetHex rules: leading blanks and "0x" are skipped.
    const Object status = RPCResult("sendcheckpoint", Params({"  0x" + LinearBlock(50).GetHash().GetHex()})).get_obj();
    EXPECT_EQ(KeysOf(status), "synccheckpoint,height,timestamp,subscribemode,checkpointmaster");
    EXPECT_EQ(find_value(status, "synccheckpoint").get_str(), LinearBlock(50).GetHash().GetHex());
    EXPECT_EQ(find_value(status, "height").get_int(), 50);
    EXPECT_EQ(find_value(status, "timestamp").get_int64(), (int64_t)LinearBlock(50).nTime);
    EXPECT_EQ(CurrentCheckpoint(), LinearBlock(50).GetHash());
    // The listed peer gets exactly one message, and its record of the known checkpoint moves to
    // the same hash.
    EXPECT_EQ(CountOf(QueuedCommands(peer), "checkpoint"), 1u);
    EXPECT_EQ(peer.hashKnownCheckpoint, LinearBlock(50).GetHash());
}

TEST_F(CheckpointRPC, TheOptionWithoutAnAcceptedKeyMarksAMasterThatCannotSend)
{
    // The empty value still counts as the option being set, which is enough for the status and for
    // the enforcement rule. No private key is loaded by it, so sending is refused.
    SetArg("-checkpointkey", "");
    EXPECT_TRUE(find_value(RPCResult("getcheckpoint").get_obj(), "checkpointmaster").get_bool());
    EXPECT_EQ(CallInProcess("sendcheckpoint", Params({LinearBlock(50).GetHash().GetHex()})).strMessage, NOT_MASTER);
    EXPECT_EQ(CallInProcess("enforcecheckpoint", Params({false})).strMessage,
              "checkpoint master node must enforce synchronized checkpoints.");
    EXPECT_EQ(CurrentCheckpoint(), hashGenesisBlock);
    EXPECT_TRUE(QueuedCommands(peer).empty());
}

TEST_F(CheckpointRPC, RefusedCheckpointsLeaveTheCurrentOne)
{
    BecomeMaster();
    // Puts a real checkpoint at height 50 first. The refusals are then measured against it and not
    // against genesis, and the loop is pointless if this fails, hence the fatal assertion.
    ASSERT_EQ(find_value(RPCResult("sendcheckpoint", Params({LinearBlock(50).GetHash().GetHex()})).get_obj(), "height")
                  .get_int(),
              50);
    struct Case {
        std::string strHash;
        const char* what;
    };
    const Case cases[] = {
        {LinearBlock(40).GetHash().GetHex(), "an older checkpoint on the same chain"},
        {LinearBlock(50).GetHash().GetHex(), "the current one again"},
        {(ForkChain().back().GetHash() + 1).GetHex(), "a block the node lacks (pending)"},
        {"zz", "no hex digits: the zero hash"},
    };
    for (const Case& c : cases) {
        const RPCOutcome outcome = CallInProcess("sendcheckpoint", Params({c.strHash}));
        EXPECT_EQ(outcome.nCode, ERR_MISC) << c.what;
        EXPECT_EQ(outcome.strMessage, "Failed to send checkpoint, check log. ") << c.what;
        // Checked after each case, so one refusal that moved the checkpoint cannot be hidden by a
        // later one.
        EXPECT_EQ(CurrentCheckpoint(), LinearBlock(50).GetHash()) << c.what;
    }
    // The one message is from the accepted checkpoint at the start; the four refused ones added
    // nothing to the queue.
    EXPECT_EQ(CountOf(QueuedCommands(peer), "checkpoint"), 1u);
    // The integer 50 is not taken as a height: the parameter must be a string.
    EXPECT_EQ(CallInProcess("sendcheckpoint", Params({50})).strMessage, "value is type int, expected str");
}

TEST_F(CheckpointRPC, EnforcementClearsTheWarningAndAMasterMustEnforce)
{
    const std::string strWarning = "Warning: checkpoint on different blockchain fork, contact developers to resolve the issue";
    struct Case {
        bool fMaster;
        bool fEnforce;
        const char* pszError; // null: returns null
        bool fWarningLeft;
    };
    // The order matters: the loop has no step that takes the master key away again, so the cases
    // without it must come first.
    const Case cases[] = {
        {false, false, nullptr, true},
        {false, true, nullptr, false},
        {true, false, "checkpoint master node must enforce synchronized checkpoints.", true},
        {true, true, nullptr, false},
    };
    for (const Case& c : cases) {
        if (c.fMaster)
            BecomeMaster();
        // Set anew for each case, because a successful call with true clears it.
        SetCheckpointWarning(strWarning);
        const RPCOutcome outcome = CallInProcess("enforcecheckpoint", Params({c.fEnforce}));
        const std::string strCase = std::string(c.fMaster ? "master, " : "") + (c.fEnforce ? "true" : "false");
        EXPECT_EQ(outcome.fError, c.pszError != nullptr) << strCase;
        if (c.pszError) {
            EXPECT_EQ(outcome.strMessage, c.pszError) << strCase;
            EXPECT_FALSE(IsArgSet("-checkpointenforce")) << strCase;
        } else {
            EXPECT_TRUE(outcome.result.is_null()) << strCase;
            // The default is the opposite of the expected value, so an option that was not stored
            // fails the check: for false the default is true, and a missing option would return
            // true.
            EXPECT_EQ(GetBoolArg("-checkpointenforce", !c.fEnforce), c.fEnforce) << strCase;
        }
        // The warning goes only when enforcement is switched on. It stays after a call with false,
        // whether that call was accepted or refused.
        EXPECT_EQ(GetWarnings("statusbar"), c.fWarningLeft ? strWarning : "") << strCase;
        // The second case stores the option and the third expects it to be unset, so it must not
        // carry over.
        mapArgs.erase("-checkpointenforce");
    }
    EXPECT_EQ(CallInProcess("enforcecheckpoint", Params({"true"})).strMessage, "value is type str, expected bool");
    // Enforcement stays off in the node core whatever was asked.
    EXPECT_EQ(find_value(RPCResult("getcheckpoint").get_obj(), "subscribemode").get_str(), "advisory");
}

TEST_F(CheckpointRPC, AlertIsSignedAcceptedRelayedAndDescribed)
{
    const int64_t nNow = GetTime();
    // Freezes the clock at the value just read. Otherwise a second could pass before the alert is
    // made, and the exact comparisons with nNow + YEAR would fail now and then.
    SetMockTime(nNow);
    const Object result = RPCResult("sendalert", AlertParams(TestNetAlertKeyText(), 7, {3})).get_obj();
    // Comparing the written text fixes the order of the fields and their number types as well as
    // the values.
    EXPECT_EQ(write(result), "{\"strStatusBar\":\"Upgrade soon\",\"nVersion\":70001,\"nMinVer\":0,\"nMaxVer\":99999,"
                             "\"nPriority\":50,\"nID\":7,\"nCancel\":3}");
    // Fatal, because the code below reads the first map entry, which does not exist in an empty
    // map.
    ASSERT_EQ(AlertCount(), 1u);
    CAlert alert;
    {
        LOCK(cs_mapAlerts);
        // Copied under the lock so that the checks can run after it is released.
        alert = mapAlerts.begin()->second;
    }
    EXPECT_EQ(alert.nRelayUntil, nNow + YEAR);
    EXPECT_EQ(alert.nExpiration, nNow + YEAR);
    EXPECT_EQ(alert.nCancel, 3);
    EXPECT_TRUE(alert.setCancel.empty() && alert.setSubVer.empty() && alert.strComment.empty() &&
                alert.strReservedData.empty());
    EXPECT_EQ(GetWarnings("statusbar"), "Upgrade soon");
    EXPECT_EQ(CountOf(QueuedCommands(peer), "alert"), 1u);
    // Relaying also marks the alert as known to the peer, by its hash.
    EXPECT_EQ(peer.setKnown.count(alert.GetHash()), 1u);
}

TEST_F(CheckpointRPC, AlertResultHasNoCancelUnlessAboveZeroAndExtraParametersAreIgnored)
{
    struct Case {
        int nID;
        std::vector<Value> vMore;
        std::string strKey;
        const char* what;
    };
    // The ids differ and all lie above the cancel values 0 and -4, so no alert cancels another and
    // all five are still stored at the end.
    const Case cases[] = {
        {11, {}, TestNetAlertKeyText(), "no cancel"},
        {12, {0}, TestNetAlertKeyText(), "cancel 0"},
        {13, {-4}, TestNetAlertKeyText(), "negative cancel"},
        {14, {0, "extra", 5}, TestNetAlertKeyText(), "more than seven parameters"},
        {15, {}, TestNetAlertKeyText(true, true), "the key marked compressed"},
    };
    for (const Case& c : cases) {
        const Object result = RPCResult("sendalert", AlertParams(c.strKey, c.nID, c.vMore)).get_obj();
        EXPECT_EQ(KeysOf(result), "strStatusBar,nVersion,nMinVer,nMaxVer,nPriority,nID") << c.what;
        EXPECT_EQ(find_value(result, "nID").get_int(), c.nID) << c.what;
    }
    EXPECT_EQ(AlertCount(), 5u);
    // One message per alert: the compressed key signs an alert that is accepted and relayed like
    // the others.
    EXPECT_EQ(CountOf(QueuedCommands(peer), "alert"), 5u);
}

TEST_F(CheckpointRPC, AlertRefusalsStoreAndRelayNothing)
{
    // The raw Base58Check text of a version byte and a payload.
    const auto Encoded = [](unsigned char nVersion, std::vector<unsigned char> vch) {
        // The version byte goes in front of the payload, and the check is computed over both. Each
        // text built this way has a correct check, so a refusal comes from the version or the
        // payload.
        vch.insert(vch.begin(), nVersion);
        return EncodeBase58Check(vch);
    };
    bool fCompressed = false;
    const CSecret secret = TestNetAlertKey().GetSecret(fCompressed);
    const std::vector<unsigned char> vchSecret(secret.begin(), secret.end());
    std::vector<unsigned char> vchBadCheck;
    ASSERT_TRUE(DecodeBase58(TestNetAlertKeyText(), vchBadCheck));
    // The last byte belongs to the check. Flipping one bit breaks it, and the plain EncodeBase58
    // used below does not compute a new one.
    vchBadCheck.back() ^= 1;
    std::vector<unsigned char> vch33(vchSecret);
    // A 33rd byte marks a compressed key only when it is 1, so 2 makes the payload invalid.
    vch33.push_back(2);

    struct Case {
        std::string strKey;
        std::string strError;
        const char* what;
    };
    // All but the last key fail while being read. The last is well formed and gets as far as the
    // alert's own signature check, which is why its message differs.
    const Case cases[] = {
        {TestNetAlertKeyText(false), INVALID_KEY, "the main network's version"},
        {Encoded(CTalvaneSecret::SECRET_KEY_LEGACY, vchSecret), INVALID_KEY, "the main network's legacy version"},
        {EncodeBase58(vchBadCheck), INVALID_KEY, "a bad check"},
        {Encoded(CTalvaneSecret::SECRET_KEY_TEST, std::vector<unsigned char>(vchSecret.begin(), vchSecret.end() - 1)),
         INVALID_KEY, "a 31-byte payload"},
        {Encoded(CTalvaneSecret::SECRET_KEY_TEST, vch33), INVALID_KEY, "33 bytes not ending in 1"},
        {Encoded(119, vchSecret), INVALID_KEY, "an address version"},
        {"not base58 0OIl", INVALID_KEY, "not Base58"},
        {"", INVALID_KEY, "empty"},
        {SecretText(FixtureKey(1)), "Failed to process alert.\n", "a valid key that is not the alert key"},
    };
    for (const Case& c : cases) {
        // The same id serves every case, since a refused alert leaves nothing behind for the next
        // to collide with.
        const RPCOutcome outcome = CallInProcess("sendalert", AlertParams(c.strKey, 21));
        EXPECT_EQ(outcome.nCode, ERR_MISC) << c.what;
        EXPECT_EQ(outcome.strMessage, c.strError) << c.what;
    }
    EXPECT_EQ(AlertCount(), 0u);
    EXPECT_TRUE(QueuedCommands(peer).empty());
    // The legacy test-network version is read.
    EXPECT_FALSE(CallInProcess("sendalert", AlertParams(Encoded(CTalvaneSecret::SECRET_KEY_LEGACY_TEST, vchSecret), 22)).fError);
    {
        LOCK(cs_mapAlerts);
        // Drops the accepted alert 22, and the block below drops its queued message, so the final
        // counts start from zero.
        mapAlerts.clear();
    }
    {
        LOCK(peer.cs_vSend);
        peer.vSendQueue.clear();
    }

    // A wrong type, and an alert cancelled by one in force.
    EXPECT_EQ(CallInProcess("sendalert", Params({"text", TestNetAlertKeyText(), "0", 1, 2, 3})).strMessage,
              "value is type str, expected int");
    // Cancels ids up to 25 while staying in force itself, as its own id is 30.
    ASSERT_FALSE(CallInProcess("sendalert", AlertParams(TestNetAlertKeyText(), 30, {25})).fError);
    // 24 is not above 25, so the alert in force cancels this one on arrival, although key and
    // signature are good.
    EXPECT_EQ(CallInProcess("sendalert", AlertParams(TestNetAlertKeyText(), 24)).strMessage, "Failed to process alert.\n");
    EXPECT_EQ(AlertCount(), 1u);
    // The one message is for alert 30; the cancelled alert was not relayed.
    EXPECT_EQ(CountOf(QueuedCommands(peer), "alert"), 1u);
}

} // namespace
