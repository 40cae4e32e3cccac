// The committed wallet chain of the test network (src/test/data/chainwallet.txt and its fork
// chainwalletfork.txt, mined once by "tools/minechains <dir> wallet"; tests never mine): the
// layout the tool builds and the tests rely on, and the wallet keys it pays. Constants only;
// test/support/wallet/walletchain_fixture.h reads the files.
//
// Blocks 1..60 on the genesis block, 40 s apart (blocks 46..50 each a day after the one before),
// coinbases of 300,000 coins to foreign key 0 except:
//   block  2  coinbase to wallet key 10, spent by block 25;
//   block 22  foreign key 0 fans a coinbase out into 200 outputs of 10,000 units to key 1;
//   block 23  200 transactions, each paying one of those 10,000 units to wallet key 11;
//   block 25  the wallet spends block 2's coinbase: 100,000 coins to foreign key 2, the rest to
//             wallet key 12, which carries no label (change), no fee;
//   block 41  coinbase to wallet key 10: depth 20 at the tip, mature;
//   block 42  coinbase to wallet key 10: depth 19 at the tip, immature;
//   blocks 55, 58, 60  foreign payments to wallet key 10 of 1,000, 2,000 and 8,000 coins
//             (6, 3 and 1 confirmations at the tip), each with change to key 0;
//   block 59  a foreign payment of 4,000 coins to wallet key 13 (2 confirmations).
// The fork: blocks 59..61 on block 58 with foreign coinbases only, one longer than the chain,
// so moving onto it leaves the payments of blocks 59 and 60 unconfirmed.
#ifndef OSTRINE_TEST_SUPPORT_WALLETCHAINLAYOUT_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_WALLETCHAINLAYOUT_FIXTURE_H

#include <algorithm>
#include <cstdint>

#include "test/support/core/chainbuilder_fixture.h"

const int64_t WCHAIN_COIN = 100000;
const int WCHAIN_TIP = 60;
const int WCHAIN_FORK_BASE = 58; // the fork builds on this block
const int WCHAIN_FORK_TIP = 61;

// Fixture key numbers (keys_fixture.h) of the wallet's keys.
const int WCHAIN_KEY_MAIN = 10; // coinbases and most foreign payments
const int WCHAIN_KEY_SMALL = 11; // the small coins
const int WCHAIN_KEY_CHANGE = 12; // change of the wallet's own spend, unlabelled
const int WCHAIN_KEY_FORKED = 13; // the payment the fork takes away
const int WCHAIN_KEY_FIRST = WCHAIN_KEY_MAIN;
const int WCHAIN_KEY_LAST = WCHAIN_KEY_FORKED;

const int WCHAIN_SPENT_COINBASE_HEIGHT = 2;
const int WCHAIN_FANOUT_HEIGHT = 22;
const int WCHAIN_SMALL_HEIGHT = 23;
const int WCHAIN_SMALL_COUNT = 200;
const int64_t WCHAIN_SMALL_VALUE = 10000;
const int WCHAIN_SPEND_HEIGHT = 25;
const int64_t WCHAIN_SPEND_PAYMENT = 100000 * WCHAIN_COIN;
const int64_t WCHAIN_SPEND_CHANGE = FIXTURE_BLOCK_VALUE - WCHAIN_SPEND_PAYMENT;
const int WCHAIN_MATURE_COINBASE_HEIGHT = 41;
const int WCHAIN_IMMATURE_COINBASE_HEIGHT = 42;
const int WCHAIN_FAR_FIRST = 46; // blocks 46..50 are each a day after the one before
const int WCHAIN_FAR_LAST = 50;

// A foreign payment to the wallet: its block, its value and the wallet key it pays.
struct WalletChainPayment {
    int nHeight;
    int64_t nValue;
    int nKey;
};
const WalletChainPayment WCHAIN_PAYMENTS[] = {
    {55, 1000 * WCHAIN_COIN, WCHAIN_KEY_MAIN},
    {58, 2000 * WCHAIN_COIN, WCHAIN_KEY_MAIN},
    {59, 4000 * WCHAIN_COIN, WCHAIN_KEY_FORKED},
    {60, 8000 * WCHAIN_COIN, WCHAIN_KEY_MAIN},
};

// The time of block nHeight of the wallet chain (the fork's blocks are one second later).
inline unsigned int WalletChainTimeAt(int nHeight)
{
    const int nFarDays = std::max(0, std::min(nHeight, WCHAIN_FAR_LAST) - (WCHAIN_FAR_FIRST - 1));
    return FixtureTimeAt(nHeight) + 86400u * (unsigned int)nFarDays;
}

#endif // OSTRINE_TEST_SUPPORT_WALLETCHAINLAYOUT_FIXTURE_H
