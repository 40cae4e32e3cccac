// The history page of a wallet view: a row of filter widgets (date, kind, search text, minimum
// amount) above a sorted table of the wallet's records, with a context menu to copy a record's
// address, label, amount or identifier, edit its address's label and open its details; it also
// exports the shown rows to a CSV file. It reads the wallet model's transaction table model
// through a filter proxy of its own.
//
// GUI thread only. The wallet model is not owned and must outlive the page; the filter, the
// widgets and the actions are the page's children, the context menu is owned by the page.
// "Today" is the date of GetTime() in local time, so a mocked time fixes the page's clock.
#ifndef OSTRINE_QT_TRANSACTIONVIEW_H
#define OSTRINE_QT_TRANSACTIONVIEW_H

#include <QModelIndex>
#include <QWidget>

#include <memory>

class QComboBox;
class QDateTimeEdit;
class QFrame;
class QLineEdit;
class QMenu;
class QPoint;
class QTableView;
class TransactionFilterProxy;
class WalletModel;

class TransactionView : public QWidget
{
    Q_OBJECT

public:
    explicit TransactionView(QWidget* parent = nullptr);
    ~TransactionView() override;

    void setModel(WalletModel* model);

    // The item data of the date choices.
    enum DateEnum {
        All = 0,
        Today = 1,
        ThisWeek = 2,
        ThisMonth = 3,
        LastMonth = 4,
        ThisYear = 5,
        Range = 6,
    };

    // For the wallet view and the tests: the page's parts.
    QTableView* tableView() const { return transactionView; }
    TransactionFilterProxy* filterProxy() const { return transactionProxyModel; }
    QComboBox* dateChoice() const { return dateWidget; }
    QComboBox* typeChoice() const { return typeWidget; }
    QLineEdit* searchField() const { return addressWidget; }
    QLineEdit* amountField() const { return amountWidget; }
    QFrame* dateRangeFrame() const { return dateRangeWidget; }
    QDateTimeEdit* fromDate() const { return dateFrom; }
    QDateTimeEdit* toDate() const { return dateTo; }
    QMenu* contextMenuWidget() const { return contextMenu.get(); }

signals:
    void doubleClicked(const QModelIndex& index);

public slots:
    void chooseDate(int idx);
    void chooseType(int idx);
    void changedPrefix(const QString& prefix);
    void changedAmount(const QString& amount);
    void exportClicked();
    void focusTransaction(const QModelIndex& idx);

private slots:
    // Widths from the font: the Date, Type and Amount columns, and the filter field above each,
    // as wide as the column's widest text needs (at least the designed 120, 120 and 100 pixels).
    void fitColumnsToFont();
    void contextualMenu(const QPoint& point);
    void dateRangeChanged();
    void showDetails();
    void copyAddress();
    void editLabel();
    void copyLabel();
    void copyAmount();
    void copyTxID();

private:
    QWidget* createDateRangeWidget();
    void addContextActions();

    WalletModel* model = nullptr;
    TransactionFilterProxy* transactionProxyModel = nullptr;
    QTableView* transactionView = nullptr;
    QComboBox* dateWidget = nullptr;
    QComboBox* typeWidget = nullptr;
    QLineEdit* addressWidget = nullptr;
    QLineEdit* amountWidget = nullptr;
    std::unique_ptr<QMenu> contextMenu; // no parent: owned here
    QFrame* dateRangeWidget = nullptr;
    QDateTimeEdit* dateFrom = nullptr;
    QDateTimeEdit* dateTo = nullptr;
};

#endif // OSTRINE_QT_TRANSACTIONVIEW_H
