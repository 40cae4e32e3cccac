/*
 * Builds the history page: a row of filter inputs above a table of wallet transactions, with a
 * context menu, a CSV export and dialogs for a row's details and address label. The inputs never
 * touch the table's rows themselves; their slots turn the chosen date span, type, text or amount
 * into settings on one TransactionFilterProxy, which stands between the wallet's table model and
 * the view. The constructor lays out the widgets and connects them, but the proxy is created by
 * setModel, so the filter slots return early until then. Copying, label editing and the details
 * dialog work from the table's selection, while the export reads the proxy.
 */
#include "qt/transactionview.h"

#include "qt/addresstablemodel.h"
#include "qt/csvmodelwriter.h"
#include "qt/editaddressdialog.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/talvaneunits.h"
#include "qt/transactiondescdialog.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "util/strencodings.h"
#include "util/time.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeEdit>
#include <QDoubleValidator>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Today in local time by the process's clock (GetTime honours a mocked time).
QDate CurrentDate()
{
    // Both the preset spans and the initial range dates start from this value, so they agree on
    // what today is under a mocked clock too.
    return QDateTime::fromSecsSinceEpoch(GetTime()).date();
}

} // namespace

// Lays the filter inputs out so that each stands above the table column it filters. The widths set
// here are starting values; fitColumnsToFont may widen them once a model is there.
TransactionView::TransactionView(QWidget* parent) : QWidget(parent), contextMenu(new QMenu())
{
    setContentsMargins(0, 0, 0, 0);

    QHBoxLayout* hlayout = new QHBoxLayout();
    hlayout->setContentsMargins(0, 0, 0, 0);
    hlayout->setSpacing(0);
    // Equal to the width setModel gives the Status column, so the date box starts where the Date
    // column does. The same 23 indents the range row; the three have to change together.
    hlayout->addSpacing(23);

    dateWidget = new QComboBox(this);
    dateWidget->setFixedWidth(120);
    // The item data, not the position or the translated text, tells chooseDate which span was
    // picked, so entries can be reordered or reworded freely.
    dateWidget->addItem(tr("All"), All);
    dateWidget->addItem(tr("Today"), Today);
    dateWidget->addItem(tr("This week"), ThisWeek);
    dateWidget->addItem(tr("This month"), ThisMonth);
    dateWidget->addItem(tr("Last month"), LastMonth);
    dateWidget->addItem(tr("This year"), ThisYear);
    dateWidget->addItem(tr("Range..."), Range);
    hlayout->addWidget(dateWidget);

    typeWidget = new QComboBox(this);
    typeWidget->setFixedWidth(120);
    // Each entry carries a mask of record types as its item data, and chooseType hands it to the
    // proxy unchanged. One entry can cover two record types by OR-ing their masks, as the received
    // and sent entries do.
    typeWidget->addItem(tr("All"), TransactionFilterProxy::ALL_TYPES);
    typeWidget->addItem(tr("Received with"), TransactionFilterProxy::TYPE(TransactionRecord::ReceivedWithAddress) |
                                                 TransactionFilterProxy::TYPE(TransactionRecord::ReceivedFromOther));
    typeWidget->addItem(tr("Sent to"), TransactionFilterProxy::TYPE(TransactionRecord::SentToAddress) |
                                           TransactionFilterProxy::TYPE(TransactionRecord::SentToOther));
    typeWidget->addItem(tr("To yourself"), TransactionFilterProxy::TYPE(TransactionRecord::PaymentToSelf));
    typeWidget->addItem(tr("Mined"), TransactionFilterProxy::TYPE(TransactionRecord::Mined));
    typeWidget->addItem(tr("Other"), TransactionFilterProxy::TYPE(TransactionRecord::Other));
    hlayout->addWidget(typeWidget);

    // No fixed width here: the field takes the space the fixed inputs leave, just as the address
    // column below it stretches.
    addressWidget = new QLineEdit(this);
    addressWidget->setPlaceholderText(tr("Enter address or label to search"));
    hlayout->addWidget(addressWidget);

    amountWidget = new QLineEdit(this);
    amountWidget->setPlaceholderText(tr("Min amount"));
    amountWidget->setFixedWidth(100);
    // A validator lets unfinished input stand while the user types, an empty field for example,
    // and textChanged fires for it too. changedAmount therefore has to handle text that does not
    // parse.
    amountWidget->setValidator(new QDoubleValidator(0, 1e20, 8, this));
    hlayout->addWidget(amountWidget);

    QVBoxLayout* vlayout = new QVBoxLayout(this);
    vlayout->setContentsMargins(0, 0, 0, 0);
    vlayout->setSpacing(0);
    QTableView* view = new QTableView(this);
    vlayout->addLayout(hlayout);
    vlayout->addWidget(createDateRangeWidget());
    vlayout->addWidget(view);
    // Keeps the amount field clear of the space above the scroll bar. It matches the table because
    // the bar is set to be always on; a bar that came and went would shift the columns against the
    // inputs.
    hlayout->addSpacing(view->verticalScrollBar()->sizeHint().width());

    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setTabKeyNavigation(false);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    transactionView = view;

    addContextActions();

    // activated fires for a user's choice, even of the entry already shown, and not for a change
    // made by code. Picking "Today" again after midnight therefore moves the span to the new day.
    connect(dateWidget, QOverload<int>::of(&QComboBox::activated), this, &TransactionView::chooseDate);
    connect(typeWidget, QOverload<int>::of(&QComboBox::activated), this, &TransactionView::chooseType);
    connect(addressWidget, &QLineEdit::textChanged, this, &TransactionView::changedPrefix);
    connect(amountWidget, &QLineEdit::textChanged, this, &TransactionView::changedAmount);
    connect(view, &QTableView::doubleClicked, this, &TransactionView::doubleClicked);
    connect(view, &QTableView::customContextMenuRequested, this, &TransactionView::contextualMenu);
}

