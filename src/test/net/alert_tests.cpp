// Alerts signed with the test network's alert key (its private half lives only in the test
// fixtures): the signature check, acceptance and the final alert, cancellation, relay and the
// notify command.
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/key.h"
#include "net/alert.h"
#include "net/node.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/logtail_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "util/streams.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

namespace {

// Serializes the content into the payload and signs the hash of exactly those bytes, so a field
// changed after this call would not reach the alert. Only payload and signature are filled here.
// EXPECT_TRUE is used because the ASSERT macros cannot appear in a function that returns a value.
CAlert Sign(const CUnsignedAlert& content, CKey key)
{
    CAlert alert;
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << content;
    alert.vchPayload.assign(ss.begin(), ss.end());
    EXPECT_TRUE(key.Sign(Hash2(alert.vchPayload.begin(), alert.vchPayload.end()), alert.vchSignature));
    return alert;
}

// Builds an alert that is valid for an hour, covers versions 0 to 999999 and cancels nothing
// unless nCancel is given. Tests change single fields of the result before signing it.
CUnsignedAlert Content(int nID, int nCancel = 0)
{
    CUnsignedAlert a;
    a.SetNull();
    a.nRelayUntil = GetAdjustedTime() + 3600;
    a.nExpiration = GetAdjustedTime() + 3600;
    a.nID = nID;
    a.nCancel = nCancel;
    a.nMinVer = 0;
    a.nMaxVer = 999999;
    a.nPriority = 1;
    a.strStatusBar = strprintf("alert %d", nID);
    return a;
}

// Waits until the file holds a complete line; false only past the hang guard (the notify
// command runs in a shell of its own).
bool WaitForText(const std::string& strPath, std::string& strText)
{
    // The file is reopened on every try, since one that does not exist yet reads as empty text and
    // simply counts as not ready. The final newline shows that echo has written its whole line.
    return WaitFor([&] {
        std::ifstream in(strPath);
        strText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !strText.empty() && strText.back() == '\n';
    }, 30000, 10);
}

class Alerts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fTestNet = true;
        key = TestNetAlertKey();
        // The handler captures this fixture and appends to its vectors, so TearDown has to
        // disconnect it before the object goes away. Any change other than CT_NEW is filed under
        // vDeleted.
        conn = uiInterface.NotifyAlertChanged.connect([this](const uint256& hash, ChangeType ct) {
            (ct == CT_NEW ? vNew : vDeleted).push_back(hash);
        });
    }
    void TearDown() override
    {
        conn.disconnect();
        fTestNet = false;
        mapArgs.erase("-alertnotify");
        // The map is global. A stored final or cancelling alert would make later tests' alerts be
        // refused.
        LOCK(cs_mapAlerts);
        mapAlerts.clear();
    }
    // With false, ProcessAlert runs the notify command before it returns, so a test can read the
    // command's output straight after Accept.
    bool Accept(const CUnsignedAlert& content)
    {
        CAlert alert = Sign(content, key);
        return alert.ProcessAlert(false);
    }

    CKey key;
    boost::signals2::connection conn;
    std::vector<uint256> vNew, vDeleted;
};

TEST_F(Alerts, RefusedAlerts)
{
    CKey other;
    other.MakeNewKey(false);
    CUnsignedAlert expired = Content(1);
    expired.nExpiration = GetAdjustedTime() - 1;
    // The fields equal those of the final alert accepted in FinalAlertReplacesEverythingForGood,
    // except that the priority is 2147483646 instead of 2147483647. The refusal therefore comes
    // from that one field.
    CUnsignedAlert badFinal = Content(2147483647, 2147483646);
    badFinal.nExpiration = 2147483647;
    badFinal.nMaxVer = 2147483647;
    badFinal.nPriority = 2147483646;
    badFinal.strStatusBar = "URGENT: Alert key compromised, upgrade required";

    struct Case {
        const char* what;
        CAlert alert;
        const char* log;
    };
    const Case cases[] = {
        {"other key", Sign(Content(1), other), "ERROR: CAlert::CheckSignature() : verify signature failed\n"},
        {"expired", Sign(expired, key), nullptr},
        {"final alert with a lower priority", Sign(badFinal, key), nullptr},
    };
    for (Case c : cases) {
        LogTail log;
        EXPECT_FALSE(c.alert.ProcessAlert(false)) << c.what;
        // A null log text marks a refusal for which no particular message is expected.
        if (c.log) {
            EXPECT_NE(std::string::npos, log.Text().find(c.log)) << c.what;
        }
        EXPECT_EQ(std::string::npos, log.Text().find("accepted alert")) << c.what;
    }
    LOCK(cs_mapAlerts);
    EXPECT_TRUE(mapAlerts.empty());
}

