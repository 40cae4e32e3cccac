// Choice of the compression code: the fast table when the CPU has what it needs, else portable.
#include "crypto/ops.h"

#include "crypto/hash512.h"

namespace hashkit {

// Entries are positional, in the order of the fields of Ops. The four nulls at the end are hash9,
// hash9_many, of64 and of64x4, so on this table HashOf64 takes its switch and HashOf64x4 its loop.
const Ops kPortableOps = {
    "portable",
    Blake512CompressPortable,
    Bmw512CompressPortable,
    Groestl512CompressPortable,
    Groestl512OutputPortable,
    Jh512CompressPortable,
    KeccakF1600Portable,
    Skein512CompressPortable,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Constant-initialised, so hashing during static initialisation is correct (and portable).
const Ops* g_ops = &kPortableOps;

namespace {

const Ops* Best()
{
    const Ops* fast = FastOps();
    return fast ? fast : &kPortableOps;
}

struct SelectAtStartup {
    SelectAtStartup() { g_ops = Best(); }
};
// Its constructor runs in dynamic initialisation, after g_ops has its constant value, and replaces
// that with the table Best picks.
const SelectAtStartup g_select;

} // namespace

void HashOf64(Fn f, const unsigned char* in, unsigned char* out)
{
    // The table is indexed by the value of Fn, so its order must match the enum: Fn::Skein reads
    // entry 5.
    if (const Of64* fast = ActiveOps().of64) {
        fast[static_cast<int>(f)](in, out);
        return;
    }
    // A table without one-shot forms can still speed this up: Skein512Close, for one, takes its
    // compression from ActiveOps.
    switch (f) {
    case Fn::Blake: {
        Blake512Context ctx;
        Blake512Init(ctx);
        Blake512Update(ctx, in, 64);
        Blake512Close(ctx, out);
        return;
    }
    case Fn::Bmw: {
        Bmw512Context ctx;
        Bmw512Init(ctx);
        Bmw512Update(ctx, in, 64);
        Bmw512Close(ctx, out);
        return;
    }
    case Fn::Groestl: {
        Groestl512Context ctx;
        Groestl512Init(ctx);
        Groestl512Update(ctx, in, 64);
        Groestl512Close(ctx, out);
        return;
    }
    case Fn::Jh: {
        Jh512Context ctx;
        Jh512Init(ctx);
        Jh512Update(ctx, in, 64);
        Jh512Close(ctx, out);
        return;
    }
    case Fn::Keccak: {
        Keccak512Context ctx;
        Keccak512Init(ctx);
        Keccak512Update(ctx, in, 64);
        Keccak512Close(ctx, out);
        return;
    }
    case Fn::Skein: {
        Skein512Context ctx;
        Skein512Init(ctx);
        Skein512Update(ctx, in, 64);
        Skein512Close(ctx, out);
        return;
    }
    }
}

void HashOf64x4(Fn f, const unsigned char* const in[4], unsigned char* const out[4])
{
    if (const Of64x4* fast = ActiveOps().of64x4) {
        fast[static_cast<int>(f)](in, out);
        return;
    }
    // A table with of64 but no of64x4 still runs its one-shot form here, one message at a time.
    for (int l = 0; l < 4; l++) HashOf64(f, in[l], out[l]);
}

} // namespace hashkit

const char* HashKitImplementation() { return hashkit::ActiveOps().name; }

namespace {

const hashkit::Ops* OpsOf(HashKitPath path)
{
    switch (path) {
    case HashKitPath::Portable: return &hashkit::kPortableOps;
    case HashKitPath::Avx2: return hashkit::Avx2Ops();
    case HashKitPath::Avx512: return hashkit::Avx512Ops();
    }
    return nullptr;
}

} // namespace

bool HashKitSupports(HashKitPath path) { return OpsOf(path) != nullptr; }

// An unsupported path leaves the active table as it was. g_ops is a plain pointer with no lock, so
// switch only while no other thread hashes.
bool HashKitUse(HashKitPath path)
{
    const hashkit::Ops* ops = OpsOf(path);
    if (!ops) return false;
    hashkit::g_ops = ops;
    return true;
}

// False picks the fastest table afresh; it does not restore a path chosen earlier with HashKitUse.
void HashKitUsePortable(bool portable)
{
    hashkit::g_ops = portable ? &hashkit::kPortableOps : hashkit::Best();
}

bool HashKitHasFastPath() { return hashkit::FastOps() != nullptr; }
