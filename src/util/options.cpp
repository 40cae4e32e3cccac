// The option store: the command line, the configuration file and the typed accessors.
#include "util/options.h"

#include "util/datadir.h"
#include "util/strencodings.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/program_options/detail/config_file.hpp>
#include <boost/program_options/errors.hpp>

#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>

namespace {

// Guards mapArgs and mapMultiArgs against the late writers (GUI settings, JSON-RPC) that run
// while other threads read options. A leaf: nothing else is locked while it is held.
std::mutex& ArgsMutex()
{
    static std::mutex* pmutex = new std::mutex(); // never destroyed: threads may read at exit
    return *pmutex;
}

bool BoolValue(const std::string& strValue)
{
    // An option given without a value means "on"; otherwise atoi's view of the text.
    if (strValue.empty())
        return true;
    return (int)strtoll(strValue.c_str(), NULL, 10) != 0;
}

// "-noX" sets "-X" to the opposite of its own value, unless "-X" was given. Reads the "-noX" value
// from the same map it writes, so a caller's private map works like the global one.
void InterpretNegativeSetting(std::string name, std::map<std::string, std::string>& mapSettingsRet)
{
    if (name.compare(0, 3, "-no") != 0)
        return;
    std::string positive("-");
    positive.append(name.begin() + 3, name.end());
    if (mapSettingsRet.count(positive))
        return;
    std::map<std::string, std::string>::const_iterator it = mapSettingsRet.find(name);
    bool fNegated = (it != mapSettingsRet.end()) && BoolValue(it->second);
    mapSettingsRet[positive] = fNegated ? "0" : "1";
}

} // namespace

void ParseParameters(int argc, const char* const argv[])
{
    std::lock_guard<std::mutex> lock(ArgsMutex());
    mapArgs.clear();
    mapMultiArgs.clear();
    for (int i = 1; i < argc; i++) {
        std::string str(argv[i]);
        std::string strValue;
        size_t is_index = str.find('=');
        if (is_index != std::string::npos) {
            strValue = str.substr(is_index + 1);
            str = str.substr(0, is_index);
        }
        // The first non-option ends the options; the rest (payment URIs) is the caller's.
        if (str.empty() || str[0] != '-')
            break;
        mapArgs[str] = strValue;
        mapMultiArgs[str].push_back(strValue);
    }

    // Entries inserted here sort after "--x" and are visited in turn when they sort after the
    // entry being handled.
    for (std::map<std::string, std::string>::iterator it = mapArgs.begin(); it != mapArgs.end(); ++it) {
        std::string name = it->first;
        if (name.compare(0, 2, "--") == 0) {
            std::string singleDash = name.substr(1);
            if (!mapArgs.count(singleDash))
                mapArgs[singleDash] = it->second;
            name = singleDash;
        }
        InterpretNegativeSetting(name, mapArgs);
    }
}

void ReadConfigFile(std::map<std::string, std::string>& mapSettingsRet,
                    std::map<std::string, std::vector<std::string> >& mapMultiSettingsRet)
{
    // Derive the path before taking the store's lock: GetDataDir reads options itself.
    boost::filesystem::path pathConfig = GetConfigFile();
    boost::filesystem::ifstream streamConfig(pathConfig);
    if (!streamConfig.good())
        return; // no configuration file is fine

    // The file may set -datadir or -testnet: derive the directories again on next use.
    ClearDatadirCache();

    std::set<std::string> setOptions;
    setOptions.insert("*");

    std::lock_guard<std::mutex> lock(ArgsMutex());
    try {
        for (boost::program_options::detail::config_file_iterator it(streamConfig, setOptions), end; it != end;
             ++it) {
            // Command-line values win; the first occurrence in the file wins over later ones.
            std::string strKey = std::string("-") + it->string_key;
            std::string strValue = it->value.empty() ? std::string() : it->value[0];
            if (mapSettingsRet.count(strKey) == 0) {
                mapSettingsRet[strKey] = strValue;
                InterpretNegativeSetting(strKey, mapSettingsRet);
            }
            mapMultiSettingsRet[strKey].push_back(strValue);
        }
    } catch (const boost::program_options::error& e) {
        throw std::runtime_error(strprintf("Error reading configuration file %s: %s. Only lines of the form "
                                           "name=value, [section] headers and # comments are allowed.",
                                           pathConfig.string().c_str(), e.what()));
    }
}

bool IsArgSet(const std::string& strArg)
{
    std::lock_guard<std::mutex> lock(ArgsMutex());
    return mapArgs.count(strArg) != 0;
}

std::string GetArg(const std::string& strArg, const std::string& strDefault)
{
    std::lock_guard<std::mutex> lock(ArgsMutex());
    std::map<std::string, std::string>::const_iterator it = mapArgs.find(strArg);
    if (it != mapArgs.end())
        return it->second;
    return strDefault;
}

int64_t GetArg(const std::string& strArg, int64_t nDefault)
{
    std::lock_guard<std::mutex> lock(ArgsMutex());
    std::map<std::string, std::string>::const_iterator it = mapArgs.find(strArg);
    if (it != mapArgs.end())
        return strtoll(it->second.c_str(), NULL, 10);
    return nDefault;
}

bool GetBoolArg(const std::string& strArg, bool fDefault)
{
    std::lock_guard<std::mutex> lock(ArgsMutex());
    std::map<std::string, std::string>::const_iterator it = mapArgs.find(strArg);
    if (it != mapArgs.end())
        return BoolValue(it->second);
    return fDefault;
}

bool SoftSetArg(const std::string& strArg, const std::string& strValue)
{
    std::lock_guard<std::mutex> lock(ArgsMutex());
    if (mapArgs.count(strArg))
        return false;
    mapArgs[strArg] = strValue;
    return true;
}

bool SoftSetBoolArg(const std::string& strArg, bool fValue)
{
    return SoftSetArg(strArg, fValue ? std::string("1") : std::string("0"));
}

void SetArg(const std::string& strArg, const std::string& strValue)
{
    std::lock_guard<std::mutex> lock(ArgsMutex());
    mapArgs[strArg] = strValue;
}

void SetBoolArg(const std::string& strArg, bool fValue)
{
    SetArg(strArg, fValue ? std::string("1") : std::string("0"));
}

void ParseString(const std::string& str, char c, std::vector<std::string>& vstrOut)
{
    if (str.empty())
        return;
    size_t i1 = 0;
    size_t i2;
    while (true) {
        i2 = str.find(c, i1);
        if (i2 == std::string::npos) {
            vstrOut.push_back(str.substr(i1));
            return;
        }
        vstrOut.push_back(str.substr(i1, i2 - i1));
        i1 = i2 + 1;
    }
}
