// Formatting text: printf-style strings, money amounts, hex, Base64 and Base32, wildcard masks
// and UTC time text. None of these depends on the process locale, and none keeps state, so there
// is no lock: every function may be called from any thread.
#ifndef OSTRINE_UTIL_STRENCODINGS_H
#define OSTRINE_UTIL_STRENCODINGS_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define ATTR_WARN_PRINTF(format_param, dots_param) __attribute__((format(printf, format_param, dots_param)))

// One coin in base units: amounts have five decimals.
static const int64_t ONE_COIN = 100000;

std::string vstrprintf(const char* format, va_list ap);
// printf-style formatting into a string; the int is ignored (it marks where the arguments begin).
std::string real_strprintf(const char* format, int dummy, ...) ATTR_WARN_PRINTF(1, 3);
std::string real_strprintf(const std::string& format, int dummy, ...);
#define strprintf(format, ...) real_strprintf(format, 0, ##__VA_ARGS__)

// The amount in coins: "-", or "+" for a positive amount with fPlus; whole part, ".", and the
// five decimals with trailing zeros removed down to two.
std::string FormatMoney(int64_t n, bool fPlus = false);
// Reads a decimal amount: blanks around it, up to 10 whole digits and up to 5 decimals. Returns
// false on anything else; nRet is written only on success.
bool ParseMoney(const std::string& str, int64_t& nRet);
bool ParseMoney(const char* pszIn, int64_t& nRet);

// Digit value of each byte, -1 for a byte that is not a hex digit.
extern const signed char phexdigit[256];

template <typename T>
std::string HexStr(const T itbegin, const T itend, bool fSpaces = false)
{
    static const char hexmap[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                    '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string rv;
    rv.reserve((itend - itbegin) * 3);
    for (T it = itbegin; it < itend; ++it) {
        unsigned char val = (unsigned char)(*it);
        if (fSpaces && it != itbegin)
            rv.push_back(' ');
        rv.push_back(hexmap[val >> 4]);
        rv.push_back(hexmap[val & 15]);
    }
    return rv;
}

template <typename T>
inline std::string HexStr(const T& vch, bool fSpaces = false)
{
    return HexStr(vch.begin(), vch.end(), fSpaces);
}

// True for a non-empty text of even length made only of hex digits (either case).
bool IsHex(const std::string& str);
// Reads pairs of hex digits, white space allowed between pairs; stops at the first character that
// does not continue a pair (a lone last digit is dropped). Never fails.
std::vector<unsigned char> ParseHex(const char* psz);
std::vector<unsigned char> ParseHex(const std::string& str);

// RFC 4648 Base64 with "=" padding, no line breaks.
std::string EncodeBase64(const unsigned char* pch, size_t len);
std::string EncodeBase64(const std::string& str);
// Decodes up to the first character outside the alphabet; *pfInvalid (when given) tells whether
// the text ended badly (a broken last group, non-zero left-over bits or wrong padding). The bytes
// decoded so far are returned in every case.
std::vector<unsigned char> DecodeBase64(const char* p, bool* pfInvalid = NULL);
std::string DecodeBase64(const std::string& str);

// RFC 4648 Base32 in lower case with "=" padding; decoding also accepts upper case.
std::string EncodeBase32(const unsigned char* pch, size_t len);
std::string EncodeBase32(const std::string& str);
std::vector<unsigned char> DecodeBase32(const char* p, bool* pfInvalid = NULL);
std::string DecodeBase32(const std::string& str);

// Whether the whole text matches the mask: "*" any run (also none), "?" one character, every
// other character itself (case-sensitive).
bool WildcardMatch(const char* psz, const char* mask);
bool WildcardMatch(const std::string& str, const std::string& mask);

// nTime (seconds since 1970) in UTC by an strftime format; at most 199 characters.
std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime);

#endif
