// The history's table model over an in-memory wallet of fixture keys 10..13 with records at
// chosen depths: columns, header texts, roles 32-40, texts, colours and icons; the notices and
// the order they keep; the ticks; and the paths that never wait while another thread holds
// cs_main. Always under the model checker.
#include "qt/transactiontablemodel.h"

#include "node/main.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/talvaneunits.h"
#include "qt/transactionfilterproxy.h"
#include "qt/transactionrecord.h"
#include "qt/walletmodel.h"
#include "script/base58.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/node/mainholder_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/lockprobe_fixture.h"
#include "test/support/qt/memorywallet_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/walletinternals_fixture.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>

#include <algorithm>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace {

const uint32_t T_RECEIVED = 1400000000;
typedef TransactionTableModel M;

std::string AddressOf(int nKey) { return FixtureAddress(nKey); }
QString QAddressOf(int nKey) { return QString::fromStdString(AddressOf(nKey)); }

// Two icons show the same picture.
bool SameIcon(const QVariant& value, const char* path)
{
    const QImage shown = value.value<QIcon>().pixmap(16, 16).toImage();
    return !shown.isNull() && shown == QIcon(path).pixmap(16, 16).toImage();
}

class TransactionTableModelTest : public MemoryWalletTest
{
protected:
    M* model = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;

    void SetUp() override
    {
        MemoryWalletTest::SetUp();
        InitGuiResources();
    }
    void TearDown() override
    {
        tester.reset();
        MemoryWalletTest::TearDown();
    }
    // The models over what the wallet holds now.
    void Start()
    {
        StartWalletModel();
        model = walletModel->getTransactionTableModel();
        tester = CheckModel(model);
    }
    CWalletTx& Add(const CTransaction& tx, int nDepth)
    {
        CWalletTx& wtx = chain.Add(wallet, tx, nDepth);
        wtx.nReceivedTime = T_RECEIVED;
        return wtx;
    }
    // The row of the record with this hash and sequence, or -1.
    int RowOf(const uint256& hash, int nSequence = 0) const
    {
        const QString id = QString::fromStdString(hash.GetHex()) + QString::asprintf("-%03d", nSequence);
        for (int row = 0; row < model->rowCount(); row++)
            if (model->index(row, 0).data(M::HashHexRole).toString() == id)
                return row;
        return -1;
    }
    QVariant At(const uint256& hash, int column, int role) const { return model->index(RowOf(hash), column).data(role); }
    std::vector<std::string> Ids() const
    {
        std::vector<std::string> ids;
        for (int row = 0; row < model->rowCount(); row++)
            ids.push_back(model->index(row, 0).data(M::HashHexRole).toString().toStdString());
        return ids;
    }
    void SetOption(OptionsModel::OptionID option, const QVariant& value)
    {
        ASSERT_TRUE(options->setData(options->index(option), value, Qt::EditRole));
    }
    // A confirmed receipt to wallet key 10, the funds of the payments below.
    COutPoint Funds(int64_t nValue, int nDepth) { return COutPoint(chain.Receive(wallet, {nValue}, nDepth, 10).GetHash(), 0); }
};

} // namespace

