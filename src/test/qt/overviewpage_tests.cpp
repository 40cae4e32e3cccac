// The overview page: the delegate's texts and colours (recorded from its painter), the balances
// and the immature row, the warning marks and the alert banner, and, over the wallet chain's
// wallet, the three newest records with a new payment on top at once and clicks passed on as
// indexes of the transaction table model.
#include "qt/overviewpage.h"

#include "node/main.h"
#include "qt/clientmodel.h"
#include "qt/guiutil.h"
#include "qt/optionsmodel.h"
#include "qt/talvaneunits.h"
#include "qt/transactiontablemodel.h"
#include "qt/walletmodel.h"
#include "script/base58.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/walletmodelenv_fixture.h"
#include "test/support/wallet/walletchain_fixture.h"
#include "test/support/qt/addresstext_fixture.h"
#include "util/uiinterface.h"

#include <QLabel>
#include <QListView>
#include <QPaintEngine>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <memory>

namespace {

// A paint device that records each text drawn with its pen colour.
class TextRecorder : public QPaintDevice
{
public:
    struct Drawn {
        QString text;
        QColor color;
    };
    QList<Drawn> drawn;

    // Const in the base class but returning a pointer that can be changed, which is why the engine
    // member is mutable.
    QPaintEngine* paintEngine() const override { return &engine; }

protected:
    // The painter asks for these before it draws. The size matches the 400 by 64 rectangle that
    // PaintRow hands to the delegate, and the fixed 96 dpi and ratio of 1 keep the result
    // independent of the screen.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 400;
        case PdmHeight: return 64;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        // This metric is the ratio in fixed point, so a ratio of 1 is the scale factor itself and
        // not 1.
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    // Receives the painter's calls. Texts are recorded with the current pen, and pixmaps and
    // polygons are dropped.
    class Engine : public QPaintEngine
    {
    public:
        // Claiming every feature keeps the painter from emulating operations itself, so texts
        // arrive as text items.
        explicit Engine(TextRecorder* recorderIn) : QPaintEngine(AllFeatures), recorder(recorderIn) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            // A state update carries the parts that changed, so the pen is copied when it is
            // marked dirty and otherwise kept from before. Without the check a later update for
            // something else could disturb the colour.
            if (state.state() & DirtyPen)
                pen = state.pen();
        }
        void drawTextItem(const QPointF&, const QTextItem& item) override
        {
            recorder->drawn.append({item.text(), pen.color()});
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        Type type() const override { return User; }

    private:
        TextRecorder* recorder;
        QPen pen;
    };
    // The engine stores the pointer without using it yet, so passing this during construction is
    // fine. It lives and dies with its recorder.
    mutable Engine engine{this};
};

// Input for one painted row. An invalid foreground means that the role is left unset, which is
// different from setting a black brush.
struct Row {
    QString address;
    qint64 amount;
    bool confirmed;
    QVariant foreground;
};

// What the delegate paints for one row: address, amount and date texts with their colours.
QList<TextRecorder::Drawn> PaintRow(const Row& row, int unit = TalvaneUnits::OSN)
{
    // A one-cell model is enough because the delegate reads its values through roles; no wallet or
    // transaction table is needed.
    QStandardItemModel model(1, 1);
    // The constructor's text becomes the display text, here the address. The model takes ownership
    // of the item in setItem.
    QStandardItem* item = new QStandardItem(row.address);
    item->setData(QDateTime(QDate(2014, 3, 1), QTime(12, 30)), TransactionTableModel::TimeRole);
    item->setData(row.amount, TransactionTableModel::NetAmountRole);
    item->setData(row.confirmed, TransactionTableModel::IsConfirmedRole);
    if (row.foreground.isValid())
        item->setData(row.foreground, Qt::ForegroundRole);
    model.setItem(0, 0, item);

    TxViewDelegate delegate;
    delegate.unit = unit;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 64);
    // An unusual colour, so that text drawn in the palette's colour cannot be mistaken for default
    // black.
    option.palette.setColor(QPalette::Text, QColor(1, 2, 3));
    TextRecorder recorder;
    QPainter painter(&recorder);
    delegate.paint(&painter, option, model.index(0, 0));
    // Painting is ended before the result is read and before the recorder goes away.
    painter.end();
    return recorder.drawn;
}

