// Peer input that once made the message handler fail, found by fuzzing it (fuzz/): each case is
// the essence of the failing input, sent to one connected peer over a socketpair.
#include <gtest/gtest.h>

#include "hash.h"
#include "main.h"
#include "net.h"
#include "node/msghandler.h"
#include "node_env.h"
#include "support/log_tail.h"
#include "util.h"
#include "version.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

template <typename T>
Bytes Ser(const T& obj, int nVersion = PROTOCOL_VERSION)
{
    CDataStream ss(SERTYPE_NETWORK, nVersion);
    ss << obj;
    return Bytes(ss.begin(), ss.end());
}

Bytes Frame(const char* pszCommand, const Bytes& payload)
{
    CMessageHeader hdr(pszCommand, payload.size());
    const uint256 hash = Hash2(payload.begin(), payload.end());
    memcpy(&hdr.nChecksum, &hash, 4);
    Bytes v = Ser(hdr);
    v.insert(v.end(), payload.begin(), payload.end());
    return v;
}

class PeerInput : public ::testing::Test
{
protected:
    NodeEnv env;
    int fd[2];
    CNode* pnode = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd));
        for (int f : fd)
            fcntl(f, F_SETFL, fcntl(f, F_GETFL, 0) | O_NONBLOCK);
        pnode = new CNode(fd[0], CAddress(CService("10.0.0.9", 22554)), "", true);
        CDataStream ss(SERTYPE_NETWORK, 209);
        ss << PROTOCOL_VERSION << (uint64_t)SERVICE_FULL_NODE << GetTime() << CAddress(CService("10.1.1.1", 22554))
           << CAddress(CService("10.0.0.9", 22554)) << (uint64_t)42 << std::string("/peer:1/") << 0;
        Process(Frame("version", Bytes(ss.begin(), ss.end())));
        Process(Frame("verack", Bytes()));
        ASSERT_EQ(PROTOCOL_VERSION, pnode->nVersion);
    }
    void TearDown() override
    {
        delete pnode;
        close(fd[1]);
        fDebug = fDebugNet = false;
    }
    void Process(const Bytes& frame)
    {
        ASSERT_TRUE(pnode->ReceiveMsgBytes((const char*)frame.data(), frame.size()));
        LOCK(pnode->cs_vRecvMsg);
        ASSERT_TRUE(ProcessMessages(pnode));
    }
};

// Inventory of a type this node does not know is logged without its text (which throws for
// such types): it neither fails the message nor reaches the user's warning.
TEST_F(PeerInput, UnknownInventoryTypesFailNoMessage)
{
    const CInv invUnknown(0, uint256(7)), invNegative(-254, uint256(8)), invNew(INV_TX, uint256(9));
    struct Case {
        const char* name;
        const char* pszCommand;
        std::vector<CInv> vInv;
        bool fDebugLog;
        size_t nRequested; // entries then due for "getdata" to the peer
    };
    const Case cases[] = {
        {"one unknown entry asked for", "getdata", {invUnknown}, false, 0},
        {"one negative type asked for", "getdata", {invNegative}, false, 0},
        {"unknown entries asked for with -debugnet", "getdata", {invUnknown, invNew}, true, 0},
        {"announced with -debug: later entries still requested", "inv", {invUnknown, invNegative, invNew}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SetMiscWarning("");
        fDebug = fDebugNet = c.fDebugLog;
        LogTail log;
        Process(Frame(c.pszCommand, Ser(c.vInv)));
        const std::string strLog = log.Text();
        EXPECT_EQ(std::string::npos, strLog.find("FAILED")) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find("EXCEPTION")) << strLog;
        EXPECT_EQ("", GetMiscWarning());
        EXPECT_TRUE(pnode->vGetDataPending.empty());
        EXPECT_EQ(c.nRequested, pnode->mapRequestsDue.size());
        if (c.nRequested) {
            EXPECT_EQ(invNew.hashItem, pnode->mapRequestsDue.begin()->second.hashItem);
        }
        EXPECT_EQ(0, pnode->nBanScore);
    }
}

} // namespace