TEST_F(TransactionTableModelTest, HeaderTitlesAlignmentsAndToolTips)
{
    Start();
    struct Case {
        int section;
        const char* title;
        int alignment;
        const char* tip;
    };
    const Case cases[] = {
        {M::Status, "", 0x81, "Transaction status. Hover over this field to show number of confirmations."},
        {M::Date, "Date", 0x81, "Date and time that the transaction was received."},
        {M::Type, "Type", 0x81, "Type of transaction."},
        {M::ToAddress, "Address", 0x81, "Destination address of transaction."},
        {M::Amount, "Amount", 0x82, "Amount removed from or added to balance."},
    };
    EXPECT_EQ(5, model->columnCount());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.title, model->headerData(c.section, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
        EXPECT_EQ(c.alignment, model->headerData(c.section, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(c.tip, model->headerData(c.section, Qt::Horizontal, Qt::ToolTipRole).toString().toStdString());
    }
    EXPECT_FALSE(model->headerData(5, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model->headerData(1, Qt::Horizontal, Qt::FontRole).isValid());
}

TEST_F(TransactionTableModelTest, RolesAndTextsOfALabelledReceipt)
{
    const CWalletTx& wtx = Add(UnsignedTx({ForeignOutPoint(1)}, {FixturePay(250000, 13)}), 10);
    const uint256 hash = wtx.GetHash();
    Start();
    ASSERT_EQ(1, model->rowCount());
    const QString address = QAddressOf(13);
    EXPECT_EQ(TransactionRecord::ReceivedWithAddress, At(hash, 0, M::KindRole).toInt());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(T_RECEIVED), At(hash, 3, M::TimeRole).toDateTime());
    EXPECT_EQ(Qt::LocalTime, At(hash, 3, M::TimeRole).toDateTime().timeSpec());
    EXPECT_EQ(T_RECEIVED, At(hash, 3, M::TimeSecondsRole).toLongLong()) << "what the filter's date range compares";
    EXPECT_TRUE(At(hash, 2, M::DetailsHtmlRole).toString().startsWith("<html>"));
    EXPECT_EQ(address, At(hash, 0, M::DestinationRole).toString());
    EXPECT_EQ("savings", At(hash, 4, M::AddressLabelRole).toString());
    EXPECT_EQ(250000, At(hash, 0, M::NetAmountRole).toLongLong());
    EXPECT_EQ(QString::fromStdString(hash.GetHex() + "-000"), At(hash, 1, M::HashHexRole).toString());
    EXPECT_TRUE(At(hash, 0, M::IsConfirmedRole).toBool());
    EXPECT_EQ("2.50", At(hash, 0, M::FormattedNetAmountRole).toString());

    EXPECT_FALSE(At(hash, M::Status, Qt::DisplayRole).isValid());
    EXPECT_EQ(GUIUtil::dateTimeStr((qint64)T_RECEIVED), At(hash, M::Date, Qt::DisplayRole).toString());
    EXPECT_EQ("Received with", At(hash, M::Type, Qt::DisplayRole).toString());
    EXPECT_EQ("savings ", At(hash, M::ToAddress, Qt::DisplayRole).toString()); // the label and one space
    EXPECT_EQ("2.50", At(hash, M::Amount, Qt::DisplayRole).toString());

    EXPECT_EQ(strprintf("%010d-0-%010u-000", nBestHeight - 9, T_RECEIVED),
              At(hash, M::Status, Qt::EditRole).toString().toStdString()); // the block's height first
    EXPECT_EQ((qint64)T_RECEIVED, At(hash, M::Date, Qt::EditRole).toLongLong());
    EXPECT_EQ("Received with", At(hash, M::Type, Qt::EditRole).toString());
    EXPECT_EQ("savings (" + address + ")", At(hash, M::ToAddress, Qt::EditRole).toString());
    EXPECT_EQ(250000, At(hash, M::Amount, Qt::EditRole).toLongLong());
    for (int column = 0; column < 5; column++) {
        EXPECT_EQ("Confirmed (10 confirmations)\nReceived with savings (" + address + ")",
                  At(hash, column, Qt::ToolTipRole).toString());
        EXPECT_FALSE(At(hash, column, Qt::ForegroundRole).isValid()) << column;
    }
    EXPECT_TRUE(SameIcon(At(hash, M::Status, Qt::DecorationRole), ":/icons/transaction_confirmed"));
    EXPECT_TRUE(SameIcon(At(hash, M::ToAddress, Qt::DecorationRole), ":/icons/tx_input"));
    EXPECT_FALSE(At(hash, M::Date, Qt::DecorationRole).isValid());
    EXPECT_FALSE(At(hash, M::Amount, 41).isValid());

    // With display-addresses on, the table shows the address after the label too.
    SetOption(OptionsModel::DisplayAddresses, true);
    EXPECT_EQ("savings (" + address + ")", At(hash, M::ToAddress, Qt::DisplayRole).toString());
}

TEST_F(TransactionTableModelTest, ColoursBracketsAndTypeTexts)
{
    const COutPoint funds = Funds(1000000, 20);
    const uint256 pending = Add(UnsignedTx({ForeignOutPoint(2)}, {FixturePay(120000, 12)}), 0).GetHash();
    const uint256 paid = Add(UnsignedTx({funds}, {FixturePay(300000, 1), FixturePay(699000, 12)}), 5).GetHash();
    const uint256 self = Add(UnsignedTx({COutPoint(paid, 1)}, {FixturePay(400000, 13), FixturePay(298000, 12)}), 3).GetHash();
    Start();
    ASSERT_EQ(4, model->rowCount());
    const QColor grey(128, 128, 128), red(255, 0, 0), bare(140, 140, 140);

    // Unconfirmed: every column grey, the amount in brackets but not in the formatted role.
    for (int column = 0; column < 5; column++)
        EXPECT_EQ(grey, At(pending, column, Qt::ForegroundRole).value<QColor>()) << column;
    EXPECT_EQ("[1.20]", At(pending, M::Amount, Qt::DisplayRole).toString());
    EXPECT_EQ("1.20", At(pending, 0, M::FormattedNetAmountRole).toString());
    EXPECT_FALSE(At(pending, 0, M::IsConfirmedRole).toBool());
    EXPECT_EQ("(" + QAddressOf(12) + ")", At(pending, M::ToAddress, Qt::DisplayRole).toString());
    EXPECT_TRUE(SameIcon(At(pending, M::Status, Qt::DecorationRole), ":/icons/transaction_0"));

    // Confirmed and negative: red; a labelled payee in the default colour.
    EXPECT_EQ(red, At(paid, M::Amount, Qt::ForegroundRole).value<QColor>());
    EXPECT_EQ("-3.01", At(paid, M::Amount, Qt::DisplayRole).toString());
    EXPECT_EQ("Sent to", At(paid, M::Type, Qt::DisplayRole).toString());
    EXPECT_FALSE(At(paid, M::ToAddress, Qt::ForegroundRole).isValid());
    EXPECT_FALSE(At(paid, M::Date, Qt::ForegroundRole).isValid());
    EXPECT_TRUE(SameIcon(At(paid, M::Status, Qt::DecorationRole), ":/icons/transaction_5"));
    EXPECT_TRUE(SameIcon(At(paid, M::ToAddress, Qt::DecorationRole), ":/icons/tx_output"));
    EXPECT_EQ("Unconfirmed (5 of 6 confirmations)\nSent to shop (" + QAddressOf(1) + ")",
              At(paid, M::Date, Qt::ToolTipRole).toString());

    // To self: "(n/a)" in the bare-address grey, the fee as amount, no address in the tool tip.
    EXPECT_EQ("Payment to yourself", At(self, M::Type, Qt::DisplayRole).toString());
    EXPECT_EQ("(n/a)", At(self, M::ToAddress, Qt::DisplayRole).toString());
    EXPECT_EQ(bare, At(self, M::ToAddress, Qt::ForegroundRole).value<QColor>());
    EXPECT_EQ("-0.01", At(self, M::Amount, Qt::DisplayRole).toString());
    EXPECT_EQ("Unconfirmed (3 of 6 confirmations)\nPayment to yourself", At(self, 0, Qt::ToolTipRole).toString());
    EXPECT_TRUE(SameIcon(At(self, M::ToAddress, Qt::DecorationRole), ":/icons/tx_inout"));
    EXPECT_TRUE(SameIcon(At(self, M::Status, Qt::DecorationRole), ":/icons/transaction_3"));
}

TEST_F(TransactionTableModelTest, MinedRecordsRipenThroughTheIcons)
{
    CTransaction coinbase = FixtureCoinbase(9, 5000000);
    coinbase.vout[0] = FixturePay(5000000, 10);
    const uint256 mined = Add(coinbase, 10).GetHash();
    Start();
    ASSERT_EQ(1, model->rowCount());
    EXPECT_TRUE(SameIcon(At(mined, M::Status, Qt::DecorationRole), ":/icons/transaction_3")); // 10 * 4 / 20 + 1
    EXPECT_EQ("Mined", At(mined, M::Type, Qt::DisplayRole).toString());
    EXPECT_EQ(QString("[50.00]"), At(mined, M::Amount, Qt::DisplayRole).toString());
    EXPECT_FALSE(At(mined, 0, M::IsConfirmedRole).toBool()); // confirmed, but not matured
    EXPECT_EQ(QColor(140, 140, 140), At(mined, M::ToAddress, Qt::ForegroundRole).value<QColor>()); // key 10 has no label
    EXPECT_EQ("Confirmed (10 confirmations)\nMined balance will be available when it matures in 10 more block(s)\nMined",
              At(mined, 0, Qt::ToolTipRole).toString());
}

TEST_F(TransactionTableModelTest, OpenAndOfflineStatusesAreColours)
{
    CTransaction open = UnsignedTx({ForeignOutPoint(3)}, {FixturePay(1000, 10)});
    open.nLockTime = 4000000000u;
    open.vin[0].nSequence = 0;
    const uint256 openHash = Add(open, 0).GetHash();
    const CWalletTx& offline = Add(UnsignedTx({ForeignOutPoint(4)}, {FixturePay(2000, 10)}), 0);
    {
        LOCK(wallet.cs_wallet);
        WalletInternals::RequestTally(wallet)[offline.GetHash()] = 0; // tracked, never asked for, long ago
    }
    Start();
    EXPECT_EQ(QColor(64, 64, 255), At(openHash, M::Status, Qt::DecorationRole).value<QColor>());
    EXPECT_EQ("Open until " + GUIUtil::dateTimeStr((qint64)4000000000LL) + "\nReceived with (" + QAddressOf(10) + ")",
              At(openHash, 0, Qt::ToolTipRole).toString());
    EXPECT_EQ(QColor(192, 192, 192), At(offline.GetHash(), M::Status, Qt::DecorationRole).value<QColor>());
    EXPECT_TRUE(At(offline.GetHash(), 0, Qt::ToolTipRole).toString().startsWith("Offline (0 confirmations)\n"));
}

TEST_F(TransactionTableModelTest, DisplayUnitChangeSignalsTheAmountColumn)
{
    chain.Receive(wallet, {123456}, 3, 10);
    chain.Receive(wallet, {100000}, 4, 11);
    Start();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    SetOption(OptionsModel::DisplayUnit, TalvaneUnits::mOSN);
    ASSERT_EQ(1, changed.size());
    EXPECT_EQ(model->index(0, M::Amount), changed[0][0].toModelIndex());
    EXPECT_EQ(model->index(1, M::Amount), changed[0][1].toModelIndex());
    bool fFound = false;
    for (int row = 0; row < model->rowCount(); row++)
        fFound |= model->index(row, M::Amount).data(Qt::DisplayRole).toString() == TalvaneUnits::format(TalvaneUnits::mOSN, 123456);
    EXPECT_TRUE(fFound);
}

TEST_F(TransactionTableModelTest, NoticesThatDoNotFitAreLoggedAndChangeNothing)
{
    const uint256 known = chain.Receive(wallet, {1000}, 2, 10).GetHash();
    Start();
    const CTransaction later = UnsignedTx({ForeignOutPoint(9)}, {FixturePay(3000, 11)});
    struct Case {
        const char* what;
        uint256 hash;
        int status;
        const char* log;
    };
    const Case cases[] = {
        {"new, already there", known, CT_NEW, "Warning: updateWallet: Got CT_NEW, but transaction is already in model\n"},
        {"new, not in the wallet", later.GetHash(), CT_NEW,
         "Warning: updateWallet: Got CT_NEW, but transaction is not in wallet\n"},
        {"deleted, unknown", later.GetHash(), CT_DELETED,
         "Warning: updateWallet: Got CT_DELETED, but transaction is not in model\n"},
        {"updated, shown and there", known, CT_UPDATED, "derivedStatus=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogTail log;
        model->updateTransaction(QString::fromStdString(c.hash.GetHex()), c.status);
        EXPECT_NE(std::string::npos, log.Text().find(strprintf("updateWallet %s %i\n", c.hash.GetHex().c_str(), c.status)));
        EXPECT_NE(std::string::npos, log.Text().find(c.log)) << log.Text();
        EXPECT_EQ(1, model->rowCount());
    }
}

TEST_F(TransactionTableModelTest, UpdatedNoticesInsertAndDeleteAsDerived)
{
    CTransaction coinbase = FixtureCoinbase(9, 5000000);
    coinbase.vout[0] = FixturePay(5000000, 10);
    const uint256 mined = Add(coinbase, 4).GetHash();
    Start();
    ASSERT_EQ(1, model->rowCount());

    // The coinbase's block leaves the main chain: its row goes.
    {
        LOCK(wallet.cs_wallet);
        WalletInternals::Transactions(wallet)[mined].hashBlock = uint256(4242);
    }
    LogTail log;
    model->updateTransaction(QString::fromStdString(mined.GetHex()), CT_UPDATED);
    EXPECT_EQ(0, model->rowCount());
    EXPECT_NE(std::string::npos, log.Text().find("inWallet=1 inModel=1 Index=0-1 showTransaction=0 derivedStatus=2\n"))
        << log.Text();

    // A shown transaction the model does not hold yet comes in as if new.
    const uint256 receipt = chain.Receive(wallet, {1000, 2000}, 2, 10).GetHash();
    model->updateTransaction(QString::fromStdString(receipt.GetHex()), CT_UPDATED);
    ASSERT_EQ(2, model->rowCount());
    EXPECT_EQ(0, RowOf(receipt, 0));
    EXPECT_EQ(1, RowOf(receipt, 1));
}

TEST_F(TransactionTableModelTest, RowsChangeOnlyWhenTheQueuedNoticeArrives)
{
    Start();
    const uint256 receipt = chain.Receive(wallet, {1000}, 2, 10).GetHash();
    wallet.NotifyTransactionChanged(&wallet, receipt, CT_NEW);
    EXPECT_EQ(0, model->rowCount());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(1, model->rowCount());
}

TEST_F(TransactionTableModelTest, NoticesInAnyOrderKeepTheRowsSortedByHash)
{
    Start();
    std::vector<uint256> hashes;
    for (int n = 0; n < 12; n++)
        hashes.push_back(chain.Receive(wallet, std::vector<int64_t>(1 + n % 3, 1000 + n), 0, 10 + n % 4).GetHash());
    std::mt19937 rng(30);
    std::shuffle(hashes.begin(), hashes.end(), rng);
    int nRows = 0;
    for (size_t i = 0; i < hashes.size(); i++) {
        model->updateTransaction(QString::fromStdString(hashes[i].GetHex()), CT_NEW);
        if (i % 4 == 3) {
            const uint256 gone = hashes[rng() % (i + 1)];
            model->updateTransaction(QString::fromStdString(gone.GetHex()), CT_DELETED);
        }
        nRows = model->rowCount();
        std::vector<std::pair<uint256, int> > keys;
        for (const std::string& id : Ids()) {
            uint256 hash;
            hash.SetHex(id.substr(0, 64));
            keys.emplace_back(hash, std::stoi(id.substr(65)));
        }
        ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end())) << "after notice " << i;
    }
    EXPECT_GT(nRows, 0);
}

// Every signal of a tick covers whole rows (the grey of an unconfirmed record is in every cell);
// the signalled rows as runs [first, last].
std::vector<std::pair<int, int> > SignalledRuns(const QSignalSpy& changed)
{
    std::vector<std::pair<int, int> > runs;
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex first = signal[0].toModelIndex(), last = signal[1].toModelIndex();
        EXPECT_EQ(M::Status, first.column());
        EXPECT_EQ(M::Amount, last.column());
        runs.emplace_back(first.row(), last.row());
    }
    return runs;
}

