// Alert records, their signature check, acceptance, relay and the notify command.
#include "net/alert.h"

#include "crypto/hash.h"
#include "crypto/key.h"
#include "crypto/signedmessage.h"
#include "net/node.h"
#include "util/streams.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"

#include <boost/thread/thread.hpp>

// Accepted alerts keyed by GetHash(), the hash of the payload, so a second copy of an alert finds
// the slot of the first. Entries leave only in ProcessAlert, when a newly arrived alert cancels
// them or finds them expired, so a stored alert may already be out of effect.
std::map<uint256, CAlert> mapAlerts;
CCriticalSection cs_mapAlerts;

// Only the public halves of the alert keys are part of the product.
const char* const strMainNetAlertPubKey =
    "04fe3bca903aee6822292d9372481ccfaf1f5031b7d33f5396c2eba6fef56bc049a55fc423ec86d05e40d429c101f2de07890243a6702b538f3d8641ee23ebe66f";
const char* const strTestNetAlertPubKey =
    "04d43dda502e1b800d99ea8fb77039ba16ee28f624b4cf7a01ca4c064b252ca1aa6c0a26194fb685321df438e696791e0c2a0ae96cfe1f694d7ae839ee4503d446";

// The largest 32-bit id, reserved for the final alert whose exact form ProcessAlert demands.
static const int ALERT_ID_FINAL = 2147483647;

// The zero nExpiration left here is what CAlert::IsNull tests, and it also keeps a blank alert out
// of effect.
void CUnsignedAlert::SetNull()
{
    nVersion = 1;
    nRelayUntil = 0;
    nExpiration = 0;
    nID = 0;
    nCancel = 0;
    setCancel.clear();
    nMinVer = 0;
    nMaxVer = 0;
    setSubVer.clear();
    nPriority = 0;
    strComment.clear();
    strStatusBar.clear();
    strReservedData.clear();
}

// Leaves out strReservedData, so two alerts that differ only there print the same.
std::string CUnsignedAlert::ToString() const
{
    std::string strSetCancel;
    for (int n : setCancel)
        strSetCancel += strprintf("%d ", n);
    std::string strSetSubVer;
    for (const std::string& str : setSubVer)
        strSetSubVer += "\"" + str + "\" ";
    return strprintf("CAlert(\n"
                     "    nVersion     = %d\n"
                     "    nRelayUntil  = %lld\n"
                     "    nExpiration  = %lld\n"
                     "    nID          = %d\n"
                     "    nCancel      = %d\n"
                     "    setCancel    = %s\n"
                     "    nMinVer      = %d\n"
                     "    nMaxVer      = %d\n"
                     "    setSubVer    = %s\n"
                     "    nPriority    = %d\n"
                     "    strComment   = \"%s\"\n"
                     "    strStatusBar = \"%s\"\n"
                     ")\n",
                     nVersion, (long long)nRelayUntil, (long long)nExpiration, nID, nCancel, strSetCancel.c_str(), nMinVer,
                     nMaxVer, strSetSubVer.c_str(), nPriority, strComment.c_str(), strStatusBar.c_str());
}

void CUnsignedAlert::print() const
{
    OutputDebugStringF("%s", ToString().c_str());
}

// Hides the base method rather than overriding it, as neither is virtual. A call through a
// CUnsignedAlert reference would leave the payload and signature in place.
void CAlert::SetNull()
{
    CUnsignedAlert::SetNull();
    vchPayload.clear();
    vchSignature.clear();
}

// The signature is not hashed, so the same payload signed twice is one alert. The fields do not
// count either until Sign has written them into the payload.
uint256 CAlert::GetHash() const
{
    return Hash2(vchPayload.begin(), vchPayload.end());
}

// The bound is exclusive: with nExpiration 1000 the alert holds at 999 and is over at 1000.
bool CAlert::IsInEffect() const
{
    return GetAdjustedTime() < nExpiration;
}

// With nCancel 5 and setCancel {9}, ids 3, 5 and 9 are cancelled but 7 is not. An expired alert
// cancels nothing.
bool CAlert::Cancels(const CAlert& alert) const
{
    if (!IsInEffect())
        return false;
    return alert.nID <= nCancel || setCancel.count(alert.nID);
}

// Both version bounds are inclusive. An empty setSubVer admits every client, otherwise the user
// agent must equal an entry exactly.
bool CAlert::AppliesTo(int nVersionIn, const std::string& strSubVerIn) const
{
    return IsInEffect() && nMinVer <= nVersionIn && nVersionIn <= nMaxVer &&
           (setSubVer.empty() || setSubVer.count(strSubVerIn));
}

bool CAlert::AppliesToMe() const
{
    return AppliesTo(PROTOCOL_VERSION, FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, std::vector<std::string>()));
}

bool CAlert::RelayTo(CNode* pnode) const
{
    if (!IsInEffect())
        return false;
    // The hash is recorded before the tests below, so an alert they turn down is not considered
    // again for this peer while its hash stays in setKnown.
    if (!pnode->setKnown.insert(GetHash()).second)
        return false;
    // One reason is enough: it concerns the peer, it concerns this node, or its relay period is
    // still running.
    if (AppliesTo(pnode->nVersion, pnode->strUserAgent) || AppliesToMe() || GetAdjustedTime() < nRelayUntil) {
        pnode->PushMessage("alert", *this);
        return true;
    }
    return false;
}

