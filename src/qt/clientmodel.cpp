/*
 * Feeds the GUI from two directions: a timer that compares the node's height, peer estimate and
 * import flags with the values last seen, and core signals whose handlers post a queued call to a
 * slot by its name. Those slots run in the GUI thread and emit the model's own signals. The
 * getters answer on demand; the ones that try cs_main refresh a mutable cache if the lock is free
 * and return the cache either way. The handlers carry a raw pointer to the model, so the
 * destructor has to unsubscribe them.
 */
#include "qt/clientmodel.h"

#include "net/alert.h"
#include "net/node.h"
#include "node/main.h"
#include "util/debuglog.h"
#include "util/options.h"
#include "util/time.h"
#include "util/uiinterface.h"
#include "util/version.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>

#include <boost/bind/bind.hpp>

const int64_t nClientStartupTime = GetTime();

namespace {

const int MODEL_UPDATE_DELAY = 250; // ms between polls

// The best block's time when there is none yet: the genesis times of the two networks.
const int64_t NO_TIP_TIME_MAIN = 1231006505;
const int64_t NO_TIP_TIME_TEST = 1296688602;

// Block changes are polled, so their notice is left alone.
void NotifyBlocksChanged(ClientModel*) {}

// Runs on the thread that raised the signal. The slot is found by its name at run time, so
// renaming updateNumConnections or changing its parameter breaks this call without a compile
// error.
void NotifyNumConnectionsChanged(ClientModel* clientmodel, int newNumConnections)
{
    QMetaObject::invokeMethod(clientmodel, "updateNumConnections", Qt::QueuedConnection,
                              Q_ARG(int, newNumConnections));
}

// The hash travels as hex text, which updateAlert parses back, and the status as a plain int, so
// the queued call holds only types that Qt can copy by itself.
void NotifyAlertChanged(ClientModel* clientmodel, const uint256& hash, ChangeType status)
{
    OutputDebugStringF("NotifyAlertChanged %s status=%i\n", hash.GetHex().c_str(), status);
    QMetaObject::invokeMethod(clientmodel, "updateAlert", Qt::QueuedConnection,
                              Q_ARG(QString, QString::fromStdString(hash.GetHex())), Q_ARG(int, status));
}

} // namespace

// The starting date depends on fTestNet, so the network must be chosen before the model is built.
ClientModel::ClientModel(OptionsModel* optionsModelIn, QObject* parent)
    : QObject(parent), optionsModel(optionsModelIn), cachedLastBlockDate(QDateTime::fromSecsSinceEpoch(fTestNet ? NO_TIP_TIME_TEST : NO_TIP_TIME_MAIN))
{
    pollTimer = new QTimer(this);
    pollTimer->setInterval(MODEL_UPDATE_DELAY);
    pollTimer->start();
    connect(pollTimer, &QTimer::timeout, this, &ClientModel::updateTimer);
    subscribeToCoreSignals();
}

ClientModel::~ClientModel()
{
    unsubscribeFromCoreSignals();
}

int ClientModel::getNumConnections() const
{
    LOCK(cs_vNodes);
    return (int)vNodes.size();
}

int ClientModel::getNumBlocks() const
{
    return nBestHeight;
}

// Also refreshed by updateTimer, so a miss here returns an estimate from the last poll that
// noticed a change or from the last successful query, whichever is later.
int ClientModel::getNumBlocksOfPeers() const
{
    TRY_LOCK(cs_main, lockMain);
    if (lockMain)
        cachedPeersEstimate = GetNumBlocksOfPeers();
    return cachedPeersEstimate;
}

QDateTime ClientModel::getLastBlockDate() const
{
    TRY_LOCK(cs_main, lockMain);
    if (lockMain) {
        if (pindexBest)
            cachedLastBlockDate = QDateTime::fromSecsSinceEpoch(pindexBest->GetBlockTime());
        else
            cachedLastBlockDate = QDateTime::fromSecsSinceEpoch(fTestNet ? NO_TIP_TIME_TEST : NO_TIP_TIME_MAIN);
    }
    return cachedLastBlockDate;
}

double ClientModel::getVerificationProgress() const
{
    TRY_LOCK(cs_main, lockMain);
    if (lockMain)
        cachedVerificationProgress = Checkpoints::GuessVerificationProgress(pindexBest);
    return cachedVerificationProgress;
}

bool ClientModel::isTestNet() const
{
    return fTestNet;
}

bool ClientModel::inInitialBlockDownload() const
{
    // Reads the tip pointer, which the chain state changes under cs_main.
    TRY_LOCK(cs_main, lockMain);
    if (lockMain)
        cachedInitialDownload = IsInitialBlockDownload();
    return cachedInitialDownload;
}