// The runs of consecutive rows among these.
std::vector<std::pair<int, int> > RunsOf(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<int, int> > runs;
    for (int row : rows) {
        if (!runs.empty() && runs.back().second == row - 1)
            runs.back().second = row;
        else
            runs.emplace_back(row, row);
    }
    return runs;
}

TEST_F(TransactionTableModelTest, TicksSignalOnlyWhenTheHeightMoved)
{
    chain.Receive(wallet, {1000}, 2, 10);
    chain.Receive(wallet, {2000}, 3, 10);
    Start();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    model->updateConfirmations(); // the first tick: the height is not 0, nothing was signalled yet
    EXPECT_EQ(RunsOf({0, 1}), SignalledRuns(changed));
    model->updateConfirmations();
    EXPECT_EQ(1, changed.size());

    chain.ExtendTip(); // depths 3 and 4: both icons move on
    model->updateConfirmations();
    ASSERT_EQ(2, changed.size());
    EXPECT_EQ(model->index(0, M::Status), changed[1][0].toModelIndex());
    EXPECT_EQ(model->index(1, M::Amount), changed[1][1].toModelIndex());
}

// One new block: only the records whose icon, grey, brackets or sort key changed are signalled;
// the rest only gained a confirmation, which their tool tips show when read, even through an
// index made before the block.
TEST_F(TransactionTableModelTest, ANewBlockSignalsOnlyTheRowsWhosePaintedStatusChanged)
{
    struct Case {
        const char* what;
        int nDepth;
        bool fMined;
        bool fSignalled;
        const char* status; // the status lines of the tool tip after the block
    };
    const Case cases[] = {
        {"unconfirmed, still in no block", 0, false, false, "Unconfirmed (0 of 6 confirmations)"},
        {"depth 2 to 3: the next icon", 2, false, true, "Unconfirmed (3 of 6 confirmations)"},
        {"depth 5 to 6: confirmed", 5, false, true, "Confirmed (6 confirmations)"},
        {"depth 6 to 7: confirmed before", 6, false, false, "Confirmed (7 confirmations)"},
        {"depth 12 to 13", 12, false, false, "Confirmed (13 confirmations)"},
        {"mined, 10 to 11: the same ripening icon", 10, true, false,
         "Confirmed (11 confirmations)\nMined balance will be available when it matures in 9 more block(s)"},
        {"mined, 14 to 15: the next ripening icon", 14, true, true,
         "Confirmed (15 confirmations)\nMined balance will be available when it matures in 5 more block(s)"},
        {"mined, 19 to 20: matured, no brackets", 19, true, true, "Confirmed (20 confirmations)"},
        {"mined, 25 to 26: matured before", 25, true, false, "Confirmed (26 confirmations)"},
    };
    std::vector<uint256> hashes;
    for (const Case& c : cases) {
        if (c.fMined) {
            CTransaction coinbase = FixtureCoinbase(100 + c.nDepth, 5000000);
            coinbase.vout[0] = FixturePay(5000000, 10);
            hashes.push_back(Add(coinbase, c.nDepth).GetHash());
        } else {
            hashes.push_back(chain.Receive(wallet, {1000 + c.nDepth}, c.nDepth, 10).GetHash());
        }
    }
    Start();
    ASSERT_EQ((int)std::size(cases), model->rowCount());
    model->updateConfirmations();
    std::vector<QModelIndex> before;
    for (const uint256& hash : hashes)
        before.push_back(model->index(RowOf(hash), M::Date));

    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    chain.ExtendTip();
    model->updateConfirmations();
    // The tool tips through the old indexes first: making an index (RowOf) brings a status up
    // to date by itself.
    std::vector<QString> tips;
    for (size_t n = 0; n < hashes.size(); n++) {
        const QString type = cases[n].fMined ? QString("Mined") : "Received with (" + QAddressOf(10) + ")";
        tips.push_back(QString(cases[n].status) + "\n" + type);
        EXPECT_EQ(tips[n].toStdString(), before[n].data(Qt::ToolTipRole).toString().toStdString())
            << cases[n].what << ", an index made before";
    }
    for (size_t n = 0; n < hashes.size(); n++)
        EXPECT_EQ(tips[n].toStdString(), At(hashes[n], M::Amount, Qt::ToolTipRole).toString().toStdString()) << cases[n].what;
    std::vector<int> expected;
    for (size_t n = 0; n < hashes.size(); n++)
        if (cases[n].fSignalled)
            expected.push_back(RowOf(hashes[n]));
    EXPECT_EQ(RunsOf(expected), SignalledRuns(changed));
    // What the signalled rows paint now: the matured coinbase lost its brackets and the record
    // at 6 confirmations shows the confirmed icon.
    EXPECT_EQ("50.00", At(hashes[7], M::Amount, Qt::DisplayRole).toString());
    EXPECT_TRUE(SameIcon(At(hashes[2], M::Status, Qt::DecorationRole), ":/icons/transaction_confirmed"));
    EXPECT_TRUE(SameIcon(At(hashes[6], M::Status, Qt::DecorationRole), ":/icons/transaction_4"));

    model->updateConfirmations(); // the height did not move again
    EXPECT_EQ(RunsOf(expected).size(), (size_t)changed.size());

    // A second block before any tick (so before any signal): the settled records' tool tips,
    // read through the indexes made before the first block, count it.
    chain.ExtendTip();
    EXPECT_EQ("Confirmed (8 confirmations)\nReceived with (" + AddressOf(10) + ")",
              before[3].data(Qt::ToolTipRole).toString().toStdString());
    EXPECT_EQ("Confirmed (14 confirmations)\nReceived with (" + AddressOf(10) + ")",
              before[4].data(Qt::ToolTipRole).toString().toStdString());
    EXPECT_EQ("Confirmed (27 confirmations)\nMined", before[8].data(Qt::ToolTipRole).toString().toStdString());
}

