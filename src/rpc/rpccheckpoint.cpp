// The commands of the two signed broadcasts: getcheckpoint, sendcheckpoint and enforcecheckpoint
// over the node core's synchronized checkpoints, and sendalert, which signs an alert with a
// master key given as a parameter, accepts it here and relays it. All four run with cs_main and
// the wallet's lock held (the dispatcher's); they read the checkpoint state under
// Checkpoints::cs_hashSyncCheckpoint and relay under cs_vNodes, in that order.
#include "rpc/rpctable.h"

#include "crypto/key.h"
#include "net/alert.h"
#include "net/net.h"
#include "node/main.h"
#include "node/synccheckpoint.h"
#include "script/base58.h"
#include "util/options.h"
#include "util/time.h"
#include "util/util.h"
#include "util/version.h"

#include <stdexcept>

using namespace json;

namespace {

// Alerts made here are relayed and in force for a year.
const int64_t ALERT_LIFETIME = 365 * 24 * 60 * 60;

// Whether this node is the checkpoint master. The start-up moves a valid -checkpointkey out of
// the options into the node core's secure memory, so a held key counts as the option given.
bool CheckpointKeyGiven()
{
    return IsArgSet("-checkpointkey") || !CSyncCheckpoint::strMasterPrivKey.empty();
}

// The checkpoint status object; cs_main held (the block index is read).
Object CheckpointStatus() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    uint256 hashCheckpoint;
    {
        LOCK(Checkpoints::cs_hashSyncCheckpoint);
        hashCheckpoint = Checkpoints::hashSyncCheckpoint;
    }
    Object result;
    result.push_back(Pair("synccheckpoint", hashCheckpoint.ToString()));
    std::map<uint256, CBlockIndex*>::const_iterator it = mapBlockIndex.find(hashCheckpoint);
    if (it != mapBlockIndex.end()) {
        result.push_back(Pair("height", it->second->nHeight));
        result.push_back(Pair("timestamp", (int64_t)it->second->GetBlockTime()));
    }
    result.push_back(Pair("subscribemode", Checkpoints::IsSyncCheckpointEnforced() ? "enforce" : "advisory"));
    if (CheckpointKeyGiven())
        result.push_back(Pair("checkpointmaster", true));
    return result;
}

Value getcheckpoint(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getcheckpoint\n"
                                 "Show info of synchronized checkpoint.\n");
    return CheckpointStatus();
}

Value sendcheckpoint(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() != 1)
        throw std::runtime_error("sendcheckpoint <blockhash>\n"
                                 "Send a synchronized checkpoint.\n");
    // The option alone is not enough: only a key the start-up accepted can sign.
    if (!CheckpointKeyGiven() || CSyncCheckpoint::strMasterPrivKey.empty())
        throw std::runtime_error("Not a checkpointmaster node, first set checkpointkey in configuration and restart "
                                 "client. ");
    uint256 hash;
    hash.SetHex(params[0].get_str());
    if (!Checkpoints::SendSyncCheckpoint(hash))
        throw std::runtime_error("Failed to send checkpoint, check log. ");
    return CheckpointStatus();
}

Value enforcecheckpoint(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("enforcecheckpoint <enforce>\n"
                                 "<enforce> is true or false to enable or disable enforcement of broadcasted "
                                 "checkpoints by developer.");
    const bool fEnforce = params[0].get_bool();
    if (CheckpointKeyGiven() && !fEnforce)
        throw std::runtime_error("checkpoint master node must enforce synchronized checkpoints.");
    // Recorded for the operator; enforcement itself stays off in the node core.
    SetBoolArg("-checkpointenforce", fEnforce);
    if (fEnforce)
        SetCheckpointWarning("");
    return Value::null;
}

// The unsigned alert the parameters describe (its payload is written when it is signed).
CAlert AlertFromParams(const Array& params)
{
    CAlert alert;
    alert.strStatusBar = params[0].get_str();
    alert.nMinVer = params[2].get_int();
    alert.nMaxVer = params[3].get_int();
    alert.nPriority = params[4].get_int();
    alert.nID = params[5].get_int();
    if (params.size() > 6)
        alert.nCancel = params[6].get_int();
    alert.nVersion = PROTOCOL_VERSION;
    alert.nRelayUntil = GetAdjustedTime() + ALERT_LIFETIME;
    alert.nExpiration = GetAdjustedTime() + ALERT_LIFETIME;
    return alert;
}

// Signs the alert (and so fills its payload) with the master key in its Base58 secret form. The
// decoded bytes live only in wiped-on-free buffers (the secret's data, CSecret, the key object).
void SignAlert(CAlert& alert, const std::string& strPrivKey)
{
    CKey key;
    if (!CTalvaneSecret::KeyFromString(strPrivKey, key))
        throw std::runtime_error("Invalid alert master key");
    if (!alert.Sign(key))
        throw std::runtime_error("Unable to sign alert, check alert master key?\n");
}

Object AlertResult(const CAlert& alert)
{
    Object result;
    result.push_back(Pair("strStatusBar", alert.strStatusBar));
    result.push_back(Pair("nVersion", alert.nVersion));
    result.push_back(Pair("nMinVer", alert.nMinVer));
    result.push_back(Pair("nMaxVer", alert.nMaxVer));
    result.push_back(Pair("nPriority", alert.nPriority));
    result.push_back(Pair("nID", alert.nID));
    if (alert.nCancel > 0)
        result.push_back(Pair("nCancel", alert.nCancel));
    return result;
}

Value sendalert(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 6)
        throw std::runtime_error("sendalert <message> <privatekey> <minver> <maxver> <priority> <id> [cancelupto]\n"
                                 "<message> is the alert text message\n"
                                 "<privatekey> is base58 hex string of alert master private key\n"
                                 "<minver> is the minimum applicable internal client version\n"
                                 "<maxver> is the maximum applicable internal client version\n"
                                 "<priority> is integer priority number\n"
                                 "<id> is the alert id\n"
                                 "[cancelupto] cancels all alert id's up to this number\n"
                                 "Returns true or false.");
    CAlert alert = AlertFromParams(params);
    SignAlert(alert, params[1].get_str());
    if (!alert.ProcessAlert(true))
        throw std::runtime_error("Failed to process alert.\n");

    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes)
        alert.RelayTo(pnode);
    return AlertResult(alert);
}

} // namespace

void RegisterCheckpointRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"sendalert", &sendalert});
    v.push_back({"getcheckpoint", &getcheckpoint});
    v.push_back({"sendcheckpoint", &sendcheckpoint});
    v.push_back({"enforcecheckpoint", &enforcecheckpoint});
}
