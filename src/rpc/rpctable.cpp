// The command table: every command's flags, the dispatch under safe mode and the node's locks,
// the help text, and the two commands of the table itself (help, stop).
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"

#include "node/abort.h"
#include "node/main.h"
#include "util/util.h"
#include "wallet/wallet.h"

#include <cassert>
#include <set>
#include <stdexcept>

using namespace json;

// The flags of all 68 commands, in table order. A command file registers only its handlers, so
// a command's flags cannot drift from this table.
const CRPCCommandFlags vRPCCommandFlags[] = {
    //  name                      safe   unlocked
    {"help",                      true,  true},
    {"stop",                      true,  true},
    {"getblockcount",             true,  false},
    {"getconnectioncount",        true,  false},
    {"getpeerinfo",               true,  false},
    {"addnode",                   true,  true},
    {"getaddednodeinfo",          true,  true},
    {"getdifficulty",             true,  false},
    {"getgenerate",               true,  false},
    {"setgenerate",               true,  false},
    {"gethashespersec",           true,  false},
    {"getinfo",                   true,  false},
    {"getmininginfo",             true,  false},
    {"getnewaddress",             true,  false},
    {"getaccountaddress",         true,  false},
    {"setaccount",                true,  false},
    {"getaccount",                false, false},
    {"getaddressesbyaccount",     true,  false},
    {"sendtoaddress",             false, false},
    {"getreceivedbyaddress",      false, false},
    {"getreceivedbyaccount",      false, false},
    {"listreceivedbyaddress",     false, false},
    {"listreceivedbyaccount",     false, false},
    {"backupwallet",              true,  false},
    {"keypoolrefill",             true,  false},
    {"walletpassphrase",          true,  true},
    {"walletpassphrasechange",    false, true},
    {"walletlock",                true,  false},
    {"encryptwallet",             false, true},
    {"validateaddress",           true,  false},
    {"getbalance",                false, false},
    {"move",                      false, false},
    {"sendfrom",                  false, false},
    {"sendmany",                  false, false},
    {"addmultisigaddress",        false, false},
    {"createmultisig",            true,  true},
    {"getrawmempool",             true,  false},
    {"getblock",                  false, false},
    {"getblockhash",              false, false},
    {"gettransaction",            false, false},
    {"listtransactions",          false, false},
    {"listaddressgroupings",      false, false},
    {"signmessage",               false, false},
    {"verifymessage",             false, false},
    {"getwork",                   true,  false},
    {"getwork2",                  true,  false},
    {"listaccounts",              false, false},
    {"settxfee",                  false, false},
    {"getblocktemplate",          true,  false},
    {"submitblock",               false, false},
    {"listsinceblock",            false, false},
    {"dumpprivkey",               true,  false},
    {"importprivkey",             false, false},
    {"listunspent",               false, false},
    {"getrawtransaction",         false, false},
    {"createrawtransaction",      false, false},
    {"decoderawtransaction",      false, false},
    {"signrawtransaction",        false, false},
    {"sendrawtransaction",        false, false},
    {"gettxoutsetinfo",           true,  false},
    {"gettxout",                  true,  false},
    {"lockunspent",               false, false},
    {"listlockunspent",           false, false},
    {"makekeypair",               false, false},
    {"sendalert",                 false, false},
    {"getcheckpoint",             false, false},
    {"sendcheckpoint",            false, false},
    {"enforcecheckpoint",         false, false},
};
// Derived from the array itself, so adding or removing a row needs no second edit. The constructor
// also uses it as the upper bound on how many commands it can hold.
const size_t nRPCCommandFlags = sizeof(vRPCCommandFlags) / sizeof(vRPCCommandFlags[0]);

// Joins two sources by name: the handlers the command files register and the flags in
// vRPCCommandFlags. Both must agree on the spelling, and the flags table alone decides the order
// and the permissions.
CRPCTable::CRPCTable()
{
    // The registrations are gathered into a local list first, so they may arrive in any order;
    // only the loop over the flags table further down fixes the order of vCommands.
    std::vector<CRPCHandlerEntry> vHandlers;
    RegisterRPCCommands(vHandlers);
    std::map<std::string, rpcfn_type> mapHandlers;
    for (const CRPCHandlerEntry& entry : vHandlers) {
        // emplace leaves an existing entry alone and reports false, which is how a second
        // registration of the same name shows up.
        const bool fNew = mapHandlers.emplace(entry.name, entry.handler).second;
        assert(fNew && "a command is registered twice");
        bool fKnown = false;
        // Names are compared as std::string because both sides are C strings from different files,
        // where comparing pointers would not compare the text.
        for (size_t i = 0; i < nRPCCommandFlags; i++)
            fKnown |= entry.name == std::string(vRPCCommandFlags[i].name);
        assert(fKnown && "a registered command is not in the flags table");
    }
    // Table order; reserved up front so the map's pointers stay valid.
    vCommands.reserve(nRPCCommandFlags);
    for (size_t i = 0; i < nRPCCommandFlags; i++) {
        const CRPCCommandFlags& flags = vRPCCommandFlags[i];
        // A flags row without a registered handler is skipped rather than refused, so such a
        // command is simply absent from the table and execute answers "Method not found" for it.
        std::map<std::string, rpcfn_type>::const_iterator it = mapHandlers.find(flags.name);
        if (it == mapHandlers.end())
            continue;
        vCommands.push_back(CRPCCommand{flags.name, it->second, flags.allowedInSafeMode, flags.runsUnlocked});
    }
    // A separate pass, run once vCommands is complete, because each map value points into that
    // vector. Neither container may change after the constructor, or operator[] would hand out
    // dangling pointers.
    for (const CRPCCommand& command : vCommands)
        mapCommands[command.name] = &command;
}