// Painting needs the application's fonts.
class TxViewDelegateTest : public GuiTest
{
};

} // namespace

TEST_F(TxViewDelegateTest, AmountTextsAndColours)
{
    const QColor text(1, 2, 3), grey(128, 128, 128), red(255, 0, 0), blue(0, 0, 255);
    // The rules in these rows: 150000 at 100000 units to the coin is 1.50, with a plus sign when
    // positive and none at zero. Brackets mark an unconfirmed row. Red for a negative amount wins
    // over grey for an unconfirmed one, and a foreground brush recolours the address alone.
    const struct {
        const char* what;
        Row row;
        const char* amount;
        QColor amountColor;
        QColor addressColor;
    } cases[] = {
        {"unconfirmed incoming", {"addr", 150000, false, QVariant()}, "[+1.50 OSN]", grey, text},
        {"confirmed incoming", {"addr", 150000, true, QVariant()}, "+1.50 OSN", text, text},
        {"confirmed sent", {"addr", -200000, true, QVariant()}, "-2.00 OSN", red, text},
        {"unconfirmed sent", {"addr", -200000, false, QVariant()}, "[-2.00 OSN]", red, text},
        {"foreground of the address", {"addr", 0, true, QVariant(QBrush(blue))}, "0.00 OSN", text, blue},
    };
    for (const auto& c : cases) {
        const QList<TextRecorder::Drawn> drawn = PaintRow(c.row);
        // The checks below index the list by drawing order, so a wrong count has to stop the test
        // here.
        ASSERT_EQ(3, drawn.size()) << c.what; // address, amount, date
        EXPECT_EQ(c.row.address, drawn[0].text) << c.what;
        EXPECT_EQ(c.addressColor, drawn[0].color) << c.what;
        EXPECT_EQ(c.amount, drawn[1].text) << c.what;
        EXPECT_EQ(c.amountColor, drawn[1].color) << c.what;
        EXPECT_EQ(GUIUtil::dateTimeStr(QDateTime(QDate(2014, 3, 1), QTime(12, 30))), drawn[2].text) << c.what;
        EXPECT_EQ(text, drawn[2].color) << c.what;
    }
    // In mOSN a unit is 100 of the smallest amounts, so 150 gives 1.50.
    EXPECT_EQ("+1.50 mOSN", PaintRow({"addr", 150, true, QVariant()}, TalvaneUnits::mOSN)[1].text);
    EXPECT_EQ(QSize(64, 64), TxViewDelegate().sizeHint(QStyleOptionViewItem(), QModelIndex()));
}

namespace {

// Fixture with a funded wallet, its models and a fresh page. The page starts without a model, so
// each test chooses when to attach one.
class OverviewPageTest : public WalletModelEnvTest
{
protected:
    void SetUp() override
    {
        // Calls the grandparent's SetUp and then does the steps by hand, because the wallet has to
        // be funded between Start and StartModels: the models are then built over a wallet that
        // already has its records.
        GuiTest::SetUp();
        Start();
        wallet = env.pwallet.get();
        // More than three records, so that the list's limit of three has something to cut off.
        ASSERT_GT(FundFromWalletChain(*wallet), 3);
        StartModels();
        page.reset(new OverviewPage());
        list = page->findChild<QListView*>("listTransactions");
    }
    void TearDown() override
    {
        // The page goes first, while the models it may still point to exist.
        page.reset();
        WalletModelEnvTest::TearDown();
    }
    QLabel* Label(const char* name) const { return page->findChild<QLabel*>(name); }
    // Reads through the list's own model, so the row is the position on screen and not the row in
    // the transaction table. The text can be longer than the hash, so callers that need the bare
    // hash take its first 64 characters.
    QString RowHash(int row) const
    {
        return list->model()->index(row, TransactionTableModel::ToAddress).data(TransactionTableModel::HashHexRole).toString();
    }

