// The options dialog over a real options model: its form and choices, the fourteen mappings,
// Apply and OK by the rules of the save buttons, the numeric proxy test, the restart warning
// once per opening, the reset question, the display unit reaching the fee field, the main
// window's options action opening it, and the mining switch stopping the miners it started
// without waiting for them.
#include "qt/optionsdialog.h"

#include "node/main.h"
#include "node/miner.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/monitoreddatamapper.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/qvaluecombobox.h"
#include "qt/talvaneamountfield.h"
#include "qt/talvanegui.h"
#include "qt/talvaneunits.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "test/support/node/listedpeer_fixture.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/qt/lockprobe_fixture.h"
#include "test/support/qt/optionsenv_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"
#include "util/options.h"
#include "wallet/wallet.h"
#include "test/support/qt/elision_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDataWidgetMapper>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLocale>
#include <QMetaProperty>
#include <QPushButton>
#include <QTabWidget>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

const QString RESTART = "This setting will take effect after restarting Ostrine.";
const QString INVALID_PROXY = "The supplied proxy address is invalid.";

class OptionsDialogTest : public OptionsEnvTest
{
protected:
    void SetUp() override
    {
        OptionsEnvTest::SetUp();
        InitGuiResources();
        // Nothing maps a port or mines here, whatever a test switches on.
        mapArgs["-gen"] = "0";
        mapArgs["-upnp"] = "0";
        model.reset(new OptionsModel());
    }
    void TearDown() override
    {
        model.reset();
        OptionsEnvTest::TearDown();
    }
    // A dialog over the model; no box may show while its widgets are filled.
    std::unique_ptr<OptionsDialog> Open()
    {
        std::unique_ptr<OptionsDialog> dlg(new OptionsDialog());
        ModalBoxAnswerer answerer;
        dlg->setModel(model.get());
        EXPECT_FALSE(answerer.answered());
        return dlg;
    }
    template <typename T>
    static T* Child(OptionsDialog& dlg, const char* name)
    {
        T* child = dlg.findChild<T*>(name);
        EXPECT_NE(nullptr, child) << name;
        return child;
    }
    static QPushButton* Button(OptionsDialog& dlg, const char* name) { return Child<QPushButton>(dlg, name); }
    static bool ApplyEnabled(OptionsDialog& dlg) { return Button(dlg, "applyButton")->isEnabled(); }
    static bool OkEnabled(OptionsDialog& dlg) { return Button(dlg, "okButton")->isEnabled(); }
    // Types an address into the proxy field and leaves it.
    static void LeaveProxy(OptionsDialog& dlg, const QString& text)
    {
        QValidatedLineEdit* proxyIp = Child<QValidatedLineEdit>(dlg, "proxyIp");
        proxyIp->setText(text);
        QFocusEvent focusOut(QEvent::FocusOut);
        QApplication::sendEvent(proxyIp, &focusOut);
    }
    // Runs an action and returns the boxes it showed (each answered with the button).
    static QList<ShownMessageBox> Boxes(const std::function<void()>& action, QMessageBox::StandardButton answer = QMessageBox::Ok)
    {
        ModalBoxAnswerer answerer(answer);
        action();
        return answerer.shown;
    }
    static std::vector<std::pair<QString, QVariant>> Items(QComboBox* box)
    {
        std::vector<std::pair<QString, QVariant>> items;
        for (int i = 0; i < box->count(); ++i)
            items.emplace_back(box->itemText(i), box->itemData(i));
        return items;
    }

    std::unique_ptr<OptionsModel> model;
};

const char* const LANGUAGES[] = {"af_ZA", "ar", "bg", "bs", "ca", "ca_ES", "cs", "cy", "da", "de", "el_GR", "en",
                                 "eo", "es", "es_CL", "et", "eu_ES", "fa", "fa_IR", "fi", "fr", "fr_CA", "gu_IN", "he",
                                 "hi_IN", "hr", "hu", "it", "ja", "la", "lt", "lv_LV", "nb", "nl", "pl", "pt_BR",
                                 "pt_PT", "ro_RO", "ru", "sk", "sr", "sv", "th_TH", "tr", "uk", "zh_CN", "zh_TW"};

