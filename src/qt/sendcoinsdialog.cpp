/*
 * Gathers recipients in a column of entry widgets and pays them in one wallet send. The layout is
 * itself the list of entries: counting, validating and clearing all walk it. A send validates the
 * entries, asks for confirmation, unlocks the wallet and sends, then empties the page on success
 * or shows a warning. Its dialogs keep processing events, so payment URIs arriving meanwhile wait
 * in recipientsDuringSend and are added afterwards.
 */
#include "qt/sendcoinsdialog.h"

#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/sendcoinsentry.h"
#include "qt/talvaneunits.h"
#include "qt/walletmodel.h"
#include "ui_sendcoinsdialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QStringList>

SendCoinsDialog::SendCoinsDialog(QWidget* parent) : QDialog(parent), ui(new Ui::SendCoinsDialog)
{
    ui->setupUi(this);
    addEntry();
    connect(ui->addButton, &QPushButton::clicked, this, &SendCoinsDialog::addEntry);
    connect(ui->clearButton, &QPushButton::clicked, this, &SendCoinsDialog::clear);
    fNewRecipientAllowed = true;
}

SendCoinsDialog::~SendCoinsDialog()
{
    delete ui;
}

void SendCoinsDialog::setModel(WalletModel* modelIn)
{
    model = modelIn;
    // Entries made earlier, such as the one from the constructor, receive the model here; later
    // ones get it in addEntry.
    for (int i = 0; i < entryCount(); ++i)
        entry(i)->setModel(model);
    if (model && model->getOptionsModel()) {
        qint64 balance, unconfirmed, immature;
        model->getBalances(balance, unconfirmed, immature);
        // Shows the present figures at once, since the signal connected below reports only later
        // changes.
        setBalance(balance, unconfirmed, immature);
        connect(model, &WalletModel::balanceChanged, this, &SendCoinsDialog::setBalance);
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &SendCoinsDialog::updateDisplayUnit);
    }
}

int SendCoinsDialog::entryCount() const
{
    return ui->entries->count();
}

// The index must be below entryCount, because itemAt returns null beyond it and the result is used
// unchecked.
SendCoinsEntry* SendCoinsDialog::entry(int index) const
{
    return qobject_cast<SendCoinsEntry*>(ui->entries->itemAt(index)->widget());
}

void SendCoinsDialog::on_sendButton_clicked()
{
    if (!model)
        return;
    QList<SendCoinsRecipient> recipients;
    bool valid = true;
    // Every entry is validated, so every faulty field turns red.
    for (int i = 0; i < entryCount(); ++i) {
        SendCoinsEntry* e = entry(i);
        if (e->validate())
            recipients.append(e->getValue());
        else
            valid = false;
    }
    // One faulty entry stops the whole send; the valid ones are not paid on their own.
    if (!valid || recipients.isEmpty())
        return;

    // Covers the whole attempt, including its result message; until it is set back, pasteEntry
    // queues recipients and leaves the page alone.
    fNewRecipientAllowed = false;
    runSendAttempt(recipients);
    fNewRecipientAllowed = true;

    // URIs that came in through the modal dialogs' event loops join the page now, in order.
    const QList<SendCoinsRecipient> arrived = recipientsDuringSend;
    // Emptied before the loop, which works on a copy: adding an entry processes events, so the
    // member list may change meanwhile.
    recipientsDuringSend.clear();
    for (const SendCoinsRecipient& recipient : arrived)
        pasteEntry(recipient);
}

