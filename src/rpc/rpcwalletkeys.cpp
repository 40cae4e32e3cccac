// The key and message-signing commands: dumpprivkey, importprivkey, makekeypair, signmessage,
// verifymessage, keypoolrefill and backupwallet. Handlers run with cs_main and
// pwalletMain->cs_wallet held by the dispatcher.
#include "rpc/rpcwallet.h"
#include "rpc/rpcwalletlock.h"
#include "rpc/talvanerpc.h"

void RegisterWalletKeyRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    (void)v;
}
