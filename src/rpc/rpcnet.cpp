// The commands that watch the peers and manage the added-node list: getconnectioncount and
// getpeerinfo (run under cs_main by the dispatcher, taking cs_vNodes), addnode and
// getaddednodeinfo (run unlocked; each takes cs_vAddedNodes or cs_vNodes alone, never both).
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"

#include "net/net.h"
#include "node/main.h"
#include "util/util.h"

#include <list>
#include <stdexcept>

using namespace json;

namespace {

// Answers four commands about the peers and the added-node list. The peer commands read vNodes
// under cs_vNodes, getpeerinfo through a copy so that the JSON is built after that lock is
// released. addnode edits vAddedNodes, while getaddednodeinfo copies names from it, resolves them
// unlocked and then matches the resulting addresses against vNodes. Keeping copy, lookup and match
// as separate steps is what stops the two list locks from overlapping. RegisterNetRPCCommands
// appends the four handlers, each under its command name.
Value getconnectioncount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getconnectioncount\n"
                                 "Returns the number of connections to other nodes.");
    LOCK(cs_vNodes);
    return (int)vNodes.size();
}

// The statistics of every peer, in list order; cs_vNodes is held only while copying.
std::vector<CNodeStats> CopyNodeStats()
{
    std::vector<CNodeStats> vstats;
    // The handshake fields are the node core's, under cs_main (the dispatcher holds it already).
    LOCK2(cs_main, cs_vNodes);
    // Sized under the same lock as the loop below, so the peer list cannot grow in between and one
    // allocation is enough.
    vstats.reserve(vNodes.size());
    for (CNode* pnode : vNodes) {
        CNodeStats stats;
        pnode->copyStats(stats);
        vstats.push_back(stats);
    }
    return vstats;
}

Value getpeerinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getpeerinfo\n"
                                 "Returns data about each connected network node.");
    Array ret;
    // The returned vector lives until the loop ends, and cs_vNodes was released when CopyNodeStats
    // returned, so the loop works on a snapshot: a peer may have dropped by the time it is
    // reported.
    for (const CNodeStats& stats : CopyNodeStats()) {
        Object obj;
        obj.push_back(Pair("addr", stats.strPeerName));
        // Sent as hex text of at least eight digits, since the value is a bit mask: 1 becomes
        // "00000001", and a value above 32 bits simply prints longer.
        obj.push_back(Pair("services", strprintf("%08llx", (unsigned long long)stats.nPeerServices)));
        obj.push_back(Pair("lastsend", stats.nLastSendTime));
        obj.push_back(Pair("lastrecv", stats.nLastRecvTime));
        obj.push_back(Pair("bytessent", stats.nBytesSent));
        obj.push_back(Pair("bytesrecv", stats.nBytesReceived));
        obj.push_back(Pair("conntime", stats.nConnectTime));
        obj.push_back(Pair("version", stats.nVersion));
        obj.push_back(Pair("subver", stats.strUserAgent));
        obj.push_back(Pair("inbound", stats.fIncoming));
        obj.push_back(Pair("startingheight", stats.nAnnouncedHeight));
        obj.push_back(Pair("banscore", stats.nBanScore));
        // The key is present for the sync peer only; callers must read its absence as false.
        if (stats.fIsSyncPeer)
            obj.push_back(Pair("syncnode", true));
        ret.push_back(obj);
    }
    return ret;
}

Value addnode(const Array& params, bool fHelp)
{
    std::string strCommand;
    // Read before the help test because that test needs the command word. With any other argument
    // count the word stays empty and matches none of the three commands.
    if (params.size() == 2)
        strCommand = params[1].get_str();
    if (fHelp || params.size() != 2 || (strCommand != "onetry" && strCommand != "add" && strCommand != "remove"))
        throw std::runtime_error("addnode <node> <add|remove|onetry>\n"
                                 "Attempts add or remove <node> from the addnode list or try a connection to <node> once.");
    const std::string strNode = params[0].get_str();

    // Handled before cs_vAddedNodes is taken, so a slow connection attempt does not block users of
    // the list, and the list itself stays unchanged.
    if (strCommand == "onetry") {
        // A failed attempt is no error; a peer that connects is released when it drops.
        ConnectNodeOnce(strNode);
        return Value::null;
    }

    // Held from the search to the change, so the iterator stays valid and two calls cannot both
    // add the same name. A throw releases it as well.
    LOCK(cs_vAddedNodes);
    std::vector<std::string>::iterator it = vAddedNodes.begin();
    // Names are compared as plain text, without resolving them: "host" and "host:8000" are two
    // different entries. Afterwards the iterator is at the match, or at the end if there is none.
    for (; it != vAddedNodes.end(); it++)
        if (strNode == *it)
            break;
    if (strCommand == "add") {
        if (it != vAddedNodes.end())
            throw JSONRPCError(ERR_NODE_ALREADY_ADDED, "Error: Node already added");
        vAddedNodes.push_back(strNode);
    } else {
        if (it == vAddedNodes.end())
            throw JSONRPCError(ERR_NODE_NOT_ADDED, "Error: Node has not been added.");
        vAddedNodes.erase(it);
    }
    return Value::null;
}

