/*
 * Converts signed big integers to and from bytes, words, the compact form and text, and does
 * arithmetic on the one OpenSSL BIGNUM each object owns. The int64, uint256 and byte-vector
 * setters build an MPI buffer, with its length from WriteMPILength, and load it through SetMPI;
 * getuint256 and getvch go the other way, exporting an MPI and reversing its bytes. Sums, products
 * and quotients pass through NormaliseZero, because BN_cmp would treat a negative zero as
 * different from zero.
 */
#include "crypto/bignum.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>

namespace {

void WriteMPILength(unsigned char* p, uint32_t n)
{
    p[0] = (n >> 24) & 0xff;
    p[1] = (n >> 16) & 0xff;
    p[2] = (n >> 8) & 0xff;
    p[3] = n & 0xff;
}

} // namespace

// Runs once per object, first in each constructor; a second call would leak the BIGNUM already
// held.
void CBigNum::Init()
{
    bn = BN_new();
    if (bn == nullptr)
        throw bignum_error("CBigNum::CBigNum() : BN_new failed");
}

CBigNum::CBigNum(const CBigNum& b)
{
    Init();
    if (!BN_copy(bn, b.bn)) {
        // The destructor does not run for an object whose constructor throws, so the number is
        // freed here.
        BN_clear_free(bn);
        throw bignum_error("CBigNum::CBigNum(const CBigNum&) : BN_copy failed");
    }
}

CBigNum& CBigNum::operator=(const CBigNum& b)
{
    if (!BN_copy(bn, b.bn))
        throw bignum_error("CBigNum::operator= : BN_copy failed");
    return *this;
}

void CBigNum::SetMPI(const unsigned char* mpi, size_t len)
{
    BN_mpi2bn(mpi, (int)len, bn);
    // A lone sign byte, as in 00 00 00 01 80, can load as zero with the sign set.
    NormaliseZero();
}

void CBigNum::setulong(unsigned long n)
{
    if (!BN_set_word(bn, n))
        throw bignum_error("CBigNum conversion from unsigned long : BN_set_word failed");
}

unsigned long CBigNum::getulong() const
{
    return BN_get_word(bn);
}

int CBigNum::getint() const
{
    // A magnitude wider than the word comes back as all ones, which exceeds INT_MAX and so
    // saturates as well.
    unsigned long n = BN_get_word(bn);
    if (!BN_is_negative(bn))
        return n > (unsigned long)INT_MAX ? INT_MAX : (int)n;
    return n > (unsigned long)INT_MAX ? INT_MIN : -(int)n;
}

// Writes the magnitude without leading zero bytes, the sign in the top bit of the first one. If
// the magnitude already uses that bit, an extra byte carries the sign: 255 becomes 00 ff and -255
// becomes 80 ff, while -1 is just 81. Zero writes no bytes and gets length 0. At most 4 + 1 + 8
// bytes are used.
void CBigNum::setint64(int64_t sn)
{
    unsigned char pch[sizeof(sn) + 6];
    unsigned char* p = pch + 4;
    const bool fNegative = sn < 0;
    // Negate in unsigned arithmetic so that the most negative value gives 2^63.
    uint64_t n = fNegative ? ~(uint64_t)sn + 1 : (uint64_t)sn;
    bool fLeadingZeroes = true;
    for (int i = 0; i < 8; i++) {
        unsigned char c = (n >> 56) & 0xff;
        n <<= 8;
        if (fLeadingZeroes) {
            if (c == 0)
                continue;
            if (c & 0x80)
                *p++ = fNegative ? 0x80 : 0;
            else if (fNegative)
                c |= 0x80;
            fLeadingZeroes = false;
        }
        *p++ = c;
    }
    WriteMPILength(pch, (uint32_t)(p - (pch + 4)));
    SetMPI(pch, p - pch);
}

