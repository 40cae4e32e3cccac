// printf-style formatting, money amounts, hex, Base64, Base32, wildcard masks and UTC time text.
// Nothing here consults the process locale: the GUI sets it from the environment, and amounts
// must read and print the same under every locale.
#include "util/strencodings.h"

#include <cstring>
#include <ctime>

namespace {

// The C library's classification functions follow the locale; these never do.
inline bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

struct DecodeTable {
    int value[256];
    DecodeTable(const char* pszAlphabet, bool fAlsoUpper)
    {
        for (int i = 0; i < 256; i++)
            value[i] = -1;
        for (int i = 0; pszAlphabet[i]; i++) {
            unsigned char c = pszAlphabet[i];
            value[c] = i;
            if (fAlsoUpper && c >= 'a' && c <= 'z')
                value[c - 'a' + 'A'] = i;
        }
    }
    int operator[](char c) const { return value[(unsigned char)c]; }
};

const char* const pbase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char* const pbase32 = "abcdefghijklmnopqrstuvwxyz234567";

const DecodeTable& Decode64Table()
{
    static const DecodeTable decode64_table(pbase64, false);
    return decode64_table;
}

const DecodeTable& Decode32Table()
{
    static const DecodeTable decode32_table(pbase32, true);
    return decode32_table;
}

} // namespace

std::string vstrprintf(const char* format, va_list ap)
{
    // Most messages fit the stack buffer and cost no heap allocation.
    char buffer[50000];
    va_list arg_ptr;
    va_copy(arg_ptr, ap);
    int ret = vsnprintf(buffer, sizeof(buffer), format, arg_ptr);
    va_end(arg_ptr);
    if (ret >= 0 && ret < (int)sizeof(buffer))
        return std::string(buffer, ret);
    if (ret < 0)
        return std::string(); // the formatter failed; a bigger buffer would fail the same way

    // vsnprintf told the exact length: one heap buffer of that size is enough.
    std::vector<char> vchHeap(ret + 1);
    va_copy(arg_ptr, ap);
    int ret2 = vsnprintf(vchHeap.data(), vchHeap.size(), format, arg_ptr);
    va_end(arg_ptr);
    if (ret2 < 0 || ret2 > ret)
        return std::string();
    return std::string(vchHeap.data(), ret2);
}

std::string real_strprintf(const char* format, int dummy, ...)
{
    va_list arg_ptr;
    va_start(arg_ptr, dummy);
    std::string str = vstrprintf(format, arg_ptr);
    va_end(arg_ptr);
    return str;
}

std::string real_strprintf(const std::string& format, int dummy, ...)
{
    va_list arg_ptr;
    va_start(arg_ptr, dummy);
    std::string str = vstrprintf(format.c_str(), arg_ptr);
    va_end(arg_ptr);
    return str;
}

std::string FormatMoney(int64_t n, bool fPlus)
{
    // The magnitude in unsigned arithmetic, so the most negative amount has one too.
    uint64_t n_abs = n < 0 ? (uint64_t)0 - (uint64_t)n : (uint64_t)n;
    uint64_t quotient = n_abs / ONE_COIN;
    uint64_t remainder = n_abs % ONE_COIN;
    std::string str = strprintf("%llu.%05llu", (unsigned long long)quotient, (unsigned long long)remainder);

    // Trailing zeros go, but two decimals always stay.
    size_t nTrim = 0;
    for (size_t i = str.size() - 1; str[i] == '0' && IsDigit(str[i - 2]); --i)
        ++nTrim;
    if (nTrim)
        str.erase(str.size() - nTrim, nTrim);

    if (n < 0)
        str.insert((unsigned int)0, 1, '-');
    else if (fPlus && n > 0)
        str.insert((unsigned int)0, 1, '+');
    return str;
}

bool ParseMoney(const std::string& str, int64_t& nRet)
{
    return ParseMoney(str.c_str(), nRet);
}

bool ParseMoney(const char* pszIn, int64_t& nRet)
{
    std::string strWhole;
    int64_t nUnits = 0;
    const char* p = pszIn;
    while (IsSpace(*p))
        p++;
    for (; *p; p++) {
        if (*p == '.') {
            p++;
            int64_t nMult = ONE_COIN / 10;
            while (IsDigit(*p) && nMult > 0) {
                nUnits += nMult * (*p++ - '0');
                nMult /= 10;
            }
            break;
        }
        if (IsSpace(*p))
            break;
        if (!IsDigit(*p))
            return false;
        strWhole.push_back(*p);
    }
    for (; *p; p++)
        if (!IsSpace(*p))
            return false;
    if (strWhole.size() > 10) // guards the multiplication below against overflow
        return false;
    int64_t nWhole = 0;
    for (char c : strWhole)
        nWhole = nWhole * 10 + (c - '0');
    nRet = nWhole * ONE_COIN + nUnits;
    return true;
}

