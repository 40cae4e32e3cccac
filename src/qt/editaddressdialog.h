// The small modal dialog that creates an address-book entry (a new receiving address from the
// key pool, or a typed sending address) or edits one (its label, and a sending entry's address).
// It works only through the address table model: new entries with addRow, edits through a
// widget mapper that writes the model's cells; it turns the model's edit status into messages.
//
// GUI thread only. The model is not owned and must outlive the dialog; the form and the mapper
// belong to the dialog.
#ifndef OSTRINE_QT_EDITADDRESSDIALOG_H
#define OSTRINE_QT_EDITADDRESSDIALOG_H

#include <QDialog>
#include <QString>

class AddressTableModel;
class QDataWidgetMapper;

namespace Ui {
class EditAddressDialog;
}

class EditAddressDialog : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        NewReceiving = 0, // the address comes from the key pool; the field is disabled
        NewSending = 1,
        EditReceiving = 2, // only the label can change
        EditSending = 3,
    };

    explicit EditAddressDialog(Mode mode, QWidget* parent = nullptr);
    ~EditAddressDialog() override;

    // Maps the label field to column Label and the address field to column Address.
    void setModel(AddressTableModel* model);
    // Shows a row of the address table model (a source row) in the two fields (edit modes).
    void loadRow(int row);

    // The resulting address: the generated one after an accepted NewReceiving, the typed one
    // after an accepted NewSending or edit. setAddress also fills the address field.
    QString getAddress() const { return address; }
    void setAddress(const QString& address);

public slots:
    // Saves and closes, or stays open and tells why it could not save.
    void accept() override;

private:
    bool saveCurrentRow();
    // The message for the model's last edit status; nothing for OK and NoChanges.
    void showEditStatus();

    Ui::EditAddressDialog* ui;
    QDataWidgetMapper* mapper;
    Mode mode;
    AddressTableModel* model = nullptr;
    QString address;
    // The last save in an edit mode had a cell that did not reach the wallet file (the mapper's
    // later cells overwrite the model's status, so the model's failure count tells).
    bool fWriteFailed = false;
};

#endif // OSTRINE_QT_EDITADDRESSDIALOG_H
