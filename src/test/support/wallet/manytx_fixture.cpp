/*
 * Extends a header chain one block at a time and offers each block's transactions to the wallet,
 * then offers further ones with no block until the requested total is reached. Cycle builds the
 * transactions and tallies them in counts, which both constructor loops test to know when to stop.
 * Its steps must run in order from a receipt, because txReceived hands that receipt's outputs on
 * to the two payments after it.
 */
#include "test/support/wallet/manytx_fixture.h"

#include "node/main.h"
#include "test/support/core/chainbuilder_fixture.h"
#include "test/support/core/keys_fixture.h"

namespace {

CDestination KeyDest(int n) { return FixtureKey(n).GetPubKey().GetID(); }

// The payees' scripts, made once: deriving a public key is the costly part of a fixture key.
const CScript& KeyScript(int nKey)
{
    static const std::vector<CScript> vScripts = [] {
        std::vector<CScript> v;
        // Index and key number coincide, 0 to 13, and at() below throws for a key outside that
        // range.
        for (int n = 0; n <= MANYTX_KEY_SELF; n++)
            v.push_back(FixtureP2PKH(n));
        return v;
    }();
    return vScripts.at(nKey);
}
CTxOut Pay(int64_t nValue, int nKey) { return CTxOut(nValue, KeyScript(nKey)); }

// A coinbase to foreign key 0 that names its height.
CTransaction Coinbase(int nHeight)
{
    CTransaction tx;
    tx.vin.resize(1);
    // The height sets apart coinbases that pay the same output.
    tx.vin[0].scriptSig = CScript() << nHeight << 0x4d;
    tx.vout.push_back(Pay(FIXTURE_BLOCK_VALUE, 0));
    return tx;
}

// The cycle of wallet transactions that every block (and the unconfirmed tail) repeats.
enum CycleKind { RECEIVE_TWO = 0, SEND = 1, TO_SELF = 2, RECEIVE_ONE = 3, CYCLE_LENGTH = 4 };

} // namespace

ManyTxWallet::ManyTxWallet(int nTransactions, int nUnconfirmed) : pwallet(new CWallet())
{
    for (int n = MANYTX_KEY_MINED; n <= MANYTX_KEY_SELF; n++)
        pwallet->AddKey(FixtureKey(n));
    // A wallet without file returns false from the label calls; the labels stand all the same.
    pwallet->SetAddressBookName(KeyDest(MANYTX_KEY_MINED), "mined");
    pwallet->SetAddressBookName(KeyDest(MANYTX_KEY_RECEIVE), "receive");
    pwallet->SetAddressBookName(KeyDest(MANYTX_KEY_SELF), "self");
    pwallet->SetAddressBookName(KeyDest(MANYTX_KEY_SHOP), "shop");

    pindexTip = chain.Add(nullptr, TimeAt(0));
    const int nConfirmed = nTransactions - nUnconfirmed;
    int nStep = 0;
    // A full pass adds four transactions, or five at heights 4, 8, 12 and so on, so four blocks
    // hold 17. With the defaults 9600 are confirmed: 564 rounds of four blocks give 9588 and three
    // more blocks the last 12, leaving the tip at height 2259.
    while (counts.Total() < nConfirmed) {
        const int nHeight = pindexTip->nHeight + 1;
        std::vector<CTransaction> vtx;
        const bool fMined = nHeight % 4 == 0;
        vtx.push_back(Coinbase(nHeight));
        if (fMined) {
            vtx[0].vout[0] = Pay(FIXTURE_BLOCK_VALUE, MANYTX_KEY_MINED);
            counts.nMined++;
        }
        // nStep runs on across blocks, so a cycle cut short here resumes at its next step in the
        // tail, and the total never passes nConfirmed.
        for (int n = 0; n < CYCLE_LENGTH && counts.Total() < nConfirmed; n++)
            Cycle(nStep++ % CYCLE_LENGTH, vtx, true);
        const CBlock block = MakeFixtureBlock(pindexTip->GetBlockHash(), TimeAt(nHeight), vtx);
        Connect(block);
        LOCK2(cs_main, pwallet->cs_wallet);
        for (const CTransaction& tx : block.vtx)
            Offer(tx, &block);
    }
    ChainFixture::Activate(pindexTip);

    // The unconfirmed tail continues the cycle, so its payments spend unconfirmed receipts.
    std::vector<CTransaction> vtx;
    while (counts.Total() < nTransactions) {
        vtx.clear();
        Cycle(nStep++ % CYCLE_LENGTH, vtx, false);
        LOCK2(cs_main, pwallet->cs_wallet);
        Offer(vtx.back(), nullptr);
    }
}

