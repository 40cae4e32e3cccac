// Wallet files made record by record for the loader, salvage and start-up tests: typed records
// as the bytes the wallet file stores, sample keys and transactions, and the wallet's keys with
// their secrets. Plain values and functions, no locks.
#ifndef OSTRINE_TEST_SUPPORT_RAWWALLET_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RAWWALLET_FIXTURE_H

#include "crypto/hash.h"
#include "crypto/key.h"
#include "script/script.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"
#include "wallet/wallet.h"
#include "wallet/wallettx.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// The serialized bytes of a record's key or value.
template <typename T>
std::string RecordBytes(const T& obj)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << obj;
    return ss.str();
}

// One record as serialized bytes: the key (the type string and the identifier) and the value.
typedef std::pair<std::string, std::string> RawRecord;

template <typename K, typename V>
RawRecord Record(const std::string& strType, const K& key, const V& value)
{
    return RawRecord(RecordBytes(strType) + RecordBytes(key), RecordBytes(value));
}
template <typename V>
RawRecord Record(const std::string& strType, const V& value)
{
    return RawRecord(RecordBytes(strType), RecordBytes(value));
}

inline CKey NewKey(bool fCompressed = false)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

// A "key" record holding key.
inline RawRecord KeyRecord(const CKey& key)
{
    return Record("key", key.GetPubKey(), key.GetPrivKey());
}

// A transaction that passes the context-free check, distinct for each nSeed, with one output
// paying nValue to key.
inline CTransaction SampleTransaction(int nSeed, const CKey& key, int64_t nValue = 100000)
{
    CTransaction tx;
    uint256 hashPrev;
    hashPrev.SetHex(strprintf("%064x", nSeed + 1));
    tx.vin.push_back(CTxIn(COutPoint(hashPrev, 0)));
    tx.vout.push_back(CTxOut(nValue, CScript() << key.GetPubKey().Raw() << OP_CHECKSIG));
    return tx;
}

inline CWalletTx SampleWalletTx(int nSeed, const CKey& key, uint32_t nReceivedTime, int64_t nOrderPosition = -1)
{
    CWalletTx wtx(nullptr, SampleTransaction(nSeed, key));
    wtx.nReceivedTime = nReceivedTime;
    wtx.nOrderPosition = nOrderPosition;
    return wtx;
}

inline RawRecord TxRecord(const CWalletTx& wtx)
{
    return Record("tx", wtx.GetHash(), wtx);
}

// What two sets of records differ in, by the types of the keys: empty when equal. Keeps test
// failures readable where records hold binary bytes.
inline std::string RecordsDiff(const RawRecords& a, const RawRecords& b)
{
    std::string strDiff;
    auto typeOf = [](const std::string& strKey) { return strKey.empty() ? strKey : strKey.substr(1, (unsigned char)strKey[0]); };
    for (const auto& record : a) {
        auto it = b.find(record.first);
        if (it == b.end())
            strDiff += "only first: " + typeOf(record.first) + " " + HexStr(record.first.begin(), record.first.end()) + "\n";
        else if (it->second != record.second)
            strDiff += "value differs: " + typeOf(record.first) + "\n";
    }
    for (const auto& record : b)
        if (!a.count(record.first))
            strDiff += "only second: " + typeOf(record.first) + " " + HexStr(record.first.begin(), record.first.end()) + "\n";
    return strDiff;
}

// The script's identifier, under which a "cscript" record stores it.
inline CScriptID ScriptId(const CScript& script)
{
    return CScriptID(ShaRipemdHash(script.begin(), script.end()));
}

// The 32-byte secrets of every key the wallet holds (it must be plain or unlocked).
inline std::vector<std::string> WalletSecrets(const CWallet& wallet)
{
    std::set<CKeyID> setKeys;
    wallet.GetKeys(setKeys);
    std::vector<std::string> vSecrets;
    for (const CKeyID& id : setKeys) {
        CSecret secret;
        bool fCompressed;
        if (wallet.GetSecret(id, secret, fCompressed))
            vSecrets.push_back(std::string(secret.begin(), secret.end()));
    }
    return vSecrets;
}

#endif // OSTRINE_TEST_SUPPORT_RAWWALLET_FIXTURE_H
