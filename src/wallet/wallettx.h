// A transaction as the wallet keeps it (CWalletTx): the transaction with its place in the chain
// plus what only the wallet knows, and the value of its "tx" record, which packs the account,
// the spent flags, the order position and the smart time into the value map. No lock of its
// own: records in the wallet's map are read and changed under the owning wallet's cs_wallet.
#ifndef OSTRINE_WALLETTX_H
#define OSTRINE_WALLETTX_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "primitives/block.h"
#include "util/serialize.h"
#include "wallet/walletrecords.h"

class CWallet;

class CWalletTx : public CMerkleTx
{
public:
    const CWallet* pwallet; // owning wallet; null when unbound
    std::vector<CMerkleTx> vSupportingTx; // unconfirmed earlier transactions this one spends from
    mapValue_t mapTxValues; // free-form values ("comment", "to"); packed keys only while stored
    std::vector<std::pair<std::string, std::string> > vOrderFormPairs; // kept, not interpreted
    uint32_t fReceivedTimeIsTxTime; // 1 when payment creation set the received time
    uint32_t nReceivedTime; // adjusted time at which the wallet first added it
    uint32_t nSmartTime; // display time fixed on entry; 0 = not computed
    char fSentByMe; // this wallet created it
    std::string strSendingAccount; // account the payment was made from
    std::vector<char> vSpentFlags; // per output, 1 when spent; missing entries are unspent
    int64_t nOrderPosition; // place in the wallet's history; -1 when not placed

    CWalletTx() { Init(nullptr); }
    explicit CWalletTx(const CWallet* pwalletIn) { Init(pwalletIn); }
    CWalletTx(const CWallet* pwalletIn, const CMerkleTx& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }
    CWalletTx(const CWallet* pwalletIn, const CTransaction& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }

    // Binds the record to pwalletIn and resets every wallet field to its default.
    void Init(const CWallet* pwalletIn);

    ADD_SERIALIZE_METHODS
    template <typename Stream, typename Operation>
    void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion)
    {
        if (ser_action.ForRead())
            Init(nullptr);
        char fSpent = 0;
        if (!ser_action.ForRead())
            fSpent = PackValues();

        READWRITE(*(CMerkleTx*)this);
        READWRITE(vSupportingTx);
        READWRITE(mapTxValues);
        READWRITE(vOrderFormPairs);
        READWRITE(fReceivedTimeIsTxTime);
        READWRITE(nReceivedTime);
        READWRITE(fSentByMe);
        READWRITE(fSpent);

        if (ser_action.ForRead())
            UnpackValues(fSpent);
        RemovePackedValues();
    }

private:
    // Puts the packed fields into mapTxValues; returns the spent summary (1 when a flag is set).
    char PackValues();
    // Takes the packed fields back out of mapTxValues, the spent flags from the summary when
    // the record has no "spent" text.
    void UnpackValues(char fSpent);
    // Removes the packed keys, and the "version" key older files may hold, from mapTxValues.
    void RemovePackedValues();
};

#endif // OSTRINE_WALLETTX_H
