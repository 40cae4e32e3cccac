// The GUI's view of the running node: height and synchronisation state, peer count, alerts and
// the client's version texts. A 250 ms poll brings block changes; the connection-count and alert
// signals of uiInterface arrive on core threads and are only queued into the GUI thread.
//
// GUI thread only (the core-signal handlers excepted, which touch nothing but a queued call).
// The poll and the queries never wait for cs_main: they take it by TRY_LOCK, and a miss keeps
// the last value read (the poll retries on its next tick). nBestHeight, fReindex and fImporting
// are atomics of the node core; the peer list is read under the network's cs_vNodes.
#ifndef OSTRINE_QT_CLIENTMODEL_H
#define OSTRINE_QT_CLIENTMODEL_H

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>

class OptionsModel;
class QTimer;

// Where blocks currently come from, tested in this order.
enum class BlockSyncSource {
    NoSource = 0,
    Reindex = 1, // the block files are being reindexed
    Disk = 2,    // block files are being imported
    Network = 3, // at least one peer is connected
};

// Seconds since 1970 at the program's static initialisation (the node's clock).
extern const int64_t nClientStartupTime;

class ClientModel : public QObject
{
    Q_OBJECT

public:
    // optionsModel is not owned. Starts the poll and subscribes to the core signals.
    explicit ClientModel(OptionsModel* optionsModel, QObject* parent = nullptr);
    ~ClientModel() override;

    OptionsModel* getOptionsModel() const { return optionsModel; }

    int getNumConnections() const;
    int getNumBlocks() const;
    int getNumBlocksOfPeers() const;
    // The best block's time; 1231006505 (main network) or 1296688602 (test network) without one.
    QDateTime getLastBlockDate() const;
    // A fraction from 0 to 1.
    double getVerificationProgress() const;
    bool isTestNet() const;
    bool inInitialBlockDownload() const;
    BlockSyncSource getBlockSource() const;
    QString getStatusBarWarnings() const;

    QString formatFullVersion() const;
    QString formatBuildDate() const;
    QString clientName() const;
    QString formatClientStartupTime() const;

signals:
    void numConnectionsChanged(int count);
    // countOfPeers is at least count.
    void numBlocksChanged(int count, int countOfPeers);
    void alertsChanged(const QString& warnings);
    // A notice for the user; style holds CClientUIInterface flags.
    void message(const QString& title, const QString& message, unsigned int style);

public slots:
    void updateTimer();
    void updateNumConnections(int numConnections);
    void updateAlert(const QString& hash, int status);

private:
    void subscribeToCoreSignals();
    void unsubscribeFromCoreSignals();

    OptionsModel* optionsModel;

    // The poll's cache (GUI thread).
    int cachedNumBlocks = 0;
    int cachedNumBlocksOfPeers = 0;
    bool cachedReindexing = false;
    bool cachedImporting = false;

    // Last values read under cs_main, returned when a query misses the lock (GUI thread).
    mutable bool fHaveTipCache = false;
    mutable QDateTime cachedLastBlockDate;
    mutable double cachedVerificationProgress = 0.0;
    mutable bool cachedInitialDownload = true;
    mutable int cachedPeersEstimate = 0;
    mutable QString cachedWarnings;

    QTimer* pollTimer;
};

#endif // OSTRINE_QT_CLIENTMODEL_H
