// The sign and verify message dialog over a file-backed test-network wallet holding fixture keys
// 10 and 11 as pwalletMain: every report of both tabs with its colour and red field, the unlock
// step on an encrypted wallet (answered and cancelled through the real passphrase dialog), the
// signatures checked both ways against the JSON-RPC commands "signmessage" and "verifymessage"
// called through the command table, the status cleared by a click or focus, the clear, paste
// and copy buttons and the address book pickers.
#include "qt/signverifymessagedialog.h"

#include "qt/addressbookpage.h"
#include "qt/askpassphrasedialog.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/qvalidatedlineedit.h"
#include "qt/sendcoinsentry.h"
#include "qt/walletmodel.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/walletmodelenv_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"
#include "test/support/qt/elision_fixture.h"
#include "test/support/wallet/walletlocked_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const PASS = "four quiet herons";
const char* const RED_FIELD = "background:#FF8080";
const char* const RED = "QLabel { color: red; }";
const char* const GREEN = "QLabel { color: green; }";

const QString INVALID_ADDRESS = "The entered address is invalid. Please check the address and try again.";
const QString NOT_A_KEY = "The entered address does not refer to a key. Please check the address and try again.";
const QString NOT_DECODED = "The signature could not be decoded. Please check the signature and try again.";
const QString NO_MATCH = "The signature did not match the message digest. Please check the signature and try again.";

QString KeyAddress(int nKey) { return QString::fromStdString(FixtureAddress(nKey)); }

// The same key's address on the main network, where the tests do not run.
QString OtherNetworkAddress(int nKey)
{
    fTestNet = false;
    const QString address = KeyAddress(nKey);
    fTestNet = true;
    return address;
}

QString ScriptAddress()
{
    CDestination dest;
    EXPECT_TRUE(ExtractDestination(FixtureP2SH(), dest));
    return QString::fromStdString(CTalvaneAddress(dest).ToString());
}

class SignVerifyTest : public WalletModelEnvTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        InitGuiResources();
        Start();
        wallet = env.pwallet.get();
        for (int nKey : {10, 11})
            ASSERT_TRUE(wallet->AddKey(FixtureKey(nKey)));
        pwalletMain = wallet;
        StartModels();
        dialog.reset(new SignVerifyMessageDialog());
        dialog->setModel(model.get());
    }
    void TearDown() override
    {
        dialog.reset();
        pwalletMain = nullptr;
        WalletModelEnvTest::TearDown();
    }

    template <typename T>
    T* Child(const char* name)
    {
        T* widget = dialog->findChild<T*>(name);
        EXPECT_NE(nullptr, widget) << name;
        return widget;
    }
    QValidatedLineEdit* AddressSM() { return Child<QValidatedLineEdit>("addressIn_SM"); }
    QPlainTextEdit* MessageSM() { return Child<QPlainTextEdit>("messageIn_SM"); }
    QLineEdit* SignatureSM() { return Child<QLineEdit>("signatureOut_SM"); }
    QLabel* StatusSM() { return Child<QLabel>("statusLabel_SM"); }
    QValidatedLineEdit* AddressVM() { return Child<QValidatedLineEdit>("addressIn_VM"); }
    QPlainTextEdit* MessageVM() { return Child<QPlainTextEdit>("messageIn_VM"); }
    QValidatedLineEdit* SignatureVM() { return Child<QValidatedLineEdit>("signatureIn_VM"); }
    QLabel* StatusVM() { return Child<QLabel>("statusLabel_VM"); }

    // Signs through the dialog; the signature field's text comes back.
    QString Sign(const QString& address, const QString& message)
    {
        AddressSM()->setText(address);
        MessageSM()->setPlainText(message);
        Child<QPushButton>("signMessageButton_SM")->click();
        return SignatureSM()->text();
    }
    // Verifies through the dialog; the status text comes back.
    QString Verify(const QString& address, const QString& message, const QString& signature)
    {
        AddressVM()->setText(address);
        MessageVM()->setPlainText(message);
        SignatureVM()->setText(signature);
        Child<QPushButton>("verifyMessageButton_VM")->click();
        return StatusVM()->text();
    }

    void Encrypt()
    {
        ASSERT_TRUE(model->setWalletEncrypted(true, PassphraseString(PASS)));
        ASSERT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
    }
    // Answers each unlock request as the wallet view does, with the real passphrase dialog in
    // its unlock mode: typed and accepted with pass, or cancelled when pass is empty.
    void AnswerUnlocks(const QString& pass)
    {
        QObject::connect(model.get(), &WalletModel::requireUnlock, dialog.get(), [this, pass] {
            nUnlockAsks++;
            AskPassphraseDialog ask(AskPassphraseDialog::ModeUnlock, dialog.get());
            ask.setModel(model.get());
            QTimer::singleShot(0, &ask, [&ask, pass] {
                if (pass.isEmpty()) {
                    ask.reject();
                    return;
                }
                ask.findChild<QLineEdit*>("passEdit1")->setText(pass);
                ask.accept();
            });
            ask.exec();
        });
    }

    CWallet* wallet = nullptr;
    std::unique_ptr<SignVerifyMessageDialog> dialog;
    int nUnlockAsks = 0;
};

} // namespace

