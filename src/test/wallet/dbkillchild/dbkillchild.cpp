// The child process of the rewrite kill tests: rewrites "wallet.dat" in the given data directory
// without its "pool" records and is SIGKILLed by the fault seam at the n-th arrival at the named
// step. Exits 3 when the step never came (the parent counts that as a failure).
//   ostrine-dbkillchild <datadir> <step> <arrival>
#include "test/support/wallet/dbfault_fixture.h"
#include "wallet/db.h"
#include "util/util.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s <datadir> <step> <arrival>\n", argv[0]);
        return 2;
    }
    SetArg("-datadir", argv[1]);
    ClearDatadirCache();

    if (!bitdb.Open(GetDataDir())) // as the start-up does before any rewrite
        return 4;
    DBFaultPlan plan;
    plan.KillAtStep(argv[2], atoi(argv[3]));
    const bool fRewritten = CDB::Rewrite("wallet.dat", "\x04pool");
    fprintf(stderr, "rewrite returned %d without reaching %s #%s\n", (int)fRewritten, argv[2], argv[3]);
    return 3;
}