TEST_F(Alerts, CancellationRemovesAndRefuses)
{
    for (int i = 1; i <= 6; i++)
        ASSERT_TRUE(Accept(Content(i)));
    EXPECT_EQ(6u, vNew.size());
    LogTail log;
    // Alert 7 cancels every ID up to and including 5. Of the six stored alerts 1 to 5 go, 6 stays
    // and 7 joins it, which leaves two in the map.
    ASSERT_TRUE(Accept(Content(7, 5)));
    EXPECT_EQ(5u, vDeleted.size());
    for (int i = 1; i <= 5; i++)
        EXPECT_NE(std::string::npos, log.Text().find(strprintf("cancelling alert %d\n", i)));
    {
        LOCK(cs_mapAlerts);
        EXPECT_EQ(2u, mapAlerts.size());
    }
    LogTail log2;
    // ID 4 lies within the range that the stored alert 7 cancels, so it is refused even though it
    // is correctly signed and has not expired.
    EXPECT_FALSE(Accept(Content(4)));
    EXPECT_NE(std::string::npos, log2.Text().find("alert already cancelled by 7\n"));
    // Notifications arrive in order of acceptance and the IDs started at 1, so index 5 holds the
    // hash of alert 6, the one that survived. An unknown hash yields a null alert.
    CAlert found = CAlert::getAlertByHash(vNew[5]);
    EXPECT_EQ(6, found.nID);
    EXPECT_TRUE(CAlert::getAlertByHash(uint256(1)).IsNull());
}

TEST_F(Alerts, FinalAlertReplacesEverythingForGood)
{
    ASSERT_TRUE(Accept(Content(3)));
    CUnsignedAlert final = Content(2147483647, 2147483646);
    final.nExpiration = 2147483647;
    final.nMaxVer = 2147483647;
    final.nPriority = 2147483647;
    final.strStatusBar = "URGENT: Alert key compromised, upgrade required";
    ASSERT_TRUE(Accept(final));
    {
        LOCK(cs_mapAlerts);
        // This has to be an ASSERT, because the next line dereferences begin(), which is invalid
        // on an empty map.
        ASSERT_EQ(1u, mapAlerts.size());
        EXPECT_EQ(2147483647, mapAlerts.begin()->second.nID);
    }
    LogTail log;
    // 2147483646 is the highest ID the final alert cancels, so this tests the upper edge of its
    // range. Carrying the same nCancel does not help the newcomer, as the alert already stored
    // decides.
    EXPECT_FALSE(Accept(Content(2147483646, 2147483646)));
    EXPECT_NE(std::string::npos, log.Text().find("alert already cancelled by 2147483647\n"));
}

TEST_F(Alerts, OtherClientsAlertIsStoredButNotShown)
{
    CUnsignedAlert content = Content(20);
    content.setSubVer = {"/Other:1.0/"};
    LogTail log;
    ASSERT_TRUE(Accept(content));
    // The alert is kept in the map, but the change signal is not raised for one that does not
    // apply to this node.
    EXPECT_TRUE(vNew.empty());
    EXPECT_NE(std::string::npos, log.Text().find("accepted alert 20, AppliesToMe()=0\n"));
    LOCK(cs_mapAlerts);
    EXPECT_EQ(1u, mapAlerts.size());
}

