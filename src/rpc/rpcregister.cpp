// The command files of the table: each adds its handlers here, in the order of its commands in
// the table.
#include "rpc/rpctable.h"

void RegisterRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    RegisterControlRPCCommands(v);
    RegisterBlockchainRPCCommands(v);
    RegisterNetRPCCommands(v);
    RegisterRawTransactionRPCCommands(v);
    RegisterWalletRPCCommands(v);
    RegisterWalletSendRPCCommands(v);
    RegisterWalletListRPCCommands(v);
    RegisterWalletKeyRPCCommands(v);
    RegisterWalletLockRPCCommands(v);
    RegisterMiningRPCCommands(v);
    RegisterCheckpointRPCCommands(v);
}
