// The hashes of the system: Hash2 (SHA-256 applied twice over one byte range), HashPair (the
// same over two ranges, for Merkle nodes), CHashWriter and SerializeHash (SHA-256 applied
// twice over a record's serialization), ShaRipemdHash (RIPEMD-160 of SHA-256, for key and
// script ids), MurmurHash3 (bloom filters) and Hash9 (block identity and proof of work).
// Pure functions; a CHashWriter belongs to one thread. SHA-256 and RIPEMD-160 come from
// OpenSSL.
#ifndef OSTRINE_HASH_H
#define OSTRINE_HASH_H

#include "crypto/hash9.h"
#include "util/serialize.h"
#include "util/uint256.h"
#include "util/version.h"

#include <openssl/ripemd.h>
#include <openssl/sha.h>

#include <cstdint>
#include <vector>

// SHA-256 of n bytes at p into out. The context calls avoid the one-shot SHA256(), which in
// OpenSSL 3 fetches an algorithm object on every call and costs several times the hash itself.
inline void Sha256Bytes(const void* p, size_t n, unsigned char* out)
{
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, p, n);
    SHA256_Final(out, &ctx);
}

// SHA-256 of the SHA-256 of [pbegin, pend), for any range of contiguous bytes (raw pointers,
// vector iterators). The empty range is the empty message.
template <typename T1>
inline uint256 Hash2(const T1 pbegin, const T1 pend)
{
    static const unsigned char pblank[1] = {};
    uint256 hash1;
    Sha256Bytes((pbegin == pend ? pblank : (const unsigned char*)&pbegin[0]), (pend - pbegin) * sizeof(pbegin[0]),
                (unsigned char*)&hash1);
    uint256 hash2;
    Sha256Bytes(&hash1, sizeof(hash1), (unsigned char*)&hash2);
    return hash2;
}

inline uint256 Hash2(const std::vector<unsigned char>& vch)
{
    return Hash2(vch.begin(), vch.end());
}

// SHA-256 applied twice over [p1begin, p1end) followed by [p2begin, p2end) (left Merkle node
// first).
template <typename T1, typename T2>
inline uint256 HashPair(const T1 p1begin, const T1 p1end, const T2 p2begin, const T2 p2end)
{
    static const unsigned char pblank[1] = {};
    uint256 hash1;
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, (p1begin == p1end ? pblank : (const unsigned char*)&p1begin[0]),
                  (p1end - p1begin) * sizeof(p1begin[0]));
    SHA256_Update(&ctx, (p2begin == p2end ? pblank : (const unsigned char*)&p2begin[0]),
                  (p2end - p2begin) * sizeof(p2begin[0]));
    SHA256_Final((unsigned char*)&hash1, &ctx);
    uint256 hash2;
    Sha256Bytes(&hash1, sizeof(hash1), (unsigned char*)&hash2);
    return hash2;
}

// A serialization sink that feeds every byte written into SHA-256 instead of a buffer, so a
// record is hashed without building its serialization. Used once: GetHash ends it.
class CHashWriter
{
private:
    SHA256_CTX ctx;
    int nSerType;
    int nSerVersion;

public:
    CHashWriter(int nSerTypeIn, int nSerVersionIn) : nSerType(nSerTypeIn), nSerVersion(nSerVersionIn)
    {
        SHA256_Init(&ctx);
    }

    CHashWriter& write(const char* pch, int nSize)
    {
        SHA256_Update(&ctx, pch, nSize);
        return *this;
    }

    int GetType() const { return nSerType; }
    int GetVersion() const { return nSerVersion; }

    // SHA-256 of the SHA-256 of everything written.
    uint256 GetHash()
    {
        uint256 hash1;
        SHA256_Final((unsigned char*)&hash1, &ctx);
        uint256 hash2;
        Sha256Bytes(&hash1, sizeof(hash1), (unsigned char*)&hash2);
        return hash2;
    }

    template <typename T>
    CHashWriter& operator<<(const T& obj)
    {
        ::Serialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }
};

// SHA-256 applied twice over obj's serialization with the given type and version.
template <typename T>
uint256 SerializeHash(const T& obj, int nSerType = SERTYPE_HASH, int nSerVersion = NET_PROTOCOL_VERSION)
{
    CHashWriter ss(nSerType, nSerVersion);
    ss << obj;
    return ss.GetHash();
}

// RIPEMD-160 of the SHA-256 of [pbegin, pend).
template <typename T1>
inline uint160 ShaRipemdHash(const T1 pbegin, const T1 pend)
{
    static const unsigned char pblank[1] = {};
    unsigned char hash1[SHA256_DIGEST_LENGTH];
    Sha256Bytes((pbegin == pend ? pblank : (const unsigned char*)&pbegin[0]), (pend - pbegin) * sizeof(pbegin[0]), hash1);
    uint160 hash2;
    RIPEMD160_CTX ctx;
    RIPEMD160_Init(&ctx);
    RIPEMD160_Update(&ctx, hash1, sizeof(hash1));
    RIPEMD160_Final((unsigned char*)&hash2, &ctx);
    return hash2;
}

inline uint160 ShaRipemdHash(const std::vector<unsigned char>& vch)
{
    return ShaRipemdHash(vch.begin(), vch.end());
}

// MurmurHash3, 32-bit x86 variant, of vDataToHash with the given seed (not cryptographic).
unsigned int MurmurHash3(unsigned int nHashSeed, const std::vector<unsigned char>& vDataToHash);

// Hash9, the block hash: nine chained 512-bit hashes of the hash kit in crypto/, over any range
// of contiguous bytes. Byte 0 of the last digest is the least significant byte of the result.
template <typename T1>
inline uint256 Hash9(const T1 pbegin, const T1 pend)
{
    static const unsigned char pblank[1] = {};
    uint256 hash;
    Hash9Digest((pbegin == pend ? pblank : (const unsigned char*)&pbegin[0]), (pend - pbegin) * sizeof(pbegin[0]),
                hash.begin());
    return hash;
}

#endif