// Blocks leaving the main chain change records that had settled: they are signalled too, and
// the settled records of blocks that stay are not.
TEST_F(TransactionTableModelTest, BlocksLeavingTheChainSignalTheRecordsTheyHeld)
{
    const uint256 shallow = chain.Receive(wallet, {1000}, 2, 10).GetHash(); // leaves
    const uint256 settled = chain.Receive(wallet, {2000}, 8, 10).GetHash(); // leaves
    const uint256 deep = chain.Receive(wallet, {3000}, 12, 10).GetHash();   // stays
    Start();
    model->updateConfirmations();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    chain.ForkBelowTip(9);
    model->updateConfirmations();
    EXPECT_EQ(RunsOf({RowOf(shallow), RowOf(settled)}), SignalledRuns(changed));
    EXPECT_EQ(QColor(128, 128, 128), At(settled, M::Date, Qt::ForegroundRole).value<QColor>());
    EXPECT_EQ("[0.02]", At(settled, M::Amount, Qt::DisplayRole).toString());
    EXPECT_TRUE(SameIcon(At(settled, M::Status, Qt::DecorationRole), ":/icons/transaction_0"));
    EXPECT_TRUE(At(deep, 0, Qt::ToolTipRole).toString().startsWith("Confirmed (13 confirmations)\n"));
}

