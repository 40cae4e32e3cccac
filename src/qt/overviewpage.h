// The first page of a wallet view: the three balances, the three most recent transactions
// (painted by TxViewDelegate), an "out of sync" mark beside both panels while the chain is not up
// to date, and the node's warnings in a banner. A click on a recent transaction is passed on as
// an index of the transaction table model.
//
// GUI thread only. The client and wallet models are not owned and must outlive the page; the
// form, the delegate and the filter belong to the page.
#ifndef OSTRINE_QT_OVERVIEWPAGE_H
#define OSTRINE_QT_OVERVIEWPAGE_H

#include <QAbstractItemDelegate>
#include <QModelIndex>
#include <QWidget>

class ClientModel;
class TransactionFilterProxy;
class WalletModel;

namespace Ui {
class OverviewPage;
}

// Paints one recent transaction: its icon, the date and amount on the upper line and the
// address on the lower one. The amount is red when negative, grey and bracketed while
// unconfirmed.
class TxViewDelegate : public QAbstractItemDelegate
{
    Q_OBJECT

public:
    explicit TxViewDelegate(QObject* parent = nullptr) : QAbstractItemDelegate(parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The display unit of the amounts (TalvaneUnits::Unit).
    int unit = 0;
};

class OverviewPage : public QWidget
{
    Q_OBJECT

public:
    explicit OverviewPage(QWidget* parent = nullptr);
    ~OverviewPage() override;

    void setClientModel(ClientModel* model);
    void setWalletModel(WalletModel* model);
    // Shows or hides both "(out of sync)" marks.
    void showOutOfSyncWarning(bool fShow);

public slots:
    void setBalance(qint64 balance, qint64 unconfirmedBalance, qint64 immatureBalance);

signals:
    // An index of the wallet's transaction table model (not of the page's filter).
    void transactionClicked(const QModelIndex& index);

private slots:
    void updateDisplayUnit();
    void updateAlerts(const QString& warnings);
    void handleTransactionClicked(const QModelIndex& index);

private:
    Ui::OverviewPage* ui;
    ClientModel* clientModel = nullptr;
    WalletModel* walletModel = nullptr;
    // The last balances shown, -1 before the first.
    qint64 currentBalance = -1;
    qint64 currentUnconfirmedBalance = -1;
    qint64 currentImmatureBalance = -1;
    TxViewDelegate* txdelegate;
    TransactionFilterProxy* filter = nullptr;
};

#endif // OSTRINE_QT_OVERVIEWPAGE_H
