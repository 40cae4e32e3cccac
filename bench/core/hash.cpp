// Speed of Hash9 over an 80-byte block header against SHA-256d over the same bytes, and of each
// function of the hash kit. The ratio counters give Hash9's rate over SHA-256d's, timed in the
// same loop, for one message at a time (block checks) and for the batch form over consecutive
// nonces (miners), on the fastest path the CPU has and on each path the kit offers; h9_ns and
// sha_ns are the times per message. A Hash9 row's label names the code that ran: "portable",
// "AVX2" or "AVX-512". The AVX-512 table hashes one message at a time with the AVX2 code, so its
// single-message rows say AVX2. The ratio loop times both with the thread's CPU clock, so that
// time the thread spends descheduled on a busy machine counts for neither. The BM_Of64 rows time
// each function over one 64-byte message and over four, in the one-shot form Hash9 runs on each
// path (on the portable path: the context API); ns_per_message is the thread's CPU time per
// message. The _per_Native rows time the one-message path against a copy of the kit's portable
// code built with -O3 -march=native for this machine (native/), in the same loop: "speedup" is
// the copy's time over the fast path's.
#include "crypto/hash512.h"
#include "crypto/hash9.h"
#include "crypto/hash.h"
#include "crypto/ops.h"
#include "native/hashkitnative.h"

#include <benchmark/benchmark.h>
#include <openssl/sha.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

struct Input {
    unsigned char data[80];
    Input()
    {
        for (int i = 0; i < 80; i++) data[i] = static_cast<unsigned char>(i * 7 + 1);
    }
};

// SHA-256d through OpenSSL's low-level calls (the fastest OpenSSL offers for short messages).
void Sha256d(const unsigned char* p, size_t n, unsigned char out[32])
{
    unsigned char first[32];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, p, n);
    SHA256_Final(first, &ctx);
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, first, 32);
    SHA256_Final(out, &ctx);
}

// The path whose code the active table runs for Hash9 of one message or of a batch. Hash9 has
// no entry of its own on the portable path: it chains the six functions there.
const char* Hash9PathRun(bool fBatch)
{
    const hashkit::Ops& active = hashkit::ActiveOps();
    auto runs = [&](const hashkit::Ops* ops) {
        return ops && (fBatch ? ops->hash9_many == active.hash9_many : ops->hash9 == active.hash9);
    };
    if (runs(&hashkit::kPortableOps))
        return "portable";
    if (runs(hashkit::Avx2Ops()))
        return "AVX2";
    if (runs(hashkit::Avx512Ops()))
        return "AVX-512";
    return "unknown";
}

// Each iteration changes the input, as a miner's nonce does.
template <void (*F)(const unsigned char*, size_t, unsigned char*)>
void Chained(benchmark::State& state, size_t len)
{
    Input in;
    unsigned char out[64] = {};
    for (auto _ : state) {
        F(in.data, len, out);
        in.data[len - 1] ^= out[0];
        in.data[0]++;
    }
    benchmark::DoNotOptimize(out);
}

void Hash9Raw(const unsigned char* p, size_t n, unsigned char* out) { Hash9Digest(p, n, out); }

void BM_Hash9_80(benchmark::State& state)
{
    Chained<Hash9Raw>(state, 80);
    state.SetLabel(Hash9PathRun(false));
}
void BM_Sha256d_80(benchmark::State& state) { Chained<Sha256d>(state, 80); }

void BM_Hash9_80_Portable(benchmark::State& state)
{
    HashKitUsePortable(true);
    Chained<Hash9Raw>(state, 80);
    state.SetLabel(Hash9PathRun(false));
    HashKitUsePortable(false);
}

void Hash2Of(const unsigned char* p, size_t n, unsigned char* out)
{
    uint256 h = Hash2(p, p + n);
    memcpy(out, h.begin(), 32);
}
void BM_Hash2_64(benchmark::State& state) { Chained<Hash2Of>(state, 64); }

template <typename Ctx, void (*Init)(Ctx&), void (*Update)(Ctx&, const unsigned char*, size_t),
          void (*Close)(Ctx&, unsigned char*)>
void OneShot(const unsigned char* p, size_t n, unsigned char* out)
{
    Ctx ctx;
    Init(ctx);
    Update(ctx, p, n);
    Close(ctx, out);
}

void BM_Blake512_64(benchmark::State& s) { Chained<OneShot<Blake512Context, Blake512Init, Blake512Update, Blake512Close>>(s, 64); }
void BM_Bmw512_64(benchmark::State& s) { Chained<OneShot<Bmw512Context, Bmw512Init, Bmw512Update, Bmw512Close>>(s, 64); }
void BM_Groestl512_64(benchmark::State& s) { Chained<OneShot<Groestl512Context, Groestl512Init, Groestl512Update, Groestl512Close>>(s, 64); }
void BM_Jh512_64(benchmark::State& s) { Chained<OneShot<Jh512Context, Jh512Init, Jh512Update, Jh512Close>>(s, 64); }
void BM_Keccak512_64(benchmark::State& s) { Chained<OneShot<Keccak512Context, Keccak512Init, Keccak512Update, Keccak512Close>>(s, 64); }
void BM_Skein512_64(benchmark::State& s) { Chained<OneShot<Skein512Context, Skein512Init, Skein512Update, Skein512Close>>(s, 64); }

double ThreadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// Both over 80 bytes in the same loop; "ratio" is Hash9's rate divided by SHA-256d's. The
// batch form hashes `batch` headers per call that differ in the nonce, as a miner does.
void Hash9PerSha256d(benchmark::State& state, size_t batch)
{
    constexpr size_t kMaxBatch = 256;
    Input in;
    static unsigned char headers[kMaxBatch][80];
    static unsigned char out[kMaxBatch][32];
    double sha = 0, h9 = 0;
    const size_t n = 1024;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        for (size_t i = 0; i < n; i++) {
            Sha256d(in.data, 80, out[0]);
            in.data[0] ^= out[0][0];
        }
        const double t1 = ThreadSeconds();
        if (batch > 1) {
            for (size_t i = 0; i < n; i += batch) {
                for (size_t k = 0; k < batch; k++) {
                    memcpy(headers[k], in.data, 80);
                    headers[k][76] = static_cast<unsigned char>(k);
                    headers[k][77] = static_cast<unsigned char>(k >> 8);
                }
                Hash9DigestMany(headers[0], 80, batch, out[0]);
                in.data[0] ^= out[batch - 1][0];
            }
        } else {
            for (size_t i = 0; i < n; i++) {
                Hash9Digest(in.data, 80, out[0]);
                in.data[0] ^= out[0][0];
            }
        }
        const double t2 = ThreadSeconds();
        sha += t1 - t0;
        h9 += t2 - t1;
    }
    benchmark::DoNotOptimize(out);
    state.counters["ratio"] = sha / h9;
    state.counters["h9_ns"] = 1e9 * h9 / (static_cast<double>(n) * state.iterations());
    state.counters["sha_ns"] = 1e9 * sha / (static_cast<double>(n) * state.iterations());
    state.SetLabel(Hash9PathRun(batch > 1));
}

// On the fastest path the CPU has: one header per call, and the batch form.
void BM_Hash9_per_Sha256d(benchmark::State& state) { Hash9PerSha256d(state, 1); }
void BM_Hash9Many_per_Sha256d(benchmark::State& state) { Hash9PerSha256d(state, 64); }

// The batch form with as many headers per call as the argument.
void BM_Hash9Many_per_Sha256d_Batch(benchmark::State& state) { Hash9PerSha256d(state, static_cast<size_t>(state.range(0))); }

// Each path (0 portable, 1 AVX2, 2 AVX-512), one header per call and the batch form.
template <size_t Batch>
void Hash9PathPerSha256d(benchmark::State& state)
{
    const auto path = static_cast<HashKitPath>(state.range(0));
    if (!HashKitUse(path)) {
        state.SkipWithError("this CPU cannot run the path");
        return;
    }
    Hash9PerSha256d(state, Batch);
    HashKitUsePortable(false);
}
void BM_Hash9_per_Sha256d_Path(benchmark::State& state) { Hash9PathPerSha256d<1>(state); }
void BM_Hash9Many_per_Sha256d_Path(benchmark::State& state) { Hash9PathPerSha256d<64>(state); }

const char* const kFunctionNames[hashkit::kFunctions] = {"BLAKE", "BMW", "Groestl", "JH", "Keccak", "Skein"};
const char* const kPathNames[] = {"portable", "AVX2", "AVX-512"};

// Function range(0) (in hashkit::Fn order) on path range(1), one 64-byte message per call;
// each digest is the next message.
void BM_Of64(benchmark::State& state)
{
    const auto f = static_cast<hashkit::Fn>(state.range(0));
    if (!HashKitUse(static_cast<HashKitPath>(state.range(1)))) {
        state.SkipWithError("this CPU cannot run the path");
        return;
    }
    alignas(64) unsigned char a[64], b[64];
    for (int i = 0; i < 64; i++) a[i] = static_cast<unsigned char>(i * 7 + 1);
    const double t0 = ThreadSeconds();
    for (auto _ : state) {
        hashkit::HashOf64(f, a, b);
        hashkit::HashOf64(f, b, a);
    }
    const double t1 = ThreadSeconds();
    benchmark::DoNotOptimize(a);
    state.counters["ns_per_message"] = 1e9 * (t1 - t0) / (2.0 * static_cast<double>(state.iterations()));
    state.SetLabel(std::string(kFunctionNames[state.range(0)]) + " " + kPathNames[state.range(1)]);
    HashKitUsePortable(false);
}