TransactionView::~TransactionView() = default;

// The actions are children of this widget, since QMenu::addAction does not take ownership of an
// action passed to it. Each triggers a slot that looks up the selection at that moment, so no row
// is stored when the menu opens.
void TransactionView::addContextActions()
{
    QAction* copyAddressAction = new QAction(tr("Copy address"), this);
    QAction* copyLabelAction = new QAction(tr("Copy label"), this);
    QAction* copyAmountAction = new QAction(tr("Copy amount"), this);
    QAction* copyTxIDAction = new QAction(tr("Copy transaction ID"), this);
    QAction* editLabelAction = new QAction(tr("Edit label"), this);
    QAction* showDetailsAction = new QAction(tr("Show transaction details"), this);
    contextMenu->addAction(copyAddressAction);
    contextMenu->addAction(copyLabelAction);
    contextMenu->addAction(copyAmountAction);
    contextMenu->addAction(copyTxIDAction);
    contextMenu->addAction(editLabelAction);
    contextMenu->addAction(showDetailsAction);

    connect(copyAddressAction, &QAction::triggered, this, &TransactionView::copyAddress);
    connect(copyLabelAction, &QAction::triggered, this, &TransactionView::copyLabel);
    connect(copyAmountAction, &QAction::triggered, this, &TransactionView::copyAmount);
    connect(copyTxIDAction, &QAction::triggered, this, &TransactionView::copyTxID);
    connect(editLabelAction, &QAction::triggered, this, &TransactionView::editLabel);
    connect(showDetailsAction, &QAction::triggered, this, &TransactionView::showDetails);
}

