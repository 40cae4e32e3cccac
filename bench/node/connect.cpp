// Connecting a block of 1,000 pay-to-key-hash inputs (test connection of a template: every
// check, no disk writes) against checking the same 1,000 signatures directly, on the same
// number of threads and in the same run. The direct check makes the two calls a script check
// makes for each signature (parse the public key, verify the lenient DER signature), so the gap
// is what connection adds around them: coin lookups, signature hashes, script evaluation and
// the check queue. The signature cache is kept empty, so every check is cold.
// Rows: 0 runs the checks inline on the connecting thread, against the direct check on one
// thread; 8 spreads them over the check queue (seven workers and the connecting thread),
// against the direct check on eight threads (seven started and the calling thread, each taking
// the next signature as it comes free).
// Each iteration times one connection, then one direct check outside the timing, so both see
// the same load. "vs_direct" is the median direct time divided by the median connection time:
// 1.0 means block connection runs as fast as the bare signature checks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <boost/thread/thread.hpp>

#include "../benchutil.h"
#include "crypto/key.h"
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
    std::vector<std::vector<unsigned char> > vPub;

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
            vPub.push_back(vchPub);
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

    // Takes the next unchecked signature until none is left, making the calls a script check
    // makes for each.
    void VerifyShare(std::atomic<int>& nNext)
    {
        for (int i = nNext++; i < N_INPUTS; i = nNext++) {
            secp256k1_pubkey pubkey;
            if (!ParseVerifyPubKey(vPub[i].data(), vPub[i].size(), pubkey) ||
                !VerifyLaxDERSignature(pubkey, vSigHash[i].begin(), vSig[i].data(), vSig[i].size()))
                abort();
        }
    }

    // All signatures on nThreads threads of which the caller is one (as the connecting thread
    // is one of the check queue's). The threads take signatures as they come free, so one that
    // starts late takes fewer.
    void DirectVerify(int nThreads)
    {
        std::atomic<int> nNext(0);
        std::vector<std::thread> threads;
        for (int t = 1; t < nThreads; t++)
            threads.emplace_back([this, &nNext] { VerifyShare(nNext); });
        VerifyShare(nNext);
        for (std::thread& th : threads)
            th.join();
    }
};


void ConnectBlock_1000Inputs(benchmark::State& state)
{
    BenchDataDir();
    static ConnectSetup setup;
    // The script-check thread count as -par gives it: 0 checks inline, N uses N - 1 workers
    // and the connecting thread.
    const int nScriptThreads = (int)state.range(0);
    const int nThreads = nScriptThreads ? nScriptThreads : 1;
    boost::thread_group workers;
    for (int i = 0; i < nScriptThreads - 1; i++)
        workers.create_thread(&ThreadScriptCheck);
    nScriptCheckThreads = nScriptThreads;
    std::vector<double> vConnect, vDirect;
    for (auto _ : state) {
        const BenchClock::time_point start = BenchClock::now();
        if (!setup.Connect()) {
            state.SkipWithError("connection failed");
            break;
        }
        vConnect.push_back(SecondsSince(start));
        state.SetIterationTime(vConnect.back());
        const BenchClock::time_point startDirect = BenchClock::now();
        setup.DirectVerify(nThreads);
        vDirect.push_back(SecondsSince(startDirect));
    }
    workers.interrupt_all();
    workers.join_all();
    nScriptCheckThreads = 0;
    if (vConnect.empty() || state.error_occurred())
        return;
    const double dConnect = Median(vConnect), dDirect = Median(vDirect);
    state.counters["threads"] = nThreads;
    state.counters["inputs_per_s"] = benchmark::Counter(N_INPUTS / dConnect);
    state.counters["direct_inputs_per_s"] = benchmark::Counter(N_INPUTS / dDirect);
    state.counters["vs_direct"] = benchmark::Counter(dDirect / dConnect);
}
BENCHMARK(ConnectBlock_1000Inputs)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
