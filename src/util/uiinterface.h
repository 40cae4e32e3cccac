// The signals through which the core asks or tells the user something and announces the
// changes the GUI shows, and _() translation. The core never calls the GUI directly: it raises
// a signal of uiInterface and whatever handlers are connected run synchronously in the raising
// thread. Each signal guards its own handler list, so signals may be raised from any thread;
// a handler that touches GUI objects must hand the work to the GUI thread itself.
#ifndef OSTRINE_UI_INTERFACE_H
#define OSTRINE_UI_INTERFACE_H

#include <boost/signals2/last_value.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <string>

class uint256;

// Kind of change a notification reports.
enum ChangeType {
    CT_NEW = 0,
    CT_UPDATED = 1,
    CT_DELETED = 2,
};

// Flag word passed as the style of ThreadSafeMessageBox. The button bits are the GUI toolkit's
// standard-button values so a handler can pass them on unchanged.
enum MessageBoxStyle : unsigned int {
    // Icon; neither bit means an information message.
    STYLE_ICON_WARNING = 0x1,
    STYLE_ICON_ERROR = 0x2,

    // Buttons; no button bit means a plain OK button.
    STYLE_BUTTON_OK = 0x00000400U,
    STYLE_BUTTON_YES = 0x00004000U,
    STYLE_BUTTON_NO = 0x00010000U,
    STYLE_BUTTON_ABORT = 0x00040000U,
    STYLE_BUTTON_RETRY = 0x00080000U,
    STYLE_BUTTON_IGNORE = 0x00100000U,
    STYLE_BUTTON_CLOSE = 0x00200000U,
    STYLE_BUTTON_CANCEL = 0x00400000U,
    STYLE_BUTTON_DISCARD = 0x00800000U,
    STYLE_BUTTON_HELP = 0x01000000U,
    STYLE_BUTTON_APPLY = 0x02000000U,
    STYLE_BUTTON_RESET = 0x04000000U,
    STYLE_BUTTON_MASK = 0x07FD4400U,

    // A blocking dialog that waits for the answer, instead of a passing notification.
    STYLE_MODAL = 0x10000000U,

    // The message holds a secret (a suggested password): show it, never log it.
    STYLE_SECRET = 0x20000000U,

    STYLE_WARNING = STYLE_ICON_WARNING | STYLE_BUTTON_OK | STYLE_MODAL,
    STYLE_ERROR = STYLE_ICON_ERROR | STYLE_BUTTON_OK | STYLE_MODAL,
};

// The signals of the core's user interface. The bool signals return the answer of the last
// handler called; raising one of them with no handler connected throws
// boost::signals2::no_slots_error, so the GUI connects its handlers before the node starts.
class CClientUIInterface
{
public:
    // Shows a message (or asks a question when buttons other than OK are given); style is a
    // MessageBoxStyle word. Returns the user's answer.
    boost::signals2::signal<bool(const std::string& message, const std::string& caption, unsigned int style),
                            boost::signals2::last_value<bool>>
        ThreadSafeMessageBox;

    // Asks whether to pay the required fee (in base units). Returns true to pay.
    boost::signals2::signal<bool(int64_t nFeeRequired), boost::signals2::last_value<bool>> ThreadSafeAskFee;

    // A start-up progress line.
    boost::signals2::signal<void(const std::string& message)> InitMessage;

    // Translates a user-facing text; the result is empty when no handler is connected.
    boost::signals2::signal<std::string(const char* psz)> Translate;

    // A block entered the block index or a chain was found invalid.
    boost::signals2::signal<void()> NotifyBlocksChanged;

    // The number of connected peers changed.
    boost::signals2::signal<void(int newNumConnections)> NotifyNumConnectionsChanged;

    // An alert was added, updated or removed.
    boost::signals2::signal<void(const uint256& hash, ChangeType status)> NotifyAlertChanged;
};

// The one instance, alive from static initialisation to exit.
extern CClientUIInterface uiInterface;

// Translates a user-facing text through uiInterface.Translate; the text itself when no handler
// answers.
std::string _(const char* psz);

#endif
