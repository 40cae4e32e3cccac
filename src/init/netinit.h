// The start-up and shutdown steps of the peer network: the option rules that imply other network
// options, the connection limit, the connection time-out, the proxies and allowed networks, the
// listening sockets, own addresses, seed nodes, the peer address file, and the start and stop of
// the network threads. These run in the start-up thread before the network threads exist; the
// stop runs after they have been joined.
#ifndef OSTRINE_INIT_NETINIT_H
#define OSTRINE_INIT_NETINIT_H

#include <string>

#include <boost/thread/thread.hpp>

// Soft-sets the options that others imply (-bind listens; -connect disables DNS seeds and
// listening; -proxy disables listening; not listening disables UPnP and discovery; -externalip
// disables discovery), in that order.
void ApplyNetworkOptionRules();

// -maxconnections clamped to 0..873 and to what the open-file limit leaves after the 150 kept for
// the node's own files; nFDAvailable gets the limit in force. False with the error text when
// fewer than 150 descriptors are available.
bool SetConnectionLimit(int& nFDAvailable, std::string& strError);

// -timeout, taken only when given and within 1..599,999 milliseconds.
void SetConnectTimeoutFromOption();

// -socks, -onlynet, -proxy and -tor, the listen, discover and name-lookup switches, the listening
// sockets (a failed bind that must be reported is shown through InitError at once and the loop
// goes on), -externalip and -seednode. False with the error text that ends start-up.
bool SetUpNetwork(std::string& strError);

// "Loading addresses...": reads the peer address file into the address manager (a missing or
// damaged file leaves it empty) and logs how many addresses it held.
void LoadPeerAddresses();

// Registers the node core's message handler and network calls and starts the network threads in
// the group.
void StartNetworkThreads(boost::thread_group& threadGroup);

// After the group that StartNetworkThreads filled has been interrupted and joined: stops the
// network (miners, port mapping, waiting connection threads, peer address file). Nothing when
// the network never started.
void StopNodeNetwork();

#endif // OSTRINE_INIT_NETINIT_H