TEST_F(SignVerifyTest, FormPlaceholdersAndSampleAddress)
{
    EXPECT_EQ("Signatures - Sign / Verify a Message", dialog->windowTitle());
    EXPECT_TRUE(dialog->isModal());
    QTabWidget* tabs = Child<QTabWidget>("tabWidget");
    EXPECT_EQ(0, tabs->currentIndex());
    EXPECT_EQ("&Sign Message", tabs->tabText(0));
    EXPECT_EQ("&Verify Message", tabs->tabText(1));
    EXPECT_TRUE(SignatureSM()->isReadOnly());
    // The address font in the address and signature fields; the form's italic is gone.
    for (QLineEdit* field : {(QLineEdit*)AddressSM(), SignatureSM(), (QLineEdit*)AddressVM(), (QLineEdit*)SignatureVM()}) {
        EXPECT_EQ(GUIUtil::talvaneAddressFont().family(), field->font().family()) << qPrintable(field->objectName());
        EXPECT_FALSE(field->font().italic()) << qPrintable(field->objectName());
    }
    EXPECT_EQ("Click \"Sign Message\" to generate signature", SignatureSM()->placeholderText());
    EXPECT_EQ("Enter Ostrine signature", SignatureVM()->placeholderText());
    EXPECT_EQ(AddressSM()->placeholderText(), AddressVM()->placeholderText());

    // The sample in the placeholder and both tool tips is one key address of the running (test)
    // network, not valid on the main network.
    const QString placeholder = AddressSM()->placeholderText();
    ASSERT_TRUE(placeholder.startsWith("Enter a Ostrine address (e.g. ") && placeholder.endsWith(")"));
    const QString sample = placeholder.mid(30, placeholder.size() - 31);
    EXPECT_EQ(34, sample.size());
    EXPECT_TRUE(AddressSM()->toolTip().contains("(e.g. " + sample + ")"));
    EXPECT_TRUE(AddressVM()->toolTip().contains("(e.g. " + sample + ")"));
    const CTalvaneAddress sampleAddress(sample.toStdString());
    CKeyID keyID;
    EXPECT_TRUE(sampleAddress.IsValid() && sampleAddress.GetKeyID(keyID));
    fTestNet = false;
    EXPECT_FALSE(CTalvaneAddress(sample.toStdString()).IsValid());
    fTestNet = true;
}