// A record entering the new block moves in both sorted proxies exactly as a full re-sort places
// it; the model checker stays on the model and on the proxy.
TEST_F(TransactionTableModelTest, ProxiesSortARecordEnteringANewBlockAsAFullSortDoes)
{
    for (int nDepth : {1, 3, 7, 12})
        chain.Receive(wallet, {1000 + nDepth}, nDepth, 10);
    // Among the unconfirmed the one received last sorts first: entering, until its block comes.
    CWalletTx& entering = chain.Receive(wallet, {5000}, 0, 10);
    entering.nReceivedTime = T_RECEIVED + 100;
    CWalletTx& waitingTx = chain.Receive(wallet, {6000}, 0, 10);
    waitingTx.nReceivedTime = T_RECEIVED;
    const uint256 waiting = waitingTx.GetHash();
    Start();
    auto sorted = [this](TransactionFilterProxy& proxy) {
        proxy.setSourceModel(model);
        proxy.setDynamicSortFilter(true);
        proxy.setSortRole(Qt::EditRole);
        proxy.sort(M::Status, Qt::DescendingOrder);
    };
    TransactionFilterProxy history;
    sorted(history);
    std::unique_ptr<QAbstractItemModelTester> historyTester = CheckModel(&history);
    // The overview's proxy: its row cap hides rows whose changes the base class still signals,
    // which the model checker refuses, so it has none; its rows are compared below.
    TransactionFilterProxy overview;
    sorted(overview);
    overview.setLimit(3);
    model->updateConfirmations();
    auto ids = [](const QAbstractItemModel& proxy) {
        std::vector<std::string> v;
        for (int row = 0; row < proxy.rowCount(); row++)
            v.push_back(proxy.index(row, 0).data(M::HashHexRole).toString().toStdString());
        return v;
    };
    const std::string enteringId = entering.GetHash().GetHex() + "-000";
    ASSERT_EQ(enteringId, ids(history)[0]);

    chain.ExtendTip(&entering);
    model->updateConfirmations();
    TransactionFilterProxy fresh;
    sorted(fresh);
    const std::vector<std::string> freshIds = ids(fresh), historyIds = ids(history);
    EXPECT_EQ(freshIds, historyIds);
    ASSERT_EQ(6u, historyIds.size());
    EXPECT_EQ(waiting.GetHex() + "-000", historyIds[0]); // still in no block
    EXPECT_EQ(enteringId, historyIds[1]);                // the newest block
    EXPECT_EQ(std::vector<std::string>(freshIds.begin(), freshIds.begin() + 3), ids(overview));
}

