/*
 * Turns bytes into Base58 text and back, adds and tests a four-byte checksum, and builds addresses
 * and exported private keys on top of that. Encoding runs from a typed setter through SetData into
 * a version byte and payload, then ToString joins the two and passes them down to EncodeBase58.
 * Decoding takes the reverse path and splits the first byte off as the version. Text that decodes
 * may still belong to the other network or have the wrong length, so the IsValid methods compare
 * version and size with fTestNet at the time of the call.
 */
#include "script/base58.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstring>

#include <openssl/crypto.h>

#include "crypto/bignum.h"
#include "crypto/hash.h"
#include "util/util.h"

namespace {

const char* const pszBase58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Wipes a temporary that held a payload (possibly a private key) before it is freed.
void Wipe(std::vector<unsigned char>& vch)
{
    if (!vch.empty())
        OPENSSL_cleanse(vch.data(), vch.size());
}

} // namespace

// Repeated division by 58 yields the lowest digit first, so the text is built backwards and
// reversed at the end. Bytes 00 01 00 are the number 256 = 4 * 58 + 24: the loop appends 'R' (24)
// and '5' (4), the leading zero byte adds '1', and the result is "15R".
std::string EncodeBase58(const unsigned char* pbegin, const unsigned char* pend)
{
    CAutoBN_CTX pctx;
    CBigNum bn58 = 58;
    CBigNum bn0 = 0;

    // Little-endian with a trailing 0x00, so the top byte is never read as a sign.
    std::vector<unsigned char> vchTmp(pend - pbegin + 1, 0);
    std::reverse_copy(pbegin, pend, vchTmp.begin());
    CBigNum bn;
    bn.setvch(vchTmp);
    Wipe(vchTmp);

    std::string str;
    // log(256) / log(58) < 1.38: the digits of the number, plus one.
    str.reserve((pend - pbegin) * 138 / 100 + 1);
    CBigNum dv;
    CBigNum rem;
    while (bn > bn0) {
        if (!BN_div(dv.get(), rem.get(), bn.get(), bn58.get(), pctx.get()))
            throw bignum_error("EncodeBase58 : BN_div failed");
        bn = dv;
        unsigned int c = (unsigned int)rem.getulong();
        str += pszBase58[c];
    }

    // Leading zero bytes do not change the number, so the division loop cannot show them. They are
    // appended last because the reversal moves them to the front.
    for (const unsigned char* p = pbegin; p < pend && *p == 0; p++)
        str += pszBase58[0];

    std::reverse(str.begin(), str.end());
    return str;
}

std::string EncodeBase58(const std::vector<unsigned char>& vch)
{
    return EncodeBase58(vch.data(), vch.data() + vch.size());
}

// Builds the number digit by digit from the left: "15R" gives 0, then 4, then 4 * 58 + 24 = 256.
// vchRet is cleared before any parsing, so each false return leaves it empty.
bool DecodeBase58(const char* psz, std::vector<unsigned char>& vchRet)
{
    CAutoBN_CTX pctx;
    vchRet.clear();
    CBigNum bn58 = 58;
    CBigNum bn = 0;
    CBigNum bnChar;
    while (isspace((unsigned char)*psz))
        psz++;

    for (const char* p = psz; *p; p++) {
        // The loop condition keeps the terminator away from strchr, which would otherwise find it
        // at the end of the alphabet and yield digit 58.
        const char* p1 = strchr(pszBase58, *p);
        if (p1 == nullptr) {
            // Trailing white space ends the text; anything else is an error.
            while (isspace((unsigned char)*p))
                p++;
            if (*p != '\0')
                return false;
            break;
        }
        bnChar.setulong(p1 - pszBase58);
        if (!BN_mul(bn.get(), bn.get(), bn58.get(), pctx.get()))
            throw bignum_error("DecodeBase58 : BN_mul failed");
        bn += bnChar;
    }

    std::vector<unsigned char> vchTmp = bn.getvch();
    // Drop the sign byte that the byte form adds above a top bit.
    if (vchTmp.size() >= 2 && vchTmp.end()[-1] == 0 && vchTmp.end()[-2] >= 0x80)
        vchTmp.erase(vchTmp.end() - 1);

    // Each leading '1' stands for one zero byte that the number has lost. Counting starts after
    // the skipped white space.
    int nLeadingZeros = 0;
    for (const char* p = psz; *p == pszBase58[0]; p++)
        nLeadingZeros++;
    vchRet.assign(nLeadingZeros + vchTmp.size(), 0);

    // The number's bytes are little-endian, so they are reversed into the tail of vchRet, behind
    // the zero bytes.
    std::reverse_copy(vchTmp.begin(), vchTmp.end(), vchRet.end() - vchTmp.size());
    Wipe(vchTmp);
    return true;
}

