// The standard output templates: recognition, destinations, and the scripts that pay them.
#include <map>

#include "crypto/hash.h"
#include "script/keystore.h"
#include "script/script.h"

namespace {

// A public key in a template is any push of this many bytes; its content is not examined.
const size_t MIN_TEMPLATE_PUBKEY_SIZE = 33;
// Both bounds are inclusive: pushes of 33 and of 120 bytes pass as keys, pushes of 32 and of 121
// do not.
const size_t MAX_TEMPLATE_PUBKEY_SIZE = 120;

bool IsTemplatePubKey(const valtype& vch)
{
    return vch.size() >= MIN_TEMPLATE_PUBKEY_SIZE && vch.size() <= MAX_TEMPLATE_PUBKEY_SIZE;
}

// The templates, tried in type order. A function-local static is built exactly once, even when
// several threads make their first call together.
const std::map<txnouttype, CScript>& Templates()
{
    // The map is keyed by txnouttype, so Solver's loop follows the order of the enumerators, not
    // the order of insertion below. There is no entry for TX_SCRIPTHASH, because Solver settles
    // that type before it looks at the map.
    static const std::map<txnouttype, CScript> mapTemplates = [] {
        std::map<txnouttype, CScript> m;
        // OP_PUBKEY, OP_PUBKEYHASH, OP_PUBKEYS and OP_SMALLINTEGER are placeholders that
        // MatchTemplate interprets. The other operations must appear in the script literally.
        m[TX_PUBKEY] = CScript() << OP_PUBKEY << OP_CHECKSIG;
        m[TX_PUBKEYHASH] = CScript() << OP_DUP << OP_HASH160 << OP_PUBKEYHASH << OP_EQUALVERIFY << OP_CHECKSIG;
        m[TX_MULTISIG] = CScript() << OP_SMALLINTEGER << OP_PUBKEYS << OP_SMALLINTEGER << OP_CHECKMULTISIG;
        return m;
    }();
    return mapTemplates;
}

// Copies the bytes only if there are exactly as many as a uint160 holds. Any other length yields
// the default-constructed value and no error, so callers must pass an element whose size is
// already known. The hash elements that Solver returns are 20 bytes long.
uint160 Uint160Of(const valtype& vch)
{
    uint160 n;
    if (vch.size() == n.size())
        memcpy(n.begin(), vch.data(), n.size());
    return n;
}

// Walks the script and the template one operation at a time.
bool MatchTemplate(const CScript& script, const CScript& tmpl, std::vector<valtype>& vSolutionsRet)
{
    CScript::const_iterator pc1 = script.begin();
    CScript::const_iterator pc2 = tmpl.begin();
    opcodetype opcode1, opcode2;
    valtype vch1, vch2;
    while (true) {
        // Both sides must run out in the same pass. If one still has operations left, the script
        // is longer or shorter than the template and does not match.
        if (pc1 == script.end() && pc2 == tmpl.end())
            return true;
        if (!script.GetOp(pc1, opcode1, vch1))
            return false;
        if (!tmpl.GetOp(pc2, opcode2, vch2))
            return false;

        // Takes a run of keys, possibly empty, for this one template operation. With OP_2 k1 k2 k3
        // OP_3 OP_CHECKMULTISIG, vch1 holds k1 on entry. The loop stores k1, k2 and k3 and stops
        // with opcode1 at OP_3, which is then tested against the second OP_SMALLINTEGER. An empty
        // run passes here and is refused by the count check in Solver.
        if (opcode2 == OP_PUBKEYS) {
            while (IsTemplatePubKey(vch1)) {
                vSolutionsRet.push_back(vch1);
                if (!script.GetOp(pc1, opcode1, vch1))
                    break;
            }
            if (!tmpl.GetOp(pc2, opcode2, vch2))
                return false;
            // The template operation after the keys is tested below.
        }

        if (opcode2 == OP_PUBKEY) {
            if (!IsTemplatePubKey(vch1))
                return false;
            vSolutionsRet.push_back(vch1);
        } else if (opcode2 == OP_PUBKEYHASH) {
            if (vch1.size() != sizeof(uint160))
                return false;
            vSolutionsRet.push_back(vch1);
        } else if (opcode2 == OP_SMALLINTEGER) {
            // The number is stored as a single byte from 0 to 16, so that counts and keys can
            // share one vector of byte strings.
            if (opcode1 == OP_0 || (opcode1 >= OP_1 && opcode1 <= OP_16))
                vSolutionsRet.push_back(valtype(1, (unsigned char)CScript::DecodeOP_N(opcode1)));
            else
                return false;
        } else if (opcode1 != opcode2 || vch1 != vch2) {
            // An operation that is not a placeholder must agree in both opcode and pushed data.
            return false;
        }
    }
}

// The ownership question for a destination: is the key or script held?
class CKeyStoreIsMineVisitor : public boost::static_visitor<bool>
{
    // Borrowed, not owned: the store must outlive the visitor. IsMine builds the visitor as a
    // temporary for one call, which satisfies this.
    const CKeyStore* keystore;

public:
    explicit CKeyStoreIsMineVisitor(const CKeyStore* keystoreIn) : keystore(keystoreIn) {}
    bool operator()(const CNoDestination&) const { return false; }
    bool operator()(const CKeyID& keyID) const { return keystore->HaveKey(keyID); }
    // Holding the script is enough here. The overload of IsMine that takes a script goes further
    // and also judges the script that it finds.
    bool operator()(const CScriptID& scriptID) const { return keystore->HaveCScript(scriptID); }
};

// Writes the output script that pays a destination, the reverse of ExtractDestination. The result
// goes into the caller's script through a pointer, and each overload clears that script first so
// that nothing of its old content stays in front.
class CScriptVisitor : public boost::static_visitor<void>
{
    CScript* script;

public:
    explicit CScriptVisitor(CScript* scriptIn) : script(scriptIn) {}

