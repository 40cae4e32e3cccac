// One recipient row of the send page: the address to pay (typed, pasted or picked from the
// sending address book), an optional label under which the address joins the address book, and
// the amount. It fills the label from the book when a known address is typed, marks its faulty
// fields when asked to validate, and hands its contents over as a SendCoinsRecipient.
//
// GUI thread only. The wallet model is not owned; the form belongs to the entry. The send page
// creates, owns and deletes the entries.
#ifndef OSTRINE_QT_SENDCOINSENTRY_H
#define OSTRINE_QT_SENDCOINSENTRY_H

#include "qt/sendcoinsrecipient.h"

#include <QFrame>
#include <QString>

class WalletModel;

namespace Ui {
class SendCoinsEntry;
}

class SendCoinsEntry : public QFrame
{
    Q_OBJECT

public:
    // A valid address of the main network; the address field's hint shows its key on the running
    // network.
    static const char* const EXAMPLE_ADDRESS;

    explicit SendCoinsEntry(QWidget* parent = nullptr);
    ~SendCoinsEntry() override;

    // Keeps the model (display unit, address check, address book) and clears the entry.
    void setModel(WalletModel* model);
    // Marks the faulty fields; true when the amount is above 0 and the address is valid.
    bool validate();
    SendCoinsRecipient getValue();
    void setValue(const SendCoinsRecipient& value);
    void setAddress(const QString& address);
    // True exactly when the address is empty: a label or an amount alone do not count.
    bool isClear();
    void setFocus();
    // Chains the fields after prev; returns the last one (the amount's spin box).
    QWidget* setupTabChain(QWidget* prev);

public slots:
    void clear();
    void setRemoveEnabled(bool enabled);

signals:
    void removeEntry(SendCoinsEntry* entry);

private slots:
    void on_deleteButton_clicked();
    void on_payTo_textChanged(const QString& address);
    void on_addressBookButton_clicked();
    void on_pasteButton_clicked();
    void updateDisplayUnit();

private:
    Ui::SendCoinsEntry* ui;
    WalletModel* model = nullptr;
};

#endif // OSTRINE_QT_SENDCOINSENTRY_H
