/*
 * Drives the signing and verifying tabs from button clicks. In both, readKeyAddress turns the
 * address text into a key id, the message is read as plain text in UTF-8, and Report writes the
 * outcome into the tab's own label. Signing needs a wallet model and a valid unlock context;
 * verifying needs neither and falls back to the free function VerifyMessage. Addresses chosen in
 * the book or pasted go through setAddress_SM or setAddress_VM, which move the focus on to the
 * message. The event filter on the six input and output fields clears an old status as soon as the
 * user returns to one of them.
 */
#include "qt/signverifymessagedialog.h"

#include "crypto/signedmessage.h"
#include "qt/addressbookpage.h"
#include "qt/guiutil.h"
#include "qt/walletmodel.h"
#include "script/base58.h"
#include "ui_signverifymessagedialog.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

#include <string>
#include <vector>

namespace {

// A main-network pay-to-key address; the hints show its key on the running network.
const char* const SAMPLE_ADDRESS = "VcGBX8Ho9n2YKUr4r5aS2NPPEESGLdsBm7";
// A compact signature, 65 bytes, in base64.
const int SIGNATURE_CHARS = 88;

// Style first, then text, as the status labels always change.
void Report(QLabel* label, bool fSuccess, const QString& text)
{
    label->setStyleSheet(fSuccess ? "QLabel { color: green; }" : "QLabel { color: red; }");
    label->setText(text);
}

QString NoBreak(const QString& text)
{
    // The tags make the text rich text that does not wrap, so text must itself be valid as markup;
    // the callers pass short fixed messages.
    return QString("<nobr>") + text + QString("</nobr>");
}

// SIGNATURE_CHARS of the widest base64 character in the field's font: no signature is wider.
QString WidestSignature(const QFontMetrics& metrics)
{
    // The padding character = belongs to the set as well, since 65 bytes leave a remainder of two:
    // 21 full groups give 84 characters and the last group gives three more and one =, 88 in all.
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=");
    QChar widest = alphabet[0];
    for (QChar c : alphabet)
        if (metrics.horizontalAdvance(c) > metrics.horizontalAdvance(widest))
            widest = c;
    return QString(SIGNATURE_CHARS, widest);
}

} // namespace

SignVerifyMessageDialog::SignVerifyMessageDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::SignVerifyMessageDialog)
{
    // Creates the fields, so it comes before any other use of ui.
    ui->setupUi(this);

    // Worked out once for the placeholders and the tool tips. A tool tip that does not contain
    // SAMPLE_ADDRESS letter for letter stays as the form has it.
    const QString example = GUIUtil::exampleAddress(SAMPLE_ADDRESS);
    const QString addressPlaceholder = tr("Enter a Ostrine address (e.g. %1)").arg(example);
    ui->addressIn_SM->setPlaceholderText(addressPlaceholder);
    // The form's tool tips name the main-network sample.
    for (QWidget* field : {(QWidget*)ui->addressIn_SM, (QWidget*)ui->addressIn_VM})
        field->setToolTip(field->toolTip().replace(QLatin1String(SAMPLE_ADDRESS), example));
    ui->signatureOut_SM->setPlaceholderText(tr("Click \"Sign Message\" to generate signature"));
    ui->addressIn_VM->setPlaceholderText(addressPlaceholder);
    ui->signatureIn_VM->setPlaceholderText(tr("Enter Ostrine signature"));

    GUIUtil::setupAddressWidget(ui->addressIn_SM, this);
    GUIUtil::setupAddressWidget(ui->addressIn_VM, this);

    // The buttons are not watched, so pressing one does not by itself wipe the status its handler
    // has written.
    for (QWidget* widget : {(QWidget*)ui->addressIn_SM, (QWidget*)ui->messageIn_SM, (QWidget*)ui->signatureOut_SM,
                            (QWidget*)ui->addressIn_VM, (QWidget*)ui->messageIn_VM, (QWidget*)ui->signatureIn_VM})
        widget->installEventFilter(this);

    // The fonts are set before the minimum widths below, because those are measured with each
    // field's current font.
    ui->signatureOut_SM->setFont(GUIUtil::talvaneAddressFont());
    ui->signatureIn_VM->setFont(GUIUtil::talvaneAddressFont());
    // A signature is 88 characters of base64; both fields show one whole beside their buttons.
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{ui->signatureOut_SM, ui->signatureIn_VM})
        field->setMinimumWidth(GUIUtil::lineEditTextWidth(field, WidestSignature(field->fontMetrics())));
}

