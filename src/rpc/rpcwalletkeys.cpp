// The key and message-signing commands: dumpprivkey, importprivkey, makekeypair, signmessage,
// verifymessage, keypoolrefill and backupwallet. Handlers run with cs_main and
// pwalletMain->cs_wallet held by the dispatcher.
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletlock.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"

#include "crypto/key.h"
#include "crypto/signedmessage.h"
#include "node/blockindex.h"
#include "node/main.h"
#include "script/base58.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <stdexcept>

using namespace json;

namespace {

// The key id of a signing address; ERR_TYPE when it is not a key address of this network.
CKeyID SigningKeyID(const std::string& strAddress)
{
    // Two tests in a fixed order: the text has to parse as an address before a key id can be read
    // from it, and a valid address may still name something other than a key. signmessage and
    // verifymessage both come through here, so they refuse the same addresses with the same
    // messages.
    const CTalvaneAddress addr(strAddress);
    if (!addr.IsValid())
        throw JSONRPCError(ERR_TYPE, "Invalid address");
    CKeyID keyID;
    if (!addr.GetKeyID(keyID))
        throw JSONRPCError(ERR_TYPE, "Address does not refer to key");
    return keyID;
}

// The key of an exported private-key text; ERR_INVALID_ADDRESS_OR_KEY for a text that is not
// one, or whose secret is not a valid key.
CKey KeyFromSecretText(const std::string& strSecret)
{
    // The single result of KeyFromString covers both failures, so a caller sees one message
    // whether the text did not decode or its secret was out of range.
    CKey key;
    if (!CTalvaneSecret::KeyFromString(strSecret, key))
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key");
    return key;
}

} // namespace

// Goes from the address text to its key id and from there to the secret. Each step has its own
// error code, so a client can tell a mistyped address from one without a key id and from a key
// that the wallet could not give.
Value dumpprivkey(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("dumpprivkey <dazuzedezuvaddress>\n"
                                 "Reveals the private key corresponding to <dazuzedezuvaddress>.");
    const std::string strAddress = params[0].get_str();
    CTalvaneAddress address;
    if (!address.SetString(strAddress))
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address");
    CKeyID keyID;
    if (!address.GetKeyID(keyID))
        throw JSONRPCError(ERR_TYPE, "Address does not refer to a key");
    // The compression flag has to travel with the secret into the exported text. The same secret
    // gives different key ids for the compressed and the uncompressed public key, so losing the
    // flag would make a later import stand for another address.
    CSecret vchSecret;
    bool fCompressed = false;
    if (!RPCWallet().GetSecret(keyID, vchSecret, fCompressed))
        throw JSONRPCError(ERR_WALLET, "Private key for address " + strAddress + " is not known");
    return CTalvaneSecret(vchSecret, fCompressed).ToString();
}

// The three parameters and the key text are read before the wallet is touched, so a wrong type or
// a bad key throws with neither the label nor the key stored.
Value importprivkey(const Array& params, bool fHelp)
{
    // Stands ahead of the first throw so that it is destroyed on each way out, the usage error and
    // a refused key included.
    SecretParamsWiper wipe{params, 1};
    if (fHelp || params.size() < 1 || params.size() > 3)
        throw std::runtime_error("importprivkey <dazuzedezuvprivkey> [label] [rescan=true]\n"
                                 "Adds a private key (as returned by dumpprivkey) to your wallet.");
    const std::string& strSecret = params[0].get_str();
    std::string strLabel;
    if (params.size() > 1)
        strLabel = params[1].get_str();
    // With rescan=false both the scan and the reaccept step are skipped. Someone importing several
    // keys can pass false for the first ones and let the last import scan once for the whole set.
    bool fRescan = true;
    if (params.size() > 2)
        fRescan = params[2].get_bool();

    const CKey key = KeyFromSecretText(strSecret);
    const CKeyID keyID = key.GetPubKey().GetID();
    CWallet& wallet = RPCWallet();
    // The dispatcher holds both locks already, so this relies on them being recursive. The order,
    // cs_main and then cs_wallet, must stay as it is.
    LOCK2(cs_main, wallet.cs_wallet);
    wallet.MarkDirty();
    // The label goes in first and stays when the key is refused (a locked wallet).
    wallet.SetAddressBookName(keyID, strLabel);
    // A key already held is not written again: its record exists, and the wallet file keeps
    // such records without overwriting, so a second import would fail before its rescan.
    if (!wallet.HaveKey(keyID) && !wallet.AddKey(key))
        throw JSONRPCError(ERR_WALLET, "Error adding key to wallet");
    // The scan starts at the genesis block because the key may have been paid in an old block. It
    // also runs for a key that was already held, which makes a repeated import a way to rescan.
    // Reaccepting comes second so that it sees the records the scan added.
    if (fRescan) {
        wallet.ScanForWalletTransactions(pindexGenesisBlock, true);
        wallet.ReacceptWalletTransactions();
    }
    return Value::null;
}

