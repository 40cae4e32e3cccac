// Verifying and salvaging real files: intact, with one data page overwritten, with the first
// page damaged, and an aggressive salvage that also finds overwritten (stale) values; and the
// library's own tools reading what the wrapper wrote.
#include "wallet/db.h"

#include "test/support/core/logtail_fixture.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

std::string KeyOf(int i)
{
    return RawKey("key", strprintf("%08d", i));
}

std::string ValueOf(int i, int nGeneration = 0)
{
    return strprintf("value %d generation %d ", i, nGeneration) + std::string(60 + nGeneration * 40, (char)('a' + i % 26));
}

// What a salvage returns, as the test reads it.
struct SalvageResult {
    bool fOk = false;
    std::vector<CDBEnv::KeyValPair> vRecords;
    std::string strLog;
};

class SalvageTest : public WalletDirTest
{
protected:
    // wallet.dat with nRecords records, detached and the environment shut down.
    static void MakeWallet(int nRecords)
    {
        RawRecords records;
        for (int i = 0; i < nRecords; i++)
            records[KeyOf(i)] = ValueOf(i);
        WriteRawRecords("wallet.dat", records);
        bitdb.Flush(true);
    }
    static boost::filesystem::path WalletPath() { return Dir() / "wallet.dat"; }
    static uint32_t PageSize()
    {
        std::ifstream in(WalletPath().string(), std::ios::binary);
        char buf[24];
        in.read(buf, sizeof(buf));
        uint32_t n;
        memcpy(&n, buf + 20, 4); // the meta page's page size field
        return n;
    }
    // Overwrites nBytes of page nPage from nOffset on with a fixed pattern.
    static void DamagePage(uint32_t nPage, uint32_t nOffset, uint32_t nBytes)
    {
        FILE* f = fopen(WalletPath().string().c_str(), "r+b");
        ASSERT_NE(nullptr, f);
        fseek(f, (long)nPage * PageSize() + nOffset, SEEK_SET);
        std::string strPattern(nBytes, '\x5a');
        fwrite(strPattern.data(), 1, strPattern.size(), f);
        fclose(f);
    }
    static SalvageResult Salvage(bool fAggressive)
    {
        SalvageResult result;
        EXPECT_TRUE(bitdb.Open(Dir()));
        LogTail log;
        result.fOk = bitdb.Salvage("wallet.dat", fAggressive, result.vRecords);
        result.strLog = log.Text();
        return result;
    }
    static int CountIntact(const std::vector<CDBEnv::KeyValPair>& vRecords, int nRecords)
    {
        std::set<std::pair<std::string, std::string>> setWritten;
        for (int i = 0; i < nRecords; i++)
            setWritten.insert(std::make_pair(KeyOf(i), ValueOf(i)));
        int nIntact = 0;
        for (const auto& record : vRecords)
            nIntact += setWritten.count(std::make_pair(std::string(record.first.begin(), record.first.end()),
                                                       std::string(record.second.begin(), record.second.end())));
        return nIntact;
    }
};

// The records of a dump made by the library's own tool ("-r" salvage, "-R" aggressive), read
// between "HEADER=END" and "DATA=END" of its first section; strFirstLines gets what came before.
std::vector<CDBEnv::KeyValPair> ToolDump(const std::string& strFlag, std::string* pstrHead = nullptr)
{
    std::vector<CDBEnv::KeyValPair> vRecords;
    const std::string strCommand = "db5.3_dump " + strFlag + " '" + (GetDataDir() / "wallet.dat").string() + "' 2>/dev/null";
    FILE* pipe = popen(strCommand.c_str(), "r");
    EXPECT_NE(nullptr, pipe);
    if (!pipe)
        return vRecords;
    std::string strText;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
        strText.append(buf, n);
    pclose(pipe);
    std::istringstream in(strText);
    std::string strLine, strValue;
    while (std::getline(in, strLine) && strLine != "HEADER=END")
        if (pstrHead)
            *pstrHead += strLine + "\n";
    while (std::getline(in, strLine) && strLine != "DATA=END" && std::getline(in, strValue))
        vRecords.push_back(std::make_pair(ParseHex(strLine), ParseHex(strValue)));
    return vRecords;
}

std::string Str(const std::vector<unsigned char>& vch)
{
    return std::string(vch.begin(), vch.end());
}

