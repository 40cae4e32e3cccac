// Choice of the compression code: the fast table when the CPU has what it needs, else portable.
#include "crypto/ops.h"

#include "crypto/hash512.h"

namespace hashkit {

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
const SelectAtStartup g_select;

} // namespace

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

bool HashKitUse(HashKitPath path)
{
    const hashkit::Ops* ops = OpsOf(path);
    if (!ops) return false;
    hashkit::g_ops = ops;
    return true;
}

void HashKitUsePortable(bool portable)
{
    hashkit::g_ops = portable ? &hashkit::kPortableOps : hashkit::Best();
}

bool HashKitHasFastPath() { return hashkit::FastOps() != nullptr; }