// The widgets in the order they are mapped, with their rows.
const struct {
    const char* widget;
    OptionsModel::OptionID row;
} MAPPINGS[] = {
    {"transactionFee", OptionsModel::TransactionFee}, {"talvaneAtStartup", OptionsModel::StartOnSystemStartup},
    {"mapPortUpnp", OptionsModel::UseUPnP}, {"connectSocks", OptionsModel::UseProxy},
    {"proxyIp", OptionsModel::ProxyHost}, {"proxyPort", OptionsModel::ProxyPortNumber},
    {"socksVersion", OptionsModel::SocksVersion}, {"minimizeToTray", OptionsModel::MinimizeToTray},
    {"minimizeOnClose", OptionsModel::MinimizeOnClose}, {"lang", OptionsModel::Language},
    {"unit", OptionsModel::DisplayUnit}, {"displayAddresses", OptionsModel::DisplayAddresses},
    {"checkboxMiningEnabled", OptionsModel::MiningEnabled}, {"comboMiningProcLimit", OptionsModel::MiningIntensity},
};

const char* const CHECK_BOXES[] = {"talvaneAtStartup", "mapPortUpnp", "connectSocks", "minimizeToTray",
                                   "minimizeOnClose", "displayAddresses", "checkboxMiningEnabled"};

} // namespace

