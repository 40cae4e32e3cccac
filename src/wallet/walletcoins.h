// The spendable coins of a wallet as coin selection sees them: COutput, one unspent output of a
// wallet record; CoinSet, the coins a selection picked; and the subset search behind the
// selection. COutput and CoinSet point into the owning wallet's mapWallet and are valid only
// while its cs_wallet is held and the records exist. The subset search draws from the fast
// generator, whose state its callers guard with cs_wallet.
#ifndef OSTRINE_WALLET_WALLETCOINS_H
#define OSTRINE_WALLET_WALLETCOINS_H

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "wallet/wallettx.h"

// One spendable output: the record, the output's index and the record's depth when listed (0 for
// an unconfirmed record).
class COutput
{
public:
    const CWalletTx* pWalletTx;
    int nOutIndex;
    int nConfirmDepth;

    COutput(const CWalletTx* pWalletTxIn, int nOutIndexIn, int nConfirmDepthIn)
        : pWalletTx(pWalletTxIn), nOutIndex(nOutIndexIn), nConfirmDepth(nConfirmDepthIn)
    {
    }
    int64_t Value() const { return pWalletTx->vout[nOutIndex].nValue; }
};

// A coin as selection holds it: the record and the output index.
typedef std::pair<const CWalletTx*, unsigned int> CoinRef;
// Picked coins, ordered by record identity, then index; the inputs of a payment come in this order.
typedef std::set<CoinRef> CoinSet;
// Candidates of the subset search: value and coin.
typedef std::vector<std::pair<int64_t, CoinRef> > CoinValues;

// Searches random subsets of vCoinValues (sorted by value, descending; nLowerSum their total)
// for the smallest total at or above nAmountWanted, in at most iterations trials of up to two
// passes, stopping at an exact hit. vfChosen flags the best subset found (all coins when no trial
// did better) and nBestSum is its total. Re-seeds the fast generator from the random source.
void ApproximateBestSubset(CoinValues vCoinValues, int64_t nLowerSum, int64_t nAmountWanted, std::vector<char>& vfChosen,
                           int64_t& nBestSum, int iterations = 1000);

#endif // OSTRINE_WALLET_WALLETCOINS_H
