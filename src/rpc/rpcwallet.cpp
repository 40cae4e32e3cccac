// Wallet commands on addresses, accounts and balances, with getinfo and the account helpers the
// sending and listing commands share. Handlers run with cs_main and pwalletMain->cs_wallet held
// by the dispatcher, except createmultisig, which runs unlocked and reads the key store only
// (the store takes cs_KeyStore itself).
#include "rpc/rpcblockchain.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletlock.h"

#include "crypto/hash.h"
#include "net/netbase.h"
#include "net/node.h"
#include "node/chain.h"
#include "node/main.h"
#include "node/validation.h"
#include "script/base58.h"
#include "util/strencodings.h"
#include "util/version.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <boost/variant/apply_visitor.hpp>
#include <boost/variant/static_visitor.hpp>

#include <stdexcept>

using namespace json;

// Answers the wallet commands that deal with addresses, accounts and balances, and lends its
// parameter parsers to other command files. A handler typically throws its usage text, takes the
// wallet from RPCWallet, turns its parameters into checked values, and only then reads or changes
// the wallet. An account is no more than a label in the address book, plus a stored record of its
// current receiving key, and GetAccountAddress keeps the two in step. RegisterWalletRPCCommands at
// the end is what makes the handlers reachable, as they are otherwise private to this file.
CWallet& RPCWallet()
{
    if (!pwalletMain)
        throw JSONRPCError(ERR_WALLET, "Error: no wallet loaded");
    return *pwalletMain;
}

// Refuses "*" because getbalance uses it to mean the whole wallet, so an account of that name
// could not be addressed. The empty string passes and is the account that handlers assume when the
// parameter is left out.
std::string AccountFromValue(const Value& value)
{
    std::string strAccount = value.get_str();
    if (strAccount == "*")
        throw JSONRPCError(ERR_INVALID_ACCOUNT_NAME, "Invalid account name");
    return strAccount;
}

// For commands that cannot continue without a valid address. validateaddress does its own
// decoding, since an invalid address is an ordinary answer there and not an error.
CTalvaneAddress DecodeAddressParam(const Value& value)
{
    CTalvaneAddress address(value.get_str());
    if (!address.IsValid())
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address");
    return address;
}

// Takes one recipient of a payment at a time. The caller passes the same check object for each
// recipient of a command, because that object is what remembers the earlier addresses and lets a
// repeated one be recognised.
CTalvaneAddress NextPaymentAddress(CPaymentAddressCheck& check, const std::string& strAddress)
{
    CTalvaneAddress address;
    // Add reports its verdict and fills in the decoded address in one call; the address is
    // returned only after both refusals have been ruled out.
    const CPaymentAddressCheck::Result checked = check.Add(strAddress, &address);
    if (checked == CPaymentAddressCheck::ADDRESS_INVALID)
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address: " + strAddress);
    if (checked == CPaymentAddressCheck::ADDRESS_REPEATED)
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter, duplicated address: " + strAddress);
    return address;
}

namespace {

const char* const KEYPOOL_RAN_OUT = "Error: Keypool ran out, please call keypoolrefill first";

// Whether some output of a wallet transaction pays exactly this script.
bool WalletPaysScript(const CWallet& wallet, const CScript& script) EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    // Walks through the outputs of the wallet's transactions until one matches, so the cost grows
    // with the wallet's history and is highest for an address that was never paid.
    for (const auto& item : wallet.Transactions())
        for (const CTxOut& txout : item.second.vout)
            if (txout.scriptPubKey == script)
                return true;
    return false;
}

// A label (or an account's record) that did not reach the wallet file.
const char* const ADDRESS_BOOK_WRITE_FAILED = "Error: the address book entry could not be written to the wallet file";

// Labels the destination; a write that did not reach the file is the command's error (a wallet
// without file keeps its labels in memory only, which is no failure).
void StoreLabel(CWallet& wallet, const CDestination& dest, const std::string& strLabel)
    EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    if (!wallet.SetAddressBookName(dest, strLabel) && wallet.fBackedByFile)
        throw JSONRPCError(ERR_WALLET, ADDRESS_BOOK_WRITE_FAILED);
}

