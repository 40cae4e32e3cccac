// The wallet file's records through CWalletDB: every record's key bytes and value, which writers
// raise the update counter (also when they fail), the writers that never replace, erasers,
// readers of absent records, settings, accounting-entry numbering and round trips.
#include "wallet/walletdb.h"

#include "net/protocol.h"
#include "crypto/hash.h"
#include "node/blockindex.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/wallet/dbfault_fixture.h"
#include "test/support/wallet/recordvalue_fixture.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "util/util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Turns raw record bytes into hex text, zero bytes included, so that keys and values holding
// binary integers compare with plain literals and print readably on a mismatch.
std::string Hex(const std::string& str)
{
    return HexStr(str.begin(), str.end());
}

// Hex of an object's bytes as DiskBytes gives them. Expected values built this way follow the
// serializer, so a row using it checks that the writer stored the object unaltered, not the layout
// of the object itself.
template <typename T>
std::string DiskHex(const T& obj)
{
    return HexStr(DiskBytes(obj));
}

// The bytes of a compact-size-prefixed vector.
std::string VecHex(const std::vector<unsigned char>& vch)
{
    // Two hex digits give the whole length only below 253 bytes. From there a compact size takes a
    // marker byte and a wider length, and this helper would no longer match the file.
    return strprintf("%02x", (unsigned int)vch.size()) + HexStr(vch);
}

// Gives each test a newly created wallet.dat and one sample of each larger record type. The tests
// write through CWalletDB and then mostly look at the result through ReadRawRecords, so a writer
// and a reader sharing the same mistake cannot hide it.
class WalletDBTest : public WalletDirTest
{
protected:
    // Opens the file once with the create mode and closes it at once, so the tests can open it by
    // name alone. The file is not empty afterwards: it already holds a "version" record, which the
    // record counts in the tests below include.
    void SetUp() override
    {
        WalletDirTest::SetUp();
        { CWalletDB create("wallet.dat", "cr+"); }
        pub = FixtureKey(1).GetPubKey();
        priv = FixtureKey(1).GetPrivKey();
        wtx.nVersion = 1;
        wtx.nLockTime = 77;
        wtx.mapTxValues["comment"] = "rent";
        wtx.strSendingAccount = "savings";
        wtx.vSpentFlags = {1, 0};
        wtx.nOrderPosition = 4;
        wtx.nSmartTime = 1400000000;
        wtx.nReceivedTime = 1399999999;
        // The tests here only store these bytes and read them back, so they need not be a master
        // key that really decrypts.
        master.vchCryptedKey = {1, 2, 3};
        master.vchSalt = {4, 5};
        master.vchDerivationParams = {6};
        entry.strAccountName = "acct";
        entry.nAmount = -5;
        entry.nEntryTime = 12;
        entry.strCounterAccount = "other";
        entry.strEntryComment = "move";
        entry.nOrderPosition = 7;
    }

    // The one record a write added or changed, as (key hex, value hex).
    static std::pair<std::string, std::string> Changed(const RawRecords& before, const RawRecords& after)
    {
        // Walks the later snapshot only, so an erased record goes unnoticed, and it stops at the
        // first difference, so a second changed record would too.
        for (const auto& record : after) {
            auto it = before.find(record.first);
            if (it == before.end() || it->second != record.second)
                return std::make_pair(Hex(record.first), Hex(record.second));
        }
        // Two empty strings mean that nothing changed. A writer that reports success without
        // storing anything then fails the comparison with the expected key.
        return std::make_pair(std::string(), std::string());
    }

    // The public and private halves of the same fixture key. gtest builds a new fixture object for
    // each test, so changes to these members do not reach the next one.
    CPubKey pub;
    CPrivKey priv;
    CWalletTx wtx;
    CMasterKey master;
    CAccountingEntry entry;
};

