// The overview page's balances, recent-transaction list and warnings.
#include "qt/overviewpage.h"
#include "ui_overviewpage.h"

#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/talvaneunits.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"

#include <QPainter>

namespace {

// Sets both the icon's size and the row height that sizeHint reports; paint places the text
// relative to it.
const int DECORATION_SIZE = 64;
// Limits the filter's rows and sizes the list for them: 3 * (64 + 2) gives a minimum height of 198
// pixels.
const int NUM_ITEMS = 3;

} // namespace

void TxViewDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The view uses one painter for several rows, so the pen set here is undone by the restore at
    // the end.
    painter->save();

    const QRect mainRect = option.rect;
    const QRect decorationRect(mainRect.topLeft(), QSize(DECORATION_SIZE, DECORATION_SIZE));
    const int xspace = DECORATION_SIZE + 8;
    const int ypad = 6;
    // For a row 64 pixels high this is (64 - 12) / 2 = 26: the upper line starts 6 pixels down and
    // the lower one 32. Both start 72 pixels from the left, past the icon and its gap.
    const int halfheight = (mainRect.height() - 2 * ypad) / 2;
    const QRect amountRect(mainRect.left() + xspace, mainRect.top() + ypad, mainRect.width() - xspace, halfheight);
    const QRect addressRect(mainRect.left() + xspace, mainRect.top() + ypad + halfheight, mainRect.width() - xspace, halfheight);

    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const QDateTime date = index.data(TransactionTableModel::TimeRole).toDateTime();
    const QString address = index.data(Qt::DisplayRole).toString();
    const qint64 amount = index.data(TransactionTableModel::NetAmountRole).toLongLong();
    const bool confirmed = index.data(TransactionTableModel::IsConfirmedRole).toBool();
    const QVariant value = index.data(Qt::ForegroundRole);

    icon.paint(painter, decorationRect);

    const QColor textColor = option.palette.color(QPalette::Text);
    // The model may supply a brush for the address; without one the palette's text colour is used,
    // which keeps the row readable in any theme.
    QColor foreground = textColor;
    if (value.canConvert<QBrush>())
        foreground = qvariant_cast<QBrush>(value).color();
    painter->setPen(foreground);
    painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignVCenter, address);

    // The sign is tested before confirmation, so an unconfirmed payment out is red, not grey; the
    // brackets below are then its only mark of being unconfirmed.
    if (amount < 0)
        foreground = QColor(255, 0, 0);
    else if (!confirmed)
        foreground = QColor(128, 128, 128);
    else
        foreground = textColor;
    painter->setPen(foreground);
    QString amountText = TalvaneUnits::formatWithUnit(unit, amount, true);
    if (!confirmed)
        amountText = QString("[") + amountText + QString("]");
    painter->drawText(amountRect, Qt::AlignRight | Qt::AlignVCenter, amountText);

    painter->setPen(textColor);
    // The date shares the amount's rectangle and is aligned to the opposite side, with the pen set
    // back so it does not take the amount's colour.
    painter->drawText(amountRect, Qt::AlignLeft | Qt::AlignVCenter, GUIUtil::dateTimeStr(date));

    painter->restore();
}

QSize TxViewDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(DECORATION_SIZE, DECORATION_SIZE);
}

OverviewPage::OverviewPage(QWidget* parent)
    : QWidget(parent), ui(new Ui::OverviewPage), txdelegate(new TxViewDelegate(this))
{
    ui->setupUi(this);

    ui->listTransactions->setItemDelegate(txdelegate);
    ui->listTransactions->setIconSize(QSize(DECORATION_SIZE, DECORATION_SIZE));
    ui->listTransactions->setMinimumHeight(NUM_ITEMS * (DECORATION_SIZE + 2));
    ui->listTransactions->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(ui->listTransactions, &QListView::clicked, this, &OverviewPage::handleTransactionClicked);

    ui->labelWalletStatus->setText("(" + tr("out of sync") + ")");
    ui->labelTransactionsStatus->setText("(" + tr("out of sync") + ")");
    // The marks start visible and stay so until a caller reports that the chain is up to date.
    showOutOfSyncWarning(true);
}