// The account's current receiving address: its stored key while no wallet transaction pays
// it, else (or when forced, or when it has none) a new pool key, labelled and stored.
CTalvaneAddress GetAccountAddress(const std::string& strAcctName, bool fForceNewKey = false)
{
    CWallet& wallet = RPCWallet();
    // Called by command handlers only, which the command table runs with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    // Opened on the wallet's own file; the account record is read through it and, if the key
    // changes, written back through it.
    CWalletDB walletdb(wallet.strDbFileName);
    CAccount account;
    walletdb.ReadAccount(strAcctName, account);

    bool fKeyUsed = false;
    // The key must be valid before its ID is turned into a script. An account that has no key yet
    // skips the scan and gets one in the branch below.
    if (account.vchPubKey.IsValid()) {
        CScript scriptPubKey;
        // Builds the script that a payment to this key's address would carry, so that use can be
        // found by plain script comparison.
        scriptPubKey.SetDestination(account.vchPubKey.GetID());
        fKeyUsed = WalletPaysScript(wallet, scriptPubKey);
    }
    // Any one of the three reasons is enough. Otherwise the stored key is returned unchanged, so
    // repeated calls give the same address until it is paid.
    if (!account.vchPubKey.IsValid() || fForceNewKey || fKeyUsed) {
        // Replaces the key in the account object itself, which WriteAccount then stores.
        if (!wallet.GetKeyFromPool(account.vchPubKey, false))
            throw JSONRPCError(ERR_KEYPOOL_RAN_OUT, KEYPOOL_RAN_OUT);
        // The label goes first: if it cannot be stored the command ends here, and the account's
        // record still names the previous key.
        StoreLabel(wallet, account.vchPubKey.GetID(), strAcctName);
        if (!walletdb.WriteAccount(strAcctName, account) && wallet.fBackedByFile)
            throw JSONRPCError(ERR_WALLET, ADDRESS_BOOK_WRITE_FAILED);
    }
    return CTalvaneAddress(account.vchPubKey.GetID());
}

Value getinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getinfo\n"
                                 "Returns an object containing various state info.");
    CWallet& wallet = RPCWallet();
    proxyType proxy;
    // The return value is not needed, because the validity of proxy.first decides below whether an
    // address or an empty string is shown.
    GetProxy(NETWORK_IPV4, proxy);
    size_t nConnections = 0;
    {
        // Held just long enough to copy the count, so the wallet queries below do not run under
        // the network's lock.
        LOCK(cs_vNodes);
        nConnections = vNodes.size();
    }

    Object obj;
    obj.push_back(Pair("version", (int)CLIENT_VERSION));
    obj.push_back(Pair("protocolversion", (int)PROTOCOL_VERSION));
    obj.push_back(Pair("walletversion", wallet.nFeatureLevel));
    obj.push_back(Pair("balance", ValueFromAmount(wallet.GetBalance())));
    obj.push_back(Pair("blocks", (int)nBestHeight));
    obj.push_back(Pair("timeoffset", (int64_t)GetTimeOffset()));
    obj.push_back(Pair("connections", (int)nConnections));
    obj.push_back(Pair("proxy", proxy.first.IsValid() ? proxy.first.ToStringIPPort() : std::string()));
    obj.push_back(Pair("difficulty", GetDifficulty()));
    obj.push_back(Pair("testnet", fTestNet));
    obj.push_back(Pair("keypoololdest", (int64_t)wallet.GetOldestKeyPoolTime()));
    obj.push_back(Pair("keypoolsize", (int)wallet.GetKeyPoolSize()));
    obj.push_back(Pair("paytxfee", ValueFromAmount(nTransactionFee)));
    // The member appears only for an encrypted wallet, so a client can tell from its presence that
    // a passphrase exists. The deadline is divided by 1000 as a whole number, so 1999 is shown as
    // 1.
    if (wallet.IsCrypted())
        obj.push_back(Pair("unlocked_until", (int64_t)(WalletUnlockDeadline() / 1000)));
    obj.push_back(Pair("errors", GetWarnings("statusbar")));
    return obj;
}