uint256 CBigNum::getuint256() const
{
    uint256 n = 0;
    unsigned int nSize = BN_bn2mpi(bn, nullptr);
    // Zero exports as the bare 4-byte length, so there would be no byte at index 4.
    if (nSize <= 4)
        return n;
    std::vector<unsigned char> vch(nSize);
    BN_bn2mpi(bn, vch.data());
    vch[4] &= 0x7f;
    unsigned char* pn = n.begin();
    // Copies from the lowest byte up and stops after 32 bytes or at the length prefix; a shorter
    // number leaves the upper bytes zero.
    for (size_t i = 0, j = vch.size() - 1; i < n.size() && j >= 4; i++, j--)
        pn[i] = vch[j];
    OPENSSL_cleanse(vch.data(), vch.size());
    return n;
}

void CBigNum::setuint256(const uint256& n)
{
    unsigned char pch[uint256::size() + 6];
    unsigned char* p = pch + 4;
    bool fLeadingZeroes = true;
    const unsigned char* pbegin = n.begin();
    const unsigned char* psrc = pbegin + n.size();
    while (psrc != pbegin) {
        unsigned char c = *(--psrc);
        if (fLeadingZeroes) {
            if (c == 0)
                continue;
            // Without a zero byte in front, a top byte of 0x80 or more would be read as a minus
            // sign.
            if (c & 0x80)
                *p++ = 0;
            fLeadingZeroes = false;
        }
        *p++ = c;
    }
    WriteMPILength(pch, (uint32_t)(p - (pch + 4)));
    SetMPI(pch, p - pch);
}

// Accepts encodings longer than needed: {01, 80} reverses to 80 01 and loads as -1, which getvch
// gives back as {81}. An empty vector loads as zero.
void CBigNum::setvch(const std::vector<unsigned char>& vch)
{
    std::vector<unsigned char> mpi(vch.size() + 4);
    WriteMPILength(mpi.data(), (uint32_t)vch.size());
    std::reverse_copy(vch.begin(), vch.end(), mpi.begin() + 4);
    SetMPI(mpi.data(), mpi.size());
    OPENSSL_cleanse(mpi.data(), mpi.size());
}

std::vector<unsigned char> CBigNum::getvch() const
{
    unsigned int nSize = BN_bn2mpi(bn, nullptr);
    if (nSize <= 4)
        return std::vector<unsigned char>();
    std::vector<unsigned char> vch(nSize);
    BN_bn2mpi(bn, vch.data());
    vch.erase(vch.begin(), vch.begin() + 4);
    std::reverse(vch.begin(), vch.end());
    return vch;
}

// The top byte is the length in bytes and the low 23 bits are the leading digits: 0x1d00ffff is
// 0xffff shifted left by 8 * (29 - 3) = 208 bits. Lengths up to 3 shift right instead, so
// 0x01120000 gives 0x12.
CBigNum& CBigNum::SetCompact(unsigned int nCompact)
{
    unsigned int nSize = nCompact >> 24;
    unsigned long nWord = nCompact & 0x007fffff;
    if (nSize <= 3) {
        nWord >>= 8 * (3 - nSize);
        BN_set_word(bn, nWord);
    } else {
        BN_set_word(bn, nWord);
        BN_lshift(bn, bn, 8 * (nSize - 3));
    }
    // Set after the magnitude, because BN_set_word resets the sign.
    BN_set_negative(bn, (nCompact & 0x00800000) != 0);
    NormaliseZero();
    return *this;
}

// Keeps only the leading bytes, so the value is cut towards zero: 0x12345678 gives 0x04123456,
// which SetCompact reads as 0x12345600.
unsigned int CBigNum::GetCompact() const
{
    unsigned int nSize = BN_num_bytes(bn);
    unsigned int nCompact = 0;
    if (nSize <= 3) {
        nCompact = (unsigned int)(BN_get_word(bn) << 8 * (3 - nSize));
    } else {
        // The top three bytes of the magnitude, read bit by bit to stay allocation-free.
        const int nShift = 8 * (nSize - 3);
        for (int i = 23; i >= 0; i--)
            nCompact = (nCompact << 1) | (BN_is_bit_set(bn, nShift + i) ? 1 : 0);
    }
    // The mantissa must not reach into the sign bit: move to the next size instead.
    if (nCompact & 0x00800000) {
        // For 128 the mantissa 0x800000 becomes 0x8000 and the size goes from 1 to 2, giving
        // 0x02008000.
        nCompact >>= 8;
        nSize++;
    }
    nCompact |= nSize << 24;
    if (BN_is_negative(bn))
        nCompact |= 0x00800000;
    return nCompact;
}

