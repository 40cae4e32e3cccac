// signrawtransaction of a transaction with 100 pay-to-key-hash inputs, the key given in the call,
// through the command table (hex in, decode, coin view, signing, merge, verification, hex out),
// against the signing work alone on the same 100 inputs: SignSignature plus VerifyScript per
// input. "x_sign_verify" is the command's median time divided by that baseline's, run in turn.
#include <benchmark/benchmark.h>

#include "../benchutil.h"
#include "node/main.h"
#include "rpc/rpctable.h"
#include "script/keystore.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/rpc/rawtx_fixture.h"

namespace {

const int N_INPUTS = 100;

void SignRawTransaction_100P2PKH(benchmark::State& state)
{
    BenchDataDir();
    SetArg("-testnet", "1");
    fTestNet = true;
    SelectChainParams(true);
    // The coins spent: 100 outputs of one transaction to fixture key 1, in the tip's cache.
    static CCoinsView empty;
    static CCoinsViewCache tip(empty);
    pcoinsTip = &tip;
    const CScript scriptPubKey = FixtureP2PKH(1);
    CTransaction txFrom;
    txFrom.vin.push_back(CTxIn(COutPoint(uint256(77), 0)));
    for (int i = 0; i < N_INPUTS; i++)
        txFrom.vout.push_back(CTxOut(100000 + i, scriptPubKey));
    tip.SetCoins(txFrom.GetHash(), CCoins(txFrom, 50));

    CTransaction txUnsigned;
    for (int i = 0; i < N_INPUTS; i++)
        txUnsigned.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), i)));
    txUnsigned.vout.push_back(CTxOut(N_INPUTS * 100000, FixtureP2PKH(2)));
    const std::string strHex = RawHex(txUnsigned);
    const std::string strSecret = FixtureSecretText(1);
    CBasicKeyStore keystore;
    keystore.AddKey(FixtureKey(1));

    std::vector<double> vCommand, vBaseline;
    for (auto _ : state) {
        // A fresh array each call: the command wipes the key strings it was given.
        json::Array params{strHex, json::Value(), json::Array{strSecret}};
        BenchClock::time_point start = BenchClock::now();
        const json::Value result = tableRPC.execute("signrawtransaction", params);
        vCommand.push_back(SecondsSince(start));
        if (!json::find_value(result.get_obj(), "complete").get_bool()) {
            state.SkipWithError("not complete");
            break;
        }

        CTransaction tx = txUnsigned;
        start = BenchClock::now();
        for (unsigned int i = 0; i < tx.vin.size(); i++) {
            SignSignature(keystore, scriptPubKey, tx, i, SIGHASH_ALL);
            if (!VerifyScript(tx.vin[i].scriptSig, scriptPubKey, tx, i, VERIFY_P2SH | VERIFY_STRICTENC, 0))
                abort();
        }
        vBaseline.push_back(SecondsSince(start));
    }
    if (!vBaseline.empty())
        state.counters["x_sign_verify"] = benchmark::Counter(Median(vCommand) / Median(vBaseline));
    pcoinsTip = nullptr;
}
BENCHMARK(SignRawTransaction_100P2PKH)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
