// The network commands through the command table, with peers on real loopback sockets put into
// the peer list: the peer objects and their keys, the added-node list with its errors, the
// added-node report with and without addresses (numeric names only, no lookups), one-shot
// connections, help texts, and the unlocked commands answering while cs_main is held.
#include "rpc/rpctable.h"

#include "net/net.h"
#include "node/main.h"
#include "test/support/net/loopback_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "test/support/core/wait_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace json;

namespace {

// Peers on connected loopback socket pairs, listed in vNodes while the object lives.
class ListedPeers
{
public:
    // ListenLoopback reports the port it bound through nListenPort. Connect and AddOutbound both
    // read that port, so the listener has to exist before a peer is added.
    ListedPeers() { fdListen = ListenLoopback(nListenPort); }
    // Teardown runs in a fixed order: clear the sync pointer, unlink the peers from vNodes, delete
    // them, then close the descriptors kept here. Unlinking first means vNodes never holds a
    // pointer to a deleted peer.
    ~ListedPeers()
    {
        // A test may have pointed pnodeSync at one of these peers, and the pointer would dangle
        // once that peer is deleted.
        pnodeSync = nullptr;
        {
            // The lock covers just the unlinking. The erase passes on whatever std::find returns,
            // so each owned peer must still be in vNodes at this point; a test must not remove one
            // itself.
            LOCK(cs_vNodes);
            for (CNode* pnode : vOwned)
                vNodes.erase(std::find(vNodes.begin(), vNodes.end(), pnode));
        }
        // The peers are deleted directly, whatever their reference count, so no other code may
        // still be using one when this object goes out of scope.
        for (CNode* pnode : vOwned)
            delete pnode;
        // vFds holds the ends that were not handed to a CNode, so this loop does not touch a
        // descriptor given to a peer.
        for (int fd : vFds)
            close(fd);
        close(fdListen);
    }

    // A peer that connected to us: its address is the client end's, the client end stays here.
    CNode* AddInbound(int& nRemotePort)
    {
        // Connecting before accepting works on a single thread because the kernel completes a
        // loopback handshake into the listener's backlog, so connect returns without waiting for
        // accept.
        const int fdClient = Connect();
        const int fdServer = AcceptWithin(fdListen);
        // The EXPECT form is needed here: gtest's ASSERT macros return without a value and so do
        // not compile in a function that returns a pointer.
        EXPECT_GE(fdServer, 0);
        vFds.push_back(fdClient);
        // The client end was never bound, so the kernel picked its port. The node sees that port
        // as the peer's address, and the caller needs it to build the expected text.
        nRemotePort = LocalPort(fdClient);
        return List(new CNode(fdServer, CAddress(CService("127.0.0.1", nRemotePort)), "", true));
    }

    // A peer we connected to under a name; its address is our listening end's.
    CNode* AddOutbound(const std::string& strName)
    {
        // The roles are swapped compared with AddInbound: the connecting end goes to the CNode and
        // the accepted end is kept in vFds.
        const int fdClient = Connect();
        const int fdServer = AcceptWithin(fdListen);
        EXPECT_GE(fdServer, 0);
        vFds.push_back(fdServer);
        return List(new CNode(fdClient, CAddress(CService("127.0.0.1", nListenPort)), strName, false));
    }

    // Takes over a peer that something else put into vNodes.
    void Own(CNode* pnode) { vOwned.push_back(pnode); }

    // Public because tests build target names from it; it is 0 until the constructor has run.
    int nListenPort = 0;

private:
    int Connect()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Address and port go into the structure in network byte order, hence htonl above and
        // htons here.
        a.sin_port = htons(nListenPort);
        EXPECT_EQ(connect(fd, (sockaddr*)&a, sizeof(a)), 0);
        return fd;
    }
    CNode* List(CNode* pnode)
    {
        // The reference is taken and the peer listed under one hold of cs_vNodes, so a thread that
        // finds the peer under that lock sees it already counted. Adding it to vOwned is what
        // makes the destructor unlink and delete it.
        LOCK(cs_vNodes);
        pnode->AddReference();
        vNodes.push_back(pnode);
        vOwned.push_back(pnode);
        return pnode;
    }