    void operator()(const CNoDestination&) const { script->clear(); }

    void operator()(const CKeyID& keyID) const
    {
        script->clear();
        *script << OP_DUP << OP_HASH160 << keyID << OP_EQUALVERIFY << OP_CHECKSIG;
    }

    // Gives the 23-byte form that Solver recognises before its templates: OP_HASH160, a push of 20
    // bytes, OP_EQUAL.
    void operator()(const CScriptID& scriptID) const
    {
        script->clear();
        *script << OP_HASH160 << scriptID << OP_EQUAL;
    }
};

} // namespace

const char* GetTxnOutputType(txnouttype t)
{
    switch (t) {
    case TX_NONSTANDARD:
        return "nonstandard";
    case TX_PUBKEY:
        return "pubkey";
    case TX_PUBKEYHASH:
        return "pubkeyhash";
    case TX_SCRIPTHASH:
        return "scripthash";
    case TX_MULTISIG:
        return "multisig";
    }
    // Reached only for a value outside the enumerators above, so a caller that may hold such a
    // value has to expect a null pointer.
    return nullptr;
}

// Classifies an output script and returns its variable parts. The solutions are the key for
// TX_PUBKEY, the 20-byte hash for TX_PUBKEYHASH and TX_SCRIPTHASH, and for TX_MULTISIG the
// required count, the keys in script order and the key count. Callers index into this layout
// without further checks, so it must not change alone.
bool Solver(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<valtype>& vSolutionsRet)
{
    const std::map<txnouttype, CScript>& mapTemplates = Templates();

    // Pay-to-script-hash is recognised by its exact bytes before any template.
    if (scriptPubKey.IsPayToScriptHash()) {
        typeRet = TX_SCRIPTHASH;
        // Byte 0 is OP_HASH160 and byte 1 the push length, so the hash occupies bytes 2 to 21.
        // OP_EQUAL is byte 22.
        vSolutionsRet.assign(1, valtype(scriptPubKey.begin() + 2, scriptPubKey.begin() + 22));
        return true;
    }

    for (const auto& entry : mapTemplates) {
        // A failed match can leave elements behind, which would shift the positions that callers
        // rely on.
        vSolutionsRet.clear();
        if (!MatchTemplate(scriptPubKey, entry.second, vSolutionsRet))
            continue;
        typeRet = entry.first;
        if (typeRet == TX_MULTISIG) {
            // The template matches any counts; they must agree with the keys.
            unsigned char m = vSolutionsRet.front()[0];
            unsigned char n = vSolutionsRet.back()[0];
            // For a 2-of-3 script the solutions hold five elements, and 5 - 2 equals n = 3. A
            // mismatch ends the search at once, with typeRet left at TX_MULTISIG and the solutions
            // still filled, so the return value decides.
            if (m < 1 || n < 1 || m > n || vSolutionsRet.size() - 2 != n)
                return false;
        }
        return true;
    }

    vSolutionsRet.clear();
    typeRet = TX_NONSTANDARD;
    return false;
}

// Gives the number of elements an input must supply for this type, or -1 where no number can be
// given. The solutions are read only for TX_MULTISIG, where 2-of-3 gives 2 + 1 = 3.
int ScriptSigArgsExpected(txnouttype t, const std::vector<valtype>& vSolutions)
{
    switch (t) {
    case TX_NONSTANDARD:
        return -1;
    case TX_PUBKEY:
        return 1;
    case TX_PUBKEYHASH:
        // The signature and the public key, since the output holds only the key's hash.
        return 2;
    case TX_SCRIPTHASH:
        return 1; // the redeem script; what it needs comes on top
    case TX_MULTISIG:
        if (vSolutions.empty() || vSolutions.front().empty())
            return -1;
        return vSolutions.front()[0] + 1; // the extra element the multisignature check consumes
    }
    return -1;
}

