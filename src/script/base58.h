// Base58 and Base58Check text forms of payment addresses (CTalvaneAddress) and exported private
// keys (CTalvaneSecret).
//
// Base58Check text is Base58 of version || payload || the first 4 bytes of Hash2(version ||
// payload). The version byte ties a text to one network; which network is running is read from
// the global fTestNet, set once at start-up. The classes hold no shared state and take no lock.
#ifndef OSTRINE_BASE58_H
#define OSTRINE_BASE58_H

#include <string>
#include <vector>

#include "util/allocators.h"
#include "crypto/key.h"
#include "script/script.h"

// Base58 of a big-endian byte string; each leading zero byte becomes a leading '1'.
std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend);
std::string EncodeBase58(const std::vector<unsigned char>& vch);

// Decodes text into big-endian bytes. Leading white space and trailing white space are skipped;
// any other character outside the alphabet gives false with vchRet empty.
bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet);
bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet);

// Appends the 4-byte checksum to vchIn and encodes the whole.
std::string EncodeBase58Check(const std::vector<unsigned char>& vchIn);

// Decodes and checks the trailing checksum, which is removed. On failure vchRet is emptied.
bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet);
bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet);

// A version byte and a payload whose memory is wiped when freed. Ordered by version, then
// payload bytes (a prefix sorts first), so addresses can key ordered sets and maps.
class CBase58Data
{
protected:
    unsigned char nVersion;
    std::vector<unsigned char, zero_after_free_allocator<unsigned char> > vchData;

    CBase58Data();

    void SetData(int nVersionIn, const void* pdata, size_t nSize);
    void SetData(int nVersionIn, const unsigned char* pbegin, const unsigned char* pend);

public:
    // Base58Check-decodes; false (and version 0, empty payload) when decoding or the checksum fails.
    bool SetString(const char* psz);
    bool SetString(const std::string& str);
    std::string ToString() const;

    int CompareTo(const CBase58Data& b58) const;

    bool operator==(const CBase58Data& b58) const { return CompareTo(b58) == 0; }
    bool operator!=(const CBase58Data& b58) const { return CompareTo(b58) != 0; }
    bool operator<=(const CBase58Data& b58) const { return CompareTo(b58) <= 0; }
    bool operator>=(const CBase58Data& b58) const { return CompareTo(b58) >= 0; }
    bool operator<(const CBase58Data& b58) const { return CompareTo(b58) < 0; }
    bool operator>(const CBase58Data& b58) const { return CompareTo(b58) > 0; }
};

// A payment destination: a key identifier (pay to public-key hash) or a script identifier (pay to
// script hash), 20 bytes under a version byte of the running network.
//   main network: key 71, script 17;  test network: key 119, script 199.
// An address decoded from text keeps whatever it decoded; IsValid tells whether it is an address
// of the running network.
class CTalvaneAddress : public CBase58Data
{
public:
    enum {
        PUBKEY_ADDRESS = 71,
        SCRIPT_ADDRESS = 17,
        PUBKEY_ADDRESS_TEST = 119,
        SCRIPT_ADDRESS_TEST = 199,
    };

    CTalvaneAddress() {}
    CTalvaneAddress(const CDestination& dest) { Set(dest); }
    CTalvaneAddress(const std::string& strAddress) { SetString(strAddress); }
    CTalvaneAddress(const char* pszAddress) { SetString(pszAddress); }

    bool Set(const CKeyID& id);
    bool Set(const CScriptID& id);
    // A CNoDestination leaves version 0 and no payload and returns false.
    bool Set(const CDestination& dest);

    bool IsValid() const;
    bool IsScript() const;
    CDestination Get() const;
    bool GetKeyID(CKeyID& keyID) const;
};

// Maps each alternative of a destination onto an address.
class CTalvaneAddressVisitor : public boost::static_visitor<bool>
{
public:
    explicit CTalvaneAddressVisitor(CTalvaneAddress* addrIn) : addr(addrIn) {}
    bool operator()(const CKeyID& id) const { return addr->Set(id); }
    bool operator()(const CScriptID& id) const { return addr->Set(id); }
    bool operator()(const CNoDestination&) const { return false; }

private:
    CTalvaneAddress* addr;
};

// An exported private key: the 32-byte secret, then 0x01 when its public key is compressed.
// Written under 199 (main) or 247 (test); 128 (main) and 239 (test) are also read. The main
// network's written version equals the test network's script-address version: the reading class
// and the payload size tell them apart.
class CTalvaneSecret : public CBase58Data
{
public:
    enum {
        SECRET_KEY = 199,
        SECRET_KEY_TEST = 247,
        SECRET_KEY_LEGACY = 128,
        SECRET_KEY_LEGACY_TEST = 239,
    };

    CTalvaneSecret() {}
    CTalvaneSecret(const CSecret& vchSecret, bool fCompressed) { SetSecret(vchSecret, fCompressed); }

    // vchSecret must be exactly 32 bytes.
    void SetSecret(const CSecret& vchSecret, bool fCompressed);
    CSecret GetSecret(bool& fCompressedOut) const;

    bool IsValid() const;
    // Decodes, then true only when the result is a secret of the running network.
    bool SetString(const char* pszSecret);
    bool SetString(const std::string& strSecret);

    // The key of a secret text: false (keyOut untouched) when the text is not a secret of the
    // running network, or its secret is no valid key (zero, or not below the curve order; the
    // key error such a secret raises is caught here). Every secret text the program reads,
    // from a person or from the configuration, goes through this one door.
    static bool KeyFromString(const std::string& strSecret, CKey& keyOut);
};

#endif
