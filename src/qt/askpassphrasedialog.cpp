// The passphrase dialog's modes, its checks and boxes, and the Caps Lock guess.
#include "qt/askpassphrasedialog.h"
#include "ui_askpassphrasedialog.h"

#include "qt/walletmodel.h"
#include "util/allocators.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>

namespace {

// The field's text as UTF-8 up to its first NUL, in a buffer reserved for the most a field takes,
// so that no copy of the passphrase is left behind in a reallocation.
PassphraseString FieldPassphrase(const QLineEdit* edit)
{
    PassphraseString str;
    str.reserve(AskPassphraseDialog::MAX_PASSPHRASE_SIZE);
    QByteArray bytes = edit->text().toUtf8();
    // The count stops at the first NUL and never passes the array's size: for "abc", NUL, "def"
    // the size is 7 and strnlen gives 3, so str becomes "abc".
    str.assign(bytes.constData(), strnlen(bytes.constData(), size_t(bytes.size())));
    // Must follow the assign, which reads from bytes. The array is this function's own, so fill
    // overwrites this UTF-8 copy in place and does not detach to a new one.
    bytes.fill('\0');
    return str;
}

} // namespace

AskPassphraseDialog::AskPassphraseDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::AskPassphraseDialog), mode(modeIn)
{
    ui->setupUi(this);
    // The filter lets the dialog see a key press before the field handles it, which eventFilter
    // needs for its Caps Lock guess.
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3}) {
        edit->setMaxLength(MAX_PASSPHRASE_SIZE);
        edit->installEventFilter(this);
    }

    switch (mode) {
    case ModeEncrypt:
        ui->warningLabel->setText(tr("Enter the new passphrase to the wallet.<br/>Please use a passphrase of <b>10 or more random characters</b>, or <b>eight or more words</b>."));
        // Hidden, not removed: accept still reads passEdit1 in this mode and gets an empty old
        // passphrase, which acceptEncrypt does not use.
        ui->passLabel1->hide();
        ui->passEdit1->hide();
        setWindowTitle(tr("Encrypt wallet"));
        break;
    case ModeUnlock:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to unlock the wallet."));
        setWindowTitle(tr("Unlock wallet"));
        break;
    case ModeDecrypt:
        ui->warningLabel->setText(tr("This operation needs your wallet passphrase to decrypt the wallet."));
        setWindowTitle(tr("Decrypt wallet"));
        break;
    case ModeChangePassphrase:
        setWindowTitle(tr("Change passphrase"));
        ui->warningLabel->setText(tr("Enter the old and new passphrase to the wallet."));
        break;
    }
    // Leaves field 1 alone on show. ModeEncrypt hid that field above and keeps 2 and 3, while
    // ModeChangePassphrase shows all three.
    if (mode == ModeUnlock || mode == ModeDecrypt) {
        ui->passLabel2->hide();
        ui->passEdit2->hide();
        ui->passLabel3->hide();
        ui->passEdit3->hide();
    }
    // No signal is connected yet, so OK gets its first state by a direct call; while a needed
    // field is empty it starts disabled.
    textChanged();
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3})
        connect(edit, &QLineEdit::textChanged, this, &AskPassphraseDialog::textChanged);
}

AskPassphraseDialog::~AskPassphraseDialog()
{
    // Overwrite what was typed before the fields go.
    for (QLineEdit* edit : {ui->passEdit1, ui->passEdit2, ui->passEdit3})
        edit->setText(QString(edit->text().size(), ' '));
    // Must stay after the loop: setText can emit textChanged, and the connected slot reads the
    // fields and the button box through ui.
    delete ui;
}

// Call this before the dialog is used: until a model is set, accept returns at once and OK does
// nothing.
void AskPassphraseDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
}