bool CAlert::CheckSignature()
{
    switch (VerifyPayload(fTestNet ? strTestNetAlertPubKey : strMainNetAlertPubKey, vchPayload, vchSignature)) {
    case PayloadVerifyResult::BAD_PUBKEY:
        return error("CAlert::CheckSignature() : SetPubKey failed");
    case PayloadVerifyResult::BAD_SIGNATURE:
        return error("CAlert::CheckSignature() : verify signature failed");
    case PayloadVerifyResult::VERIFIED:
        break;
    }

    CDataStream sMsg(vchPayload, SERTYPE_NETWORK, PROTOCOL_VERSION);
    // The cast selects the base class serialization, which reads the signed fields. Without it the
    // stream would be read as another payload and signature pair.
    sMsg >> *(CUnsignedAlert*)this;
    return true;
}

// The counterpart of CheckSignature. A field changed afterwards is not covered until Sign runs
// again, since hash, signature and relay all use the payload bytes.
bool CAlert::Sign(CKey& key)
{
    CDataStream sMsg(SERTYPE_NETWORK, PROTOCOL_VERSION);
    sMsg << *(CUnsignedAlert*)this;
    vchPayload.assign(sMsg.begin(), sMsg.end());
    return SignPayload(key, vchPayload, vchSignature);
}

// Returns a copy made under the lock, so the caller needs no lock to use it. An unknown hash gives
// an alert for which IsNull() is true.
CAlert CAlert::getAlertByHash(const uint256& hash)
{
    CAlert retval;
    LOCK(cs_mapAlerts);
    std::map<uint256, CAlert>::iterator mi = mapAlerts.find(hash);
    if (mi != mapAlerts.end())
        retval = mi->second;
    return retval;
}

std::string AlertNotifyCommand(const std::string& strCommand, const std::string& strStatusBar)
{
    static const std::string strSafeChars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01234567890 .,;_/:?@";
    std::string strSafe;
    // Quotes are not in the list, so the text cannot end the quoting added below. The command
    // "echo %s" with the status "It's $5" becomes "echo 'Its 5'".
    for (char c : strStatusBar)
        if (strSafeChars.find(c) != std::string::npos)
            strSafe += c;
    std::string strQuoted = "'" + strSafe + "'";
    std::string strCmd = strCommand;
    // The search resumes behind the inserted text, so only placeholders of the configured command
    // are replaced.
    for (size_t nPos = strCmd.find("%s"); nPos != std::string::npos; nPos = strCmd.find("%s", nPos + strQuoted.size()))
        strCmd.replace(nPos, 2, strQuoted);
    return strCmd;
}

bool CAlert::ProcessAlert(bool fThread)
{
    // Must come first: an alert read from the network carries only payload and signature, and its
    // fields are filled by this call.
    if (!CheckSignature())
        return false;
    if (!IsInEffect())
        return false;

    // The highest id is accepted in one form only. Its nCancel lies one below its own id, so it
    // cancels every other alert but not itself.
    if (nID == ALERT_ID_FINAL) {
        if (!(nExpiration == ALERT_ID_FINAL && nCancel == (ALERT_ID_FINAL - 1) && nMinVer == 0 &&
              nMaxVer == ALERT_ID_FINAL && setSubVer.empty() && nPriority == ALERT_ID_FINAL &&
              strStatusBar == "URGENT: Alert key compromised, upgrade required"))
            return false;
    }

    {
        LOCK(cs_mapAlerts);
        for (std::map<uint256, CAlert>::iterator mi = mapAlerts.begin(); mi != mapAlerts.end();) {
            const CAlert& alert = mi->second;
            if (Cancels(alert)) {
                OutputDebugStringF("cancelling alert %d\n", alert.nID);
                // Notify before erasing, because the hash passed here lives in the map entry. The
                // post-increment below then moves the iterator on before its entry disappears.
                uiInterface.NotifyAlertChanged(mi->first, CT_DELETED);
                mapAlerts.erase(mi++);
            } else if (!alert.IsInEffect()) {
                OutputDebugStringF("expiring alert %d\n", alert.nID);
                uiInterface.NotifyAlertChanged(mi->first, CT_DELETED);
                mapAlerts.erase(mi++);
            } else {
                ++mi;
            }
        }
        // Runs after the removals, so an alert that the new one has just cancelled cannot reject
        // it in turn.
        for (const std::pair<const uint256, CAlert>& item : mapAlerts) {
            if (item.second.Cancels(*this)) {
                OutputDebugStringF("alert already cancelled by %d\n", item.second.nID);
                return false;
            }
        }
        // Stored even when it does not apply to this node, so that it can still cancel others and
        // be found by hash.
        mapAlerts.insert(std::make_pair(GetHash(), *this));
        if (AppliesToMe()) {
            uiInterface.NotifyAlertChanged(GetHash(), CT_NEW);
            std::string strCmd = GetArg("-alertnotify", "");
            if (!strCmd.empty()) {
                strCmd = AlertNotifyCommand(strCmd, strStatusBar);
                // A detached thread lets this call return without waiting for the command. With
                // fThread false the command runs here, with cs_mapAlerts still held.
                if (fThread)
                    boost::thread(runCommand, strCmd).detach(); // never joined
                else
                    runCommand(strCmd);
            }
        }
    }
    OutputDebugStringF("accepted alert %d, AppliesToMe()=%d\n", nID, AppliesToMe());
    return true;
}