// Runs each writer alone between two raw snapshots of the file. The one difference must be the
// expected key and value, and the update counter must have moved by one or not at all.
TEST_F(WalletDBTest, EveryRecordKeyAndValueAndWhetherItCounts)
{
    const uint256 hashTx = wtx.GetHash();
    const CScript script = FixtureMultisigRedeem();
    const uint160 hashScript = ShaRipemdHash(script);
    const CBlockLocator locator(std::vector<uint256>{hashTx, uint256(1)});
    const CKeyPool keypool(1234, pub);
    CAccount account;
    account.vchPubKey = pub;

    // One writer with its expected outcome. The key hex may contain spaces for legibility, which
    // the loop strips; the value hex is compared as it stands. fCounts tells whether the write
    // raises nWalletDBUpdated.
    struct Case {
        const char* pszWhat;
        std::function<bool(CWalletDB&)> write;
        std::string strKeyHex;
        std::string strValueHex;
        bool fCounts;
    };
    // A key is a length-prefixed type name followed by its parts, with integers little-endian. For
    // pool index 5, 04 706f6f6c is the length 4 and "pool", and 0500000000000000 is the index in
    // eight bytes. An "mkey" id takes only four bytes, 07000000. The value 60000 is 0xea60 and so
    // appears as 60ea0000.
    const Case cases[] = {
        {"name", [](CWalletDB& db) { return db.WriteName("addr1", "label"); },
         "046e616d65" "056164647231", "056c6162656c", true},
        {"tx", [&](CWalletDB& db) { return db.WriteTx(hashTx, wtx); },
         "027478" + HexStr(hashTx.begin(), hashTx.end()), DiskHex(wtx), true},
        {"key", [&](CWalletDB& db) { return db.WritePrivateKey(pub, priv); },
         "036b6579" + VecHex(pub.Raw()), VecHex(std::vector<unsigned char>(priv.begin(), priv.end())), true},
        {"ckey", [&](CWalletDB& db) { return db.WriteCryptedKey(pub, {9, 8, 7}); },
         "04636b6579" + VecHex(pub.Raw()), "03090807", true},
        {"mkey", [&](CWalletDB& db) { return db.WriteMasterKey(7, master); },
         "046d6b6579" "07000000", DiskHex(master), true},
        {"cscript", [&](CWalletDB& db) { return db.WriteRedeemScript(hashScript, script); },
         "07637363726970 74" + HexStr(hashScript.begin(), hashScript.end()), VecHex(script), true},
        {"bestblock", [&](CWalletDB& db) { return db.WriteBestChainLocator(locator); },
         "0962657374626c6f636b", DiskHex(locator), true},
        {"defaultkey", [&](CWalletDB& db) { return db.WriteDefaultPubKey(pub); },
         "0a64656661756c746b6579", VecHex(pub.Raw()), true},
        {"pool", [&](CWalletDB& db) { return db.WritePool(5, keypool); },
         "04706f6f6c" "0500000000000000", DiskHex(keypool), true},
        {"minversion", [](CWalletDB& db) { return db.WriteMinFeatureLevel(60000); },
         "0a6d696e76657273696f6e", "60ea0000", false},
        {"version", [](CWalletDB& db) { return db.WriteFileVersion(60000); },
         "0776657273696f6e", "60ea0000", false},
        {"orderposnext", [](CWalletDB& db) { return db.WriteNextOrderPos(9); },
         "0c6f72646572706f736e657874", "0900000000000000", true},
        {"acc", [&](CWalletDB& db) { return db.WriteAccount("acct", account); },
         "03616363" "0461636374", DiskHex(account), false},
        {"acentry", [&](CWalletDB& db) { return db.WriteAccountingEntry(3, entry); },
         "07616365 6e747279" "0461636374" "0300000000000000", DiskHex(entry), false},
        {"setting", [](CWalletDB& db) { return db.WriteLegacySetting("addrIncoming", CCorruptAddress()); },
         "0773657474696e67" "0c61646472496e636f6d696e67", "123a0100", true},
    };
    // The rows share one file, and records of earlier rows stay in it. Each row therefore needs a
    // key or value that is not there yet, or Changed finds no difference.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        std::string strKeyHex = c.strKeyHex;
        strKeyHex.erase(std::remove(strKeyHex.begin(), strKeyHex.end(), ' '), strKeyHex.end());
        const RawRecords before = ReadRawRecords("wallet.dat");
        // The counter is not reset between rows, so only its growth across the single write is
        // compared.
        const unsigned int nUpdated = nWalletDBUpdated;
        {
            // The inner scope closes the handle before the file is read raw below.
            CWalletDB db("wallet.dat");
            EXPECT_TRUE(c.write(db));
        }
        EXPECT_EQ(nUpdated + (c.fCounts ? 1 : 0), nWalletDBUpdated.load());
        const auto changed = Changed(before, ReadRawRecords("wallet.dat"));
        EXPECT_EQ(strKeyHex, changed.first);
        EXPECT_EQ(c.strValueHex, changed.second);
    }
}

