// Building input scripts from a key store's keys and redeem scripts, and merging partly signed
// input scripts of the same output.
#include <cassert>
#include <cstring>
#include <map>
#include <set>

#include "crypto/hash.h"
#include "script/keystore.h"
#include "primitives/transaction.h"
#include "script/script.h"

namespace {

uint160 Uint160Of(const valtype& vch)
{
    uint160 n;
    if (vch.size() == n.size())
        memcpy(n.begin(), vch.data(), n.size());
    return n;
}

// Places each distinct signature of either input script on the first key it verifies for, then
// writes them in key order, filling missing signatures with OP_0 placeholders.
CScript CombineMultisig(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                        const std::vector<valtype>& vSolutions, const std::vector<valtype>& sigs1,
                        const std::vector<valtype>& sigs2)
{
    // Empty items (the placeholders and the extra element) drop out; a signature present in
    // both scripts counts once.
    std::set<valtype> allsigs;
    for (const valtype& v : sigs1) {
        if (!v.empty())
            allsigs.insert(v);
    }
    for (const valtype& v : sigs2) {
        if (!v.empty())
            allsigs.insert(v);
    }

    // The multisig template always yields both counts.
    assert(vSolutions.size() > 1);
    unsigned int nSigsRequired = vSolutions.front()[0];
    unsigned int nPubKeys = (unsigned int)vSolutions.size() - 2;
    std::map<valtype, valtype> sigs; // public key -> its signature
    for (const valtype& sig : allsigs) {
        for (unsigned int i = 0; i < nPubKeys; i++) {
            const valtype& pubkey = vSolutions[i + 1];
            if (sigs.count(pubkey))
                continue;
            if (CheckSig(sig, pubkey, scriptPubKey, txTo, nIn, 0, 0)) {
                sigs[pubkey] = sig;
                break;
            }
        }
    }

    CScript result;
    result << OP_0;
    unsigned int nSigsHave = 0;
    for (unsigned int i = 0; i < nPubKeys && nSigsHave < nSigsRequired; i++) {
        std::map<valtype, valtype>::const_iterator it = sigs.find(vSolutions[i + 1]);
        if (it != sigs.end()) {
            result << it->second;
            nSigsHave++;
        }
    }
    for (unsigned int j = nSigsHave; j < nSigsRequired; j++)
        result << OP_0;
    return result;
}

CScript CombineSignatures(const CScript& scriptPubKey, const CTransaction& txTo, unsigned int nIn,
                          txnouttype txType, const std::vector<valtype>& vSolutions, std::vector<valtype>& sigs1,
                          std::vector<valtype>& sigs2)
{
    switch (txType) {
    case TX_NONSTANDARD:
        // Nothing to merge: keep the script with more items.
        if (sigs1.size() >= sigs2.size())
            return PushAll(sigs1);
        return PushAll(sigs2);
    case TX_PUBKEY:
    case TX_PUBKEYHASH:
        // One signature makes the script complete: keep whichever has it.
        if (sigs1.empty() || sigs1[0].empty())
            return PushAll(sigs2);
        return PushAll(sigs1);
    case TX_SCRIPTHASH:
        if (sigs1.empty() || sigs1.back().empty())
            return PushAll(sigs2);
        if (sigs2.empty() || sigs2.back().empty())
            return PushAll(sigs1);
        {
            // Both carry the redeem script: merge what it needs, then push it again.
            valtype spk = sigs1.back();
            CScript pubKey2(spk.begin(), spk.end());
            txnouttype txType2;
            std::vector<valtype> vSolutions2;
            Solver(pubKey2, txType2, vSolutions2);
            sigs1.pop_back();
            sigs2.pop_back();
            CScript result = CombineSignatures(pubKey2, txTo, nIn, txType2, vSolutions2, sigs1, sigs2);
            result << spk;
            return result;
        }
    case TX_MULTISIG:
        return CombineMultisig(scriptPubKey, txTo, nIn, vSolutions, sigs1, sigs2);
    }
    return CScript();
}

} // namespace

bool Sign1(const CKeyID& address, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet)
{
    CKey key;
    if (!keystore.GetKey(address, key))
        return false;

    std::vector<unsigned char> vchSig;
    if (!key.Sign(hash, vchSig))
        return false;
    vchSig.push_back((unsigned char)nHashType);
    scriptSigRet << vchSig;
    return true;
}

