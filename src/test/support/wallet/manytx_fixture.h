// A wallet of many transactions for the history figures and the GUI models: an in-memory wallet
// of fixture keys 10..13 filled through the wallet's own AddToWalletIfInvolvingMe, over a chain
// of real block headers in the block index (no node core, no files). Each block carries a
// coinbase (the wallet's in every fourth block) and the cycle received, sent, to self, received;
// the last transactions are unconfirmed. Used from one thread (the test's or the benchmark's
// GUI thread); the index and the chain globals are emptied when it goes, as ChainFixture does.
#ifndef OSTRINE_TEST_SUPPORT_MANYTX_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_MANYTX_FIXTURE_H

#include <cstdint>
#include <memory>
#include <string>

#include "primitives/block.h"
#include "test/support/node/chain_fixture.h"
#include "wallet/wallet.h"

// The wallet's keys (keys_fixture.h) and their labels; key 12 takes the change, unlabelled.
const int MANYTX_KEY_MINED = 10; // coinbases and the second received output, label "mined"
const int MANYTX_KEY_RECEIVE = 11; // the first received output, label "receive"
const int MANYTX_KEY_CHANGE = 12; // change of payments and of payments to self, no label
const int MANYTX_KEY_SELF = 13; // payments to self, label "self"
const int MANYTX_KEY_SHOP = 2; // the foreign payee, a sending entry labelled "shop"
const int64_t MANYTX_FEE = 1000; // base units each payment leaves as fee
const unsigned int MANYTX_T0 = 1400000000; // time of block 0; blocks follow an hour apart

// What the wallet holds, by the kind each transaction was made as.
struct ManyTxCounts {
    int nReceived = 0;
    int nSent = 0;
    int nToSelf = 0;
    int nMined = 0;
    int nUnconfirmed = 0; // of those above, the ones in no block
    int Total() const { return nReceived + nSent + nToSelf + nMined; }
};

class ManyTxWallet
{
public:
    // nTransactions wallet transactions, the last nUnconfirmed of them in no block.
    explicit ManyTxWallet(int nTransactions = 10000, int nUnconfirmed = 400);
    ~ManyTxWallet();
    ManyTxWallet(const ManyTxWallet&) = delete;
    ManyTxWallet& operator=(const ManyTxWallet&) = delete;

    CWallet& Wallet() { return *pwallet; }
    const ManyTxCounts& Counts() const { return counts; }
    int TipHeight() const { return pindexTip->nHeight; }
    static unsigned int TimeAt(int nHeight) { return MANYTX_T0 + 3600u * (unsigned int)nHeight; }

    // One more block on the tip, with a foreign coinbase only: the best height moves by one and
    // every confirmed transaction gains a confirmation. Offered to the wallet like the others.
    void AddEmptyBlock();

private:
    ChainFixture chain; // first: the index outlives the wallet's records
    std::unique_ptr<CWallet> pwallet;
    CBlockIndex* pindexTip = nullptr;
    ManyTxCounts counts;
    int nForeign = 0; // foreign outpoints handed out
    CTransaction txReceived; // the last two-output receipt: the next payments spend from it

    CBlockIndex* Connect(const CBlock& block);
    void Offer(const CTransaction& tx, const CBlock* pblock);
    // Appends the cycle's transaction number n (0..3) to vtx; each spends from the received one
    // before it.
    void Cycle(int n, std::vector<CTransaction>& vtx, bool fConfirmed);
};

#endif // OSTRINE_TEST_SUPPORT_MANYTX_FIXTURE_H
