// CBigNum: the signed arbitrary-precision integer of the core (proof-of-work targets and their
// compact form, chain work, script numbers, Base58 arithmetic), a thin owner of one OpenSSL
// BIGNUM. Library failures throw bignum_error. Values hold no shared state: one value is used by
// one thread at a time unless its owner locks it.
#ifndef OSTRINE_BIGNUM_H
#define OSTRINE_BIGNUM_H

#include <openssl/bn.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/serialize.h"
#include "util/uint256.h"

class bignum_error : public std::runtime_error
{
public:
    explicit bignum_error(const std::string& str) : std::runtime_error(str) {}
};

// One library scratch context for the duration of a multiplication or division.
class CAutoBN_CTX
{
protected:
    BN_CTX* pctx;

public:
    CAutoBN_CTX()
    {
        pctx = BN_CTX_new();
        if (pctx == nullptr)
            throw bignum_error("CAutoBN_CTX : BN_CTX_new() returned NULL");
    }
    ~CAutoBN_CTX()
    {
        if (pctx != nullptr)
            BN_CTX_free(pctx);
    }
    CAutoBN_CTX(const CAutoBN_CTX&) = delete;
    CAutoBN_CTX& operator=(const CAutoBN_CTX&) = delete;

    operator BN_CTX*() { return pctx; }
    BN_CTX* get() { return pctx; }
};

// Byte forms: the MPI form (4-byte big-endian length, big-endian magnitude, sign in the top bit),
// the byte-vector form (the MPI form reversed without its length: little-endian, sign in the top
// bit of the last byte; the form of script numbers), the uint256 form (magnitude only) and the
// 32-bit compact form of block targets. Zero is never negative. The digits are wiped on
// destruction.
class CBigNum
{
    BIGNUM* bn;

    void Init();
    // The library leaves a negative zero behind some loads; zero is never negative here.
    void NormaliseZero()
    {
        if (BN_is_zero(bn))
            BN_set_negative(bn, 0);
    }
    void SetMPI(const unsigned char* mpi, size_t len);

public:
    CBigNum() { Init(); }
    CBigNum(const CBigNum& b);
    CBigNum& operator=(const CBigNum& b);
    ~CBigNum() { BN_clear_free(bn); }

    CBigNum(signed char n) { Init(); setint64(n); }
    CBigNum(short n) { Init(); setint64(n); }
    CBigNum(int n)
    {
        Init();
        if (n >= 0)
            setulong(n);
        else
            setint64(n);
    }
    CBigNum(long n) { Init(); setint64(n); }
    CBigNum(long long n) { Init(); setint64(n); }
    CBigNum(unsigned char n) { Init(); setulong(n); }
    CBigNum(unsigned short n) { Init(); setulong(n); }
    CBigNum(unsigned int n) { Init(); setulong(n); }
    CBigNum(unsigned long n) { Init(); setulong(n); }
    CBigNum(unsigned long long n) { Init(); setulong(n); }
    explicit CBigNum(const uint256& n) { Init(); setuint256(n); }
    explicit CBigNum(const std::vector<unsigned char>& vch) { Init(); setvch(vch); }

    // The library's own structure, for direct library calls.
    BIGNUM* get() { return bn; }
    const BIGNUM* get() const { return bn; }

    void setulong(unsigned long n);
    // Saturating: above INT_MAX gives INT_MAX, below -INT_MAX gives INT_MIN.
    int getint() const;
    // The magnitude as a 64-bit word; all ones when it is wider than 64 bits.
    unsigned long getulong() const;
    void setint64(int64_t n);

    // The low 256 bits of the magnitude; the sign is dropped.
    uint256 getuint256() const;
    void setuint256(const uint256& n);

    void setvch(const std::vector<unsigned char>& vch);
    std::vector<unsigned char> getvch() const;

    CBigNum& SetCompact(unsigned int nCompact);
    unsigned int GetCompact() const;

    // Signed text in base 10 or 16 (lowercase digits, no prefix); zero is "0".
    std::string ToString(int nBase = 10) const;
    std::string GetHex() const { return ToString(16); }

    // Serialized as the byte-vector form inside a byte vector.
    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const
    {
        return ::GetSerializeSize(getvch(), nSerType, nSerVersion);
    }
    template <typename Stream>
    void Serialize(Stream& s, int nSerType, int nSerVersion) const
    {
        ::Serialize(s, getvch(), nSerType, nSerVersion);
    }
    template <typename Stream>
    void Unserialize(Stream& s, int nSerType, int nSerVersion)
    {
        std::vector<unsigned char> vch;
        ::Unserialize(s, vch, nSerType, nSerVersion);
        setvch(vch);
    }

    CBigNum& operator+=(const CBigNum& b);
    CBigNum& operator*=(const CBigNum& b);

    friend const CBigNum operator+(const CBigNum& a, const CBigNum& b);
    friend const CBigNum operator-(const CBigNum& a, const CBigNum& b);
    friend const CBigNum operator-(const CBigNum& a);
    friend const CBigNum operator*(const CBigNum& a, const CBigNum& b);
    friend const CBigNum operator/(const CBigNum& a, const CBigNum& b);
    friend const CBigNum operator<<(const CBigNum& a, unsigned int shift);
};

const CBigNum operator+(const CBigNum& a, const CBigNum& b);
const CBigNum operator-(const CBigNum& a, const CBigNum& b);
const CBigNum operator-(const CBigNum& a);
const CBigNum operator*(const CBigNum& a, const CBigNum& b);
const CBigNum operator/(const CBigNum& a, const CBigNum& b);
const CBigNum operator<<(const CBigNum& a, unsigned int shift);

inline bool operator==(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) == 0; }
inline bool operator!=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) != 0; }
inline bool operator<=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) <= 0; }
inline bool operator>=(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) >= 0; }
inline bool operator<(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) < 0; }
inline bool operator>(const CBigNum& a, const CBigNum& b) { return BN_cmp(a.get(), b.get()) > 0; }

#endif