// Erasing reports success whether or not the record was there, and raises the counter by one in
// both cases. Code watching the counter thus cannot take a raise as proof that the file changed.
TEST_F(WalletDBTest, ErasersCountAndSucceedAlsoForAbsentRecords)
{
    const uint256 hashTx = wtx.GetHash();
    CWalletDB db("wallet.dat");
    ASSERT_TRUE(db.WriteName("addr1", "label"));
    ASSERT_TRUE(db.WriteTx(hashTx, wtx));
    ASSERT_TRUE(db.WritePool(5, CKeyPool(1, pub)));
    ASSERT_TRUE(db.WriteLegacySetting("fUseUPnP", true));
    const std::function<bool()> erasers[] = {
        [&] { return db.EraseName("addr1"); },
        [&] { return db.EraseTx(hashTx); },
        [&] { return db.ErasePool(5); },
        [&] { return db.EraseSetting("fUseUPnP"); },
    };
    // The first pass removes the four records and the second finds none of them, giving eight
    // raises in all.
    for (int nPass = 0; nPass < 2; nPass++) { // present, then absent
        for (const auto& erase : erasers) {
            const unsigned int nUpdated = nWalletDBUpdated;
            EXPECT_TRUE(erase());
            EXPECT_EQ(nUpdated + 1, nWalletDBUpdated.load());
        }
    }
    db.Close();
    EXPECT_EQ(1u, ReadRawRecords("wallet.dat").size()); // "version" alone
}

// Private keys, redeem scripts and encrypted keys are written without overwriting: a second write
// under the same key returns false. The counter still rises, so it counts attempts rather than
// stored records.
TEST_F(WalletDBTest, KeysAndScriptsAreNeverReplacedAndFailedWritesStillCount)
{
    CWalletDB db("wallet.dat");
    const CScript script = FixtureMultisigRedeem();
    ASSERT_TRUE(db.WritePrivateKey(pub, priv));
    // Goes through the generic Write to put a "wkey" record beside the "key" record of the same
    // public key. Both are plain records that WriteCryptedKey may erase.
    ASSERT_TRUE(db.Write(std::make_pair(std::string("wkey"), pub.Raw()), CWalletKey()));
    ASSERT_TRUE(db.WriteRedeemScript(ShaRipemdHash(script), script));
    ASSERT_TRUE(db.WriteCryptedKey(pub, {1}, false)); // keeps the plain records
    // The comma operator closes the handle first and then yields the snapshot, which lets the
    // variable stay const.
    const RawRecords before = (db.Close(), ReadRawRecords("wallet.dat"));
    // The five are "version", "key", "wkey", "cscript" and "ckey".
    ASSERT_EQ(5u, before.size());

    CWalletDB db2("wallet.dat");
    const CPrivKey privOther = FixtureKey(2).GetPrivKey();
    // Each call offers a value different from the stored one, so that an overwrite would show up
    // in the final comparison of the file.
    const std::function<bool()> refused[] = {
        [&] { return db2.WritePrivateKey(pub, privOther); },
        [&] { return db2.WriteRedeemScript(ShaRipemdHash(script), CScript()); },
        [&] { return db2.WriteCryptedKey(pub, {2}, true); }, // a "ckey" exists: erases nothing
    };
    for (const auto& write : refused) {
        const unsigned int nUpdated = nWalletDBUpdated;
        EXPECT_FALSE(write());
        EXPECT_EQ(nUpdated + 1, nWalletDBUpdated.load());
    }
    // A put the library refuses counts too.
    {
        // The fault plan lives only in this block. It refuses the first write made after it is
        // set, which is the one WriteName makes.
        DBFaultPlan plan;
        plan.FailAt(DBFault::Write, 1);
        const unsigned int nUpdated = nWalletDBUpdated;
        EXPECT_FALSE(db2.WriteName("addr", "label"));
        EXPECT_EQ(nUpdated + 1, nWalletDBUpdated.load());
    }
    db2.Close();
    // Comparing all records also shows that the plain "key" and "wkey" survived the refused
    // WriteCryptedKey, although it was asked to erase them, and that no "name" record was added.
    EXPECT_EQ(before, ReadRawRecords("wallet.dat"));
}

