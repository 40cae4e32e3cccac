// The option store: the command line and the configuration file in two maps, their typed
// accessors, and the process-wide switches the start-up derives from them.
//
// Locks: mapArgs and mapMultiArgs are guarded by a mutex inside options.cpp that every accessor
// takes; it is a leaf (nothing else is locked or called while it is held). The switches (fDebug,
// fTestNet, ...) are set by the start-up before other threads exist and only read afterwards;
// fReopenDebugLog is atomic.
#ifndef OSTRINE_UTIL_OPTIONS_H
#define OSTRINE_UTIL_OPTIONS_H

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Option name (with its dash) to its value: the last one on the command line, else the first one
// in the configuration file. Read and write through the accessors below once threads run.
extern std::map<std::string, std::string> mapArgs;
// Option name to every value given: command-line values first, then configuration-file values.
extern std::map<std::string, std::vector<std::string> > mapMultiArgs;

// Process-wide switches, false at load; the start-up sets them from the options.
extern bool fDebug;
extern bool fDebugNet;
extern bool fPrintToConsole;
extern bool fPrintToDebugger;
extern bool fLogTimestamps;
extern bool fServer;
extern bool fTestNet;
extern bool fNoListen;
// Set by the SIGHUP handler: the log reopens its file before the next line.
extern std::atomic<bool> fReopenDebugLog;

// Rebuilds both option maps from the command line. Parsing stops at the first argument that does
// not begin with "-"; double-dash names also fill their single-dash form, and "-noX" sets "-X".
void ParseParameters(int argc, const char* const argv[]);
// Merges the configuration file (GetConfigFile()) into the two maps: values already present win,
// every value is appended to the lists. A missing file is ignored. Clears the data-directory
// cache so that a -datadir or -testnet in the file takes effect. A line the parser cannot read
// throws std::runtime_error with a message for the user; values of earlier lines stay.
void ReadConfigFile(std::map<std::string, std::string>& mapSettingsRet,
                    std::map<std::string, std::vector<std::string> >& mapMultiSettingsRet);

// Whether the option is present (with any value, even empty).
bool IsArgSet(const std::string& strArg);
// The stored value (possibly empty), or strDefault when the option is absent.
std::string GetArg(const std::string& strArg, const std::string& strDefault);
// The stored value read as a base-10 integer like strtoll (no digits: 0; saturates), or nDefault.
int64_t GetArg(const std::string& strArg, int64_t nDefault);
// Absent: fDefault. Empty value: true. Otherwise the value read like atoi, compared with zero.
bool GetBoolArg(const std::string& strArg, bool fDefault = false);
// Stores the value only when the option is absent; returns whether it did.
bool SoftSetArg(const std::string& strArg, const std::string& strValue);
bool SoftSetBoolArg(const std::string& strArg, bool fValue);
// Stores the value whether or not the option was present.
void SetArg(const std::string& strArg, const std::string& strValue);
void SetBoolArg(const std::string& strArg, bool fValue);

// Appends to vstrOut the pieces of str between separators, empty pieces included; an empty str
// appends nothing.
void ParseString(const std::string& str, char c, std::vector<std::string>& vstrOut);

#endif