// Replaces the base slot that OK would trigger, so the dialog closes as accepted only where
// QDialog::accept is called by its qualified name. A branch that shows an error and breaks leaves
// the dialog open with its text, ready for another try.
void AskPassphraseDialog::accept()
{
    if (!model)
        return;
    // Wiped when they go out of scope, on every path.
    const PassphraseString oldpass = FieldPassphrase(ui->passEdit1);
    switch (mode) {
    case ModeEncrypt:
        acceptEncrypt();
        break;
    case ModeUnlock: {
        // A damaged record is refused with its reason, not as a wrong passphrase; the text is a
        // copy, so no wallet lock is held while the box is open.
        const QString strDamage = model->masterKeyDamage();
        // An empty text means that no damage was reported. The test comes before the unlock
        // attempt, whose plain true or false could not tell damage from a wrong passphrase.
        if (!strDamage.isEmpty()) {
            QMessageBox::critical(this, tr("Wallet unlock failed"), strDamage);
            break;
        }
        // The first argument is the wanted locked state, so false asks to unlock.
        if (!model->setWalletLocked(false, oldpass)) {
            QMessageBox::critical(this, tr("Wallet unlock failed"),
                tr("The passphrase entered for the wallet decryption was incorrect."));
        } else {
            QDialog::accept();
        }
        break;
    }
    case ModeDecrypt:
        // Here false asks to decrypt, with the current passphrase; acceptEncrypt calls the same
        // method with true and the new one.
        if (!model->setWalletEncrypted(false, oldpass)) {
            QMessageBox::critical(this, tr("Wallet decryption failed"),
                tr("The passphrase entered for the wallet decryption was incorrect."));
        } else {
            QDialog::accept();
        }
        break;
    case ModeChangePassphrase:
        acceptChangePassphrase();
        break;
    }
}

