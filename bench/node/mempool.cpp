// Memory-pool acceptance of 1,000 chained pay-to-key-hash transactions (each spends the one
// before it, so every one but the first finds its input in the pool), signed before timing.
// "tx_per_s" is the acceptance rate; "vs_verify" is the time of verifying the same 1,000
// signatures through the key module on one thread divided by the acceptance time.
#include <benchmark/benchmark.h>

#include "../benchutil.h"
#include "script/keystore.h"
#include "node/main.h"

namespace {

const int N_TX = 1000;

void MemPoolAccept_1000Chained(benchmark::State& state)
{
    BenchDataDir();
    // Nothing enters the signature cache (signing verifies too): every check is cold.
    SetArg("-maxsigcachesize", "0");
    static CCoinsView empty;
    static CCoinsViewCache tip(empty);
    static uint256 hashPrev(5);
    static CBlockIndex prev;
    prev.phashBlock = &hashPrev;
    prev.nHeight = 100;
    tip.SetBestBlock(&prev);
    pcoinsTip = &tip;

    CBasicKeyStore keystore;
    CKey key;
    key.MakeNewKey(true);
    keystore.AddKey(key);
    CScript script;
    script.SetDestination(key.GetPubKey().GetID());
    CTransaction txFrom;
    txFrom.vin.push_back(CTxIn(COutPoint(uint256(77), 0)));
    txFrom.vout.push_back(CTxOut(100000000, script));
    tip.SetCoins(txFrom.GetHash(), CCoins(txFrom, 50));

    std::vector<CTransaction> vtx;
    std::vector<uint256> vHash;
    std::vector<std::vector<unsigned char> > vSig;
    const CTransaction* pprev = &txFrom;
    vtx.reserve(N_TX);
    for (int i = 0; i < N_TX; i++) {
        CTransaction tx;
        tx.vin.push_back(CTxIn(COutPoint(pprev->GetHash(), 0)));
        tx.vout.push_back(CTxOut(100000000 - 1000 * (i + 1), script));
        SignSignature(keystore, *pprev, tx, 0);
        vHash.push_back(SignatureHash(script, tx, 0, SIGHASH_ALL));
        CScript::const_iterator pc = tx.vin[0].scriptSig.begin();
        opcodetype op;
        std::vector<unsigned char> vchSig;
        tx.vin[0].scriptSig.GetOp(pc, op, vchSig);
        vchSig.pop_back();
        vSig.push_back(vchSig);
        vtx.push_back(tx);
        pprev = &vtx.back();
    }

    double dAccept = 0;
    int nRuns = 0;
    for (auto _ : state) {
        mempool.clear();
        const BenchClock::time_point start = BenchClock::now();
        LOCK(cs_main);
        for (CTransaction& tx : vtx) {
            CValidationState vs;
            if (!mempool.accept(vs, tx, true, false, nullptr)) {
                state.SkipWithError("refused");
                break;
            }
        }
        dAccept += SecondsSince(start);
        nRuns++;
    }
    mempool.clear();
    const double dVerify = MedianSeconds(3, [&] {
        CKey k;
        k.SetPubKey(key.GetPubKey());
        for (int i = 0; i < N_TX; i++)
            if (!k.Verify(vHash[i], vSig[i]))
                abort();
    });
    state.counters["tx_per_s"] = benchmark::Counter(N_TX * nRuns / dAccept);
    state.counters["vs_verify"] = benchmark::Counter(dVerify / (dAccept / nRuns));
    pcoinsTip = nullptr;
}
BENCHMARK(MemPoolAccept_1000Chained)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
