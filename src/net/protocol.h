// Wire-level constants of the peer-to-peer protocol shared by the network and the node core.
// pchMessageStart is written once at start-up (before any thread reads it) and read-only after.
#ifndef OSTRINE_NET_PROTOCOL_H
#define OSTRINE_NET_PROTOCOL_H

// The four message-start bytes of the running network: they open every message header, every
// block and undo file record and the peer address file. Main network by default.
extern unsigned char pchMessageStart[4];

// Switches pchMessageStart to the test network's bytes (fTestNet) or back to the main network's.
void SelectMessageStart(bool fTestNet);

#endif // OSTRINE_NET_PROTOCOL_H