    int fdListen = -1;
    // The test's ends of the socket pairs, kept open for the object's lifetime so that the peers
    // do not see their connection close in the middle of a test.
    std::vector<int> vFds;
    // Peers to unlink and delete at the end. Each is entered once, either by List or by Own; a
    // second entry would be deleted twice.
    std::vector<CNode*> vOwned;
};

// Gives each test an empty added-node list and switches name lookups off, then restores the lookup
// setting and empties the list again, since both are global and outlive a test.
class NetRPC : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fSavedNameLookup = fNameLookup;
        fNameLookup = false;
        LOCK(cs_vAddedNodes);
        vAddedNodes.clear();
    }
    void TearDown() override
    {
        fNameLookup = fSavedNameLookup;
        LOCK(cs_vAddedNodes);
        vAddedNodes.clear();
    }
    // Returns a copy made while the lock is held, so callers can compare it without holding
    // cs_vAddedNodes.
    static std::vector<std::string> AddedNodes()
    {
        LOCK(cs_vAddedNodes);
        return vAddedNodes;
    }
    bool fSavedNameLookup = true;
};

TEST_F(NetRPC, NoPeers)
{
    EXPECT_EQ(RPCResult("getconnectioncount").get_int(), 0);
    EXPECT_EQ(RPCResult("getpeerinfo"), Value(Array()));
}

TEST_F(NetRPC, PeerObjectsInListOrderWithTheSyncPeerMarked)
{
    ListedPeers peers;
    int nRemotePort = 0;
    CNode* pinbound = peers.AddInbound(nRemotePort);
    CNode* poutbound = peers.AddOutbound("peer.example:20001");
    {
        // The fields reported from the peer's version data and its ban score are written under
        // cs_main. The byte counters and pnodeSync are set after it is released.
        LOCK(cs_main);
        pinbound->nPeerServices = 1;
        pinbound->nVersion = 70001;
        pinbound->strUserAgent = "/Tester:1.0/";
        pinbound->nAnnouncedHeight = 42;
        pinbound->nBanScore = 7;
        // This value needs nine hex digits. Together with the inbound peer's 1, reported as
        // 00000001, it shows that services are padded to eight digits but not cut to 32 bits.
        poutbound->nPeerServices = 0x123456789ULL;
    }
    pinbound->nBytesReceived = 1234;
    poutbound->nBytesSent = 99;
    pnodeSync = poutbound;

    EXPECT_EQ(RPCResult("getconnectioncount").get_int(), 2);
    const Array a = RPCResult("getpeerinfo").get_array();
    ASSERT_EQ(a.size(), 2u);
    // Both references point into the array a, which therefore has to stay alive for all the checks
    // below.
    const Object& in = a[0].get_obj();
    const Object& out = a[1].get_obj();
    const char* const pszKeys = "addr,services,lastsend,lastrecv,bytessent,bytesrecv,conntime,version,subver,inbound,"
                                "startingheight,banscore";
    // KeysOf gives the names in order, so this pins the order of the members as well as their
    // presence. The syncnode key is absent for other peers rather than false.
    EXPECT_EQ(KeysOf(in), pszKeys);
    EXPECT_EQ(KeysOf(out), std::string(pszKeys) + ",syncnode");
    EXPECT_EQ(find_value(in, "addr").get_str(), "127.0.0.1:" + std::to_string(nRemotePort));
    EXPECT_EQ(find_value(in, "services").get_str(), "00000001");
    EXPECT_EQ(find_value(in, "bytesrecv").get_int64(), 1234);
    // Just one counter was set on each peer, so a zero here shows that sent and received bytes are
    // not swapped.
    EXPECT_EQ(find_value(in, "bytessent").get_int64(), 0);
    EXPECT_EQ(find_value(in, "conntime").get_int64(), pinbound->nConnectTime.load());
    EXPECT_EQ(find_value(in, "version").get_int(), 70001);
    EXPECT_EQ(find_value(in, "subver").get_str(), "/Tester:1.0/");
    EXPECT_EQ(find_value(in, "inbound"), Value(true));
    EXPECT_EQ(find_value(in, "startingheight").get_int(), 42);
    EXPECT_EQ(find_value(in, "banscore").get_int(), 7);
    // The name given to AddOutbound is reported in place of the loopback address. The inbound peer
    // was created with an empty name and shows its address and port.
    EXPECT_EQ(find_value(out, "addr").get_str(), "peer.example:20001");
    EXPECT_EQ(find_value(out, "services").get_str(), "123456789");
    EXPECT_EQ(find_value(out, "inbound"), Value(false));
    // Nothing set an announced height on this peer, so the report shows the initial -1.
    EXPECT_EQ(find_value(out, "startingheight").get_int(), -1);
    EXPECT_EQ(find_value(out, "syncnode"), Value(true));
}

