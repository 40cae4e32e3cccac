// Helpers shared by the tests of scripts and chain records: byte strings from hex, raw scripts,
// records read back from their bytes and a sample spending transaction whose bytes the tests
// write out by hand. Plain values, no locks.
#ifndef OSTRINE_TEST_SUPPORT_RECORD_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RECORD_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "primitives/transaction.h"
#include "script/script.h"
#include "test/support/core/bytes_fixture.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

// The bytes of hexadecimal texts joined in order.
inline Bytes Hex(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p;
    return ParseHex(s);
}

// A script holding exactly these bytes.
inline CScript Raw(const Bytes& b) { return CScript(b.data(), b.data() + b.size()); }

// obj read back from bytes, which it must consume whole.
template <typename T>
T Parsed(const Bytes& bytes)
{
    CDataStream ss(bytes, SERTYPE_NETWORK, NET_PROTOCOL_VERSION);
    T obj;
    ss >> obj;
    EXPECT_TRUE(ss.empty());
    return obj;
}

// One input spending output 1 of the transaction whose id bytes are 00 01 .. 1f, two outputs
// (1.5 coins to a key hash, 1 base unit to OP_1), lock time 0x12345678.
inline CTransaction SampleSpendTx(int nVersion, const std::string& comment)
{
    CTransaction tx;
    tx.nVersion = nVersion;
    uint256 prev;
    for (unsigned int i = 0; i < 32; i++)
        prev.begin()[i] = (unsigned char)i;
    tx.vin.push_back(CTxIn(COutPoint(prev, 1), Raw({0x02, 0xab, 0xcd})));
    CScript p2pkh;
    p2pkh << OP_DUP << OP_HASH160 << Bytes(20, 0x11) << OP_EQUALVERIFY << OP_CHECKSIG;
    tx.vout.push_back(CTxOut(150000, p2pkh));
    tx.vout.push_back(CTxOut(1, Raw({0x51})));
    tx.nLockTime = 0x12345678;
    tx.strTxComment = comment;
    return tx;
}

#endif // OSTRINE_TEST_SUPPORT_RECORD_FIXTURE_H