OverviewPage::~OverviewPage()
{
    // Only the form needs deleting; the delegate and the filter are child objects of the page and
    // go with it.
    delete ui;
}

void OverviewPage::handleTransactionClicked(const QModelIndex& index)
{
    // A row number in the sorted, limited filter means nothing to the full table, so the index is
    // mapped back. Before a wallet model is set there is no filter to map with.
    if (filter)
        emit transactionClicked(filter->mapToSource(index));
}

// Needs a wallet model with an options model, which it uses unchecked; callers here make sure of
// both. The amounts are kept so that updateDisplayUnit can print them again in another unit.
void OverviewPage::setBalance(qint64 balance, qint64 unconfirmedBalance, qint64 immatureBalance)
{
    const int unit = walletModel->getOptionsModel()->getDisplayUnit();
    currentBalance = balance;
    currentUnconfirmedBalance = unconfirmedBalance;
    currentImmatureBalance = immatureBalance;
    ui->labelBalance->setText(TalvaneUnits::formatWithUnit(unit, balance));
    ui->labelUnconfirmed->setText(TalvaneUnits::formatWithUnit(unit, unconfirmedBalance));
    ui->labelImmature->setText(TalvaneUnits::formatWithUnit(unit, immatureBalance));

    // Mined coins are rare: the row shows only while there are some.
    const bool showImmature = immatureBalance != 0;
    ui->labelImmature->setVisible(showImmature);
    ui->labelImmatureText->setVisible(showImmature);
}

void OverviewPage::setClientModel(ClientModel* model)
{
    clientModel = model;
    if (model) {
        connect(model, &ClientModel::alertsChanged, this, &OverviewPage::updateAlerts);
        // The signal reports later changes only, so warnings already in effect are fetched once
        // here.
        updateAlerts(model->getStatusBarWarnings());
    }
}

void OverviewPage::setWalletModel(WalletModel* model)
{
    // Must be set before setBalance is called below, which takes the display unit from it.
    walletModel = model;
    if (model && model->getOptionsModel()) {
        filter = new TransactionFilterProxy(this);
        filter->setSourceModel(model->getTransactionTableModel());
        filter->setLimit(NUM_ITEMS);
        // Keeps the order as rows arrive or change, so a new transaction can move into the short
        // list without a further sort call.
        filter->setDynamicSortFilter(true);
        // Sorts by the raw value; the display text would not give the order in time.
        filter->setSortRole(Qt::EditRole);
        filter->sort(TransactionTableModel::Status, Qt::DescendingOrder);

        ui->listTransactions->setModel(filter);
        ui->listTransactions->setModelColumn(TransactionTableModel::ToAddress);

        qint64 balance, unconfirmed, immature;
        // The first balances are fetched directly, so the page does not stay blank until the next
        // balanceChanged.
        model->getBalances(balance, unconfirmed, immature);
        setBalance(balance, unconfirmed, immature);
        connect(model, &WalletModel::balanceChanged, this, &OverviewPage::setBalance);
        connect(model->getOptionsModel(), &OptionsModel::displayUnitChanged, this, &OverviewPage::updateDisplayUnit);
    }
    // Gives the delegate its unit at the start; with a null model the call returns at once.
    updateDisplayUnit();
}

void OverviewPage::updateDisplayUnit()
{
    if (!walletModel || !walletModel->getOptionsModel())
        return;
    // -1 means no balance was set yet, and printing it would show a false amount.
    if (currentBalance != -1)
        setBalance(currentBalance, currentUnconfirmedBalance, currentImmatureBalance);
    // The delegate does not know the options model, so the unit is copied into it before the
    // repaint is requested.
    txdelegate->unit = walletModel->getOptionsModel()->getDisplayUnit();
    ui->listTransactions->update();
}

void OverviewPage::updateAlerts(const QString& warnings)
{
    // An empty warning hides the whole banner, so no blank strip is left on the page.
    ui->labelAlerts->setVisible(!warnings.isEmpty());
    ui->labelAlerts->setText(warnings);
}

void OverviewPage::showOutOfSyncWarning(bool fShow)
{
    ui->labelWalletStatus->setVisible(fShow);
    ui->labelTransactionsStatus->setVisible(fShow);
}
