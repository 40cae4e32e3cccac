// The wallet environment's count of log syncs, the library's own figure: every checkpoint (a
// writing CDB's Close) and every commit that syncs raises it. A test takes the difference over
// one wallet operation. bitdb must be open; used from the test's thread.
#ifndef OSTRINE_TEST_SUPPORT_DBSYNCS_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_DBSYNCS_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "wallet/db.h"

inline uint32_t WalletLogSyncs()
{
    DB_LOG_STAT* pstat = nullptr;
    if (bitdb.dbEnvHandle->log_stat(&pstat, 0) != 0 || pstat == nullptr) {
        ADD_FAILURE() << "the environment gave no log statistics";
        return 0;
    }
    const uint32_t nSyncs = pstat->st_scount;
    free(pstat);
    return nSyncs;
}

#endif // OSTRINE_TEST_SUPPORT_DBSYNCS_FIXTURE_H
