// The command table tableRPC: one entry per command with its safe-mode and lock flags, the
// dispatch under the node's locks, help and stop, and the Register...RPCCommands function each
// command file contributes (collected in rpc/rpcregister.cpp).
//
// Locks: tableRPC is built at static initialisation and read-only afterwards, so any thread may
// read it. CRPCTable::execute takes cs_main (then the wallet's lock) around every command not
// marked runsUnlocked; the unlocked ones take what they need themselves.
#ifndef OSTRINE_RPC_RPCTABLE_H
#define OSTRINE_RPC_RPCTABLE_H

#include "rpc/json.h"
#include "rpc/rpcprotocol.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

typedef json::Value (*rpcfn_type)(const json::Array& params, bool fHelp);

// One entry of the command table.
struct CRPCCommand {
    std::string name;
    rpcfn_type handler;
    bool allowedInSafeMode;
    bool runsUnlocked;
};

// The flags of one command, as the table pins them for every command whether or not its
// handler is linked in yet.
struct CRPCCommandFlags {
    const char* name;
    bool allowedInSafeMode;
    bool runsUnlocked;
};

// Every command of the interface in table order, with its flags.
extern const CRPCCommandFlags vRPCCommandFlags[];
extern const size_t nRPCCommandFlags;

// A command file's handlers, by name; the flags come from vRPCCommandFlags.
struct CRPCHandlerEntry {
    const char* name;
    rpcfn_type handler;
};

// The command table: name to entry, in byte-wise name order.
class CRPCTable
{
public:
    CRPCTable();
    // The entry, or null when the name is not in the table.
    const CRPCCommand* operator[](const std::string& name) const;
    // The help text: first lines of every command (empty strCommand) or one command's usage.
    std::string help(const std::string& strCommand) const;
    // Runs the command (safe mode and locks observed) and returns its result; every failure is
    // thrown as a JSONRPCError object.
    json::Value execute(const std::string& strMethod, const json::Array& params) const;

    // The entries in table order (those whose handler is linked in).
    const std::vector<CRPCCommand>& commands() const { return vCommands; }

private:
    std::vector<CRPCCommand> vCommands;
    std::map<std::string, const CRPCCommand*> mapCommands;
};

extern const CRPCTable tableRPC;

// Adds the handlers of each command file to v; the table's constructor calls it. A command file
// contributes one Register...RPCCommands function, called from rpc/rpcregister.cpp.
void RegisterRPCCommands(std::vector<CRPCHandlerEntry>& v);
// help and stop.
void RegisterControlRPCCommands(std::vector<CRPCHandlerEntry>& v);

json::Value help(const json::Array& params, bool fHelp);
json::Value stop(const json::Array& params, bool fHelp);

// Blockchain commands (rpc/rpcblockchain.cpp).
void RegisterBlockchainRPCCommands(std::vector<CRPCHandlerEntry>& v);
// Network commands (rpc/rpcnet.cpp).
void RegisterNetRPCCommands(std::vector<CRPCHandlerEntry>& v);
// Wallet commands: addresses, accounts and balances (rpc/rpcwallet.cpp); sending, moving and
// locking coins (rpc/rpcwalletsend.cpp).
void RegisterWalletRPCCommands(std::vector<CRPCHandlerEntry>& v);
void RegisterWalletSendRPCCommands(std::vector<CRPCHandlerEntry>& v);
// Raw transactions (rpc/rpcrawtransaction.cpp).
void RegisterRawTransactionRPCCommands(std::vector<CRPCHandlerEntry>& v);
// Wallet listing commands (rpc/rpcwalletlist.cpp; their shared forms in rpc/rpcwalletlist.h).
void RegisterWalletListRPCCommands(std::vector<CRPCHandlerEntry>& v);
// Wallet keys and message signing (rpc/rpcwalletkeys.cpp); encryption and the timed unlock
// (rpc/rpcwalletlock.cpp, which also declares the unlock deadline in rpc/rpcwalletlock.h).
void RegisterWalletKeyRPCCommands(std::vector<CRPCHandlerEntry>& v);
void RegisterWalletLockRPCCommands(std::vector<CRPCHandlerEntry>& v);
// Mining commands (rpc/rpcmining.cpp).
void RegisterMiningRPCCommands(std::vector<CRPCHandlerEntry>& v);
// Checkpoint and alert commands (rpc/rpccheckpoint.cpp).
void RegisterCheckpointRPCCommands(std::vector<CRPCHandlerEntry>& v);

#endif // OSTRINE_RPC_RPCTABLE_H