// Builds the from and to row shown for the "Range..." choice and sets dateRangeWidget, dateFrom
// and dateTo, which chooseDate and dateRangeChanged use. The frame is made without a parent; the
// constructor's layout adopts it when it is added.
QWidget* TransactionView::createDateRangeWidget()
{
    dateRangeWidget = new QFrame();
    dateRangeWidget->setFrameStyle(QFrame::Panel | QFrame::Raised);
    dateRangeWidget->setContentsMargins(1, 1, 1, 1);
    QHBoxLayout* layout = new QHBoxLayout(dateRangeWidget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(23);
    layout->addWidget(new QLabel(tr("Range:")));

    const QDate today = CurrentDate();
    dateFrom = new QDateTimeEdit(this);
    dateFrom->setDisplayFormat("dd/MM/yy");
    dateFrom->setCalendarPopup(true);
    dateFrom->setMinimumWidth(100);
    // The end day counts in full, so the initial range spans eight calendar days: on the 15th it
    // runs from the 8th to the 15th.
    dateFrom->setDate(today.addDays(-7));
    layout->addWidget(dateFrom);
    layout->addWidget(new QLabel(tr("to")));

    dateTo = new QDateTimeEdit(this);
    dateTo->setDisplayFormat("dd/MM/yy");
    dateTo->setCalendarPopup(true);
    dateTo->setMinimumWidth(100);
    dateTo->setDate(today);
    layout->addWidget(dateTo);
    layout->addStretch();

    dateRangeWidget->setVisible(false);
    // Connected after the initial dates are set, so filling in the defaults does not run the
    // filter slot.
    connect(dateFrom, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    connect(dateTo, &QDateTimeEdit::dateChanged, this, &TransactionView::dateRangeChanged);
    return dateRangeWidget;
}

// Puts a new filter proxy between the wallet's table model and the view, then sets up sorting and
// column widths. The header calls must follow the view's setModel, because a header has no
// sections to size before its view has a model.
void TransactionView::setModel(WalletModel* modelIn)
{
    model = modelIn;
    if (!model)
        return;
    transactionProxyModel = new TransactionFilterProxy(this);
    transactionProxyModel->setSourceModel(model->getTransactionTableModel());
    // The proxy sorts and filters again when the source signals changed rows, so a row whose
    // status moves on finds its new place without a call from here.
    transactionProxyModel->setDynamicSortFilter(true);
    transactionProxyModel->setSortCaseSensitivity(Qt::CaseInsensitive);
    transactionProxyModel->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // Sorting compares the model's edit values instead of the displayed text, which would order
    // dates and amounts as strings.
    transactionProxyModel->setSortRole(Qt::EditRole);

    transactionView->setModel(transactionProxyModel);
    transactionView->setAlternatingRowColors(true);
    transactionView->setSelectionBehavior(QAbstractItemView::SelectRows);
    transactionView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    transactionView->setSortingEnabled(true);
    // Enabling sorting sorts at once by whatever the header indicates, so the wanted starting
    // order is set after it.
    transactionView->sortByColumn(TransactionTableModel::Status, Qt::DescendingOrder);
    transactionView->verticalHeader()->hide();

    QHeaderView* header = transactionView->horizontalHeader();
    // Qt 5 derives a minimum from the font and style (about 36 pixels) that the icon column
    // would otherwise be held to.
    header->setMinimumSectionSize(23);
    header->resizeSection(TransactionTableModel::Status, 23);
    header->setSectionResizeMode(TransactionTableModel::ToAddress, QHeaderView::Stretch);
    fitColumnsToFont();
    // The widest amount text depends on the display unit, so the widths are worked out again when
    // the unit changes.
    if (OptionsModel* options = model->getOptionsModel())
        connect(options, &OptionsModel::displayUnitChanged, this, &TransactionView::fitColumnsToFont);
}

// Gives the date, type and amount columns, and the input above each, one common width that fits
// the current font. Widths are computed afresh on each call rather than grown from the last one,
// so a column can also become narrower, down to its designed width.
void TransactionView::fitColumnsToFont()
{
    const QStringList types = TransactionTableModel::typeTexts();
    // Amounts up to a million coins, with every decimal of the unit and the unconfirmed brackets.
    const OptionsModel* options = model->getOptionsModel();
    const int unit = options ? options->getDisplayUnit() : TalvaneUnits::OSN;
    // One base unit less than a million coins gives a value whose last decimal is not zero, and
    // making it negative adds room for the minus sign.
    const QString amount = QStringLiteral("[%1]").arg(TalvaneUnits::format(unit, -(1000000 * ONE_COIN - 1)));

    // The filter boxes stand above their columns, so each pair shares the wider of the two.
    QHeaderView* header = transactionView->horizontalHeader();
    // A choice box's size hint holds its widest choice; the amount field must show its hint.
    const struct {
        int column;
        QWidget* filter;
        int nFilter;
        int nDesigned;
        QStringList texts;
    } fits[] = {
        {TransactionTableModel::Date, dateWidget, dateWidget->sizeHint().width(), 120, GUIUtil::longestDateTimeTexts()},
        {TransactionTableModel::Type, typeWidget, typeWidget->sizeHint().width(), 120, types},
        {TransactionTableModel::Amount, amountWidget, GUIUtil::lineEditTextWidth(amountWidget, amountWidget->placeholderText()),
         100, QStringList{amount}},
    };
    for (const auto& fit : fits) {
        // The largest of three needs wins. With a designed width of 120, cell texts needing 140
        // and a box needing 131, both the box and the column become 140.
        const int nWidth = std::max({fit.nDesigned, GUIUtil::itemTextWidth(transactionView, fit.texts), fit.nFilter});
        fit.filter->setFixedWidth(nWidth);
        header->resizeSection(fit.column, nWidth);
    }
}

// Translates the chosen preset into a start and an end for the proxy. Spans that reach up to now
// use MAX_DATE as their end, so transactions arriving later still fall inside.
void TransactionView::chooseDate(int idx)
{
    if (!transactionProxyModel)
        return;
    const QDate current = CurrentDate();
    // Hidden first for whatever was chosen; the Range case shows it again. The two date fields
    // keep their values meanwhile, so returning to the range applies the earlier dates.
    dateRangeWidget->setVisible(false);
    switch (dateWidget->itemData(idx).toInt()) {
    case All:
        transactionProxyModel->setDateRange(TransactionFilterProxy::MIN_DATE, TransactionFilterProxy::MAX_DATE);
        break;
    case Today:
        transactionProxyModel->setDateRange(current.startOfDay(), TransactionFilterProxy::MAX_DATE);
        break;
    case ThisWeek: {
        // Monday is day 1.
        const QDate startOfWeek = current.addDays(-(current.dayOfWeek() - 1));
        transactionProxyModel->setDateRange(startOfWeek.startOfDay(), TransactionFilterProxy::MAX_DATE);
        break;
    }
    case ThisMonth:
        transactionProxyModel->setDateRange(QDate(current.year(), current.month(), 1).startOfDay(),
                                            TransactionFilterProxy::MAX_DATE);
        break;
    case LastMonth: {
        // Counting back from the first of the month gives the start of the previous one, across a
        // year's end too: in January the span runs from 1 December to 1 January.
        const QDate thisMonth(current.year(), current.month(), 1);
        transactionProxyModel->setDateRange(thisMonth.addMonths(-1).startOfDay(), thisMonth.startOfDay());
        break;
    }
    case ThisYear:
        transactionProxyModel->setDateRange(QDate(current.year(), 1, 1).startOfDay(), TransactionFilterProxy::MAX_DATE);
        break;
    case Range:
        dateRangeWidget->setVisible(true);
        dateRangeChanged();
        break;
    }
}

void TransactionView::chooseType(int idx)
{
    if (!transactionProxyModel)
        return;
    transactionProxyModel->setTypeFilter(typeWidget->itemData(idx).toUInt());
}

void TransactionView::changedPrefix(const QString& prefix)
{
    if (!transactionProxyModel)
        return;
    transactionProxyModel->setAddressPrefix(prefix);
}

void TransactionView::changedAmount(const QString& amount)
{
    if (!transactionProxyModel)
        return;
    const OptionsModel* options = model->getOptionsModel();
    qint64 amountParsed = 0;
    // The text is read in the display unit, with OSN when there are no options. Text that does not
    // parse sets the minimum to 0, so an earlier minimum does not stay in force behind an
    // unreadable field.
    if (TalvaneUnits::parse(options ? options->getDisplayUnit() : TalvaneUnits::OSN, amount, &amountParsed))
        transactionProxyModel->setMinAmount(amountParsed);
    else
        transactionProxyModel->setMinAmount(0);
}

void TransactionView::exportClicked()
{
    const QString filename = GUIUtil::getSaveFileName(this, tr("Export Transaction Data"), QString(),
                                                      tr("Comma separated file (*.csv)"), nullptr);
    // A null name means the user cancelled the file dialog, which is not an error and gets no
    // message.
    if (filename.isNull())
        return;

    CSVModelWriter writer(filename);
    // Only the rows that pass the filter, in the table's sort order.
    writer.setModel(transactionProxyModel);
    // These roles give the same answer in any column, so column 0 serves for them. The type has no
    // text role of its own and is read from its own column.
    writer.addColumn(tr("Confirmed"), 0, TransactionTableModel::IsConfirmedRole);
    writer.addColumn(tr("Date"), 0, TransactionTableModel::TimeRole);
    writer.addColumn(tr("Type"), TransactionTableModel::Type, Qt::EditRole);
    writer.addColumn(tr("Label"), 0, TransactionTableModel::AddressLabelRole);
    writer.addColumn(tr("Address"), 0, TransactionTableModel::DestinationRole);
    writer.addColumn(tr("Amount"), 0, TransactionTableModel::FormattedNetAmountRole);
    writer.addColumn(tr("ID"), 0, TransactionTableModel::HashHexRole);

    if (!writer.write())
        QMessageBox::critical(this, tr("Error exporting"), tr("Could not write to file %1.").arg(filename),
                              QMessageBox::Abort, QMessageBox::Abort);
}

// The position only decides whether a menu appears: clicks on empty space below the rows get none.
// The actions use the selection, not this index. The menu opens at the cursor because point is
// relative to the table's viewport, not the screen.
void TransactionView::contextualMenu(const QPoint& point)
{
    const QModelIndex index = transactionView->indexAt(point);
    if (index.isValid())
        contextMenu->exec(QCursor::pos());
}

// The copy slots differ just in the role they pass; column 0 works because these roles do not
// depend on the column.
void TransactionView::copyAddress()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::DestinationRole);
}

