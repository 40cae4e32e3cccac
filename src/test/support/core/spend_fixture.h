// Transactions spending outputs of the committed fixture chains, signed with the fixture keys;
// a signing failure is a test failure. Plain functions, no locks.
#ifndef OSTRINE_TEST_SUPPORT_SPEND_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_SPEND_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "script/script.h"
#include "test/support/core/keys_fixture.h"
#include "primitives/transaction.h"

// Spends output nOut of txFrom (paying a fixture key or script) to the outputs.
inline CTransaction SpendFixtureOutput(const CTransaction& txFrom, unsigned int nOut, const std::vector<CTxOut>& vOut)
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), nOut)));
    tx.vout = vOut;
    EXPECT_TRUE(SignSignature(FixtureKeyStore(), txFrom, tx, 0)) << "output " << nOut << " of " << txFrom.GetHash().ToString();
    return tx;
}

// Spends output nOut of txFrom to fixture key nKey.
inline CTransaction SpendFixtureOutput(const CTransaction& txFrom, unsigned int nOut, int64_t nValue, int nKey = 1)
{
    return SpendFixtureOutput(txFrom, nOut, std::vector<CTxOut>{CTxOut(nValue, FixtureP2PKH(nKey))});
}

#endif // OSTRINE_TEST_SUPPORT_SPEND_FIXTURE_H
