// Coin selection: which spendable outputs pay for a new payment. An exact coin wins at once;
// otherwise the coins below the target plus one cent are searched for a subset that hits the
// target (or leaves at least a cent of change), against the lowest single coin above that
// margin. Runs under the caller's cs_main and cs_wallet, which also guard the fast generator.
#include "wallet/wallet.h"

#include <algorithm>
#include <limits>

#include "util/debuglog.h"
#include "util/random.h"
#include "util/strencodings.h"

void ApproximateBestSubset(CoinValues vCoinValues, int64_t nLowerSum, int64_t nAmountWanted, std::vector<char>& vfChosen,
                           int64_t& nBestSum, int iterations)
{
    vfChosen.assign(vCoinValues.size(), true);
    nBestSum = nLowerSum;
    seed_insecure_rand();

    std::vector<char> vfIncluded;
    for (int nRep = 0; nRep < iterations && nBestSum != nAmountWanted; nRep++) {
        vfIncluded.assign(vCoinValues.size(), false);
        int64_t nTotal = 0;
        bool fReached = false;
        // A random subset first; when it falls short, every coin left out is tried on top of it.
        for (int nPass = 0; nPass < 2 && !fReached; nPass++) {
            for (size_t i = 0; i < vCoinValues.size(); i++) {
                const bool fTake = nPass == 0 ? (insecure_rand_next() & 1) != 0 : !vfIncluded[i];
                if (!fTake)
                    continue;
                nTotal += vCoinValues[i].first;
                vfIncluded[i] = true;
                if (nTotal >= nAmountWanted) {
                    fReached = true;
                    if (nTotal < nBestSum) {
                        nBestSum = nTotal;
                        vfChosen = vfIncluded;
                    }
                    nTotal -= vCoinValues[i].first;
                    vfIncluded[i] = false;
                }
            }
        }
    }
}

namespace {

// Shuffles in place with the cryptographic generator: element i swaps with one of 0..i.
void ShuffleCandidates(std::vector<COutput>& vCandidates)
{
    for (size_t i = 1; i < vCandidates.size(); i++)
        std::swap(vCandidates[i], vCandidates[GetRandInt((int)i + 1)]);
}

void LogBestSubset(const CoinValues& vCoinValues, const std::vector<char>& vfChosen, int64_t nBestSum)
{
    std::string strLine = "SelectCoins() best subset: ";
    for (size_t i = 0; i < vCoinValues.size(); i++)
        if (vfChosen[i])
            strLine += FormatMoney(vCoinValues[i].first) + " ";
    OutputDebugStringF("%stotal %s\n", strLine.c_str(), FormatMoney(nBestSum).c_str());
}

} // namespace

bool CWallet::SelectCoinsMinConf(int64_t nAmountWanted, int nMinConfOwn, int nMinConfForeign,
                                 std::vector<COutput> vCandidates, CoinSet& setPicked, int64_t& nPickedValue) const
{
    setPicked.clear();
    nPickedValue = 0;

    // The lowest coin of at least the target plus a cent; its value stays the largest int64 while
    // there is none.
    std::pair<int64_t, CoinRef> coinLowestLarger(std::numeric_limits<int64_t>::max(), CoinRef(nullptr, 0));
    CoinValues vCoinValues;
    int64_t nLowerSum = 0;

    ShuffleCandidates(vCandidates);
    for (const COutput& output : vCandidates) {
        const CWalletTx* pcoin = output.pWalletTx;
        if (output.nConfirmDepth < (pcoin->IsSentByMe() ? nMinConfOwn : nMinConfForeign))
            continue;

        const int64_t n = output.Value();
        const CoinRef coin(pcoin, output.nOutIndex);
        if (n == nAmountWanted) {
            setPicked.insert(coin);
            nPickedValue = n;
            return true;
        }
        if (n < nAmountWanted + ONE_CENT) {
            vCoinValues.push_back(std::make_pair(n, coin));
            nLowerSum += n;
        } else if (n < coinLowestLarger.first) {
            coinLowestLarger = std::make_pair(n, coin);
        }
    }
    const bool fHaveLarger = coinLowestLarger.second.first != nullptr;

    if (nLowerSum == nAmountWanted) {
        for (const auto& value : vCoinValues) {
            setPicked.insert(value.second);
            nPickedValue += value.first;
        }
        return true;
    }
    if (nLowerSum < nAmountWanted) {
        if (!fHaveLarger)
            return false;
        setPicked.insert(coinLowestLarger.second);
        nPickedValue = coinLowestLarger.first;
        return true;
    }

    std::sort(vCoinValues.begin(), vCoinValues.end(),
              [](const std::pair<int64_t, CoinRef>& a, const std::pair<int64_t, CoinRef>& b) { return a.first > b.first; });
    std::vector<char> vfChosen;
    int64_t nBestSum = 0;
    ApproximateBestSubset(vCoinValues, nLowerSum, nAmountWanted, vfChosen, nBestSum);
    // No exact subset: settle for one leaving at least a cent of change, when the small coins
    // can give that.
    if (nBestSum != nAmountWanted && nLowerSum >= nAmountWanted + ONE_CENT)
        ApproximateBestSubset(vCoinValues, nLowerSum, nAmountWanted + ONE_CENT, vfChosen, nBestSum);

    if (fHaveLarger && ((nBestSum != nAmountWanted && nBestSum < nAmountWanted + ONE_CENT) || coinLowestLarger.first <= nBestSum)) {
        setPicked.insert(coinLowestLarger.second);
        nPickedValue = coinLowestLarger.first;
        return true;
    }
    for (size_t i = 0; i < vCoinValues.size(); i++) {
        if (vfChosen[i]) {
            setPicked.insert(vCoinValues[i].second);
            nPickedValue += vCoinValues[i].first;
        }
    }
    LogBestSubset(vCoinValues, vfChosen, nBestSum);
    return true;
}

bool CWallet::SelectCoins(int64_t nAmountWanted, CoinSet& setPicked, int64_t& nPickedValue) const
{
    std::vector<COutput> vCandidates;
    AvailableCoins(vCandidates, true);

    // Coins from others need six blocks, then one; the wallet's own change one, then none.
    static const int TIERS[][2] = {{1, 6}, {1, 1}, {0, 1}};
    for (const auto& tier : TIERS)
        if (SelectCoinsMinConf(nAmountWanted, tier[0], tier[1], vCandidates, setPicked, nPickedValue))
            return true;
    return false;
}