bool FailingRecovery(CDBEnv&, const std::string&) { return false; }
std::string strRecoveredFile;
bool SucceedingRecovery(CDBEnv& dbenv, const std::string& strFile)
{
    EXPECT_EQ(&bitdb, &dbenv);
    strRecoveredFile = strFile;
    return true;
}

TEST_F(SalvageTest, IntactFileVerifiesAndSalvagesEveryRecord)
{
    MakeWallet(2000);
    ASSERT_TRUE(bitdb.Open(Dir()));
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_OK, bitdb.Verify("wallet.dat", FailingRecovery));
    SalvageResult result = Salvage(false);
    EXPECT_TRUE(result.fOk);
    EXPECT_EQ("", result.strLog);
    ASSERT_EQ(2001u, result.vRecords.size()); // and "version"
    EXPECT_EQ(2000, CountIntact(result.vRecords, 2000));
    // In page order, not key order: "version", written first, stays on the first leaf.
    EXPECT_EQ(RawKey("version"), Str(result.vRecords[20].first));
    EXPECT_EQ(ToolDump("-r"), result.vRecords);
    EXPECT_EQ(0, system(("db5.3_verify -q '" + WalletPath().string() + "'").c_str()));
}

TEST_F(SalvageTest, OverwrittenLeafPageFailsVerificationAndSalvagesThePagesBeforeIt)
{
    MakeWallet(2000);
    ASSERT_EQ(4096u, PageSize()) << "the pinned counts below are for 4 KiB pages";
    const uint32_t nPage = boost::filesystem::file_size(WalletPath()) / PageSize() / 2;
    DamagePage(nPage, 0, PageSize());
    ASSERT_TRUE(bitdb.Open(Dir()));

    EXPECT_EQ(CDBEnv::VERIFY_RESULT_RECOVER_FAILED, bitdb.Verify("wallet.dat", nullptr));
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_RECOVER_FAILED, bitdb.Verify("wallet.dat", FailingRecovery));
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_RECOVERED, bitdb.Verify("wallet.dat", SucceedingRecovery));
    EXPECT_EQ("wallet.dat", strRecoveredFile);

    // The library's salvage reports success although it stops at the broken page: the records
    // of the leaves before it, in key order, every one intact.
    SalvageResult normal = Salvage(false);
    EXPECT_TRUE(normal.fOk);
    EXPECT_EQ("", normal.strLog);
    ASSERT_EQ(951u, normal.vRecords.size());
    for (int i = 0; i < 951; i++) {
        EXPECT_EQ(KeyOf(i), Str(normal.vRecords[i].first));
        EXPECT_EQ(ValueOf(i), Str(normal.vRecords[i].second));
    }
    EXPECT_EQ(ToolDump("-r"), normal.vRecords);

    // The aggressive one reads every page it can, the leftovers of page splits among them: here
    // all records but one, most of them twice, every copy intact.
    SalvageResult aggressive = Salvage(true);
    EXPECT_TRUE(aggressive.fOk);
    EXPECT_EQ("", aggressive.strLog);
    EXPECT_EQ(3836u, aggressive.vRecords.size());
    std::set<std::string> setKeys;
    for (const auto& record : aggressive.vRecords)
        setKeys.insert(Str(record.first));
    EXPECT_EQ(2000u, setKeys.size()); // "version" and all records but one of the broken page
    EXPECT_EQ(0u, setKeys.count(KeyOf(969)));
    EXPECT_EQ(3835, CountIntact(aggressive.vRecords, 2000));
    EXPECT_EQ(ToolDump("-R"), aggressive.vRecords);
}

TEST_F(SalvageTest, DamagedFirstPageSalvagesNothing)
{
    MakeWallet(2000);
    DamagePage(0, 0, 512);
    ASSERT_TRUE(bitdb.Open(Dir()));
    EXPECT_EQ(CDBEnv::VERIFY_RESULT_RECOVER_FAILED, bitdb.Verify("wallet.dat", nullptr));

    SalvageResult normal = Salvage(false);
    EXPECT_FALSE(normal.fOk);
    EXPECT_TRUE(normal.vRecords.empty());
    EXPECT_EQ("Error: Salvage found errors, all data may not be recoverable.\n"
              "Error: Rerun with aggressive mode to ignore errors and continue.\n", normal.strLog);

    SalvageResult aggressive = Salvage(true);
    EXPECT_FALSE(aggressive.fOk);
    EXPECT_TRUE(aggressive.vRecords.empty());
    EXPECT_EQ("Error: Salvage found errors, all data may not be recoverable.\n", aggressive.strLog);
}