TEST_F(NetRPC, AddAndRemoveNames)
{
    struct Case {
        const char* node;
        const char* command;
        int nCode; // 0: null result
        const char* message;
    };
    const char* const pszUsage =
        "addnode <node> <add|remove|onetry>\nAttempts add or remove <node> from the addnode list or try a connection to <node> once.";
    const Case cases[] = {
        {"10.0.0.1", "add", 0, ""},
        {"10.0.0.1", "add", -23, "Error: Node already added"},
        {"10.0.0.1:20001", "add", 0, ""}, // a port suffix makes another entry
        {"Peer.Example", "add", 0, ""},
        {"peer.example", "add", 0, ""},   // so does case
        {"10.0.0.2", "remove", -24, "Error: Node has not been added."},
        {"10.0.0.2", "Add", -1, pszUsage},
        {"10.0.0.2", "", -1, pszUsage},
        {"10.0.0.1", "remove", 0, ""},
        {"10.0.0.1", "remove", -24, "Error: Node has not been added."},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallInProcess("addnode", Array{c.node, c.command});
        EXPECT_EQ(r.nCode, c.nCode) << c.node << " " << c.command;
        EXPECT_EQ(r.strMessage, c.message) << c.node << " " << c.command;
        if (c.nCode == 0) {
            EXPECT_TRUE(r.result.is_null());
        }
    }
    // Removal keeps the others' order.
    EXPECT_EQ(AddedNodes(), (std::vector<std::string>{"10.0.0.1:20001", "Peer.Example", "peer.example"}));
    const RPCOutcome r = CallInProcess("getaddednodeinfo", Array{false, "10.0.0.1"});
    EXPECT_EQ(r.nCode, -24);
    EXPECT_EQ(r.strMessage, "Error: Node has not been added.");

    struct Refusal {
        Array params;
        const char* message;
    };
    // A wrong number of parameters gives the usage text, a wrong type gives the JSON type error;
    // both arrive as code -1.
    const Refusal refusals[] = {
        {{"10.0.0.3"}, pszUsage},
        {{"10.0.0.3", "add", 1}, pszUsage},
        {{"10.0.0.3", 1}, "value is type int, expected str"},
        {{1, "add"}, "value is type int, expected str"},
    };
    for (const Refusal& c : refusals) {
        const RPCOutcome rr = CallInProcess("addnode", c.params);
        EXPECT_EQ(rr.nCode, -1) << write(c.params);
        EXPECT_EQ(rr.strMessage, c.message);
    }
    // The three names left by the table above are still there, so no refused call changed the
    // list.
    EXPECT_EQ(AddedNodes().size(), 3u);
}

