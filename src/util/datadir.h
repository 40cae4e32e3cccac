// Where the node's files live (the data directory, the configuration and pid files) and the small
// file operations that the block files, the peer address file and the start-up need.
//
// Locks: the cached data directories are derived under a mutex inside datadir.cpp, a leaf; a
// cached path, once derived, is read without it. The file helpers keep no state.
#ifndef OSTRINE_UTIL_DATADIR_H
#define OSTRINE_UTIL_DATADIR_H

#include <boost/filesystem/path.hpp>

#include <cstdio>
#include <string>

// $HOME/.dazuzedezuv ("/.dazuzedezuv" when HOME is unset or empty). Checks and creates nothing.
boost::filesystem::path GetDefaultDataDir();
// The data directory (fNetSpecific: its "testnet" subdirectory on the test network), derived and
// created on first use and cached. An -datadir that is not an existing directory gives the empty
// path and is not cached. Failure to create the directory throws filesystem_error. The reference
// stays valid for the life of the process.
const boost::filesystem::path& GetDataDir(bool fNetSpecific = true);
// Empty when GetDataDir(false) is a directory; else the one line to show: the -datadir value
// as given and why it cannot be used (missing, not a directory), or the default directory
// that could not be created and why. Untranslated: it is checked before translations load.
std::string DataDirOptionError();
// Forgets both cached directories so the next GetDataDir derives them again from the options.
// Only while no other thread uses the data directory (start-up, tests).
void ClearDatadirCache();
// -conf (default "dazuzedezuv.conf"); a relative path lies in GetDataDir(false).
boost::filesystem::path GetConfigFile();
// -pid (default "zezerozidove.pid"); a relative path lies in GetDataDir(true).
boost::filesystem::path GetPidFile();

// Renames src over dest in one step, replacing dest; true on success.
bool RenameOver(const boost::filesystem::path& src, const boost::filesystem::path& dest);
// Flushes the stream's buffer and forces its data to disk. Failures are not reported.
void FileCommit(FILE* fileout);
// The file's size, keeping the current position; -1 when the seek to the end fails.
int GetFilesize(FILE* file);
// Cuts or extends the file to nLength bytes; true on success.
bool TruncateFile(FILE* file, unsigned int nLength);
// Raises the soft limit of open files towards nMinFD (never above the hard limit, never lower);
// returns the number of descriptors available afterwards.
int RaiseFileDescriptorLimit(int nMinFD);
// Reserves disk space for bytes 0 .. offset + length - 1 of the file. The result is ignored.
void AllocateFileRange(FILE* file, unsigned int offset, unsigned int length);

#endif
