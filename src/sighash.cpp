// Signature hashing (the digest a script signature signs), the single-signature check of the
// interpreter and the process-wide cache of signatures already found valid.
#include "script.h"

#include "hash.h"
#include "key.h"
#include "transaction.h"
#include "util.h"

#include <mutex>

namespace {

const int64_t DEFAULT_MAX_SIG_CACHE_SIZE = 50000;

} // namespace

// By hash (numerically), then signature, then key; the vectors compare lexicographically,
// a shorter one first on a common prefix. Transparent, so that a lookup compares against
// references without copying the vectors.
template <typename A, typename B>
bool CSignatureCache::Less::operator()(const A& a, const B& b) const
{
    if (a.hash < b.hash)
        return true;
    if (b.hash < a.hash)
        return false;
    if (a.vchSig != b.vchSig)
        return a.vchSig < b.vchSig;
    return a.vchPubKey < b.vchPubKey;
}

bool CSignatureCache::Get(const uint256& hash, const std::vector<unsigned char>& vchSig,
                          const std::vector<unsigned char>& vchPubKey) const
{
    std::shared_lock<std::shared_mutex> lock(cs_sigcache);
    return setValid.find(EntryRef{hash, vchSig, vchPubKey}) != setValid.end();
}

void CSignatureCache::Set(const uint256& hash, const std::vector<unsigned char>& vchSig,
                          const std::vector<unsigned char>& vchPubKey)
{
    // Read before the lock: the cache's lock is a leaf and the option store has its own.
    int64_t nMaxCacheSize = GetArg("-maxsigcachesize", DEFAULT_MAX_SIG_CACHE_SIZE);
    if (nMaxCacheSize <= 0)
        return;

    Entry entry{hash, vchSig, vchPubKey};
    std::unique_lock<std::shared_mutex> lock(cs_sigcache);
    // Evict at random, so that an attacker cannot keep chosen signatures just out of the cache.
    while ((int64_t)setValid.size() > nMaxCacheSize) {
        uint256 hashRandom = GetRandHash();
        const std::vector<unsigned char> vchEmpty;
        auto it = setValid.lower_bound(EntryRef{hashRandom, vchEmpty, vchEmpty});
        if (it == setValid.end())
            it = setValid.begin();
        setValid.erase(it);
    }
    setValid.insert(std::move(entry));
}

size_t CSignatureCache::Size() const
{
    std::shared_lock<std::shared_mutex> lock(cs_sigcache);
    return setValid.size();
}

CSignatureCache& CSignatureCache::Instance()
{
    // Created by the first signature check; the initialisation of a function-local static
    // is thread-safe.
    static CSignatureCache cache;
    return cache;
}

uint256 SignatureHash(CScript scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType)
{
    if (nIn >= txTo.vin.size()) {
        error("SignatureHash() : nIn=%d out of range", (int)nIn);
        return uint256(1);
    }
    CTransaction txTmp(txTo);

    // The signed code never contains a separator: they only mark where it begins.
    scriptCode.FindAndDelete(CScript(OP_CODESEPARATOR));

    for (CTxIn& txin : txTmp.vin)
        txin.scriptSig = CScript();
    txTmp.vin[nIn].scriptSig = scriptCode;

    if ((nHashType & 0x1f) == SIGHASH_NONE) {
        // no outputs signed; the other inputs may be updated freely
        txTmp.vout.clear();
        for (unsigned int i = 0; i < txTmp.vin.size(); i++)
            if (i != nIn)
                txTmp.vin[i].nSequence = 0;
    } else if ((nHashType & 0x1f) == SIGHASH_SINGLE) {
        // only the output of the same index is signed
        unsigned int nOut = nIn;
        if (nOut >= txTmp.vout.size()) {
            error("SignatureHash() : nOut=%d out of range", (int)nOut);
            return uint256(1);
        }
        txTmp.vout.resize(nOut + 1);
        for (unsigned int i = 0; i < nOut; i++)
            txTmp.vout[i].SetNull();
        for (unsigned int i = 0; i < txTmp.vin.size(); i++)
            if (i != nIn)
                txTmp.vin[i].nSequence = 0;
    }

    if (nHashType & SIGHASH_ANYONECANPAY) {
        txTmp.vin[0] = txTmp.vin[nIn];
        txTmp.vin.resize(1);
    }

    CHashWriter ss(SERTYPE_HASH, 0);
    ss << txTmp << nHashType;
    return ss.GetHash();
}

bool CheckSig(std::vector<unsigned char> vchSig, const std::vector<unsigned char>& vchPubKey,
              const CScript& scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType,
              unsigned int flags)
{
    if (vchSig.empty())
        return false;
    if (nHashType == 0)
        nHashType = vchSig.back();
    else if (nHashType != vchSig.back())
        return false;
    vchSig.pop_back();

    uint256 sighash = SignatureHash(scriptCode, txTo, nIn, nHashType);

    CSignatureCache& cache = CSignatureCache::Instance();
    if (cache.Get(sighash, vchSig, vchPubKey))
        return true;

    // Loading the key into a CKey would cost a fresh OpenSSL key object per check; for every
    // encoding libsecp256k1 parses, CKey verifies through exactly these two calls, so take them
    // directly. The rare encodings it refuses go through CKey as they always did.
    secp256k1_pubkey pubkey;
    if (!vchPubKey.empty() && ParseVerifyPubKey(vchPubKey.data(), vchPubKey.size(), pubkey)) {
        if (!VerifyLaxDERSignature(pubkey, sighash.begin(), vchSig.data(), vchSig.size()))
            return false;
    } else {
        CKey key;
        if (!key.SetPubKey(CPubKey(vchPubKey)))
            return false;
        if (!key.Verify(sighash, vchSig))
            return false;
    }

    if (!(flags & VERIFY_NOCACHE))
        cache.Set(sighash, vchSig, vchPubKey);
    return true;
}