bool SignN(const std::vector<valtype>& multisigdata, const CKeyStore& keystore, const uint256& hash, int nHashType,
           CScript& scriptSigRet)
{
    int nSigned = 0;
    int nRequired = multisigdata.front()[0];
    for (size_t i = 1; i + 1 < multisigdata.size() && nSigned < nRequired; i++) {
        // Keys the store lacks are skipped; the signatures stay in key order.
        if (Sign1(CKeyID(ShaRipemdHash(multisigdata[i])), keystore, hash, nHashType, scriptSigRet))
            nSigned++;
    }
    return nSigned == nRequired;
}

bool Solver(const CKeyStore& keystore, const CScript& scriptPubKey, const uint256& hash, int nHashType,
            CScript& scriptSigRet, txnouttype& whichTypeRet)
{
    scriptSigRet.clear();

    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, whichTypeRet, vSolutions))
        return false;

    switch (whichTypeRet) {
    case TX_NONSTANDARD:
        return false;
    case TX_PUBKEY:
        return Sign1(CPubKey(vSolutions[0]).GetID(), keystore, hash, nHashType, scriptSigRet);
    case TX_PUBKEYHASH: {
        CKeyID keyID(Uint160Of(vSolutions[0]));
        if (!Sign1(keyID, keystore, hash, nHashType, scriptSigRet))
            return false;
        CPubKey vchPubKey;
        if (!keystore.GetPubKey(keyID, vchPubKey))
            return false;
        scriptSigRet << vchPubKey;
        return true;
    }
    case TX_SCRIPTHASH:
        // The caller signs the redeem script in a second pass.
        return keystore.GetCScript(CScriptID(Uint160Of(vSolutions[0])), scriptSigRet);
    case TX_MULTISIG:
        scriptSigRet << OP_0; // the extra element the multisignature check consumes
        return SignN(vSolutions, keystore, hash, nHashType, scriptSigRet);
    }
    return false;
}

bool SignSignature(const CKeyStore& keystore, const CScript& fromPubKey, CTransaction& txTo, unsigned int nIn,
                   int nHashType)
{
    assert(nIn < txTo.vin.size());
    CTxIn& txin = txTo.vin[nIn];

    // Signature hashes blank every input script, so the one being written takes no part.
    uint256 hash = SignatureHash(fromPubKey, txTo, nIn, nHashType);

    txnouttype whichType;
    if (!Solver(keystore, fromPubKey, hash, nHashType, txin.scriptSig, whichType))
        return false;

    if (whichType == TX_SCRIPTHASH) {
        // The input script holds the redeem script: sign that, then push it.
        CScript subscript = txin.scriptSig;
        uint256 hash2 = SignatureHash(subscript, txTo, nIn, nHashType);

        txnouttype subType;
        bool fSolved = Solver(keystore, subscript, hash2, nHashType, txin.scriptSig, subType) &&
                       subType != TX_SCRIPTHASH;
        txin.scriptSig << static_cast<const valtype&>(subscript);
        if (!fSolved)
            return false;
    }

    return VerifyScript(txin.scriptSig, fromPubKey, txTo, nIn, VERIFY_P2SH | VERIFY_STRICTENC, 0);
}

bool SignSignature(const CKeyStore& keystore, const CTransaction& txFrom, CTransaction& txTo, unsigned int nIn,
                   int nHashType)
{
    assert(nIn < txTo.vin.size());
    CTxIn& txin = txTo.vin[nIn];
    assert(txin.prevout.n < txFrom.vout.size());
    const CTxOut& txout = txFrom.vout[txin.prevout.n];
    return SignSignature(keystore, txout.scriptPubKey, txTo, nIn, nHashType);
}

CScript PushAll(const std::vector<valtype>& values)
{
    CScript result;
    for (const valtype& v : values)
        result << v;
    return result;
}

CScript CombineSignatures(CScript scriptPubKey, const CTransaction& txTo, unsigned int nIn, const CScript& scriptSig1,
                          const CScript& scriptSig2)
{
    txnouttype txType;
    std::vector<valtype> vSolutions;
    Solver(scriptPubKey, txType, vSolutions);

    // The items each input script pushes; a script that fails part-way leaves what it pushed.
    std::vector<valtype> stack1;
    EvalScript(stack1, scriptSig1, CTransaction(), 0, VERIFY_STRICTENC, 0);
    std::vector<valtype> stack2;
    EvalScript(stack2, scriptSig2, CTransaction(), 0, VERIFY_STRICTENC, 0);

    return CombineSignatures(scriptPubKey, txTo, nIn, txType, vSolutions, stack1, stack2);
}
