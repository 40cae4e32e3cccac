// The key and message-signing commands through the command table on a file-backed pwalletMain:
// signing and verifying, exporting and importing keys (with a rescan of the linear fixture
// chain), making key pairs, topping up the key pool and backing the wallet up, with their
// refusals and usage texts.
#include "crypto/hash.h"
#include "crypto/signedmessage.h"
#include "node/chainparams.h"
#include "node/main.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"
#include "test/support/rpc/walletlock_fixture.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/util.h"
#include "wallet/wallet.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <memory>

using namespace json;

namespace {

// Both tests that encrypt the wallet use this one passphrase, and neither unlocks the wallet again
// afterwards.
const PassphraseString PASSPHRASE("key passphrase");

std::string AddressOf(const CKeyID& id)
{
    return CTalvaneAddress(id).ToString();
}

// Base58Check of a version byte and a payload: texts of the other network.
std::string Base58Text(int nVersion, const unsigned char* pbegin, size_t nSize)
{
    // The version byte leads and the payload follows. The encoder adds a matching checksum, so a
    // text built here can't be refused for a typing error, and its version byte is what sets it
    // apart.
    std::vector<unsigned char> vch(1, (unsigned char)nVersion);
    vch.insert(vch.end(), pbegin, pbegin + nSize);
    return EncodeBase58Check(vch);
}

// Takes the hash of fixture key n, 20 bytes long, and puts it under the PUBKEY_ADDRESS version
// byte. Key and checksum are good, so a refusal has to come from the network the text belongs to.
std::string MainNetAddress(int n)
{
    const CKeyID id = FixtureKey(n).GetPubKey().GetID();
    return Base58Text(CTalvaneAddress::PUBKEY_ADDRESS, id.begin(), 20);
}

// The linear chain's transactions that pay fixture key 0 or spend what paid it.
size_t TransactionsOfKey0()
{
    // Outputs paid to key 0 seen so far. They stay in the set once spent, and the blocks are
    // walked in chain order, so an output is recorded before a later transaction spends it. For
    // example, a coinbase paying key 0 and a transaction passing that coin to another key count as
    // 2.
    std::set<COutPoint> setPaid;
    size_t nCount = 0;
    for (const CBlock& block : LinearChain())
        for (const CTransaction& tx : block.vtx) {
            bool fInvolved = false;
            // The inputs are looked up before this transaction's own outputs join the set, so a
            // match means an earlier payment is being spent.
            for (const CTxIn& txin : tx.vin)
                fInvolved |= setPaid.count(txin.prevout) > 0;
            for (unsigned int i = 0; i < tx.vout.size(); i++)
                if (tx.vout[i].scriptPubKey == FixtureP2PKH(0)) {
                    setPaid.insert(COutPoint(tx.GetHash(), i));
                    fInvolved = true;
                }
            // The flag adds 0 or 1, so a transaction that both spends from key 0 and pays it twice
            // still counts once.
            nCount += fInvolved;
        }
    return nCount;
}

// A path that can't be opened gives an empty string rather than an error, so a caller comparing
// two files must also check that the bytes aren't empty.
std::string FileBytes(const boost::filesystem::path& path)
{
    std::ifstream file(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class WalletKeysTest : public WalletCommandTest
{
protected:
    // The wallet makes and keeps the private key, so signmessage can sign for the address
    // returned. The tests call this while the wallet is still unencrypted.
    std::string NewWalletAddress()
    {
        LOCK(pwallet->cs_wallet);
        return AddressOf(pwallet->GenerateNewKey().GetID());
    }
    // An error is recorded as a non-fatal failure, because the fatal gtest macros can't be used in
    // a function that returns a value. The caller then gets an empty string.
    std::string Sign(const std::string& strAddress, const std::string& strMessage)
    {
        const RPCOutcome r = CallTable("signmessage", "[" + Quoted(strAddress) + "," + Quoted(strMessage) + "]");
        EXPECT_FALSE(r.fError) << r.strMessage;
        return r.fError ? std::string() : r.result.get_str();
    }
    // Returns the whole outcome instead of a bool, so callers can tell a signature that doesn't
    // match (result false) from a request that is refused (fError).
    RPCOutcome Verify(const std::string& strAddress, const std::string& strSig, const std::string& strMessage)
    {
        return CallTable("verifymessage",
                         "[" + Quoted(strAddress) + "," + Quoted(strSig) + "," + Quoted(strMessage) + "]");
    }
};

// The same on a node core holding the linear fixture chain, whose coinbases pay fixture key 0
// (a few of its transactions spend them).
class ImportKeyTest : public WalletKeysTest
{
protected:
    void SetUp() override
    {
        // The wallet fixture comes up first and the node core second. The chain goes in last, as
        // its blocks are processed by the node core made one line above.
        WalletKeysTest::SetUp();
        env = std::make_unique<NodeEnv>();
        NodeEnv::ProcessAll(LinearChain());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the wallet goes before the node core, and the mempool is emptied
        // while the node core still exists.
        WalletKeysTest::TearDown();
        mempool.clear();
        env.reset();
    }
    // Held by pointer so that it can be built after the wallet's setup and destroyed after the
    // wallet's teardown, instead of following the fixture object's own lifetime.
    std::unique_ptr<NodeEnv> env;
};

} // namespace

TEST_F(WalletKeysTest, SignedMessagesVerifyOnlyUnchangedAndForTheSigningKey)
{
    const std::string strAddress = NewWalletAddress();
    const std::string strSig = Sign(strAddress, "pay the baker");
    std::vector<unsigned char> vchSig = DecodeBase64(strSig.c_str());
    // A compact signature is one header byte, which lets the public key be recovered, followed by
    // two 32-byte numbers: 1 + 32 + 32 = 65.
    EXPECT_EQ(vchSig.size(), 65u);

    // A signature of another key, and a well-formed 64-byte text, verify as false, not as errors.
    std::vector<unsigned char> vchForeign;
    CKey keyForeign = FixtureKey(3);
    // Builds by hand the digest that the commands sign: the magic first, then the message. If
    // order or content differed from theirs, the last check of this test would fail.
    CHashWriter ss(SERTYPE_HASH, 0);
    ss << strMessageMagic << std::string("pay the baker");
    ASSERT_TRUE(keyForeign.SignCompact(ss.GetHash(), vchForeign));
    // Leaves 64 of the 65 bytes. strSig was taken as text earlier, so the good signature in the
    // table keeps its full length.
    vchSig.pop_back();

    struct Case {
        std::string strSig, strMessage;
        bool fValid;
    };
    const Case cases[] = {
        {strSig, "pay the baker", true},
        {strSig, "pay the bakes", false},
        {strSig, "", false},
        {EncodeBase64(vchForeign.data(), vchForeign.size()), "pay the baker", false},
        {EncodeBase64(vchSig.data(), vchSig.size()), "pay the baker", false},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = Verify(strAddress, c.strSig, c.strMessage);
        // The outcome must be free of errors before its bool is read, since an error carries no
        // such result.
        ASSERT_FALSE(r.fError) << c.strMessage << ": " << r.strMessage;
        EXPECT_EQ(r.result.get_bool(), c.fValid) << c.strSig << " " << c.strMessage;
    }
    // The foreign signature is that key's own.
    EXPECT_TRUE(Verify(FixtureAddress(3), EncodeBase64(vchForeign.data(), vchForeign.size()), "pay the baker")
                    .result.get_bool());
}

TEST_F(WalletKeysTest, SigningAndVerifyingRefuseAddressesThatAreNoKeysOfThisNetwork)
{
    // A well-formed address of this network that names a script hash, so it passes the validity
    // check and fails for not being a key.
    const std::string strScript = CTalvaneAddress(CScriptID(uint160(7))).ToString();
    std::string strBroken = FixtureAddress(1);
    // The swap guarantees a changed character even where the original is already 'a'. Both letters
    // belong to the Base58 alphabet, so the text still decodes and fails on its checksum.
    strBroken[5] = strBroken[5] == 'a' ? 'b' : 'a';

    struct Case {
        std::string strAddress;
        int nCode;
        std::string strMessage;
    };
    const Case cases[] = {
        {strBroken, ERR_TYPE, "Invalid address"},
        {MainNetAddress(1), ERR_TYPE, "Invalid address"},
        {strScript, ERR_TYPE, "Address does not refer to key"},
    };
    for (const Case& c : cases) {
        ExpectRPCError(CallTable("signmessage", "[" + Quoted(c.strAddress) + ",\"m\"]"), c.nCode, c.strMessage,
                       "sign " + c.strAddress);
        // "AAAA" is valid base64 for three zero bytes, so the encoding of the signature can't be
        // the reason for the refusal.
        ExpectRPCError(Verify(c.strAddress, "AAAA", "m"), c.nCode, c.strMessage, "verify " + c.strAddress);
    }
    // The address is good, but the wallet in this test was never given key 1, so the command gets
    // past the address checks and stops at the key lookup.
    ExpectRPCError(CallTable("signmessage", "[" + Quoted(FixtureAddress(1)) + ",\"m\"]"), ERR_WALLET,
                   "Private key not available", "foreign key");
    ExpectRPCError(Verify(FixtureAddress(1), "not*base64", "m"), ERR_INVALID_ADDRESS_OR_KEY,
                   "Malformed base64 encoding", "bad base64");
    // The same address as in the missing-key case above. Getting the type error instead shows that
    // the message's type is checked before the key is looked up.
    ExpectRPCError(CallTable("signmessage", "[" + Quoted(FixtureAddress(1)) + ",5]"), ERR_MISC,
                   "value is type int, expected str", "message of another type");
}

TEST_F(WalletKeysTest, DumpedKeysAreTheWalletsOwnAndRefusalsNameTheAddress)
{
    LOCK(pwallet->cs_wallet);
    // The wallet gets a known key rather than a generated one, so the dumped text can be compared
    // with the fixture's own secret text.
    ASSERT_TRUE(pwallet->AddKey(FixtureKey(5)));
    const RPCOutcome r = CallTable("dumpprivkey", "[" + Quoted(FixtureAddress(5)) + "]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_EQ(r.result.get_str(), FixtureSecretText(5));

    std::string strBroken = FixtureAddress(5);
    strBroken.back() = strBroken.back() == 'a' ? 'b' : 'a';
    struct Case {
        std::string strAddress;
        int nCode;
        std::string strMessage;
    };
    // The refusals differ from those of signmessage. There a broken address gives ERR_TYPE, and a
    // main network address counts as invalid; here the broken one has a code of its own, and the
    // main network one is told that it refers to no key.
    const Case cases[] = {
        {strBroken, ERR_INVALID_ADDRESS_OR_KEY, "Invalid Dazuzedezuv address"},
        {CTalvaneAddress(CScriptID(uint160(9))).ToString(), ERR_TYPE, "Address does not refer to a key"},
        {MainNetAddress(5), ERR_TYPE, "Address does not refer to a key"},
        {FixtureAddress(6), ERR_WALLET, "Private key for address " + FixtureAddress(6) + " is not known"},
    };
    for (const Case& c : cases)
        ExpectRPCError(CallTable("dumpprivkey", "[" + Quoted(c.strAddress) + "]"), c.nCode, c.strMessage, c.strAddress);
}

TEST_F(ImportKeyTest, ImportedKeysRescanTheChainUnlessAskedNotTo)
{
    // Without a rescan the key and its label arrive, but none of its coinbases.
    ASSERT_FALSE(CallTable("importprivkey", "[" + Quoted(FixtureSecretText(0)) + ",\"miner\",false]").fError);
    {
        // The inner block releases the wallet lock before the next import starts its rescan.
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->HaveKey(FixtureKey(0).GetPubKey().GetID()));
        EXPECT_EQ(pwallet->LabelOf(FixtureKey(0).GetPubKey().GetID()), "miner");
        EXPECT_EQ(pwallet->Transactions().size(), 0u);
    }
    // Imported again with the default rescan: every coinbase of the chain to key 0.
    const RPCOutcome r = CallTable("importprivkey", "[" + Quoted(FixtureSecretText(0)) + "]");
    ASSERT_FALSE(r.fError) << r.strMessage;
    EXPECT_TRUE(r.result.is_null());
    {
        LOCK(pwallet->cs_wallet);
        // The expected number is counted from the blocks themselves, and it takes in the
        // transactions that spend key 0's coins as well as those that pay it.
        EXPECT_EQ(pwallet->Transactions().size(), TransactionsOfKey0());
        // The second import gave no label, and that replaces "miner" with an empty one instead of
        // leaving it alone.
        EXPECT_EQ(pwallet->LabelOf(FixtureKey(0).GetPubKey().GetID()), "");
    }
    // And back out as it went in.
    EXPECT_EQ(CallTable("dumpprivkey", "[" + Quoted(FixtureAddress(0)) + "]").result.get_str(), FixtureSecretText(0));
}

TEST_F(WalletKeysTest, ImportRefusesTextsThatAreNoKeysOfThisNetwork)
{
    std::string strBroken = FixtureSecretText(1);
    strBroken.back() = strBroken.back() == 'a' ? 'b' : 'a';
    // A valid text of the main network: its version is refused here.
    bool fCompressed = false;
    // GetSecret also reports whether the key is compressed. The flag isn't used further, because
    // the text below carries the bare 32 bytes with no compression mark.
    const CSecret vchSecret = FixtureKey(1).GetSecret(fCompressed);
    const std::string strMainNet = Base58Text(CTalvaneSecret::SECRET_KEY_LEGACY, vchSecret.data(), 32);
    // A secret of zero bytes decodes but is no key.
    const CSecret vchZero(32, 0);
    // Checksum, version and length are all good, so this text gets through decoding and is refused
    // at the later step that turns the bytes into a key.
    const std::string strZero = CTalvaneSecret(vchZero, false).ToString();

    struct Case {
        std::string strParams;
        int nCode;
        std::string strMessage;
    };
    // The last case holds a good text of key 1 with a string where the rescan flag belongs. As the
    // wallet must not have key 1 at the end, this also proves that the types are checked before
    // the key is added.
    const Case cases[] = {
        {"[" + Quoted(strBroken) + "]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key"},
        {"[" + Quoted(strMainNet) + "]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key"},
        {"[" + Quoted(strZero) + "]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key"},
        {"[" + Quoted(FixtureAddress(1)) + "]", ERR_INVALID_ADDRESS_OR_KEY, "Invalid private key"},
        {"[" + Quoted(FixtureSecretText(1)) + ",\"l\",\"no\"]", ERR_MISC, "value is type str, expected bool"},
    };
    for (const Case& c : cases)
        ExpectRPCError(CallTable("importprivkey", c.strParams), c.nCode, c.strMessage, c.strParams);
    LOCK(pwallet->cs_wallet);
    EXPECT_FALSE(pwallet->HaveKey(FixtureKey(1).GetPubKey().GetID()));
}

TEST_F(WalletKeysTest, TheImportedKeyTextIsWipedFromTheRequest)
{
    // The array is kept here and passed straight to the table, because the test has to look at it
    // after the call. Rescan is off, as this fixture loads no chain.
    Array params = ParamsOf("[" + Quoted(FixtureSecretText(2)) + ",\"label\",false]");
    ASSERT_NO_THROW(tableRPC.execute("importprivkey", params));
    // The key text is emptied in the caller's own array, while the label beside it stays as it
    // was.
    EXPECT_EQ(params[0].get_str(), "");
    EXPECT_EQ(params[1].get_str(), "label");
    LOCK(pwallet->cs_wallet);
    EXPECT_TRUE(pwallet->HaveKey(FixtureKey(2).GetPubKey().GetID()));
}

TEST_F(WalletKeysTest, ALockedWalletRefusesKeyWorkButKeepsAnImportsLabel)
{
    const std::string strAddress = NewWalletAddress();
    // Encrypting also locks the wallet, as the next line confirms. The address had to be made
    // before this point so that its key is one the wallet owns.
    ASSERT_TRUE(pwallet->EncryptWallet(PASSPHRASE));
    ASSERT_TRUE(pwallet->IsLocked());
    const std::string strLocked = "Error: Please enter the wallet passphrase with walletpassphrase first.";

    ExpectRPCError(CallTable("signmessage", "[" + Quoted(strAddress) + ",\"m\"]"), ERR_UNLOCK_NEEDED, strLocked, "sign");
    // The gate comes before the parameters are read.
    ExpectRPCError(CallTable("signmessage", "[1,2]"), ERR_UNLOCK_NEEDED, strLocked, "sign bad types");
    ExpectRPCError(CallTable("keypoolrefill", "[]"), ERR_UNLOCK_NEEDED, strLocked, "refill");
    // This command has no passphrase gate. The wallet does hold the key but can't read it while
    // locked, so the answer is the same as for an address of someone else.
    ExpectRPCError(CallTable("dumpprivkey", "[" + Quoted(strAddress) + "]"), ERR_WALLET,
                   "Private key for address " + strAddress + " is not known", "dump");
    // The import also runs without the gate. It stores the label first and then fails to add the
    // key, which is why the label is found below and the key isn't.
    ExpectRPCError(CallTable("importprivkey", "[" + Quoted(FixtureSecretText(4)) + ",\"kept\"]"), ERR_WALLET,
                   "Error adding key to wallet", "import");
    LOCK(pwallet->cs_wallet);
    EXPECT_FALSE(pwallet->HaveKey(FixtureKey(4).GetPubKey().GetID()));
    EXPECT_EQ(pwallet->LabelOf(FixtureKey(4).GetPubKey().GetID()), "kept");
    // Counts the label records of the wallet file: the one label kept from the failed import, and
    // none for the address generated at the start.
    EXPECT_EQ(RecordsOfType("name").size(), 1u);
}

TEST_F(WalletKeysTest, KeyPairsMatchTheirPrefixOrComeBackNull)
{
    std::set<CKeyID> setKeysBefore;
    pwallet->GetKeys(setKeysBefore);
    // An uncompressed public key starts with the byte 04, so both the empty prefix and "04" match
    // the first key tried.
    for (const char* pszPrefix : {"", "04"}) {
        const RPCOutcome r = CallTable("makekeypair", std::string("[\"") + pszPrefix + "\"]");
        ASSERT_FALSE(r.fError) << r.strMessage;
        const Object& pair = r.result.get_obj();
        // Fixes the order of the two fields, which the lookups by position below depend on.
        ASSERT_EQ(KeysOf(pair), "PublicKey,PrivateKey");
        const std::string strPubKey = pair[0].value_.get_str();
        // One leading byte and two 32-byte coordinates make 65 bytes, or 130 hex digits.
        EXPECT_EQ(strPubKey.size(), 130u);
        EXPECT_EQ(strPubKey.substr(0, 2), "04");
        // The private text is an uncompressed test-network secret of that very public key.
        CTalvaneSecret secret;
        ASSERT_TRUE(secret.SetString(pair[1].value_.get_str()));
        // Starts as true, so the check for false further down proves that GetSecret has set it.
        bool fCompressed = true;
        const CSecret vchSecret = secret.GetSecret(fCompressed);
        CKey key;
        ASSERT_TRUE(key.SetSecret(vchSecret, fCompressed));
        EXPECT_FALSE(fCompressed);
        EXPECT_EQ(HexStr(key.GetPubKey().Raw()), strPubKey);
    }
    EXPECT_EQ(KeysOf(CallTable("makekeypair", "[]").result.get_obj()), "PublicKey,PrivateKey");
    // No uncompressed key starts 05: 10,000 tries, then null.
    const RPCOutcome rNone = CallTable("makekeypair", "[\"05\"]");
    ASSERT_FALSE(rNone.fError) << rNone.strMessage;
    EXPECT_TRUE(rNone.result.is_null());
    // Nothing reaches the wallet.
    LOCK(pwallet->cs_wallet);
    std::set<CKeyID> setKeys;
    pwallet->GetKeys(setKeys);
    EXPECT_EQ(setKeys, setKeysBefore);
}

TEST_F(WalletKeysTest, KeyPoolRefillFillsToTheOption)
{
    SetKeyPoolSize(7);
    ASSERT_FALSE(CallTable("keypoolrefill", "[]").fError);
    {
        LOCK(pwallet->cs_wallet);
        // The refill aims one above the option: 7 gives 8 keys.
        EXPECT_EQ(pwallet->KeyPool().size(), 8u);
    }
    // With -keypool=0 a refill of an unlocked wallet always passes.
    SetKeyPoolSize(0);
    {
        LOCK(pwallet->cs_wallet);
        // Empties the pool key by key, so that the refill below starts from no keys at all. The
        // reserve call sets nIndex, which then tells KeepKey which entry to use up.
        while (!pwallet->KeyPool().empty()) {
            int64_t nIndex = -1;
            CKeyPool keypool;
            pwallet->ReserveKeyFromKeyPool(nIndex, keypool);
            pwallet->KeepKey(nIndex);
        }
    }
    const RPCOutcome r = CallTable("keypoolrefill", "[]");
    EXPECT_FALSE(r.fError) << r.strMessage;
    EXPECT_TRUE(r.result.is_null());
    ExpectRPCError(CallTable("keypoolrefill", "[1]"), ERR_MISC, "keypoolrefill\nFills the keypool.", "a parameter");
}

TEST_F(WalletKeysTest, BackupsGoToADirectoryAFileOrSharedMemory)
{
    TempDir dir;
    // Each % becomes a random hex digit, so runs side by side don't write to the same file. Shared
    // memory is normally a file system of its own, so the backup also has to work across file
    // systems.
    const boost::filesystem::path pathShm =
        boost::filesystem::path("/dev/shm") / boost::filesystem::unique_path("ostrine-backup-%%%%%%%%");
    struct Case {
        std::string strDest;
        boost::filesystem::path pathWritten;
    };
    // Given a directory, the command picks the name wallet.dat inside it. Given a path with a file
    // name, it writes to exactly that path.
    const Case cases[] = {
        {dir.path().string(), dir.path() / "wallet.dat"},
        {(dir.path() / "copy.dat").string(), dir.path() / "copy.dat"},
        {pathShm.string(), pathShm},
    };
    for (const Case& c : cases) {
        const RPCOutcome r = CallTable("backupwallet", "[" + Quoted(c.strDest) + "]");
        ASSERT_FALSE(r.fError) << c.strDest << ": " << r.strMessage;
        EXPECT_TRUE(r.result.is_null());
        const std::string strCopy = FileBytes(c.pathWritten);
        // Without this check, two files that both failed to open would compare as equal empty
        // strings.
        EXPECT_FALSE(strCopy.empty()) << c.strDest;
        EXPECT_EQ(strCopy, FileBytes(Dir() / WalletFile())) << c.strDest;
    }
    // This copy lies outside the temporary directory, so it has to be removed by hand.
    boost::filesystem::remove(pathShm);
    ExpectRPCError(CallTable("backupwallet", "[" + Quoted((dir.path() / "missing" / "copy.dat").string()) + "]"),
                   ERR_WALLET, "Error: Wallet backup failed!", "missing directory");
}

TEST_F(WalletKeysTest, UsageTextsAsWrittenForHelpAndWrongCounts)
{
    // Each command is paired with a parameter list of the wrong length, too short or too long, and
    // with the one text expected both from help and as the error.
    struct Case {
        const char* pszCommand;
        const char* pszWrongParams;
        const char* pszUsage;
    };
    const Case cases[] = {
        {"dumpprivkey", "[]", "dumpprivkey <dazuzedezuvaddress>\nReveals the private key corresponding to <dazuzedezuvaddress>."},
        {"importprivkey", "[\"a\",\"b\",true,4]",
         "importprivkey <dazuzedezuvprivkey> [label] [rescan=true]\nAdds a private key (as returned by dumpprivkey) to your wallet."},
        {"makekeypair", "[\"a\",\"b\"]",
         "makekeypair [prefix]\nMake a public/private key pair.\n[prefix] is optional preferred prefix for the public key.\n"},
        {"signmessage", "[\"a\"]", "signmessage <dazuzedezuvaddress> <message>\nSign a message with the private key of an address"},
        {"verifymessage", "[\"a\",\"b\"]", "verifymessage <dazuzedezuvaddress> <signature> <message>\nVerify a signed message"},
        {"keypoolrefill", "[1]", "keypoolrefill\nFills the keypool."},
        {"backupwallet", "[]",
         "backupwallet <destination>\nSafely copies wallet.dat to destination, which can be a directory or a path with filename."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tableRPC.help(c.pszCommand), c.pszUsage) << c.pszCommand;
        // The number of parameters is checked before their contents: "a" is neither a key nor an
        // address, yet the answer is the usage text.
        ExpectRPCError(CallTable(c.pszCommand, c.pszWrongParams), ERR_MISC, c.pszUsage, c.pszCommand);
    }
    // An encrypted wallet's refill names the passphrase.
    ASSERT_TRUE(pwallet->EncryptWallet(PASSPHRASE));
    EXPECT_EQ(tableRPC.help("keypoolrefill"),
              "keypoolrefill\nFills the keypool.\nrequires wallet passphrase to be set with walletpassphrase first");
}