// Each successful call takes a fresh key from the pool, unlike getaccountaddress, which repeats
// the current address until it has been paid.
Value getnewaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error(
            "getnewaddress [account]\n"
            "Returns a new Dazuzedezuv address for receiving payments.  If [account] is specified (recommended), it is "
            "added to the address book so payments received with the address will be credited to [account].");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    // The account name is checked before a key is drawn, so a refused name does not use one up.
    const std::string strAccount = params.size() > 0 ? AccountFromValue(params[0]) : std::string();
    // Topping up is skipped while the wallet is locked. The command then lives off the keys
    // already in the pool and fails with the keypool error once none can be had.
    if (!wallet.IsLocked())
        wallet.TopUpKeyPool();
    CPubKey newKey;
    if (!wallet.GetKeyFromPool(newKey, false))
        throw JSONRPCError(ERR_KEYPOOL_RAN_OUT, KEYPOOL_RAN_OUT);
    const CKeyID keyID = newKey.GetID();
    // The key is the wallet's either way; an address whose label did not reach the file is not
    // handed out as if it had.
    StoreLabel(wallet, keyID, strAccount);
    return CTalvaneAddress(keyID).ToString();
}

Value getaccountaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getaccountaddress <account>\n"
                                 "Returns the current Dazuzedezuv address for receiving payments to this account.");
    // May change the wallet despite its name: for an account without a key, or whose key has been
    // paid, GetAccountAddress draws and stores a new one.
    return GetAccountAddress(AccountFromValue(params[0])).ToString();
}

Value setaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("setaccount <dazuzedezuvaddress> <account>\n"
                                 "Sets the account associated with the given address.");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    // Both parameters are checked before the wallet is touched, so a bad address or account name
    // leaves the labels as they were.
    const CTalvaneAddress address = DecodeAddressParam(params[0]);
    const std::string strAccount = params.size() > 1 ? AccountFromValue(params[1]) : std::string();
    const CDestination dest = address.Get();

    // The old account's current address moves away: that account gets a new one.
    std::string strOldAccount;
    // The old label has to be read before StoreLabel overwrites it. An address without a label
    // belongs to no account, so nothing needs replacing.
    if (wallet.GetLabel(dest, strOldAccount)) {
        // Without the forced replacement the old account would go on handing out an address whose
        // payments now count for the new account. If account A's current address is moved to B, A
        // gets a new key first and the address is then labelled B. The first call may itself renew
        // a key that has been paid, in which case the addresses differ and no second key is drawn.
        if (address == GetAccountAddress(strOldAccount))
            GetAccountAddress(strOldAccount, true);
    }
    StoreLabel(wallet, dest, strAccount);
    return Value::null;
}

// Looks up the label only. The address must be well formed but need not belong to the wallet,
// since no ownership test is made.
Value getaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getaccount <dazuzedezuvaddress>\n"
                                 "Returns the account associated with the given address.");
    CWallet& wallet = RPCWallet();
    const CTalvaneAddress address = DecodeAddressParam(params[0]);
    return wallet.LabelOf(address.Get());
}

Value getaddressesbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getaddressesbyaccount <account>\n"
                                 "Returns the list of addresses for the given account.");
    const std::string strAccount = AccountFromValue(params[0]);
    Array ret;
    // The addresses come from a set, so none appears twice and their order is that of the
    // destinations, not of creation. An account without addresses gives an empty array.
    for (const CDestination& dest : RPCWallet().AddressesWithLabel(strAccount))
        ret.push_back(CTalvaneAddress(dest).ToString());
    return ret;
}

// The members validateaddress adds for a destination of the wallet.
class DescribeAddressVisitor : public boost::static_visitor<Object>
{
public:
    // Keeps a reference only, so the key store must outlive the visitor. validateaddress meets
    // this by using the visitor as a temporary within one statement.
    explicit DescribeAddressVisitor(const CKeyStore& keystoreIn) : keystore(keystoreIn) {}

    // A visitor must handle each alternative of CDestination; this one adds no members.
    Object operator()(const CNoDestination&) const { return Object(); }

    // A key's address holds only the hash of the public key, so the full key has to be fetched
    // from the store by that hash.
    Object operator()(const CKeyID& keyID) const
    {
        Object obj;
        CPubKey vchPubKey;
        keystore.GetPubKey(keyID, vchPubKey);
        obj.push_back(Pair("isscript", false));
        obj.push_back(Pair("pubkey", HexStr(vchPubKey.Raw())));
        // The length tells the two encodings of a public key apart: 33 bytes is the compressed
        // form and 65 bytes the uncompressed one.
        obj.push_back(Pair("iscompressed", vchPubKey.Raw().size() == 33));
        return obj;
    }

