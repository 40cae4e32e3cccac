/*
 * Signs and verifies text messages and binary payloads by hashing them first and handing the hash
 * to CKey. Both message directions go through SignedMessageHash, so they agree on the prefix and
 * its serialization. Verifying a message recovers a public key from the signature and compares its
 * identifier, while verifying a payload starts from a public key the caller supplies.
 */
#include "crypto/signedmessage.h"

#include "crypto/hash.h"
#include "util/strencodings.h"

// Fixed by every signature already made; it carries the name the data directory uses too.
const std::string strMessageMagic = "Dazuzedezuv Signed Message:\n";

uint256 SignedMessageHash(const std::string& strMessage)
{
    CHashWriter ss(SERTYPE_HASH, 0);
    ss << strMessageMagic << strMessage;
    return ss.GetHash();
}

// On failure strSignatureOut keeps its old value, since it is assigned only after signing
// succeeds.
bool SignMessage(CKey& key, const std::string& strMessage, std::string& strSignatureOut)
{
    std::vector<unsigned char> vchSig;
    try {
        if (!key.SignCompact(SignedMessageHash(strMessage), vchSig))
            return false;
    } catch (const key_error&) {
        // No recovery id reproduced the key: a failed signature, not a runaway exception.
        return false;
    }
    strSignatureOut = EncodeBase64(vchSig.data(), vchSig.size());
    return true;
}

MessageVerifyResult VerifyMessage(const CKeyID& keyID, const std::string& strSignature, const std::string& strMessage)
{
    bool fInvalid = false;
    const std::vector<unsigned char> vchSig = DecodeBase64(strSignature.c_str(), &fInvalid);
    if (fInvalid)
        return MessageVerifyResult::MALFORMED_BASE64;
    CKey key;
    if (!key.SetCompactSignature(SignedMessageHash(strMessage), vchSig))
        return MessageVerifyResult::NO_KEY_RECOVERED;
    // Recovery takes no expected key, so a signature checked against an altered message can still
    // yield some key; this comparison is what ties the result to keyID.
    return key.GetPubKey().GetID() == keyID ? MessageVerifyResult::VERIFIED : MessageVerifyResult::OTHER_KEY;
}

bool SignPayload(CKey& key, const std::vector<unsigned char>& vchPayload, std::vector<unsigned char>& vchSignature)
{
    return key.Sign(Hash2(vchPayload.begin(), vchPayload.end()), vchSignature);
}

PayloadVerifyResult VerifyPayload(const std::string& strPubKeyHex, const std::vector<unsigned char>& vchPayload,
                                  const std::vector<unsigned char>& vchSignature)
{
    CKey key;
    // Only the public half is set, which is all that Verify needs.
    if (!key.SetPubKey(CPubKey(ParseHex(strPubKeyHex))))
        return PayloadVerifyResult::BAD_PUBKEY;
    if (!key.Verify(Hash2(vchPayload.begin(), vchPayload.end()), vchSignature))
        return PayloadVerifyResult::BAD_SIGNATURE;
    return PayloadVerifyResult::VERIFIED;
}
