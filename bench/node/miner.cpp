// Block assembly and the miner's scan rate.
// CreateNewBlock_1000: a template from a pool of 1,000 signed transactions over coins of a
// made-up chain; "x_checkinputs" is its median time divided by the median time of checking the
// same transactions' inputs and scripts once (the bulk of the work). Each iteration times one
// assembly and one such check, each after emptying the signature cache (outside the timing), so
// both verify every signature cold, as for transactions the node has not checked before.
// MinerHashRate/N: the rate the hash meter reports for N miner threads (0: one per processor)
// scanning a template that cannot be solved; "x_raw" is it divided by the raw rate of
// Hash9DigestMany in batches of 64 on the same number of threads, measured in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

#include "../benchutil.h"
#include "crypto/hash9.h"
#include "script/keystore.h"
#include "node/main.h"
#include "net/node.h"
#include "node/miner.h"
#include "util/version.h"

namespace {

const int N_POOL = 1000;
const int N_CHAIN = 101;


class BenchKeys : public CMiningWalletInterface
{
public:
    CKey key;
    BenchKeys() { key.MakeNewKey(true); }
    class Reserved : public CReserveKeyInterface
    {
    public:
        explicit Reserved(const CKey& keyIn) : key(keyIn) {}
        bool GetReservedKey(CPubKey& pubkey) override
        {
            pubkey = key.GetPubKey();
            return true;
        }
        void KeepKey() override {}
        void ReturnKey() override {}

    private:
        CKey key;
    };
    std::unique_ptr<CReserveKeyInterface> NewReserveKey() override { return std::unique_ptr<CReserveKeyInterface>(new Reserved(key)); }
    void ResetRequestCount(const uint256&) override {}
};

// A chain of index entries (not in the block index) whose tip is the best block, with the
// given target, and a coin view over nothing whose best block is that tip.
struct MadeUpChain {
    std::vector<std::unique_ptr<CBlockIndex> > vIndex;
    std::vector<uint256> vHash;
    CCoinsView base;
    CCoinsViewCache view{base};