TEST_F(Alerts, RelayToAPeer)
{
    struct Case {
        const char* what;
        // Seconds added to the adjusted time; a negative value puts the relay deadline in the
        // past.
        int64_t nRelayUntilOffset;
        const char* pszSubVer; // alert limited to this sub-version, or none
        const char* pszPeerAgent;
        bool fSent;
    };
    const Case cases[] = {
        {"applies to the peer", -10, "/Other:1.0/", "/Other:1.0/", true},
        {"within the relay time", 3600, "/Other:1.0/", "/Third:2.0/", true},
        {"past the relay time, applies to nobody here", -10, "/Other:1.0/", "/Third:2.0/", false},
        {"applies to this node", -10, nullptr, "/Third:2.0/", true},
    };
    for (const Case& c : cases) {
        CUnsignedAlert content = Content(30);
        content.nRelayUntil = GetAdjustedTime() + c.nRelayUntilOffset;
        if (c.pszSubVer)
            content.setSubVer = {c.pszSubVer};
        CAlert alert = Sign(content, key);
        // Sign filled only the payload and signature, while RelayTo decides by fields such as
        // nRelayUntil. Checking the signature first makes those fields available.
        ASSERT_TRUE(alert.CheckSignature());
        int fd[2];
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd));
        // Without this, recv would block forever in the case where nothing is sent; now it returns
        // -1 at once.
        fcntl(fd[1], F_SETFL, O_NONBLOCK);
        {
            // The node takes over fd[0], so the test closes only fd[1] itself, after the node's
            // scope has ended.
            CNode peer(fd[0], CAddress(CService("10.0.0.1", 22554)), "", true);
            peer.nVersion = 70001;
            peer.strUserAgent = c.pszPeerAgent;
            EXPECT_EQ(c.fSent, alert.RelayTo(&peer)) << c.what;
            EXPECT_FALSE(alert.RelayTo(&peer)) << c.what; // known now
            // The hash is recorded in setKnown even when the alert was not sent, so a repeated
            // call returns false in every case.
            EXPECT_EQ(1u, peer.setKnown.count(alert.GetHash()));
            std::vector<unsigned char> v(4096);
            ssize_t n = recv(fd[1], v.data(), v.size(), 0);
            if (c.fSent) {
                // The 24-byte message header is followed by payload and signature, each behind a
                // one-byte length, which holds while both stay under 253 bytes. A payload of 100
                // and a signature of 71 would give 24 + 1 + 100 + 1 + 71 = 197.
                ASSERT_EQ((ssize_t)(24 + 1 + alert.vchPayload.size() + 1 + alert.vchSignature.size()), n) << c.what;
                EXPECT_EQ("alert", std::string((const char*)&v[4]));
            } else {
                EXPECT_EQ(-1, n) << c.what;
            }
        }
        close(fd[1]);
    }
}

TEST(AlertNotify, ShellSpecialCharactersNeverReachTheShell)
{
    const std::string strAll = "Upgrade 'now' $HOME `id` !x & (a) \"q\"; b | c\nd, ok: 1.2/3?@_";
    // Each %s is replaced by the filtered text in single quotes, while the template around it
    // stays as configured. The newline is dropped rather than turned into a blank, so "c\nd"
    // becomes "cd".
    EXPECT_EQ("echo 'Upgrade now HOME id x  a q; b  cd, ok: 1.2/3?@_' and 'Upgrade now HOME id x  a q; b  cd, ok: 1.2/3?@_'",
              AlertNotifyCommand("echo %s and %s", strAll));
    // ';' is kept: inside the single quotes it is plain text.
    for (char c : std::string("'$`!&()\"|\n"))
        EXPECT_EQ("'ab'", AlertNotifyCommand("%s", std::string("a") + c + "b")) << (int)c;
}

TEST_F(Alerts, NotifyCommandRunsOnceWithInertText)
{
    TempDir dir;
    std::string strOut = (dir.path() / "out.txt").string();
    std::string strCanary = (dir.path() / "canary").string();
    // Because >> appends, a second run would add a second line and the exact comparison below
    // would fail.
    SetArg("-alertnotify", "echo %s >> " + strOut);
    CUnsignedAlert content = Content(40);
    // Three ways to start a command are tried: closing the quote, $( ) and backticks. If one of
    // them worked, the canary file would exist.
    content.strStatusBar = "x'; touch " + strCanary + "; echo '$(touch " + strCanary + ")`touch " + strCanary +
                           "` \"q\" & | ! ( )\nend";
    ASSERT_TRUE(Accept(content));
    std::ifstream in(strOut);
    std::string strAll((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string strSafeCanary;
    // The temporary path passes through the same filter as the rest of the text, so a character
    // such as '-' in it is missing from the output as well. The expected string has to drop it
    // too.
    for (char c : strCanary)
        if (isalnum((unsigned char)c) || strchr(" .,;_/:?@", c))
            strSafeCanary += c;
    // Five blanks remain after q, one before each removed symbol. They survive because the shell
    // sees the text quoted; unquoted, echo would join them into one.
    EXPECT_EQ("x; touch " + strSafeCanary + "; echo touch " + strSafeCanary + "touch " + strSafeCanary + " q     end\n", strAll);
    EXPECT_FALSE(boost::filesystem::exists(strCanary));
}

TEST_F(Alerts, NotifyCommandInItsOwnThread)
{
    TempDir dir;
    std::string strOut = (dir.path() / "out.txt").string();
    SetArg("-alertnotify", "echo %s >> " + strOut);
    CUnsignedAlert content = Content(41);
    content.strStatusBar = "disk $(id) full!";
    CAlert alert = Sign(content, key);
    ASSERT_TRUE(alert.ProcessAlert(true));
    std::string strAll;
    // With true the command runs in its own thread, so the file may not exist yet when
    // ProcessAlert returns. Waiting also keeps the temporary directory alive until the line is
    // written.
    EXPECT_TRUE(WaitForText(strOut, strAll));
    EXPECT_EQ("disk id full\n", strAll);
}

} // namespace
