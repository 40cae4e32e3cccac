// The wallet's steps of start-up and shutdown: the database environment with its one retry, the
// salvage and verification of "wallet.dat", the wallet pwalletMain with its load result, upgrade
// and first-run default key, the flush thread, and at shutdown the flushes, the best-chain
// locator and the wallet's deletion. These run in the start-up (or shutdown) thread while no
// other thread uses the wallet; the locator is written under cs_main.
#ifndef OSTRINE_INIT_WALLETINIT_H
#define OSTRINE_INIT_WALLETINIT_H

#include <string>

#include <boost/thread/thread.hpp>

// The environment stage, before the network: umask 077 (files of the data directory are the
// owner's alone), the environment (moving "database" aside and retrying once), -salvagewallet,
// the leftovers of an interrupted rewrite, then Verify with the salvage as recovery. False when
// start-up must end, with the error text (a failed salvage, requested or not, gives start-up's
// "salvage failed" text; the log says why); strWarning is set when verification salvaged the file.
bool OpenWalletEnvironment(std::string& strError, std::string& strWarning);

// The wallet stage, after the block index: creates pwalletMain over "wallet.dat" and loads it,
// appending each collected error with its line end to strErrors and setting strWarning for a
// load with non-critical errors; upgrades, and on the first run gives the wallet its default key,
// labels it and writes the locator of the tip; then registers it with the node core. An encrypted wallet whose previous run stopped
// without order, or inside a rewrite, is rewritten so plain keys freed by its encryption leave
// the file. False when start-up must end at once (the file was rewritten and needs a restart, or
// it could not be opened: then no wallet is kept); strErrors then holds the text to show.
bool LoadMainWallet(std::string& strErrors, std::string& strWarning);

// After the wallet stage: the rescan from the block the "bestblock" locator names (the genesis
// block with -rescan or without a locator) to the tip, when that block is not the tip, then the
// tip's locator. Takes cs_main.
void RescanMainWallet();

// Once the network runs: offers the wallet's unconfirmed transactions to the memory pool again.
void ReacceptMainWalletTransactions();

// Adds the wallet-flush thread for "wallet.dat" to the group.
void StartWalletFlushThread(boost::thread_group& threadGroup);

// Stores the tip's locator as the wallet's "bestblock" record; takes cs_main. Nothing without
// pwalletMain.
void WriteWalletBestChain();

// Shutdown, early: detaches the wallet files no handle uses.
void FlushWalletEnvironment();

// Shutdown, last: the final flush, which closes the environment and deletes its logs, then
// pwalletMain is unregistered from the node core and deleted.
void CloseMainWallet();

#endif // OSTRINE_INIT_WALLETINIT_H
