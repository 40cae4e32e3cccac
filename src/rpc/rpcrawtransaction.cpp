// The raw-transaction commands: transactions built, decoded, fetched, signed and sent as the hex
// text of their network serialization, the wallet's unspent outputs to build them from, and the
// JSON forms of a transaction and an output script that other command files show. Every handler
// runs under cs_main, then the wallet's cs_wallet (the command table takes both);
// signrawtransaction also takes mempool.cs, only while it copies the coins it needs.
#include "rpc/rpcprotocol.h"
#include "rpc/rpcrawtransaction.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"

#include "net/relay.h"
#include "node/main.h"
#include "rpc/rpcwallet.h"
#include "script/base58.h"
#include "script/keystore.h"
#include "script/script.h"
#include "util/strencodings.h"
#include "util/streams.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include <map>
#include <set>
#include <stdexcept>

using namespace json;

namespace {

// Converts transactions between hex text, CTransaction and JSON, and builds, signs and sends them.
// Hex input passes through ParseHexV into a CDataStream, and results go back through EncodeHexTx
// or TxToJSON. A typical path is listunspent to find outputs, createrawtransaction to spend them,
// signrawtransaction once or more until it reports complete, then sendrawtransaction. The handlers
// keep no state between calls, so the hex text carries everything from one step to the next.
// Signing works on a private coin view, so previous outputs supplied by the caller never reach the
// chain state.
std::string EncodeHexTx(const CTransaction& tx)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    return HexStr(ss.begin(), ss.end());
}

// One transaction from the front of the bytes; what follows it is ignored.
CTransaction DecodeHexTx(const std::vector<unsigned char>& vchData)
{
    CDataStream ss(vchData, SERTYPE_NETWORK, PROTOCOL_VERSION);
    CTransaction tx;
    try {
        ss >> tx;
    } catch (const std::exception&) {
        // The stream throws when the data ends early or is malformed; callers get one uniform
        // ERR_DECODE error in place of the stream's own text.
        throw JSONRPCError(ERR_DECODE, "TX decode failed");
    }
    return tx;
}

Object ScriptSigToJSON(const CScript& scriptSig)
{
    Object o;
    o.push_back(Pair("asm", scriptSig.ToString()));
    o.push_back(Pair("hex", HexStr(scriptSig.begin(), scriptSig.end())));
    return o;
}

Array InputsToJSON(const CTransaction& tx)
{
    Array vin;
    for (const CTxIn& txin : tx.vin) {
        Object in;
        // A coinbase input spends no earlier output, so it has no txid or vout worth showing, and
        // its script is free-form data given as hex only.
        if (tx.IsCoinBase()) {
            in.push_back(Pair("coinbase", HexStr(txin.scriptSig.begin(), txin.scriptSig.end())));
        } else {
            in.push_back(Pair("txid", txin.prevout.hash.GetHex()));
            in.push_back(Pair("vout", (uint64_t)txin.prevout.n));
            in.push_back(Pair("scriptSig", ScriptSigToJSON(txin.scriptSig)));
        }
        // Widened to 64 bits without a sign, so the common final sequence 0xffffffff prints as
        // 4294967295 and not as -1.
        in.push_back(Pair("sequence", (uint64_t)txin.nSequence));
        vin.push_back(std::move(in));
    }
    return vin;
}

Array OutputsToJSON(const CTransaction& tx)
{
    Array vout;
    for (unsigned int i = 0; i < tx.vout.size(); i++) {
        Object out;
        out.push_back(Pair("value", ValueFromAmount(tx.vout[i].nValue)));
        out.push_back(Pair("n", (uint64_t)i));
        Object o;
        ScriptPubKeyToJSON(tx.vout[i].scriptPubKey, o);
        out.push_back(Pair("scriptPubKey", std::move(o)));
        vout.push_back(std::move(out));
    }
    return vout;
}

} // namespace

