// The client model: the poll's change detection over height, peers' estimate and the reindex and
// import flags; the core signals queued into the GUI thread; the alert notices; the no-tip dates;
// the block source; and queries that stay quick while another thread holds cs_main.
#include "qt/clientmodel.h"

#include "net/alert.h"
#include "net/node.h"
#include "node/main.h"
#include "test/support/node/mainholder_fixture.h"
#include "test/support/qt/guitest_fixture.h"
#include "test/support/qt/lockprobe_fixture.h"
#include "util/options.h"
#include "util/uiinterface.h"

#include <QSignalSpy>

#include <memory>
#include <thread>

namespace {

// The chain globals the poll reads, restored when the test ends.
struct ChainGlobals {
    const int nHeight = nBestHeight;
    const bool fWasReindex = fReindex;
    const bool fWasImporting = fImporting;
    const bool fWasTestNet = fTestNet;
    const CMedianFilter<int> peerCounts = cPeerBlockCounts;
    ~ChainGlobals()
    {
        LOCK(cs_main);
        nBestHeight = nHeight;
        fReindex = fWasReindex;
        fImporting = fWasImporting;
        fTestNet = fWasTestNet;
        cPeerBlockCounts = peerCounts;
    }
};

void SetHeight(int nHeight)
{
    LOCK(cs_main);
    nBestHeight = nHeight;
}

class ClientModelTest : public GuiTest
{
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        model.reset(new ClientModel(nullptr));
    }
    void TearDown() override
    {
        model.reset();
        GuiTest::TearDown();
    }
    ChainGlobals globals;
    std::unique_ptr<ClientModel> model;
};

} // namespace

// Each step changes one input and says whether the next poll emits and with what.
TEST_F(ClientModelTest, PollEmitsOnceForEachChangeOfHeightOrFlag)
{
    QSignalSpy spy(model.get(), &ClientModel::numBlocksChanged);
    const int nEstimate = GetNumBlocksOfPeers(); // the checkpoint estimate without peers
    const int nHigh = nEstimate + 1000;
    struct Step {
        const char* what;
        int nHeight;
        bool fReindexIn, fImportingIn;
        bool fEmits;
        int nCount, nCountOfPeers;
    };
    const Step steps[] = {
        {"a first height", nHigh, false, false, true, nHigh, nHigh},  // peers below: the height
        {"nothing changed", nHigh, false, false, false, 0, 0},
        {"reindex starts", nHigh, true, false, true, nHigh, nHigh},   // a flag alone
        {"reindex ends", nHigh, false, false, true, nHigh, nHigh},
        {"import starts", nHigh, false, true, true, nHigh, nHigh},
        {"still importing", nHigh, false, true, false, 0, 0},
        {"import ends, a block", nHigh + 1, false, false, true, nHigh + 1, nHigh + 1},
        {"a low height", 5, false, false, true, 5, std::max(5, nEstimate)},
    };
    for (const Step& step : steps) {
        SetHeight(step.nHeight);
        fReindex = step.fReindexIn;
        fImporting = step.fImportingIn;
        spy.clear();
        model->updateTimer();
        ASSERT_EQ(step.fEmits ? 1 : 0, spy.count()) << step.what;
        if (step.fEmits) {
            EXPECT_EQ(step.nCount, spy[0][0].toInt()) << step.what;
            EXPECT_EQ(step.nCountOfPeers, spy[0][1].toInt()) << step.what;
        }
    }
}

TEST_F(ClientModelTest, PeersAboveTheHeightGiveTheirEstimate)
{
    const int nPeers = GetNumBlocksOfPeers() + 5000;
    {
        LOCK(cs_main);
        for (int i = 0; i < 8; i++)
            cPeerBlockCounts.input(nPeers);
        nBestHeight = 10;
    }
    QSignalSpy spy(model.get(), &ClientModel::numBlocksChanged);
    model->updateTimer();
    ASSERT_EQ(1, spy.count());
    EXPECT_EQ(10, spy[0][0].toInt());
    EXPECT_EQ(nPeers, spy[0][1].toInt());
    EXPECT_EQ(nPeers, model->getNumBlocksOfPeers());
}

