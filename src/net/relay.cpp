// Transaction relay.
#include "net/relay.h"

#include "net/bloom.h"
#include "net/node.h"
#include "primitives/transaction.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

std::map<CInv, CDataStream> mapRelay;
std::deque<std::pair<int64_t, CInv> > vRelayExpiration;
CCriticalSection cs_mapRelay;

void RelayTransaction(const CTransaction& tx, const uint256& hash)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    // Room reserved up front spares repeated reallocation while the transaction is serialized.
    ss.reserve(10000);
    ss << tx;
    RelayTransaction(tx, hash, ss);
}

void RelayTransaction(const CTransaction& tx, const uint256& hash, const CDataStream& ss)
{
    CInv inv(INV_TX, hash);
    {
        LOCK(cs_mapRelay);
        int64_t nNow = GetTime();
        // Every entry gets the same lifetime, so the oldest stand at the front and the loop can
        // stop at the first live one. One added at 1000 expires at 1900 and is dropped by the
        // first relay from 1901 on.
        while (!vRelayExpiration.empty() && vRelayExpiration.front().first < nNow) {
            mapRelay.erase(vRelayExpiration.front().second);
            vRelayExpiration.pop_front();
        }
        mapRelay.insert(std::make_pair(inv, ss));
        vRelayExpiration.push_back(std::make_pair(nNow + RELAY_LIFETIME, inv));
    }
    LOCK(cs_vNodes);
    for (CNode* pnode : vNodes) {
        if (!pnode->fWantsTxRelay)
            continue;
        // Held across the test because a match may also update the filter. A peer without a filter
        // is offered every transaction.
        LOCK(pnode->cs_filter);
        if (pnode->pConnFilter == NULL || pnode->pConnFilter->IsRelevantAndUpdate(tx, hash))
            pnode->PushInventory(inv);
    }
}
