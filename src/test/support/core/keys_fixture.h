// Fixed keys of the committed fixture chains (tools/minechains): key n has the secret
// SHA-256 of "fixture key <n>", so tests sign with the same keys the miner paid.
// FixtureKeyStore() fills its store on the first call, which must come before threads share it;
// the store takes its own lock.
#ifndef OSTRINE_TEST_SUPPORT_KEYS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_KEYS_FIXTURE_H

#include <string>
#include <vector>

#include <openssl/sha.h>

#include "script/base58.h"
#include "crypto/hash.h"
#include "crypto/key.h"
#include "script/keystore.h"
#include "script/script.h"
#include "util/util.h"

inline CKey FixtureKey(int n)
{
    const std::string strSeed = "fixture key " + std::to_string(n);
    unsigned char digest[32];
    SHA256((const unsigned char*)strSeed.data(), strSeed.size(), digest);
    CKey key;
    key.SetSecret(CSecret(digest, digest + 32), true);
    return key;
}

// Pay-to-key-hash script of fixture key n.
inline CScript FixtureP2PKH(int n)
{
    CScript script;
    script.SetDestination(FixtureKey(n).GetPubKey().GetID());
    return script;
}

// The 2-of-3 multisig redeem script of fixture keys 2, 3 and 4.
inline CScript FixtureMultisigRedeem()
{
    CScript script;
    if (!script.SetMultisig(2, {FixtureKey(2), FixtureKey(3), FixtureKey(4)}))
        script.clear();
    return script;
}

// Pay-to-script-hash script of that redeem script.
inline CScript FixtureP2SH()
{
    CScript script;
    const CScript redeem = FixtureMultisigRedeem();
    script.SetDestination(CScriptID(ShaRipemdHash(redeem.begin(), redeem.end())));
    return script;
}

// The address text of fixture key n on the network fTestNet selects now.
inline std::string FixtureAddress(int n)
{
    return CTalvaneAddress(FixtureKey(n).GetPubKey().GetID()).ToString();
}

// The address text of fixture key n on the given network; fTestNet is as it was afterwards.
inline std::string FixtureAddressOn(int n, bool fTestNetAddress)
{
    const bool fSaved = fTestNet;
    fTestNet = fTestNetAddress;
    const std::string str = FixtureAddress(n);
    fTestNet = fSaved;
    return str;
}

// A key store holding fixture keys 0 to 7 and the multisig redeem script, built once.
inline CBasicKeyStore& FixtureKeyStore()
{
    static CBasicKeyStore keystore;
    static bool fInit = false;
    if (!fInit) {
        for (int i = 0; i < 8; i++)
            keystore.AddKey(FixtureKey(i));
        keystore.AddCScript(FixtureMultisigRedeem());
        fInit = true;
    }
    return keystore;
}

// The test network's checkpoint master private key, whose public key the program holds as the
// test network's master key. It exists only in these fixtures.
inline CKey CheckpointMasterKey()
{
    const std::vector<unsigned char> v = ParseHex("9c3e6d8150d9387948da9fffab126885da10cf236c7a297aa329219ffc4284ca");
    CKey key;
    key.SetSecret(CSecret(v.begin(), v.end()), false);
    return key;
}

// The test network's alert private key, whose public key the program holds as the test
// network's alert key. It exists only in these fixtures.
inline CKey TestNetAlertKey()
{
    const std::vector<unsigned char> v = ParseHex("a5c51eb2a78c2a964860c6fca5e6d52e261c9ea19fa2e5fcda19727af241856c");
    CKey key;
    key.SetSecret(CSecret(v.begin(), v.end()), false);
    return key;
}

// A key's secret in the Base58 form of the test network (or, for refusal tests, of the main
// network), marked compressed or not.
inline std::string SecretText(const CKey& key, bool fTestNetVersion = true, bool fCompressed = false)
{
    bool fKeyCompressed = false;
    const CSecret secret = key.GetSecret(fKeyCompressed);
    const bool fSaved = fTestNet;
    fTestNet = fTestNetVersion;
    const std::string str = CTalvaneSecret(secret, fCompressed).ToString();
    fTestNet = fSaved;
    return str;
}

// The checkpoint master key in the Base58 secret form of the test network (or of the main one).
inline std::string CheckpointMasterKeyText(bool fTestNetVersion = true)
{
    return SecretText(CheckpointMasterKey(), fTestNetVersion);
}

// The test network's alert key in the Base58 secret form, as an operator gives it to sendalert.
inline std::string TestNetAlertKeyText(bool fTestNetVersion = true, bool fCompressed = false)
{
    return SecretText(TestNetAlertKey(), fTestNetVersion, fCompressed);
}

#endif // OSTRINE_TEST_SUPPORT_KEYS_FIXTURE_H