TEST_F(OptionsDialogTest, FormTabsAndFixedChoices)
{
    OptionsDialog dlg;
    EXPECT_EQ("Options", dlg.windowTitle().toStdString());
    EXPECT_EQ(QSize(540, 380), dlg.size());
    EXPECT_TRUE(dlg.isModal());
    QTabWidget* tabs = Child<QTabWidget>(dlg, "tabWidget");
    ASSERT_EQ(5, tabs->count());
    EXPECT_EQ(0, tabs->currentIndex());
    const char* const titles[] = {"&Main", "&Network", "&Window", "&Display", "&Mining"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(titles[i], tabs->tabText(i).toStdString());

    QValueComboBox* socks = Child<QValueComboBox>(dlg, "socksVersion");
    EXPECT_EQ((std::vector<std::pair<QString, QVariant>>{{"5", 5}, {"4", 4}}), Items(socks));
    EXPECT_EQ(5, socks->value().toInt());
    QValueComboBox* mining = Child<QValueComboBox>(dlg, "comboMiningProcLimit");
    EXPECT_EQ((std::vector<std::pair<QString, QVariant>>{
                  {"Disabled", 0}, {"1 thread", 1}, {"2 threads", 2}, {"3 threads", 3}, {"4 threads", 4}, {"Maximum", -1}}),
              Items(mining));
    EXPECT_EQ("1 thread", mining->currentText().toStdString());
    EXPECT_EQ(3, Child<QValueComboBox>(dlg, "unit")->count());

    // Only OK is a default button.
    for (const char* name : {"okButton", "cancelButton", "applyButton", "resetButton"})
        EXPECT_EQ(std::string(name) == "okButton", Button(dlg, name)->autoDefault()) << name;
    EXPECT_EQ(Child<QWidget>(dlg, "transactionFee"), Child<QLabel>(dlg, "transactionFeeLabel")->buddy());
    EXPECT_EQ(Child<QWidget>(dlg, "comboMiningProcLimit"), Child<QLabel>(dlg, "labelMiningProcLimit")->buddy());

    // The proxy fields follow the proxy switch.
    QCheckBox* connectSocks = Child<QCheckBox>(dlg, "connectSocks");
    for (bool fOn : {false, true, false}) {
        connectSocks->setChecked(fOn);
        for (const char* name : {"proxyIp", "proxyPort", "socksVersion"})
            EXPECT_EQ(fOn, Child<QWidget>(dlg, name)->isEnabled()) << name;
    }
}

TEST_F(OptionsDialogTest, LanguagesOfTheResourceInOrder)
{
    OptionsDialog dlg;
    QValueComboBox* lang = Child<QValueComboBox>(dlg, "lang");
    ASSERT_EQ(48, lang->count());
    EXPECT_EQ("(default)", lang->itemText(0).toStdString());
    EXPECT_EQ(QVariant(QString()), lang->itemData(0));
    for (int i = 0; i < 47; ++i) {
        const QString name = LANGUAGES[i];
        SCOPED_TRACE(LANGUAGES[i]);
        EXPECT_EQ(name, lang->itemData(i + 1).toString());
        const QLocale locale(name);
        QString expected = locale.nativeLanguageName();
        if (name.contains('_'))
            expected += " - " + locale.nativeCountryName();
        expected += " (" + name + ")";
        EXPECT_EQ(expected.toStdString(), lang->itemText(i + 1).toStdString());
    }
    EXPECT_EQ("Deutsch (de)", lang->itemText(10).toStdString());
}

TEST_F(OptionsDialogTest, FourteenMappingsFilledFromTheModel)
{
    Set(*model, OptionsModel::TransactionFee, qint64(12345));
    Set(*model, OptionsModel::MinimizeOnClose, true);
    Set(*model, OptionsModel::Language, "fr_CA");
    Set(*model, OptionsModel::DisplayUnit, TalvaneUnits::cOSN);
    Set(*model, OptionsModel::MiningIntensity, -1);
    std::unique_ptr<OptionsDialog> dlg = Open();

    MonitoredDataMapper* mapper = dlg->findChild<MonitoredDataMapper*>();
    ASSERT_NE(nullptr, mapper);
    EXPECT_EQ(QDataWidgetMapper::ManualSubmit, mapper->submitPolicy());
    EXPECT_EQ(Qt::Vertical, mapper->orientation());
    for (const auto& m : MAPPINGS) {
        SCOPED_TRACE(m.widget);
        QWidget* widget = Child<QWidget>(*dlg, m.widget);
        EXPECT_EQ(int(m.row), mapper->mappedSection(widget));
        // Every widget shows its row (the proxy address only as the model reads it back).
        const QByteArray property = widget->metaObject()->userProperty().name();
        QVariant shown = widget->property(property.constData());
        if (m.row == OptionsModel::ProxyPortNumber)
            shown = shown.toInt();
        EXPECT_EQ(Row(*model, m.row).toString().toStdString(), shown.toString().toStdString());
    }
    EXPECT_EQ("Maximum", Child<QValueComboBox>(*dlg, "comboMiningProcLimit")->currentText().toStdString());
    // The fee is shown in the model's unit: 12345 base units are 12.345 cOSN.
    EXPECT_EQ("12.345", dlg->findChild<QDoubleSpinBox*>()->text().toStdString());
}

TEST_F(OptionsDialogTest, ApplyStartsDisabledAndAnyToggleEnablesIt)
{
    for (const char* name : CHECK_BOXES) {
        SCOPED_TRACE(name);
        std::unique_ptr<OptionsDialog> dlg = Open();
        EXPECT_FALSE(ApplyEnabled(*dlg));
        EXPECT_TRUE(OkEnabled(*dlg));
        QCheckBox* box = Child<QCheckBox>(*dlg, name);
        box->setChecked(!box->isChecked());
        EXPECT_TRUE(ApplyEnabled(*dlg));
        EXPECT_TRUE(OkEnabled(*dlg));
    }
}

TEST_F(OptionsDialogTest, ProxyAddressIsTestedNumericallyOnLeaving)
{
    const struct {
        const char* text;
        bool fValid;
    } cases[] = {
        {"", false},
        {"localhost", false}, // a name is never resolved
        {"proxy.example.org", false},
        {"127.0.0.1:9050:1", false},
        {"127.0.0.1", true},
        {"10.0.0.7:9050", true},
        {"::1", true},
        {"[2001:db8::2]:9050", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::unique_ptr<OptionsDialog> dlg = Open();
        Child<QCheckBox>(*dlg, "connectSocks")->setChecked(true);
        Button(*dlg, "applyButton")->setEnabled(false);
        LeaveProxy(*dlg, c.text);
        QLabel* status = Child<QLabel>(*dlg, "statusLabel");
        // A good address enables both buttons even when nothing else changed.
        EXPECT_EQ(c.fValid, OkEnabled(*dlg));
        EXPECT_EQ(c.fValid, ApplyEnabled(*dlg));
        EXPECT_EQ(c.fValid ? "" : INVALID_PROXY.toStdString(), status->text().toStdString());
        EXPECT_EQ(c.fValid ? "" : "background:#FF8080", Child<QValidatedLineEdit>(*dlg, "proxyIp")->styleSheet().toStdString());
        if (!c.fValid) {
            EXPECT_EQ("QLabel { color: red; }", status->styleSheet().toStdString());
        }
    }
}

TEST_F(OptionsDialogTest, FailedProxyTestBlocksOkUntilAGoodAddressIsLeft)
{
    std::unique_ptr<OptionsDialog> dlg = Open();
    Child<QCheckBox>(*dlg, "connectSocks")->setChecked(true);
    LeaveProxy(*dlg, "tor.example");
    ASSERT_FALSE(OkEnabled(*dlg));
    // Another edit enables Apply, never OK.
    Child<QCheckBox>(*dlg, "minimizeToTray")->setChecked(true);
    EXPECT_TRUE(ApplyEnabled(*dlg));
    EXPECT_FALSE(OkEnabled(*dlg));
    LeaveProxy(*dlg, "127.0.0.1:9050");
    EXPECT_TRUE(OkEnabled(*dlg));
    EXPECT_TRUE(ApplyEnabled(*dlg));
    EXPECT_TRUE(Child<QLabel>(*dlg, "statusLabel")->text().isEmpty());
}

TEST_F(OptionsDialogTest, RestartWarningOncePerOpening)
{
    for (int nOpening = 0; nOpening < 2; ++nOpening) {
        SCOPED_TRACE(nOpening);
        std::unique_ptr<OptionsDialog> dlg = Open();
        QCheckBox* connectSocks = Child<QCheckBox>(*dlg, "connectSocks");
        const QList<ShownMessageBox> first = Boxes([&] { connectSocks->click(); });
        ASSERT_EQ(1, first.size());
        EXPECT_EQ("Warning", first[0].title.toStdString());
        EXPECT_EQ(RESTART.toStdString(), first[0].text.toStdString());
        EXPECT_EQ(QMessageBox::Warning, first[0].icon);
        EXPECT_EQ(QMessageBox::StandardButtons(QMessageBox::Ok), first[0].buttons);
        EXPECT_TRUE(Boxes([&] { connectSocks->click(); }).isEmpty());

        QValueComboBox* lang = Child<QValueComboBox>(*dlg, "lang");
        const QList<ShownMessageBox> language = Boxes([&] { lang->setValue(QString("de")); });
        ASSERT_EQ(1, language.size());
        EXPECT_EQ(RESTART.toStdString(), language[0].text.toStdString());
        EXPECT_TRUE(Boxes([&] { lang->setValue(QString("nl")); }).isEmpty());
    }
}

TEST_F(OptionsDialogTest, CancelledResetChangesNothing)
{
    Set(*model, OptionsModel::MinimizeToTray, true);
    std::unique_ptr<OptionsDialog> dlg = Open();
    Child<QCheckBox>(*dlg, "displayAddresses")->setChecked(true);
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Escape}) {
        const QList<ShownMessageBox> shown = Boxes([&] { Button(*dlg, "resetButton")->click(); }, answer);
        ASSERT_EQ(1, shown.size());
        EXPECT_EQ("Confirm options reset", shown[0].title.toStdString());
        EXPECT_EQ("Some settings may require a client restart to take effect.<br><br>Do you want to proceed?",
                  shown[0].text.toStdString());
        EXPECT_EQ(QMessageBox::Question, shown[0].icon);
        EXPECT_EQ(QMessageBox::Yes | QMessageBox::Cancel, shown[0].buttons);
    }
    EXPECT_TRUE(ApplyEnabled(*dlg));
    EXPECT_TRUE(Child<QCheckBox>(*dlg, "displayAddresses")->isChecked());
    EXPECT_EQ(true, Stored("fMinimizeToTray"));
    EXPECT_FALSE(Stored("bDisplayAddresses").isValid());
}

