// Loading real wallet files made record by record: the result of each kind of damage, the log
// texts of broken key records, the repairs of old transaction records, the history positions
// old files lack, and the wallet's own loader with its first-run flag and pool-less rewrite.
#include "test/support/core/logtail_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/rawwallet_fixture.h"
#include "node/blockindex.h"
#include "script/base58.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test describes a wallet file as a map of raw records, passes it to Load and checks three
// things where they matter: the result code, the state of pwallet, and the file itself. To check
// the file a test first drops pwallet and then reads the records back with ReadRawRecords.
class WalletLoadTest : public WalletDirTest
{
protected:
    // The loader can set -rescan itself, and mapArgs belongs to the whole process, so the argument
    // is removed before and after a test. Otherwise a bad transaction in one test would show up as
    // a rescan request in the next.
    void SetUp() override
    {
        WalletDirTest::SetUp();
        mapArgs.erase("-rescan");
    }
    void TearDown() override
    {
        // Members of the fixture are destroyed after TearDown, so the wallet has to be released
        // here, while the base class still has its directory and database environment in place.
        pwallet.reset();
        mapArgs.erase("-rescan");
        WalletDirTest::TearDown();
    }

    // Writes the records as "wallet.dat" and loads a fresh wallet over it.
    WalletLoadResult Load(const RawRecords& records)
    {
        // The order matters: the old wallet goes first, then the environment is closed, and then
        // the files are removed and written anew. Each call therefore starts from exactly the
        // given records, and cases in a loop do not affect each other's file. The -rescan argument
        // is not cleared here, so a value set by the test or by an earlier load stays in force.
        pwallet.reset();
        CloseWalletEnv();
        RemoveWalletFiles();
        WriteRawRecords("wallet.dat", records);
        pwallet.reset(new CWallet("wallet.dat"));
        // Cleared on each call, so a true value afterwards was set by this load and not left from
        // the previous one.
        fFirstRun = false;
        return pwallet->LoadWallet(fFirstRun);
    }

    // Stays loaded after Load returns so that a test can inspect it; the next Load or TearDown
    // releases it.
    std::unique_ptr<CWallet> pwallet;
    bool fFirstRun = false;
    // The test framework builds a new fixture object for each test, so each gets its own key. It
    // is in uncompressed form, which KeyRecordTexts needs when it reads byte 64 of the public key.
    CKey key = NewKey();
};

// A label record needs just a well-formed address. No test gives the wallet a key for this one.
const std::string ADDRESS = CTalvaneAddress(CKeyID(uint160())).ToString();