void TransactionView::copyLabel()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::AddressLabelRole);
}

void TransactionView::copyAmount()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::FormattedNetAmountRole);
}

void TransactionView::copyTxID()
{
    GUIUtil::copyEntryData(transactionView, 0, TransactionTableModel::HashHexRole);
}

// Opens the address dialog for the first selected row, whatever else is selected. An address
// already in the book is edited in place; an unknown one becomes a new entry.
void TransactionView::editLabel()
{
    // The view has no selection model until a model is set on it.
    if (!transactionView->selectionModel() || !model)
        return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    AddressTableModel* addressBook = model->getAddressTableModel();
    if (selection.isEmpty() || !addressBook)
        return;
    const QString address = selection.at(0).data(TransactionTableModel::DestinationRole).toString();
    if (address.isEmpty())
        return; // a payment to yourself or another record without an address

    const int idx = addressBook->lookupAddress(address);
    if (idx == -1) {
        // Not in the address book yet: offer a new sending entry with the address filled in.
        EditAddressDialog dlg(EditAddressDialog::NewSending, this);
        dlg.setModel(addressBook);
        dlg.setAddress(address);
        dlg.exec();
        return;
    }
    // The entry's own type picks the dialog's mode, not the direction of the transaction: sending
    // to one of your own receiving addresses still opens the receiving editor.
    const QString type = addressBook->index(idx, 0).data(AddressTableModel::AddressTypeRole).toString();
    EditAddressDialog dlg(type == AddressTableModel::Receive ? EditAddressDialog::EditReceiving
                                                             : EditAddressDialog::EditSending,
                          this);
    dlg.setModel(addressBook);
    // idx is a row of the address book, not of the history table, so the dialog needs that model
    // before it loads the row.
    dlg.loadRow(idx);
    dlg.exec();
}

