// ostrine-cli: the command-line JSON-RPC client. Reads the command line and the configuration
// file as the client does, runs one command against a running server and exits with its code.
#include "rpc/rpcclient.h"

#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>

int main(int argc, char* argv[])
{
    ParseParameters(argc, argv);
    const std::string strDataDirError = DataDirOptionError();
    if (!strDataDirError.empty()) {
        fprintf(stderr, "Error: %s\n", strDataDirError.c_str());
        return 1;
    }
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        fprintf(stderr, "Error reading configuration file: %s\n", e.what());
        return 1;
    }
    fTestNet = GetBoolArg("-testnet", false);
    return CommandLineRPC(argc, argv);
}
