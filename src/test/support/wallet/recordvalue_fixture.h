// Wallet file record values as the wallet file stores them (disk streams at the client's
// version), for the tests of the record types and of the wallet database. Plain values, no locks.
#ifndef OSTRINE_TEST_SUPPORT_RECORDVALUE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RECORDVALUE_FIXTURE_H

#include <gtest/gtest.h>

#include <ios>
#include <string>

#include "test/support/core/bytes_fixture.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/version.h"

// obj's bytes in the wallet file.
template <typename T>
Bytes DiskBytes(const T& obj)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << obj;
    return Bytes(ss.begin(), ss.end());
}

// obj read back from its bytes in the wallet file, which it must consume whole.
template <typename T>
T FromDisk(const Bytes& bytes)
{
    CDataStream ss(bytes, SERTYPE_DISK, CLIENT_VERSION);
    T obj;
    ss >> obj;
    EXPECT_TRUE(ss.empty()) << ss.size() << " bytes left unread";
    return obj;
}

// Every proper prefix of a value's bytes is shorter than its form and must throw when read.
template <typename T>
void ExpectEveryPrefixThrows(const Bytes& bytes)
{
    for (size_t n = 0; n < bytes.size(); n++) {
        CDataStream ss(bytes.data(), bytes.data() + n, SERTYPE_DISK, CLIENT_VERSION);
        T obj;
        EXPECT_THROW(ss >> obj, std::ios_base::failure) << "prefix of " << n << " of " << bytes.size() << " bytes";
    }
}

#endif // OSTRINE_TEST_SUPPORT_RECORDVALUE_FIXTURE_H