bool IsStandard(const CScript& scriptPubKey)
{
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (!Solver(scriptPubKey, whichType, vSolutions))
        return false;

    if (whichType == TX_MULTISIG) {
        unsigned char m = vSolutions.front()[0];
        unsigned char n = vSolutions.back()[0];
        // Narrower than Solver, which recognises up to 16 keys: 2-of-3 passes, while 1-of-4 is
        // recognised but not standard.
        if (n < 1 || n > 3)
            return false;
        if (m < 1 || m > n)
            return false;
    }
    return true;
}

// Counts entries, not distinct keys: a key listed twice counts twice. That keeps the comparison
// with keys.size() in IsMine correct when a script repeats a key.
unsigned int HaveKeys(const std::vector<valtype>& pubkeys, const CKeyStore& keystore)
{
    unsigned int nResult = 0;
    for (const valtype& pubkey : pubkeys) {
        if (keystore.HaveKey(CKeyID(ShaRipemdHash(pubkey))))
            nResult++;
    }
    return nResult;
}

bool IsMine(const CKeyStore& keystore, const CDestination& dest)
{
    return boost::apply_visitor(CKeyStoreIsMineVisitor(&keystore), dest);
}

bool IsMine(const CKeyStore& keystore, const CScript& scriptPubKey)
{
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (!Solver(scriptPubKey, whichType, vSolutions))
        return false;

    switch (whichType) {
    case TX_NONSTANDARD:
        return false;
    case TX_PUBKEY:
        return keystore.HaveKey(CKeyID(ShaRipemdHash(vSolutions[0])));
    case TX_PUBKEYHASH:
        return keystore.HaveKey(CKeyID(Uint160Of(vSolutions[0])));
    case TX_SCRIPTHASH: {
        CScript subscript;
        if (!keystore.GetCScript(CScriptID(Uint160Of(vSolutions[0])), subscript))
            return false;
        // The script found is judged like an output script of its own, so holding it without the
        // needed keys gives false.
        return IsMine(keystore, subscript);
    }
    case TX_MULTISIG: {
        // Only a fully owned multisignature output is the store's: a partly owned one cannot be
        // spent by it alone.
        std::vector<valtype> keys(vSolutions.begin() + 1, vSolutions.end() - 1);
        // The first and last solutions are the two counts and were left out of keys, as they are
        // not keys to look up.
        return HaveKeys(keys, keystore) == keys.size();
    }
    }
    return false;
}

bool ExtractDestination(const CScript& scriptPubKey, CDestination& addressRet)
{
    std::vector<valtype> vSolutions;
    txnouttype whichType;
    if (!Solver(scriptPubKey, whichType, vSolutions))
        return false;

    if (whichType == TX_PUBKEY) {
        // Paying to a key and paying to its hash give the same destination, because both end in
        // the key's ID.
        addressRet = CPubKey(vSolutions[0]).GetID();
        return true;
    }
    if (whichType == TX_PUBKEYHASH) {
        addressRet = CKeyID(Uint160Of(vSolutions[0]));
        return true;
    }
    if (whichType == TX_SCRIPTHASH) {
        addressRet = CScriptID(Uint160Of(vSolutions[0]));
        return true;
    }
    // Multisig and anything else have no single destination.
    return false;
}

bool ExtractDestinations(const CScript& scriptPubKey, txnouttype& typeRet, std::vector<CDestination>& addressRet,
                         int& nRequiredRet)
{
    addressRet.clear();
    typeRet = TX_NONSTANDARD;
    std::vector<valtype> vSolutions;
    if (!Solver(scriptPubKey, typeRet, vSolutions))
        return false;

    if (typeRet == TX_MULTISIG) {
        nRequiredRet = vSolutions.front()[0];
        // Runs over the keys between the two counts. For 2-of-3 there are five solutions and i
        // goes from 1 to 3. Writing i + 1 on the left avoids subtracting from an unsigned size.
        for (size_t i = 1; i + 1 < vSolutions.size(); i++)
            addressRet.push_back(CPubKey(vSolutions[i]).GetID());
        return true;
    }

    nRequiredRet = 1;
    CDestination address;
    if (!ExtractDestination(scriptPubKey, address))
        return false;
    addressRet.push_back(address);
    return true;
}

void CScript::SetDestination(const CDestination& dest)
{
    boost::apply_visitor(CScriptVisitor(this), dest);
}

// Builds the script that the TX_MULTISIG template matches, with the keys in the order given.
// Solver accepts the result only if nRequired lies between 1 and the number of keys.
bool CScript::SetMultisig(int nRequired, const std::vector<CKey>& keys)
{
    // Clearing comes before the range check, so a refused call leaves an empty script and not the
    // previous one.
    clear();
    // The counts are pushed as OP_0..OP_16; larger ones have no such form.
    if (nRequired < 0 || nRequired > 16 || keys.size() > 16)
        return false;

    *this << EncodeOP_N(nRequired);
    for (const CKey& key : keys)
        *this << key.GetPubKey();
    *this << EncodeOP_N((int)keys.size());
    *this << OP_CHECKMULTISIG;
    return true;
}
