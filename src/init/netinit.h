// The start-up and shutdown steps of the peer network: the option rules that imply other network
// options, the connection limit and network switches, the listening sockets, own addresses, seed
// nodes, the peer address file, and the start and stop of the network threads. These run in the
// start-up thread before the network threads exist; the stop runs after they have been joined.
#ifndef OSTRINE_INIT_NETINIT_H
#define OSTRINE_INIT_NETINIT_H

#include <string>

#include <boost/thread/thread.hpp>

// Soft-sets the options that others imply (-bind listens; -connect disables DNS seeds and
// listening; not listening disables UPnP and discovery; -externalip disables discovery).
void ApplyNetworkOptionRules();

// Sets nMaxConnections, fNoListen, fDiscover, fNameLookup, nConnectTimeout and the networks
// limited by -onlynet, binds the listening sockets, adds -externalip addresses and queues
// -seednode values. False with the start-up error text.
bool SetUpNetwork(std::string& strError);

// Registers the node core's message handler and network calls, loads the peer address file and
// starts the network threads in the group.
void StartNodeNetwork(boost::thread_group& threadGroup);

// The whole sequence: option rules, set-up and start. False with the error text.
bool StartNodeNetwork(boost::thread_group& threadGroup, std::string& strError);

// After the group that StartNodeNetwork filled has been interrupted and joined: stops the network
// (miners, port mapping, waiting connection threads, peer address file).
void StopNodeNetwork();

#endif // OSTRINE_INIT_NETINIT_H