    // The address holds only the hash of the script, so the details come from the script kept in
    // the store under that hash.
    Object operator()(const CScriptID& scriptID) const
    {
        Object obj;
        obj.push_back(Pair("isscript", true));
        CScript subscript;
        keystore.GetCScript(scriptID, subscript);
        txnouttype whichType = TX_NONSTANDARD;
        std::vector<CDestination> addresses;
        int nRequired = 0;
        // Fills in the kind of script, the addresses in it and the number of signatures needed.
        // The defaults above give the variables defined values beforehand.
        ExtractDestinations(subscript, whichType, addresses, nRequired);
        obj.push_back(Pair("script", GetTxnOutputType(whichType)));
        Array a;
        for (const CDestination& addr : addresses)
            a.push_back(CTalvaneAddress(addr).ToString());
        obj.push_back(Pair("addresses", a));
        // The signature count is reported for multisignature scripts only. For a 2-of-3 script the
        // reply has three addresses and a sigsrequired of 2.
        if (whichType == TX_MULTISIG)
            obj.push_back(Pair("sigsrequired", nRequired));
        return obj;
    }

private:
    const CKeyStore& keystore;
};

Value validateaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("validateaddress <dazuzedezuvaddress>\n"
                                 "Return information about <dazuzedezuvaddress>.");
    CWallet& wallet = RPCWallet();
    // Decoded directly rather than through DecodeAddressParam, which would turn an invalid address
    // into an error.
    const CTalvaneAddress address(params[0].get_str());
    const bool fValid = address.IsValid();

    Object ret;
    ret.push_back(Pair("isvalid", fValid));
    // An invalid address yields "isvalid" alone; the steps below need a destination that decoded.
    if (!fValid)
        return ret;
    const CDestination dest = address.Get();
    ret.push_back(Pair("address", address.ToString()));
    const bool fMine = IsMine(wallet, dest);
    ret.push_back(Pair("ismine", fMine));
    // Only a destination of the wallet is described further, because the visitor takes its details
    // from the wallet's key store.
    if (fMine) {
        const Object detail = boost::apply_visitor(DescribeAddressVisitor(wallet), dest);
        ret.insert(ret.end(), detail.begin(), detail.end());
    }
    std::string strAccount;
    // Separate from the ownership test, as the address book can also label addresses that are not
    // the wallet's.
    if (wallet.GetLabel(dest, strAccount))
        ret.push_back(Pair("account", strAccount));
    return ret;
}

// The public key of one key parameter of a multisignature address: a pubkey-hash address whose
// full key the wallet holds, or hex of a 33- or 65-byte key.
CKey MultisigKeyFromText(const CKeyStore& keystore, const std::string& strKey)
{
    CKey key;
    const CTalvaneAddress address(strKey);
    // The text is tried as an address first and as hex only when it is not a valid address.
    if (address.IsValid()) {
        CKeyID keyID;
        // An address can be valid and still name a script instead of a key; such an address cannot
        // take part in a multisignature script.
        if (!address.GetKeyID(keyID))
            throw std::runtime_error(strprintf("%s does not refer to a key", strKey.c_str()));
        CPubKey vchPubKey;
        // Knowing the address is not enough, because the script needs the key itself and the
        // address holds only its hash. For a key the wallet does not know, the caller has to pass
        // the hex form.
        if (!keystore.GetPubKey(keyID, vchPubKey))
            throw std::runtime_error(strprintf("no full public key for address %s", strKey.c_str()));
        if (!vchPubKey.IsValid() || !key.SetPubKey(vchPubKey))
            throw std::runtime_error(" Invalid public key: " + strKey);
        return key;
    }
    if (IsHex(strKey)) {
        // Being hex says nothing about length or content, so the bytes are tested as a key before
        // use.
        const CPubKey vchPubKey(ParseHex(strKey));
        if (!vchPubKey.IsValid() || !key.SetPubKey(vchPubKey))
            throw std::runtime_error(" Invalid public key: " + strKey);
        return key;
    }
    throw std::runtime_error(" Invalid public key: " + strKey);
}

