// ostrine-testnode restarts over the committed wallet chain with two unconfirmed payments of the
// wallet's own: the re-acceptance at start-up puts back into the memory pool exactly those two,
// never the confirmed transactions they spend, also at the next restart; JSON-RPC's
// getrawmempool lists only transactions of 0 confirmations, and a block template built from the
// pool afterwards connects.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rpc/json.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/node/peernodes_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/wallet/walletnode_fixture.h"
#include "test/support/rpc/rpcconf_fixture.h"

using namespace json;

namespace {

const int64_t PAYMENT = 150 * WCHAIN_COIN;

// The words after strPrefix on every output line that starts with it.
std::vector<std::string> WordsAfter(const std::string& strOut, const std::string& strPrefix)
{
    std::vector<std::string> v;
    std::istringstream in(strOut);
    std::string strLine;
    while (std::getline(in, strLine)) {
        if (strLine.compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        std::istringstream words(strLine.substr(strPrefix.size()));
        std::string strWord;
        while (words >> strWord)
            v.push_back(strWord);
    }
    return v;
}

std::set<std::string> PoolIds(const std::string& strOut)
{
    const std::vector<std::string> v = WordsAfter(strOut, "mempool ");
    return std::set<std::string>(v.begin(), v.end());
}

std::set<std::string> TemplateIds(const std::string& strOut)
{
    const std::vector<std::string> v = WordsAfter(strOut, "template");
    return std::set<std::string>(v.begin(), v.end());
}

class WalletMempoolRun : public WalletNodeRun
{
protected:
    // A funded data directory and the ids of two payments made in two runs, neither confirmed.
    void FundAndPayTwice(const boost::filesystem::path& datadir, std::set<std::string>& setPaid)
    {
        ImportAndFund(datadir, WalletChainKeys());
        for (int n = 0; n < 2; n++) {
            const RunResult paid = RunNode(Args(datadir, {"-walletpay=" + FixtureAddressOn(5, true) + "," + std::to_string(PAYMENT)}));
            ASSERT_EQ(0, paid.nStatus) << paid.strErr;
            const std::string strTxid = PrintedAfter(paid.strOut, "paid ");
            ASSERT_EQ(64u, strTxid.size()) << paid.strOut;
            setPaid.insert(strTxid);
        }
        ASSERT_EQ(2u, setPaid.size());
    }
};

} // namespace

TEST_F(WalletMempoolRun, RestartPutsBackOnlyTheUnconfirmedPayments)
{
    const boost::filesystem::path datadir = NewDataDir("a");
    std::set<std::string> setPaid;
    ASSERT_NO_FATAL_FAILURE(FundAndPayTwice(datadir, setPaid));

    // A restart with the server: the pool, as getrawmempool lists it, is the two payments, and
    // the wallet reports each with 0 confirmations. Each payment spends a confirmed transaction
    // of the chain whose other outputs are unspent: offered again as a supporting transaction, it
    // would stand beside them.
    const int nPort = NextRPCTestPort();
    ASSERT_GT(nPort, 0);
    WriteRPCConf(datadir, nPort);
    Child server({"-testnet", "-datadir=" + datadir.string(), "-server", "-printmempool"});
    const auto Call = [&](const std::string& strMethod, const Array& params) {
        const Value reply = CallOverHTTP(nPort, RPC_TEST_USER, RPC_TEST_PASSWORD, strMethod, params, 60000);
        EXPECT_EQ(reply.type(), obj_type) << strMethod << ": no reply";
        if (reply.type() != obj_type)
            return Value();
        EXPECT_TRUE(find_value(reply.get_obj(), "error").is_null()) << strMethod << ": " << write(reply);
        return find_value(reply.get_obj(), "result");
    };
    // The pool is refilled just after "Done loading", in one pass under cs_main, which
    // getrawmempool also takes: the first listing that is not empty is the whole pass.
    ASSERT_TRUE(WaitFor([&] { return ReadTextFile(NetDir(datadir) / "debug.log").find("init message: Done loading\n") != std::string::npos; },
                        120000))
        << "hang guard: start-up did not finish";
    Value pool;
    ASSERT_TRUE(WaitFor(
        [&] {
            const Value reply = CallOverHTTP(nPort, RPC_TEST_USER, RPC_TEST_PASSWORD, "getrawmempool", Array(), 10000);
            if (reply.type() != obj_type || find_value(reply.get_obj(), "result").type() != array_type)
                return false;
            pool = find_value(reply.get_obj(), "result");
            return !pool.get_array().empty();
        },
        120000, 20))
        << "hang guard: the pool was not refilled";
    std::set<std::string> setListed;
    for (const Value& id : pool.get_array()) {
        setListed.insert(id.get_str());
        const Value tx = Call("gettransaction", Array{id.get_str()});
        ASSERT_EQ(tx.type(), obj_type) << id.get_str();
        EXPECT_EQ(find_value(tx.get_obj(), "confirmations").get_int(), 0) << id.get_str() << " is confirmed yet in the pool";
    }
    EXPECT_EQ(setListed, setPaid);
    Call("stop", Array());
    ASSERT_TRUE(server.Wait(120000)) << "hang guard: the node did not stop";
    ASSERT_EQ(0, server.result.nStatus) << server.result.strErr;
    EXPECT_EQ(PoolIds(server.result.strOut), setPaid) << server.result.strOut;
    // The template connects (building it throws otherwise) and takes nothing but the payments.
    EXPECT_EQ(server.result.strOut.find("template failed"), std::string::npos) << server.result.strOut;
    EXPECT_EQ(TemplateIds(server.result.strOut), setPaid) << server.result.strOut;

    // Nor does the pool grow at the next restart.
    const RunResult again = RunNode(Args(datadir, {"-printmempool"}));
    ASSERT_EQ(0, again.nStatus) << again.strErr;
    EXPECT_EQ(PoolIds(again.strOut), setPaid) << again.strOut;
    EXPECT_EQ(TemplateIds(again.strOut), setPaid) << again.strOut;
}
