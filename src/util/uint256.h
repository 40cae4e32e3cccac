// Fixed-width unsigned integers: uint160 (key and script ids), uint256 (hashes, ids, targets,
// chain work) and uint512 (Hash9 intermediate digests). Plain values without locks.
//
// The value is an array of 32-bit words, word 0 least significant, so on a little-endian host
// the memory image is the number's bytes least significant first: that image is what
// begin()/end() expose and what is serialized. Text is shown most significant byte first.
#ifndef OSTRINE_UINT256_H
#define OSTRINE_UINT256_H

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

template <unsigned int BITS>
class base_uint
{
protected:
    enum { WIDTH = BITS / 32 };
    static_assert(BITS % 32 == 0 && BITS > 64, "base_uint needs a whole number of words, at least three");

public:
    uint32_t pnWords[WIDTH];

    base_uint() { memset(pnWords, 0, sizeof(pnWords)); }

    base_uint(uint64_t n)
    {
        pnWords[0] = (uint32_t)n;
        pnWords[1] = (uint32_t)(n >> 32);
        for (int i = 2; i < WIDTH; i++)
            pnWords[i] = 0;
    }

    explicit base_uint(const std::string& str) { SetHex(str); }

    // Σ word[i] · 2^(32·i), summed from word 0 upward.
    double getdouble() const
    {
        double ret = 0.0;
        double fact = 1.0;
        for (int i = 0; i < WIDTH; i++) {
            ret += fact * pnWords[i];
            fact *= 4294967296.0;
        }
        return ret;
    }

    uint64_t GetLow64() const { return pnWords[0] | (uint64_t)pnWords[1] << 32; }

    base_uint operator~() const
    {
        base_uint ret;
        for (int i = 0; i < WIDTH; i++)
            ret.pnWords[i] = ~pnWords[i];
        return ret;
    }