// The multisignature output script of params[0] (nrequired) and params[1] (the keys).
CScript _createmultisig(const Array& params)
{
    // The failures below are plain runtime_error exceptions, which CRPCTable::execute reports to
    // the client under ERR_MISC.
    const int nRequired = params[0].get_int();
    const Array& keys = params[1].get_array();
    if (nRequired < 1)
        throw std::runtime_error("a multisignature address must require at least one key to redeem");
    // nRequired is at least 1 here, and the size is cast to a signed type so that both sides
    // compare as signed numbers. Asking for 3 with 2 keys fails; 2 of 2 passes.
    if ((int64_t)keys.size() < nRequired)
        throw std::runtime_error(strprintf("not enough keys supplied (got %zu keys, but need at least %d to redeem)",
                                           keys.size(), nRequired));
    // Since nRequired cannot exceed the number of keys, this limit also holds it to 16.
    if (keys.size() > 16)
        throw std::runtime_error(strprintf("too many keys supplied (got %zu, at most 16 allowed)", keys.size()));

    const CKeyStore& keystore = RPCWallet();
    std::vector<CKey> vKeys;
    // The keys keep the order the caller gave. The same keys in another order make a different
    // script and therefore a different address.
    for (const Value& key : keys)
        vKeys.push_back(MultisigKeyFromText(keystore, key.get_str()));
    CScript script;
    if (!script.SetMultisig(nRequired, vKeys))
        throw std::runtime_error("a multisignature script cannot hold these keys");
    return script;
}

// The hash of the script's raw bytes is what the address carries. createmultisig and
// addmultisigaddress both go through here, so equal parameters give equal addresses.
CScriptID ScriptIDOf(const CScript& script)
{
    return CScriptID(ShaRipemdHash(script.begin(), script.end()));
}

// Runs without cs_main and the wallet's lock and stores nothing. Whoever wants to spend from the
// address later must keep the redeemScript, because the address holds only its hash.
Value createmultisig(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error("createmultisig <nrequired> <'[\"key\",\"key\"]'>\n"
                                 "Creates a multi-signature address and returns a json object\n"
                                 "with keys:\n"
                                 "address : dazuzedezuv address\n"
                                 "redeemScript : hex-encoded redemption script");
    const CScript script = _createmultisig(params);
    Object result;
    result.push_back(Pair("address", CTalvaneAddress(ScriptIDOf(script)).ToString()));
    result.push_back(Pair("redeemScript", HexStr(script.begin(), script.end())));
    return result;
}

Value addmultisigaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error("addmultisigaddress <nrequired> <'[\"key\",\"key\"]'> [account]\n"
                                 "Add a nrequired-to-sign multisignature address to the wallet\"\n"
                                 "each key is a Dazuzedezuv address or hex-encoded public key\n"
                                 "If [account] is specified, assign address to [account].");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    // The account name and the keys are checked before AddCScript, so bad parameters leave the
    // wallet unchanged.
    const std::string strAccount = params.size() > 2 ? AccountFromValue(params[2]) : std::string();
    const CScript script = _createmultisig(params);
    const CScriptID scriptID = ScriptIDOf(script);
    // The wallet needs the full script, not just its hash, to recognise and describe the address
    // later; validateaddress reads it back through GetCScript.
    wallet.AddCScript(script);
    wallet.SetAddressBookName(scriptID, strAccount);
    return CTalvaneAddress(scriptID).ToString();
}

Value getbalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("getbalance [account] [minconf=1]\n"
                                 "If [account] is not specified, returns the server's total available balance.\n"
                                 "If [account] is specified, returns the balance in the account.");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    // Without parameters the wallet's own balance is returned and no minimum depth applies. This
    // is a different calculation from the one behind "*", so the two results need not agree.
    if (params.size() == 0)
        return ValueFromAmount(wallet.GetBalance());
    const int nMinDepth = params.size() > 1 ? params[1].get_int() : 1;
    // Tested before AccountFromValue, which would refuse "*" as an account name.
    if (params[0].get_str() == "*")
        return ValueFromAmount(wallet.GetWalletWideBalance(nMinDepth));
    return ValueFromAmount(wallet.GetAccountBalance(AccountFromValue(params[0]), nMinDepth));
}