void SendCoinsDialog::runSendAttempt(const QList<SendCoinsRecipient>& recipients)
{
    // Amounts in the question are always in OSN, whatever unit the page shows.
    QStringList formatted;
    for (const SendCoinsRecipient& rcp : recipients) {
        // The three texts are filled in by one call, so a label that contains %3 is not itself
        // taken for a placeholder.
        formatted.append(tr("<b>%1</b> to %2 (%3)")
                             .arg(TalvaneUnits::formatWithUnit(TalvaneUnits::OSN, rcp.amount),
                                  GUIUtil::HtmlEscape(rcp.label), rcp.address));
    }
    // Cancel is the default button, so pressing Enter by reflex does not send.
    const QMessageBox::StandardButton retval = QMessageBox::question(
        this, tr("Confirm send coins"), tr("Are you sure you want to send %1?").arg(formatted.join(tr(" and "))),
        QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (retval != QMessageBox::Yes)
        return;

    // A named object lives until the function returns, and so through sendCoins; an unnamed
    // temporary would be gone before the send.
    WalletModel::UnlockContext ctx(model->requestUnlock());
    if (!ctx.isValid())
        return; // the unlock was cancelled or refused

    const WalletModel::SendCoinsResult sendstatus = model->sendCoins(recipients);
    showSendResult(sendstatus.status, sendstatus.fee);
}

// An empty text means there is nothing to report. The fee is used only for OverBalanceWithFee.
QString SendCoinsDialog::sendResultText(int status, qint64 fee)
{
    switch (status) {
    case WalletModel::BadAmount:
        return tr("The amount to pay must be larger than 0.");
    case WalletModel::BadAddress:
        return tr("The recipient address is not valid, please recheck.");
    case WalletModel::OverBalance:
        return tr("The amount exceeds your balance.");
    case WalletModel::OverBalanceWithFee:
        return tr("The total exceeds your balance when the %1 transaction fee is included.")
            .arg(TalvaneUnits::formatWithUnit(TalvaneUnits::OSN, fee));
    case WalletModel::RepeatedAddress:
        return tr("Duplicate address found, can only send to each address once per send operation.");
    case WalletModel::CreateFailed:
        return tr("Error: Transaction creation failed!");
    case WalletModel::CommitFailed:
        return tr("Error: The transaction was rejected. This might happen if some of the coins in your wallet were "
                  "already spent, such as if you used a copy of wallet.dat and coins were spent in the copy but not "
                  "marked as spent here.");
    default: // SendOk, and UserAborted: the user declined the fee
        return QString();
    }
}

// Only success empties the page; after any other status the entries stay, so the user can correct
// them and try again.
void SendCoinsDialog::showSendResult(int status, qint64 fee)
{
    if (status == WalletModel::SendOk) {
        accept();
        return;
    }
    const QString text = sendResultText(status, fee);
    if (!text.isEmpty())
        QMessageBox::warning(this, tr("Send Coins"), text, QMessageBox::Ok, QMessageBox::Ok);
}

void SendCoinsDialog::clear()
{
    // takeAt only detaches the item from the layout, so the widget and the item must both be
    // deleted by hand.
    while (ui->entries->count()) {
        QLayoutItem* item = ui->entries->takeAt(0);
        delete item->widget();
        delete item;
    }
    addEntry();
    updateRemoveEnabled();
    ui->sendButton->setDefault(true);
}

// QDialog calls this on Escape. The base method is not called, so the page is emptied but stays
// open; accept works the same way.
void SendCoinsDialog::reject()
{
    clear();
}

void SendCoinsDialog::accept()
{
    clear();
}

SendCoinsEntry* SendCoinsDialog::addEntry()
{
    SendCoinsEntry* e = new SendCoinsEntry(this);
    e->setModel(model);
    ui->entries->addWidget(e);
    connect(e, &SendCoinsEntry::removeEntry, this, &SendCoinsDialog::removeEntry);
    updateRemoveEnabled();

    e->clear();
    e->setFocus();
    ui->scrollAreaWidgetContents->resize(ui->scrollAreaWidgetContents->sizeHint());
    // Lets the layout and the scroll bar take in the new entry; otherwise maximum() could still be
    // the old end and the entry would stay out of view. Other pending events run here too, so
    // callers must expect re-entry.
    QCoreApplication::processEvents();
    // Scroll to the new entry.
    if (QScrollBar* bar = ui->scrollArea->verticalScrollBar())
        bar->setValue(bar->maximum());
    return e;
}

void SendCoinsDialog::updateRemoveEnabled()
{
    // A sole entry cannot be removed, which keeps at least one on the page.
    const bool enabled = ui->entries->count() > 1;
    for (int i = 0; i < entryCount(); ++i)
        if (SendCoinsEntry* e = entry(i))
            e->setRemoveEnabled(enabled);
    // Rebuilt from the start, because the set of entries may have changed.
    setupTabChain(nullptr);
}

void SendCoinsDialog::removeEntry(SendCoinsEntry* e)
{
    // Deleting the widget also takes its item out of the layout, so the count is already lower
    // when the remove buttons are updated.
    delete e;
    updateRemoveEnabled();
}

// Links the entries from first to last, then the add and send buttons, and returns the last widget
// so that a caller can continue the chain.
QWidget* SendCoinsDialog::setupTabChain(QWidget* prev)
{
    for (int i = 0; i < entryCount(); ++i)
        if (SendCoinsEntry* e = entry(i))
            prev = e->setupTabChain(prev);
    QWidget::setTabOrder(prev, ui->addButton);
    QWidget::setTabOrder(ui->addButton, ui->sendButton);
    return ui->sendButton;
}

void SendCoinsDialog::placeRecipient(const SendCoinsRecipient& recipient, bool fAddressOnly)
{
    SendCoinsEntry* e = nullptr;
    // Replace the only entry while it is clear; otherwise add one.
    if (entryCount() == 1 && entry(0)->isClear())
        e = entry(0);
    if (!e)
        e = addEntry();
    if (fAddressOnly)
        e->setAddress(recipient.address);
    else
        e->setValue(recipient);
}

void SendCoinsDialog::setAddress(const QString& address)
{
    SendCoinsRecipient recipient;
    recipient.address = address;
    placeRecipient(recipient, true);
}

void SendCoinsDialog::pasteEntry(const SendCoinsRecipient& recipient)
{
    if (!fNewRecipientAllowed) {
        recipientsDuringSend.append(recipient);
        return;
    }
    placeRecipient(recipient, false);
}

// True means the URI was accepted, though during a send its recipient is only queued. On false the
// page is unchanged.
bool SendCoinsDialog::handleURI(const QString& uri)
{
    SendCoinsRecipient rv;
    if (!GUIUtil::parseTalvaneURI(uri, &rv))
        return false;
    // The address must belong to the running network.
    if (!WalletModel::validateAddress(rv.address))
        return false;
    pasteEntry(rv);
    return true;
}

void SendCoinsDialog::setBalance(qint64 balance, qint64 /*unconfirmedBalance*/, qint64 /*immatureBalance*/)
{
    if (model && model->getOptionsModel())
        ui->labelBalance->setText(TalvaneUnits::formatWithUnit(model->getOptionsModel()->getDisplayUnit(), balance));
}

void SendCoinsDialog::updateDisplayUnit()
{
    // The zeros fill parameters that setBalance ignores.
    if (model)
        setBalance(model->getBalance(), 0, 0);
}