// Appends to the given object rather than returning a new one, so callers can place the fields
// among their own. The "asm" and "hex" fields are always written; what follows depends on whether
// destinations can be extracted. A 2-of-3 multisignature script, for instance, gives reqSigs 2 and
// three addresses.
void ScriptPubKeyToJSON(const CScript& scriptPubKey, Object& out)
{
    out.push_back(Pair("asm", scriptPubKey.ToString()));
    out.push_back(Pair("hex", HexStr(scriptPubKey.begin(), scriptPubKey.end())));
    txnouttype type;
    std::vector<CDestination> vDest;
    int nRequired = 0;
    // Without destinations the script is reported as nonstandard, whatever was left in type, and
    // the object has neither "reqSigs" nor "addresses".
    if (!ExtractDestinations(scriptPubKey, type, vDest, nRequired)) {
        out.push_back(Pair("type", GetTxnOutputType(TX_NONSTANDARD)));
        return;
    }
    out.push_back(Pair("reqSigs", nRequired));
    out.push_back(Pair("type", GetTxnOutputType(type)));
    Array addresses;
    for (const CDestination& dest : vDest)
        addresses.push_back(CTalvaneAddress(dest).ToString());
    out.push_back(Pair("addresses", std::move(addresses)));
}

// Appends the transaction's fields to entry, so getrawtransaction can put "hex" in front of them.
// A zero hashBlock means that no block is known. The block fields depend on mapBlockIndex and the
// best height, which is why cs_main must be held.
void TxToJSON(const CTransaction& tx, const uint256 hashBlock, Object& entry) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    entry.push_back(Pair("txid", tx.GetHash().GetHex()));
    entry.push_back(Pair("version", tx.nVersion));
    entry.push_back(Pair("locktime", (uint64_t)tx.nLockTime));
    // The comment is shown from version 2 on; a version 1 transaction has no "tx-comment" key at
    // all, not an empty one.
    if (tx.nVersion > 1)
        entry.push_back(Pair("tx-comment", tx.strTxComment));
    entry.push_back(Pair("vin", InputsToJSON(tx)));
    entry.push_back(Pair("vout", OutputsToJSON(tx)));
    if (hashBlock == 0)
        return;
    entry.push_back(Pair("blockhash", hashBlock.GetHex()));
    std::map<uint256, CBlockIndex*>::const_iterator mi = mapBlockIndex.find(hashBlock);
    // With no index entry for the block, its hash is all that can be told, so "confirmations" is
    // left out instead of being given as 0.
    if (mi == mapBlockIndex.end() || mi->second == nullptr)
        return;
    const CBlockIndex* pindex = mi->second;
    // A block off the main chain confirms nothing: the count is 0 and both time fields are
    // omitted.
    if (!pindex->IsInMainChain()) {
        entry.push_back(Pair("confirmations", 0));
        return;
    }
    // The containing block itself counts as one confirmation: with the best height at 100, a
    // transaction in block 100 has 1 and one in block 95 has 6.
    entry.push_back(Pair("confirmations", 1 + nBestHeight - pindex->nHeight));
    entry.push_back(Pair("time", (int64_t)pindex->nTime));
    entry.push_back(Pair("blocktime", (int64_t)pindex->nTime));
}

Value getrawtransaction(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("getrawtransaction <txid> [verbose=0]\n"
                                 "If verbose=0, returns a string that is\n"
                                 "serialized, hex-encoded data for <txid>.\n"
                                 "If verbose is non-zero, returns an Object\n"
                                 "with information about <txid>.");
    const uint256 hash = ParseHashV(params[0], "parameter 1");
    bool fVerbose = false;
    if (params.size() > 1)
        fVerbose = params[1].get_int() != 0;

    CTransaction tx;
    // Starts as zero, which TxToJSON reads as "in no block".
    uint256 hashBlock = 0;
    if (!GetTransaction(hash, tx, hashBlock, true))
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "No information available about transaction");

    // Encoded before the verbose test because both forms of the answer contain it.
    std::string strHex = EncodeHexTx(tx);
    if (!fVerbose)
        return strHex;
    Object result;
    result.push_back(Pair("hex", std::move(strHex)));
    TxToJSON(tx, hashBlock, result);
    return result;
}