TEST_F(OptionsDialogTest, ConfirmedResetStoresTheDefaultsAndStaysOpen)
{
    Set(*model, OptionsModel::MinimizeToTray, true);
    Set(*model, OptionsModel::DisplayUnit, TalvaneUnits::mOSN);
    Set(*model, OptionsModel::Language, "ja");
    std::unique_ptr<OptionsDialog> dlg = Open();
    dlg->show();
    // A warning before the reset does not keep the next one away.
    ASSERT_EQ(1, Boxes([&] { Child<QCheckBox>(*dlg, "connectSocks")->click(); }).size());

    const QList<ShownMessageBox> shown = Boxes([&] { Button(*dlg, "resetButton")->click(); }, QMessageBox::Yes);
    ASSERT_EQ(1, shown.size()); // the question only: refilling warns of nothing
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(ApplyEnabled(*dlg));
    EXPECT_FALSE(Child<QCheckBox>(*dlg, "minimizeToTray")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(*dlg, "connectSocks")->isChecked());
    EXPECT_EQ(TalvaneUnits::OSN, Child<QValueComboBox>(*dlg, "unit")->value().toInt());
    EXPECT_EQ("", Child<QValueComboBox>(*dlg, "lang")->value().toString().toStdString());
    // The defaults were written back to the store.
    EXPECT_EQ(false, Stored("fMinimizeToTray"));
    EXPECT_EQ(0, Stored("nDisplayUnit"));
    EXPECT_EQ("", Stored("language").toString().toStdString());
    EXPECT_EQ(1, Stored("nMiningIntensity").toInt());

    EXPECT_EQ(1, Boxes([&] { Child<QCheckBox>(*dlg, "connectSocks")->click(); }).size());
}

