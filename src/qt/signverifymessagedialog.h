// The two-tab dialog that signs a message with the key of one of the wallet's pay-to-key
// addresses and verifies anybody's signature against an address and a message. Signatures are
// the 65-byte compact recoverable form over the signed-message hash (the network's fixed prefix,
// then the message), shown in Base64, so they pass to and from the JSON-RPC commands.
//
// GUI thread only. The wallet model is not owned (the wallet view sets it and outlives the
// dialog); the form belongs to the dialog. Signing asks the model to unlock its wallet and then
// to sign with that wallet's key (the key store takes its own lock for the lookup; the key never
// leaves the model's call). Every outcome is told in the tab's status label.
#ifndef OSTRINE_QT_SIGNVERIFYMESSAGEDIALOG_H
#define OSTRINE_QT_SIGNVERIFYMESSAGEDIALOG_H

#include <QDialog>
#include <QString>

class CKeyID;
class CTalvaneAddress;
class QLabel;
class QValidatedLineEdit;
class WalletModel;

namespace Ui {
class SignVerifyMessageDialog;
}

class SignVerifyMessageDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SignVerifyMessageDialog(QWidget* parent = nullptr);
    ~SignVerifyMessageDialog() override;

    void setModel(WalletModel* model);
    // Fill the tab's address and move the focus to its message.
    void setAddress_SM(const QString& address);
    void setAddress_VM(const QString& address);
    // Make the tab current, and show the dialog when show is true.
    void showTab_SM(bool show);
    void showTab_VM(bool show);

protected:
    // A press or focus on a watched field clears the current tab's status; on the sign tab a
    // click into the signature selects it whole and is consumed.
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void on_addressBookButton_SM_clicked();
    void on_pasteButton_SM_clicked();
    void on_signMessageButton_SM_clicked();
    void on_copySignatureButton_SM_clicked();
    void on_clearButton_SM_clicked();
    void on_addressBookButton_VM_clicked();
    void on_verifyMessageButton_VM_clicked();
    void on_clearButton_VM_clicked();

private:
    enum Tab { TabSign = 0, TabVerify = 1 };

    // Parses the field's text as a key address of the running network into addr and keyID; on
    // failure marks the field red, reports why in status and returns false.
    bool readKeyAddress(QValidatedLineEdit* field, QLabel* status, CTalvaneAddress& addr, CKeyID& keyID);
    // Runs the address book picker on one of its tabs; the picked address, or empty.
    QString pickAddress(int addressBookTab);

    Ui::SignVerifyMessageDialog* ui;
    WalletModel* model = nullptr;
};

#endif // OSTRINE_QT_SIGNVERIFYMESSAGEDIALOG_H