    // Borrowed from the environment, as list below is borrowed from the page; neither is deleted
    // here.
    CWallet* wallet = nullptr;
    std::unique_ptr<OverviewPage> page;
    QListView* list = nullptr;
};

} // namespace

TEST_F(OverviewPageTest, ANewPageShowsTheWarningsAndNoAmounts)
{
    // A child counts as visible only once its window is shown, so this has to come before the
    // visibility checks.
    page->show();
    EXPECT_EQ("(out of sync)", Label("labelWalletStatus")->text());
    EXPECT_TRUE(Label("labelWalletStatus")->isVisible());
    EXPECT_TRUE(Label("labelTransactionsStatus")->isVisible());
    EXPECT_FALSE(Label("labelAlerts")->isVisible());
    // Without decimals: this is the text before any balance is set. A formatted zero would read
    // "0.00 OSN".
    EXPECT_EQ("0 OSN", Label("labelBalance")->text());
    // Three rows of height 64 need 192, which leaves 6 to spare.
    EXPECT_EQ(198, list->minimumHeight());
    page->showOutOfSyncWarning(false);
    EXPECT_FALSE(Label("labelWalletStatus")->isVisible());
    EXPECT_FALSE(Label("labelTransactionsStatus")->isVisible());
}

TEST_F(OverviewPageTest, TheImmatureRowShowsOnlyForMinedCoins)
{
    page->show();
    page->setWalletModel(model.get());
    // Attaching the model fills in the balance at once, without waiting for a change signal.
    EXPECT_EQ(TalvaneUnits::formatWithUnit(TalvaneUnits::OSN, model->getBalance()), Label("labelBalance")->text());
    // The row is shown for any amount that is not zero, so even -1, the smallest negative amount,
    // makes it appear.
    const struct {
        qint64 immature;
        bool shown;
        const char* text;
    } cases[] = {
        {0, false, "0.00 OSN"},
        {150000, true, "1.50 OSN"},
        {-1, true, "-0.00001 OSN"},
    };
    for (const auto& c : cases) {
        page->setBalance(500000, 100000, c.immature);
        EXPECT_EQ("5.00 OSN", Label("labelBalance")->text());
        EXPECT_EQ("1.00 OSN", Label("labelUnconfirmed")->text());
        EXPECT_EQ(c.shown, Label("labelImmature")->isVisible()) << c.immature;
        EXPECT_EQ(c.shown, Label("labelImmatureText")->isVisible()) << c.immature;
        // The zero case is hidden, so its text is not compared.
        if (c.shown) {
            EXPECT_EQ(c.text, Label("labelImmature")->text());
        }
    }
    // A new unit shows the last balances again in it.
    ASSERT_TRUE(options->setData(options->index(OptionsModel::DisplayUnit), TalvaneUnits::mOSN, Qt::EditRole));
    // The page remembers the 500000 from the last setBalance and formats that again: at 100 to the
    // mOSN it gives 5000.00. The wallet's own balance is not fetched.
    EXPECT_EQ("5000.00 mOSN", Label("labelBalance")->text());
}