// Assembles the transaction purely from its arguments. It does not look up whether the inputs
// exist, are unspent or cover the outputs, so such mistakes surface only when the transaction is
// signed or sent. Inputs and outputs keep the order in which they were given.
Value createrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error("createrawtransaction [{\"txid\":txid,\"vout\":n},...] {address:amount,...}\n"
                                 "Create a transaction spending given inputs\n"
                                 "(array of objects containing transaction id and output number),\n"
                                 "sending to given address(es).\n"
                                 "Returns hex-encoded raw transaction.\n"
                                 "Note that the transaction's inputs are not signed, and\n"
                                 "it is not stored in the wallet or transmitted to the network.");
    // Checked up front so that the get_array and get_obj calls below meet the types they expect.
    RPCTypeCheck(params, {array_type, obj_type});

    CTransaction rawTx;
    for (const Value& input : params[0].get_array()) {
        const Object& o = input.get_obj();
        // A missing txid is found as null, which the hash parser treats as empty text and rejects
        // with an error naming "txid".
        const uint256 txid = ParseHashO(o, "txid");
        const Value& vout = find_value(o, "vout");
        if (vout.type() != int_type)
            throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter, missing vout key");
        const int nOutput = vout.get_int();
        // Zero is valid, as it names the first output. Negative numbers must stop here because the
        // index is stored unsigned, where -1 would turn into 4294967295.
        if (nOutput < 0)
            throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter, vout must be positive");
        rawTx.vin.push_back(CTxIn(COutPoint(txid, nOutput)));
    }

    // One checker spans the whole loop, so each address is also compared with those before it.
    CPaymentAddressCheck addressCheck;
    for (const Pair& s : params[1].get_obj()) {
        const CTalvaneAddress address = NextPaymentAddress(addressCheck, s.name_);
        CScript scriptPubKey;
        scriptPubKey.SetDestination(address.Get());
        rawTx.vout.push_back(CTxOut(AmountFromValue(s.value_), scriptPubKey));
    }
    return EncodeHexTx(rawTx);
}

Value decoderawtransaction(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() != 1)
        throw std::runtime_error("decoderawtransaction <hex string>\n"
                                 "Return a JSON object representing the serialized, hex-encoded transaction.");
    const CTransaction tx = DecodeHexTx(ParseHexV(params[0], "argument"));
    Object result;
    // The zero hash keeps block fields out of the result, even if the decoded transaction is in
    // fact confirmed.
    TxToJSON(tx, 0, result);
    return result;
}

// The order of steps matters: the transaction is decoded, refused if already confirmed, offered to
// the memory pool, and only after acceptance shown to the wallets and relayed. A rejected
// transaction therefore reaches neither the wallets nor the peers through this call.
Value sendrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("sendrawtransaction <hex string>\n"
                                 "Submits raw transaction (serialized, hex-encoded) to local node and network.");
    CTransaction tx = DecodeHexTx(ParseHexV(params[0], "parameter"));
    const uint256 hashTx = tx.GetHash();

    // The tip's coin cache holds confirmed outputs only, not those of pool transactions.
    CCoins existingCoins;
    if (pcoinsTip->GetCoins(hashTx, existingCoins))
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "transaction already in block chain");
    CValidationState state;
    if (!tx.AcceptToMemoryPool(state, true, false, nullptr))
        throw JSONRPCError(ERR_DECODE, "TX rejected");
    // No block is passed, because the transaction has only just entered the pool.
    SyncWithWallets(hashTx, tx, nullptr, true);
    RelayTransaction(tx, hashTx);
    return hashTx.GetHex();
}