ManyTxWallet::~ManyTxWallet()
{
    pwallet.reset(); // before the chain fixture empties the index
}

CBlockIndex* ManyTxWallet::Connect(const CBlock& block)
{
    pindexTip = chain.AddHeader(pindexTip, block);
    return pindexTip;
}

void ManyTxWallet::Offer(const CTransaction& tx, const CBlock* pblock)
{
    pwallet->AddToWalletIfInvolvingMe(tx.GetHash(), tx, pblock);
}

void ManyTxWallet::Cycle(int n, std::vector<CTransaction>& vtx, bool fConfirmed)
{
    // Between 10000 and 970000, so that amounts vary from receipt to receipt. With nForeign at 0
    // the receipt pays 5010000 and 2010000, and the change is 2009000 after SEND and 1009000 after
    // TO_SELF.
    const int64_t nVary = (int64_t)(nForeign % 97 + 1) * 10000;
    CTransaction tx;
    switch (n) {
    case RECEIVE_TWO:
        tx.vin.push_back(CTxIn(COutPoint(uint256(7000000 + nForeign++), 0)));
        tx.vout = {Pay(50 * 100000 + nVary, MANYTX_KEY_RECEIVE), Pay(20 * 100000 + nVary, MANYTX_KEY_MINED),
                   Pay(3 * 100000, 0)};
        // SEND takes output 0 and TO_SELF output 1 of this copy, so the two never spend the same
        // coin; RECEIVE_ONE leaves it alone.
        txReceived = tx;
        counts.nReceived++;
        break;
    case SEND:
        tx.vin.push_back(CTxIn(COutPoint(txReceived.GetHash(), 0)));
        tx.vout = {Pay(30 * 100000, MANYTX_KEY_SHOP), Pay(txReceived.vout[0].nValue - 30 * 100000 - MANYTX_FEE, MANYTX_KEY_CHANGE)};
        counts.nSent++;
        break;
    case TO_SELF:
        tx.vin.push_back(CTxIn(COutPoint(txReceived.GetHash(), 1)));
        tx.vout = {Pay(10 * 100000, MANYTX_KEY_SELF), Pay(txReceived.vout[1].nValue - 10 * 100000 - MANYTX_FEE, MANYTX_KEY_CHANGE)};
        counts.nToSelf++;
        break;
    default:
        tx.vin.push_back(CTxIn(COutPoint(uint256(7000000 + nForeign++), 0)));
        tx.vout = {Pay(5 * 100000 + nVary, MANYTX_KEY_MINED)};
        counts.nReceived++;
        break;
    }
    if (!fConfirmed)
        counts.nUnconfirmed++;
    vtx.push_back(tx);
}

// The coinbase stays foreign even at a height divisible by four, so counts does not change.
void ManyTxWallet::AddEmptyBlock()
{
    const int nHeight = pindexTip->nHeight + 1;
    const CBlock block =
        MakeFixtureBlock(pindexTip->GetBlockHash(), TimeAt(nHeight), {Coinbase(nHeight)});
    Connect(block);
    ChainFixture::Activate(pindexTip);
    LOCK2(cs_main, pwallet->cs_wallet);
    Offer(block.vtx[0], &block);
}