SignVerifyMessageDialog::~SignVerifyMessageDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with its
    // base class.
    delete ui;
}

void SignVerifyMessageDialog::setModel(WalletModel* modelIn)
{
    // May be null: the handlers test the pointer before they use it.
    model = modelIn;
}

void SignVerifyMessageDialog::setAddress_SM(const QString& address)
{
    ui->addressIn_SM->setText(address);
    ui->messageIn_SM->setFocus();
}

void SignVerifyMessageDialog::setAddress_VM(const QString& address)
{
    ui->addressIn_VM->setText(address);
    ui->messageIn_VM->setFocus();
}

void SignVerifyMessageDialog::showTab_SM(bool show)
{
    // The index has to match the order of the pages in the form. With show false only the page
    // changes; a dialog already on screen is not hidden.
    ui->tabWidget->setCurrentIndex(TabSign);
    if (show)
        this->show();
}

void SignVerifyMessageDialog::showTab_VM(bool show)
{
    ui->tabWidget->setCurrentIndex(TabVerify);
    if (show)
        this->show();
}

QString SignVerifyMessageDialog::pickAddress(int addressBookTab)
{
    // No model, no address table and a cancelled picker all give an empty string, which the
    // callers take as "leave the field alone", so an address already typed survives.
    if (!model || !model->getAddressTableModel())
        return QString();
    AddressBookPage picker(AddressBookPage::ModePickForSend, (AddressBookPage::Tabs)addressBookTab, this);
    picker.setModel(model->getAddressTableModel());
    if (picker.exec() != QDialog::Accepted)
        return QString();
    return picker.pickedAddress();
}

void SignVerifyMessageDialog::on_addressBookButton_SM_clicked()
{
    const QString address = pickAddress(AddressBookPage::TabReceiving);
    if (!address.isEmpty())
        setAddress_SM(address);
}

void SignVerifyMessageDialog::on_addressBookButton_VM_clicked()
{
    const QString address = pickAddress(AddressBookPage::TabSending);
    if (!address.isEmpty())
        setAddress_VM(address);
}

void SignVerifyMessageDialog::on_pasteButton_SM_clicked()
{
    setAddress_SM(QApplication::clipboard()->text(QClipboard::Clipboard));
}

void SignVerifyMessageDialog::on_copySignatureButton_SM_clicked()
{
    // With no signature shown this puts an empty text on the clipboard, replacing what was there.
    QApplication::clipboard()->setText(ui->signatureOut_SM->text(), QClipboard::Clipboard);
}

void SignVerifyMessageDialog::on_clearButton_SM_clicked()
{
    ui->addressIn_SM->clear();
    ui->messageIn_SM->clear();
    ui->signatureOut_SM->clear();
    ui->statusLabel_SM->clear();
    ui->addressIn_SM->setFocus();
}

void SignVerifyMessageDialog::on_clearButton_VM_clicked()
{
    ui->addressIn_VM->clear();
    ui->signatureIn_VM->clear();
    ui->messageIn_VM->clear();
    ui->statusLabel_VM->clear();
    ui->addressIn_VM->setFocus();
}

bool SignVerifyMessageDialog::readKeyAddress(QValidatedLineEdit* field, QLabel* status, CTalvaneAddress& addr, CKeyID& keyID)
{
    addr.SetString(field->text().toStdString());
    QString failure;
    // Validity is tested first to tell two failures apart: text that is no address at all, and a
    // proper address, such as one of a script, that has no key to sign or verify with. On success
    // neither the field nor the status is touched.
    if (!addr.IsValid())
        failure = tr("The entered address is invalid.");
    else if (!addr.GetKeyID(keyID))
        failure = tr("The entered address does not refer to a key.");
    else
        return true;
    field->setValid(false);
    Report(status, false, failure + " " + tr("Please check the address and try again."));
    return false;
}

