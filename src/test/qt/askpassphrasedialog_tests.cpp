// The passphrase dialog over a wallet model on a file-backed wallet: each mode's fields, title and
// OK rule; the encryption question, mismatches, wrong passphrases, a damaged master-key record
// and the boxes that report them; the quit after encrypting and the locked wallet after a restart; the Caps Lock guess; the
// length limit; and the blanks left in the fields when the dialog goes.
#include "qt/askpassphrasedialog.h"

#include "qt/walletmodel.h"
#include "test/support/qt/lockprobe_fixture.h"
#include "test/support/qt/walletmodelenv_fixture.h"
#include "test/support/wallet/walletfile_fixture.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <boost/filesystem/operations.hpp>

#include <memory>

namespace {

const char* const PASS = "seven wet owls";

class PassphraseDialogTest : public WalletModelEnvTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        Start();
        StartModels();
    }

    std::unique_ptr<AskPassphraseDialog> Dialog(AskPassphraseDialog::Mode mode)
    {
        std::unique_ptr<AskPassphraseDialog> dlg(new AskPassphraseDialog(mode));
        dlg->setModel(model.get());
        return dlg;
    }
    static QLineEdit* Field(AskPassphraseDialog* dlg, int n)
    {
        return dlg->findChild<QLineEdit*>(QString("passEdit%1").arg(n));
    }
    static QPushButton* OkButton(AskPassphraseDialog* dlg)
    {
        return dlg->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    }
    static void Fill(AskPassphraseDialog* dlg, const QString& a, const QString& b, const QString& c)
    {
        Field(dlg, 1)->setText(a);
        Field(dlg, 2)->setText(b);
        Field(dlg, 3)->setText(c);
    }
    // Opens the dialog modally, fills it, presses OK once (a ModalBoxAnswerer of the caller answers
    // the boxes), and closes it with Cancel if it is still open. The dialog's result comes back.
    int Run(AskPassphraseDialog* dlg, const QString& a, const QString& b, const QString& c,
        bool* pfOpenAfterOk = nullptr)
    {
        QTimer::singleShot(0, dlg, [=] {
            Fill(dlg, a, b, c);
            dlg->accept();
            if (pfOpenAfterOk)
                *pfOpenAfterOk = dlg->isVisible();
            if (dlg->isVisible())
                dlg->reject();
        });
        return dlg->exec();
    }
    void Encrypt()
    {
        ASSERT_TRUE(model->setWalletEncrypted(true, PassphraseString(PASS)));
    }
};

} // namespace

TEST_F(PassphraseDialogTest, EachModeShowsItsFieldsAndEnablesOk)
{
    const struct {
        AskPassphraseDialog::Mode mode;
        const char* title;
        const char* warningStart;
        bool shown[3];
        // Which fields must hold text for OK: the first pattern enables it, each of the others
        // (one needed field empty) does not.
        bool needed[3];
    } cases[] = {
        {AskPassphraseDialog::ModeEncrypt, "Encrypt wallet", "Enter the new passphrase to the wallet.<br/>", {false, true, true}, {false, true, true}},
        {AskPassphraseDialog::ModeUnlock, "Unlock wallet", "This operation needs your wallet passphrase to unlock", {true, false, false}, {true, false, false}},
        {AskPassphraseDialog::ModeChangePassphrase, "Change passphrase", "Enter the old and new passphrase", {true, true, true}, {true, true, true}},
        {AskPassphraseDialog::ModeDecrypt, "Decrypt wallet", "This operation needs your wallet passphrase to decrypt", {true, false, false}, {true, false, false}},
    };
    for (const auto& c : cases) {
        auto dlg = Dialog(c.mode);
        dlg->show();
        EXPECT_EQ(c.title, dlg->windowTitle());
        EXPECT_TRUE(dlg->findChild<QLabel*>("warningLabel")->text().startsWith(c.warningStart)) << c.title;
        for (int n = 1; n <= 3; n++) {
            EXPECT_EQ(c.shown[n - 1], Field(dlg.get(), n)->isVisible()) << c.title << " field " << n;
            EXPECT_EQ(c.shown[n - 1], dlg->findChild<QLabel*>(QString("passLabel%1").arg(n))->isVisible()) << c.title;
        }
        EXPECT_FALSE(OkButton(dlg.get())->isEnabled()) << c.title;
        Fill(dlg.get(), c.needed[0] ? "x" : "", c.needed[1] ? "y" : "", c.needed[2] ? "z" : "");
        EXPECT_TRUE(OkButton(dlg.get())->isEnabled()) << c.title;
        for (int n = 1; n <= 3; n++) {
            if (!c.needed[n - 1])
                continue;
            Field(dlg.get(), n)->clear();
            EXPECT_FALSE(OkButton(dlg.get())->isEnabled()) << c.title << " without field " << n;
            Field(dlg.get(), n)->setText("again");
        }
    }
}

