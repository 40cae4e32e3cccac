/*
 * Turns JSON text, transactions and fixture keys into the forms the raw-transaction commands take,
 * and their replies into values a test can compare. The text form of CallTable parses its
 * parameters and hands them to the array form, which records a thrown error object in the outcome
 * for ExpectRPCError to check. Text that does not parse is recorded as a test failure, and the
 * helper still returns.
 */
#include "test/support/rpc/rawtx_fixture.h"

#include "primitives/block.h"
#include "primitives/transaction.h"
#include "rpc/rpctable.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "util/strencodings.h"
#include "util/streams.h"
#include "util/version.h"

using namespace json;

Array ParamsOf(const std::string& strJSON)
{
    Value v;
    if (!read_string(strJSON, v) || v.type() != array_type) {
        ADD_FAILURE() << "not a JSON array: " << strJSON;
        return Array();
    }
    return v.get_array();
}

RPCOutcome CallTable(const std::string& strMethod, Array& params)
{
    RPCOutcome outcome;
    // Only a thrown JSON object becomes an outcome; an exception of another type passes on to the
    // test.
    try {
        outcome.result = tableRPC.execute(strMethod, params);
    } catch (const Object& objError) {
        outcome.fError = true;
        outcome.nCode = find_value(objError, "code").get_int();
        outcome.strMessage = find_value(objError, "message").get_str();
    }
    return outcome;
}

RPCOutcome CallTable(const std::string& strMethod, const std::string& strParamsJSON)
{
    Array params = ParamsOf(strParamsJSON);
    return CallTable(strMethod, params);
}

std::string FixtureSecretText(int n)
{
    bool fCompressed = false;
    const CSecret secret = FixtureKey(n).GetSecret(fCompressed);
    return CTalvaneSecret(secret, fCompressed).ToString();
}

std::string RawHex(const CTransaction& tx)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << tx;
    return HexStr(ss.begin(), ss.end());
}

CTransaction TxFromHex(const std::string& strHex)
{
    const std::vector<unsigned char> v = ParseHex(strHex);
    CDataStream ss(v, SERTYPE_NETWORK, PROTOCOL_VERSION);
    CTransaction tx;
    try {
        ss >> tx;
    } catch (const std::exception&) {
        // The failure does not end the function, so the caller gets the transaction as far as it
        // was read.
        ADD_FAILURE() << "not a transaction: " << strHex;
    }
    return tx;
}

std::string Quoted(const std::string& str)
{
    return "\"" + str + "\"";
}

const CBlock& LinearBlock(int h)
{
    // Heights start at 1 and the list at 0: block 60 is element 59, and h must be at least 1.
    return LinearChain()[h - 1];
}

void ExpectRPCError(const RPCOutcome& r, int nCode, const std::string& strMessage, const std::string& strWhat)
{
    EXPECT_TRUE(r.fError) << strWhat;
    EXPECT_EQ(r.nCode, nCode) << strWhat;
    EXPECT_EQ(r.strMessage, strMessage) << strWhat;
}