TEST_F(WalletLoadTest, ResultOfEachKindOfFile)
{
    // The value is an intact transaction, while the record key names the hash 5. The mismatch
    // shows only when the hash is computed from the value and compared with the key.
    CWalletTx wtxBadHash = SampleWalletTx(7, key, 100);
    RawRecord badTx = TxRecord(wtxBadHash);
    badTx.first = RecordBytes(std::string("tx")) + RecordBytes(uint256(5)); // hash of another transaction
    // Ten bytes of 1 do not form a DER structure, so the private key already fails to parse.
    CPrivKey vchBroken(10, 1);

    struct Case {
        const char* name;
        RawRecords records;
        WalletLoadResult result;
    };
    // The cases pair up around limits: 80402 loads and 80403 is too new; an encrypted file at
    // 50000 needs a rewrite and one at 60000 does not. The short label has a length byte of 5
    // followed by two characters, so reading the string runs out of data. Its literal is split
    // because "\x05ab" would be taken as one hex escape. The 48 bytes of 7 stand in for an
    // encrypted secret, which loads because nothing is decrypted at this stage.
    const Case cases[] = {
        {"plain keys, a label and a transaction", {KeyRecord(key), Record("name", ADDRESS, std::string("l")),
                                                   TxRecord(SampleWalletTx(1, key, 10, 0)), Record("orderposnext", (int64_t)1)},
         WALLET_LOAD_OK},
        {"minversion of this client", {KeyRecord(key), Record("minversion", 80402)}, WALLET_LOAD_OK},
        {"minversion one above this client", {KeyRecord(key), Record("minversion", 80403)}, WALLET_LOAD_TOO_NEW},
        {"a broken private key", {Record("key", key.GetPubKey(), vchBroken)}, WALLET_LOAD_CORRUPT},
        {"a transaction under another hash", {KeyRecord(key), badTx}, WALLET_LOAD_NONCRITICAL_ERROR},
        {"a label cut short", {{RecordBytes(std::string("name")) + RecordBytes(ADDRESS), "\x05" "ab"}}, WALLET_LOAD_NONCRITICAL_ERROR},
        {"\"key\" with \"ckey\"", {KeyRecord(key), Record("ckey", NewKey().GetPubKey(), std::vector<unsigned char>(48, 7))},
         WALLET_LOAD_CORRUPT},
        {"encrypted at version 50000", {Record("ckey", key.GetPubKey(), std::vector<unsigned char>(48, 7)),
                                        Record("mkey", 1u, CMasterKey()), Record("version", 50000)},
         WALLET_LOAD_NEED_REWRITE},
        {"encrypted at version 60000", {Record("ckey", key.GetPubKey(), std::vector<unsigned char>(48, 7)),
                                        Record("mkey", 1u, CMasterKey()), Record("version", 60000)},
         WALLET_LOAD_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, Load(c.records)) << c.name;
}

// Record keys begin with a length byte, so "key" (3) and "name" (4) sort before "minversion" (10).
// A plain pass in key order would have loaded both before meeting the version. That neither
// reaches the wallet shows that the minimum version is looked up before the other records are
// read.
TEST_F(WalletLoadTest, TooNewReadsNothingElse)
{
    ASSERT_EQ(WALLET_LOAD_TOO_NEW, Load({KeyRecord(key), Record("name", ADDRESS, std::string("l")), Record("minversion", 80403)}));
    EXPECT_TRUE(LockedAddressBook(*pwallet).empty());
    EXPECT_FALSE(pwallet->HaveKey(key.GetPubKey().GetID()));

    // The other side of the limit: the stored minimum equals the client's version, and both
    // feature levels take it over.
    ASSERT_EQ(WALLET_LOAD_OK, Load({KeyRecord(key), Record("minversion", 80402)}));
    EXPECT_EQ(80402, pwallet->nFeatureLevel);
    EXPECT_EQ(80402, pwallet->nMaxFeatureLevel);
}

TEST_F(WalletLoadTest, BrokenKeyIsCorruptButEveryOtherRecordIsRead)
{
    // An old transaction record the loader would repair, and an old version.
    CWalletTx wtx = SampleWalletTx(1, key, 10, 0);
    // This value marks the record for repair, and version 60000 is below the client's, so a clean
    // load would have two reasons to write to the file.
    wtx.fReceivedTimeIsTxTime = 31500;
    const RawRecords records = {Record("key", key.GetPubKey(), CPrivKey(10, 1)), Record("name", ADDRESS, std::string("label")),
                                TxRecord(wtx), Record("version", 60000)};
    LogTail log;
    ASSERT_EQ(WALLET_LOAD_CORRUPT, Load(records));
    // In key order the transaction ("tx", length 2) comes before the broken key (length 3) and the
    // label (length 4) after it. Finding the label shows that reading went on past the failure.
    EXPECT_EQ("label", pwallet->LabelOf(CTalvaneAddress(ADDRESS).Get()));
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(1u, pwallet->Transactions().count(wtx.GetHash()));
    }
    EXPECT_NE(std::string::npos, log.Text().find("Error reading wallet database: CPrivKey corrupt\n"));
    // Nothing is written back to a file that showed errors.
    pwallet.reset();
    // An empty difference means that the transaction still holds 31500 and the version is still
    // 60000.
    EXPECT_EQ("", RecordsDiff(records, ReadRawRecords("wallet.dat")));
}

TEST_F(WalletLoadTest, LabelCutShortAddsNoEntry)
{
    // The record key is readable and names the address; just the value fails. An entry created
    // before the value was read would remain in the address book with an empty label.
    ASSERT_EQ(WALLET_LOAD_NONCRITICAL_ERROR, Load({KeyRecord(key), {RecordBytes(std::string("name")) + RecordBytes(ADDRESS), "\x05" "ab"}}));
    EXPECT_TRUE(LockedAddressBook(*pwallet).empty());
    EXPECT_FALSE(GetBoolArg("-rescan", false)); // only a bad transaction asks for one
}

