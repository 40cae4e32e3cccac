// The address book, one kind of entry at a time: the sending tab lists other people's
// addresses, the receiving tab the wallet's own. As a wallet-view page (ModeEdit) the user adds,
// edits, copies, deletes and exports entries and hands an address on to the send page or the
// sign/verify dialog through the signals; as a modal picker (ModePickForSend) the user picks one
// address, read back with pickedAddress. The rows come from the address table model through a
// sort and filter proxy of the page's own that keeps only the tab's type.
//
// GUI thread only. The address table and options models are not owned and must outlive the page;
// the form is owned, the proxy, the context menu and its actions are the page's children.
#ifndef OSTRINE_QT_ADDRESSBOOKPAGE_H
#define OSTRINE_QT_ADDRESSBOOKPAGE_H

#include <QDialog>
#include <QModelIndex>
#include <QString>

class AddressTableModel;
class OptionsModel;
class QAction;
class QMenu;
class QPoint;
class QSortFilterProxyModel;

namespace Ui {
class AddressBookPage;
}

class AddressBookPage : public QDialog
{
    Q_OBJECT

public:
    enum Mode {
        ModePickForSend = 0, // a modal picker: the chosen address is returned
        ModeEdit = 1,        // a page of the wallet view: the entries are edited
    };

    enum Tabs {
        TabSending = 0,   // entries of type "S"
        TabReceiving = 1, // entries of type "R"
    };

    AddressBookPage(Mode mode, Tabs tab, QWidget* parent = nullptr);
    ~AddressBookPage() override;

    // Shows the model's entries of this tab, sorted by label; a null model leaves the page empty.
    void setModel(AddressTableModel* model);
    // Kept for the wallet view; nothing in the page reads it.
    void setOptionsModel(OptionsModel* optionsModel);
    // The address chosen in ModePickForSend; valid once the page ran and was accepted.
    QString pickedAddress() const { return returnValue; }

public slots:
    // A picker finishes with the selected address (rejected without one); a page never finishes.
    void done(int retval) override;

signals:
    void signMessage(QString addr);
    void verifyMessage(QString addr);
    void sendCoins(QString addr);

private slots:
    // Deletes the selected sending entry; the row leaves when the wallet's notice arrives.
    void on_deleteAddress_clicked();
    // Opens the new-address dialog; an accepted one's address is selected once its row arrives.
    void on_newAddress_clicked();
    void on_copyAddress_clicked();
    void on_signMessage_clicked();
    void on_verifyMessage_clicked();
    void onSendCoinsAction();
    void onCopyLabelAction();
    void onEditAction();
    void on_exportButton_clicked();
    // Enables and shows the buttons and the delete action for the selection and the tab.
    void selectionChanged();
    // Opens the context menu when the point lies on a row.
    void contextualMenu(const QPoint& point);
    // Selects the awaited new address when its row is the first one inserted.
    void selectNewAddress(const QModelIndex& parent, int begin, int end);

private:
    void setUpForMode();
    void setUpForTab();
    void buildContextMenu();
    // The Address cell's display text of each selected row (at most one).
    QStringList selectedAddresses() const;

    Ui::AddressBookPage* ui;
    AddressTableModel* model = nullptr;
    OptionsModel* optionsModel = nullptr;
    Mode mode;
    Tabs tab;
    QString returnValue;
    QSortFilterProxyModel* proxyModel = nullptr;
    QMenu* contextMenu = nullptr;
    QAction* deleteAction = nullptr;
    // Set by an accepted new-address dialog, cleared once that address's row is selected.
    QString newAddressToSelect;
};

#endif // OSTRINE_QT_ADDRESSBOOKPAGE_H
