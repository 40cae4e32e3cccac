// The "-walletnotify" command queue and its runner threads.
#include "wallet/walletnotify.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "util/threads.h"
#include "util/util.h"

namespace {

// Leaf lock over the pending commands and the number of runner threads alive.
std::mutex csNotifyQueue;
std::deque<std::string> dqPendingCommands; // guarded by csNotifyQueue
int nRunningNotifiers = 0; // guarded by csNotifyQueue

// A runner: takes commands until the queue is empty, then ends.
void RunQueuedNotifications()
{
    RenameThread("talvane-wnotify");
    for (;;) {
        std::string strCommand;
        {
            std::lock_guard<std::mutex> lock(csNotifyQueue);
            if (dqPendingCommands.empty()) {
                nRunningNotifiers--;
                return;
            }
            strCommand = dqPendingCommands.front();
            dqPendingCommands.pop_front();
        }
        runCommand(strCommand);
    }
}

} // namespace

void QueueWalletNotify(const std::string& strCommand)
{
    std::lock_guard<std::mutex> lock(csNotifyQueue);
    dqPendingCommands.push_back(strCommand);
    if (nRunningNotifiers >= WALLET_NOTIFY_MAX_RUNNING)
        return;
    try {
        std::thread(RunQueuedNotifications).detach();
        nRunningNotifiers++;
    } catch (const std::system_error& e) {
        // The running threads still drain the queue; with none, the next call tries again.
        OutputDebugStringF("ERROR: QueueWalletNotify() : cannot start a thread: %s\n", e.what());
    }
}
