// The wallet benchmarks' wallets: each a CWallet over a new file in the benchmark's data
// directory, the environment shut down cleanly at exit before the directory goes. One thread.
#ifndef OSTRINE_BENCH_WALLET_BENCHWALLET_H
#define OSTRINE_BENCH_WALLET_BENCHWALLET_H

#include <cstdlib>
#include <memory>
#include <string>

#include "../benchutil.h"
#include "wallet/db.h"
#include "wallet/wallet.h"

inline std::unique_ptr<CWallet> NewBenchWallet()
{
    static int nFile = 0;
    if (nFile == 0) {
        BenchDataDir();
        atexit([] { bitdb.Flush(true); }); // runs before the directory's removal
    }
    const std::string strFile = strprintf("bench%d.dat", ++nFile);
    CDB(strFile.c_str(), "cr+").Close();
    return std::unique_ptr<CWallet>(new CWallet(strFile));
}

#endif // OSTRINE_BENCH_WALLET_BENCHWALLET_H