TEST_F(OptionsDialogTest, CancelSubmitsNothingApplyAndOkSubmitEveryRow)
{
    // A new value for every row, in the widgets.
    const auto edit = [](OptionsDialog& dlg) {
        dlg.findChild<TalvaneAmountField*>("transactionFee")->setValue(2500);
        for (const char* name : CHECK_BOXES) {
            QCheckBox* box = dlg.findChild<QCheckBox*>(name);
            box->setChecked(!box->isChecked());
        }
        dlg.findChild<QLineEdit*>("proxyIp")->setText("127.0.0.2");
        dlg.findChild<QLineEdit*>("proxyPort")->setText("9999");
        dlg.findChild<QValueComboBox*>("socksVersion")->setValue(4);
        dlg.findChild<QValueComboBox*>("lang")->setValue(QString("sv"));
        dlg.findChild<QValueComboBox*>("unit")->setValue(int(TalvaneUnits::mOSN));
        dlg.findChild<QValueComboBox*>("comboMiningProcLimit")->setValue(3);
    };
    const struct {
        OptionsModel::OptionID row;
        QVariant value;
    } rows[] = {
        {OptionsModel::TransactionFee, qint64(2500)}, {OptionsModel::StartOnSystemStartup, true},
        {OptionsModel::UseUPnP, true}, {OptionsModel::UseProxy, true},
        {OptionsModel::ProxyHost, "127.0.0.2"}, {OptionsModel::ProxyPortNumber, 9999},
        {OptionsModel::SocksVersion, 4}, {OptionsModel::MinimizeToTray, true},
        {OptionsModel::MinimizeOnClose, true}, {OptionsModel::Language, "sv"},
        {OptionsModel::DisplayUnit, int(TalvaneUnits::mOSN)}, {OptionsModel::DisplayAddresses, true},
        {OptionsModel::MiningEnabled, true}, {OptionsModel::MiningIntensity, 3},
    };
    std::vector<QString> before;
    for (const auto& r : rows)
        before.push_back(Row(*model, r.row).toString());

    {
        std::unique_ptr<OptionsDialog> dlg = Open();
        dlg->show();
        Boxes([&] { edit(*dlg); }); // the language warning
        Button(*dlg, "cancelButton")->click();
        EXPECT_EQ(QDialog::Rejected, dlg->result());
        EXPECT_FALSE(dlg->isVisible());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(before[i].toStdString(), Row(*model, rows[i].row).toString().toStdString()) << rows[i].row;
    }
    for (const char* button : {"applyButton", "okButton"}) {
        SCOPED_TRACE(button);
        // Back to the defaults of SetUp (the mining row applied its value to the options).
        model->Reset();
        mapArgs["-gen"] = "0";
        ClearProxies();
        std::unique_ptr<OptionsDialog> dlg = Open();
        dlg->show();
        Boxes([&] { edit(*dlg); });
        Button(*dlg, button)->click();
        const bool fApply = std::string(button) == "applyButton";
        EXPECT_EQ(fApply, dlg->isVisible());
        if (fApply) {
            EXPECT_FALSE(ApplyEnabled(*dlg));
        } else {
            EXPECT_EQ(QDialog::Accepted, dlg->result());
        }
        for (const auto& r : rows)
            EXPECT_EQ(r.value.toString().toStdString(), Row(*model, r.row).toString().toStdString()) << r.row;
        EXPECT_EQ(2500, GlobalFee());
    }
}

