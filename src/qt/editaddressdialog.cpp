/*
 * Lets the user fill in a label and an address and hands them to the address table model in one of
 * two ways. The new modes pass the field texts to addRow and take the address it returns; the edit
 * modes submit the mapper, then ask the model what became of the cells. saveCurrentRow reduces
 * both to a yes or no, on which accept either closes the dialog or lets showEditStatus explain.
 * Call setModel before loadRow, as the mapper has nothing to show without it.
 */
#include "qt/editaddressdialog.h"

#include "qt/addresstablemodel.h"
#include "qt/guiutil.h"
#include "ui_editaddressdialog.h"

#include <QDataWidgetMapper>
#include <QMessageBox>

EditAddressDialog::EditAddressDialog(Mode modeIn, QWidget* parent)
    : QDialog(parent), ui(new Ui::EditAddressDialog), mapper(nullptr), mode(modeIn)
{
    ui->setupUi(this);
    GUIUtil::setupAddressWidget(ui->addressEdit, this);

    switch (mode) {
    case NewReceiving:
        setWindowTitle(tr("New receiving address"));
        ui->addressEdit->setEnabled(false);
        break;
    case NewSending:
        setWindowTitle(tr("New sending address"));
        break;
    case EditReceiving:
        setWindowTitle(tr("Edit receiving address"));
        ui->addressEdit->setEnabled(false);
        break;
    case EditSending:
        setWindowTitle(tr("Edit sending address"));
        break;
    }

    mapper = new QDataWidgetMapper(this);
    // Typed text stays in the fields until saveCurrentRow submits it, so cancelling leaves the
    // model unchanged. The automatic policy would write a cell as soon as its field lost focus.
    mapper->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
}

EditAddressDialog::~EditAddressDialog()
{
    delete ui;
}

void EditAddressDialog::setModel(AddressTableModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;
    // Must come before the mappings: setting a model on the mapper clears the ones it has.
    mapper->setModel(model);
    mapper->addMapping(ui->labelEdit, AddressTableModel::Label);
    mapper->addMapping(ui->addressEdit, AddressTableModel::Address);
}

// Moving the mapper to the row is what fills the two fields from the model.
void EditAddressDialog::loadRow(int row)
{
    mapper->setCurrentIndex(row);
}

void EditAddressDialog::setAddress(const QString& addressIn)
{
    address = addressIn;
    ui->addressEdit->setText(addressIn);
}

bool EditAddressDialog::saveCurrentRow()
{
    if (!model)
        return false;
    switch (mode) {
    case NewReceiving:
    case NewSending:
        // An empty result means that no entry was added, and the return at the end turns it into
        // false.
        address = model->addRow(mode == NewSending ? AddressTableModel::Send : AddressTableModel::Receive,
                                ui->labelEdit->text(), ui->addressEdit->text());
        break;
    case EditReceiving:
    case EditSending:
        // The mapper reports success once both cells went to the model, also when the model
        // refused the address cell: its edit status tells, and a refused address is not saved.
        const int nWriteFailuresBefore = model->writeFailures();
        if (mapper->submit()) {
            // Compares counts, not a status: 3 failures before and 4 after mean that a cell of
            // this submit was not written, even if a later cell succeeded.
            fWriteFailed = model->writeFailures() != nWriteFailuresBefore;
            if (fWriteFailed)
                return false;
            const AddressTableModel::AddressEditStatus status = model->lastEditStatus();
            if (status == AddressTableModel::AddressInvalid || status == AddressTableModel::AddressDuplicate)
                return false;
            address = ui->addressEdit->text();
        }
        break;
    }
    return !address.isEmpty();
}

// Without a model nothing happens and the dialog stays open.
void EditAddressDialog::accept()
{
    if (!model)
        return;
    if (saveCurrentRow()) {
        QDialog::accept();
        return;
    }
    showEditStatus();
}

void EditAddressDialog::showEditStatus()
{
    // A failed write takes precedence over the model's status, which a later cell may have
    // replaced.
    const AddressTableModel::AddressEditStatus status = fWriteFailed ? AddressTableModel::WriteFailed : model->lastEditStatus();
    // Cleared once read, so that an old write failure does not mask the status of the next
    // attempt.
    fWriteFailed = false;
    switch (status) {
    case AddressTableModel::OK:
    case AddressTableModel::NoChanges:
        break;
    case AddressTableModel::AddressInvalid:
        QMessageBox::warning(this, windowTitle(),
                             tr("The entered address \"%1\" is not a valid Ostrine address.").arg(ui->addressEdit->text()),
                             QMessageBox::Ok, QMessageBox::Ok);
        break;
    case AddressTableModel::AddressDuplicate:
        QMessageBox::warning(this, windowTitle(),
                             tr("The entered address \"%1\" is already in the address book.").arg(ui->addressEdit->text()),
                             QMessageBox::Ok, QMessageBox::Ok);
        break;
    case AddressTableModel::UnlockFailed:
        QMessageBox::critical(this, windowTitle(), tr("Could not unlock wallet."), QMessageBox::Ok, QMessageBox::Ok);
        break;
    case AddressTableModel::KeyGenerationFailed:
        QMessageBox::critical(this, windowTitle(), tr("New key generation failed."), QMessageBox::Ok, QMessageBox::Ok);
        break;
    case AddressTableModel::WriteFailed:
        QMessageBox::critical(this, windowTitle(), tr("The address book entry could not be written to the wallet file."),
                              QMessageBox::Ok, QMessageBox::Ok);
        break;
    }
}