// Leaves out the third argument, so erasing the plain records is the default. The caller must pass
// false to keep them, as the test above does.
TEST_F(WalletDBTest, CryptedKeyErasesThePlainRecordsWhenAsked)
{
    CWalletDB db("wallet.dat");
    ASSERT_TRUE(db.WritePrivateKey(pub, priv));
    ASSERT_TRUE(db.Write(std::make_pair(std::string("wkey"), pub.Raw()), CWalletKey()));
    ASSERT_TRUE(db.WriteCryptedKey(pub, {1, 2}));
    EXPECT_FALSE(db.Exists(std::make_pair(std::string("key"), pub.Raw())));
    EXPECT_FALSE(db.Exists(std::make_pair(std::string("wkey"), pub.Raw())));
    std::vector<unsigned char> vchCrypted;
    ASSERT_TRUE(db.Read(std::make_pair(std::string("ckey"), pub.Raw()), vchCrypted));
    EXPECT_EQ((std::vector<unsigned char>{1, 2}), vchCrypted);
}

TEST_F(WalletDBTest, ReadersOfAbsentRecordsFail)
{
    CWalletDB db("wallet.dat");
    CAccount account;
    // Starts with a valid key so that the checks below can tell a cleared account from an
    // untouched one: a failed ReadAccount leaves the key empty instead of keeping the caller's old
    // value.
    account.vchPubKey = pub;
    EXPECT_FALSE(db.ReadAccount("nobody", account));
    EXPECT_FALSE(account.vchPubKey.IsValid());
    EXPECT_TRUE(account.vchPubKey.Raw().empty());
    CKeyPool keypool;
    EXPECT_FALSE(db.ReadPool(1, keypool));
    CBlockLocator locator;
    EXPECT_FALSE(db.ReadBestChainLocator(locator));
    CAddress addr;
    EXPECT_FALSE(db.ReadSetting("addrProxy", addr));
}

