/*
 * Edits one recipient's address, label and amount in a form and converts them from and to a
 * SendCoinsRecipient. Typing, pasting, picking and the setters all change the address field's
 * text, and that change triggers the label lookup in the model's address book. Without a model the
 * lookup, the picker, the model's address check and the display unit are skipped. getValue copies
 * the fields unchecked, so validate has to come first.
 */
#include "qt/sendcoinsentry.h"

#include "qt/addressbookpage.h"
#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/walletmodel.h"
#include "ui_sendcoinsentry.h"

#include <QApplication>
#include <QClipboard>

const char* const SendCoinsEntry::EXAMPLE_ADDRESS = "Vp2bLQsjjEsGYTebq25FktHYRZncL7sfif";

SendCoinsEntry::SendCoinsEntry(QWidget* parent) : QFrame(parent), ui(new Ui::SendCoinsEntry)
{
    // setupUi also connects the on_<widget>_<signal> slots by name; renaming a widget or slot
    // breaks the connection without a compile error.
    ui->setupUi(this);
    ui->addAsLabel->setPlaceholderText(tr("Enter a label for this address to add it to your address book"));
    ui->payTo->setPlaceholderText(tr("Enter a Ostrine address (e.g. %1)").arg(GUIUtil::exampleAddress(EXAMPLE_ADDRESS)));
    setFocusPolicy(Qt::TabFocus);
    setFocusProxy(ui->payTo);
    GUIUtil::setupAddressWidget(ui->payTo, this);
}

SendCoinsEntry::~SendCoinsEntry()
{
    delete ui;
}

void SendCoinsEntry::on_pasteButton_clicked()
{
    ui->payTo->setText(QApplication::clipboard()->text());
}

void SendCoinsEntry::on_addressBookButton_clicked()
{
    if (!model)
        return;
    AddressBookPage dlg(AddressBookPage::ModePickForSend, AddressBookPage::TabSending, this);
    dlg.setModel(model->getAddressTableModel());
    if (dlg.exec()) {
        ui->payTo->setText(dlg.pickedAddress());
        ui->payAmount->setFocus();
    }
}

void SendCoinsEntry::on_payTo_textChanged(const QString& address)
{
    if (!model)
        return;
    // A known address brings its label; an unknown one leaves what the user typed.
    const QString associatedLabel = model->getAddressTableModel()->labelForAddress(address);
    if (!associatedLabel.isEmpty())
        ui->addAsLabel->setText(associatedLabel);
}

void SendCoinsEntry::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (model && model->getOptionsModel())
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &SendCoinsEntry::updateDisplayUnit);
    clear();
}

void SendCoinsEntry::setRemoveEnabled(bool enabled)
{
    ui->deleteButton->setEnabled(enabled);
}

void SendCoinsEntry::clear()
{
    // The address goes first: emptying it can run the label lookup, and whatever that fills in is
    // wiped by the next line.
    ui->payTo->clear();
    ui->addAsLabel->clear();
    ui->payAmount->clear();
    ui->payTo->setFocus();
    updateDisplayUnit();
}

void SendCoinsEntry::on_deleteButton_clicked()
{
    emit removeEntry(this);
}

bool SendCoinsEntry::validate()
{
    bool retval = true;
    // Every check runs, so every faulty field is marked.
    if (!ui->payAmount->validate()) {
        retval = false;
    } else if (ui->payAmount->value() <= 0) {
        // Reached when the field's own check passed but the amount, for example 0, pays nothing.
        ui->payAmount->setValid(false);
        retval = false;
    }
    // Without a model the field's own input check alone decides.
    if (!ui->payTo->hasAcceptableInput() || (model && !model->validateAddress(ui->payTo->text()))) {
        ui->payTo->setValid(false);
        retval = false;
    }
    return retval;
}

SendCoinsRecipient SendCoinsEntry::getValue()
{
    SendCoinsRecipient rv;
    rv.address = ui->payTo->text();
    rv.label = ui->addAsLabel->text();
    rv.amount = ui->payAmount->value();
    return rv;
}

QWidget* SendCoinsEntry::setupTabChain(QWidget* prev)
{
    QWidget::setTabOrder(prev, ui->payTo);
    QWidget::setTabOrder(ui->payTo, ui->addressBookButton);
    QWidget::setTabOrder(ui->addressBookButton, ui->pasteButton);
    QWidget::setTabOrder(ui->pasteButton, ui->deleteButton);
    QWidget::setTabOrder(ui->deleteButton, ui->addAsLabel);
    return ui->payAmount->setupTabChain(ui->addAsLabel);
}

void SendCoinsEntry::setValue(const SendCoinsRecipient& value)
{
    // The address must precede the label, because its change may fill in the book's label. With
    // "Rent" in the book and an empty value.label, the field briefly holds "Rent" and ends empty:
    // the recipient's label wins.
    ui->payTo->setText(value.address);
    ui->addAsLabel->setText(value.label);
    ui->payAmount->setValue(value.amount);
}

void SendCoinsEntry::setAddress(const QString& address)
{
    ui->payTo->setText(address);
    ui->payAmount->setFocus();
}

bool SendCoinsEntry::isClear()
{
    return ui->payTo->text().isEmpty();
}

// Hides QWidget's non-virtual setFocus; a call through a QWidget pointer still reaches the address
// field by way of the focus proxy.
void SendCoinsEntry::setFocus()
{
    ui->payTo->setFocus();
}

void SendCoinsEntry::updateDisplayUnit()
{
    if (model && model->getOptionsModel())
        ui->payAmount->setDisplayUnit(model->getOptionsModel()->getDisplayUnit());
}