TEST_F(NetRPC, NamesWithoutAddressesRepeatTheirKey)
{
    // The shape of the result follows the flag even when the list is empty: an object without
    // lookups, an array with them.
    EXPECT_EQ(write(RPCResult("getaddednodeinfo", Array{false})), "{}");
    EXPECT_EQ(write(RPCResult("getaddednodeinfo", Array{true})), "[]");
    for (const char* psz : {"10.0.0.9", "10.0.0.1", "10.0.0.9:1"})
        RPCResult("addnode", Array{psz, "add"});
    // An Object is a list of pairs and not a map, so the same key can occur three times. The names
    // appear in the order they were added, not sorted.
    EXPECT_EQ(write(RPCResult("getaddednodeinfo", Array{false})),
              "{\"addednode\":\"10.0.0.9\",\"addednode\":\"10.0.0.1\",\"addednode\":\"10.0.0.9:1\"}");
    EXPECT_EQ(write(RPCResult("getaddednodeinfo", Array{false, "10.0.0.1"})), "{\"addednode\":\"10.0.0.1\"}");

    struct Case {
        Array params;
        const char* message;
    };
    const Case cases[] = {
        {{}, "getaddednodeinfo <dns> [node]"},
        {{false, "x", 1}, "getaddednodeinfo <dns> [node]"},
        {{1}, "value is type int, expected bool"},
        {{false, 1}, "value is type int, expected str"},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallInProcess("getaddednodeinfo", c.params);
        EXPECT_EQ(r.nCode, -1) << write(c.params);
        // Just the start is compared, because the usage text continues after its first line;
        // HelpTexts checks it in full.
        EXPECT_EQ(r.strMessage.substr(0, strlen(c.message)), c.message);
    }
}

TEST_F(NetRPC, AddressesAndHowEachIsConnected)
{
    ListedPeers peers;
    int nRemotePort = 0;
    peers.AddInbound(nRemotePort);
    peers.AddOutbound("");
    const std::string strOutbound = "127.0.0.1:" + std::to_string(peers.nListenPort);
    const std::string strInbound = "127.0.0.1:" + std::to_string(nRemotePort);
    // An address on the same host with no peer behind it: port 1, or port 2 should the listener
    // have port 1. It shows that the port takes part in matching a peer.
    const std::string strOtherPort = "127.0.0.1:" + std::to_string(peers.nListenPort == 1 ? 2 : 1);
    // The unresolvable name is added second, so finding it first in the report shows that such
    // names are moved ahead of the others.
    for (const std::string& str : {strOutbound, std::string("not.resolved"), strOtherPort, strInbound})
        RPCResult("addnode", Array{str, "add"});

    const Array a = RPCResult("getaddednodeinfo", Array{true}).get_array();
    ASSERT_EQ(a.size(), 4u);
    // The name that did not resolve comes first, with no addresses.
    EXPECT_EQ(write(a[0]), "{\"addednode\":\"not.resolved\",\"connected\":false,\"addresses\":[]}");
    struct Case {
        std::string name;
        bool fConnected;
        const char* how;
    };
    // The resolved names keep the order they were added in. The per-address state is a string, so
    // an unconnected address says "false" as text while the outer connected member is a boolean.
    const Case cases[] = {{strOutbound, true, "outbound"}, {strOtherPort, false, "false"}, {strInbound, true, "inbound"}};
    for (size_t i = 0; i < 3; i++) {
        const Object& obj = a[i + 1].get_obj();
        EXPECT_EQ(KeysOf(obj), "addednode,connected,addresses");
        EXPECT_EQ(find_value(obj, "addednode").get_str(), cases[i].name);
        EXPECT_EQ(find_value(obj, "connected"), Value(cases[i].fConnected)) << cases[i].name;
        // A numeric name with a port resolves to itself, so one address equal to the name is
        // expected.
        Object address;
        address.push_back(Pair("address", cases[i].name));
        address.push_back(Pair("connected", cases[i].how));
        EXPECT_EQ(find_value(obj, "addresses"), Value(Array{address})) << cases[i].name;
    }
    const Array one = RPCResult("getaddednodeinfo", Array{true, strInbound}).get_array();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(find_value(one[0].get_obj(), "addednode").get_str(), strInbound);
}

