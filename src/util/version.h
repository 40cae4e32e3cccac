// The client's version numbers, build description and user agent. Constant after static
// initialisation; no lock needed.
#ifndef OSTRINE_VERSION_H
#define OSTRINE_VERSION_H

#include <string>
#include <vector>

// Client version: major * 1,000,000 + minor * 10,000 + revision * 100 + build. Written into
// disk streams, wallets and databases.
static const int CLIENT_VERSION_MAJOR = 0;
static const int CLIENT_VERSION_MINOR = 8;
static const int CLIENT_VERSION_REVISION = 4;
static const int CLIENT_VERSION_BUILD = 2;
static const int CLIENT_VERSION_NUMBER = 1000000 * CLIENT_VERSION_MAJOR + 10000 * CLIENT_VERSION_MINOR
                                         + 100 * CLIENT_VERSION_REVISION + CLIENT_VERSION_BUILD;
static const int CLIENT_VERSION = CLIENT_VERSION_NUMBER;

// Network protocol version, separate from the client version.
static const int NET_PROTOCOL_VERSION = 70001;
static const int PROTOCOL_VERSION = NET_PROTOCOL_VERSION;

extern const std::string CLIENT_NAME;
extern const std::string CLIENT_BUILD;
extern const std::string CLIENT_DATE;

// "a.b.c.d", or "a.b.c" when the build part is zero.
std::string FormatVersion(int nVersion);
// The build description, CLIENT_BUILD.
std::string FormatFullVersion();
// The user agent: "/" + name + ":" + version + optional "(c1; c2)" + "/".
std::string FormatSubVersion(const std::string& name, int nClientVersion, const std::vector<std::string>& comments);

#endif
