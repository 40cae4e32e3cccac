// The wallet listings at 10,000 wallet transactions through the command table: listtransactions
// with count 10 (it orders the whole history, then renders only the newest end) and
// getbalance "*" (every record's amounts), each against a bare walk of mapWallet reading each
// record's cached credit, timed in turn in the same run. "x_walk" is the command's median time
// divided by the walk's. The wallet is file-backed (the listings read its accounting entries) and
// filled through AddToWallet on index entries (HistoryChain): receipts at every depth, one record
// in five a payment with a fee and change, one in ten unconfirmed.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "../benchutil.h"
#include "../wallet/benchwallet.h"
#include "node/main.h"
#include "rpc/talvanerpc.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/wallet/coinchain_fixture.h"
#include "test/support/wallet/historychain_fixture.h"

namespace {

const int RECORDS = 10000;
const int64_t COIN = 100000;

struct ListingWallet {
    HistoryChain history{RECORDS};
    std::unique_ptr<CWallet> wallet;

    ListingWallet() : wallet(NewBenchWallet())
    {
        CWallet& w = *wallet;
        w.AddKey(FixtureKey(10));
        w.AddKey(FixtureKey(12));
        w.SetAddressBookName(FixtureKeyDest(10), "main");
        CWalletDB walletdb(w.strDbFileName);
        uint256 hashLastReceipt;
        for (int i = 0; i < RECORDS; i++) {
            const int nDepth = i % 10 == 9 ? 0 : RECORDS - i;
            if (i % 5 == 4) {
                // Spends the last receipt's first output: to key 2, change to key 12, a fee.
                CWalletTx wtx(&w, UnsignedTx({COutPoint(hashLastReceipt, 0)},
                                             {FixturePay(COIN / 2, 2), FixturePay(COIN / 2 - 1000, 12)}));
                wtx.strSendingAccount = "main";
                wtx.fSentByMe = true;
                history.Add(w, wtx, nDepth, &walletdb);
                continue;
            }
            const CTransaction tx = UnsignedTx({ForeignOutPoint(i)}, {FixturePay(COIN + i, 10), FixturePay(500, 7)});
            hashLastReceipt = history.Add(w, tx, nDepth, &walletdb).GetHash();
        }
        pwalletMain = wallet.get();
    }
    ~ListingWallet() { pwalletMain = nullptr; }
};

ListingWallet& Wallet()
{
    static ListingWallet w;
    return w;
}

// Sums each record's cached credit: what any listing must at least touch.
void WalkCachedCredit(const CWallet& wallet)
{
    int64_t nSum = 0;
    for (const auto& item : wallet.mapWallet)
        nSum += item.second.GetCredit();
    benchmark::DoNotOptimize(nSum);
}

void CommandAgainstWalk(benchmark::State& state, const char* pszMethod, const json::Array& params)
{
    if (tableRPC[pszMethod] == nullptr) {
        state.SkipWithError("the command is not in the command table");
        return;
    }
    CWallet& wallet = *Wallet().wallet;
    if (wallet.mapWallet.size() != (size_t)RECORDS) {
        state.SkipWithError("the wallet does not hold every record");
        return;
    }
    {
        LOCK2(cs_main, wallet.cs_wallet);
        WalkCachedCredit(wallet); // fills the credit caches
    }
    std::vector<double> vCommand, vWalk;
    for (auto _ : state) {
        BenchClock::time_point start = BenchClock::now();
        const json::Value result = tableRPC.execute(pszMethod, params);
        vCommand.push_back(SecondsSince(start));
        benchmark::DoNotOptimize(&result);
        LOCK2(cs_main, wallet.cs_wallet);
        start = BenchClock::now();
        WalkCachedCredit(wallet);
        vWalk.push_back(SecondsSince(start));
    }
    if (!vWalk.empty()) {
        state.counters["x_walk"] = benchmark::Counter(Median(vCommand) / Median(vWalk));
        state.counters["us_command"] = benchmark::Counter(Median(vCommand) * 1e6);
        state.counters["us_walk"] = benchmark::Counter(Median(vWalk) * 1e6);
    }
}

void ListTransactions_Count10(benchmark::State& state)
{
    CommandAgainstWalk(state, "listtransactions", json::Array{"*", 10});
}

void GetBalanceAll(benchmark::State& state)
{
    CommandAgainstWalk(state, "getbalance", json::Array{"*"});
}

} // namespace

BENCHMARK(ListTransactions_Count10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(GetBalanceAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
