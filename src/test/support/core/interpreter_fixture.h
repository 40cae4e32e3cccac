// The spend that the interpreter tests verify scripts in: input 0 of txSpend spends output 0
// of txCredit, which pays the output script. The interpreter needs the transactions only for
// signature checks. Plain values, one test thread each.
#ifndef OSTRINE_TEST_SUPPORT_INTERPRETER_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_INTERPRETER_FIXTURE_H

#include <gtest/gtest.h>

#include "primitives/transaction.h"
#include "script/script.h"
#include "script/scripterror.h"

#include <ostream>

const unsigned int ALL_FLAGS = VERIFY_P2SH | VERIFY_STRICTENC;

struct SpendPair
{
    CTransaction txCredit;
    CTransaction txSpend;
};

inline SpendPair BuildSpendPair(const CScript& scriptPubKey)
{
    SpendPair p;
    p.txCredit.vin.resize(1);
    p.txCredit.vin[0].scriptSig = CScript() << 0 << 0;
    p.txCredit.vout.resize(1);
    p.txCredit.vout[0].nValue = 100000;
    p.txCredit.vout[0].scriptPubKey = scriptPubKey;

    p.txSpend.vin.resize(1);
    p.txSpend.vin[0].prevout.hash = p.txCredit.GetHash();
    p.txSpend.vin[0].prevout.n = 0;
    p.txSpend.vout.resize(1);
    p.txSpend.vout[0].nValue = 100000;
    return p;
}

// VerifyScript of scriptSig spending scriptPubKey in a fresh spend pair.
inline bool Verify(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags, int nHashType = 0)
{
    SpendPair p = BuildSpendPair(scriptPubKey);
    p.txSpend.vin[0].scriptSig = scriptSig;
    return VerifyScript(scriptSig, scriptPubKey, p.txSpend, 0, flags, nHashType);
}

// Test failures show an error by its text.
inline void PrintTo(ScriptError serror, std::ostream* os)
{
    *os << ScriptErrorString(serror) << " (" << (int)serror << ")";
}

// VerifyScript of input 0 of txSpend, giving why it failed (SCRIPT_ERR_OK when it verifies).
// The verdict must be true exactly when the error is SCRIPT_ERR_OK.
inline ScriptError VerifyInput(const CScript& scriptSig, const CScript& scriptPubKey, const CTransaction& txSpend,
                               unsigned int flags, int nHashType)
{
    ScriptError serror = SCRIPT_ERR_ERROR_COUNT; // no exit sets this: it shows one that sets nothing
    bool fOk = VerifyScript(scriptSig, scriptPubKey, txSpend, 0, flags, nHashType, &serror);
    EXPECT_EQ(fOk, serror == SCRIPT_ERR_OK) << ScriptErrorString(serror);
    return serror;
}

// Verify, giving why it failed.
inline ScriptError VerifyError(const CScript& scriptSig, const CScript& scriptPubKey, unsigned int flags,
                               int nHashType = 0)
{
    SpendPair p = BuildSpendPair(scriptPubKey);
    p.txSpend.vin[0].scriptSig = scriptSig;
    return VerifyInput(scriptSig, scriptPubKey, p.txSpend, flags, nHashType);
}

#endif // OSTRINE_TEST_SUPPORT_INTERPRETER_FIXTURE_H
