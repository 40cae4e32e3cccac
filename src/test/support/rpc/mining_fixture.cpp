/*
 * Builds the state in which mining commands run on the linear fixture chain, and helps tests fill
 * the pool and edit work texts. SetUp points the globals pwalletMain and pMiningKey at objects the
 * fixture owns, and TearDown withdraws them before those objects go. The pool helpers spend
 * coinbases of that chain.
 */
#include "test/support/rpc/mining_fixture.h"

#include <algorithm>

#include "node/main.h"
#include "rpc/rpcserver.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/node/chainfiles_fixture.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

bool FixtureReserveKey::GetReservedKey(CPubKey& pubkey)
{
    if (nKey < 0)
        return false;
    pubkey = FixtureKey(nKey).GetPubKey();
    return true;
}

void MiningRPCTest::SetUp()
{
    WalletFileTest::SetUp();
    SetMockTime(StartTime());
    savedFlags = COINBASE_FLAGS;
    COINBASE_FLAGS = CScript() << std::vector<unsigned char>{'/', 'P', '2', 'S', 'H', '/'};
    env = std::make_unique<NodeEnv>();
    NodeEnv::ProcessAll(LinearChain());
    mempool.clear();
    pwalletMain = pwallet.get();
    pMiningKey = &key;
    peer = std::make_unique<ListedPeer>();
}

void MiningRPCTest::TearDown()
{
    peer.reset();
    pMiningKey = nullptr;
    pwalletMain = nullptr;
    mempool.clear();
    env.reset();
    COINBASE_FLAGS = savedFlags;
    SetMockTime(0);
    WalletFileTest::TearDown();
}

int64_t MiningRPCTest::StartTime() { return (int64_t)LinearChain().back().nTime + 100; }

bool MiningRPCTest::AcceptToPool(const CTransaction& txIn)
{
    CTransaction tx = txIn;
    LOCK(cs_main);
    CValidationState state;
    return tx.AcceptToMemoryPool(state, true, true, nullptr);
}

const CTransaction& MiningRPCTest::LinearCoinbase(int h) { return LinearChain()[h - 1].vtx[0]; }

const CTransaction& MiningRPCTest::SpendableCoinbase(int nSkip)
{
    LOCK(cs_main);
    // Twenty blocks must lie above the coinbase: with the tip at 60, h runs from 1 to 40. nSkip
    // drops only for a coinbase that is still unspent, so nSkip 1 passes over the first usable one
    // and returns the second.
    for (int h = 1; h + 20 <= nBestHeight; h++) {
        CCoins coins;
        if (pcoinsTip->GetCoins(LinearCoinbase(h).GetHash(), coins) && coins.IsAvailable(0) && nSkip-- == 0)
            return LinearCoinbase(h);
    }
    ADD_FAILURE() << "too few spendable coinbases";
    return LinearCoinbase(1);
}

namespace {

void ReverseWords(std::vector<unsigned char>& vch)
{
    // Bytes 01 02 03 04 become 04 03 02 01. A second pass restores them, which is how WithNonce
    // gets back to the handed-out order.
    for (size_t i = 0; i + 4 <= vch.size(); i += 4)
        std::reverse(vch.begin() + i, vch.begin() + i + 4);
}

} // namespace

std::vector<unsigned char> HeaderOfWork(const std::string& strData, bool fWordsReversed)
{
    std::vector<unsigned char> vch = ParseHex(strData);
    if (vch.size() != 128)
        return std::vector<unsigned char>();
    if (fWordsReversed)
        ReverseWords(vch);
    vch.resize(80);
    return vch;
}

std::string WithNonce(const std::string& strData, bool fWordsReversed, uint32_t nNonce)
{
    std::vector<unsigned char> vch = ParseHex(strData);
    if (fWordsReversed)
        ReverseWords(vch);
    // The nonce fills header bytes 76 to 79, lowest byte first: 0x01020304 is stored as 04 03 02
    // 01. A text too short for it makes at() throw.
    for (int i = 0; i < 4; i++)
        vch.at(76 + i) = (unsigned char)(nNonce >> (8 * i));
    if (fWordsReversed)
        ReverseWords(vch);
    return HexStr(vch.begin(), vch.end());
}

void MiningRPCTest::PoolParentAndChildren(int nChildren, int64_t nFee)
{
    const CTransaction& coinbase = SpendableCoinbase();
    // With a coinbase of 100, a fee of 2 and two children, the parent's outputs are 49 each and
    // each child sends on 47. The parent enters the pool first, since the children spend its
    // outputs.
    const int64_t nEach = (coinbase.vout[0].nValue - nFee) / nChildren;
    const CTransaction parent = SpendFixtureOutput(coinbase, 0, std::vector<CTxOut>(nChildren, CTxOut(nEach, FixtureP2PKH(1))));
    ASSERT_TRUE(AcceptToPool(parent));
    for (int i = 0; i < nChildren; i++)
        ASSERT_TRUE(AcceptToPool(SpendFixtureOutput(parent, i, nEach - nFee, 2))) << i;
}