std::string CBigNum::ToString(int nBase) const
{
    char* psz = nBase == 16 ? BN_bn2hex(bn) : BN_bn2dec(bn);
    if (psz == nullptr)
        throw bignum_error("CBigNum::ToString() : conversion failed");
    std::string str(psz);
    OPENSSL_free(psz);
    if (nBase != 16)
        return str;
    // The library prints whole bytes in capitals; show the minimal lowercase digits.
    std::string strSign;
    // The sign comes off first so that the zeros behind it can be stripped: "-0A" becomes "-a".
    if (!str.empty() && str[0] == '-') {
        strSign = "-";
        str.erase(0, 1);
    }
    size_t nFirst = str.find_first_not_of('0');
    str = nFirst == std::string::npos ? "0" : str.substr(nFirst);
    std::transform(str.begin(), str.end(), str.begin(), [](char c) { return (c >= 'A' && c <= 'F') ? c - 'A' + 'a' : c; });
    return strSign + str;
}

CBigNum& CBigNum::operator+=(const CBigNum& b)
{
    if (!BN_add(bn, bn, b.bn))
        throw bignum_error("CBigNum::operator+= : BN_add failed");
    NormaliseZero();
    return *this;
}

CBigNum& CBigNum::operator*=(const CBigNum& b)
{
    CAutoBN_CTX pctx;
    if (!BN_mul(bn, bn, b.bn, pctx))
        throw bignum_error("CBigNum::operator*= : BN_mul failed");
    NormaliseZero();
    return *this;
}

const CBigNum operator+(const CBigNum& a, const CBigNum& b)
{
    CBigNum r;
    if (!BN_add(r.bn, a.bn, b.bn))
        throw bignum_error("CBigNum::operator+ : BN_add failed");
    r.NormaliseZero();
    return r;
}

const CBigNum operator-(const CBigNum& a, const CBigNum& b)
{
    CBigNum r;
    if (!BN_sub(r.bn, a.bn, b.bn))
        throw bignum_error("CBigNum::operator- : BN_sub failed");
    r.NormaliseZero();
    return r;
}

const CBigNum operator-(const CBigNum& a)
{
    CBigNum r(a);
    BN_set_negative(r.bn, !BN_is_negative(r.bn));
    r.NormaliseZero();
    return r;
}

const CBigNum operator*(const CBigNum& a, const CBigNum& b)
{
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_mul(r.bn, a.bn, b.bn, pctx))
        throw bignum_error("CBigNum::operator* : BN_mul failed");
    r.NormaliseZero();
    return r;
}

// Rounds towards zero, so -7 / 2 is -3. A zero divisor makes BN_div fail and therefore throws.
const CBigNum operator/(const CBigNum& a, const CBigNum& b)
{
    CAutoBN_CTX pctx;
    CBigNum r;
    if (!BN_div(r.bn, nullptr, a.bn, b.bn, pctx))
        throw bignum_error("CBigNum::operator/ : BN_div failed");
    r.NormaliseZero();
    return r;
}

const CBigNum operator<<(const CBigNum& a, unsigned int shift)
{
    CBigNum r;
    // The range check comes first because a larger shift would not fit the int that BN_lshift
    // takes.
    if (shift > (unsigned int)INT_MAX || !BN_lshift(r.bn, a.bn, (int)shift))
        throw bignum_error("CBigNum:operator<< : BN_lshift failed");
    return r;
}
