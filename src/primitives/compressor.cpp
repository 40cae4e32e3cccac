// Compact forms of output scripts and amounts for the coin database and the undo files.
#include "primitives/compressor.h"

#include <cstring>

#include "crypto/key.h"

// Recognises three common output script shapes and swaps each for a form byte plus a 20- or
// 32-byte payload, and maps amounts to numbers that stay small when round. Compress tries the
// shape tests in turn and keeps only the hash or X coordinate; Decompress puts back the fixed
// opcodes and push lengths around that payload. Both directions must agree byte for byte, since a
// restored script has to equal the one stored.
bool CScriptCompressor::IsToKeyID(CKeyID& hash) const
{
    if (script.size() == 25 && script[0] == OP_DUP && script[1] == OP_HASH160 && script[2] == 20 &&
        script[23] == OP_EQUALVERIFY && script[24] == OP_CHECKSIG) {
        memcpy(hash.begin(), &script[3], 20);
        return true;
    }
    return false;
}

bool CScriptCompressor::IsToScriptID(CScriptID& hash) const
{
    if (script.size() == 23 && script[0] == OP_HASH160 && script[1] == 20 && script[22] == OP_EQUAL) {
        memcpy(hash.begin(), &script[2], 20);
        return true;
    }
    return false;
}

bool CScriptCompressor::IsToPubKey(std::vector<unsigned char>& pubkey) const
{
    if (script.size() == 35 && script[0] == 33 && script[34] == OP_CHECKSIG &&
        (script[1] == 0x02 || script[1] == 0x03)) {
        pubkey.assign(script.begin() + 1, script.begin() + 34);
        return true;
    }
    if (script.size() == 67 && script[0] == 65 && script[66] == OP_CHECKSIG && script[1] == 0x04) {
        // Copies the 65 key bytes after the push length. They stay in pubkey even when the curve
        // check below fails, so the result counts only on true.
        pubkey.assign(script.begin() + 1, script.begin() + 66);
        // Only a point on the curve can be rebuilt from X and the parity of Y.
        CKey key;
        return key.SetPubKey(CPubKey(pubkey));
    }
    return false;
}

// The shapes differ in length or leading bytes, so at most one matches. When none does, out is
// left untouched.
bool CScriptCompressor::Compress(std::vector<unsigned char>& out) const
{
    CKeyID keyID;
    if (IsToKeyID(keyID)) {
        out.resize(21);
        out[0] = 0x00;
        memcpy(&out[1], keyID.begin(), 20);
        return true;
    }
    CScriptID scriptID;
    if (IsToScriptID(scriptID)) {
        out.resize(21);
        out[0] = 0x01;
        memcpy(&out[1], scriptID.begin(), 20);
        return true;
    }
    std::vector<unsigned char> pubkey;
    if (IsToPubKey(pubkey)) {
        out.resize(33);
        memcpy(&out[1], &pubkey[1], 32);
        if (pubkey[0] == 0x02 || pubkey[0] == 0x03) {
            out[0] = pubkey[0];
            return true;
        }
        if (pubkey[0] == 0x04) {
            // The key's last byte is the low byte of Y, so its lowest bit is the parity: an even Y
            // gives form 4, an odd one 5.
            out[0] = 0x04 | (pubkey[64] & 0x01);
            return true;
        }
    }
    return false;
}

unsigned int CScriptCompressor::GetSpecialSize(unsigned int nSize)
{
    if (nSize == 0 || nSize == 1)
        return 20;
    if (nSize >= 2 && nSize <= 5)
        return 32;
    return 0;
}

bool CScriptCompressor::Decompress(unsigned int nSize, const std::vector<unsigned char>& in)
{
    // A form above 5 needs 0 bytes, passes this test and falls through the switch to false.
    if (in.size() < GetSpecialSize(nSize))
        return false;
    switch (nSize) {
    case 0x00:
        script.resize(25);
        script[0] = OP_DUP;
        script[1] = OP_HASH160;
        script[2] = 20;
        memcpy(&script[3], in.data(), 20);
        script[23] = OP_EQUALVERIFY;
        script[24] = OP_CHECKSIG;
        return true;
    case 0x01:
        script.resize(23);
        script[0] = OP_HASH160;
        script[1] = 20;
        memcpy(&script[2], in.data(), 20);
        script[22] = OP_EQUAL;
        return true;
    case 0x02:
    case 0x03:
        script.resize(35);
        script[0] = 33;
        script[1] = (unsigned char)nSize;
        memcpy(&script[2], in.data(), 32);
        script[34] = OP_CHECKSIG;
        return true;
    case 0x04:
    case 0x05: {
        std::vector<unsigned char> vch(33, 0x00);
        // Forms 4 and 5 become the compressed prefixes 2 and 3, from which the key code recovers
        // Y. The script is resized only after that succeeds.
        vch[0] = (unsigned char)(nSize - 2);
        memcpy(&vch[1], in.data(), 32);
        CKey key;
        if (!key.SetPubKey(CPubKey(vch)))
            return false;
        key.SetCompressedPubKey(false);
        CPubKey pubkey = key.GetPubKey();
        const std::vector<unsigned char>& raw = pubkey.Raw();
        if (raw.size() != 65)
            return false;
        script.resize(67);
        script[0] = 65;
        memcpy(&script[1], raw.data(), 65);
        script[66] = OP_CHECKSIG;
        return true;
    }
    }
    return false;
}

// Zero maps to 0, hence the 1 added elsewhere. For 1250: e = 1, d = 5, n = 12, giving 1 + (12 * 9
// + 5 - 1) * 10 + 1 = 1122.
uint64_t CTxOutCompressor::CompressAmount(uint64_t n)
{
    if (n == 0)
        return 0;
    int e = 0;
    while (((n % 10) == 0) && e < 9) {
        n /= 10;
        e++;
    }
    if (e < 9) {
        int d = (int)(n % 10);
        n /= 10;
        return 1 + (n * 9 + d - 1) * 10 + e;
    }
    // With nine zeros removed the last digit may itself be zero, so n is kept whole: 5000000000
    // gives 50.
    return 1 + (n - 1) * 10 + 9;
}

uint64_t CTxOutCompressor::DecompressAmount(uint64_t x)
{
    if (x == 0)
        return 0;
    x--;
    int e = (int)(x % 10);
    x /= 10;
    uint64_t n = 0;
    if (e < 9) {
        // The digit is 1 to 9, stored as 0 to 8: 1122 leaves e = 1 and x = 112, so d = 5, n = 125,
        // and the loop restores 1250.
        int d = (int)(x % 9) + 1;
        x /= 9;
        n = x * 10 + d;
    } else {
        n = x + 1;
    }
    while (e) {
        n *= 10;
        e--;
    }
    return n;
}
