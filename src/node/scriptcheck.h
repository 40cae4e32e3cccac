// One deferred input-script verification (CScriptCheck), the process-wide script-check queue
// and the body of its worker threads. A check owns a copy of the spent script and points at the
// spending transaction, which its creator keeps alive until the queue's verdict; checks run on
// any queue thread without locks.
#ifndef OSTRINE_NODE_SCRIPTCHECK_H
#define OSTRINE_NODE_SCRIPTCHECK_H

#include <algorithm>

#include "node/checkqueue.h"
#include "script/script.h"
#include "primitives/transaction.h"

class CCoins;

class CScriptCheck
{
private:
    CScript scriptPubKey;
    const CTransaction* ptxSpending;
    unsigned int nIn;
    unsigned int nVerifyFlags;
    int nSigHashType;

public:
    CScriptCheck() : ptxSpending(nullptr), nIn(0), nVerifyFlags(0), nSigHashType(0) {}
    CScriptCheck(const CCoins& txFromIn, const CTransaction& txToIn, unsigned int nInIn, unsigned int nFlagsIn, int nHashTypeIn);

    bool operator()() const;

    void swap(CScriptCheck& check)
    {
        scriptPubKey.swap(check.scriptPubKey);
        std::swap(ptxSpending, check.ptxSpending);
        std::swap(nIn, check.nIn);
        std::swap(nVerifyFlags, check.nVerifyFlags);
        std::swap(nSigHashType, check.nSigHashType);
    }
};

// Builds and runs the check of one input.
bool VerifySignature(const CCoins& txFrom, const CTransaction& txTo, unsigned int nIn, unsigned int flags, int nHashType);

extern CCheckQueue<CScriptCheck> scriptcheckqueue;

// Worker thread body: runs the queue's loop until the thread is interrupted.
void ThreadScriptCheck();

#endif // OSTRINE_NODE_SCRIPTCHECK_H