    base_uint& operator&=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pnWords[i] &= b.pnWords[i];
        return *this;
    }

    base_uint& operator|=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pnWords[i] |= b.pnWords[i];
        return *this;
    }

    base_uint& operator^=(const base_uint& b)
    {
        for (int i = 0; i < WIDTH; i++)
            pnWords[i] ^= b.pnWords[i];
        return *this;
    }

    // Addition modulo 2^BITS: the carry out of the top word is dropped.
    base_uint& operator+=(const base_uint& b)
    {
        uint64_t carry = 0;
        for (int i = 0; i < WIDTH; i++) {
            uint64_t n = carry + pnWords[i] + b.pnWords[i];
            pnWords[i] = (uint32_t)n;
            carry = n >> 32;
        }
        return *this;
    }

    // Bits shifted past word 0 are lost; zeros come in at the top.
    base_uint& operator>>=(unsigned int shift)
    {
        base_uint a(*this);
        memset(pnWords, 0, sizeof(pnWords));
        int k = shift / 32;
        shift = shift % 32;
        for (int i = 0; i < WIDTH; i++) {
            if (i - k - 1 >= 0 && shift != 0)
                pnWords[i - k - 1] |= (a.pnWords[i] << (32 - shift));
            if (i - k >= 0)
                pnWords[i - k] |= (a.pnWords[i] >> shift);
        }
        return *this;
    }

    base_uint& operator<<=(unsigned int shift)
    {
        base_uint a(*this);
        memset(pnWords, 0, sizeof(pnWords));
        int k = shift / 32;
        shift = shift % 32;
        for (int i = 0; i < WIDTH; i++) {
            if (i + k + 1 < WIDTH && shift != 0)
                pnWords[i + k + 1] |= (a.pnWords[i] >> (32 - shift));
            if (i + k < WIDTH)
                pnWords[i + k] |= (a.pnWords[i] << shift);
        }
        return *this;
    }

    friend base_uint operator&(base_uint a, const base_uint& b) { return a &= b; }
    friend base_uint operator|(base_uint a, const base_uint& b) { return a |= b; }
    friend base_uint operator^(base_uint a, const base_uint& b) { return a ^= b; }
    friend base_uint operator+(base_uint a, const base_uint& b) { return a += b; }
    friend base_uint operator>>(base_uint a, unsigned int shift) { return a >>= shift; }
    friend base_uint operator<<(base_uint a, unsigned int shift) { return a <<= shift; }

    // Numeric order on unsigned words, decided at the most significant word that differs.
    friend bool operator<(const base_uint& a, const base_uint& b)
    {
        for (int i = WIDTH - 1; i >= 0; i--) {
            if (a.pnWords[i] < b.pnWords[i])
                return true;
            if (a.pnWords[i] > b.pnWords[i])
                return false;
        }
        return false;
    }
    friend bool operator>(const base_uint& a, const base_uint& b) { return b < a; }
    friend bool operator<=(const base_uint& a, const base_uint& b) { return !(b < a); }
    friend bool operator>=(const base_uint& a, const base_uint& b) { return !(a < b); }

    friend bool operator==(const base_uint& a, const base_uint& b)
    {
        return memcmp(a.pnWords, b.pnWords, sizeof(a.pnWords)) == 0;
    }
    friend bool operator!=(const base_uint& a, const base_uint& b) { return !(a == b); }

    // Equal to a 64-bit value: the low two words hold its halves and every other word is zero.
    friend bool operator==(const base_uint& a, uint64_t b)
    {
        if (a.pnWords[0] != (uint32_t)b || a.pnWords[1] != (uint32_t)(b >> 32))
            return false;
        for (int i = 2; i < WIDTH; i++)
            if (a.pnWords[i] != 0)
                return false;
        return true;
    }
    friend bool operator!=(const base_uint& a, uint64_t b) { return !(a == b); }

    // Most significant byte first, two lowercase digits per byte, leading zeros kept.
    std::string GetHex() const
    {
        static const char digits[] = "0123456789abcdef";
        const unsigned char* p = begin();
        std::string str(2 * size(), '0');
        for (unsigned int i = 0; i < size(); i++) {
            unsigned char c = p[size() - 1 - i];
            str[2 * i] = digits[c >> 4];
            str[2 * i + 1] = digits[c & 0x0f];
        }
        return str;
    }

    // Leading blanks and an optional 0x are skipped; the longest run of hex digits that follows
    // fills the value from its least significant byte. Anything after the run is ignored and
    // digits beyond the width are dropped from the front.
    void SetHex(const char* psz)
    {
        memset(pnWords, 0, sizeof(pnWords));

        while (isspace((unsigned char)*psz))
            psz++;
        if (psz[0] == '0' && tolower((unsigned char)psz[1]) == 'x')
            psz += 2;

        const char* pbegin = psz;
        while (HexDigit(*psz) >= 0)
            psz++;
        psz--;

        unsigned char* p1 = begin();
        unsigned char* pend = end();
        while (psz >= pbegin && p1 < pend) {
            *p1 = (unsigned char)HexDigit(*psz--);
            if (psz >= pbegin) {
                *p1 |= (unsigned char)(HexDigit(*psz--) << 4);
            }
            p1++;
        }
    }

    void SetHex(const std::string& str) { SetHex(str.c_str()); }

    std::string ToString() const { return GetHex(); }

    unsigned char* begin() { return (unsigned char*)&pnWords[0]; }
    unsigned char* end() { return (unsigned char*)&pnWords[WIDTH]; }
    const unsigned char* begin() const { return (const unsigned char*)&pnWords[0]; }
    const unsigned char* end() const { return (const unsigned char*)&pnWords[WIDTH]; }

    static constexpr unsigned int size() { return sizeof(pnWords); }

    // The wire form is the raw bytes, least significant first.
    unsigned int GetSerializeSize(int /*nSerType*/ = 0, int /*nSerVersion*/ = 0) const { return sizeof(pnWords); }

    template <typename Stream>
    void Serialize(Stream& s, int /*nSerType*/ = 0, int /*nSerVersion*/ = 0) const
    {
        s.write((const char*)pnWords, sizeof(pnWords));
    }

    template <typename Stream>
    void Unserialize(Stream& s, int /*nSerType*/ = 0, int /*nSerVersion*/ = 0)
    {
        s.read((char*)pnWords, sizeof(pnWords));
    }

private:
    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }
};

class uint160 : public base_uint<160>
{
public:
    uint160() {}
    uint160(const base_uint<160>& b) : base_uint<160>(b) {}
    uint160(uint64_t n) : base_uint<160>(n) {}
    explicit uint160(const std::string& str) : base_uint<160>(str) {}
};

class uint256 : public base_uint<256>
{
public:
    uint256() {}
    uint256(const base_uint<256>& b) : base_uint<256>(b) {}
    uint256(uint64_t n) : base_uint<256>(n) {}
    explicit uint256(const std::string& str) : base_uint<256>(str) {}
};

class uint512 : public base_uint<512>
{
public:
    uint512() {}
    uint512(const base_uint<512>& b) : base_uint<512>(b) {}
    uint512(uint64_t n) : base_uint<512>(n) {}
    explicit uint512(const std::string& str) : base_uint<512>(str) {}
};

#endif