// Runs in a fixed order: empty check, confirmation, comparison of the two entries, then the
// encryption itself. The wallet is not touched before the last step, and a mismatch is told only
// after the user has answered Yes.
void AskPassphraseDialog::acceptEncrypt()
{
    const PassphraseString newpass = FieldPassphrase(ui->passEdit2);
    const PassphraseString newpass2 = FieldPassphrase(ui->passEdit3);
    // OK is enabled by the fields' raw text, but FieldPassphrase cuts at a NUL, so a passphrase
    // can still be empty here.
    if (newpass.empty() || newpass2.empty())
        return;
    // Cancel is the default button, so pressing Enter by reflex does not start the encryption.
    const QMessageBox::StandardButton retval = QMessageBox::question(this, tr("Confirm wallet encryption"),
        tr("Warning: If you encrypt your wallet and lose your passphrase, you will <b>LOSE ALL OF YOUR OSTRINES</b>!") +
            "<br><br>" + tr("Are you sure you wish to encrypt your wallet?"),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    // Any answer but Yes closes the whole dialog as rejected, unlike a mismatch, which keeps it
    // open for correction.
    if (retval != QMessageBox::Yes) {
        reject();
        return;
    }
    if (newpass != newpass2) {
        QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
        return;
    }
    if (model->setWalletEncrypted(true, newpass)) {
        QMessageBox::warning(this, tr("Wallet encrypted"),
            "<qt>" +
                tr("Ostrine will close now to finish the encryption process. Remember that encrypting your wallet cannot fully protect your coins from being stolen by malware infecting your computer.") +
                "<br><br><b>" +
                tr("IMPORTANT: Any previous backups you have made of your wallet file should be replaced with the newly generated, encrypted wallet file. For security reasons, previous backups of the unencrypted wallet file will become useless as soon as you start using the new, encrypted wallet.") +
                "</b></qt>");
        // Only asks the event loop to end; control comes back here, so the QDialog::accept below
        // still runs and closes the dialog first.
        QCoreApplication::quit();
    } else {
        QMessageBox::critical(this, tr("Wallet encryption failed"),
            tr("Wallet encryption failed due to an internal error. Your wallet was not encrypted."));
    }
    QDialog::accept();
}

// Compares the two new entries before it calls the model, so a typing slip in the repetition never
// reaches the wallet. After a mismatch or a failed change the dialog stays open; only a successful
// change accepts it.
void AskPassphraseDialog::acceptChangePassphrase()
{
    const PassphraseString oldpass = FieldPassphrase(ui->passEdit1);
    const PassphraseString newpass = FieldPassphrase(ui->passEdit2);
    const PassphraseString newpass2 = FieldPassphrase(ui->passEdit3);
    if (newpass != newpass2) {
        QMessageBox::critical(this, tr("Wallet encryption failed"), tr("The supplied passphrases do not match."));
        return;
    }
    if (model->changePassphrase(oldpass, newpass)) {
        QMessageBox::information(this, tr("Wallet encrypted"), tr("Wallet passphrase was successfully changed."));
        QDialog::accept();
    } else {
        QMessageBox::critical(this, tr("Wallet encryption failed"),
            tr("The passphrase entered for the wallet decryption was incorrect."));
    }
}

void AskPassphraseDialog::textChanged()
{
    // Only emptiness counts here: "a" in field 2 and "b" in field 3 enable OK in ModeEncrypt, and
    // the mismatch is found later by acceptEncrypt.
    bool acceptable = false;
    switch (mode) {
    case ModeEncrypt:
        acceptable = !ui->passEdit2->text().isEmpty() && !ui->passEdit3->text().isEmpty();
        break;
    case ModeUnlock:
    case ModeDecrypt:
        acceptable = !ui->passEdit1->text().isEmpty();
        break;
    case ModeChangePassphrase:
        acceptable = !ui->passEdit1->text().isEmpty() && !ui->passEdit2->text().isEmpty() &&
                     !ui->passEdit3->text().isEmpty();
        break;
    }
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(acceptable);
}

// Shows or clears the label from fCapsLock alone, so call it after each change of that flag.
void AskPassphraseDialog::showCapsWarning()
{
    ui->capsLabel->setText(fCapsLock ? tr("Warning: The Caps Lock key is on!") : QString());
}

bool AskPassphraseDialog::event(QEvent* event)
{
    // Keys the focused field does not take, the Caps Lock key among them, reach the dialog.
    if (event->type() == QEvent::KeyPress) {
        QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        // The flag starts as false without asking the system, so this toggle is relative to a
        // guess. If Caps Lock was already on when the dialog opened, the first press sets the flag
        // although the lock went off; the next letter typed in a field corrects it.
        if (ke->key() == Qt::Key_CapsLock)
            fCapsLock = !fCapsLock;
        showCapsWarning();
    }
    // The base class still gets the event, as the dialog's own handling of keys such as Escape
    // depends on it.
    return QDialog::event(event);
}

bool AskPassphraseDialog::eventFilter(QObject* object, QEvent* event)
{
    // A letter whose case disagrees with Shift means Caps Lock is on.
    if (event->type() == QEvent::KeyPress) {
        QKeyEvent* ke = static_cast<QKeyEvent*>(event);
        const QString str = ke->text();
        // Keys such as the arrows carry no text and say nothing about Caps Lock.
        if (!str.isEmpty()) {
            const QChar ch = str.at(0);
            const bool fShift = (ke->modifiers() & Qt::ShiftModifier) != 0;
            // "a" with Shift or "A" without it sets the flag; "A" with Shift or "a" without it
            // takes the next branch and clears it. A digit matches neither branch and leaves the
            // last guess standing.
            if ((fShift && ch >= 'a' && ch <= 'z') || (!fShift && ch >= 'A' && ch <= 'Z')) {
                fCapsLock = true;
                showCapsWarning();
            } else if (ch.isLetter()) {
                fCapsLock = false;
                showCapsWarning();
            }
        }
    }
    // The filter only looks at the key and does not consume it, so the field still receives the
    // character.
    return QDialog::eventFilter(object, event);
}