const signed char phexdigit[256] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1,
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, 10, 11, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
};

bool IsHex(const std::string& str)
{
    for (char c : str)
        if (phexdigit[(unsigned char)c] < 0)
            return false;
    return !str.empty() && str.size() % 2 == 0;
}

std::vector<unsigned char> ParseHex(const char* psz)
{
    std::vector<unsigned char> vch;
    while (true) {
        while (IsSpace(*psz))
            psz++;
        signed char c = phexdigit[(unsigned char)*psz++];
        if (c == (signed char)-1)
            break;
        unsigned char n = (c << 4);
        c = phexdigit[(unsigned char)*psz++];
        if (c == (signed char)-1)
            break;
        n |= c;
        vch.push_back(n);
    }
    return vch;
}

std::vector<unsigned char> ParseHex(const std::string& str)
{
    return ParseHex(str.c_str());
}

std::string EncodeBase64(const unsigned char* pch, size_t len)
{
    std::string strRet;
    strRet.reserve((len + 2) / 3 * 4);

    int mode = 0, left = 0;
    const unsigned char* pchEnd = pch + len;
    while (pch < pchEnd) {
        int enc = *(pch++);
        switch (mode) {
        case 0: // we have no bits
            strRet += pbase64[enc >> 2];
            left = (enc & 3) << 4;
            mode = 1;
            break;
        case 1: // we have two bits
            strRet += pbase64[left | (enc >> 4)];
            left = (enc & 15) << 2;
            mode = 2;
            break;
        case 2: // we have four bits
            strRet += pbase64[left | (enc >> 6)];
            strRet += pbase64[enc & 63];
            mode = 0;
            break;
        }
    }
    if (mode) {
        strRet += pbase64[left];
        strRet += '=';
        if (mode == 1)
            strRet += '=';
    }
    return strRet;
}

std::string EncodeBase64(const std::string& str)
{
    return EncodeBase64((const unsigned char*)str.data(), str.size());
}

std::vector<unsigned char> DecodeBase64(const char* p, bool* pfInvalid)
{
    const DecodeTable& decode64_table = Decode64Table();
    if (pfInvalid)
        *pfInvalid = false;

    std::vector<unsigned char> vchRet;
    vchRet.reserve(strlen(p) * 3 / 4);

    int mode = 0, left = 0; // mode: characters taken of the current group of four
    while (true) {
        int dec = decode64_table[*p];
        if (dec == -1)
            break;
        p++;
        switch (mode) {
        case 0:
            left = dec;
            mode = 1;
            break;
        case 1:
            vchRet.push_back((left << 2) | (dec >> 4));
            left = dec & 15;
            mode = 2;
            break;
        case 2:
            vchRet.push_back((left << 4) | (dec >> 2));
            left = dec & 3;
            mode = 3;
            break;
        case 3:
            vchRet.push_back((left << 6) | dec);
            mode = 0;
            break;
        }
    }

    if (pfInvalid) {
        switch (mode) {
        case 0: // complete groups only
            break;
        case 1: // one character holds no whole byte
            *pfInvalid = true;
            break;
        case 2: // 4 left-over bits must be zero, then "==" and nothing more of the alphabet
            if (left || p[0] != '=' || p[1] != '=' || decode64_table[p[2]] != -1)
                *pfInvalid = true;
            break;
        case 3: // 2 left-over bits must be zero, then "=" and nothing more of the alphabet
            if (left || p[0] != '=' || decode64_table[p[1]] != -1)
                *pfInvalid = true;
            break;
        }
    }
    return vchRet;
}

std::string DecodeBase64(const std::string& str)
{
    std::vector<unsigned char> vchRet = DecodeBase64(str.c_str());
    return std::string((const char*)vchRet.data(), vchRet.size());
}

std::string EncodeBase32(const unsigned char* pch, size_t len)
{
    static const int nPadding[5] = {0, 6, 4, 3, 1};

    std::string strRet;
    strRet.reserve((len + 4) / 5 * 8);

    int mode = 0, left = 0;
    const unsigned char* pchEnd = pch + len;
    while (pch < pchEnd) {
        int enc = *(pch++);
        switch (mode) {
        case 0: // we have no bits
            strRet += pbase32[enc >> 3];
            left = (enc & 7) << 2;
            mode = 1;
            break;
        case 1: // we have three bits
            strRet += pbase32[left | (enc >> 6)];
            strRet += pbase32[(enc >> 1) & 31];
            left = (enc & 1) << 4;
            mode = 2;
            break;
        case 2: // we have one bit
            strRet += pbase32[left | (enc >> 4)];
            left = (enc & 15) << 1;
            mode = 3;
            break;
        case 3: // we have four bits
            strRet += pbase32[left | (enc >> 7)];
            strRet += pbase32[(enc >> 2) & 31];
            left = (enc & 3) << 3;
            mode = 4;
            break;
        case 4: // we have two bits
            strRet += pbase32[left | (enc >> 5)];
            strRet += pbase32[enc & 31];
            mode = 0;
            break;
        }
    }
    if (mode) {
        strRet += pbase32[left];
        for (int n = 0; n < nPadding[mode]; n++)
            strRet += '=';
    }
    return strRet;
}