TEST_F(WalletLoadTest, BadTransactionIsDroppedAndAsksForARescan)
{
    RawRecord badTx = TxRecord(SampleWalletTx(7, key, 100));
    badTx.first = RecordBytes(std::string("tx")) + RecordBytes(uint256(5));
    ASSERT_EQ(WALLET_LOAD_NONCRITICAL_ERROR, Load({KeyRecord(key), badTx}));
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_TRUE(pwallet->Transactions().empty());
    }
    // The default passed here is false, so true can come only from an argument the loader has set.
    EXPECT_TRUE(GetBoolArg("-rescan", false));

    // A value the user gave stays.
    SetArg("-rescan", "0");
    ASSERT_EQ(WALLET_LOAD_NONCRITICAL_ERROR, Load({KeyRecord(key), badTx}));
    // The default is now true, so false proves that the user's "0" is still there after a second
    // bad transaction.
    EXPECT_FALSE(GetBoolArg("-rescan", true));
}

// Each of these files gives WALLET_LOAD_CORRUPT, so the log text is what tells which check
// rejected the record.
TEST_F(WalletLoadTest, KeyRecordTexts)
{
    const CKey other = NewKey();
    CWalletKey wkeyBroken;
    wkeyBroken.vchPrivKey = CPrivKey(10, 1);
    CWalletKey wkeyOther;
    wkeyOther.vchPrivKey = other.GetPrivKey();
    CMasterKey mkey;
    // The same point as key, compressed: a record under it holds the other form.
    bool fCompressed;
    // Built from the same secret with the compressed form forced on, so the two public keys name
    // one point but differ as bytes, 33 against 65.
    CKey keyCompressedForm;
    keyCompressedForm.SetSecret(key.GetSecret(fCompressed), true);
    // The scalar of key with the first byte of its public point broken inside the DER data.
    CPrivKey vchOffCurve = key.GetPrivKey();
    // The DER ends with the uncompressed point, so its last byte is the end of the y coordinate.
    // Flipping the lowest bit keeps the lengths and x intact: the structure still parses, but the
    // point no longer lies on the curve.
    vchOffCurve.back() ^= 1;
    // A zero scalar, and one equal to the curve's order, over the generator in a DER of the named curve.
    const std::string strGenerator = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
    // The lengths in the prefix are fixed, so strSecretHex must be exactly 64 hex digits, 32
    // bytes. Any other size would make the DER malformed, and the case would then test the parser
    // and not the range of the secret.
    auto namedDER = [&](const std::string& strSecretHex) {
        const std::vector<unsigned char> v =
            ParseHex("30540201010420" + strSecretHex + "a00706052b8104000aa124032200" + strGenerator);
        return CPrivKey(v.begin(), v.end());
    };
    // The records are stored under the same point that the DER contains, which leaves the secret
    // as the one thing wrong with them.
    const CPubKey generator(ParseHex(strGenerator));
    // key in OpenSSL's hybrid point form, stored under its hybrid public key.
    CPrivKey vchHybrid;
    std::vector<unsigned char> vchHybridPub = key.GetPubKey().Raw();
    {
        const CPrivKey der = key.GetPrivKey();
        const unsigned char* p = der.data();
        // d2i_ECPrivateKey moves the pointer it is given past the data it read, hence the separate
        // variable p. The key it returns is owned here and freed below.
        EC_KEY* eckey = d2i_ECPrivateKey(nullptr, &p, der.size());
        ASSERT_NE(nullptr, eckey);
        EC_KEY_set_conv_form(eckey, POINT_CONVERSION_HYBRID);
        // The first call, with no buffer, returns just the encoded length. The second one writes
        // and moves its pointer, so it gets the copy q and vchHybrid keeps its start.
        vchHybrid.resize(i2d_ECPrivateKey(eckey, nullptr));
        unsigned char* q = vchHybrid.data();
        i2d_ECPrivateKey(eckey, &q);
        EC_KEY_free(eckey);
        // The hybrid prefix carries the parity of y, whose last byte is at index 64: an even y
        // gives 0x06 and an odd one 0x07. The rest of the 65 bytes is the same as in the
        // uncompressed form.
        vchHybridPub[0] = 0x06 | (vchHybridPub[64] & 1);
    }
    CWalletKey wkeyHybrid;
    wkeyHybrid.vchPrivKey = vchHybrid;

    struct Case {
        const char* name;
        RawRecords records;
        const char* text;
    };
    // Where a public key is inconsistent, both halves are valid but do not match byte for byte; a
    // different form of the same point is enough. In the hybrid cases the record key and the DER
    // do agree, so the later text about an invalid key is expected and not the inconsistency.
    const Case cases[] = {
        {"key: private key rejected", {Record("key", key.GetPubKey(), CPrivKey(10, 1))},
         "Error reading wallet database: CPrivKey corrupt"},
        {"key: point off the curve", {Record("key", key.GetPubKey(), vchOffCurve)},
         "Error reading wallet database: CPrivKey corrupt"},
        {"key: zero secret", {Record("key", generator, namedDER(std::string(64, '0')))},
         "Error reading wallet database: CPrivKey corrupt"},
        {"key: secret equal to the order",
         {Record("key", generator, namedDER("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141"))},
         "Error reading wallet database: CPrivKey corrupt"},
        {"key: another key's public key", {Record("key", key.GetPubKey(), other.GetPrivKey())},
         "Error reading wallet database: CPrivKey pubkey inconsistency"},
        {"key: compressed public key over an uncompressed DER", {Record("key", keyCompressedForm.GetPubKey(), key.GetPrivKey())},
         "Error reading wallet database: CPrivKey pubkey inconsistency"},
        {"key: hybrid form", {Record("key", CPubKey(vchHybridPub), vchHybrid)},
         "Error reading wallet database: invalid CPrivKey"},
        {"wkey: hybrid form", {Record("wkey", CPubKey(vchHybridPub), wkeyHybrid)},
         "Error reading wallet database: invalid CWalletKey"},
        {"wkey: private key rejected", {Record("wkey", key.GetPubKey(), wkeyBroken)},
         "Error reading wallet database: CPrivKey corrupt"},
        {"wkey: another key's public key", {Record("wkey", key.GetPubKey(), wkeyOther)},
         "Error reading wallet database: CWalletKey pubkey inconsistency"},
        {"ckey beside a plain key", {KeyRecord(key), Record("ckey", other.GetPubKey(), std::vector<unsigned char>(48, 7))},
         "Error reading wallet database: LoadCryptedKey failed"},
        // The same id 1 under a key with a trailing byte: two records, one master key id.
        {"mkey listed twice", {Record("mkey", 1u, mkey), {RecordBytes(std::string("mkey")) + RecordBytes(1u) + "x", RecordBytes(mkey)}},
         "Error reading wallet database: duplicate CMasterKey id 1"},
    };
    for (const Case& c : cases) {
        // Created anew for each case and before its load, because several cases expect the same
        // text and a line from an earlier one must not satisfy them.
        LogTail log;
        EXPECT_EQ(WALLET_LOAD_CORRUPT, Load(c.records)) << c.name;
        EXPECT_NE(std::string::npos, log.Text().find(std::string(c.text) + "\n")) << c.name << ":\n" << log.Text();
    }
}