// The listed names (all, or the first equal to strNode), copied under cs_vAddedNodes.
std::list<std::string> CopyAddedNodes(bool fAll, const std::string& strNode)
{
    std::list<std::string> laddedNodes;
    LOCK(cs_vAddedNodes);
    // An empty list is a valid answer here; only the search for a single name below treats finding
    // nothing as an error.
    if (fAll) {
        laddedNodes.assign(vAddedNodes.begin(), vAddedNodes.end());
        return laddedNodes;
    }
    for (const std::string& strAddNode : vAddedNodes) {
        if (strAddNode == strNode) {
            laddedNodes.push_back(strAddNode);
            break;
        }
    }
    if (laddedNodes.empty())
        throw JSONRPCError(ERR_NODE_NOT_ADDED, "Error: Node has not been added.");
    return laddedNodes;
}

// "inbound" or "outbound" for the first peer at exactly this address and port, else "false";
// cs_vNodes held.
std::string ConnectedAs(const CService& addrNode) EXCLUSIVE_LOCKS_REQUIRED(cs_vNodes)
{
    for (CNode* pnode : vNodes)
        if ((const CService&)pnode->addr == addrNode)
            return pnode->fIncoming ? "inbound" : "outbound";
    return "false";
}

Value getaddednodeinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("getaddednodeinfo <dns> [node]\n"
                                 "Returns information about the given added node, or all added nodes\n"
                                 "(note that onetry addnodes are not listed here)\n"
                                 "If dns is false, only a list of added nodes will be provided,\n"
                                 "otherwise connected information will also be available.");
    const bool fDns = params[0].get_bool();
    // One argument selects every name. With two, an unlisted name throws ERR_NODE_NOT_ADDED here,
    // before any lookup starts. Working on a copy means later changes to the list do not disturb
    // this call.
    const std::list<std::string> laddedNodes =
        params.size() == 1 ? CopyAddedNodes(true, "") : CopyAddedNodes(false, params[1].get_str());

    if (!fDns) {
        // One "addednode" pair per name: the key repeats on purpose.
        Object ret;
        for (const std::string& strAddNode : laddedNodes)
            ret.push_back(Pair("addednode", strAddNode));
        return ret;
    }

    Array ret;
    // Name lookups may block, so they run with no lock held.
    std::list<std::pair<std::string, std::vector<CService> > > laddedAddresses;
    for (const std::string& strAddNode : laddedNodes) {
        std::vector<CService> vservNode;
        // A name that does not resolve is still reported, as unconnected with no addresses. It
        // goes into the result at once, so such names come before all resolved ones, whatever
        // their order in the list.
        if (Lookup(strAddNode.c_str(), vservNode, GetDefaultPort(), fNameLookup, 0)) {
            laddedAddresses.push_back(std::make_pair(strAddNode, vservNode));
        } else {
            Object obj;
            obj.push_back(Pair("addednode", strAddNode));
            obj.push_back(Pair("connected", false));
            obj.push_back(Pair("addresses", Array()));
            ret.push_back(obj);
        }
    }

    // Taken once, after the last lookup, so every address is matched against the same state of the
    // peer list.
    LOCK(cs_vNodes);
    for (const std::pair<std::string, std::vector<CService> >& item : laddedAddresses) {
        Object obj;
        obj.push_back(Pair("addednode", item.first));
        Array addresses;
        bool fConnected = false;
        for (const CService& addrNode : item.second) {
            const std::string strConnected = ConnectedAs(addrNode);
            // The name counts as connected if at least one of its addresses is: for "false" then
            // "outbound" the flag ends true. Note that the flag is a JSON boolean, while the
            // per-address value is text.
            fConnected |= strConnected != "false";
            Object node;
            node.push_back(Pair("address", addrNode.ToString()));
            node.push_back(Pair("connected", strConnected));
            addresses.push_back(node);
        }
        obj.push_back(Pair("connected", fConnected));
        obj.push_back(Pair("addresses", addresses));
        ret.push_back(obj);
    }
    return ret;
}

} // namespace

// Appends to the caller's vector without clearing it, so entries already there are kept.
void RegisterNetRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"getconnectioncount", &getconnectioncount});
    v.push_back({"getpeerinfo", &getpeerinfo});
    v.push_back({"addnode", &addnode});
    v.push_back({"getaddednodeinfo", &getaddednodeinfo});
}
