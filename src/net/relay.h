// Transaction relay: the serialized transactions offered to peers for 15 minutes (mapRelay,
// vRelayExpiration, both guarded by cs_mapRelay, which is released before cs_vNodes is taken)
// and the announcement of each relayed transaction to the peers that want it.
#ifndef OSTRINE_NET_RELAY_H
#define OSTRINE_NET_RELAY_H

#include "net/protocol.h"
#include "util/serialize.h"
#include "util/streams.h"
#include "util/sync.h"
#include "util/uint256.h"

#include <deque>
#include <map>
#include <utility>

class CTransaction;

static const int64_t RELAY_LIFETIME = 15 * 60;

extern std::map<CInv, CDataStream> mapRelay;
extern std::deque<std::pair<int64_t, CInv> > vRelayExpiration;
extern CCriticalSection cs_mapRelay;

void RelayTransaction(const CTransaction& tx, const uint256& hash);
void RelayTransaction(const CTransaction& tx, const uint256& hash, const CDataStream& ss);

#endif // OSTRINE_NET_RELAY_H
