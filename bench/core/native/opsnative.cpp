// The kit's table of compression functions, renamed (rename.h) and built for this machine: only
// the portable table, so the copy runs the plain C++ code as the compiler builds it for this CPU.
#include "rename.h"

#include "crypto/ops.cpp"

#include "hashkitnative.h"

namespace hashkit_native {

const Ops* Avx2Ops() { return nullptr; }
const Ops* Avx512Ops() { return nullptr; }
const Ops* FastOps() { return nullptr; }

} // namespace hashkit_native

void NativeHashOf64(int f, const unsigned char* in, unsigned char* out)
{
    hashkit_native::HashOf64(static_cast<hashkit_native::Fn>(f), in, out);
}