void TransactionView::showDetails()
{
    if (!transactionView->selectionModel())
        return;
    const QModelIndexList selection = transactionView->selectionModel()->selectedRows();
    if (selection.isEmpty())
        return;
    TransactionDescDialog dlg(selection.at(0));
    dlg.exec();
}

// Runs when either date field changes and when chooseDate selects the range.
void TransactionView::dateRangeChanged()
{
    if (!transactionProxyModel)
        return;
    // The end passed is midnight after the chosen day, so that day is covered in full: a "to" date
    // of the 10th gives the start of the 11th. startOfDay also copes with zones where a clock
    // change skips midnight.
    transactionProxyModel->setDateRange(dateFrom->date().startOfDay(), dateTo->date().addDays(1).startOfDay());
}

// Selects and scrolls to a transaction named by an index of the wallet's table model, not of the
// proxy.
void TransactionView::focusTransaction(const QModelIndex& idx)
{
    if (!transactionProxyModel)
        return;
    // Sorting and filtering give the row another position in the view, so the index is mapped
    // first. A row the current filters hide maps to an invalid index, and the table has nothing to
    // scroll to.
    const QModelIndex targetIdx = transactionProxyModel->mapFromSource(idx);
    transactionView->scrollTo(targetIdx);
    transactionView->setCurrentIndex(targetIdx);
    transactionView->setFocus();
}
