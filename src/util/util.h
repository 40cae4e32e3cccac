// The foundation's small services: options and the configuration file, the data directory and
// file helpers, the debug log and error(), text formatting, money amounts and encodings, time,
// network-adjusted time and randomness, and the frame of the node's threads.
//
// Locks: the option store (mapArgs, mapMultiArgs) is guarded by an internal mutex that every
// accessor takes; the data-directory derivation and the debug log have mutexes of their own.
// All three are leaves for the rest of the system: nothing outside this module is called while
// they are held. The network time (timeData) is fed by the message thread under cs_main; its
// offset is an atomic read from any thread. The process-wide switches (fDebug, fTestNet, ...) are set by the start-up before
// other threads exist and only read afterwards.
#ifndef OSTRINE_UTIL_H
#define OSTRINE_UTIL_H

#include <boost/filesystem/path.hpp>
#include <boost/thread.hpp>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

class CNetAddr;
class uint256;

#define ATTR_WARN_PRINTF(format_param, dots_param) __attribute__((format(printf, format_param, dots_param)))

// ---------------------------------------------------------------------------------------------
// Options and configuration file
// ---------------------------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------------------------
// Data directory and file helpers
// ---------------------------------------------------------------------------------------------

// $HOME/.dazuzedezuv ("/.dazuzedezuv" when HOME is unset or empty). Checks and creates nothing.
boost::filesystem::path GetDefaultDataDir();
// The data directory (fNetSpecific: its "testnet" subdirectory on the test network), derived and
// created on first use and cached. An -datadir that is not an existing directory gives the empty
// path and is not cached. Failure to create the directory throws filesystem_error. The reference
// stays valid for the life of the process.
const boost::filesystem::path& GetDataDir(bool fNetSpecific = true);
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

// ---------------------------------------------------------------------------------------------
// Debug log and error reporting
// ---------------------------------------------------------------------------------------------

// The latest miscellaneous warning for the user.
extern std::string strMiscWarning;

// Writes a printf-style message to "debug.log" in GetDataDir(true) (or to standard output with
// fPrintToConsole; nowhere with fPrintToDebugger), with a time prefix at the start of each line
// when fLogTimestamps is set. Returns the number of characters written. Must not be called while
// holding the log's own lock (nothing in the log path logs).
int OutputDebugStringF(const char* pszFormat, ...) ATTR_WARN_PRINTF(1, 2);
// Logs "ERROR: <message>\n" and returns false, so a failing step can `return error(...)`.
bool error(const char* pszFormat, ...) ATTR_WARN_PRINTF(1, 2);
// Reports a caught exception (pex null: not a standard exception) with the place where it was
// caught to the log and standard error and stores it in strMiscWarning, then rethrows it. Call
// only from inside a handler.
[[noreturn]] void PrintException(std::exception* pex, const char* pszThread);
// The same report without the rethrow.
void PrintExceptionContinue(std::exception* pex, const char* pszThread);
// Cuts a debug.log over 10,000,000 bytes to its last 200,000 bytes. Start-up only.
void ShrinkDebugFile();

// ---------------------------------------------------------------------------------------------
// Text formatting, money amounts and encodings. None of these depends on the process locale.
// ---------------------------------------------------------------------------------------------

// One coin in base units: amounts have five decimals.
static const int64_t ONE_COIN = 100000;

std::string vstrprintf(const char* format, va_list ap);
// printf-style formatting into a string; the int is ignored (it marks where the arguments begin).
std::string real_strprintf(const char* format, int dummy, ...) ATTR_WARN_PRINTF(1, 3);
std::string real_strprintf(const std::string& format, int dummy, ...);
#define strprintf(format, ...) real_strprintf(format, 0, ##__VA_ARGS__)

// The amount in coins: "-", or "+" for a positive amount with fPlus; whole part, ".", and the
// five decimals with trailing zeros removed down to two.
std::string FormatMoney(int64_t n, bool fPlus = false);
// Reads a decimal amount: blanks around it, up to 10 whole digits and up to 5 decimals. Returns
// false on anything else; nRet is written only on success.
bool ParseMoney(const std::string& str, int64_t& nRet);
bool ParseMoney(const char* pszIn, int64_t& nRet);

// Digit value of each byte, -1 for a byte that is not a hex digit.
extern const signed char phexdigit[256];

