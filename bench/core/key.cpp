// Signature checking is the hot path of block validation: CKey::Verify against OpenSSL's own
// ECDSA_do_verify on the same key and signature, plus the message-signing operations.
#include <benchmark/benchmark.h>

#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <vector>

#include "crypto/key.h"

namespace {

// Keys and signatures shared by the benchmarks below, built before each timed loop so that key
// generation and setup signing stay out of the results. The signer holds the private key, while
// the verifier is given only the public key. Both signatures cover the same random hash.
struct Fixture {
    CKey signer;
    CKey verifier;
    uint256 hash;
    std::vector<unsigned char> sig;
    std::vector<unsigned char> compact;

    explicit Fixture(bool fCompressed)
    {
        signer.MakeNewKey(fCompressed);
        verifier.SetPubKey(signer.GetPubKey());
        RAND_bytes(hash.begin(), hash.size());
        // The hash must be filled before this point, because the benchmarks check both signatures
        // against its final value.
        signer.Sign(hash, sig);
        signer.SignCompact(hash, compact);
    }
};

void BM_CKeyVerify(benchmark::State& state)
{
    // Argument 0 makes an uncompressed key, 1 a compressed one.
    Fixture f(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.verifier.Verify(f.hash, f.sig));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CKeyVerify)->Arg(0)->Arg(1);

// What a script check pays per signature: load the public key, then verify.
void BM_CKeySetPubKeyAndVerify(benchmark::State& state)
{
    Fixture f(state.range(0) != 0);
    CPubKey pub = f.signer.GetPubKey();
    for (auto _ : state) {
        // A new key per iteration keeps the public key load inside the timing, unlike
        // BM_CKeyVerify.
        CKey key;
        key.SetPubKey(pub);
        benchmark::DoNotOptimize(key.Verify(f.hash, f.sig));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CKeySetPubKeyAndVerify)->Arg(0)->Arg(1);

void BM_OpenSSLVerify(benchmark::State& state)
{
    Fixture f(state.range(0) != 0);
    CPubKey pub = f.signer.GetPubKey();
    // The curve is set first because o2i_ECPublicKey decodes the point into the group of an
    // existing key.
    EC_KEY* eckey = EC_KEY_new_by_curve_name(NID_secp256k1);
    const unsigned char* p = pub.Raw().data();
    o2i_ECPublicKey(&eckey, &p, pub.Raw().size());
    // d2i_ECDSA_SIG advances the pointer it is given, hence the separate variable. Decoding once
    // here keeps it out of the loop, whereas CKey::Verify receives the encoded bytes on every
    // call.
    const unsigned char* q = f.sig.data();
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &q, f.sig.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ECDSA_do_verify(f.hash.begin(), f.hash.size(), sig, eckey));
    ECDSA_SIG_free(sig);
    EC_KEY_free(eckey);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSSLVerify)->Arg(0)->Arg(1);

void BM_SignCompact(benchmark::State& state)
{
    Fixture f(true);
    std::vector<unsigned char> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.signer.SignCompact(f.hash, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SignCompact);

void BM_RecoverCompact(benchmark::State& state)
{
    Fixture f(true);
    for (auto _ : state) {
        // Starts without a public key each time: recovery needs only the hash and the compact
        // signature.
        CKey key;
        benchmark::DoNotOptimize(key.SetCompactSignature(f.hash, f.compact));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecoverCompact);

void BM_Sign(benchmark::State& state)
{
    Fixture f(true);
    // Declared outside the loop, so the same vector receives every signature.
    std::vector<unsigned char> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.signer.Sign(f.hash, out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Sign);

} // namespace
