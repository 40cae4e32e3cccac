// Byte strings for tests, benchmarks and fuzz targets: the one byte-vector type they share, the
// serialized form of a record and joining byte strings. Plain values, no locks.
#ifndef OSTRINE_TEST_SUPPORT_BYTES_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_BYTES_FIXTURE_H

#include <vector>

#include "util/serialize.h"
#include "util/streams.h"
#include "util/version.h"

typedef std::vector<unsigned char> Bytes;

// obj as the network serializes it at nVersion.
template <typename T>
Bytes Ser(const T& obj, int nVersion = PROTOCOL_VERSION)
{
    CDataStream ss(SERTYPE_NETWORK, nVersion);
    ss << obj;
    return Bytes(ss.begin(), ss.end());
}

// a followed by b.
inline Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

#endif // OSTRINE_TEST_SUPPORT_BYTES_FIXTURE_H