namespace {

// No transaction under the block-size limit has this many outputs (each takes at least 9 bytes),
// so a larger "vout" names nothing and must not size the coins it would extend.
const int MAX_PREVOUT_INDEX = (int)(MAX_BLOCK_SIZE / 9);

// Every transaction written one after the other in the hex text, in order.
std::vector<CTransaction> DecodeHexTxList(const std::vector<unsigned char>& vchData)
{
    // Lets several copies of one transaction, each signed by a different party, be joined by
    // simply concatenating their hex. Unlike DecodeHexTx, leftover bytes are an error here, since
    // the loop tries to read them as another transaction.
    CDataStream ss(vchData, SERTYPE_NETWORK, PROTOCOL_VERSION);
    std::vector<CTransaction> vtx;
    try {
        while (!ss.empty()) {
            CTransaction tx;
            ss >> tx;
            vtx.push_back(std::move(tx));
        }
    } catch (const std::exception&) {
        throw JSONRPCError(ERR_DECODE, "TX decode failed");
    }
    return vtx;
}

// Copies into view the coins (chain and memory pool) of every transaction that tx spends, then
// leaves view answering from those copies alone. Holds mempool.cs only meanwhile.
void FetchSpentCoins(const CTransaction& tx, CCoinsViewCache& view, CCoinsView& viewEmpty)
{
    LOCK(mempool.cs);
    CCoinsViewMemPool viewMempool(*pcoinsTip, mempool);
    // The pool view sits on top of the tip's coins, so outputs of unconfirmed transactions can be
    // found too.
    view.SetBackend(viewMempool);
    // Each query is made for its side effect: it pulls the coins into the cache, where they remain
    // after the backend is changed.
    for (const CTxIn& txin : tx.vin)
        view.HaveCoins(txin.prevout.hash); // a miss is fine
    // The pool view is a local object, so the cache must stop referring to it before this function
    // returns. Later misses then go to the empty view and need no lock.
    view.SetBackend(viewEmpty);
}

// Adds the given private keys to the temporary store.
void AddGivenKeys(const Array& keys, CBasicKeyStore& keystore)
{
    for (const Value& k : keys) {
        CKey key;
        if (!CTalvaneSecret::KeyFromString(k.get_str(), key))
            throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key");
        keystore.AddKey(key);
    }
}

// Writes each given previous output into view (amount unknown: 0); with given keys the redeem
// scripts of script-hash outputs go into the temporary store.
void ApplyPrevOutputs(const Array& prevTxs, bool fGivenKeys, CCoinsViewCache& view, CBasicKeyStore& keystore)
{
    // Entries are applied in turn and stored back into the view, so several outputs of one
    // transaction add up: vout 0 and then vout 2 of the same txid leave both in place.
    for (const Value& p : prevTxs) {
        if (p.type() != obj_type)
            throw JSONRPCError(ERR_DECODE, "expected object with {\"txid'\",\"vout\",\"scriptPubKey\"}");
        const Object& prevOut = p.get_obj();
        RPCTypeCheck(prevOut, {{"txid", str_type}, {"vout", int_type}, {"scriptPubKey", str_type}});

        const uint256 txid = ParseHashO(prevOut, "txid");
        const int nOut = find_value(prevOut, "vout").get_int();
        if (nOut < 0)
            throw JSONRPCError(ERR_DECODE, "vout must be positive");
        // Stops the resize below from allocating memory for an absurdly high index.
        if (nOut >= MAX_PREVOUT_INDEX)
            throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter, vout too large");
        const std::vector<unsigned char> vchScript(ParseHexO(prevOut, "scriptPubKey"));
        const CScript scriptPubKey(vchScript.begin(), vchScript.end());

        CCoins coins;
        // A given script may fill a gap but not contradict a known, unspent output. The tests run
        // left to right, so the output is indexed only once it is known to be available.
        if (view.GetCoins(txid, coins) && coins.IsAvailable(nOut) && coins.vout[nOut].scriptPubKey != scriptPubKey)
            throw JSONRPCError(ERR_DECODE, "Previous output scriptPubKey mismatch:\n" + coins.vout[nOut].scriptPubKey.ToString() +
                                               "\nvs:\n" + scriptPubKey.ToString());
        // Grows the list just far enough: with no known outputs and nOut 2 the size becomes 3,
        // with default outputs at 0 and 1. A longer list is never cut.
        if ((unsigned int)nOut >= coins.vout.size())
            coins.vout.resize(nOut + 1);
        coins.vout[nOut].scriptPubKey = scriptPubKey;
        // Signing and verification here are not passed an amount, so a placeholder does not affect
        // them. It changes this call's view only.
        coins.vout[nOut].nValue = 0;
        view.SetCoins(txid, coins);

        // The redeem script becomes mandatory at this point, since the temporary store starts
        // without any scripts and could not sign for a script hash. When the wallet signs, a
        // "redeemScript" member is not read.
        if (fGivenKeys && scriptPubKey.IsPayToScriptHash()) {
            RPCTypeCheck(prevOut, {{"txid", str_type}, {"vout", int_type}, {"scriptPubKey", str_type}, {"redeemScript", str_type}});
            const std::vector<unsigned char> vchRedeem(ParseHexV(find_value(prevOut, "redeemScript"), "redeemScript"));
            keystore.AddCScript(CScript(vchRedeem.begin(), vchRedeem.end()));
        }
    }
}

// The signature-hash type of its name; ERR_INVALID_PARAMETER for any other text.
int SigHashTypeFromName(const std::string& strName)
{
    static const std::map<std::string, int> mapSigHashValues = {
        {"ALL", SIGHASH_ALL},
        {"ALL|ANYONECANPAY", SIGHASH_ALL | SIGHASH_ANYONECANPAY},
        {"NONE", SIGHASH_NONE},
        {"NONE|ANYONECANPAY", SIGHASH_NONE | SIGHASH_ANYONECANPAY},
        {"SINGLE", SIGHASH_SINGLE},
        {"SINGLE|ANYONECANPAY", SIGHASH_SINGLE | SIGHASH_ANYONECANPAY},
    };
    // The match is exact, including case: "all" or "ANYONECANPAY|ALL" is refused.
    std::map<std::string, int>::const_iterator it = mapSigHashValues.find(strName);
    if (it == mapSigHashValues.end())
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid sighash param");
    return it->second;
}

// Signs what the store can sign of every input of txMerged, merges the signatures of every
// version, and tells whether every input now verifies.
bool SignAndMerge(CTransaction& txMerged, const std::vector<CTransaction>& vVariants, CCoinsViewCache& view,
                  const CKeyStore& keystore, int nHashType)
{
    // The modifier bit is masked off first so that both SINGLE forms match: 0x83 without 0x80 is
    // 3, which is SIGHASH_SINGLE.
    const bool fHashSingle = (nHashType & ~SIGHASH_ANYONECANPAY) == SIGHASH_SINGLE;
    bool fComplete = true;
    for (unsigned int i = 0; i < txMerged.vin.size(); i++) {
        CTxIn& txin = txMerged.vin[i];
        CCoins coins;
        // Without the spent output there is no script to sign against. The input keeps the
        // scriptSig of the first version, and the remaining inputs are still processed.
        if (!view.GetCoins(txin.prevout.hash, coins) || !coins.IsAvailable(txin.prevout.n)) {
            fComplete = false;
            continue;
        }
        const CScript& prevPubKey = coins.vout[txin.prevout.n].scriptPubKey;

        // Clearing loses nothing: txMerged began as a copy of the first version, and that version
        // is among those merged back in below.
        txin.scriptSig.clear();
        // SINGLE signs the output of the same index; inputs past the last output get only the
        // signatures merged in below.
        if (!fHashSingle || i < txMerged.vout.size())
            SignSignature(keystore, prevPubKey, txMerged, i, nHashType);

        // A version with fewer inputs contributes nothing to the inputs it lacks.
        for (const CTransaction& txv : vVariants) {
            const CScript scriptSigOther = i < txv.vin.size() ? txv.vin[i].scriptSig : CScript();
            // The merge is cumulative: each round combines the signatures gathered so far with
            // those of one more version, so two partial multisignature inputs can become a
            // complete one.
            txin.scriptSig = CombineSignatures(prevPubKey, txMerged, i, txin.scriptSig, scriptSigOther);
        }
        // Checked after all merging, since only the combined script can be expected to pass. One
        // failure makes the whole transaction incomplete but does not end the loop.
        if (!VerifyScript(txin.scriptSig, prevPubKey, txMerged, i, VERIFY_P2SH | VERIFY_STRICTENC, 0))
            fComplete = false;
    }
    return fComplete;
}

// The store that signs when no keys are given: the process's wallet (its keys read under
// cs_KeyStore), which must not be locked (-13). Without a wallet no key signs; only the merge of
// existing signatures applies.
const CKeyStore& WalletKeyStore()
{
    EnsureWalletIsUnlocked();
    // Static because a reference to it is returned and must stay valid after the call.
    static const CBasicKeyStore keystoreNone;
    if (!pwalletMain)
        return keystoreNone;
    return *pwalletMain;
}

// Wipes the caller's private-key strings when the call ends, however it ends: the keys array
// belongs to this call's request, and no copy of a key's text outlives it.
struct GivenKeysWiper {
    // Null when the caller gave no keys, in which case the destructor does nothing.
    const Value* pKeys;
    ~GivenKeysWiper()
    {
        if (pKeys)
            const_cast<Value*>(pKeys)->Wipe();
    }
};

} // namespace

