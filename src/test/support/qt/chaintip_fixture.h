// A stand-in best block for GUI tests: while it lives, pindexBest is a block index of its own with
// the chosen time and height (and nBestHeight that height), and the reindex and import flags are
// as given; the previous globals come back when it ends. Taken and released under cs_main.
#ifndef OSTRINE_TEST_SUPPORT_QT_CHAINTIP_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_QT_CHAINTIP_FIXTURE_H

#include "node/blockindex.h"
#include "node/chain.h"
#include "node/main.h"

#include <cstdint>

class ChainTip
{
public:
    ChainTip(int64_t nBlockTime, int nHeight)
    {
        LOCK(cs_main);
        index.nTime = (unsigned int)nBlockTime;
        index.nHeight = nHeight;
        pindexBest = &index;
        nBestHeight = nHeight;
    }
    ~ChainTip()
    {
        LOCK(cs_main);
        pindexBest = pindexWas;
        nBestHeight = nHeightWas;
        fReindex = fReindexWas;
        fImporting = fImportingWas;
    }
    ChainTip(const ChainTip&) = delete;
    ChainTip& operator=(const ChainTip&) = delete;

    void setFlags(bool fReindexIn, bool fImportingIn)
    {
        LOCK(cs_main);
        fReindex = fReindexIn;
        fImporting = fImportingIn;
    }

private:
    CBlockIndex* const pindexWas = pindexBest;
    const int nHeightWas = nBestHeight;
    const bool fReindexWas = fReindex;
    const bool fImportingWas = fImporting;
    CBlockIndex index;
};

#endif // OSTRINE_TEST_SUPPORT_QT_CHAINTIP_FIXTURE_H