TEST_F(OptionsDialogTest, NewDisplayUnitReachesTheFeeField)
{
    Set(*model, OptionsModel::TransactionFee, qint64(150000));
    std::unique_ptr<OptionsDialog> dlg = Open();
    TalvaneAmountField* fee = Child<TalvaneAmountField>(*dlg, "transactionFee");
    QValueComboBox* feeUnit = fee->findChild<QValueComboBox*>();
    EXPECT_EQ(TalvaneUnits::OSN, feeUnit->value().toInt());
    Child<QValueComboBox>(*dlg, "unit")->setValue(int(TalvaneUnits::cOSN));
    EXPECT_EQ(TalvaneUnits::OSN, feeUnit->value().toInt()); // not before it is applied
    Button(*dlg, "applyButton")->click();
    EXPECT_EQ(TalvaneUnits::cOSN, feeUnit->value().toInt());
    EXPECT_EQ("150.000", fee->text().toStdString());
    EXPECT_EQ(150000, fee->value());
    // A change made elsewhere reaches it too.
    Set(*model, OptionsModel::DisplayUnit, TalvaneUnits::mOSN);
    EXPECT_EQ(TalvaneUnits::mOSN, feeUnit->value().toInt());
}

TEST_F(OptionsDialogTest, UnknownStoredChoiceShowsNoSelection)
{
    QSettings().setValue("nMiningIntensity", 7);
    std::unique_ptr<OptionsDialog> dlg = Open();
    EXPECT_EQ(-1, Child<QValueComboBox>(*dlg, "comboMiningProcLimit")->currentIndex());
}

TEST_F(OptionsDialogTest, MainWindowOptionsActionOpensTheDialog)
{
    allowWarning("systemTrayWindowChanged"); // no tray offscreen
    ClientModel clientModel(model.get());
    TalvaneGUI window;
    ASSERT_TRUE(window.optionsAction()->isEnabled());

    // Finds the modal dialog the action runs, records it and closes it.
    QString title;
    QWidget* parent = &window;
    bool fShowsModel = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        OptionsDialog* dlg = qobject_cast<OptionsDialog*>(QApplication::activeModalWidget());
        if (!dlg)
            return;
        poll.stop();
        title = dlg->windowTitle();
        parent = dlg->parentWidget();
        fShowsModel = dlg->findChild<QCheckBox*>("minimizeOnClose")->isChecked();
        dlg->reject();
    });

    window.optionsAction()->trigger(); // no client model yet: nothing opens
    EXPECT_TRUE(title.isEmpty());

    Set(*model, OptionsModel::MinimizeOnClose, true);
    window.setClientModel(&clientModel);
    poll.start(10);
    window.optionsAction()->trigger();
    EXPECT_EQ("Options", title.toStdString());
    EXPECT_EQ(nullptr, parent);
    EXPECT_TRUE(fShowsModel);
    window.setClientModel(nullptr);
}

namespace {

// The payout wallet of the miners the dialog starts: a file-backed wallet as pwalletMain with a
// pool of four keys that is not topped up, the linear fixture chain, a listed peer (so a started
// miner goes on to build templates), and in the memory pool a spend with no outputs, so every
// template fails its test connection. A miner then reserves its key, builds a template each second and never
// solves one: no block keeps the key, and it never holds cs_main while it waits for cs_wallet.
// The miners are stopped and waited for before the wallet goes.
class MinerWallet
{
public:
    MinerWallet()
    {
        wallet.Start();
        WalletFileEnv::SetKeyPoolSize(3);
        node.reset(new NodeEnv());
        NodeEnv::ProcessAll(LinearChain());
        const CTransaction* pcoinbase = nullptr;
        {
            LOCK(cs_main);
            for (int h = 1; h <= 40 && !pcoinbase; h++) {
                CCoins coins;
                const CTransaction& tx = LinearChain()[h - 1].vtx[0];
                if (pcoinsTip->GetCoins(tx.GetHash(), coins) && coins.IsAvailable(0))
                    pcoinbase = &tx;
            }
        }
        EXPECT_NE(nullptr, pcoinbase) << "no unspent coinbase in the linear chain";
        if (pcoinbase) {
            const CTransaction txNoOutputs = SpendFixtureOutput(*pcoinbase, 0, std::vector<CTxOut>());
            LOCK2(cs_main, mempool.cs);
            mempool.addUnchecked(txNoOutputs.GetHash(), txNoOutputs);
        }
        EXPECT_TRUE(Wallet().TopUpKeyPool());
        // No top-up from here on (the target is one key): a reservation only takes a key out of
        // this pool and a return only puts it back, so the pool tells which keys are handed out.
        WalletFileEnv::SetKeyPoolSize(0);
        pwalletMain = &Wallet();
        peer.reset(new ListedPeer());
    }
    ~MinerWallet()
    {
        GenerateTalvanes(false, nullptr);
        WaitForMinersToEnd();
        peer.reset();
        pwalletMain = nullptr;
        node.reset();
        wallet.Stop();
    }
    MinerWallet(const MinerWallet&) = delete;
    MinerWallet& operator=(const MinerWallet&) = delete;