// Each sign outcome: its text and colour, the field marked red, and no earlier signature left.
TEST_F(SignVerifyTest, SignReports)
{
    struct Case {
        const char* what;
        QString address;
        QString message;
        QString status;
        bool fGreen;
        bool fAddressRed;
    };
    const Case cases[] = {
        {"another network's address", OtherNetworkAddress(10), "hi", INVALID_ADDRESS, false, true},
        {"not an address", "not an address", "hi", INVALID_ADDRESS, false, true},
        {"empty address", "", "hi", INVALID_ADDRESS, false, true},
        {"script address", ScriptAddress(), "hi", NOT_A_KEY, false, true},
        {"no key in the wallet", KeyAddress(20), "hi", "Private key for the entered address is not available.", false, false},
        {"own key", KeyAddress(10), "pay Bob 5 OSN\non Friday", "<nobr>Message signed.</nobr>", true, false},
        {"empty message", KeyAddress(11), "", "<nobr>Message signed.</nobr>", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SignatureSM()->setText("an earlier signature");
        const QString signature = Sign(c.address, c.message);
        EXPECT_EQ(c.status, StatusSM()->text());
        EXPECT_EQ(c.fGreen ? GREEN : RED, StatusSM()->styleSheet());
        EXPECT_EQ(c.fAddressRed ? RED_FIELD : "", AddressSM()->styleSheet());
        if (c.fGreen) {
            // 65 bytes in 88 Base64 characters.
            EXPECT_EQ(88, signature.size());
            bool fInvalid = true;
            EXPECT_EQ(65u, DecodeBase64(signature.toStdString().c_str(), &fInvalid).size());
            EXPECT_FALSE(fInvalid);
        } else {
            EXPECT_EQ("", signature);
        }
        AddressSM()->clear(); // back to valid for the next row
    }
    EXPECT_EQ(0, nUnlockAsks); // an unencrypted wallet asks nothing
}

// Each verify outcome over a signature of key 10, with its colour and the field marked red.
TEST_F(SignVerifyTest, VerifyReports)
{
    const QString message = "pay Bob 5 OSN\non Friday";
    const QString sig = Sign(KeyAddress(10), message);
    const QString emptySig = Sign(KeyAddress(11), "");
    ASSERT_EQ(88, sig.size());
    ASSERT_TRUE(sig.endsWith("=") && !sig.endsWith("=="));
    const QString zeros = QString::fromStdString(EncodeBase64(std::string(65, '\0')));

    enum Red { NONE, ADDRESS, SIGNATURE };
    struct Case {
        const char* what;
        QString address;
        QString message;
        QString signature;
        QString status;
        Red red;
    };
    const Case cases[] = {
        {"another network's address", OtherNetworkAddress(10), message, sig, INVALID_ADDRESS, ADDRESS},
        {"not an address", "V123", message, sig, INVALID_ADDRESS, ADDRESS},
        {"script address", ScriptAddress(), message, sig, NOT_A_KEY, ADDRESS},
        {"cut inside a group", KeyAddress(10), message, sig.left(85), NOT_DECODED, SIGNATURE},
        {"padding missing", KeyAddress(10), message, sig.chopped(1), NOT_DECODED, SIGNATURE},
        {"alphabet after the padding", KeyAddress(10), message, sig + "A", NOT_DECODED, SIGNATURE},
        {"empty signature", KeyAddress(10), message, "", NO_MATCH, SIGNATURE},
        {"cut at a group boundary", KeyAddress(10), message, sig.left(84), NO_MATCH, SIGNATURE},
        {"header byte 0", KeyAddress(10), message, zeros, NO_MATCH, SIGNATURE},
        {"trailing space", KeyAddress(10), message + " ", sig, "<nobr>Message verification failed.</nobr>", NONE},
        {"line break lost", KeyAddress(10), QString(message).replace("\n", " "), sig, "<nobr>Message verification failed.</nobr>", NONE},
        {"another key's address", KeyAddress(11), message, sig, "<nobr>Message verification failed.</nobr>", NONE},
        {"signed message", KeyAddress(10), message, sig, "<nobr>Message verified.</nobr>", NONE},
        {"empty message", KeyAddress(11), "", emptySig, "<nobr>Message verified.</nobr>", NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status, Verify(c.address, c.message, c.signature));
        EXPECT_EQ(c.red == NONE && c.status.contains("verified") ? GREEN : RED, StatusVM()->styleSheet());
        EXPECT_EQ(c.red == ADDRESS ? RED_FIELD : "", AddressVM()->styleSheet());
        EXPECT_EQ(c.red == SIGNATURE ? RED_FIELD : "", SignatureVM()->styleSheet());
        Child<QPushButton>("clearButton_VM")->click();
    }
}

// On a locked wallet the address checks come first; then the passphrase dialog is asked, and
// the wallet is locked again whatever the signing gave.
TEST_F(SignVerifyTest, LockedWalletIsUnlockedForTheSignatureOnly)
{
    Encrypt();
    AnswerUnlocks(PASS);
    struct Case {
        const char* what;
        QString address;
        QString status;
        int nAsks;
    };
    const Case cases[] = {
        {"script address", ScriptAddress(), NOT_A_KEY, 0},
        {"no key in the wallet", KeyAddress(20), "Private key for the entered address is not available.", 1},
        {"own key", KeyAddress(10), "<nobr>Message signed.</nobr>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nUnlockAsks = 0;
        const QString signature = Sign(c.address, "locked");
        EXPECT_EQ(c.status, StatusSM()->text());
        EXPECT_EQ(c.nAsks, nUnlockAsks);
        EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
        if (c.nAsks && c.status.contains("signed")) {
            EXPECT_EQ("<nobr>Message verified.</nobr>", Verify(c.address, "locked", signature));
        }
        AddressSM()->clear();
    }
}

TEST_F(SignVerifyTest, CancelledUnlockSignsNothing)
{
    Encrypt();
    AnswerUnlocks(QString());
    SignatureSM()->setText("an earlier signature");
    EXPECT_EQ("", Sign(KeyAddress(10), "cancelled"));
    EXPECT_EQ(1, nUnlockAsks);
    EXPECT_EQ("Wallet unlock was cancelled.", StatusSM()->text());
    EXPECT_EQ(RED, StatusSM()->styleSheet());
    EXPECT_EQ("", AddressSM()->styleSheet());
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
}

// The dialog signs with its own model's wallet, whatever wallet pwalletMain is: a second wallet
// view would otherwise sign with the main wallet's keys.
TEST_F(SignVerifyTest, SignsWithTheWalletOfItsModel)
{
    CWallet other; // in memory, holding key 20 alone
    ASSERT_TRUE(other.AddKey(FixtureKey(20)));
    pwalletMain = &other;
    const QString signature = Sign(KeyAddress(10), "whose key");
    EXPECT_EQ("<nobr>Message signed.</nobr>", StatusSM()->text());
    EXPECT_EQ("<nobr>Message verified.</nobr>", Verify(KeyAddress(10), "whose key", signature));
    AddressSM()->clear();
    EXPECT_EQ("", Sign(KeyAddress(20), "whose key"));
    EXPECT_EQ("Private key for the entered address is not available.", StatusSM()->text());

    // A second dialog over a model of the other wallet signs with that wallet's keys only.
    pwalletMain = wallet;
    std::unique_ptr<WalletModel> otherModel(new WalletModel(&other, options.get()));
    SignVerifyMessageDialog otherDialog;
    otherDialog.setModel(otherModel.get());
    auto signIn = [&otherDialog](const QString& address) {
        otherDialog.findChild<QValidatedLineEdit*>("addressIn_SM")->setText(address);
        otherDialog.findChild<QPlainTextEdit*>("messageIn_SM")->setPlainText("whose key");
        otherDialog.findChild<QPushButton*>("signMessageButton_SM")->click();
        return otherDialog.findChild<QLabel*>("statusLabel_SM")->text();
    };
    EXPECT_EQ("<nobr>Message signed.</nobr>", signIn(KeyAddress(20)));
    const QString otherSignature = otherDialog.findChild<QLineEdit*>("signatureOut_SM")->text();
    EXPECT_EQ("<nobr>Message verified.</nobr>", Verify(KeyAddress(20), "whose key", otherSignature));
    EXPECT_EQ("Private key for the entered address is not available.", signIn(KeyAddress(10)));
}

// Every dialog signature verifies through "verifymessage", every "signmessage" result in the
// dialog; a changed message fails both ways.
TEST_F(SignVerifyTest, SignaturesPassBetweenTheDialogAndTheCommands)
{
    const std::vector<std::string> messages = {"", "hello", "two\nlines\n", "tab\tand trailing space ", "\xC3\xBC" "ber \xE2\x9C\x93"};
    for (int nKey : {10, 11}) {
        const QString address = KeyAddress(nKey);
        for (const std::string& strMessage : messages) {
            SCOPED_TRACE(std::to_string(nKey) + ": " + strMessage);
            const QString message = QString::fromStdString(strMessage);
            const QString dialogSig = Sign(address, message);
            ASSERT_EQ(88, dialogSig.size());
            json::Array params{address.toStdString(), dialogSig.toStdString(), strMessage};
            EXPECT_TRUE(RPCResult("verifymessage", params).get_bool());
            params[2] = strMessage + ".";
            EXPECT_FALSE(RPCResult("verifymessage", params).get_bool());

            const json::Value rpcSig = RPCResult("signmessage", json::Array{address.toStdString(), strMessage});
            ASSERT_EQ(json::str_type, rpcSig.type());
            const QString commandSig = QString::fromStdString(rpcSig.get_str());
            EXPECT_EQ(88, commandSig.size());
            EXPECT_EQ("<nobr>Message verified.</nobr>", Verify(address, message, commandSig));
            EXPECT_EQ("<nobr>Message verification failed.</nobr>", Verify(address, message + ".", commandSig));
        }
    }
}

// A click into the signature selects it whole and places no cursor; a click or focus elsewhere
// only clears the current tab's status.
TEST_F(SignVerifyTest, ClickOrFocusClearsTheStatus)
{
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    const QString signature = Sign(KeyAddress(10), "select me");
    ASSERT_FALSE(StatusSM()->text().isEmpty());
    QTest::mouseClick(SignatureSM(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ("", StatusSM()->text());
    EXPECT_EQ(signature, SignatureSM()->selectedText());

    Sign(KeyAddress(10), "again");
    ASSERT_FALSE(StatusSM()->text().isEmpty());
    QTest::mouseClick(AddressSM(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ("", StatusSM()->text());
    EXPECT_EQ("", AddressSM()->selectedText());

    dialog->showTab_VM(false);
    Verify(KeyAddress(10), "select me", signature);
    ASSERT_EQ("<nobr>Message verified.</nobr>", StatusVM()->text());
    MessageVM()->setFocus();
    EXPECT_EQ("", StatusVM()->text());
    Verify(KeyAddress(10), "select me", signature);
    QTest::mouseClick(SignatureVM(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ("", StatusVM()->text());
    EXPECT_EQ("", SignatureVM()->selectedText()); // selecting whole is the sign tab's alone
}

TEST_F(SignVerifyTest, ClearPasteCopyAndTabs)
{
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));

    Sign("nonsense", "text");
    ASSERT_EQ(RED_FIELD, AddressSM()->styleSheet());
    Child<QPushButton>("clearButton_SM")->click();
    EXPECT_EQ("", AddressSM()->text());
    EXPECT_EQ("", AddressSM()->styleSheet());
    EXPECT_EQ("", MessageSM()->toPlainText());
    EXPECT_EQ("", StatusSM()->text());
    EXPECT_EQ(AddressSM(), QApplication::focusWidget());

    const QString signature = Sign(KeyAddress(10), "copied");
    Child<QPushButton>("copySignatureButton_SM")->click();
    EXPECT_EQ(signature, QApplication::clipboard()->text(QClipboard::Clipboard));

    QApplication::clipboard()->setText(KeyAddress(11), QClipboard::Clipboard);
    Child<QPushButton>("pasteButton_SM")->click();
    EXPECT_EQ(KeyAddress(11), AddressSM()->text());
    EXPECT_EQ(MessageSM(), QApplication::focusWidget());

    Verify("nonsense", "text", "!!");
    ASSERT_EQ(RED_FIELD, AddressVM()->styleSheet());
    SignatureVM()->setValid(false);
    Child<QPushButton>("clearButton_VM")->click();
    for (QValidatedLineEdit* field : {AddressVM(), SignatureVM()}) {
        EXPECT_EQ("", field->text());
        EXPECT_EQ("", field->styleSheet());
    }
    EXPECT_EQ("", MessageVM()->toPlainText());
    EXPECT_EQ("", StatusVM()->text());
    EXPECT_EQ(AddressVM(), QApplication::focusWidget());

    QTabWidget* tabs = Child<QTabWidget>("tabWidget");
    dialog->hide();
    dialog->showTab_VM(false);
    EXPECT_EQ(1, tabs->currentIndex());
    EXPECT_FALSE(dialog->isVisible());
    dialog->showTab_SM(true);
    EXPECT_EQ(0, tabs->currentIndex());
    EXPECT_TRUE(dialog->isVisible());
    dialog->setAddress_VM(KeyAddress(10));
    EXPECT_EQ(KeyAddress(10), AddressVM()->text());
}

// The sign tab picks from the wallet's own addresses, the verify tab from the others'; a
// cancelled picker and a dialog without a model change nothing.
TEST_F(SignVerifyTest, AddressBookPickers)
{
    LockedSetAddressBookName(*wallet, FixtureKey(10).GetPubKey().GetID(), "mine");
    LockedSetAddressBookName(*wallet, FixtureKey(20).GetPubKey().GetID(), "Bob");
    QCoreApplication::processEvents(); // the address table model's queued notices

    // Runs the picker the button opens: accepts its first row, or cancels; what it listed.
    auto pick = [this](const char* button, bool fAccept) {
        QStringList listed;
        QTimer::singleShot(0, [&listed, fAccept] {
            AddressBookPage* page = qobject_cast<AddressBookPage*>(QApplication::activeModalWidget());
            ASSERT_NE(nullptr, page);
            QTableView* table = page->findChild<QTableView*>("tableView");
            for (int row = 0; row < table->model()->rowCount(); row++)
                listed << table->model()->index(row, 0).data().toString();
            if (!fAccept) {
                page->reject();
                return;
            }
            table->selectRow(0);
            page->accept();
        });
        Child<QPushButton>(button)->click();
        return listed;
    };
    EXPECT_EQ(QStringList{"mine"}, pick("addressBookButton_SM", true));
    EXPECT_EQ(KeyAddress(10), AddressSM()->text());
    EXPECT_EQ(QStringList{"Bob"}, pick("addressBookButton_VM", true));
    EXPECT_EQ(KeyAddress(20), AddressVM()->text());
    AddressVM()->setText("typed");
    pick("addressBookButton_VM", false);
    EXPECT_EQ("typed", AddressVM()->text());

    SignVerifyMessageDialog noModel;
    noModel.findChild<QPushButton*>("addressBookButton_SM")->click(); // returns at once
    EXPECT_EQ("", noModel.findChild<QLineEdit*>("addressIn_SM")->text());
}

namespace {

// Widths from the font: with a large font the 88 characters of a signature show whole beside
// the copy button on the sign tab, and in the verify tab's field; no other text is cut.
TEST_F(SignVerifyTest, SignatureShowsWholeInALargeFont)
{
    ScopedAppFont font(14);
    dialog.reset(new SignVerifyMessageDialog());
    dialog->setModel(model.get());
    dialog->resize(700, 380);
    dialog->show();
    QApplication::processEvents();
    const QString signature = Sign(KeyAddress(10), "paid the shop");
    ASSERT_EQ(88, signature.size());
    SignatureSM()->setCursorPosition(0);
    QApplication::processEvents();
    for (const CutText& cut : FindCutTexts(dialog.get()))
        ADD_FAILURE() << DescribeCutText(cut).toStdString();
    EXPECT_GE(SignatureSM()->width(), GUIUtil::lineEditTextWidth(SignatureSM(), signature));
    dialog->showTab_VM(true);
    QApplication::processEvents();
    EXPECT_GE(SignatureVM()->width(), GUIUtil::lineEditTextWidth(SignatureVM(), signature));
}

class ExampleAddressTest : public GuiTest
{
protected:
    void TearDown() override
    {
        fTestNet = fTestNetWas;
        GuiTest::TearDown();
    }
    // The address in an "(e.g. <address>)" hint.
    static QString HintAddress(const QString& hint)
    {
        const QRegularExpressionMatch match = QRegularExpression("\\(e\\.g\\. (\\w+)\\)$").match(hint);
        return match.hasMatch() ? match.captured(1) : QString();
    }
    bool fTestNetWas = fTestNet;
};

} // namespace

// The address hints show an address of the running network: the test network's hint is valid
// there and not on the main network, and the other way round.
TEST_F(ExampleAddressTest, HintsShowAnAddressOfTheRunningNetwork)
{
    QString mainExample;
    for (const bool fTest : {false, true}) {
        SCOPED_TRACE(fTest ? "test network" : "main network");
        fTestNet = fTest;
        SignVerifyMessageDialog dialog(nullptr);
        SendCoinsEntry entry(nullptr);
        QLineEdit* addressSM = dialog.findChild<QLineEdit*>("addressIn_SM");
        QLineEdit* addressVM = dialog.findChild<QLineEdit*>("addressIn_VM");
        const QStringList hints = {addressSM->placeholderText(), addressVM->placeholderText(),
                                   entry.findChild<QLineEdit*>("payTo")->placeholderText()};
        // The dialog's tool tips give the same example.
        for (QLineEdit* field : {addressSM, addressVM})
            EXPECT_TRUE(field->toolTip().contains("(e.g. " + HintAddress(hints[0]) + ")")) << field->toolTip().toStdString();
        for (const QString& hint : hints) {
            SCOPED_TRACE(hint.toStdString());
            const QString address = HintAddress(hint);
            ASSERT_FALSE(address.isEmpty());
            EXPECT_TRUE(CTalvaneAddress(address.toStdString()).IsValid());
            fTestNet = !fTest;
            EXPECT_FALSE(CTalvaneAddress(address.toStdString()).IsValid());
            fTestNet = fTest;
        }
        // The main network keeps its sample as written.
        if (!fTest)
            EXPECT_EQ("VcGBX8Ho9n2YKUr4r5aS2NPPEESGLdsBm7", HintAddress(hints[0]));
    }
}
