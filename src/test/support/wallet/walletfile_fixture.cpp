/*
 * Puts a wallet over a newly created database file for each test and picks that file's records out
 * by type, reading them from disk and not from the wallet's memory.
 */
#include "test/support/wallet/walletfile_fixture.h"

#include <cstring>

#include "util/strencodings.h"
#include "wallet/db.h"

void WalletFileTest::SetUp()
{
    WalletDirTest::SetUp();
    CDB(WalletFile().c_str(), "cr+").Close();
    pwallet.reset(new CWallet(WalletFile()));
}

void WalletFileTest::TearDown()
{
    // The wallet goes first, while the environment its file belongs to is still open.
    pwallet.reset();
    WalletDirTest::TearDown();
}

const std::string& WalletFileTest::WalletFile()
{
    static const std::string strFile = "wallet.dat";
    return strFile;
}

RawRecords WalletFileTest::RecordsOfType(const std::string& strType, const std::string& strFile)
{
    // The length byte is part of the prefix, so "key" does not also match a longer type that
    // begins with those letters.
    const std::string strPrefix = RawKey(strType);
    RawRecords records;
    for (const auto& record : ReadRawRecords(strFile)) {
        if (record.first.compare(0, strPrefix.size(), strPrefix) == 0)
            records[record.first.substr(strPrefix.size())] = record.second;
    }
    return records;
}

std::set<int64_t> WalletFileTest::PoolIndexesOnFile()
{
    std::set<int64_t> setIndexes;
    for (const auto& record : RecordsOfType("pool")) {
        int64_t nIndex = 0;
        EXPECT_EQ(sizeof(nIndex), record.first.size());
        // The smaller size keeps a short key from being read past its end.
        memcpy(&nIndex, record.first.data(), std::min(sizeof(nIndex), record.first.size()));
        setIndexes.insert(nIndex); // little-endian on the machines this runs on
    }
    return setIndexes;
}

void WalletFileTest::SetKeyPoolSize(int64_t nSize)
{
    SetArg("-keypool", strprintf("%lld", (long long)nSize));
}