// Settings carry no type in the file. ReadSetting succeeds when the stored bytes are enough for
// the type asked for, and bytes left over are no error, so the caller must ask for the type that
// was written.
TEST_F(WalletDBTest, SettingsReadAsAddressOrService)
{
    CWalletDB db("wallet.dat");
    const CService service("127.0.0.1:9050");
    CAddress addrStored(service);
    addrStored.nLastSeen = 5;
    ASSERT_TRUE(db.WriteLegacySetting("addrProxy", addrStored));
    ASSERT_TRUE(db.WriteLegacySetting("bareService", service));
    ASSERT_TRUE(db.WriteLegacySetting("addrIncoming", CCorruptAddress()));

    // The two flags are the expected results of reading the same setting as a CAddress and as a
    // CService.
    struct Case { const char* pszName; bool fAsAddress; bool fAsService; };
    const Case cases[] = {
        {"addrProxy", true, true},      // a service is the address's tail: reads, from the wrong bytes
        {"bareService", false, true},   // too short for an address
        {"addrIncoming", false, false}, // the version prefix alone
        {"absent", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        CAddress addr;
        CService svc;
        EXPECT_EQ(c.fAsAddress, db.ReadSetting(c.pszName, addr));
        EXPECT_EQ(c.fAsService, db.ReadSetting(c.pszName, svc));
    }
    // The table checks only success or failure. The values are compared here, and only for the two
    // settings read as the type they were written with.
    CAddress addr;
    ASSERT_TRUE(db.ReadSetting("addrProxy", addr));
    EXPECT_EQ(service, (CService)addr);
    EXPECT_EQ(5u, addr.nLastSeen);
    CService svc;
    ASSERT_TRUE(db.ReadSetting("bareService", svc));
    EXPECT_EQ(service, svc);
}

TEST_F(WalletDBTest, AccountingEntriesTakeTheNextNumber)
{
    // Sets the shared counter to a known start. The number is raised before use, so the two
    // entries get 11 and 12 and the counter ends at 12.
    nAccountingEntryNumber = 10;
    const std::string strEntryBefore = DiskHex(entry);
    {
        CWalletDB db("wallet.dat");
        ASSERT_TRUE(db.WriteAccountingEntry(entry));
        // Writes the same entry again. The number is part of the record key, so the second write
        // adds a record instead of replacing the first.
        ASSERT_TRUE(db.WriteAccountingEntry(entry));
    }
    EXPECT_EQ(12u, nAccountingEntryNumber.load());
    RawRecords records = ReadRawRecords("wallet.dat");
    // The expected key ends in the account name and the number 11 as eight little-endian bytes.
    // The explicit length 8 keeps the zero bytes, at which a plain literal would end. "\x04"
    // stands apart from "acct" because the hex escape would otherwise swallow the letters "acc" as
    // further digits.
    EXPECT_EQ(1u, records.count(RawKey("acentry", "\x04" "acct" + std::string("\x0b\0\0\0\0\0\0\0", 8))));
    EXPECT_EQ(1u, records.count(RawKey("acentry", "\x04" "acct" + std::string("\x0c\0\0\0\0\0\0\0", 8))));
    EXPECT_EQ(strEntryBefore, DiskHex(entry)) << "the writer changed the entry";
}

// Complements the table of raw bytes: each record is written, flushed and read into a fresh
// object, which must serialize to the same bytes or hold the same fields.
TEST_F(WalletDBTest, RecordsReadBackUnchanged)
{
    const uint256 hashTx = wtx.GetHash();
    CAccount account;
    account.vchPubKey = pub;
    const CKeyPool keypool(99, pub);
    const CBlockLocator locator(std::vector<uint256>{hashTx});
    {
        CWalletDB db("wallet.dat");
        ASSERT_TRUE(db.WriteTx(hashTx, wtx));
        ASSERT_TRUE(db.WriteAccount("acct", account));
        ASSERT_TRUE(db.WritePool(1, keypool));
        ASSERT_TRUE(db.WriteBestChainLocator(locator));
        ASSERT_TRUE(db.WriteAccountingEntry(3, entry));
        ASSERT_TRUE(db.WriteMasterKey(1, master));
    }
    bitdb.Flush(false); // read from the file, not the shared handle's cache
    CWalletDB db("wallet.dat", "r");
    CWalletTx wtxRead;
    ASSERT_TRUE(db.Read(std::make_pair(std::string("tx"), hashTx), wtxRead));
    EXPECT_EQ(DiskHex(wtx), DiskHex(wtxRead));
    // Equal bytes alone would not reveal a field that serializing drops, since it would be missing
    // from both sides. Single fields are therefore checked against the values from SetUp as well.
    EXPECT_EQ("savings", wtxRead.strSendingAccount);
    EXPECT_EQ(4, wtxRead.nOrderPosition);
    EXPECT_EQ(1u, wtx.mapTxValues.size()) << "writing left packed keys in the map";
    CAccount accountRead;
    ASSERT_TRUE(db.ReadAccount("acct", accountRead));
    EXPECT_EQ(pub, accountRead.vchPubKey);
    CKeyPool keypoolRead;
    ASSERT_TRUE(db.ReadPool(1, keypoolRead));
    EXPECT_EQ(DiskHex(keypool), DiskHex(keypoolRead));
    CBlockLocator locatorRead;
    ASSERT_TRUE(db.ReadBestChainLocator(locatorRead));
    EXPECT_EQ(locator.vHave, locatorRead.vHave);
    CAccountingEntry entryRead;
    // The cast matters: the number must take eight bytes in the key. A plain int 3 would serialize
    // to four, and the record would not be found.
    ASSERT_TRUE(db.Read(std::make_tuple(std::string("acentry"), std::string("acct"), (uint64_t)3), entryRead));
    EXPECT_EQ(DiskHex(entry), DiskHex(entryRead));
    EXPECT_EQ("move", entryRead.strEntryComment);
    EXPECT_EQ(7, entryRead.nOrderPosition);
    CMasterKey masterRead;
    ASSERT_TRUE(db.Read(std::make_pair(std::string("mkey"), 1u), masterRead));
    EXPECT_EQ(DiskHex(master), DiskHex(masterRead));
}

} // namespace
