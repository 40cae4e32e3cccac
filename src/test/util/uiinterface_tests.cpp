/*
 * Raises user-interface signals with and without handlers, checks which answer gets back to the
 * raiser, and then takes message-box flag words apart bit by bit. Translation goes through the
 * process-wide uiInterface, where handlers are held by scoped connections so that they vanish
 * before the next test. Most signal tests build a CClientUIInterface of their own instead, which
 * starts without handlers and can keep its connections until it is destroyed.
 */
#include "util/uiinterface.h"
#include "util/uint256.h"

#include <gtest/gtest.h>

#include <boost/signals2/connection.hpp>

#include <string>
#include <thread>
#include <vector>

namespace {

// Named functions rather than captureless lambdas: GCC 12 warns falsely when Boost.Function
// copies an empty functor.
std::string TranslateToNothing(const char*)
{
    // An empty string is still a handler's answer, which differs from having no handler at all.
    return std::string();
}

std::string TranslateBracketed(const char* psz)
{
    return std::string("[") + psz + "]";
}

TEST(Translate, WithoutHandlerReturnsText)
{
    // Holds only while nothing is connected to the global Translate signal, so a test that left a
    // handler behind would break this one.
    EXPECT_EQ(_("Error: Disk space is low!"), "Error: Disk space is low!");
    EXPECT_EQ(_(""), "");
}

TEST(Translate, HandlerAnswerWinsWhileConnected)
{
    {
        // The connection ends with the inner block, and the check after it shows the untranslated
        // text coming back.
        boost::signals2::scoped_connection c = uiInterface.Translate.connect(TranslateBracketed);
        EXPECT_EQ(_("Loading wallet..."), "[Loading wallet...]");
    }
    EXPECT_EQ(_("Loading wallet..."), "Loading wallet...");
}

TEST(Translate, EmptyAnswerIsAnAnswer)
{
    boost::signals2::scoped_connection c = uiInterface.Translate.connect(TranslateToNothing);
    // The fallback to the original text depends on whether a handler answered, not on whether the
    // answer has any characters.
    EXPECT_EQ(_("Done loading"), "");
}

TEST(Signals, BoolSignalsReturnLastHandlersAnswer)
{
    CClientUIInterface ui;
    std::vector<int> calls;
    // Handlers run in the order they were connected and none cuts the others short: both numbers
    // are recorded, and the later false replaces the earlier true.
    ui.ThreadSafeAskFee.connect([&](int64_t) { calls.push_back(1); return true; });
    ui.ThreadSafeAskFee.connect([&](int64_t) { calls.push_back(2); return false; });
    EXPECT_FALSE(ui.ThreadSafeAskFee(10000));
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // The answers come in the opposite order to the fee handlers. There, true then false gave
    // false, which rules out a logical OR; here, false then true gives true, which rules out an
    // AND.
    ui.ThreadSafeMessageBox.connect([](const std::string&, const std::string&, unsigned int) { return false; });
    ui.ThreadSafeMessageBox.connect([](const std::string&, const std::string&, unsigned int) { return true; });
    EXPECT_TRUE(ui.ThreadSafeMessageBox("m", "c", STYLE_ERROR | STYLE_BUTTON_ABORT));
}

TEST(Signals, BoolSignalWithoutHandlerThrows)
{
    CClientUIInterface ui;
    // A yes-or-no question has no sensible default answer, so raising it with nobody connected is
    // an error the raiser must expect.
    EXPECT_THROW(ui.ThreadSafeMessageBox("m", "", STYLE_WARNING), boost::signals2::no_slots_error);
    EXPECT_THROW(ui.ThreadSafeAskFee(1), boost::signals2::no_slots_error);
    // Translate reports a missing handler through an empty result that tests as false, and does
    // not throw.
    EXPECT_FALSE(ui.Translate("text"));
    // Notifications without handlers go nowhere.
    ui.InitMessage("Loading block index...");
    ui.NotifyBlocksChanged();
    ui.NotifyNumConnectionsChanged(8);
}

TEST(Signals, HandlersRunInRaisingThreadWithArguments)
{
    CClientUIInterface ui;
    std::thread::id idHandler;
    std::string strMessage, strCaption;
    unsigned int nStyle = 0;
    ui.ThreadSafeMessageBox.connect([&](const std::string& m, const std::string& c, unsigned int s) {
        idHandler = std::this_thread::get_id();
        strMessage = m;
        strCaption = c;
        nStyle = s;
        return true;
    });
    // A start value that the test never sends, so the 3 checked at the end can only come from the
    // handler.
    int nConnections = -1;
    ui.NotifyNumConnectionsChanged.connect([&](int n) { nConnections = n; });

    std::thread::id idRaiser;
    bool fAnswer = false;
    std::thread t([&] {
        idRaiser = std::this_thread::get_id();
        fAnswer = ui.ThreadSafeMessageBox("Corrupted block database detected", "Error", STYLE_ERROR);
        ui.NotifyNumConnectionsChanged(3);
    });
    // After the join the variables written in the other thread can be read without a lock.
    t.join();
    EXPECT_TRUE(fAnswer);
    // Equal ids mean the handler was called directly and not queued for another thread. A
    // default-constructed id stands for no thread, so a handler that never ran could not match.
    EXPECT_EQ(idHandler, idRaiser);
    EXPECT_EQ(strMessage, "Corrupted block database detected");
    EXPECT_EQ(strCaption, "Error");
    EXPECT_EQ(nStyle, 0x10000402U);
    EXPECT_EQ(nConnections, 3);
}

TEST(Signals, AlertChangeCarriesHashAndStatus)
{
    CClientUIInterface ui;
    std::vector<std::pair<uint256, ChangeType>> seen;
    ui.NotifyAlertChanged.connect([&](const uint256& hash, ChangeType status) { seen.emplace_back(hash, status); });
    const uint256 hashAlert(std::string("0x1234"));
    ui.NotifyAlertChanged(hashAlert, CT_NEW);
    ui.NotifyAlertChanged(hashAlert, CT_DELETED);
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].first, hashAlert);
    EXPECT_EQ(seen[0].second, CT_NEW);
    EXPECT_EQ(seen[1].second, CT_DELETED);
    // The numbers themselves are fixed here, so reordering the enumerators fails the test.
    EXPECT_EQ(CT_NEW, 0);
    EXPECT_EQ(CT_UPDATED, 1);
    EXPECT_EQ(CT_DELETED, 2);
}