// Signs with the given keys alone or with the wallet, and merges in the signatures of all supplied
// versions. An incomplete result is no error: the hex is returned with "complete" false, ready to
// be passed to the next signer.
Value signrawtransaction(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 4)
        throw std::runtime_error(
            "signrawtransaction <hex string> [{\"txid\":txid,\"vout\":n,\"scriptPubKey\":hex,\"redeemScript\":hex},...] "
            "[<privatekey1>,...] [sighashtype=\"ALL\"]\n"
            "Sign inputs for raw transaction (serialized, hex-encoded).\n"
            "Second optional argument (may be null) is an array of previous transaction outputs that\n"
            "this transaction depends on but may not yet be in the block chain.\n"
            "Third optional argument (may be null) is an array of base58-encoded private\n"
            "keys that, if given, will be the only keys used to sign the transaction.\n"
            "Fourth optional argument is a string that is one of six values; ALL, NONE, SINGLE or\n"
            "ALL|ANYONECANPAY, NONE|ANYONECANPAY, SINGLE|ANYONECANPAY.\n"
            "Returns json object with keys:\n"
            "  hex : raw transaction with signature(s) (hex-encoded string)\n"
            "  complete : 1 if transaction has a complete set of signature (0 if not)" +
            HelpRequiringPassphrase());
    const bool fGivenKeys = params.size() > 2 && params[2].type() != null_type;
    // Set up before the type check and the parsing, so that a call refused for a bad argument
    // still has its key strings wiped.
    GivenKeysWiper wipeKeys{fGivenKeys ? &params[2] : nullptr};
    // The final true lets null stand for an argument, which is how a caller skips the previous
    // outputs but still passes keys.
    RPCTypeCheck(params, {str_type, array_type, array_type, str_type}, true);

    const std::vector<CTransaction> vVariants = DecodeHexTxList(ParseHexV(params[0], "argument 1"));
    // The first element exists: the hex parser refuses empty text, so the decoder either reads at
    // least one transaction or throws. This version supplies the inputs and outputs; the others
    // contribute only signatures.
    CTransaction txMerged = vVariants[0];

    CCoinsView viewEmpty;
    CCoinsViewCache view(viewEmpty);
    // Runs before ApplyPrevOutputs so that the scripts given by the caller can be compared with
    // the real coins.
    FetchSpentCoins(txMerged, view, viewEmpty);

    CBasicKeyStore keystoreGiven;
    if (fGivenKeys)
        AddGivenKeys(params[2].get_array(), keystoreGiven);
    // WalletKeyStore is called only when no keys are given, so a locked wallet does not prevent
    // signing with supplied keys. The cast gives both branches the same type and avoids a copy.
    const CKeyStore& keystore = fGivenKeys ? (const CKeyStore&)keystoreGiven : WalletKeyStore();
    if (params.size() > 1 && params[1].type() != null_type)
        ApplyPrevOutputs(params[1].get_array(), fGivenKeys, view, keystoreGiven);

    int nHashType = SIGHASH_ALL;
    // Null or absent leaves the default, ALL.
    if (params.size() > 3 && params[3].type() != null_type)
        nHashType = SigHashTypeFromName(params[3].get_str());

    const bool fComplete = SignAndMerge(txMerged, vVariants, view, keystore, nHashType);
    Object result;
    result.push_back(Pair("hex", EncodeHexTx(txMerged)));
    result.push_back(Pair("complete", fComplete));
    return result;
}

