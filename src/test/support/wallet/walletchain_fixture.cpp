#include "test/support/wallet/walletchain_fixture.h"

#include "test/support/node/chainfiles_fixture.h"

const std::vector<CBlock>& WalletChain()
{
    static const std::vector<CBlock> v = Blocks("chainwallet.txt");
    return v;
}

const std::vector<CBlock>& WalletForkChain()
{
    static const std::vector<CBlock> v = Blocks("chainwalletfork.txt");
    return v;
}