TEST_F(PassphraseDialogTest, CancelInTheQuestionEncryptsNothing)
{
    auto dlg = Dialog(AskPassphraseDialog::ModeEncrypt);
    ModalBoxAnswerer boxes({QMessageBox::Cancel});
    EXPECT_EQ(QDialog::Rejected, Run(dlg.get(), "", PASS, PASS));
    ASSERT_EQ(1, boxes.shown.size());
    EXPECT_EQ("Confirm wallet encryption", boxes.shown[0].title);
    EXPECT_EQ("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR OSTRINES</b>!<br><br>Are you sure you wish to encrypt your wallet?",
        boxes.shown[0].text);
    EXPECT_EQ(QMessageBox::Yes | QMessageBox::Cancel, boxes.shown[0].buttons);
    EXPECT_EQ(WalletModel::NotEncrypted, model->getEncryptionStatus());
}

// The repetition is checked only after the question; the dialog stays open.
TEST_F(PassphraseDialogTest, MismatchedPassphrasesKeepTheDialogOpen)
{
    const struct {
        AskPassphraseDialog::Mode mode;
        QList<QMessageBox::StandardButton> answers;
        int nBoxes;
    } cases[] = {
        {AskPassphraseDialog::ModeEncrypt, {QMessageBox::Yes, QMessageBox::Ok}, 2},
        {AskPassphraseDialog::ModeChangePassphrase, {QMessageBox::Ok}, 1},
    };
    for (const auto& c : cases) {
        auto dlg = Dialog(c.mode);
        ModalBoxAnswerer boxes(c.answers);
        bool fOpen = false;
        Run(dlg.get(), "old", "one", "two", &fOpen);
        EXPECT_TRUE(fOpen) << c.mode;
        ASSERT_EQ(c.nBoxes, boxes.shown.size()) << c.mode;
        EXPECT_EQ("Wallet encryption failed", boxes.shown.back().title);
        EXPECT_EQ("The supplied passphrases do not match.", boxes.shown.back().text);
        EXPECT_EQ(QMessageBox::Critical, boxes.shown.back().icon);
        EXPECT_EQ(WalletModel::NotEncrypted, model->getEncryptionStatus());
    }
}

// Success shows its box, quits the event loop and leaves a wallet file that loads locked.
TEST_F(PassphraseDialogTest, EncryptionQuitsAndTheRestartFindsTheWalletLocked)
{
    auto dlg = Dialog(AskPassphraseDialog::ModeEncrypt);
    ModalBoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok});
    // The application's own loop: the quit ends it (and it leaves no quit pending for later loops).
    int nDialogResult = -1;
    QTimer::singleShot(0, [&] {
        Fill(dlg.get(), "", PASS, PASS);
        dlg->accept();
        nDialogResult = dlg->result();
    });
    QTimer limit; // gone with the test, so it cannot end a later test's loop
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    limit.start(20000);
    EXPECT_EQ(0, QCoreApplication::exec()); // ended by the quit, not by the time limit
    {
        // One short loop here takes what the quit left behind, so later modal runs work.
        QEventLoop settle;
        QTimer::singleShot(0, &settle, [&settle] { settle.exit(3); });
        EXPECT_EQ(3, settle.exec());
    }
    EXPECT_EQ(QDialog::Accepted, nDialogResult);
    ASSERT_EQ(2, boxes.shown.size());
    EXPECT_EQ("Wallet encrypted", boxes.shown[1].title);
    EXPECT_EQ(QMessageBox::Warning, boxes.shown[1].icon);
    EXPECT_TRUE(boxes.shown[1].text.startsWith("<qt>Ostrine will close now to finish the encryption process."));
    EXPECT_TRUE(boxes.shown[1].text.endsWith("as soon as you start using the new, encrypted wallet.</b></qt>"));

    model.reset();
    env.pwallet.reset(new CWallet(WalletFileEnv::WalletFile()));
    bool fFirstRun = false;
    ASSERT_EQ(WALLET_LOAD_OK, env.pwallet->LoadWallet(fFirstRun));
    model.reset(new WalletModel(env.pwallet.get(), options.get()));
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
}

