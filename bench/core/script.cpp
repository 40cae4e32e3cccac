// Script verification of a pay-to-public-key-hash input with a cold and a warm signature
// cache. The cold case is the baseline: the warm case should cost a small fraction of it. The
// cache alone under contending threads is measured in bench/sigcache.cpp.
#include <benchmark/benchmark.h>

#include "crypto/key.h"
#include "primitives/transaction.h"
#include "script/script.h"
#include "util/util.h"

#include <atomic>
#include <vector>

namespace {

const unsigned int FLAGS = VERIFY_P2SH | VERIFY_STRICTENC;

struct PayToKeyHashSpend
{
    CTransaction txSpend;
    CScript scriptPubKey;
    CScript scriptSig;
};

PayToKeyHashSpend MakeSpend(uint32_t nLockTime)
{
    CKey key;
    key.MakeNewKey(true);
    CPubKey pubkey = key.GetPubKey();

    PayToKeyHashSpend s;
    s.scriptPubKey = CScript() << OP_DUP << OP_HASH160 << pubkey.GetID() << OP_EQUALVERIFY << OP_CHECKSIG;
    CTransaction txCredit;
    txCredit.vin.resize(1);
    txCredit.vout.resize(1);
    txCredit.vout[0].nValue = 100000;
    txCredit.vout[0].scriptPubKey = s.scriptPubKey;

    s.txSpend.vin.resize(1);
    s.txSpend.vin[0].prevout.hash = txCredit.GetHash();
    s.txSpend.vin[0].prevout.n = 0;
    s.txSpend.vout.resize(1);
    s.txSpend.vout[0].nValue = 90000;
    s.txSpend.nLockTime = nLockTime;

    uint256 hash = SignatureHash(s.scriptPubKey, s.txSpend, 0, SIGHASH_ALL);
    std::vector<unsigned char> vchSig;
    key.Sign(hash, vchSig);
    vchSig.push_back(SIGHASH_ALL);
    s.scriptSig = CScript() << vchSig << pubkey;
    s.txSpend.vin[0].scriptSig = s.scriptSig;
    return s;
}

const PayToKeyHashSpend& Spend()
{
    static const PayToKeyHashSpend s = MakeSpend(1);
    return s;
}

void BM_VerifyPayToKeyHash_ColdCache(benchmark::State& state)
{
    const PayToKeyHashSpend& s = Spend();
    for (auto _ : state) {
        // never stored, so every check runs the ECDSA verification
        bool ok = VerifyScript(s.scriptSig, s.scriptPubKey, s.txSpend, 0, FLAGS | VERIFY_NOCACHE, 0);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VerifyPayToKeyHash_ColdCache);

void BM_VerifyPayToKeyHash_WarmCache(benchmark::State& state)
{
    const PayToKeyHashSpend& s = Spend();
    if (state.thread_index() == 0)
        VerifyScript(s.scriptSig, s.scriptPubKey, s.txSpend, 0, FLAGS, 0);
    for (auto _ : state) {
        bool ok = VerifyScript(s.scriptSig, s.scriptPubKey, s.txSpend, 0, FLAGS, 0);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_VerifyPayToKeyHash_WarmCache)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