TEST_F(WalletLoadTest, LoadedKeysHoldTheirSecretAndForm)
{
    const CKey compressed = NewKey(true);
    CWalletKey wkey;
    const CKey walletKey = NewKey(false);
    wkey.vchPrivKey = walletKey.GetPrivKey();
    ASSERT_EQ(WALLET_LOAD_OK, Load({KeyRecord(key), KeyRecord(compressed), Record("wkey", walletKey.GetPubKey(), wkey)}));
    // The cast gives the list one element type, as key is not const while the other two are.
    for (const CKey* original : {(const CKey*)&key, &compressed, &walletKey}) {
        bool fCompressedOriginal;
        const CSecret secret = original->GetSecret(fCompressedOriginal);
        CSecret loaded;
        // Starts as the opposite of the expected value, so the comparison below fails if GetSecret
        // does not write it.
        bool fCompressed = !fCompressedOriginal;
        ASSERT_TRUE(pwallet->GetSecret(original->GetPubKey().GetID(), loaded, fCompressed));
        EXPECT_TRUE(loaded == secret);
        EXPECT_EQ(fCompressedOriginal, fCompressed);
        CPubKey pub;
        ASSERT_TRUE(pwallet->GetPubKey(original->GetPubKey().GetID(), pub));
        EXPECT_EQ(original->GetPubKey(), pub);
    }
}

