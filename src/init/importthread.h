// The block-import thread: at start-up it rebuilds the block index from the node's own block
// files when a reindex is pending, then imports "bootstrap.dat" from the data directory (moved
// to "bootstrap.dat.old" afterwards), then the -loadblock files in order. fImporting
// (node/chain.h) is set for each of these steps and clear between them and after the thread;
// fReindex is cleared here once the reindex is done. The finished hook is an atomic pointer,
// set before the thread starts and read by the thread alone.
#ifndef OSTRINE_INIT_IMPORTTHREAD_H
#define OSTRINE_INIT_IMPORTTHREAD_H

#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/thread/thread.hpp>

// Called once in the import thread when it ends, after its last step or when it is
// interrupted; null (nothing is called) unless a front end sets one.
typedef void (*ImportFinishedHook)();
void SetImportFinishedHook(ImportFinishedHook fnHook);

// The thread body: reindex, bootstrap file, then each path of vImportFiles that opens for
// reading (one that does not is skipped without a message).
void ThreadImport(std::vector<boost::filesystem::path> vImportFiles);

// The -loadblock values in the order given.
std::vector<boost::filesystem::path> ImportFilesFromArgs();

// Adds ThreadImport over the -loadblock files to the group; it starts at once.
void StartImportThread(boost::thread_group& threadGroup);

#endif // OSTRINE_INIT_IMPORTTHREAD_H
