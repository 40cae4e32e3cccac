// What the raw-transaction tests share: calls with parameters written as JSON text, raw hex and
// Base58 secrets of fixture objects, and a node core on the committed linear fixture chain
// (RawTxChainTest). Used from the test's thread; the command table takes cs_main itself.
#ifndef OSTRINE_TEST_SUPPORT_RAWTX_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_RAWTX_FIXTURE_H

#include "rpc/json.h"
#include "test/support/node/nodeenv_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"

#include <gtest/gtest.h>

#include <string>

class CBlock;
class CTransaction;

// The parameters of JSON array text; a text that is no array fails the test.
json::Array ParamsOf(const std::string& strJSON);

// Runs the command through tableRPC with the parameters (JSON array text, or an array the
// command may change: signrawtransaction wipes the keys it was given). Named apart from the
// client's CallRPC(method, params) of rpc/rpcclient.h, whose signature an overload here would
// share.
RPCOutcome CallTable(const std::string& strMethod, const std::string& strParamsJSON);
RPCOutcome CallTable(const std::string& strMethod, json::Array& params);

// The test network's Base58 secret of fixture key n (compressed, as the fixture keys are).
std::string FixtureSecretText(int n);
// The transaction's raw hex (network serialization), and back (a text that does not decode
// fails the test).
std::string RawHex(const CTransaction& tx);
CTransaction TxFromHex(const std::string& strHex);

// The text as a JSON string (for texts that need no escapes: hex, addresses, secrets).
std::string Quoted(const std::string& str);

// Block h (1..60) of the linear fixture chain.
const CBlock& LinearBlock(int h);

// The call failed with this code and message; strWhat names the case.
void ExpectRPCError(const RPCOutcome& r, int nCode, const std::string& strMessage, const std::string& strWhat);

// A test-network node core with the linear fixture chain (tip 60) imported; the memory pool is
// emptied afterwards.
class RawTxChainTest : public ::testing::Test
{
protected:
    void SetUp() override { NodeEnv::ProcessAll(LinearChain()); }
    void TearDown() override { mempool.clear(); }

    NodeEnv env;
};

#endif // OSTRINE_TEST_SUPPORT_RAWTX_FIXTURE_H
