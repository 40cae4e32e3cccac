// The stages of AppInit2, in their order, as functions of their own so that each can be run and
// tested alone. All run in the start-up thread; each that can end start-up returns false after
// showing its error through InitError (or silently where noted). Nothing here keeps state but
// the data-directory lock (LockDataDirectory) and the command-line option names.
#ifndef OSTRINE_INIT_INITSTAGES_H
#define OSTRINE_INIT_INITSTAGES_H

#include <cstdint>
#include <string>
#include <vector>

#include <boost/thread/thread.hpp>

// The option names the command line gave ("-name", a leading "--" made "-"), in order.
const std::vector<std::string>& CommandLineOptionNames();

// Stage 1: file-creation mask 077, the signal handlers, fTestNet and the chain's parameters.
void SetUpProcess();
// Stage 2: the soft-set rules (the network's, then -salvagewallet implying -rescan).
void ApplyOptionRules();
// Stage 3: the connection limit; nFDAvailable gets the open-file limit in force.
bool ApplyConnectionLimit(int& nFDAvailable);
// Stage 4: the debug switches, -par, -timeout, COINBASE_FLAGS, the fees, the -rpcpassword
// warning and the checkpoint key.
bool ReadOptionValues();
// Stage 5: ".lock" in the data directory, locked without waiting; the lock is kept for the life
// of the process. strDataDir gets the data directory's path.
bool LockDataDirectory(std::string& strDataDir);
// Stage 6: the shrunk log, its header and the script-check workers.
void WriteLogHeader(const std::string& strDataDir, int nFDAvailable, boost::thread_group& threadGroup);

// The wallet database environment with -salvagewallet and the check of "wallet.dat".
bool OpenWalletStage();
// Proxies, networks and listening sockets.
bool SetUpNetworkStage();
// -reindex, and the block files of the old layout linked into a new "blocks" directory (which
// marks a reindex).
void LinkOldBlockFiles();
// The block-database loop with its rebuild question; nStartMillis gets the start of the last
// attempt. False when start-up ends (after InitError, or silently when the rebuild was refused).
bool LoadBlockDatabase(int64_t& nStartMillis);
// After the load: the -txindex check, a stop request, the timing line and the dumps of
// -printblockindex, -printblocktree and -printblock (each ends start-up).
bool CheckLoadedBlockDatabase(int64_t nStartMillis);
// -printblock: every indexed block whose hash text begins with strPrefix, in hash order.
void PrintMatchingBlocks(const std::string& strPrefix);

// The wallet: loaded, upgraded, given its first key, registered and rescanned; errors are
// appended to strErrors. False when start-up ends at once (the file was rewritten).
bool LoadWalletStage(std::string& strErrors);
// The best chain connected ("Failed to connect best block" collected), then the import thread.
void ConnectChainAndImport(std::string& strErrors, boost::thread_group& threadGroup);
// Disk space, the collected errors, the summary lines, the network, the JSON-RPC server, the
// miners, "Done loading", the wallet's re-acceptance and its flush thread.
bool StartServices(const std::string& strErrors, boost::thread_group& threadGroup);

#endif // OSTRINE_INIT_INITSTAGES_H