TEST(Signals, TestProcessDefaultsAnswerFalseAndYieldToTestHandlers)
{
    // The test programs connect defaults at start-up, so raising on the global never throws.
    EXPECT_FALSE(uiInterface.ThreadSafeMessageBox("a message from the test", "", STYLE_WARNING));
    EXPECT_FALSE(uiInterface.ThreadSafeAskFee(100000));
    {
        // Connected after the start-up default, this handler runs last and its true wins. When the
        // scope ends, the default's false is the last answer again.
        boost::signals2::scoped_connection c = uiInterface.ThreadSafeAskFee.connect([](int64_t) { return true; });
        EXPECT_TRUE(uiInterface.ThreadSafeAskFee(100000));
    }
    EXPECT_FALSE(uiInterface.ThreadSafeAskFee(100000));
}

struct StyleCase {
    unsigned int nStyle;
    bool fWarning;
    bool fError;
    // The button bits left after masking, not a count of buttons.
    unsigned int nButtons;
    bool fModal;
};

TEST(MessageBoxStyle, FlagWordsDecode)
{
    // The last word splits into 0x10000000 for modal, 0x40000 for abort, 0x400 for OK and 0x2 for
    // the error icon.
    const StyleCase cases[] = {
        {0, false, false, 0, false},                                         // information, plain OK, passing
        {STYLE_WARNING, true, false, STYLE_BUTTON_OK, true},                 // 0x10000401
        {STYLE_ERROR, false, true, STYLE_BUTTON_OK, true},                   // 0x10000402
        {0x10040402, false, true, STYLE_BUTTON_OK | STYLE_BUTTON_ABORT, true}, // rebuild-database question
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.nStyle);
        EXPECT_EQ((c.nStyle & STYLE_ICON_WARNING) != 0, c.fWarning);
        EXPECT_EQ((c.nStyle & STYLE_ICON_ERROR) != 0, c.fError);
        EXPECT_EQ(c.nStyle & STYLE_BUTTON_MASK, c.nButtons);
        EXPECT_EQ((c.nStyle & STYLE_MODAL) != 0, c.fModal);
    }
}

TEST(MessageBoxStyle, ValuesMatchToolkitButtons)
{
    EXPECT_EQ(STYLE_WARNING, 0x10000401U);
    EXPECT_EQ(STYLE_ERROR, 0x10000402U);
    EXPECT_EQ(STYLE_ERROR | STYLE_BUTTON_ABORT, 0x10040402U);
    // Written as literals, so that a changed constant cannot alter both sides of the comparison.
    const unsigned int buttons[] = {0x400, 0x4000, 0x10000, 0x40000, 0x80000, 0x100000, 0x200000,
                                    0x400000, 0x800000, 0x1000000, 0x2000000, 0x4000000};
    // Paired with the literals by position: a new button needs an entry at the same index in both
    // arrays.
    const unsigned int named[] = {STYLE_BUTTON_OK, STYLE_BUTTON_YES, STYLE_BUTTON_NO, STYLE_BUTTON_ABORT,
                                  STYLE_BUTTON_RETRY, STYLE_BUTTON_IGNORE, STYLE_BUTTON_CLOSE,
                                  STYLE_BUTTON_CANCEL, STYLE_BUTTON_DISCARD, STYLE_BUTTON_HELP,
                                  STYLE_BUTTON_APPLY, STYLE_BUTTON_RESET};
    unsigned int nAll = 0;
    for (size_t i = 0; i < sizeof(buttons) / sizeof(buttons[0]); i++) {
        EXPECT_EQ(named[i], buttons[i]);
        nAll |= buttons[i];
    }
    // Equality in both directions: the mask must cover every listed button and contain no further
    // bit.
    EXPECT_EQ(nAll, static_cast<unsigned int>(STYLE_BUTTON_MASK));
}

} // namespace