    CWallet& Wallet() { return *wallet.pwallet; }
    std::set<int64_t> Pool()
    {
        LOCK(Wallet().cs_wallet);
        return Wallet().KeyPool();
    }
    static int Height()
    {
        LOCK(cs_main);
        return nBestHeight;
    }

private:
    WalletFileEnv wallet;
    std::unique_ptr<NodeEnv> node;
    std::unique_ptr<ListedPeer> peer;
};

// Holds a critical section in a thread of its own until released or until its hang guard runs
// out; tells whether the release came first.
class SectionHolder
{
public:
    explicit SectionHolder(CCriticalSection& cs)
    {
        thread = std::thread([this, &cs] {
            LOCK(cs);
            held.set_value();
            std::unique_lock<std::mutex> lock(mutex);
            fReleasedInTime = cond.wait_for(lock, std::chrono::milliseconds(GUI_HANG_GUARD_MS), [this] { return fRelease; });
        });
        held.get_future().wait();
    }
    ~SectionHolder() { Release(); }
    // True when the section was still held at the call (the thread had not given up waiting).
    bool Release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            fRelease = true;
        }
        cond.notify_all();
        if (thread.joinable())
            thread.join();
        return fReleasedInTime;
    }

private:
    std::promise<void> held;
    std::mutex mutex;
    std::condition_variable cond;
    bool fRelease = false;       // guarded by mutex
    bool fReleasedInTime = false; // written by the thread before it ends, read after the join
    std::thread thread;
};

} // namespace

