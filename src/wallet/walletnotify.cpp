// The "-walletnotify" command queue and its runner threads.
#include "wallet/walletnotify.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "util/threads.h"
#include "util/util.h"

namespace {

// The pending commands and the number of runner threads alive, all guarded by the leaf lock cs.
// Made once and never destroyed: the runners are detached and may still take from the queue
// while the process runs its static destructors at exit.
struct NotifyQueue {
    std::mutex cs;
    std::deque<std::string> dqPendingCommands; // guarded by cs
    int nRunningNotifiers = 0; // guarded by cs
};

NotifyQueue& TheNotifyQueue()
{
    static NotifyQueue* const pQueue = new NotifyQueue;
    return *pQueue;
}

// A runner: takes commands until the queue is empty, then ends.
void RunQueuedNotifications()
{
    RenameThread("talvane-wnotify");
    NotifyQueue& queue = TheNotifyQueue();
    for (;;) {
        std::string strCommand;
        {
            std::lock_guard<std::mutex> lock(queue.cs);
            if (queue.dqPendingCommands.empty()) {
                queue.nRunningNotifiers--;
                return;
            }
            strCommand = queue.dqPendingCommands.front();
            queue.dqPendingCommands.pop_front();
        }
        runCommand(strCommand);
    }
}

} // namespace

void QueueWalletNotify(const std::string& strCommand)
{
    NotifyQueue& queue = TheNotifyQueue();
    std::lock_guard<std::mutex> lock(queue.cs);
    queue.dqPendingCommands.push_back(strCommand);
    if (queue.nRunningNotifiers >= WALLET_NOTIFY_MAX_RUNNING)
        return;
    try {
        std::thread(RunQueuedNotifications).detach();
        queue.nRunningNotifiers++;
    } catch (const std::system_error& e) {
        // The running threads still drain the queue; with none, the next call tries again.
        OutputDebugStringF("ERROR: QueueWalletNotify() : cannot start a thread: %s\n", e.what());
    }
}
