// The queue of "-walletnotify" commands: each queued command runs once through the shell in one
// of at most WALLET_NOTIFY_MAX_RUNNING detached threads, in the order queued; nobody waits for
// them. A rescan that adds thousands of transactions so queues thousands of commands without
// starting thousands of shells at once. The queue's state is guarded by its own leaf lock.
#ifndef OSTRINE_WALLET_WALLETNOTIFY_H
#define OSTRINE_WALLET_WALLETNOTIFY_H

#include <string>

static const int WALLET_NOTIFY_MAX_RUNNING = 4;

// Queues strCommand and starts a runner thread when fewer than the maximum run. Any thread.
void QueueWalletNotify(const std::string& strCommand);

#endif // OSTRINE_WALLET_WALLETNOTIFY_H