bool DecodeBase58(const std::string& str, std::vector<unsigned char>& vchRet)
{
    return DecodeBase58(str.c_str(), vchRet);
}

std::string EncodeBase58Check(const std::vector<unsigned char>& vchIn)
{
    std::vector<unsigned char> vch(vchIn);
    uint256 hash = Hash2(vch.begin(), vch.end());
    vch.insert(vch.end(), (unsigned char*)&hash, (unsigned char*)&hash + 4);
    std::string str = EncodeBase58(vch);
    Wipe(vch);
    return str;
}

bool DecodeBase58Check(const char* psz, std::vector<unsigned char>& vchRet)
{
    if (!DecodeBase58(psz, vchRet))
        return false;
    // The size test also keeps the end() - 4 positions below inside the vector.
    if (vchRet.size() < 4) {
        Wipe(vchRet);
        vchRet.clear();
        return false;
    }
    uint256 hash = Hash2(vchRet.begin(), vchRet.end() - 4);
    if (memcmp(&hash, &vchRet.end()[-4], 4) != 0) {
        // Wiping comes before clear(), which drops the elements but does not erase their memory.
        Wipe(vchRet);
        vchRet.clear();
        return false;
    }
    vchRet.resize(vchRet.size() - 4);
    return true;
}

bool DecodeBase58Check(const std::string& str, std::vector<unsigned char>& vchRet)
{
    return DecodeBase58Check(str.c_str(), vchRet);
}

CBase58Data::CBase58Data() : nVersion(0) {}

// pdata must not point into vchData, since the resize may move or cut that buffer before the copy.
void CBase58Data::SetData(int nVersionIn, const void* pdata, size_t nSize)
{
    nVersion = (unsigned char)nVersionIn;
    vchData.resize(nSize);
    if (!vchData.empty())
        memcpy(vchData.data(), pdata, nSize);
}

void CBase58Data::SetData(int nVersionIn, const unsigned char* pbegin, const unsigned char* pend)
{
    SetData(nVersionIn, (const void*)pbegin, pend - pbegin);
}

bool CBase58Data::SetString(const char* psz)
{
    std::vector<unsigned char> vchTemp;
    DecodeBase58Check(psz, vchTemp);
    // Empty covers a failed decode and also text holding nothing but a correct checksum, which has
    // no version byte to read.
    if (vchTemp.empty()) {
        vchData.clear();
        nVersion = 0;
        return false;
    }
    nVersion = vchTemp[0];
    vchData.resize(vchTemp.size() - 1);
    if (!vchData.empty())
        memcpy(vchData.data(), &vchTemp[1], vchData.size());
    Wipe(vchTemp);
    return true;
}

bool CBase58Data::SetString(const std::string& str)
{
    return SetString(str.c_str());
}

std::string CBase58Data::ToString() const
{
    std::vector<unsigned char> vch(1 + vchData.size());
    vch[0] = nVersion;
    std::copy(vchData.begin(), vchData.end(), vch.begin() + 1);
    std::string str = EncodeBase58Check(vch);
    Wipe(vch);
    return str;
}

int CBase58Data::CompareTo(const CBase58Data& b58) const
{
    if (nVersion < b58.nVersion)
        return -1;
    if (nVersion > b58.nVersion)
        return 1;
    if (vchData < b58.vchData)
        return -1;
    if (vchData > b58.vchData)
        return 1;
    return 0;
}

bool CTalvaneAddress::Set(const CKeyID& id)
{
    SetData(fTestNet ? PUBKEY_ADDRESS_TEST : PUBKEY_ADDRESS, &id, 20);
    return true;
}