template <typename T>
std::string HexStr(const T itbegin, const T itend, bool fSpaces = false)
{
    static const char hexmap[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                    '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string rv;
    rv.reserve((itend - itbegin) * 3);
    for (T it = itbegin; it < itend; ++it) {
        unsigned char val = (unsigned char)(*it);
        if (fSpaces && it != itbegin)
            rv.push_back(' ');
        rv.push_back(hexmap[val >> 4]);
        rv.push_back(hexmap[val & 15]);
    }
    return rv;
}

template <typename T>
inline std::string HexStr(const T& vch, bool fSpaces = false)
{
    return HexStr(vch.begin(), vch.end(), fSpaces);
}

// True for a non-empty text of even length made only of hex digits (either case).
bool IsHex(const std::string& str);
// Reads pairs of hex digits, white space allowed between pairs; stops at the first character that
// does not continue a pair (a lone last digit is dropped). Never fails.
std::vector<unsigned char> ParseHex(const char* psz);
std::vector<unsigned char> ParseHex(const std::string& str);

// RFC 4648 Base64 with "=" padding, no line breaks.
std::string EncodeBase64(const unsigned char* pch, size_t len);
std::string EncodeBase64(const std::string& str);
// Decodes up to the first character outside the alphabet; *pfInvalid (when given) tells whether
// the text ended badly (a broken last group, non-zero left-over bits or wrong padding). The bytes
// decoded so far are returned in every case.
std::vector<unsigned char> DecodeBase64(const char* p, bool* pfInvalid = NULL);
std::string DecodeBase64(const std::string& str);

// RFC 4648 Base32 in lower case with "=" padding; decoding also accepts upper case.
std::string EncodeBase32(const unsigned char* pch, size_t len);
std::string EncodeBase32(const std::string& str);
std::vector<unsigned char> DecodeBase32(const char* p, bool* pfInvalid = NULL);
std::string DecodeBase32(const std::string& str);

// Whether the whole text matches the mask: "*" any run (also none), "?" one character, every
// other character itself (case-sensitive).
bool WildcardMatch(const char* psz, const char* mask);
bool WildcardMatch(const std::string& str, const std::string& mask);

// nTime (seconds since 1970) in UTC by an strftime format; at most 199 characters.
std::string DateTimeStrFormat(const char* pszFormat, int64_t nTime);

// ---------------------------------------------------------------------------------------------
// Time and network-adjusted time
// ---------------------------------------------------------------------------------------------

// Seconds since 1970: the mock time when one is set, else the system clock.
int64_t GetTime();
// Sets the mock time (0 returns to the real clock). For tests and the regression options.
void SetMockTime(int64_t nMockTimeIn);
// Wall-clock milliseconds and microseconds since 1970; they ignore the mock time.
int64_t GetTimeMillis();
int64_t GetTimeMicros();
// The correction that the peers' clocks give to ours, in seconds.
int64_t GetTimeOffset();
// GetTime() plus the network time offset.
int64_t GetAdjustedTime();

// A window of at most nSize samples and their median. Never empty: it starts with one value.
// No lock of its own; its owner serialises access.
template <typename T>
class CMedianFilter
{
private:
    std::vector<T> vValues;
    std::vector<T> vSorted;
    unsigned int nSize;

public:
    CMedianFilter(unsigned int size, T initial_value) : nSize(size)
    {
        vValues.reserve(size);
        vValues.push_back(initial_value);
        vSorted = vValues;
    }

    void input(T value)
    {
        if (vValues.size() == nSize)
            vValues.erase(vValues.begin());
        vValues.push_back(value);
        vSorted.resize(vValues.size());
        std::copy(vValues.begin(), vValues.end(), vSorted.begin());
        std::sort(vSorted.begin(), vSorted.end());
    }

    T median() const
    {
        int size = vSorted.size();
        assert(size > 0);
        if (size & 1) // odd number of elements
            return vSorted[size / 2];
        // Summed in a wider type: the values may come from peers and lie at the ends of T's range.
        return (T)(((__int128)vSorted[size / 2 - 1] + (__int128)vSorted[size / 2]) / 2);
    }

    int size() const { return vValues.size(); }

    std::vector<T> sorted() const { return vSorted; }
};

// The clock offsets that peers report and the correction derived from them. One process-wide
// instance feeds GetAdjustedTime; its owner serialises Add (the message thread, under cs_main),
// while the offset may be read from any thread.
class CTimeData
{
public:
    CTimeData();

    // One sample from a peer: its clock nPeerTime minus ours. strPeer identifies the peer's network
    // address (without port); each address gives one sample for the life of the object. Once at
    // least 5 samples (an odd number) are held, the offset becomes their median if that is within
    // 70 minutes, else 0, with a one-time warning to the user when no peer is within 5 minutes.
    void Add(const std::string& strPeer, int64_t nPeerTime);
    int64_t GetOffset() const { return nTimeOffset.load(std::memory_order_relaxed); }
    const CMedianFilter<int64_t>& Samples() const { return vTimeOffsets; }

private:
    CMedianFilter<int64_t> vTimeOffsets; // at most 200 samples; our own clock is the first
    std::set<std::string> setKnown;      // addresses that already gave a sample
    bool fDone;                          // the clock warning was given
    std::atomic<int64_t> nTimeOffset;
};

// The instance behind GetTimeOffset and GetAdjustedTime.
extern CTimeData timeData;

// Adds a peer's clock (its version message's time) to timeData. Defined beside CNetAddr, which
// forwards the address without its port to AddTimeSample.
void AddTimeData(const CNetAddr& ip, int64_t nTime);
// timeData.Add(strPeer, nTime).
void AddTimeSample(const std::string& strPeer, int64_t nTime);

// ---------------------------------------------------------------------------------------------
// Randomness. Every draw comes from the cryptographic library's generator; should it ever fail,
// the process stops with a message rather than use a value that might be predictable.
// ---------------------------------------------------------------------------------------------

// Fills pch with num bytes from the cryptographic generator, or stops the process.
void GetRandBytes(unsigned char* pch, int num);
// Uniform in 0 .. nMax-1 (rejection sampling, no modulo bias); 0 when nMax is 0.
uint64_t GetRand(uint64_t nMax);
// GetRand of nMax widened with its sign.
int GetRandInt(int nMax);
// 32 random bytes.
uint256 GetRandHash();
// Stirs the wall clock's microseconds into the generator's pool.
void RandAddSeed();
void RandAddSeedPerfmon();

// The fast, non-cryptographic generator of the wallet's coin selection (not for secrets). Its two
// states are plain globals used under the wallet's lock.
extern uint32_t insecure_rand_Rz;
extern uint32_t insecure_rand_Rw;
// fDeterministic: both states 11; otherwise drawn from the cryptographic generator.
void seed_insecure_rand(bool fDeterministic = false);

static inline uint32_t insecure_rand_next()
{
    insecure_rand_Rz = 36969 * (insecure_rand_Rz & 65535) + (insecure_rand_Rz >> 16);
    insecure_rand_Rw = 18000 * (insecure_rand_Rw & 65535) + (insecure_rand_Rw >> 16);
    return (insecure_rand_Rw << 16) + insecure_rand_Rz;
}

// ---------------------------------------------------------------------------------------------
// Threads and shell commands
// ---------------------------------------------------------------------------------------------

// Sleeps; an interruption point of the thread library.
void MilliSleep(int64_t n);
// Names the calling thread for the operating system, which keeps the first 15 characters.
void RenameThread(const char* name);
// Starts a detached thread running pfn(parg); logs and returns false when it cannot be created.
bool NewThread(void (*pfn)(void*), void* parg);
// Runs the command through the shell and waits; a non-zero status is logged.
void runCommand(const std::string& strCommand);

// Body of a named, logged thread: names it "dazuzedezuv-<name>", logs its start and end, lets an
// interruption end it, and reports any other exception with PrintException, which passes it on
// and so ends the process.
template <typename Callable>
void TraceThread(const char* name, Callable func)
{
    std::string s = strprintf("dazuzedezuv-%s", name);
    RenameThread(s.c_str());
    try {
        OutputDebugStringF("%s thread start\n", name);
        func();
        OutputDebugStringF("%s thread exit\n", name);
    } catch (boost::thread_interrupted&) {
        OutputDebugStringF("%s thread interrupt\n", name);
        throw;
    } catch (std::exception& e) {
        PrintException(&e, name);
    } catch (...) {
        PrintException(NULL, name);
    }
}

// Body of a periodic thread: named and logged like TraceThread; sleeps nMilliseconds (when
// positive) and calls func, for ever, until interrupted.
template <typename Callable>
void LoopForever(const char* name, Callable func, int64_t nMilliseconds)
{
    std::string s = strprintf("dazuzedezuv-%s", name);
    RenameThread(s.c_str());
    OutputDebugStringF("%s thread start\n", name);
    try {
        while (true) {
            if (nMilliseconds > 0)
                MilliSleep(nMilliseconds);
            func();
        }
    } catch (boost::thread_interrupted&) {
        OutputDebugStringF("%s thread stop\n", name);
        throw;
    } catch (std::exception& e) {
        PrintException(&e, name);
    } catch (...) {
        PrintException(NULL, name);
    }
}

#endif
