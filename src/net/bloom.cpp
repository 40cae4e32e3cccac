/*
 * Keeps a set of byte strings as bits, so that a lookup may report a key that was never added but
 * does not miss one that was. Insertion and lookup pass each key through the same series of seeded
 * hashes, and outpoints and hashes are first turned into bytes so that they share that path. The
 * transaction test looks up the id, the output scripts and then the inputs, and can add matched
 * outputs to the filter so that later spends of them match too. The bit array, hash count and seed
 * must stay together, since changing the size or seed makes earlier insertions unfindable.
 */
#include "net/bloom.h"

#include "crypto/hash.h"
#include "primitives/block.h"
#include "script/script.h"

#include <algorithm>
#include <cmath>

#define LN2SQUARED 0.4804530139182014246671025263266649717305529515945455
#define LN2 0.6931471805599453094172321214581765680755001343602552

static const unsigned char bit_mask[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

// For 1000 elements at rate 0.01 the formula gives 9585 bits, cut to 1198 bytes. The 9584 bits
// left make 9 whole bits per element, and 9 * LN2 gives 6 hash functions. The count reads
// vchBits.size(), so vchBits must stay declared before nHashCount.
CBloomFilter::CBloomFilter(unsigned int nElements, double nFPRate, unsigned int nTweakIn, unsigned char nFlagsIn)
    : vchBits(std::min((unsigned int)(-1 / LN2SQUARED * nElements * log(nFPRate)), FILTER_MAX_BYTES * 8) / 8),
      nHashCount(std::min((unsigned int)(vchBits.size() * 8 / nElements * LN2), FILTER_MAX_HASH_FUNCS)),
      nTweakSeed(nTweakIn),
      nUpdateFlags(nFlagsIn)
{
}

unsigned int CBloomFilter::Hash(unsigned int nHashNum, const std::vector<unsigned char>& vDataToHash) const
{
    // 0xFBA4C795 spreads the seeds of successive hash functions apart.
    return MurmurHash3(nHashNum * 0xFBA4C795 + nTweakSeed, vDataToHash) % (vchBits.size() * 8);
}

void CBloomFilter::insert(const std::vector<unsigned char>& vKey)
{
    // Without bits there is nothing to set (and no modulus to take).
    if (IsMatchAll() || vchBits.empty())
        return;
    for (unsigned int i = 0; i < nHashCount; i++) {
        unsigned int nIndex = Hash(i, vKey);
        // Index 13 is bit 5 of byte 1: 13 >> 3 is 1 and 13 & 7 is 5.
        vchBits[nIndex >> 3] |= bit_mask[7 & nIndex];
    }
}

static std::vector<unsigned char> OutPointBytes(const COutPoint& outpoint)
{
    std::vector<unsigned char> data(36);
    std::copy(outpoint.hash.begin(), outpoint.hash.end(), data.begin());
    // The index follows the hash with its lowest byte first, so 258 becomes 02 01 00 00. Insertion
    // and lookup must agree on this layout.
    for (int i = 0; i < 4; i++)
        data[32 + i] = (outpoint.n >> (8 * i)) & 0xff;
    return data;
}

void CBloomFilter::insert(const COutPoint& outpoint)
{
    insert(OutPointBytes(outpoint));
}

void CBloomFilter::insert(const uint256& hash)
{
    insert(std::vector<unsigned char>(hash.begin(), hash.end()));
}

bool CBloomFilter::contains(const std::vector<unsigned char>& vKey) const
{
    if (IsMatchAll())
        return true;
    // With no hash functions there is no bit to find clear, so everything matches, even on a
    // default-constructed filter.
    if (nHashCount == 0)
        return true;
    if (vchBits.empty())
        return false;
    for (unsigned int i = 0; i < nHashCount; i++) {
        unsigned int nIndex = Hash(i, vKey);
        if (!(vchBits[nIndex >> 3] & bit_mask[7 & nIndex]))
            return false;
    }
    return true;
}

bool CBloomFilter::contains(const COutPoint& outpoint) const
{
    return contains(OutPointBytes(outpoint));
}

bool CBloomFilter::contains(const uint256& hash) const
{
    return contains(std::vector<unsigned char>(hash.begin(), hash.end()));
}

// A filter read from a stream bypasses the constructor's limits, so its sizes have to be checked
// here.
bool CBloomFilter::IsWithinSizeConstraints() const
{
    return vchBits.size() <= FILTER_MAX_BYTES && nHashCount <= FILTER_MAX_HASH_FUNCS;
}

bool CBloomFilter::IsRelevantAndUpdate(const CTransaction& tx, const uint256& hash)
{
    bool fFound = contains(hash);

    // Does not stop at the first match, because each matching output may have to be added to the
    // filter.
    for (unsigned int i = 0; i < tx.vout.size(); i++) {
        const CTxOut& txout = tx.vout[i];
        // Every data push of an output script is a key the peer may have asked for: its public
        // key, key hash or script hash.
        CScript::const_iterator pc = txout.scriptPubKey.begin();
        std::vector<unsigned char> data;
        while (pc < txout.scriptPubKey.end()) {
            opcodetype opcode;
            if (!txout.scriptPubKey.GetOp(pc, opcode, data))
                break;
            if (data.size() != 0 && contains(data)) {
                fFound = true;
                // Other flag values report the match but leave the filter unchanged.
                if ((nUpdateFlags & FILTER_UPDATE_MASK) == FILTER_UPDATE_ALL) {
                    insert(COutPoint(hash, i));
                } else if ((nUpdateFlags & FILTER_UPDATE_MASK) == FILTER_UPDATE_P2PUBKEY_ONLY) {
                    txnouttype type;
                    std::vector<std::vector<unsigned char> > vSolutions;
                    if (Solver(txout.scriptPubKey, type, vSolutions) && (type == TX_PUBKEY || type == TX_MULTISIG))
                        insert(COutPoint(hash, i));
                }
                // One matching push settles this output; the scan goes on with the next.
                break;
            }
        }
    }

    if (fFound)
        return true;

    for (const CTxIn& txin : tx.vin) {
        // Matches a spend of an output that was added earlier, by the peer or by the loop above.
        if (contains(txin.prevout))
            return true;
        CScript::const_iterator pc = txin.scriptSig.begin();
        std::vector<unsigned char> data;
        while (pc < txin.scriptSig.end()) {
            opcodetype opcode;
            if (!txin.scriptSig.GetOp(pc, opcode, data))
                break;
            if (data.size() != 0 && contains(data))
                return true;
        }
    }

    return false;
}
