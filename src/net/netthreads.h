// The socket thread ("net": waits on every socket, accepts, reads, writes, applies time-outs and
// deletes dropped peers) and the message thread ("msghand": hands each peer to the node core
// interface), the listening sockets and the outbound slot semaphore.
// vNodesDisconnected is touched by the socket thread under cs_vNodes only; the message thread's
// wake-up flag has its own mutex (netthreads.cpp). The listening sockets, the semaphore and
// nMaxConnections are set by start-up before StartNode and have no lock.
#ifndef OSTRINE_NET_NETTHREADS_H
#define OSTRINE_NET_NETTHREADS_H

#include "net/netbase.h"
#include "util/sync.h"

#include <atomic>
#include <list>
#include <string>
#include <vector>

class CNode;

static const int OUTBOUND_SLOT_COUNT = 24;

// Peers dropped from vNodes, deleted once nobody holds them; guarded by cs_vNodes.
extern std::list<CNode*> vNodesDisconnected;
// Filled by BindListenPort before StartNode, read by the socket thread, cleared by NetCleanup
// after the threads have ended; no lock.
extern std::vector<SOCKET> vhListenSocket;
// Created by StartNode before the threads, posted by StopNode, deleted by NetCleanup; the
// pointer has no lock, the semaphore is thread-safe.
extern CCountingSemaphore* semOutbound;
// Set by start-up before StartNode and read-only after.
extern int nMaxConnections;

bool BindListenPort(const CService& addrBind, std::string& strError);
void ThreadSocketHandler();
void ThreadMessageHandler();

// One pass of each thread's loop (the threads call them forever; tests drive them directly).
// The message pass returns true when it should be run again soon: a peer's lock was busy, or
// the node core took some of a peer's work and left more that it can go on with.
void SocketHandlerPass(unsigned int& nPrevNodeCount);
bool MessageHandlerPass();
// Ends the message thread's current pause (it waits at most 100 ms between passes).
void WakeMessageHandler();
// The message thread's pause between passes when nothing wakes it, in milliseconds (100). Read
// at each pause; tests lengthen it far past their bounds to show that a queued message or an
// interruption ends the pause, rather than its running out.
extern std::atomic<int> nMessageWaitMillis;

// Closes the listening sockets and every peer, and deletes every peer (at exit).
void NetCleanup();

#endif // OSTRINE_NET_NETTHREADS_H