// The order decides when several hold: with fReindex set and 8 peers connected the answer is
// Reindex. The peer list is locked only if neither flag is set.
BlockSyncSource ClientModel::getBlockSource() const
{
    if (fReindex)
        return BlockSyncSource::Reindex;
    if (fImporting)
        return BlockSyncSource::Disk;
    if (getNumConnections() > 0)
        return BlockSyncSource::Network;
    return BlockSyncSource::NoSource;
}

QString ClientModel::getStatusBarWarnings() const
{
    return QString::fromStdString(GetWarnings("statusbar"));
}

QString ClientModel::formatFullVersion() const
{
    return QString::fromStdString(FormatFullVersion());
}

QString ClientModel::formatBuildDate() const
{
    return QString::fromStdString(CLIENT_DATE);
}

QString ClientModel::clientName() const
{
    return QString::fromStdString(CLIENT_NAME);
}

// The conversion uses the local time zone.
QString ClientModel::formatClientStartupTime() const
{
    return QDateTime::fromSecsSinceEpoch(nClientStartupTime).toString(Qt::TextDate);
}

void ClientModel::updateTimer()
{
    // The peers' estimate is guarded by cs_main; a busy lock leaves this tick out. The lock is
    // let go before the emit: the status bar's slots read the tip themselves, each by TRY_LOCK.
    int nNewBlocks = 0, nNewBlocksOfPeers = 0;
    {
        TRY_LOCK(cs_main, lockMain);
        if (!lockMain)
            return;
        nNewBlocks = nBestHeight;
        nNewBlocksOfPeers = GetNumBlocksOfPeers();
    }
    const bool fNewReindexing = fReindex;
    const bool fNewImporting = fImporting;
    // Compares the raw estimate, not the raised one that is emitted below. The caches start as 0
    // and false, so a first tick at height 0 with no estimate and no import emits nothing.
    if (nNewBlocks == cachedNumBlocks && nNewBlocksOfPeers == cachedNumBlocksOfPeers &&
        fNewReindexing == cachedReindexing && fNewImporting == cachedImporting)
        return;
    cachedNumBlocks = nNewBlocks;
    cachedNumBlocksOfPeers = nNewBlocksOfPeers;
    cachedReindexing = fNewReindexing;
    cachedImporting = fNewImporting;
    cachedPeersEstimate = nNewBlocksOfPeers;
    // The peers' estimate can lag behind this node: with 120 own blocks and an estimate of 100,
    // both numbers are sent as 120, so a progress display never exceeds its total.
    emit numBlocksChanged(nNewBlocks, std::max(nNewBlocksOfPeers, nNewBlocks));
}

// Passes on the count that came with the signal; vNodes is not read again.
void ClientModel::updateNumConnections(int numConnections)
{
    emit numConnectionsChanged(numConnections);
}

void ClientModel::updateAlert(const QString& hash, int status)
{
    // Only a new alert raises a message, while any status refreshes the warning text below.
    if (status == CT_NEW) {
        uint256 hashAlert;
        hashAlert.SetHex(hash.toStdString());
        CAlert alert = CAlert::getAlertByHash(hashAlert);
        // The alert is looked up when the queued call runs, which is later than the signal, so it
        // may no longer be found; then no message is shown.
        if (!alert.IsNull())
            emit message(tr("Network Alert"), QString::fromStdString(alert.strStatusBar), STYLE_ICON_ERROR);
    }
    emit alertsChanged(getStatusBarWarnings());
}

void ClientModel::subscribeToCoreSignals()
{
    uiInterface.NotifyBlocksChanged.connect(boost::bind(NotifyBlocksChanged, this));
    uiInterface.NotifyNumConnectionsChanged.connect(boost::bind(NotifyNumConnectionsChanged, this, boost::placeholders::_1));
    uiInterface.NotifyAlertChanged.connect(
        boost::bind(NotifyAlertChanged, this, boost::placeholders::_1, boost::placeholders::_2));
}

// Each disconnect finds its slot by comparing bound functions, so the function, the pointer and
// the placeholders must match those in subscribeToCoreSignals. Change both methods together, or a
// handler stays connected to a destroyed model.
void ClientModel::unsubscribeFromCoreSignals()
{
    uiInterface.NotifyBlocksChanged.disconnect(boost::bind(NotifyBlocksChanged, this));
    uiInterface.NotifyNumConnectionsChanged.disconnect(
        boost::bind(NotifyNumConnectionsChanged, this, boost::placeholders::_1));
    uiInterface.NotifyAlertChanged.disconnect(
        boost::bind(NotifyAlertChanged, this, boost::placeholders::_1, boost::placeholders::_2));
}
