// Signature hashing (the digest a script signature signs), the single-signature check of the
// interpreter and the process-wide cache of signatures already found valid.
#include "script/script.h"

#include "crypto/hash.h"
#include "crypto/key.h"
#include "primitives/transaction.h"
#include "util/util.h"

#include <mutex>
#include <thread>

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

namespace {

// Busy-waits a little, then gives the processor away, so a holder that was preempted can run.
void SpinWait(int& nSpins)
{
    if (++nSpins < 64) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else {
        std::this_thread::yield();
    }
}

} // namespace

void CSignatureCache::SharedSpinMutex::lock()
{
    int nSpins = 0;
    uint32_t n = nState.load(std::memory_order_relaxed);
    while ((n & 1) || !nState.compare_exchange_weak(n, n | 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        SpinWait(nSpins);
        n = nState.load(std::memory_order_relaxed);
    }
    // Claimed; wait for the readers inside to leave.
    while (nState.load(std::memory_order_acquire) != 1)
        SpinWait(nSpins);
}

void CSignatureCache::SharedSpinMutex::unlock()
{
    nState.fetch_sub(1, std::memory_order_release);
}

void CSignatureCache::SharedSpinMutex::lock_shared()
{
    int nSpins = 0;
    while (true) {
        if (!(nState.fetch_add(2, std::memory_order_acquire) & 1))
            return;
        // A writer holds or waits: step back until it is done.
        nState.fetch_sub(2, std::memory_order_relaxed);
        while (nState.load(std::memory_order_relaxed) & 1)
            SpinWait(nSpins);
    }
}

void CSignatureCache::SharedSpinMutex::unlock_shared()
{
    nState.fetch_sub(2, std::memory_order_release);
}

size_t CSignatureCache::ShardOf(const uint256& hash)
{
    // The most significant byte (stored last), so that the shards in index order follow the
    // numeric order of the hashes.
    return *(hash.end() - 1) >> (8 - SHARD_BITS);
}

bool CSignatureCache::Get(const uint256& hash, const std::vector<unsigned char>& vchSig,
                          const std::vector<unsigned char>& vchPubKey) const
{
    const Shard& shard = vShards[ShardOf(hash)];
    std::shared_lock<SharedSpinMutex> lock(shard.cs_sigcache);
    return shard.setValid.find(EntryRef{hash, vchSig, vchPubKey}) != shard.setValid.end();
}

bool CSignatureCache::EvictRandom()
{
    uint256 hashRandom = GetRandHash();
    const std::vector<unsigned char> vchEmpty;
    const size_t nFirst = ShardOf(hashRandom);
    // The random point's shard from that point on, the later shards, then (wrapping to the
    // start of the set) the earlier ones and the random point's shard from its start. One
    // shard lock at a time.
    for (size_t k = 0; k <= vShards.size(); k++) {
        Shard& shard = vShards[(nFirst + k) % vShards.size()];
        std::unique_lock<SharedSpinMutex> lock(shard.cs_sigcache);
        auto it = k == 0 ? shard.setValid.lower_bound(EntryRef{hashRandom, vchEmpty, vchEmpty})
                         : shard.setValid.begin();
        if (it != shard.setValid.end()) {
            // Freed once the lock is released.
            auto node = shard.setValid.extract(it);
            lock.unlock();
            nEntries.fetch_sub(1);
            return true;
        }
    }
    return false;
}

void CSignatureCache::Set(const uint256& hash, const std::vector<unsigned char>& vchSig,
                          const std::vector<unsigned char>& vchPubKey)
{
    // Read before any lock: the cache's locks are leaves and the option store has its own.
    int64_t nMaxCacheSize = GetArg("-maxsigcachesize", DEFAULT_MAX_SIG_CACHE_SIZE);
    if (nMaxCacheSize <= 0)
        return;

    // Make room, then claim a place in the count before inserting, so that the entries never
    // exceed the limit plus one however many threads insert at once. Evict at random, so that
    // an attacker cannot keep chosen signatures just out of the cache.
    int64_t n = nEntries.load();
    while (true) {
        if (n > nMaxCacheSize) {
            // Every shard empty: the count is all insertions still under way; let them land.
            if (!EvictRandom())
                std::this_thread::yield();
            n = nEntries.load();
        } else if (nEntries.compare_exchange_weak(n, n + 1)) {
            break;
        }
    }

    // The set node is allocated before the lock is taken (and a duplicate freed after it is
    // released), so lookups of the shard wait only for the tree's relinking.
    std::set<Entry, Less> setNew;
    setNew.insert(Entry{hash, vchSig, vchPubKey});
    auto node = setNew.extract(setNew.begin());
    Shard& shard = vShards[ShardOf(hash)];
    bool fInserted;
    {
        std::unique_lock<SharedSpinMutex> lock(shard.cs_sigcache);
        auto result = shard.setValid.insert(std::move(node));
        fInserted = result.inserted;
        node = std::move(result.node);
    }
    if (!fInserted)
        nEntries.fetch_sub(1);
}

size_t CSignatureCache::Size() const
{
    // All shards at once (in index order; everything else holds one at a time), so the sum
    // is the size at one instant.
    std::array<std::shared_lock<SharedSpinMutex>, std::tuple_size<decltype(vShards)>::value> locks;
    size_t nSize = 0;
    for (size_t i = 0; i < vShards.size(); i++) {
        locks[i] = std::shared_lock<SharedSpinMutex>(vShards[i].cs_sigcache);
        nSize += vShards[i].setValid.size();
    }
    return nSize;
}

void CSignatureCache::Clear()
{
    // All shards at once, as Size() takes them; insertions under way keep their share of the count.
    std::array<std::unique_lock<SharedSpinMutex>, std::tuple_size<decltype(vShards)>::value> locks;
    int64_t nErased = 0;
    for (size_t i = 0; i < vShards.size(); i++) {
        locks[i] = std::unique_lock<SharedSpinMutex>(vShards[i].cs_sigcache);
        nErased += (int64_t)vShards[i].setValid.size();
        vShards[i].setValid.clear();
    }
    nEntries.fetch_sub(nErased);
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