TEST_F(SalvageTest, AggressiveSalvageAlsoListsOverwrittenValues)
{
    RawRecords records;
    for (int i = 0; i < 1000; i++)
        records[KeyOf(i)] = ValueOf(i);
    WriteRawRecords("wallet.dat", records);
    for (int i = 0; i < 1000; i += 2)
        records[KeyOf(i)] = ValueOf(i, 1);
    WriteRawRecords("wallet.dat", records);
    bitdb.Flush(true);
    records[RawKey("version")] = ReadRawRecords("wallet.dat")[RawKey("version")];
    bitdb.Flush(true);

    SalvageResult normal = Salvage(false);
    EXPECT_TRUE(normal.fOk);
    RawRecords salvaged;
    for (const auto& record : normal.vRecords)
        salvaged[Str(record.first)] = Str(record.second);
    EXPECT_EQ(records, salvaged); // the live values only
    EXPECT_EQ(1001u, normal.vRecords.size());

    // Stale copies come out too, and for some keys before the live value.
    SalvageResult aggressive = Salvage(true);
    EXPECT_TRUE(aggressive.fOk);
    EXPECT_EQ(ToolDump("-R"), aggressive.vRecords);
    EXPECT_EQ(1767u, aggressive.vRecords.size());
    std::map<std::string, std::string> mapFirst;
    std::set<std::pair<std::string, std::string>> setSeen;
    for (const auto& record : aggressive.vRecords) {
        mapFirst.insert(std::make_pair(Str(record.first), Str(record.second)));
        setSeen.insert(std::make_pair(Str(record.first), Str(record.second)));
    }
    int nStaleFirst = 0;
    for (const auto& record : records) {
        EXPECT_EQ(1u, setSeen.count(record)) << "a live value is missing";
        if (mapFirst[record.first] != record.second)
            nStaleFirst++;
    }
    EXPECT_EQ(357, nStaleFirst);
}

TEST_F(SalvageTest, AggressiveDumpOpensWithTheMasterTable)
{
    MakeWallet(10);
    std::string strHead;
    EXPECT_EQ(11u, ToolDump("-R", &strHead).size());
    // The master table's one record (the name "main" and its page), then the header proper.
    EXPECT_EQ(0u, strHead.find(" 6d61696e\n 00000002\nVERSION=3\n")) << strHead;
    ASSERT_TRUE(bitdb.Open(Dir()));
    std::vector<CDBEnv::KeyValPair> vRecords;
    EXPECT_TRUE(bitdb.Salvage("wallet.dat", true, vRecords));
    EXPECT_EQ(11u, vRecords.size());
}

TEST_F(SalvageTest, MissingFileFailsTheSalvage)
{
    ASSERT_TRUE(bitdb.Open(Dir()));
    LogTail log;
    std::vector<CDBEnv::KeyValPair> vRecords;
    EXPECT_FALSE(bitdb.Salvage("missing.dat", false, vRecords));
    EXPECT_TRUE(vRecords.empty());
    EXPECT_NE(std::string::npos, log.Text().find(strprintf("ERROR: db salvage failed: %d\n", ENOENT)));
}

TEST_F(SalvageTest, LibraryToolsReadTheRecordBytes)
{
    {
        CDB db("wallet.dat", "cr+");
        ASSERT_TRUE(db.Write(std::make_pair(std::string("pool"), (int64_t)7), std::string("x")));
    }
    bitdb.Flush(true);
    EXPECT_EQ(0, system(("db5.3_verify -q '" + WalletPath().string() + "'").c_str()));
    std::vector<CDBEnv::KeyValPair> vRecords = ToolDump("-r");
    ASSERT_EQ(2u, vRecords.size());
    EXPECT_EQ("04706f6f6c0700000000000000", HexStr(vRecords[0].first));
    EXPECT_EQ("0178", HexStr(vRecords[0].second));
    EXPECT_EQ("0776657273696f6e", HexStr(vRecords[1].first));
    EXPECT_EQ("123a0100", HexStr(vRecords[1].second));
}

} // namespace