// Draws random keys until the hex of the public key starts with the prefix. The pair is handed to
// the caller and not added to the wallet; null means that no key matched within the limit.
Value makekeypair(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("makekeypair [prefix]\n"
                                 "Make a public/private key pair.\n"
                                 "[prefix] is optional preferred prefix for the public key.\n");
    std::string strPrefix;
    if (params.size() > 0)
        strPrefix = params[0].get_str();

    // At most 10,000 keys; a prefix longer than the 130 digits never matches.
    CKey key;
    std::string strPubKey;
    bool fMatched = false;
    // The match ends the loop before another key is drawn, so key and strPubKey still belong to
    // the same pass when the result is built.
    for (int nCount = 0; nCount < 10000 && !fMatched; nCount++) {
        key.MakeNewKey(false);
        strPubKey = HexStr(key.GetPubKey().Raw());
        // An empty prefix equals the empty start of the string, so the first key is taken.
        // Uncompressed public keys start with 04: the prefix "04" matches at once, "04ab" about
        // one key in 256, and "02" none. The comparison is exact as to letter case.
        fMatched = strPubKey.compare(0, strPrefix.size(), strPrefix) == 0;
    }
    if (!fMatched)
        return Value::null;

    bool fCompressed = false;
    const CSecret vchSecret = key.GetSecret(fCompressed);
    Object result;
    result.push_back(Pair("PublicKey", strPubKey));
    result.push_back(Pair("PrivateKey", CTalvaneSecret(vchSecret, fCompressed).ToString()));
    return result;
}

Value signmessage(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 2)
        throw std::runtime_error("signmessage <dazuzedezuvaddress> <message>\n"
                                 "Sign a message with the private key of an address");
    // Checked before the parameters are read, so a locked wallet is reported ahead of a bad
    // address.
    EnsureWalletIsUnlocked();
    const std::string strAddress = params[0].get_str();
    const std::string strMessage = params[1].get_str();
    const CKeyID keyID = SigningKeyID(strAddress);
    CKey key;
    if (!RPCWallet().GetKey(keyID, key))
        throw JSONRPCError(ERR_WALLET, "Private key not available");
    std::string strSignature;
    if (!SignMessage(key, strMessage, strSignature))
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Sign failed");
    return strSignature;
}

// Works from the key id in the address alone and does not ask the wallet for a key, so signatures
// for other people's addresses can be checked too.
Value verifymessage(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 3)
        throw std::runtime_error("verifymessage <dazuzedezuvaddress> <signature> <message>\n"
                                 "Verify a signed message");
    const std::string strAddress = params[0].get_str();
    const std::string strSign = params[1].get_str();
    const std::string strMessage = params[2].get_str();
    const CKeyID keyID = SigningKeyID(strAddress);
    const MessageVerifyResult result = VerifyMessage(keyID, strSign, strMessage);
    // Text that is not base64 is an error of the request. A signature that decodes but was made by
    // another key or for another message gives a plain false.
    if (result == MessageVerifyResult::MALFORMED_BASE64)
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Malformed base64 encoding");
    return result == MessageVerifyResult::VERIFIED;
}

Value keypoolrefill(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 0)
        throw std::runtime_error("keypoolrefill\n"
                                 "Fills the keypool." +
                                 HelpRequiringPassphrase());
    // An encrypted wallet can store new private keys only while it is unlocked, so this comes
    // before the pool is filled.
    EnsureWalletIsUnlocked();
    CWallet& wallet = RPCWallet();
    wallet.TopUpKeyPool();
    // Success is judged by the size of the pool afterwards: with -keypool=100, a pool that stopped
    // at 99 is an error.
    if ((int64_t)wallet.GetKeyPoolSize() < GetArg("-keypool", DEFAULT_KEYPOOL_SIZE))
        throw JSONRPCError(ERR_WALLET, "Error refreshing keypool.");
    return Value::null;
}

Value backupwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "backupwallet <destination>\n"
            "Safely copies wallet.dat to destination, which can be a directory or a path with filename.");
    const std::string strDest = params[0].get_str();
    if (!BackupWallet(RPCWallet(), strDest))
        throw JSONRPCError(ERR_WALLET, "Error: Wallet backup failed!");
    return Value::null;
}

// Appends to the caller's table, leaving earlier entries in place. The string is the command name
// a client sends, so a new handler in this file needs its line here.
void RegisterWalletKeyRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"backupwallet", &backupwallet});
    v.push_back({"keypoolrefill", &keypoolrefill});
    v.push_back({"signmessage", &signmessage});
    v.push_back({"verifymessage", &verifymessage});
    v.push_back({"dumpprivkey", &dumpprivkey});
    v.push_back({"importprivkey", &importprivkey});
    v.push_back({"makekeypair", &makekeypair});
}
