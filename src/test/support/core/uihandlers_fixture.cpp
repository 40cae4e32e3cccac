#include "test/support/core/uihandlers_fixture.h"

#include "util/uiinterface.h"

#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>

namespace {

bool DefaultMessageBox(const std::string& message, const std::string& caption, unsigned int style)
{
    std::cerr << "[message box, style 0x" << std::hex << style << std::dec << "] "
              << (caption.empty() ? std::string() : caption + ": ") << message << std::endl;
    return false;
}

bool DefaultAskFee(int64_t /*nFeeRequired*/)
{
    return false;
}

} // namespace

void ConnectDefaultUIHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Group 0 runs before the ungrouped slots that tests connect, so their answer is last.
        uiInterface.ThreadSafeMessageBox.connect(0, DefaultMessageBox);
        uiInterface.ThreadSafeAskFee.connect(0, DefaultAskFee);
    });
}
