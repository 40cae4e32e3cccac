/*
 * Turns packed version integers into dotted text and wraps that text, with a name and optional
 * comments, into the user agent string; the build description is returned unchanged.
 */
#include "util/version.h"

#include "util/buildinfo.h"

#include <cstdio>

const std::string CLIENT_NAME("Pellion");
const std::string CLIENT_BUILD(OSTRINE_CLIENT_BUILD);
const std::string CLIENT_DATE(OSTRINE_CLIENT_DATE);

std::string FormatVersion(int nVersion)
{
    char buf[64];
    if (nVersion % 100 == 0)
        snprintf(buf, sizeof(buf), "%d.%d.%d", nVersion / 1000000, (nVersion / 10000) % 100, (nVersion / 100) % 100);
    else
        snprintf(buf, sizeof(buf), "%d.%d.%d.%d", nVersion / 1000000, (nVersion / 10000) % 100, (nVersion / 100) % 100,
                 nVersion % 100);
    return buf;
}

std::string FormatFullVersion()
{
    return CLIENT_BUILD;
}

std::string FormatSubVersion(const std::string& name, int nClientVersion, const std::vector<std::string>& comments)
{
    std::string s = "/" + name + ":" + FormatVersion(nClientVersion);
    if (!comments.empty()) {
        s += "(";
        for (size_t i = 0; i < comments.size(); i++) {
            // The separator precedes each comment but the first: "a" and "b" give "(a; b)".
            if (i)
                s += "; ";
            s += comments[i];
        }
        s += ")";
    }
    return s + "/";
}
