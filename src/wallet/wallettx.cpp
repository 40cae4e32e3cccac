// The wallet transaction's defaults and the packed fields of its "tx" record.
#include "wallet/wallettx.h"

#include <cstdlib>

#include "util/strencodings.h"

void CWalletTx::Init(const CWallet* pwalletIn)
{
    pwallet = pwalletIn;
    vSupportingTx.clear();
    mapTxValues.clear();
    vOrderFormPairs.clear();
    fReceivedTimeIsTxTime = 0;
    nReceivedTime = 0;
    nSmartTime = 0;
    fSentByMe = false;
    strSendingAccount.clear();
    vSpentFlags.clear();
    nOrderPosition = -1;
}

char CWalletTx::PackValues()
{
    mapTxValues["fromaccount"] = strSendingAccount;

    std::string strSpent;
    char fSpent = 0;
    strSpent.reserve(vSpentFlags.size());
    for (char f : vSpentFlags) {
        strSpent += f ? '1' : '0';
        if (f)
            fSpent = 1;
    }
    mapTxValues["spent"] = strSpent;

    WriteOrderPos(nOrderPosition, mapTxValues);
    if (nSmartTime)
        mapTxValues["timesmart"] = strprintf("%u", nSmartTime);
    return fSpent;
}

void CWalletTx::UnpackValues(char fSpent)
{
    strSendingAccount = mapTxValues["fromaccount"];

    mapValue_t::const_iterator it = mapTxValues.find("spent");
    if (it != mapTxValues.end()) {
        for (char c : it->second)
            vSpentFlags.push_back(c != '0');
    } else {
        vSpentFlags.assign(vout.size(), fSpent != 0);
    }

    ReadOrderPos(nOrderPosition, mapTxValues);
    it = mapTxValues.find("timesmart");
    nSmartTime = it != mapTxValues.end() ? (uint32_t)strtoul(it->second.c_str(), nullptr, 10) : 0;
}

void CWalletTx::RemovePackedValues()
{
    static const char* const PACKED_KEYS[] = {"fromaccount", "version", "spent", "n", "timesmart"};
    for (const char* key : PACKED_KEYS)
        mapTxValues.erase(key);
}