bool CTalvaneAddress::Set(const CScriptID& id)
{
    SetData(fTestNet ? SCRIPT_ADDRESS_TEST : SCRIPT_ADDRESS, &id, 20);
    return true;
}

// A CNoDestination returns false without touching the object, so an address set earlier keeps its
// old version and payload.
bool CTalvaneAddress::Set(const CDestination& dest)
{
    return boost::apply_visitor(CTalvaneAddressVisitor(this), dest);
}

// The version selects the expected network, which must then match the running one: version 119 is
// refused on the main network even with a 20-byte payload.
bool CTalvaneAddress::IsValid() const
{
    unsigned int nExpectedSize = 20;
    bool fExpectTestNet = false;
    switch (nVersion) {
    case PUBKEY_ADDRESS:
    case SCRIPT_ADDRESS:
        break;
    case PUBKEY_ADDRESS_TEST:
    case SCRIPT_ADDRESS_TEST:
        fExpectTestNet = true;
        break;
    default:
        return false;
    }
    return fExpectTestNet == fTestNet && vchData.size() == nExpectedSize;
}

bool CTalvaneAddress::IsScript() const
{
    if (!IsValid())
        return false;
    return nVersion == (fTestNet ? SCRIPT_ADDRESS_TEST : SCRIPT_ADDRESS);
}

// The validity test guarantees the 20 bytes that memcpy reads.
CDestination CTalvaneAddress::Get() const
{
    if (!IsValid())
        return CNoDestination();
    uint160 id;
    memcpy(&id, vchData.data(), 20);
    if (IsScript())
        return CScriptID(id);
    return CKeyID(id);
}

bool CTalvaneAddress::GetKeyID(CKeyID& keyID) const
{
    if (!IsValid() || IsScript())
        return false;
    uint160 id;
    memcpy(&id, vchData.data(), 20);
    keyID = CKeyID(id);
    return true;
}

void CTalvaneSecret::SetSecret(const CSecret& vchSecret, bool fCompressed)
{
    assert(vchSecret.size() == 32);
    SetData(fTestNet ? SECRET_KEY_TEST : SECRET_KEY, vchSecret.data(), vchSecret.size());
    // SetData has just sized the payload to 32 bytes, so this marker becomes byte 33, the length
    // GetSecret recognises as compressed.
    if (fCompressed)
        vchData.push_back(1);
}

// Does not validate: the flag comes from the length alone, so call IsValid first. The min keeps a
// shorter payload from being read past its end.
CSecret CTalvaneSecret::GetSecret(bool& fCompressedOut) const
{
    CSecret vchSecret;
    vchSecret.resize(32);
    memcpy(vchSecret.data(), vchData.data(), std::min<size_t>(32, vchData.size()));
    fCompressedOut = vchData.size() == 33;
    return vchSecret;
}

bool CTalvaneSecret::IsValid() const
{
    bool fExpectTestNet = false;
    switch (nVersion) {
    case SECRET_KEY:
    case SECRET_KEY_LEGACY:
        break;
    case SECRET_KEY_TEST:
    case SECRET_KEY_LEGACY_TEST:
        fExpectTestNet = true;
        break;
    default:
        return false;
    }
    return fExpectTestNet == fTestNet &&
           (vchData.size() == 32 || (vchData.size() == 33 && vchData[32] == 1));
}

// The base class is named explicitly, as an unqualified call would recurse. When only IsValid
// fails, the object keeps what was decoded.
bool CTalvaneSecret::SetString(const char* pszSecret)
{
    return CBase58Data::SetString(pszSecret) && IsValid();
}

bool CTalvaneSecret::SetString(const std::string& strSecret)
{
    return SetString(strSecret.c_str());
}

bool CTalvaneSecret::KeyFromString(const std::string& strSecret, CKey& keyOut)
{
    CTalvaneSecret secret;
    if (!secret.SetString(strSecret))
        return false;
    bool fCompressed = false;
    const CSecret vchSecret = secret.GetSecret(fCompressed);
    try {
        CKey key;
        // An unusable secret may show up as a false return or as a key_error, and both end in
        // false. keyOut is assigned only after these tests.
        if (!key.SetSecret(vchSecret, fCompressed) || !key.IsValid())
            return false;
        keyOut = key;
        return true;
    } catch (const key_error&) {
        return false;
    }
}