TEST_F(PassphraseDialogTest, UnlockRetriesAfterAWrongPassphrase)
{
    Encrypt();
    auto dlg = Dialog(AskPassphraseDialog::ModeUnlock);
    ModalBoxAnswerer wrong({QMessageBox::Ok});
    bool fOpen = false;
    EXPECT_EQ(QDialog::Rejected, Run(dlg.get(), "wrong", "", "", &fOpen));
    EXPECT_TRUE(fOpen);
    ASSERT_EQ(1, wrong.shown.size());
    EXPECT_EQ("Wallet unlock failed", wrong.shown[0].title);
    EXPECT_EQ("The passphrase entered for the wallet decryption was incorrect.", wrong.shown[0].text);
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus()); // still locked after Cancel

    ModalBoxAnswerer none(QList<QMessageBox::StandardButton>{});
    EXPECT_EQ(QDialog::Accepted, Run(dlg.get(), PASS, "", "", &fOpen));
    EXPECT_FALSE(fOpen);
    EXPECT_TRUE(none.shown.isEmpty());
    EXPECT_EQ(WalletModel::EncryptedUnlocked, model->getEncryptionStatus());
}

// A record asking for more derivation rounds than the wallet accepts is refused with the wallet's
// reason, not as a wrong passphrase, and no lock is held while the box is open.
TEST_F(PassphraseDialogTest, UnlockOfADamagedMasterKeyShowsTheWalletsReason)
{
    model.reset();
    const std::string strFile = "mkeyrounds.dat";
    boost::filesystem::copy_file(boost::filesystem::path(OSTRINE_TEST_DATA_DIR) / "walletmkeyrounds.dat",
                                 GetDataDir() / strFile);
    boost::filesystem::permissions(GetDataDir() / strFile,
                                   boost::filesystem::owner_read | boost::filesystem::owner_write);
    env.pwallet.reset(new CWallet(strFile));
    bool fFirstRun = false;
    ASSERT_EQ(WALLET_LOAD_OK, env.pwallet->LoadWallet(fFirstRun));
    model.reset(new WalletModel(env.pwallet.get(), options.get()));
    ASSERT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());

    auto dlg = Dialog(AskPassphraseDialog::ModeUnlock);
    ModalBoxAnswerer boxes({QMessageBox::Ok});
    bool fMainHeld = true, fWalletHeld = true;
    boxes.onShown = [&](QMessageBox*) {
        fMainHeld = IsHeld(cs_main);
        fWalletHeld = IsHeld(env.pwallet->cs_wallet);
    };
    bool fOpen = false;
    EXPECT_EQ(QDialog::Rejected, Run(dlg.get(), "correct horse", "", "", &fOpen));
    EXPECT_TRUE(fOpen);
    ASSERT_EQ(1, boxes.shown.size());
    EXPECT_EQ("Wallet unlock failed", boxes.shown[0].title);
    EXPECT_EQ(QMessageBox::Critical, boxes.shown[0].icon);
    EXPECT_EQ("Error: The wallet's master key record 1 asks for 4294967295 derivation rounds, more than the "
              "200000000 this client accepts; the record is damaged.",
              boxes.shown[0].text.toStdString());
    EXPECT_FALSE(fMainHeld) << "cs_main held while the box was open";
    EXPECT_FALSE(fWalletHeld) << "cs_wallet held while the box was open";
    EXPECT_EQ(WalletModel::EncryptedLocked, model->getEncryptionStatus());
}

TEST_F(PassphraseDialogTest, DecryptAlwaysFails)
{
    Encrypt();
    auto dlg = Dialog(AskPassphraseDialog::ModeDecrypt);
    ModalBoxAnswerer boxes({QMessageBox::Ok});
    bool fOpen = false;
    Run(dlg.get(), PASS, "", "", &fOpen);
    EXPECT_TRUE(fOpen);
    ASSERT_EQ(1, boxes.shown.size());
    EXPECT_EQ("Wallet decryption failed", boxes.shown[0].title);
    EXPECT_EQ(QMessageBox::Critical, boxes.shown[0].icon);
}