// The poll lets cs_main go before it emits: the status bar's slots run while the core may
// connect the next block.
TEST_F(ClientModelTest, PollEmitsWithCsMainFree)
{
    int nEmits = 0;
    bool fHeldInSlot = true;
    QObject::connect(model.get(), &ClientModel::numBlocksChanged, [&] {
        nEmits++;
        fHeldInSlot = IsHeld(cs_main);
    });
    SetHeight(GetNumBlocksOfPeers() + 7);
    model->updateTimer();
    ASSERT_EQ(1, nEmits);
    EXPECT_FALSE(fHeldInSlot) << "numBlocksChanged was emitted under cs_main";
}

TEST_F(ClientModelTest, TheTimerPollsOnItsOwn)
{
    QSignalSpy spy(model.get(), &ClientModel::numBlocksChanged);
    SetHeight(nBestHeight + 7);
    ASSERT_TRUE(spy.wait(GUI_HANG_GUARD_MS));
    EXPECT_EQ(nBestHeight.load(), spy[0][0].toInt());
}

TEST_F(ClientModelTest, WithoutATipTheDateIsTheNetworksGenesisTime)
{
    {
        LOCK(cs_main);
        ASSERT_EQ(nullptr, pindexBest);
    }
    const struct {
        bool fTestNetIn;
        qint64 nTime;
    } cases[] = {{false, 1231006505}, {true, 1296688602}};
    for (const auto& c : cases) {
        fTestNet = c.fTestNetIn;
        EXPECT_EQ(c.nTime, model->getLastBlockDate().toSecsSinceEpoch()) << c.fTestNetIn;
        EXPECT_EQ(c.fTestNetIn, model->isTestNet());
    }
    EXPECT_EQ(0.0, model->getVerificationProgress());
    EXPECT_TRUE(model->inInitialBlockDownload());
}

TEST_F(ClientModelTest, BlockSourceTakesReindexThenImportThenPeers)
{
    const struct {
        bool fReindexIn, fImportingIn, fPeer;
        BlockSyncSource source;
    } cases[] = {
        {true, true, true, BlockSyncSource::Reindex},
        {false, true, true, BlockSyncSource::Disk},
        {false, false, true, BlockSyncSource::Network},
        {false, false, false, BlockSyncSource::NoSource},
    };
    CNode peer(INVALID_SOCKET, CAddress());
    for (const auto& c : cases) {
        fReindex = c.fReindexIn;
        fImporting = c.fImportingIn;
        {
            LOCK(cs_vNodes);
            if (c.fPeer)
                vNodes.push_back(&peer);
        }
        EXPECT_EQ(c.source, model->getBlockSource()) << c.fReindexIn << c.fImportingIn << c.fPeer;
        EXPECT_EQ(c.fPeer ? 1 : 0, model->getNumConnections());
        LOCK(cs_vNodes);
        vNodes.clear();
    }
}

TEST_F(ClientModelTest, ConnectionCountFromACoreThreadArrivesQueued)
{
    QSignalSpy spy(model.get(), &ClientModel::numConnectionsChanged);
    std::thread([] { uiInterface.NotifyNumConnectionsChanged(3); }).join();
    EXPECT_EQ(0, spy.count()); // nothing ran in the core thread
    ASSERT_TRUE(spy.wait(GUI_HANG_GUARD_MS));
    EXPECT_EQ(3, spy[0][0].toInt());
}

