// Connecting a block of 1,000 pay-to-key-hash inputs (test connection of a template: every
// check, no disk writes) with 0 and 8 script-check threads, against checking the same 1,000
// signatures directly through the key module on 8 threads in the same run. The signature cache
// is kept empty, so every check is cold. "vs_direct8" is the direct check's time divided by the
// connection's: 1.0 means block connection runs as fast as the bare signature checks.
#include <benchmark/benchmark.h>

#include <thread>

#include <boost/thread/thread.hpp>

#include "../benchutil.h"
#include "script/keystore.h"
#include "node/main.h"

namespace {

const int N_INPUTS = 1000;

struct ConnectSetup {
    CCoinsView empty;
    CCoinsViewCache base{empty};
    CBlockIndex prev;
    uint256 hashPrev = uint256(5);
    CBlockIndex entry;
    CBlock block;
    std::vector<CKey> keys;
    std::vector<uint256> vSigHash;
    std::vector<std::vector<unsigned char> > vSig;
    std::vector<CPubKey> vPub;

    ConnectSetup()
    {
        // Nothing enters the signature cache (signing verifies too): every check is cold.
        SetArg("-maxsigcachesize", "0");
        CBasicKeyStore keystore;
        for (int i = 0; i < 10; i++) {
            CKey key;
            key.MakeNewKey(true);
            keystore.AddKey(key);
            keys.push_back(key);
        }
        prev.phashBlock = &hashPrev;
        prev.nHeight = 100;
        prev.nTime = 1400000000;
        base.SetBestBlock(&prev);
        entry.pprev = &prev;
        entry.nHeight = 101;

        CTransaction cb;
        cb.vin.resize(1);
        cb.vin[0].scriptSig = CScript() << 101 << OP_0;
        cb.vout.push_back(CTxOut(1, CScript() << OP_TRUE));
        block.vtx.push_back(cb);
        block.nTime = 1400000100;
        for (int i = 0; i < N_INPUTS; i++) {
            CScript script;
            script.SetDestination(keys[i % 10].GetPubKey().GetID());
            CTransaction txFrom;
            txFrom.vin.push_back(CTxIn(COutPoint(uint256(1000 + i), 0)));
            txFrom.vout.push_back(CTxOut(100000, script));
            base.SetCoins(txFrom.GetHash(), CCoins(txFrom, 50));
            CTransaction tx;
            tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), 0)));
            tx.vout.push_back(CTxOut(100000, script));
            SignSignature(keystore, txFrom, tx, 0);
            block.vtx.push_back(tx);
            vSigHash.push_back(SignatureHash(script, tx, 0, SIGHASH_ALL));
            CScript::const_iterator pc = tx.vin[0].scriptSig.begin();
            opcodetype op;
            std::vector<unsigned char> vchSig, vchPub;
            tx.vin[0].scriptSig.GetOp(pc, op, vchSig);
            tx.vin[0].scriptSig.GetOp(pc, op, vchPub);
            vchSig.pop_back(); // the hash-type byte
            vSig.push_back(vchSig);
            vPub.push_back(CPubKey(vchPub));
        }
        block.hashPrevBlock = hashPrev;
        block.hashMerkleRoot = block.BuildMerkleTree();
    }

    bool Connect()
    {
        CCoinsViewCache view(base, true);
        CValidationState state;
        return block.ConnectBlock(state, &entry, view, true);
    }

    // The same signatures through the key module, split over nThreads threads.
    void DirectVerify(int nThreads)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < nThreads; t++) {
            threads.emplace_back([this, t, nThreads] {
                for (int i = t; i < N_INPUTS; i += nThreads) {
                    CKey key;
                    key.SetPubKey(vPub[i]);
                    if (!key.Verify(vSigHash[i], vSig[i]))
                        abort();
                }
            });
        }
        for (std::thread& th : threads)
            th.join();
    }
};

void ConnectBlock_1000Inputs(benchmark::State& state)
{
    BenchDataDir();
    static ConnectSetup setup;
    const int nThreads = (int)state.range(0);
    boost::thread_group workers;
    for (int i = 0; i < nThreads - 1; i++)
        workers.create_thread(&ThreadScriptCheck);
    nScriptCheckThreads = nThreads;
    double dConnect = 0;
    int nRuns = 0;
    for (auto _ : state) {
        const BenchClock::time_point start = BenchClock::now();
        if (!setup.Connect())
            state.SkipWithError("connection failed");
        dConnect += SecondsSince(start);
        nRuns++;
    }
    workers.interrupt_all();
    workers.join_all();
    nScriptCheckThreads = 0;
    const double dDirect = MedianSeconds(nRuns < 5 ? 5 : nRuns, [] { setup.DirectVerify(8); });
    state.counters["inputs_per_s"] = benchmark::Counter(N_INPUTS * nRuns / dConnect);
    state.counters["direct8_inputs_per_s"] = benchmark::Counter(N_INPUTS / dDirect);
    state.counters["vs_direct8"] = benchmark::Counter(dDirect / (dConnect / nRuns));
}
BENCHMARK(ConnectBlock_1000Inputs)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