TEST_F(PassphraseDialogTest, ChangePassphrase)
{
    Encrypt();
    auto dlg = Dialog(AskPassphraseDialog::ModeChangePassphrase);
    ModalBoxAnswerer wrong({QMessageBox::Ok});
    bool fOpen = false;
    Run(dlg.get(), "wrong", "new one", "new one", &fOpen);
    EXPECT_TRUE(fOpen);
    ASSERT_EQ(1, wrong.shown.size());
    EXPECT_EQ("Wallet encryption failed", wrong.shown[0].title);
    EXPECT_EQ("The passphrase entered for the wallet decryption was incorrect.", wrong.shown[0].text);

    ModalBoxAnswerer right({QMessageBox::Ok});
    EXPECT_EQ(QDialog::Accepted, Run(dlg.get(), PASS, "new one", "new one", &fOpen));
    ASSERT_EQ(1, right.shown.size());
    EXPECT_EQ("Wallet encrypted", right.shown[0].title);
    EXPECT_EQ("Wallet passphrase was successfully changed.", right.shown[0].text);
    EXPECT_EQ(QMessageBox::Information, right.shown[0].icon);
    EXPECT_FALSE(model->setWalletLocked(false, PassphraseString(PASS)));
    EXPECT_TRUE(model->setWalletLocked(false, PassphraseString("new one")));
}

TEST_F(PassphraseDialogTest, WithoutAModelOkDoesNothing)
{
    AskPassphraseDialog dlg(AskPassphraseDialog::ModeUnlock);
    dlg.show();
    Fill(&dlg, "x", "", "");
    dlg.accept();
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(PassphraseDialogTest, CapsLockIsGuessedFromTypedLetters)
{
    AskPassphraseDialog dlg(AskPassphraseDialog::ModeUnlock);
    dlg.show();
    QLineEdit* edit = Field(&dlg, 1);
    QLabel* caps = dlg.findChild<QLabel*>("capsLabel");
    const QString warning = "Warning: The Caps Lock key is on!";
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* text;
        bool fWarned;
    } steps[] = {
        {Qt::Key_A, Qt::NoModifier, "A", true},     // upper case without Shift
        {Qt::Key_1, Qt::NoModifier, "1", true},     // not a letter: no change
        {Qt::Key_A, Qt::NoModifier, "a", false},    // lower case without Shift
        {Qt::Key_A, Qt::ShiftModifier, "a", true},  // lower case with Shift
        {Qt::Key_A, Qt::ShiftModifier, "A", false}, // upper case with Shift
    };
    for (const auto& s : steps) {
        QTest::sendKeyEvent(QTest::Press, edit, s.key, QString(s.text), s.mods);
        EXPECT_EQ(s.fWarned ? warning : QString(), caps->text()) << s.text;
    }
    EXPECT_EQ("A1aaA", edit->text()); // the keys still reach the field

    // The Caps Lock key itself reaches the dialog and toggles the guess.
    QKeyEvent capsLock(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &capsLock);
    EXPECT_EQ(warning, caps->text());
    QApplication::sendEvent(&dlg, &capsLock);
    EXPECT_EQ(QString(), caps->text());
}

TEST_F(PassphraseDialogTest, FieldsTakeAtMost1024Characters)
{
    AskPassphraseDialog dlg(AskPassphraseDialog::ModeChangePassphrase);
    for (int n = 1; n <= 3; n++) {
        Field(&dlg, n)->setText(QString(1025, 'x'));
        EXPECT_EQ(1024, Field(&dlg, n)->text().size());
    }
}

TEST_F(PassphraseDialogTest, FieldsHoldOnlyBlanksWhenTheDialogGoes)
{
    auto dlg = Dialog(AskPassphraseDialog::ModeChangePassphrase);
    Fill(dlg.get(), "old secret", "new", "new!");
    QStringList lastTexts{"", "", ""};
    for (int n = 1; n <= 3; n++)
        QObject::connect(Field(dlg.get(), n), &QLineEdit::textChanged, [&lastTexts, n](const QString& text) { lastTexts[n - 1] = text; });
    dlg.reset();
    EXPECT_EQ((QStringList{"          ", "   ", "    "}), lastTexts);
}