TEST_F(NetRPC, OneTryConnectsOnceWithoutListingTheName)
{
    ListedPeers peers;
    const std::string strTarget = "127.0.0.1:" + std::to_string(peers.nListenPort);
    EXPECT_TRUE(RPCResult("addnode", Array{strTarget, "onetry"}).is_null());
    CNode* pnode = FindNode(strTarget);
    ASSERT_NE(pnode, nullptr);
    // Ownership is taken as soon as the pointer is known to be valid, so the fixture's destructor
    // unlinks and deletes the peer that onetry put into vNodes.
    peers.Own(pnode);
    EXPECT_FALSE(pnode->fIncoming);
    // Released by the socket thread once dropped, like the outbound logic's own peers.
    EXPECT_TRUE(pnode->fOpenedByUs);
    EXPECT_EQ(RPCResult("getconnectioncount").get_int(), 1);
    EXPECT_EQ(write(RPCResult("getaddednodeinfo", Array{false})), "{}");

    // Nothing listens on a port just closed: no peer, still no error.
    int nClosedPort = 0;
    // Binding a port and closing it at once leaves a port number in nClosedPort that refuses
    // connections.
    close(ListenLoopback(nClosedPort));
    EXPECT_TRUE(RPCResult("addnode", Array{"127.0.0.1:" + std::to_string(nClosedPort), "onetry"}).is_null());
    // The count is still 1 because the peer from the first onetry remains listed.
    EXPECT_EQ(RPCResult("getconnectioncount").get_int(), 1);
}

TEST_F(NetRPC, HelpTexts)
{
    struct Case {
        const char* command;
        Array wrongParams;
        const char* help;
    };
    // The parameters are a count the command refuses: one for the commands that take none, none
    // for those that need some. The refusal then has to carry the same text as the help command.
    const Case cases[] = {
        {"getconnectioncount", {1}, "getconnectioncount\nReturns the number of connections to other nodes."},
        {"getpeerinfo", {1}, "getpeerinfo\nReturns data about each connected network node."},
        {"addnode", {}, "addnode <node> <add|remove|onetry>\nAttempts add or remove <node> from the addnode list or try a "
                        "connection to <node> once."},
        {"getaddednodeinfo", {}, "getaddednodeinfo <dns> [node]\nReturns information about the given added node, or all "
                                 "added nodes\n(note that onetry addnodes are not listed here)\nIf dns is false, only a "
                                 "list of added nodes will be provided,\notherwise connected information will also be "
                                 "available."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableRPC.help(c.command), c.help);
        const RPCOutcome r = CallInProcess(c.command, c.wrongParams);
        EXPECT_EQ(r.nCode, -1) << c.command;
        EXPECT_EQ(r.strMessage, c.help);
    }
}

TEST_F(NetRPC, ListCommandsAnswerWhileTheChainLockIsHeld)
{
    // Declared outside the locked block because the result is collected after cs_main has been
    // released.
    std::future<RPCOutcome> counted;
    {
        LOCK(cs_main);
        // The command runs on another thread because this one holds cs_main and could not show
        // whether the command waits for it.
        std::future<RPCOutcome> added = std::async(std::launch::async, [] { return CallInProcess("addnode", Array{"10.0.0.5", "add"}); });
        ASSERT_EQ(added.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(added.get().fError);
        std::future<RPCOutcome> info = std::async(std::launch::async, [] { return CallInProcess("getaddednodeinfo", Array{true}); });
        ASSERT_EQ(info.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // The single entry is the name added by the call before, so the add took effect while
        // cs_main was held.
        EXPECT_EQ(info.get().result.get_array().size(), 1u);
        // getconnectioncount is not flagged runsUnlocked, so it serves as the counterexample: it
        // has to be pending while the lock is held. The zero wait below only polls its state.
        counted = StartUntilAsleep([] { return CallInProcess("getconnectioncount"); });
        EXPECT_EQ(counted.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
            << "answered while cs_main was held";
    }
    // The block above has released cs_main, so the waiting command can now finish; with no peers
    // listed it answers 0.
    ASSERT_EQ(counted.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(counted.get().result.get_int(), 0);
}

} // namespace
