#include "init/checkpointkey.h"

#include <map>
#include <vector>

#include <openssl/crypto.h>

#include "node/synccheckpoint.h"
#include "util/uiinterface.h"
#include "util/util.h"

namespace {
// Overwrites the characters of an ordinary string before it is dropped.
void Wipe(std::string& str)
{
    if (!str.empty())
        OPENSSL_cleanse(&str[0], str.size());
}
} // namespace

bool SetUpCheckpointKey(int argc, const char* const argv[], std::string& strError)
{
    if (Checkpoints::CheckpointKeyOnCommandLine(argc, argv, strError))
        return false;

    // No other thread reads the options yet, so the maps are changed directly.
    std::map<std::string, std::string>::iterator it = mapArgs.find("-checkpointkey");
    if (it == mapArgs.end())
        return true;
    const SecureKeyText strKey(it->second.begin(), it->second.end());
    Wipe(it->second);
    mapArgs.erase(it);
    std::map<std::string, std::vector<std::string> >::iterator itMulti = mapMultiArgs.find("-checkpointkey");
    if (itMulti != mapMultiArgs.end()) {
        for (std::string& strValue : itMulti->second)
            Wipe(strValue);
        mapMultiArgs.erase(itMulti);
    }

    if (!Checkpoints::SetCheckpointPrivKey(strKey)) {
        strError = _("Unable to sign checkpoint, wrong checkpointkey?");
        return false;
    }
    return true;
}