namespace {

// The address texts of listunspent's filter; each must be a valid address of the running
// network, and none may be given twice.
std::set<CTalvaneAddress> AddressFilter(const Array& addresses)
{
    // Shared by all the addresses, because a repeat can only be noticed by remembering the earlier
    // ones.
    CPaymentAddressCheck addressCheck;
    std::set<CTalvaneAddress> setAddress;
    for (const Value& input : addresses)
        setAddress.insert(NextPaymentAddress(addressCheck, input.get_str()));
    return setAddress;
}

// The listunspent object of one spendable output.
Object UnspentToJSON(const CWallet& wallet, const COutput& out)
{
    const CTxOut& txout = out.pWalletTx->vout[out.nOutIndex];
    const CScript& scriptPubKey = txout.scriptPubKey;
    Object entry;
    entry.push_back(Pair("txid", out.pWalletTx->GetHash().GetHex()));
    entry.push_back(Pair("vout", out.nOutIndex));
    CDestination address;
    // Scripts without a single destination, such as bare multisignature, get neither "address" nor
    // "account". An address the wallet has no label for lacks only "account".
    if (ExtractDestination(scriptPubKey, address)) {
        entry.push_back(Pair("address", CTalvaneAddress(address).ToString()));
        std::string strAccount;
        if (wallet.GetLabel(address, strAccount))
            entry.push_back(Pair("account", strAccount));
    }
    entry.push_back(Pair("scriptPubKey", HexStr(scriptPubKey.begin(), scriptPubKey.end())));
    if (scriptPubKey.IsPayToScriptHash() && address.type() == typeid(CScriptID)) {
        CScript redeemScript;
        // Shown only if the wallet knows the script. It is the value signrawtransaction expects in
        // "redeemScript" when keys are given.
        if (wallet.GetCScript(boost::get<CScriptID>(address), redeemScript))
            entry.push_back(Pair("redeemScript", HexStr(redeemScript.begin(), redeemScript.end())));
    }
    entry.push_back(Pair("amount", ValueFromAmount(txout.nValue)));
    entry.push_back(Pair("confirmations", out.nConfirmDepth));
    return entry;
}

} // namespace

