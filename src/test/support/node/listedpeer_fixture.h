// A peer without a socket in the process's peer list vNodes, for the code that only asks whether
// any peer is connected (the miners, the mining commands). It takes cs_vNodes itself; the peer
// is removed and freed when the fixture goes.
#ifndef OSTRINE_TEST_SUPPORT_LISTEDPEER_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_LISTEDPEER_FIXTURE_H

#include <algorithm>

#include "net/node.h"

class ListedPeer
{
public:
    ListedPeer() : pnode(new CNode(INVALID_SOCKET, CAddress(CService("127.0.0.1", 22554)), "", true))
    {
        LOCK(cs_vNodes);
        vNodes.push_back(pnode);
    }
    ~ListedPeer()
    {
        {
            LOCK(cs_vNodes);
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
        }
        delete pnode;
    }
    ListedPeer(const ListedPeer&) = delete;
    ListedPeer& operator=(const ListedPeer&) = delete;

private:
    CNode* pnode;
};

#endif // OSTRINE_TEST_SUPPORT_LISTEDPEER_FIXTURE_H