void SignVerifyMessageDialog::on_signMessageButton_SM_clicked()
{
    // No earlier signature stays shown, whatever the outcome.
    ui->signatureOut_SM->clear();

    CTalvaneAddress addr;
    CKeyID keyID;
    if (!readKeyAddress(ui->addressIn_SM, ui->statusLabel_SM, addr, keyID))
        return;

    // Held to the end of the handler: a wallet it unlocked is locked again on every path.
    WalletModel::UnlockContext ctx(model ? model->requestUnlock() : WalletModel::UnlockContext(nullptr, false, false));
    // Also the way out without a model, whose context is built with false flags; model is
    // dereferenced further down, so nothing may pass here without one.
    if (!ctx.isValid()) {
        Report(ui->statusLabel_SM, false, tr("Wallet unlock was cancelled."));
        return;
    }

    // The text is not trimmed, so trailing blanks and line breaks are signed too. Verification has
    // to convert in the same way: "é" is two bytes in UTF-8, and a single differing byte gives
    // another hash.
    const std::string strMessage = ui->messageIn_SM->document()->toPlainText().toStdString();
    std::string strSignature;
    // Both failures return, leaving the signature field empty as cleared at the start; only
    // MessageSigned goes on to fill it.
    switch (model->signMessage(keyID, strMessage, strSignature)) {
    case WalletModel::MessageKeyUnavailable:
        Report(ui->statusLabel_SM, false, tr("Private key for the entered address is not available."));
        return;
    case WalletModel::MessageSignFailed:
        Report(ui->statusLabel_SM, false, NoBreak(tr("Message signing failed.")));
        return;
    case WalletModel::MessageSigned:
        break;
    }

    Report(ui->statusLabel_SM, true, NoBreak(tr("Message signed.")));
    ui->signatureOut_SM->setText(QString::fromStdString(strSignature));
}

void SignVerifyMessageDialog::on_verifyMessageButton_VM_clicked()
{
    CTalvaneAddress addr;
    CKeyID keyID;
    if (!readKeyAddress(ui->addressIn_VM, ui->statusLabel_VM, addr, keyID))
        return;

    const std::string strSignature = ui->signatureIn_VM->text().toStdString();
    const std::string strMessage = ui->messageIn_VM->document()->toPlainText().toStdString();
    // Anybody's signature verifies, also where no wallet model is set.
    const MessageVerifyResult result = model ? model->verifyMessage(keyID, strSignature, strMessage)
                                             : VerifyMessage(keyID, strSignature, strMessage);
    // The key is recovered from the signature and the message, then compared with the address. The
    // first two failures mark the signature field, as no key came out of it.
    switch (result) {
    case MessageVerifyResult::MALFORMED_BASE64:
        ui->signatureIn_VM->setValid(false);
        Report(ui->statusLabel_VM, false,
               tr("The signature could not be decoded.") + " " + tr("Please check the signature and try again."));
        return;
    case MessageVerifyResult::NO_KEY_RECOVERED:
        ui->signatureIn_VM->setValid(false);
        Report(ui->statusLabel_VM, false,
               tr("The signature did not match the message digest.") + " " + tr("Please check the signature and try again."));
        return;
    // No field is marked, since the address, the message or the signature may be the wrong one. An
    // altered message usually ends here: recovery still yields a key, but not the one behind
    // keyID.
    case MessageVerifyResult::OTHER_KEY:
        Report(ui->statusLabel_VM, false, NoBreak(tr("Message verification failed.")));
        return;
    case MessageVerifyResult::VERIFIED:
        break;
    }
    Report(ui->statusLabel_VM, true, NoBreak(tr("Message verified.")));
}

bool SignVerifyMessageDialog::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn) {
        // The current tab decides which label is cleared, not the object, as fields can be clicked
        // only on the visible page.
        if (ui->tabWidget->currentIndex() == TabSign) {
            ui->statusLabel_SM->clear();
            if (object == ui->signatureOut_SM) {
                ui->signatureOut_SM->selectAll();
                // Passing the press on would let the line edit place its cursor and drop the
                // selection just made.
                return true;
            }
        } else if (ui->tabWidget->currentIndex() == TabVerify) {
            ui->statusLabel_VM->clear();
        }
    }
    return QDialog::eventFilter(object, event);
}