// The same over four messages per call (four lanes on the vector paths).
void BM_Of64x4(benchmark::State& state)
{
    const auto f = static_cast<hashkit::Fn>(state.range(0));
    if (!HashKitUse(static_cast<HashKitPath>(state.range(1)))) {
        state.SkipWithError("this CPU cannot run the path");
        return;
    }
    alignas(64) unsigned char a[4][64], b[4][64];
    for (int l = 0; l < 4; l++)
        for (int i = 0; i < 64; i++) a[l][i] = static_cast<unsigned char>(i * 7 + l);
    const unsigned char* const ina[4] = {a[0], a[1], a[2], a[3]};
    const unsigned char* const inb[4] = {b[0], b[1], b[2], b[3]};
    unsigned char* const outa[4] = {a[0], a[1], a[2], a[3]};
    unsigned char* const outb[4] = {b[0], b[1], b[2], b[3]};
    const double t0 = ThreadSeconds();
    for (auto _ : state) {
        hashkit::HashOf64x4(f, ina, outb);
        hashkit::HashOf64x4(f, inb, outa);
    }
    const double t1 = ThreadSeconds();
    benchmark::DoNotOptimize(a);
    state.counters["ns_per_message"] = 1e9 * (t1 - t0) / (8.0 * static_cast<double>(state.iterations()));
    state.SetLabel(std::string(kFunctionNames[state.range(0)]) + " " + kPathNames[state.range(1)]);
    HashKitUsePortable(false);
}

// The one-message fast path against the native build of the portable code, alternating in one
// loop over the same chained inputs; each is timed on the thread's CPU clock.
template <typename Fast, typename Native>
void SpeedupOverNative(benchmark::State& state, size_t len, Fast fast, Native native)
{
    constexpr int kRuns = 256;
    alignas(64) unsigned char a[80], b[80];
    for (size_t i = 0; i < len; i++) a[i] = b[i] = static_cast<unsigned char>(i * 7 + 1);
    unsigned char out[64];
    double tFast = 0, tNative = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        for (int i = 0; i < kRuns; i++) {
            fast(a, out);
            a[i % len] ^= out[0];
        }
        const double t1 = ThreadSeconds();
        for (int i = 0; i < kRuns; i++) {
            native(b, out);
            b[i % len] ^= out[0];
        }
        const double t2 = ThreadSeconds();
        tFast += t1 - t0;
        tNative += t2 - t1;
    }
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    const double runs = static_cast<double>(kRuns) * static_cast<double>(state.iterations());
    state.counters["speedup"] = tNative / tFast;
    state.counters["fast_ns"] = 1e9 * tFast / runs;
    state.counters["native_ns"] = 1e9 * tNative / runs;
}

void BM_Hash9_per_Native(benchmark::State& state)
{
    SpeedupOverNative(
        state, 80, [](const unsigned char* in, unsigned char* out) { Hash9Digest(in, 80, out); },
        [](const unsigned char* in, unsigned char* out) { NativeHash9Digest(in, 80, out); });
    state.SetLabel(Hash9PathRun(false));
}

void BM_Of64_per_Native(benchmark::State& state)
{
    const int f = static_cast<int>(state.range(0));
    SpeedupOverNative(
        state, 64, [f](const unsigned char* in, unsigned char* out) { hashkit::HashOf64(static_cast<hashkit::Fn>(f), in, out); },
        [f](const unsigned char* in, unsigned char* out) { NativeHashOf64(f, in, out); });
    state.SetLabel(std::string(kFunctionNames[f]) + " " + HashKitImplementation());
}

} // namespace

BENCHMARK(BM_Hash9_80);
BENCHMARK(BM_Hash9_80_Portable);
BENCHMARK(BM_Sha256d_80);
BENCHMARK(BM_Hash9_per_Sha256d);
BENCHMARK(BM_Hash9Many_per_Sha256d);
BENCHMARK(BM_Hash9Many_per_Sha256d_Batch)->Arg(8)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(BM_Hash9_per_Sha256d_Path)->DenseRange(0, 2);
BENCHMARK(BM_Hash9Many_per_Sha256d_Path)->DenseRange(0, 2);
BENCHMARK(BM_Hash2_64);
BENCHMARK(BM_Blake512_64);
BENCHMARK(BM_Bmw512_64);
BENCHMARK(BM_Groestl512_64);
BENCHMARK(BM_Jh512_64);
BENCHMARK(BM_Keccak512_64);
BENCHMARK(BM_Skein512_64);
BENCHMARK(BM_Of64)->ArgsProduct({benchmark::CreateDenseRange(0, hashkit::kFunctions - 1, 1), {0, 1, 2}});
BENCHMARK(BM_Hash9_per_Native);
BENCHMARK(BM_Of64_per_Native)->DenseRange(0, hashkit::kFunctions - 1);
BENCHMARK(BM_Of64x4)->ArgsProduct({benchmark::CreateDenseRange(0, hashkit::kFunctions - 1, 1), {0, 1, 2}});
