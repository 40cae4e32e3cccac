// The modal dialog that encrypts the wallet with a new passphrase, unlocks it, changes its
// passphrase or decrypts it, through the wallet model. It checks that the fields the mode needs
// are filled, asks before encrypting, reports each outcome in a message box (an unlock of a
// damaged master-key record with the wallet's reason), warns while Caps Lock seems to be on, and
// overwrites the typed passphrases in its fields when destroyed.
//
// GUI thread only. The wallet model is not owned and must outlive the dialog; the form belongs
// to the dialog. Passphrases leave the fields only as PassphraseString (wiped when freed).
#ifndef OSTRINE_QT_ASKPASSPHRASEDIALOG_H
#define OSTRINE_QT_ASKPASSPHRASEDIALOG_H

#include <QDialog>

class WalletModel;

namespace Ui {
class AskPassphraseDialog;
}

class AskPassphraseDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        ModeEncrypt = 0,          // ask a new passphrase twice (fields 2 and 3)
        ModeUnlock = 1,           // ask the passphrase (field 1)
        ModeChangePassphrase = 2, // ask the old passphrase and the new one twice
        ModeDecrypt = 3,          // ask the passphrase (field 1)
    };

    // The most characters a passphrase field takes.
    static const int MAX_PASSPHRASE_SIZE = 1024;

    explicit AskPassphraseDialog(Mode mode, QWidget* parent = nullptr);
    ~AskPassphraseDialog() override;

    void setModel(WalletModel* model);

public slots:
    // Runs the mode's operation; stays open on a wrong passphrase or a mismatched repetition.
    void accept() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    // OK is enabled exactly when the fields the mode needs are non-empty.
    void textChanged();

private:
    void acceptEncrypt();
    void acceptChangePassphrase();
    void showCapsWarning();

    Ui::AskPassphraseDialog* ui;
    const Mode mode;
    WalletModel* model = nullptr;
    bool fCapsLock = false;
};

#endif // OSTRINE_QT_ASKPASSPHRASEDIALOG_H