// Takes the wallet's available outputs and narrows them first by depth, then by address. Both
// filters are applied here, after the wallet has built its list.
Value listunspent(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 3)
        throw std::runtime_error("listunspent [minconf=1] [maxconf=9999999]  [\"address\",...]\n"
                                 "Returns array of unspent transaction outputs\n"
                                 "with between minconf and maxconf (inclusive) confirmations.\n"
                                 "Optionally filtered to only include txouts paid to specified addresses.\n"
                                 "Results are an array of Objects, each of which has:\n"
                                 "{txid, vout, scriptPubKey, amount, confirmations}");
    RPCTypeCheck(params, {int_type, int_type, array_type});
    const CWallet& wallet = RPCWallet();
    int nMinDepth = 1;
    if (params.size() > 0)
        nMinDepth = params[0].get_int();
    int nMaxDepth = 9999999;
    if (params.size() > 1)
        nMaxDepth = params[1].get_int();
    std::set<CTalvaneAddress> setAddress;
    if (params.size() > 2)
        setAddress = AddressFilter(params[2].get_array());

    std::vector<COutput> vecOutputs;
    wallet.AvailableCoins(vecOutputs, false);
    Array results;
    for (const COutput& out : vecOutputs) {
        // Both bounds are inclusive, so 6 and 6 selects exactly six confirmations, and the default
        // minimum of 1 hides outputs at depth 0.
        if (out.nConfirmDepth < nMinDepth || out.nConfirmDepth > nMaxDepth)
            continue;
        // An empty address array acts like an omitted one and filters nothing. With a filter in
        // place, an output that has no single destination is dropped, since it cannot match an
        // address.
        if (!setAddress.empty()) {
            CDestination address;
            if (!ExtractDestination(out.pWalletTx->vout[out.nOutIndex].scriptPubKey, address) ||
                !setAddress.count(CTalvaneAddress(address)))
                continue;
        }
        results.push_back(UnspentToJSON(wallet, out));
    }
    return results;
}

// Only appends, so the order in which command files register does not affect the entries already
// present.
void RegisterRawTransactionRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"getrawtransaction", &getrawtransaction});
    v.push_back({"createrawtransaction", &createrawtransaction});
    v.push_back({"decoderawtransaction", &decoderawtransaction});
    v.push_back({"signrawtransaction", &signrawtransaction});
    v.push_back({"sendrawtransaction", &sendrawtransaction});
    v.push_back({"listunspent", &listunspent});
}