    explicit MadeUpChain(unsigned int nBits)
    {
        vHash.resize(N_CHAIN);
        const int64_t nNow = GetTime();
        for (int i = 0; i < N_CHAIN; i++) {
            vHash[i] = uint256(1000 + i);
            std::unique_ptr<CBlockIndex> p(new CBlockIndex());
            p->phashBlock = &vHash[i];
            p->pprev = i ? vIndex.back().get() : nullptr;
            p->nHeight = i;
            p->nTime = (unsigned int)(nNow - (N_CHAIN - 1 - i) * 30);
            p->nBits = nBits;
            vIndex.push_back(std::move(p));
        }
        view.SetBestBlock(vIndex.back().get());
        pcoinsTip = &view;
        pindexBest = vIndex.back().get();
        hashBestChain = vHash.back();
        nBestHeight = N_CHAIN - 1;
    }
    ~MadeUpChain()
    {
        LOCK(cs_main);
        pcoinsTip = nullptr;
        pindexBest = nullptr;
        hashBestChain = 0;
        nBestHeight = -1;
    }
};

void CreateNewBlock_1000(benchmark::State& state)
{
    BenchDataDir();
    MadeUpChain chain(0x1e0fffff);
    CBasicKeyStore keystore;
    CKey key;
    key.MakeNewKey(true);
    keystore.AddKey(key);
    CScript scriptPay;
    scriptPay.SetDestination(key.GetPubKey().GetID());

    std::vector<CTransaction> vtx;
    {
        LOCK2(cs_main, mempool.cs);
        mempool.clear();
        for (int i = 0; i < N_POOL; i++) {
            CTransaction txFrom;
            txFrom.vin.push_back(CTxIn(COutPoint(uint256(500000 + i), 0)));
            txFrom.vout.push_back(CTxOut(100000000 + i, scriptPay));
            chain.view.SetCoins(txFrom.GetHash(), CCoins(txFrom, 10 + i % 50));
            CTransaction tx;
            tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), 0)));
            tx.vout.push_back(CTxOut(100000000 - 1000 * (i % 17), scriptPay));
            if (!SignSignature(keystore, txFrom, tx, 0)) {
                state.SkipWithError("signing failed");
                return;
            }
            mempool.addUnchecked(tx.GetHash(), tx);
            vtx.push_back(tx);
        }
    }
    BenchKeys keys;
    std::unique_ptr<CReserveKeyInterface> reserve = keys.NewReserveKey();
    std::vector<double> vAssembly, vCheck;
    for (auto _ : state) {
        CSignatureCache::Instance().Clear();
        const BenchClock::time_point start = BenchClock::now();
        std::unique_ptr<CBlockTemplate> t(CreateNewBlock(*reserve));
        vAssembly.push_back(SecondsSince(start));
        state.SetIterationTime(vAssembly.back());
        if (!t || t->block.vtx.size() != (size_t)N_POOL + 1) {
            state.SkipWithError("template incomplete");
            break;
        }
        CSignatureCache::Instance().Clear();
        const BenchClock::time_point startCheck = BenchClock::now();
        {
            LOCK(cs_main);
            CCoinsViewCache view(*pcoinsTip, true);
            for (const CTransaction& tx : vtx) {
                CValidationState s;
                if (!tx.CheckInputs(s, view, true, VERIFY_P2SH))
                    abort();
            }
        }
        vCheck.push_back(SecondsSince(startCheck));
    }
    if (!vAssembly.empty() && vAssembly.size() == vCheck.size())
        state.counters["x_checkinputs"] = Median(vAssembly) / Median(vCheck);
    LOCK2(cs_main, mempool.cs);
    mempool.clear();
}
BENCHMARK(CreateNewBlock_1000)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// Hashes per second of Hash9DigestMany on nThreads threads over dSeconds.
double RawRate(int nThreads, double dSeconds)
{
    std::atomic<int64_t> nTotal(0);
    std::vector<std::thread> threads;
    const BenchClock::time_point start = BenchClock::now();
    for (int t = 0; t < nThreads; t++) {
        threads.emplace_back([&, t] {
            unsigned char headers[64 * 80];
            unsigned char out[64 * 32];
            for (int i = 0; i < 64 * 80; i++)
                headers[i] = (unsigned char)(i * 7 + t);
            int64_t n = 0;
            while (SecondsSince(start) < dSeconds) {
                for (int i = 0; i < 64; i++)
                    headers[i * 80 + 76] += 2;
                Hash9DigestMany(headers, 80, 64, out);
                n += 64;
            }
            benchmark::DoNotOptimize(out);
            nTotal += n;
        });
    }
    for (std::thread& th : threads)
        th.join();
    return nTotal / SecondsSince(start);
}

void MinerHashRate(benchmark::State& state)
{
    BenchDataDir();
    SelectChainParams(true);
    fTestNet = true;
    const int nThreads = state.range(0) ? (int)state.range(0) : (int)std::thread::hardware_concurrency();
    CNode* pnode = new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.1", 22554)), "", true);
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }
    double dMiner = 0;
    double dRaw = 0;
    for (auto _ : state) {
        MadeUpChain chain(0x1b00ffff); // unreachable in the time measured
        {
            LOCK2(cs_main, mempool.cs);
            mempool.clear();
        }
        BenchKeys keys;
        dHashesPerSec = 0;
        nHPSTimerStart = 0;
        GenerateTalvanes(true, nThreads, &keys);
        // The meter reports after its first 4 s interval.
        const BenchClock::time_point start = BenchClock::now();
        while (dHashesPerSec == 0 && SecondsSince(start) < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        dMiner = dHashesPerSec;
        GenerateTalvanes(false, 0, nullptr);
        dRaw = RawRate(nThreads, 4.0);
    }
    {
        LOCK(cs_vNodes);
        vNodes.clear();
    }
    delete pnode;
    state.counters["threads"] = nThreads;
    state.counters["miner_hps"] = dMiner;
    state.counters["raw_hps"] = dRaw;
    state.counters["x_raw"] = dRaw > 0 ? dMiner / dRaw : 0;
}
BENCHMARK(MinerHashRate)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
