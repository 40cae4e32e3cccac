/*
 * Stands in for a window when the program runs without one: noui_connect hooks the handlers to
 * uiInterface, and from then on its messages, fee questions and progress texts end up here.
 */
#include "init/noui.h"

#include <cstdio>

#include "util/uiinterface.h"
#include "util/util.h"

bool noui_ThreadSafeMessageBox(const std::string& message, const std::string& caption, unsigned int style)
{
    // The secret mark says where the text may go, not what kind of message it is.
    const bool fSecret = (style & STYLE_SECRET) != 0;
    // The switch compares the whole value, so the secret bit must go first; an error with any
    // other extra bit falls to the caller's caption.
    const unsigned int nStyle = style & ~(unsigned int)STYLE_SECRET;
    std::string strCaption;
    switch (nStyle) {
    case STYLE_ERROR:
        strCaption = _("Error");
        break;
    case STYLE_WARNING:
        strCaption = _("Warning");
        break;
    case 0:
        strCaption = _("Information");
        break;
    default:
        strCaption = caption;
    }
    if (!fSecret)
        OutputDebugStringF("%s: %s\n", strCaption.c_str(), message.c_str());
    fprintf(stderr, "%s: %s\n", strCaption.c_str(), message.c_str());
    return false;
}

bool noui_ThreadSafeAskFee(int64_t /*nFeeRequired*/)
{
    // True accepts the fee, so sending goes on unasked.
    return true;
}

void noui_InitMessage(const std::string& message)
{
    OutputDebugStringF("init message: %s\n", message.c_str());
}

void noui_connect()
{
    uiInterface.ThreadSafeMessageBox.connect(noui_ThreadSafeMessageBox);
    uiInterface.ThreadSafeAskFee.connect(noui_ThreadSafeAskFee);
    uiInterface.InitMessage.connect(noui_InitMessage);
}
