// Alerts: signed notices the network floods to every node. The accepted alerts (mapAlerts) are
// guarded by cs_mapAlerts, which ProcessAlert holds while it updates the table, raises the user
// interface notifications and starts the notify command.
#ifndef OSTRINE_NET_ALERT_H
#define OSTRINE_NET_ALERT_H

#include "util/serialize.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class CKey;
class CNode;

// The signed content of an alert.
class CUnsignedAlert
{
public:
    int nVersion;
    int64_t nRelayUntil;
    int64_t nExpiration;
    int nID;
    int nCancel;
    std::set<int> setCancel;
    int nMinVer;
    int nMaxVer;
    std::set<std::string> setSubVer;
    int nPriority;
    std::string strComment;
    std::string strStatusBar;
    std::string strReservedData;

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(this->nVersion);
        nSerVersion = this->nVersion;
        READWRITE(nRelayUntil);
        READWRITE(nExpiration);
        READWRITE(nID);
        READWRITE(nCancel);
        READWRITE(setCancel);
        READWRITE(nMinVer);
        READWRITE(nMaxVer);
        READWRITE(setSubVer);
        READWRITE(nPriority);
        READWRITE(strComment);
        READWRITE(strStatusBar);
        READWRITE(strReservedData);
    }

    void SetNull();
    std::string ToString() const;
    void print() const;
};

class CAlert : public CUnsignedAlert
{
public:
    std::vector<unsigned char> vchPayload;
    std::vector<unsigned char> vchSignature;

    CAlert() { SetNull(); }

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        READWRITE(vchPayload);
        READWRITE(vchSignature);
    }

    void SetNull();
    bool IsNull() const { return nExpiration == 0; }
    uint256 GetHash() const;
    bool IsInEffect() const;
    bool Cancels(const CAlert& alert) const;
    bool AppliesTo(int nVersionIn, const std::string& strSubVerIn) const;
    bool AppliesToMe() const;
    bool RelayTo(CNode* pnode) const;
    // Verifies the signature with the running network's alert key, then reads the alert from
    // the payload.
    bool CheckSignature();
    // Writes the alert's fields into the payload and signs it with key (the alert master key).
    bool Sign(CKey& key);
    bool ProcessAlert(bool fThread = true);

    static CAlert getAlertByHash(const uint256& hash);
};

// The -alertnotify command for a status text: only harmless characters, single-quoted, put in
// place of every "%s".
std::string AlertNotifyCommand(const std::string& strCommand, const std::string& strStatusBar);

// The alert public keys (uncompressed, hexadecimal) of the two networks.
extern const char* const strMainNetAlertPubKey;
extern const char* const strTestNetAlertPubKey;

// Guarded by cs_mapAlerts.
extern std::map<uint256, CAlert> mapAlerts;
extern CCriticalSection cs_mapAlerts;

#endif // OSTRINE_NET_ALERT_H
