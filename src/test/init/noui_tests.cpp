// The handlers of a front end without windows: the caption chosen by the exact style, one line
// to the debug log and standard error (standard error alone for a secret), the answers they
// give, and what noui_connect changes about the signals.
#include <gtest/gtest.h>

#include "init/noui.h"
#include "test/support/core/logtail_fixture.h"
#include "util/uiinterface.h"

namespace {

struct BoxOutput {
    bool fAnswer;
    std::string strErr;
    std::string strLog;
};

BoxOutput ShowBox(const std::string& strMessage, const std::string& strCaption, unsigned int nStyle)
{
    LogTail log;
    testing::internal::CaptureStderr();
    BoxOutput out;
    out.fAnswer = noui_ThreadSafeMessageBox(strMessage, strCaption, nStyle);
    out.strErr = testing::internal::GetCapturedStderr();
    out.strLog = log.Text();
    return out;
}

TEST(NoUIMessageBox, CaptionByTheExactStyle)
{
    struct Case {
        unsigned int nStyle;
        const char* pszCaption; // passed by the caller
        const char* pszLine;    // what the log and standard error get
    };
    const Case cases[] = {
        {STYLE_ERROR, "", "Error: text\n"},
        {STYLE_ERROR, "Mine", "Error: text\n"}, // the style's caption wins over the caller's
        {STYLE_WARNING, "", "Warning: text\n"},
        {0, "", "Information: text\n"},
        // The rebuild question: neither exact value, so the caller's empty caption.
        {STYLE_ERROR | STYLE_BUTTON_ABORT, "", ": text\n"},
        {STYLE_ICON_ERROR, "Own", "Own: text\n"}, // an error icon alone is not STYLE_ERROR
        {STYLE_MODAL, "Asked", "Asked: text\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStyle);
        const BoxOutput out = ShowBox("text", c.pszCaption, c.nStyle);
        EXPECT_FALSE(out.fAnswer); // a question counts as declined
        EXPECT_EQ(out.strErr, c.pszLine);
        EXPECT_NE(out.strLog.find(c.pszLine), std::string::npos) << out.strLog;
    }
    EXPECT_EQ(0x10040402u, (unsigned)(STYLE_ERROR | STYLE_BUTTON_ABORT));
}

TEST(NoUIMessageBox, SecretGoesToStandardErrorOnly)
{
    const std::string strSecret = "rpcpassword=S3cr3tSuggestion";
    struct Case {
        unsigned int nStyle;
        const char* pszCaption;
        std::string strLine;
    };
    const Case cases[] = {
        {STYLE_ERROR | STYLE_SECRET, "", "Error: " + strSecret + "\n"},
        {STYLE_WARNING | STYLE_SECRET, "", "Warning: " + strSecret + "\n"},
        {STYLE_SECRET, "", "Information: " + strSecret + "\n"},
        {STYLE_ERROR | STYLE_BUTTON_ABORT | STYLE_SECRET, "Own", "Own: " + strSecret + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nStyle);
        const BoxOutput out = ShowBox(strSecret, c.pszCaption, c.nStyle);
        EXPECT_FALSE(out.fAnswer);
        EXPECT_EQ(out.strErr, c.strLine);
        EXPECT_EQ(out.strLog.find("S3cr3tSuggestion"), std::string::npos) << out.strLog;
    }
}

TEST(NoUIHandlers, AnswersAndProgressLine)
{
    EXPECT_TRUE(noui_ThreadSafeAskFee(0));
    EXPECT_TRUE(noui_ThreadSafeAskFee(100000000));
    LogTail log;
    noui_InitMessage("Loading wallet...");
    EXPECT_NE(log.Text().find("init message: Loading wallet...\n"), std::string::npos) << log.Text();
}

// Last in this program: the connections stay for the rest of the process.
TEST(NoUIConnect, HandlersAnswerTheSignals)
{
    // Before: the test program's own handlers decline the fee.
    ASSERT_FALSE(uiInterface.ThreadSafeAskFee(1000));
    noui_connect();
    EXPECT_TRUE(uiInterface.ThreadSafeAskFee(1000));

    LogTail log;
    uiInterface.InitMessage("Done loading");
    testing::internal::CaptureStderr();
    // As start-up's error report sends it: empty caption, STYLE_ERROR.
    const bool fAnswer = uiInterface.ThreadSafeMessageBox("Error loading wallet.dat", "", STYLE_ERROR);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(fAnswer);
    EXPECT_NE(strErr.find("Error: Error loading wallet.dat\n"), std::string::npos) << strErr;
    const std::string strLog = log.Text();
    EXPECT_NE(strLog.find("init message: Done loading\n"), std::string::npos) << strLog;
    EXPECT_NE(strLog.find("Error: Error loading wallet.dat\n"), std::string::npos) << strLog;

    // Translate stays without a handler: texts come back as written.
    EXPECT_TRUE(uiInterface.Translate.empty());
    EXPECT_EQ(_("Error"), "Error");
}

} // namespace
