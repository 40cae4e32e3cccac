// The whole command table once every command file is linked in: help's first lines with an
// unencrypted and an encrypted wallet, safe mode refusing exactly the unsafe commands, and the
// commands that run without the node's lock answering while another thread holds cs_main.
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"

#include "test/support/node/mainholder_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/rpc/walletlock_fixture.h"
#include "test/support/core/util_fixture.h"
#include "util/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <sstream>

using namespace json;

namespace {

class CommandSetTest : public WalletCommandTest
{
protected:
    static std::vector<std::string> HelpLines()
    {
        std::vector<std::string> v;
        std::istringstream in(tableRPC.help(""));
        for (std::string strLine; std::getline(in, strLine);)
            v.push_back(strLine);
        return v;
    }
    // A parameter count no command accepts, so a command that passes the table's checks only
    // shows its usage text and changes nothing.
    static Array TooManyParams() { return Array(12, Value()); }
};

TEST_F(CommandSetTest, EveryCommandIsRegistered)
{
    EXPECT_EQ(tableRPC.commands().size(), nRPCCommandFlags);
    for (size_t i = 0; i < nRPCCommandFlags; i++)
        EXPECT_NE(tableRPC[vRPCCommandFlags[i].name], nullptr) << vRPCCommandFlags[i].name;
}

TEST_F(CommandSetTest, HelpListsTheCommandsOfTheWalletsState)
{
    // Unencrypted: the three unlock commands leave the listing.
    std::vector<std::string> vLines = HelpLines();
    EXPECT_EQ(vLines.size(), 65u);
    EXPECT_TRUE(std::is_sorted(vLines.begin(), vLines.end()));
    for (const std::string& strLine : vLines)
        for (const char* pszGone : {"walletpassphrase ", "walletpassphrasechange ", "walletlock"})
            EXPECT_NE(strLine.rfind(pszGone, 0), 0u) << strLine;
    EXPECT_EQ(tableRPC.help("getinfo"), "getinfo\nReturns an object containing various state info.");

    // Encrypted: encryptwallet leaves it and the unlock commands come in.
    ASSERT_TRUE(pwallet->EncryptWallet(PassphraseString("help test")));
    vLines = HelpLines();
    EXPECT_EQ(vLines.size(), 67u);
    for (const std::string& strLine : vLines)
        EXPECT_NE(strLine.rfind("encryptwallet ", 0), 0u) << strLine;
    EXPECT_EQ(std::count_if(vLines.begin(), vLines.end(),
                            [](const std::string& s) { return s.rfind("walletlock", 0) == 0; }),
              1);
}

TEST_F(CommandSetTest, SafeModeRefusesExactlyTheUnsafeCommands)
{
    ArgsGuard guard;
    SetArg("-testsafemode", "1");
    std::set<std::string> setRefused, setExpected;
    for (size_t i = 0; i < nRPCCommandFlags; i++) {
        const RPCOutcome outcome = CallInProcess(vRPCCommandFlags[i].name, TooManyParams());
        if (!vRPCCommandFlags[i].allowedInSafeMode)
            setExpected.insert(vRPCCommandFlags[i].name);
        if (outcome.fError && outcome.nCode == ERR_SAFE_MODE) {
            setRefused.insert(vRPCCommandFlags[i].name);
            EXPECT_EQ(outcome.strMessage.rfind("Safe mode: ", 0), 0u) << outcome.strMessage;
        }
    }
    EXPECT_EQ(setRefused.size(), 38u);
    EXPECT_EQ(setRefused, setExpected);
}

TEST_F(CommandSetTest, UnlockedCommandsAnswerWhileCsMainIsHeld)
{
    // Held far longer than the hang guard below, so an answer means the command did not wait.
    CsMainHolder holder(std::chrono::seconds(120));
    for (const char* pszName : {"help", "stop", "addnode", "getaddednodeinfo", "createmultisig"}) {
        auto answer = std::async(std::launch::async, [pszName] { return CallInProcess(pszName, TooManyParams()); });
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready)
            << "hang guard: " << pszName << " waited for cs_main";
        const RPCOutcome outcome = answer.get();
        EXPECT_TRUE(outcome.fError) << pszName;
        EXPECT_EQ(outcome.nCode, ERR_MISC) << pszName; // its usage text
        EXPECT_EQ(outcome.strMessage.rfind(pszName, 0), 0u) << outcome.strMessage;
    }
    // A locked command waits for the holder.
    auto blocked = StartUntilAsleep([] { return CallInProcess("getblockcount"); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "answered while cs_main was held";
    holder.Release();
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(blocked.get().fError);
}

} // namespace
