// Signatures made with one key over data this program defines, in two forms:
// - signed messages: any text, hashed behind a fixed prefix and signed in the 65-byte compact
//   recoverable form, shown in Base64 (the signmessage and verifymessage commands and the
//   sign/verify dialog use these alone, so their signatures pass between them);
// - signed payloads: the serialized body of a master-key broadcast (alerts, synchronized
//   checkpoints), signed in DER over Hash2 of the payload bytes.
// Pure functions over the key they are given; no lock (the caller holds whatever guards the key).
#ifndef OSTRINE_CRYPTO_SIGNEDMESSAGE_H
#define OSTRINE_CRYPTO_SIGNEDMESSAGE_H

#include "crypto/key.h"
#include "util/uint256.h"

#include <string>
#include <vector>

// Prefix hashed ahead of a message that is signed or verified (28 bytes).
extern const std::string strMessageMagic;

// The hash a message signature signs: the prefix, then the message, each with its length.
uint256 SignedMessageHash(const std::string& strMessage);

// Signs the message with key; strSignatureOut is the Base64 of the compact signature. False when
// signing failed (also when no recovery id rebuilds the key: that key error is caught here).
bool SignMessage(CKey& key, const std::string& strMessage, std::string& strSignatureOut);

enum class MessageVerifyResult {
    VERIFIED,           // signed by the given key
    MALFORMED_BASE64,   // the signature text is not Base64
    NO_KEY_RECOVERED,   // no public key comes back from the signature over this message
    OTHER_KEY,          // a valid signature of the message, but by another key
};

// Checks a Base64 compact signature of the message against the key identifier.
MessageVerifyResult VerifyMessage(const CKeyID& keyID, const std::string& strSignature, const std::string& strMessage);

// A DER signature over Hash2 of the payload bytes; false when the key cannot sign.
bool SignPayload(CKey& key, const std::vector<unsigned char>& vchPayload, std::vector<unsigned char>& vchSignature);

enum class PayloadVerifyResult {
    VERIFIED,
    BAD_PUBKEY,      // the public key text is no public key
    BAD_SIGNATURE,   // not a signature of this payload by that key
};

// Checks a payload signature against a public key given in hexadecimal.
PayloadVerifyResult VerifyPayload(const std::string& strPubKeyHex, const std::vector<unsigned char>& vchPayload,
                                  const std::vector<unsigned char>& vchSignature);

#endif // OSTRINE_CRYPTO_SIGNEDMESSAGE_H