// The type has to come back even when the rest of the record cannot be read, because the caller
// needs it to tell a damaged key from lesser damage. The error text stays empty as no specific
// check failed; the data simply ended.
TEST_F(WalletLoadTest, ReadKeyValueGivesTheTypeReadOfAShortRecord)
{
    CWallet wallet;
    CWalletLoadState state;
    CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ssKey << std::string("pool"); // the index is missing
    CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    std::string strType, strErr;
    LOCK(wallet.cs_wallet);
    EXPECT_FALSE(ReadKeyValue(&wallet, ssKey, ssValue, state, strType, strErr));
    EXPECT_EQ("pool", strType);
    EXPECT_EQ("", strErr);
    EXPECT_TRUE(IsKeyType("ckey") && IsKeyType("mkey") && IsKeyType("wkey") && IsKeyType("key"));
    // "keys" guards against matching by prefix: it begins with "key" but is not a key type.
    EXPECT_FALSE(IsKeyType("pool") || IsKeyType("tx") || IsKeyType("keys"));
}

TEST_F(WalletLoadTest, OldTransactionRecordsAreRepairedAndWrittenBack)
{
    // Two old forms: wtxBare has nothing after the transaction and is repaired to 0, while wtxTail
    // is followed by extra fields that hold the real values.
    CWalletTx wtxBare = SampleWalletTx(1, key, 10, 0);
    wtxBare.fReceivedTimeIsTxTime = 31500;
    CWalletTx wtxTail = SampleWalletTx(2, key, 20, 1);
    wtxTail.fReceivedTimeIsTxTime = 31703;
    RawRecord tail = TxRecord(wtxTail);
    // The first byte, 1, becomes fReceivedTimeIsTxTime and the string becomes the sending account.
    // The length 2 is given explicitly because a plain literal would end at its zero byte.
    tail.second += std::string("\x01\x00", 2) + RecordBytes(std::string("savings"));

    LogTail log;
    ASSERT_EQ(WALLET_LOAD_OK, Load({KeyRecord(key), TxRecord(wtxBare), tail, Record("orderposnext", (int64_t)2)}));
    {
        LOCK(pwallet->cs_wallet);
        const CWalletTx& loadedBare = pwallet->Transactions().at(wtxBare.GetHash());
        const CWalletTx& loadedTail = pwallet->Transactions().at(wtxTail.GetHash());
        EXPECT_EQ(0u, loadedBare.fReceivedTimeIsTxTime);
        EXPECT_EQ(1u, loadedTail.fReceivedTimeIsTxTime);
        EXPECT_EQ("savings", loadedTail.strSendingAccount);
    }
    const std::string strLog = log.Text();
    EXPECT_NE(std::string::npos, strLog.find("LoadWallet() repairing tx ver=31500 " + wtxBare.GetHash().ToString() + "\n"));
    EXPECT_NE(std::string::npos, strLog.find("LoadWallet() upgrading tx ver=31703 1 'savings' " + wtxTail.GetHash().ToString() + "\n"));

    // Both are stored in their repaired form.
    pwallet.reset();
    // Repairing does not change the transaction hash, so the record keys computed from the old
    // objects still find the new records.
    RawRecords stored = ReadRawRecords("wallet.dat");
    CWalletTx wtxStored;
    CDataStream ss(stored[TxRecord(wtxTail).first].data(), stored[TxRecord(wtxTail).first].data() + stored[TxRecord(wtxTail).first].size(),
                   SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss >> wtxStored;
    // Nothing is left after the transaction: the extra fields are gone and the account is now part
    // of the regular record.
    EXPECT_TRUE(ss.empty());
    EXPECT_EQ(1u, wtxStored.fReceivedTimeIsTxTime);
    EXPECT_EQ("savings", wtxStored.strSendingAccount);
    CWalletTx wtxBareStored;
    CDataStream ssBare(stored[TxRecord(wtxBare).first].data(), stored[TxRecord(wtxBare).first].data() + stored[TxRecord(wtxBare).first].size(),
                       SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ssBare >> wtxBareStored;
    EXPECT_EQ(0u, wtxBareStored.fReceivedTimeIsTxTime);
    // The input had no version record, so this one was written by the load.
    EXPECT_EQ(RecordBytes(80402), stored[RecordBytes(std::string("version"))]);
}

// By time the order is early transaction (10), entry (15), late transaction (20). The transactions
// have no position, the entry claims 0. The early one takes 0, which pushes the entry from 0 to 1;
// the late one then gets 2, and 3 is the next free position.
TEST_F(WalletLoadTest, ReorderGivesPositionsInTimeOrderAndWritesOnlyTheShiftedEntry)
{
    const CWalletTx wtxEarly = SampleWalletTx(1, key, 10);
    const CWalletTx wtxLate = SampleWalletTx(2, key, 20);
    CAccountingEntry entry;
    entry.nAmount = 5;
    entry.nEntryTime = 15;
    entry.nOrderPosition = 0;
    const RawRecord entryRecord =
        Record("acentry", std::make_pair(std::string(""), (uint64_t)4), entry);
    // The version is already current, so the load has no reason to write other than the
    // reordering.
    const RawRecords records = {KeyRecord(key), TxRecord(wtxEarly), TxRecord(wtxLate), entryRecord, Record("version", 80402)};

    ASSERT_EQ(WALLET_LOAD_OK, Load(records));
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(0, pwallet->Transactions().at(wtxEarly.GetHash()).nOrderPosition);
        EXPECT_EQ(2, pwallet->Transactions().at(wtxLate.GetHash()).nOrderPosition);
        EXPECT_EQ(3, pwallet->nNextOrderPos);
    }
    // The counter takes over the number 4 from the key of the entry record.
    EXPECT_EQ(4u, (uint64_t)nAccountingEntryNumber);

    pwallet.reset();
    RawRecords stored = ReadRawRecords("wallet.dat");
    // The positions given to the transactions exist just in memory: both records are unchanged
    // byte for byte, and no "orderposnext" record is added either.
    EXPECT_EQ(records.at(TxRecord(wtxEarly).first), stored[TxRecord(wtxEarly).first]);
    EXPECT_EQ(records.at(TxRecord(wtxLate).first), stored[TxRecord(wtxLate).first]);
    CAccountingEntry entry1 = entry;
    entry1.nOrderPosition = 1;
    EXPECT_EQ(RecordBytes(entry1), stored[entryRecord.first]);
    EXPECT_EQ(0u, stored.count(RecordBytes(std::string("orderposnext"))));
}

TEST_F(WalletLoadTest, FailedReorderWriteFails)
{
    CAccountingEntry entry;
    entry.nEntryTime = 15;
    // The file is written directly and not through Load, because the fault plan must start after
    // these writes. Started earlier, it would hit the preparation of the file.
    WriteRawRecords("wallet.dat", {KeyRecord(key), Record("acentry", std::make_pair(std::string(""), (uint64_t)1), entry),
                                   Record("version", 80402)});
    DBFaultPlan plan;
    plan.FailAt(DBFault::Write, 1);
    CWallet wallet("wallet.dat");
    bool fNew = false;
    EXPECT_EQ(WALLET_LOAD_FAIL, wallet.LoadWallet(fNew));
    // With a current version the entry's new position is the first thing to be written. A count of
    // 1 shows that the load gave up there without trying another write.
    EXPECT_EQ(1, plan.Calls(DBFault::Write));
}

TEST_F(WalletLoadTest, OldEncryptedFileIsRewrittenWithoutItsPool)
{
    const RawRecords records = {Record("ckey", key.GetPubKey(), std::vector<unsigned char>(48, 7)), Record("mkey", 1u, CMasterKey()),
                                Record("pool", (int64_t)1, CKeyPool(5, key.GetPubKey())),
                                Record("pool", (int64_t)2, CKeyPool(5, key.GetPubKey())), Record("version", 40000)};
    ASSERT_EQ(WALLET_LOAD_NEED_REWRITE, Load(records));
    // The pool is emptied in the loaded wallet too, not just left out of the new file.
    EXPECT_TRUE(LockedKeyPool(*pwallet).empty());
    pwallet.reset();
    const RawRecords stored = ReadRawRecords("wallet.dat");
    // A record key starts with its type as a length byte plus text, so the first 5 bytes are
    // enough to recognise "pool".
    for (const auto& record : stored)
        EXPECT_NE(RecordBytes(std::string("pool")), record.first.substr(0, 5));
    // The records are sorted by key, and "ckey" comes before "mkey", "pool" and "version", so
    // begin() is the encrypted key. It must survive the rewrite.
    EXPECT_EQ(1u, stored.count(records.begin()->first));
    EXPECT_EQ(RecordBytes(80402), stored.at(RecordBytes(std::string("version"))));

    // Version 60000 loads in place and is raised to this client's version.
    ASSERT_EQ(WALLET_LOAD_OK, Load({Record("ckey", key.GetPubKey(), std::vector<unsigned char>(48, 7)),
                                    Record("mkey", 1u, CMasterKey()), Record("pool", (int64_t)1, CKeyPool(5, key.GetPubKey())),
                                    Record("version", 60000)}));
    EXPECT_EQ(1u, LockedKeyPool(*pwallet).size());
    EXPECT_TRUE(pwallet->IsCrypted());
    pwallet.reset();
    EXPECT_EQ(RecordBytes(80402), ReadRawRecords("wallet.dat").at(RecordBytes(std::string("version"))));
}

// A file with a key but no default key still counts as a first run; the presence of "defaultkey"
// decides, not that of other records.
TEST_F(WalletLoadTest, FirstRunFlagFollowsTheDefaultKey)
{
    ASSERT_EQ(WALLET_LOAD_OK, Load({KeyRecord(key)}));
    EXPECT_TRUE(fFirstRun);
    ASSERT_EQ(WALLET_LOAD_OK, Load({KeyRecord(key), Record("defaultkey", key.GetPubKey())}));
    EXPECT_FALSE(fFirstRun);
    {
        LOCK(pwallet->cs_wallet);
        EXPECT_EQ(key.GetPubKey(), pwallet->vchDefaultPubKey);
    }

    // A wallet without file loads nothing and leaves the flag alone.
    CWallet memoryOnly;
    // Both starting values are tried, since a loader that always stored the same value would pass
    // with one of them.
    bool fFlag = true;
    EXPECT_EQ(WALLET_LOAD_OK, memoryOnly.LoadWallet(fFlag));
    EXPECT_TRUE(fFlag);
    fFlag = false;
    EXPECT_EQ(WALLET_LOAD_OK, memoryOnly.LoadWallet(fFlag));
    EXPECT_FALSE(fFlag);
}

TEST_F(WalletLoadTest, RecordsReachTheirFields)
{
    CMasterKey mkey;
    // An easily recognised count, so the check below cannot pass on a default-constructed master
    // key.
    mkey.nDeriveIterations = 31337;
    CScript script = CScript() << OP_TRUE;
    // The account, best block and setting records are not checked afterwards; they are here to
    // show that they do not disturb the result.
    ASSERT_EQ(WALLET_LOAD_OK, Load({KeyRecord(key), Record("mkey", 3u, mkey), Record("pool", (int64_t)9, CKeyPool(5, key.GetPubKey())),
                                    Record("cscript", ScriptId(script), script), Record("orderposnext", (int64_t)12),
                                    Record("version", 10300), Record("acc", std::string("a"), CAccount()),
                                    Record("bestblock", CBlockLocator()), Record("setting", std::string("x"), 1)}));
    EXPECT_TRUE(pwallet->HaveKey(key.GetPubKey().GetID()));
    EXPECT_EQ(31337u, LockedMasterKeys(*pwallet).at(3).nDeriveIterations);
    LOCK(pwallet->cs_wallet);
    // The last id follows the record's id 3, although it is the only master key in the file.
    EXPECT_EQ(3u, pwallet->nLastMasterKeyId);
    EXPECT_EQ(std::set<int64_t>{9}, LockedKeyPool(*pwallet));
    EXPECT_TRUE(pwallet->HaveCScript(ScriptId(script)));
    // With no transactions or entries to put in order, the stored position 12 is kept as it is.
    EXPECT_EQ(12, pwallet->nNextOrderPos);
}

} // namespace
