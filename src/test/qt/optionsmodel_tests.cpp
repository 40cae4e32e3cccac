// The options model: its rows, keys and defaults, the options it soft-sets before start-up,
// each row's setData, Reset, and Upgrade from the "setting" records of a real wallet file.
#include "qt/optionsmodel.h"
#include "qt/guiutil.h"
#include "net/extip.h"
#include "net/netbase.h"
#include "net/protocol.h"
#include "node/blockindex.h"
#include "node/chain.h"
#include "node/miner.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/qt/optionsenv_fixture.h"
#include "test/support/wallet/walletdir_fixture.h"
#include "util/options.h"
#include "util/sync.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include <boost/filesystem/operations.hpp>

namespace {

// Reaches the wallet test helpers that clear the database environment and its files.
struct WalletEnv : public WalletDirTest {
    using WalletDirTest::CloseWalletEnv;
    using WalletDirTest::RemoveWalletFiles;
};

// Fixture that gives each test a clean start with no wallet file. Both ways a wallet can matter
// are covered by this: the upgrade tests write their own wallet.dat, and the test that expects
// Upgrade to throw needs none left behind by an earlier one.
class OptionsModelTest : public OptionsEnvTest
{
protected:
    // The base environment comes up first here and goes down last in TearDown, so the wallet
    // helpers run inside it both times.
    void SetUp() override
    {
        OptionsEnvTest::SetUp();
        // Closing comes before removing, so that no open database handle still refers to a file
        // being deleted.
        WalletEnv::CloseWalletEnv();
        WalletEnv::RemoveWalletFiles();
    }
    void TearDown() override
    {
        WalletEnv::CloseWalletEnv();
        WalletEnv::RemoveWalletFiles();
        OptionsEnvTest::TearDown();
    }
};

TEST_F(OptionsModelTest, FourteenRowsWithTheirDefaults)
{
    OptionsModel model;
    // Declared after the model, so it is destroyed before the model it watches.
    auto tester = CheckModel(&model);
    ASSERT_EQ(model.rowCount(), 14);
    // A valid parent has no rows below it, because the options form a flat list.
    EXPECT_EQ(model.rowCount(model.index(0)), 0);
    struct Case {
        int row;
        QVariant value;
    };
    const Case cases[] = {
        {OptionsModel::StartOnSystemStartup, false},
        {OptionsModel::MinimizeToTray, false},
        {OptionsModel::UseUPnP, true},
        {OptionsModel::MinimizeOnClose, false},
        {OptionsModel::UseProxy, false},
        {OptionsModel::ProxyHost, QStringLiteral("127.0.0.1")},
        {OptionsModel::ProxyPortNumber, 9070},
        {OptionsModel::SocksVersion, 5},
        {OptionsModel::TransactionFee, qint64(0)},
        {OptionsModel::DisplayUnit, 0},
        {OptionsModel::DisplayAddresses, false},
        {OptionsModel::Language, QString()},
        {OptionsModel::MiningEnabled, true},
        {OptionsModel::MiningIntensity, 1},
    };
    for (const Case& c : cases) {
        const QVariant value = Row(model, c.row);
        // Comparing as text makes the number's type irrelevant: qint64(0) and int 0 both give "0".
        // A missing value would also give an empty text and so match the Language default, which
        // is why the next check asks for a valid variant.
        EXPECT_EQ(value.toString(), c.value.toString()) << "row " << c.row;
        EXPECT_TRUE(value.isValid()) << "row " << c.row;
        EXPECT_FALSE(model.data(model.index(c.row), Qt::DisplayRole).isValid()) << "row " << c.row;
    }
    // Row 14 is one past the last row, 13, and has to give an invalid variant rather than some
    // row's value.
    EXPECT_FALSE(model.data(model.index(13).sibling(14, 0), Qt::EditRole).isValid());
    EXPECT_EQ(model.getDisplayUnit(), 0);
    EXPECT_FALSE(model.getDisplayAddresses());
    EXPECT_FALSE(model.getMinimizeToTray());
    EXPECT_FALSE(model.getMinimizeOnClose());
    EXPECT_TRUE(model.getLanguage().isEmpty());
}

// Building a model is enough to soft-set options. With an empty store, mining gets explicit
// values, while the options in the loop below stay unset and keep whatever default their readers
// use.
TEST_F(OptionsModelTest, FreshStoreSoftSetsMiningWithOneThread)
{
    OptionsModel model;
    EXPECT_EQ(GetArg("-gen", ""), "1");
    EXPECT_EQ(GetArg("-genproclimit", ""), "1");
    for (const char* pszName : {"-upnp", "-proxy", "-socks", "-lang"})
        EXPECT_FALSE(IsArgSet(pszName)) << pszName;

    // Takes away what the first model soft-set. Left in place, the values would look to the second
    // model as if they had been given already.
    mapArgs.erase("-gen");
    mapArgs.erase("-genproclimit");
    SetArg("-gen", "0"); // given on the command line: it wins
    OptionsModel model2;
    EXPECT_EQ(GetArg("-gen", ""), "0");
    // The default passed here is true, so a false result shows that the "0" was really read.
    EXPECT_FALSE(GetBoolArg("-gen", true));
}

TEST_F(OptionsModelTest, StoredSettingsSoftSetTheirOptions)
{
    {
        // The store has to be filled before the model is built, because the constructor is what
        // reads it and turns the values into options and cached getters.
        QSettings settings;
        settings.setValue("fUseUPnP", false);
        settings.setValue("addrProxy", "10.1.2.3:9050");
        settings.setValue("nSocksVersion", 4);
        settings.setValue("fUseProxy", true);
        settings.setValue("language", "de_DE");
        settings.setValue("bMiningEnabled", false);
        settings.setValue("nMiningIntensity", 3);
        settings.setValue("nDisplayUnit", 2);
        settings.setValue("bDisplayAddresses", true);
        settings.setValue("fMinimizeToTray", true);
        settings.setValue("fMinimizeOnClose", true);
    }
    SetArg("-upnp", "1"); // the command line wins over the store
    OptionsModel model;
    EXPECT_EQ(GetArg("-upnp", ""), "1");
    // The address reaches -proxy because fUseProxy is stored as true; without that switch it would
    // stay in the store, as the next test shows.
    EXPECT_EQ(GetArg("-proxy", ""), "10.1.2.3:9050");
    EXPECT_EQ(GetArg("-socks", ""), "4");
    EXPECT_EQ(GetArg("-lang", ""), "de_DE");
    // A stored boolean becomes the text "0" or "1": bMiningEnabled false gives -gen "0".
    EXPECT_EQ(GetArg("-gen", ""), "0");
    EXPECT_EQ(GetArg("-genproclimit", ""), "3");
    EXPECT_EQ(model.getDisplayUnit(), 2);
    EXPECT_TRUE(model.getDisplayAddresses());
    EXPECT_TRUE(model.getMinimizeToTray());
    EXPECT_TRUE(model.getMinimizeOnClose());
    EXPECT_EQ(model.getLanguage().toStdString(), "de_DE");
}

TEST_F(OptionsModelTest, AStoredProxyWithoutTheSwitchSoftSetsNothing)
{
    // Two ways for the proxy to be off: the switch was never stored (an invalid variant), or it
    // was stored as false.
    for (const QVariant& fUse : {QVariant(), QVariant(false)}) {
        // Each round starts from an empty store, so the first case really has no fUseProxy key.
        QSettings().clear();
        QSettings().setValue("addrProxy", "10.1.2.3:9050");
        QSettings().setValue("nSocksVersion", 5);
        if (fUse.isValid())
            QSettings().setValue("fUseProxy", fUse);
        OptionsModel model;
        EXPECT_FALSE(IsArgSet("-proxy"));
        // The SOCKS version depends on the same switch: the stored 5 is not passed on alone.
        EXPECT_FALSE(IsArgSet("-socks"));
    }
}

TEST_F(OptionsModelTest, StoredFeeUnlessPaytxfeeGiven)
{
    // The value is far above the 32-bit limit of about 2.1 billion, so a fee cut to 32 bits
    // anywhere between the store, the global and the getter would show up.
    QSettings().setValue("nTransactionFee", qint64(1234567890123LL));
    OptionsModel model;
    EXPECT_EQ(GlobalFee(), 1234567890123LL);
    EXPECT_EQ(model.getTransactionFee(), 1234567890123LL);

    // Start-up set the fee from -paytxfee; the store must not take it back (the first run lost it).
    SetArg("-paytxfee", "0.05");
    // Plays the part of start-up: 0.05 at 100000 units to the coin is 5000. The stored
    // 1234567890123 is still there and would replace it if the model ignored -paytxfee.
    SetGlobalFee(5000);
    OptionsModel model2;
    EXPECT_EQ(GlobalFee(), 5000);
    // Init can run again after construction, so the second pass has to respect the option too.
    model2.Init();
    EXPECT_EQ(GlobalFee(), 5000);
}

// For each row a change has up to three effects: the stored key, the value the row or getter gives
// back, and the live setting the program uses. The checks follow each row through those that apply
// to it.
TEST_F(OptionsModelTest, SetDataStoresAndAppliesEachRow)
{
    OptionsModel model;
    auto tester = CheckModel(&model);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    EXPECT_TRUE(Set(model, OptionsModel::StartOnSystemStartup, true));
    EXPECT_TRUE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_TRUE(Row(model, OptionsModel::StartOnSystemStartup).toBool());
    EXPECT_TRUE(Set(model, OptionsModel::StartOnSystemStartup, false));
    // Switching off deletes the autostart entry itself, so the file is checked and not just the
    // row.
    EXPECT_FALSE(boost::filesystem::exists(configHome() / "autostart" / "ostrine.desktop"));

    EXPECT_TRUE(Set(model, OptionsModel::MinimizeToTray, true));
    EXPECT_TRUE(model.getMinimizeToTray());
    EXPECT_TRUE(Stored("fMinimizeToTray").toBool());
    EXPECT_TRUE(Set(model, OptionsModel::MinimizeOnClose, true));
    EXPECT_TRUE(Stored("fMinimizeOnClose").toBool());
    EXPECT_TRUE(Set(model, OptionsModel::DisplayAddresses, true));
    EXPECT_TRUE(Stored("bDisplayAddresses").toBool());
    EXPECT_TRUE(model.getDisplayAddresses());

    EXPECT_TRUE(Set(model, OptionsModel::UseUPnP, true));
    EXPECT_TRUE(Stored("fUseUPnP").toBool());
    // Discovery runs in the background after setData returns, so its counter is polled instead of
    // read once.
    EXPECT_TRUE(WaitFor([] { return UPnPDiscoveries() == 1; }));
    EXPECT_TRUE(Set(model, OptionsModel::UseUPnP, false));
    EXPECT_FALSE(Row(model, OptionsModel::UseUPnP).toBool());

    EXPECT_TRUE(Set(model, OptionsModel::TransactionFee, qint64(25000)));
    // One call updates the live fee, the store and the row together; a fee that reached just the
    // store would not apply until the next start.
    EXPECT_EQ(GlobalFee(), 25000);
    EXPECT_EQ(Stored("nTransactionFee").toLongLong(), 25000);
    EXPECT_EQ(Row(model, OptionsModel::TransactionFee).toLongLong(), 25000);

    EXPECT_TRUE(Set(model, OptionsModel::Language, "fr_FR"));
    EXPECT_EQ(Stored("language").toString().toStdString(), "fr_FR");
    EXPECT_TRUE(model.getLanguage().isEmpty()); // the cached language waits for the next Init

    QSignalSpy unit(&model, &OptionsModel::displayUnitChanged);
    EXPECT_TRUE(Set(model, OptionsModel::DisplayUnit, 1));
    EXPECT_TRUE(Set(model, OptionsModel::DisplayUnit, 1)); // unchanged, still announced
    ASSERT_EQ(unit.count(), 2);
    // First index is the emission, second its argument: the repeated change still carries unit 1.
    EXPECT_EQ(unit[1][0].toInt(), 1);
    EXPECT_EQ(Stored("nDisplayUnit").toInt(), 1);

    // The earlier changes have already raised the count, so the next step is measured as a
    // difference from here.
    const int nBefore = changed.count();
    EXPECT_TRUE(model.setData(model.index(OptionsModel::DisplayUnit), 2, Qt::DisplayRole)); // not the edit role
    // A role other than the edit role is accepted and announced through dataChanged, yet changes
    // nothing: the unit stays 1 instead of 2 and displayUnitChanged is not emitted again.
    EXPECT_EQ(changed.count(), nBefore + 1);
    EXPECT_EQ(model.getDisplayUnit(), 1);
    EXPECT_EQ(unit.count(), 2);
}

TEST_F(OptionsModelTest, ProxyRows)
{
    OptionsModel model;
    // Switching on applies the stored (default) address at once.
    EXPECT_TRUE(Set(model, OptionsModel::UseProxy, true));
    // A pair: the proxy's address and port first, the SOCKS version second.
    proxyType proxy;
    ASSERT_TRUE(GetProxy(NETWORK_IPV4, proxy));
    EXPECT_EQ(proxy.first.ToStringIPPort(), "127.0.0.1:9070");
    EXPECT_EQ(proxy.second, 5);
    // One switch covers IPv4, IPv6 and name lookups, so all three are checked.
    ASSERT_TRUE(GetProxy(NETWORK_IPV6, proxy));
    EXPECT_TRUE(HaveNameProxy());

    EXPECT_TRUE(Set(model, OptionsModel::ProxyHost, "10.0.0.7"));
    // Host and port share the one key addrProxy. Setting either row rewrites the whole text and
    // keeps the other half: the new host keeps port 9070, and then the new port keeps host
    // 10.0.0.7.
    EXPECT_EQ(Stored("addrProxy").toString().toStdString(), "10.0.0.7:9070");
    EXPECT_TRUE(Set(model, OptionsModel::ProxyPortNumber, 9150));
    EXPECT_EQ(Stored("addrProxy").toString().toStdString(), "10.0.0.7:9150");
    EXPECT_EQ(Row(model, OptionsModel::ProxyHost).toString().toStdString(), "10.0.0.7");
    EXPECT_EQ(Row(model, OptionsModel::ProxyPortNumber).toInt(), 9150);
    EXPECT_TRUE(Set(model, OptionsModel::SocksVersion, 4));
    EXPECT_EQ(Stored("nSocksVersion").toInt(), 4);
    EXPECT_EQ(Row(model, OptionsModel::SocksVersion).toInt(), 4);

    // A name is not looked up: the unspecified address with the old port, which SOCKS refuses.
    EXPECT_FALSE(Set(model, OptionsModel::ProxyHost, "proxy.example"));
    EXPECT_EQ(Stored("addrProxy").toString().toStdString(), "[::]:9150");

    // Switching off is stored and reported as not applied; the running proxy stays, but the row
    // shows the stored switch (OK in the dialog would otherwise switch the proxy back on).
    EXPECT_FALSE(Set(model, OptionsModel::UseProxy, false));
    EXPECT_FALSE(Stored("fUseProxy").toBool());
    ASSERT_TRUE(GetProxy(NETWORK_IPV4, proxy));
    // This is the last address that was accepted, not the refused [::]:9150 that the store holds
    // by now.
    EXPECT_EQ(proxy.first.ToStringIPPort(), "10.0.0.7:9150");
    EXPECT_FALSE(Row(model, OptionsModel::UseProxy).toBool());
    EXPECT_FALSE(Set(model, OptionsModel::SocksVersion, 5)); // proxy off: not applied
}

// The constructor respects options that are already set, but a change made through a row overrides
// them, so the given "0" and "4" are replaced below.
TEST_F(OptionsModelTest, MiningRowsForceTheirOptions)
{
    SetArg("-gen", "0");
    SetArg("-genproclimit", "4");
    OptionsModel model;
    EXPECT_TRUE(Set(model, OptionsModel::MiningIntensity, 2));
    // The new intensity replaces the given 4 at once, without a restart.
    EXPECT_EQ(GetArg("-genproclimit", ""), "2");
    EXPECT_EQ(GetArg("-gen", ""), "0"); // nothing stored for the switch yet
    EXPECT_TRUE(Set(model, OptionsModel::MiningEnabled, true));
    EXPECT_EQ(GetArg("-gen", ""), "1");
    EXPECT_TRUE(Row(model, OptionsModel::MiningEnabled).toBool());
    EXPECT_EQ(Row(model, OptionsModel::MiningIntensity).toInt(), 2);
    EXPECT_EQ(MinerThreadCount(), 0); // no wallet in this test: the miners only stop
    EXPECT_TRUE(Set(model, OptionsModel::MiningEnabled, false));
    EXPECT_EQ(GetArg("-gen", ""), "0");
}

TEST_F(OptionsModelTest, ResetClearsTheStoreAndMarksItUpgraded)
{
    {
        QSettings settings;
        settings.setValue("nTransactionFee", qint64(999));
        settings.setValue("nDisplayUnit", 2);
        // A key that belongs to no option row; Reset has to clear it along with the rest.
        settings.setValue("nWindowPos", QPoint(10, 20));
    }
    OptionsModel model;
    // Done after the model is built, so that Reset has an autostart entry to remove.
    ASSERT_TRUE(GUIUtil::SetStartOnSystemStartup(true));
    ASSERT_EQ(GlobalFee(), 999);
    model.Reset();
    QSettings settings;
    // Comparing the whole key list proves both halves: everything old is gone, and the upgrade
    // mark is the single key written back.
    EXPECT_EQ(settings.allKeys(), QStringList() << "bImportFinished");
    EXPECT_TRUE(settings.value("bImportFinished").toBool());
    EXPECT_FALSE(GUIUtil::GetStartOnSystemStartup());
    EXPECT_EQ(GlobalFee(), 0);
    // The cached unit goes back to 0 as well; a Reset that cleared just the store would leave the
    // old 2 in the getter.
    EXPECT_EQ(model.getDisplayUnit(), 0);
    // No wallet file exists: Upgrade would throw if it opened one.
    EXPECT_FALSE(model.Upgrade());
}

TEST_F(OptionsModelTest, UpgradeMovesTheWalletsSettingRecordsOnce)
{
    {
        // The enclosing scope ends the database object before Upgrade opens the same file.
        CWalletDB walletdb("wallet.dat", "cr+");
        // A single byte where a 32-bit number belongs: unreadable, so it stays in the wallet.
        ASSERT_TRUE(walletdb.WriteLegacySetting("nDisplayUnit", true));
        // The wallet record is a 32-bit number, while the store's fee is read back as 64 bits, so
        // the upgrade has to widen it.
        ASSERT_TRUE(walletdb.WriteLegacySetting("nTransactionFee", int32_t(777)));
        ASSERT_TRUE(walletdb.WriteLegacySetting("bDisplayAddresses", true));
        ASSERT_TRUE(walletdb.WriteLegacySetting("fMinimizeToTray", true));
        ASSERT_TRUE(walletdb.WriteLegacySetting("fUseProxy", false));
        ASSERT_TRUE(walletdb.WriteLegacySetting("fUseUPnP", false));
        // Written with the full address type; the next test stores the plain service type under
        // the same name.
        ASSERT_TRUE(walletdb.WriteLegacySetting("addrProxy", CAddress(CService("10.9.8.7:9999"))));
        ASSERT_TRUE(walletdb.WriteLegacySetting("fMinimizeOnClose", false));
    }
    OptionsModel model;
    // Attached before Upgrade, so that a unit signal sent during it would be counted.
    QSignalSpy unit(&model, &OptionsModel::displayUnitChanged);
    ASSERT_TRUE(model.Upgrade());
    QSettings settings;
    EXPECT_FALSE(settings.contains("nDisplayUnit"));
    EXPECT_EQ(settings.value("nTransactionFee").toLongLong(), 777);
    EXPECT_TRUE(settings.value("bDisplayAddresses").toBool());
    EXPECT_TRUE(settings.value("fMinimizeToTray").toBool());
    // The false values are read with a default of true: a key that was not moved would read as
    // true and fail, instead of passing by accident.
    EXPECT_FALSE(settings.value("fUseProxy", true).toBool());
    EXPECT_FALSE(settings.value("fUseUPnP", true).toBool());
    EXPECT_EQ(settings.value("addrProxy").toString().toStdString(), "10.9.8.7:9999");
    EXPECT_FALSE(settings.value("fMinimizeOnClose", true).toBool());
    EXPECT_TRUE(settings.value("bImportFinished").toBool());
    // The final Init took the moved values.
    EXPECT_TRUE(model.getDisplayAddresses());
    EXPECT_EQ(GlobalFee(), 777);
    // No unit was moved, and the upgrade announces none.
    EXPECT_EQ(unit.count(), 0);

    {
        // Reopened read-only to see which records are left in the wallet.
        CWalletDB walletdb("wallet.dat", "r");
        int32_t nValue = 0;
        bool fValue = false;
        CAddress addr;
        // Read with the type it was written with, so a failure means the record is gone and not
        // that its size does not fit.
        EXPECT_FALSE(walletdb.Read(std::make_pair(std::string("setting"), std::string("nTransactionFee")), nValue));
        EXPECT_FALSE(walletdb.Read(std::make_pair(std::string("setting"), std::string("fUseUPnP")), fValue));
        EXPECT_FALSE(walletdb.ReadSetting("addrProxy", addr));
        // The unreadable unit was written as one byte, so reading it as a bool succeeds and proves
        // the record is still there.
        EXPECT_TRUE(walletdb.Read(std::make_pair(std::string("setting"), std::string("nDisplayUnit")), fValue));
    }
    // The stored mark makes a second call return false without moving anything.
    EXPECT_FALSE(model.Upgrade());
}

TEST_F(OptionsModelTest, UpgradeReadsAProxyStoredAsAPlainService)
{
    {
        CWalletDB walletdb("wallet.dat", "cr+");
        // A service has just the address and port, without the extra fields of the full address
        // type, so Upgrade must be able to read both forms.
        ASSERT_TRUE(walletdb.WriteLegacySetting("addrProxy", CService("10.4.4.4:1080")));
    }
    OptionsModel model;
    ASSERT_TRUE(model.Upgrade());
    EXPECT_EQ(QSettings().value("addrProxy").toString().toStdString(), "10.4.4.4:1080");
}

TEST_F(OptionsModelTest, UpgradeWithoutAWalletFileThrows)
{
    OptionsModel model;
    EXPECT_THROW(model.Upgrade(), std::runtime_error);
    // The mark is set although the call threw, so it is written before the wallet is opened.
    EXPECT_TRUE(QSettings().value("bImportFinished").toBool());
}

} // namespace