// Switching mining off in the dialog stops the miners without waiting for them: an ending miner
// gives its reserved key back under cs_wallet, which another thread may hold while the user
// switches (a payment, a command of the RPC server). Each round switches on, waits until the
// miner holds a key from the pool, and switches off, by the check box or by the "Disabled"
// choice, with OK or Apply; in the rounds with cs_wallet held the switch must return while it is
// still held, with the miner unable to end until it is released. Afterwards the miner has ended,
// its key is back in the pool and neither lock is left held.
TEST_F(OptionsDialogTest, MiningSwitchedOffStopsTheMinerWithoutWaitingForIt)
{
    MinerWallet miner;
    const std::set<int64_t> poolFull = miner.Pool();
    ASSERT_EQ(4u, poolFull.size()); // "-keypool" 3 and one more
    const int nHeight = MinerWallet::Height();

    const struct {
        const char* off;    // what the user switches
        const char* button; // how the dialog submits it
        bool fHoldWallet;   // another thread holds cs_wallet while the dialog switches off
    } rounds[] = {
        {"checkboxMiningEnabled", "okButton", false},
        {"checkboxMiningEnabled", "applyButton", true},
        {"comboMiningProcLimit", "applyButton", true},
    };
    for (const auto& round : rounds) {
        SCOPED_TRACE(std::string(round.off) + " off by " + round.button + (round.fHoldWallet ? ", cs_wallet held" : ""));
        LogTail log;
        std::unique_ptr<OptionsDialog> dlg = Open();
        dlg->show();
        QCheckBox* enabled = Child<QCheckBox>(*dlg, "checkboxMiningEnabled");
        QValueComboBox* threads = Child<QValueComboBox>(*dlg, "comboMiningProcLimit");
        ASSERT_FALSE(enabled->isChecked());
        ASSERT_NE(-1, threads->findText("1 thread"));

        enabled->setChecked(true);
        threads->setCurrentIndex(threads->findText("1 thread"));
        ASSERT_TRUE(ApplyEnabled(*dlg));
        Button(*dlg, "applyButton")->click();
        EXPECT_TRUE(GetBoolArg("-gen", false));
        EXPECT_EQ(1, MinerThreadCount());
        // Both mining rows restart the miners: the first row's miner ends (giving back any key
        // it took), the second's holds one key of the pool and has built a template with it.
        ASSERT_TRUE(WaitFor([&] {
            return MinersRunning() == 1 && miner.Pool().size() == poolFull.size() - 1 &&
                   log.Text().find("TalvaneMiner() : CreateNewBlock() : ConnectBlock failed") != std::string::npos;
        })) << "hang guard: no miner reserved a key; running " << MinersRunning() << ", pool " << miner.Pool().size() << "\n"
            << log.Text();

        std::unique_ptr<SectionHolder> holder;
        if (round.fHoldWallet)
            holder.reset(new SectionHolder(miner.Wallet().cs_wallet));
        if (std::string(round.off) == "checkboxMiningEnabled")
            enabled->setChecked(false);
        else
            threads->setCurrentIndex(threads->findText("Disabled"));
        QPushButton* button = Button(*dlg, round.button);
        ASSERT_TRUE(button->isEnabled());
        button->click(); // returns: the stop waited for nobody
        EXPECT_EQ(0, MinerThreadCount());
        if (holder) {
            // The stopped miner cannot have ended: its key return waits for cs_wallet.
            EXPECT_GE(MinersRunning(), 1);
            EXPECT_TRUE(holder->Release()) << "hang guard: the switch returned only after cs_wallet was let go";
        }
        if (std::string(round.button) == "okButton")
            EXPECT_EQ(QDialog::Accepted, dlg->result());
        else
            EXPECT_FALSE(ApplyEnabled(*dlg));

        ASSERT_TRUE(WaitFor([] { return MinersRunning() == 0; })) << "hang guard: the stopped miner did not end";
        WaitForMinersToEnd();
        EXPECT_EQ(0, MinersRunning());
        EXPECT_EQ(poolFull, miner.Pool()) << "the reserved key is not back in the pool";
        EXPECT_FALSE(IsHeld(cs_main));
        EXPECT_FALSE(IsHeld(miner.Wallet().cs_wallet));
        Set(*model, OptionsModel::MiningEnabled, false); // the next round switches on again
    }
    EXPECT_EQ(nHeight, MinerWallet::Height()); // no template was solved, so no key was kept
}

// Widths from the font: with a large font every tab shows its texts whole, the proxy fields hold
// the widest address and port, and the Display tab's two choices start at one edge.
TEST_F(OptionsDialogTest, LargeFontCutsNoTextAndAlignsTheDisplayChoices)
{
    ScopedAppFont font(16);
    std::unique_ptr<OptionsDialog> dlg = Open();
    dlg->show();
    QTabWidget* tabs = Child<QTabWidget>(*dlg, "tabWidget");
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        for (const CutText& cut : FindCutTexts(dlg.get()))
            ADD_FAILURE() << tabs->tabText(tab).toStdString() << ": " << DescribeCutText(cut).toStdString();
    }
    QLineEdit* proxyIp = Child<QLineEdit>(*dlg, "proxyIp");
    QLineEdit* proxyPort = Child<QLineEdit>(*dlg, "proxyPort");
    EXPECT_GE(proxyIp->maximumWidth(), GUIUtil::lineEditTextWidth(proxyIp, "255.255.255.255"));
    EXPECT_GT(proxyIp->maximumWidth(), 140); // the designed width alone would cut it
    EXPECT_GE(proxyPort->maximumWidth(), GUIUtil::lineEditTextWidth(proxyPort, "65535"));
    EXPECT_GT(proxyPort->maximumWidth(), 55);

    tabs->setCurrentIndex(3);
    QApplication::processEvents();
    QWidget* lang = Child<QWidget>(*dlg, "lang");
    QWidget* unit = Child<QWidget>(*dlg, "unit");
    EXPECT_EQ(lang->mapTo(dlg.get(), QPoint(0, 0)).x(), unit->mapTo(dlg.get(), QPoint(0, 0)).x());
    EXPECT_EQ(lang->width(), unit->width());
}