// A CT_NEW notice of a stored alert shows its text; other statuses and unknown alerts only send
// the warnings.
TEST_F(ClientModelTest, AlertsShowANoticeOnlyWhenNewAndStored)
{
    CAlert alert;
    alert.nVersion = 1;
    alert.nID = 4242;
    alert.nExpiration = GetAdjustedTime() + 3600;
    alert.strStatusBar = "Upgrade now";
    const uint256 hash = alert.GetHash();
    {
        LOCK(cs_mapAlerts);
        mapAlerts[hash] = alert;
    }
    uint256 hashUnknown;
    hashUnknown.SetHex("1234");
    const struct {
        uint256 hash;
        ChangeType status;
        bool fMessage;
    } cases[] = {
        {hash, CT_NEW, true},
        {hash, CT_UPDATED, false},
        {hash, CT_DELETED, false},
        {hashUnknown, CT_NEW, false},
    };
    for (const auto& c : cases) {
        QSignalSpy alerts(model.get(), &ClientModel::alertsChanged);
        QSignalSpy messages(model.get(), &ClientModel::message);
        std::thread([&] { uiInterface.NotifyAlertChanged(c.hash, c.status); }).join();
        ASSERT_TRUE(alerts.wait(GUI_HANG_GUARD_MS)) << c.status;
        EXPECT_EQ(QString::fromStdString(GetWarnings("statusbar")), alerts[0][0].toString());
        ASSERT_EQ(c.fMessage ? 1 : 0, messages.count()) << c.status;
        if (c.fMessage) {
            EXPECT_EQ("Network Alert", messages[0][0].toString());
            EXPECT_EQ("Upgrade now", messages[0][1].toString());
            EXPECT_EQ((unsigned int)STYLE_ICON_ERROR, messages[0][2].toUInt());
        }
    }
    LOCK(cs_mapAlerts);
    mapAlerts.erase(hash);
}

TEST_F(ClientModelTest, DestructionDisconnectsFromTheCore)
{
    const size_t nConnections = uiInterface.NotifyNumConnectionsChanged.num_slots();
    const size_t nAlerts = uiInterface.NotifyAlertChanged.num_slots();
    const size_t nBlocks = uiInterface.NotifyBlocksChanged.num_slots();
    model.reset();
    EXPECT_EQ(nConnections - 1, uiInterface.NotifyNumConnectionsChanged.num_slots());
    EXPECT_EQ(nAlerts - 1, uiInterface.NotifyAlertChanged.num_slots());
    EXPECT_EQ(nBlocks - 1, uiInterface.NotifyBlocksChanged.num_slots());
}

TEST_F(ClientModelTest, VersionTexts)
{
    EXPECT_EQ("Pellion", model->clientName());
    EXPECT_FALSE(model->formatFullVersion().isEmpty());
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(nClientStartupTime).toString(Qt::TextDate), model->formatClientStartupTime());
    EXPECT_LE(nClientStartupTime, GetTime());
}

// While a validation step holds cs_main, every query and the poll return at once: all of them
// are done while the holder still has the lock (its bound is a hang guard; a query that waited for
// the lock would return only after it, with the lock free). The poll catches up once it is free.
TEST_F(ClientModelTest, QueriesReturnWithinATickWhileCsMainIsHeld)
{
    SetHeight(nBestHeight + 3);
    CsMainHolder holder{std::chrono::milliseconds(GUI_HANG_GUARD_MS)};
    QSignalSpy spy(model.get(), &ClientModel::numBlocksChanged);
    model->updateTimer();
    model->getNumBlocks();
    model->getNumBlocksOfPeers();
    model->getLastBlockDate();
    model->getVerificationProgress();
    model->inInitialBlockDownload();
    model->getBlockSource();
    model->getStatusBarWarnings();
    model->getNumConnections();
    EXPECT_TRUE(IsHeld(cs_main)) << "a query waited for cs_main";
    EXPECT_EQ(0, spy.count()); // the missed tick
    holder.Release();
    ASSERT_TRUE(spy.wait(GUI_HANG_GUARD_MS)) << "hang guard: no poll after the lock was freed";
    EXPECT_EQ(nBestHeight.load(), spy[0][0].toInt());
}