std::string EncodeBase32(const std::string& str)
{
    return EncodeBase32((const unsigned char*)str.data(), str.size());
}

std::vector<unsigned char> DecodeBase32(const char* p, bool* pfInvalid)
{
    const DecodeTable& decode32_table = Decode32Table();
    if (pfInvalid)
        *pfInvalid = false;

    std::vector<unsigned char> vchRet;
    vchRet.reserve((strlen(p)) * 5 / 8);

    int mode = 0, left = 0; // mode: characters taken of the current group of eight
    while (true) {
        int dec = decode32_table[*p];
        if (dec == -1)
            break;
        p++;
        switch (mode) {
        case 0: // 5 bits held
            left = dec;
            mode = 1;
            break;
        case 1: // byte complete, 2 bits left
            vchRet.push_back((left << 3) | (dec >> 2));
            left = dec & 3;
            mode = 2;
            break;
        case 2: // 7 bits held
            left = (left << 5) | dec;
            mode = 3;
            break;
        case 3: // byte complete, 4 bits left
            vchRet.push_back((left << 1) | (dec >> 4));
            left = dec & 15;
            mode = 4;
            break;
        case 4: // byte complete, 1 bit left
            vchRet.push_back((left << 4) | (dec >> 1));
            left = dec & 1;
            mode = 5;
            break;
        case 5: // 6 bits held
            left = (left << 5) | dec;
            mode = 6;
            break;
        case 6: // byte complete, 3 bits left
            vchRet.push_back((left << 2) | (dec >> 3));
            left = dec & 7;
            mode = 7;
            break;
        case 7: // byte complete, group done
            vchRet.push_back((left << 5) | dec);
            mode = 0;
            break;
        }
    }

    if (pfInvalid) {
        // By characters taken in the last group: how many "=" must follow.
        int nPad = -1;
        switch (mode) {
        case 0:
            break;
        case 1:
        case 3:
        case 6: // no whole number of bytes ends here
            *pfInvalid = true;
            break;
        case 2:
            nPad = 6;
            break;
        case 4:
            nPad = 4;
            break;
        case 5:
            nPad = 3;
            break;
        case 7:
            nPad = 1;
            break;
        }
        if (nPad > 0) {
            if (left)
                *pfInvalid = true;
            for (int i = 0; i < nPad && !*pfInvalid; i++)
                if (p[i] != '=')
                    *pfInvalid = true;
            if (!*pfInvalid && decode32_table[p[nPad]] != -1)
                *pfInvalid = true;
        }
    }
    return vchRet;
}

std::string DecodeBase32(const std::string& str)
{
    std::vector<unsigned char> vchRet = DecodeBase32(str.c_str());
    return std::string((const char*)vchRet.data(), vchRet.size());
}

bool WildcardMatch(const char* psz, const char* mask)
{
    // Greedy with one backtrack point: on a mismatch after a "*", let that "*" take one more
    // character. Linear in practice and never recursive, whatever the mask.
    const char* pszStar = NULL; // the last "*" seen in the mask
    const char* pszResume = NULL; // where the text resumes when that "*" takes one more
    while (*psz) {
        if (*mask == '*') {
            pszStar = mask++;
            pszResume = psz;
        } else if (*mask != '\0' && (*mask == '?' || *mask == *psz)) {
            mask++;
            psz++;
        } else if (pszStar) {
            mask = pszStar + 1;
            psz = ++pszResume;
        } else {
            return false;
        }
    }
    while (*mask == '*')
        mask++;
    return *mask == '\0';
}

bool WildcardMatch(const std::string& str, const std::string& mask)
{
    return WildcardMatch(str.c_str(), mask.c_str());
}

std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime)
{
    time_t t = (time_t)nTime;
    struct tm tmUtc;
    char pszTime[200];
    if (gmtime_r(&t, &tmUtc) == NULL)
        return std::string();
    size_t n = strftime(pszTime, sizeof(pszTime), pszFormat, &tmUtc);
    return std::string(pszTime, n);
}
