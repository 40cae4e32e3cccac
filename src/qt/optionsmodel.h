// The user's GUI options, kept in the desktop settings store and offered to the options dialog
// as a one-column list model of 14 rows. Before the node starts, stored settings soft-set the
// node's options (mining on with one thread where nothing is stored); after start-up, Upgrade
// moves the option records of old wallet files into the store once; a changed row is stored and
// applied at once where the running node allows.
//
// GUI thread only. The wallet's fee setting nTransactionFee is the node's (guarded by cs_main,
// which setData and Init take briefly, as user actions may); proxies are guarded by the network
// layer's own lock.
#ifndef OSTRINE_QT_OPTIONSMODEL_H
#define OSTRINE_QT_OPTIONSMODEL_H

#include <QAbstractListModel>
#include <QString>

class OptionsModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit OptionsModel(QObject* parent = nullptr);

    enum OptionID {
        StartOnSystemStartup, // bool: the autostart file
        MinimizeToTray,       // bool
        UseUPnP,              // bool
        MinimizeOnClose,      // bool
        UseProxy,             // bool
        ProxyHost,            // QString
        ProxyPortNumber,      // int
        SocksVersion,         // int
        TransactionFee,       // qint64, base units per kilobyte
        DisplayUnit,          // int, a TalvaneUnits unit
        DisplayAddresses,     // bool
        Language,             // QString
        MiningEnabled,        // bool
        MiningIntensity,      // int, miner threads (-1: one per processor)
        OptionIDRowCount,
    };

    // Loads the cached fields and the fee from the store and soft-sets the node's options.
    void Init();
    // Clears the whole store, removes the autostart file, runs Init and marks the store upgraded.
    void Reset();
    // Moves the old "setting" records of wallet.dat into the store, once per store: false when
    // the store was already upgraded (the wallet is then not opened). A wallet file that cannot
    // be opened throws.
    bool Upgrade();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    qint64 getTransactionFee() const;
    int getDisplayUnit() const { return nDisplayUnit; }
    bool getDisplayAddresses() const { return bDisplayAddresses; }
    bool getMinimizeToTray() const { return fMinimizeToTray; }
    bool getMinimizeOnClose() const { return fMinimizeOnClose; }
    QString getLanguage() const { return language; }

signals:
    void displayUnitChanged(int unit);

private:
    QVariant rowValue(int row) const;
    bool setRowValue(int row, const QVariant& value);
    bool setProxyRow(int row, const QVariant& value);

    // Cached fields, read by the windows.
    int nDisplayUnit = 0;
    bool bDisplayAddresses = false;
    bool fMinimizeToTray = false;
    bool fMinimizeOnClose = false;
    QString language;
};

#endif // OSTRINE_QT_OPTIONSMODEL_H