// While another thread holds cs_main, notices wait for a tick and statuses keep their last
// value; neither waits for the lock: all of it is done while the holder still has the lock (its
// bound is a hang guard; a call that waited would find the lock free).
TEST_F(TransactionTableModelTest, NoticesAndStatusesNeverWaitForCsMain)
{
    const uint256 first = chain.Receive(wallet, {1000}, 2, 10).GetHash();
    Start();
    const QString before = At(first, 0, Qt::ToolTipRole).toString();
    ASSERT_TRUE(before.startsWith("Unconfirmed (2 of 6 confirmations)")) << before.toStdString();
    const uint256 second = chain.Receive(wallet, {2000}, 3, 10).GetHash();
    const int nHeight = nBestHeight;
    {
        CsMainHolder holder{std::chrono::milliseconds(GUI_HANG_GUARD_MS)};
        model->updateTransaction(QString::fromStdString(second.GetHex()), CT_NEW);
        EXPECT_EQ(1, model->rowCount());
        nBestHeight = nHeight + 1; // a status update is due; the lock is busy
        EXPECT_EQ(before, At(first, 0, Qt::ToolTipRole).toString());
        model->updateConfirmations();
        EXPECT_EQ(1, model->rowCount());
        EXPECT_TRUE(IsHeld(cs_main)) << "a notice or a status waited for cs_main";
    }
    model->updateConfirmations(); // the lock is free: the notice applies
    nBestHeight = nHeight;
    EXPECT_EQ(2, model->rowCount());
    EXPECT_NE(-1, RowOf(second));
}
