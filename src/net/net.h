// The peer-to-peer network as the layers above include it: peers and their framing, the network
// threads, outbound connections, local addresses and port mapping, relay, the address manager
// and its file, bloom filters, alerts, and the interface through which the node core plugs in.
// Each included header states its own locks.
#ifndef OSTRINE_NET_H
#define OSTRINE_NET_H

#include "net/addrman.h"
#include "net/alert.h"
#include "net/bloom.h"
#include "net/connections.h"
#include "net/extip.h"
#include "net/localaddr.h"
#include "net/netbase.h"
#include "net/netthreads.h"
#include "net/node.h"
#include "net/nodecoreinterface.h"
#include "net/peeraddrfile.h"
#include "net/protocol.h"
#include "net/relay.h"

#endif // OSTRINE_NET_H