// The value of the outputs that match, in the final transactions that are no coinbase and lie
// at nMinDepth or deeper.
template <typename OutputTest>
int64_t ReceivedAmount(const CWallet& wallet, int nMinDepth, OutputTest fMatches) EXCLUSIVE_LOCKS_REQUIRED(wallet.cs_wallet)
{
    int64_t nAmount = 0;
    for (const auto& item : wallet.Transactions()) {
        const CWalletTx& wtx = item.second;
        // Skips the whole transaction, so none of its outputs can count.
        if (wtx.IsCoinBase() || !wtx.IsFinal())
            continue;
        // Each matching output is added separately: two matching outputs of 3 and 2 in one
        // transaction add 5. The depth is asked for only after an output matches, which spares the
        // lookup for the others. With nMinDepth 1, a transaction at depth 0 adds nothing.
        for (const CTxOut& txout : wtx.vout)
            if (fMatches(txout) && wtx.GetDepthInMainChain() >= nMinDepth)
                nAmount += txout.nValue;
    }
    return nAmount;
}

Value getreceivedbyaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("getreceivedbyaddress <dazuzedezuvaddress> [minconf=1]\n"
                                 "Returns the total amount received by <dazuzedezuvaddress> in transactions with at "
                                 "least [minconf] confirmations.");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    const CTalvaneAddress address = DecodeAddressParam(params[0]);
    CScript scriptPubKey;
    // Outputs are compared by script, so the address is first turned into the script that pays it.
    scriptPubKey.SetDestination(address.Get());
    // Wallet transactions also include payments to others. Without this test, coins sent to a
    // foreign address would be reported as received by it.
    if (!IsMine(wallet, scriptPubKey))
        return (double)0.0;
    const int nMinDepth = params.size() > 1 ? params[1].get_int() : 1;
    return ValueFromAmount(
        ReceivedAmount(wallet, nMinDepth, [&](const CTxOut& txout) { return txout.scriptPubKey == scriptPubKey; }));
}

Value getreceivedbyaccount(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("getreceivedbyaccount <account> [minconf=1]\n"
                                 "Returns the total amount received by addresses with <account> in transactions with "
                                 "at least [minconf] confirmations.");
    CWallet& wallet = RPCWallet();
    // The command table runs this command with cs_wallet held.
    AssertLockHeld(wallet.cs_wallet);
    const int nMinDepth = params.size() > 1 ? params[1].get_int() : 1;
    const std::string strAccount = AccountFromValue(params[0]);
    // Collected once before the scan, so each output costs a set lookup instead of a search
    // through the address book.
    const std::set<CDestination> setAddress = wallet.AddressesWithLabel(strAccount);

    return ValueFromAmount(ReceivedAmount(wallet, nMinDepth, [&](const CTxOut& txout) {
        CDestination address;
        // An output counts only if its script yields a destination, that destination is the
        // wallet's, and it carries the account's label. The ownership test matters because a label
        // may also sit on someone else's address. ExtractDestination must come first, as it fills
        // in the address the other two tests use.
        return ExtractDestination(txout.scriptPubKey, address) && IsMine(wallet, address) && setAddress.count(address);
    }));
}

} // namespace

// Called while the command table is being built, before any wallet is loaded, so it may only
// append entries. The order here does not matter, but each name must have a row in
// vRPCCommandFlags and be registered only once.
void RegisterWalletRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"getinfo", &getinfo});
    v.push_back({"getnewaddress", &getnewaddress});
    v.push_back({"getaccountaddress", &getaccountaddress});
    v.push_back({"setaccount", &setaccount});
    v.push_back({"getaccount", &getaccount});
    v.push_back({"getaddressesbyaccount", &getaddressesbyaccount});
    v.push_back({"getreceivedbyaddress", &getreceivedbyaddress});
    v.push_back({"getreceivedbyaccount", &getreceivedbyaccount});
    v.push_back({"validateaddress", &validateaddress});
    v.push_back({"getbalance", &getbalance});
    v.push_back({"addmultisigaddress", &addmultisigaddress});
    v.push_back({"createmultisig", &createmultisig});
}