TEST_F(OverviewPageTest, TheAlertBannerFollowsTheWarnings)
{
    ClientModel client(options.get());
    page->show();
    page->setClientModel(&client);
    EXPECT_FALSE(Label("labelAlerts")->isVisible());
    // Emitting the signal directly tests the page's reaction without a real alert.
    emit client.alertsChanged("Upgrade now");
    EXPECT_TRUE(Label("labelAlerts")->isVisible());
    EXPECT_EQ("Upgrade now", Label("labelAlerts")->text());
    EXPECT_TRUE(Label("labelAlerts")->wordWrap());
    emit client.alertsChanged("");
    EXPECT_FALSE(Label("labelAlerts")->isVisible());
    // The client is a local and dies before the page does, so the page has to let go of it here.
    page->setClientModel(nullptr);
}

// The three newest of the chain's records, and a new payment on top at once.
TEST_F(OverviewPageTest, TheNewestThreeWithANewPaymentOnTop)
{
    page->setWalletModel(model.get());
    ASSERT_EQ(3, list->model()->rowCount());
    EXPECT_EQ(TransactionTableModel::ToAddress, list->modelColumn());
    TransactionTableModel* table = model->getTransactionTableModel();
    ASSERT_GT(table->rowCount(), 3);
    // The heights never rise down the list.
    int nLastDepth = 0;
    for (int row = 0; row < 3; row++) {
        // A 256-bit hash is 64 hex digits; anything after them in the role's text is cut off.
        const uint256 hash(RowHash(row).left(64).toStdString());
        // The depth depends on both the chain and the wallet's records, so both locks are held,
        // cs_main first.
        LOCK2(cs_main, wallet->cs_wallet);
        const int nDepth = wallet->Transactions().at(hash).GetDepthInMainChain();
        // Depth grows as height falls, so going down the list depths such as 1, 3, 3 pass, while 3
        // followed by 1 would put an older record above a newer one.
        EXPECT_GE(nDepth, nLastDepth) << row;
        nLastDepth = nDepth;
    }

    nTransactionFee = 0;
    // Answers yes if sending asks about a fee, since nobody is there to confirm. The scoped
    // connection removes the handler when the test ends.
    boost::signals2::scoped_connection fee = uiInterface.ThreadSafeAskFee.connect([](int64_t) { return true; });
    SendCoinsRecipient rcp;
    rcp.address = FixtureAddressText(5);
    rcp.amount = 150000;
    const WalletModel::SendCoinsResult r = model->sendCoins({rcp});
    ASSERT_EQ(WalletModel::SendOk, r.status);
    // Waiting this way keeps the event loop running, so queued updates from the wallet can reach
    // the list.
    EXPECT_TRUE(QTest::qWaitFor([&] { return RowHash(0).left(64) == r.hash; }, GUI_HANG_GUARD_MS))
        << "hang guard: the payment never reached the list";
    // Repeats the comparison so that a failure prints both hashes.
    EXPECT_EQ(r.hash.toStdString(), RowHash(0).left(64).toStdString());
    // The new payment pushes the oldest of the three out instead of making the list longer.
    EXPECT_EQ(3, list->model()->rowCount());
}

TEST_F(OverviewPageTest, AClickGivesTheTableModelsIndex)
{
    // Size and visibility come before visualRect, because a list that has not been laid out may
    // give an empty rectangle to click on.
    page->resize(600, 400);
    page->show();
    page->setWalletModel(model.get());
    QSignalSpy clicks(page.get(), &OverviewPage::transactionClicked);
    const QRect rect = list->visualRect(list->model()->index(1, TransactionTableModel::ToAddress));
    ASSERT_FALSE(rect.isEmpty());
    // An item view takes mouse events on its viewport, and visualRect gives its rectangle in the
    // viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    ASSERT_EQ(1, clicks.count());
    const QModelIndex index = clicks[0][0].value<QModelIndex>();
    // The signal must carry an index of the table, not of the list's own model, because receivers
    // use it with the table directly.
    EXPECT_EQ(model->getTransactionTableModel(), index.model());
    // The same hash on both sides shows that the index was mapped to the clicked record and not
    // merely to the same row number.
    EXPECT_EQ(RowHash(1), index.data(TransactionTableModel::HashHexRole).toString());
}