const CRPCCommand* CRPCTable::operator[](const std::string& name) const
{
    // Uses find because the map's own operator[] would insert a null entry for an unknown name,
    // and cannot be called on a const table.
    std::map<std::string, const CRPCCommand*>::const_iterator it = mapCommands.find(name);
    return it == mapCommands.end() ? nullptr : it->second;
}

// Keeps no help texts of its own: each handler is called with fHelp true and is expected to throw
// its usage as an exception, whose message is collected here. A handler must therefore test fHelp
// before it does anything else, since it runs here with empty parameters and without the locks
// execute would take.
std::string CRPCTable::help(const std::string& strCommand) const
{
    std::string strRet;
    std::set<rpcfn_type> setDone;
    for (const std::pair<const std::string, const CRPCCommand*>& item : mapCommands) {
        const CRPCCommand* pcmd = item.second;
        const std::string& strMethod = pcmd->name;
        if (strMethod.find("label") != std::string::npos)
            continue;
        // Filtering by name comes before the handler is recorded in setDone, so a request for one
        // command is not hidden by another name that shares its handler.
        if (!strCommand.empty() && strMethod != strCommand)
            continue;
        // Names that share a handler are listed once, under the name that sorts first.
        if (!setDone.insert(pcmd->handler).second)
            continue;
        try {
            Array params;
            pcmd->handler(params, true);
        } catch (const std::exception& e) {
            // In the full list only the first line of the usage is kept: "getinfo\nReturns an
            // object..." becomes "getinfo". A request for one command keeps the whole text.
            std::string strHelp = e.what();
            if (strCommand.empty() && strHelp.find('\n') != std::string::npos)
                strHelp = strHelp.substr(0, strHelp.find('\n'));
            strRet += strHelp + "\n";
        }
    }
    // Nothing collected means that no entry matched. This message ends in a newline like the
    // collected texts, because the next step removes the last character in either case.
    if (strRet.empty())
        strRet = strprintf("help: unknown command: %s\n", strCommand.c_str());
    strRet = strRet.substr(0, strRet.size() - 1);
    return strRet;
}

// The checks run in a fixed order: unknown name, then safe mode, then the locks. A refused command
// thus never waits for cs_main.
json::Value CRPCTable::execute(const std::string& strMethod, const json::Array& params) const
{
    const CRPCCommand* pcmd = (*this)[strMethod];
    if (!pcmd)
        throw JSONRPCError(ERR_METHOD_NOT_FOUND, "Method not found");

    // Safe mode is in force while GetWarnings("rpc") returns any text. With a warning present,
    // getinfo (flag true) still runs, while getbalance (flag false) is refused unless
    // -disablesafemode is set.
    const std::string strWarning = GetWarnings("rpc");
    if (!strWarning.empty() && !GetBoolArg("-disablesafemode", false) && !pcmd->allowedInSafeMode)
        throw JSONRPCError(ERR_SAFE_MODE, std::string("Safe mode: ") + strWarning);

    // Covers the locked and the unlocked path alike, so a handler may throw a plain
    // std::runtime_error, for its usage or for bad input, and the client still gets an error
    // object with that message under ERR_MISC.
    try {
        // Returns before cs_main is taken. A handler marked this way must not assert or assume
        // that either lock is held.
        if (pcmd->runsUnlocked)
            return pcmd->handler(params, false);
        // The wallet's lock after the node's, as everywhere.
        LOCK(cs_main);
        // Without a wallet only cs_main is held; a command that needs one then fails in RPCWallet
        // with its own error instead of dereferencing null here.
        if (!pwalletMain)
            return pcmd->handler(params, false);
        LOCK(pwalletMain->cs_wallet);
        return pcmd->handler(params, false);
    } catch (const std::exception& e) {
        throw JSONRPCError(ERR_MISC, e.what());
    }
}

// Built during static initialisation, so the Register functions it reaches may only append names
// and function addresses and must not rely on globals that other files set up at run time. The
// flags array it reads holds constants and is ready by then.
const CRPCTable tableRPC;

json::Value help(const json::Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("help [command]\n"
                                 "List commands, or get help for a command.");
    // Stays empty when no parameter is given, which CRPCTable::help takes as a request for the
    // full list.
    std::string strCommand;
    if (params.size() > 0)
        strCommand = params[0].get_str();
    return tableRPC.help(strCommand);
}

json::Value stop(const json::Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("stop\n"
                                 "Stop Dazuzedezuv server.");
    // Only sets the request: the reply below still goes out before the server stops.
    StartShutdown();
    return "Dazuzedezuv server stopping";
}

// Each name here must match a row of vRPCCommandFlags, or the assertion in the table's constructor
// stops the program at start.
void RegisterControlRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"help", &help});
    v.push_back({"stop", &stop});
}
