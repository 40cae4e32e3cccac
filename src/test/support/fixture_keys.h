// Fixed keys of the committed fixture chains (tools/mine_chains): key n has the secret
// SHA-256 of "fixture key <n>", so tests sign with the same keys the miner paid.
#ifndef OSTRINE_TEST_SUPPORT_FIXTURE_KEYS_H
#define OSTRINE_TEST_SUPPORT_FIXTURE_KEYS_H

#include <string>

#include <openssl/sha.h>

#include "hash.h"
#include "key.h"
#include "script.h"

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

#endif
