// The registered wallets and their dispatch, the transaction lookup and the chain position of
// Merkle transactions.
#include "node/walletregistry.h"

#include "node/main.h"
#include "node/txmempool.h"
#include "node/validation.h"
#include "util/streams.h"
#include "util/util.h"
#include "util/version.h"

// Passes node events to a process-wide set of wallets and works out where a transaction sits in
// the chain. The event functions loop over the set and call one virtual method on each wallet,
// while GetWalletTransaction stops at the first hit. GetTransaction consults the node's own stores
// instead. The CMerkleTx methods tie a transaction to its block: SetMerkleBranch records hash,
// position and branch, and GetDepthInMainChain checks them against the block index before it
// counts confirmations.
CCriticalSection cs_setpwalletRegistered;
std::set<CWalletInterface*> setpwalletRegistered;

// The set holds a bare pointer and never deletes it, so a wallet must be unregistered before it is
// destroyed.
void RegisterWallet(CWalletInterface* pwalletIn)
{
    LOCK(cs_setpwalletRegistered);
    setpwalletRegistered.insert(pwalletIn);
}

void UnregisterWallet(CWalletInterface* pwalletIn)
{
    LOCK(cs_setpwalletRegistered);
    setpwalletRegistered.erase(pwalletIn);
}

void SyncWithWallets(const uint256& hash, const CTransaction& tx, const CBlock* pblock, bool fUpdate)
{
    // The loop takes no registry lock, and neither do the other dispatchers: erasing a wallet
    // meanwhile could invalidate the iterator in use.
    for (CWalletInterface* pwallet : setpwalletRegistered)
        pwallet->AddToWalletIfInvolvingMe(hash, tx, pblock, fUpdate, false);
}

void SetBestChainWallets(const CBlockLocator& loc)
{
    for (CWalletInterface* pwallet : setpwalletRegistered)
        pwallet->SetBestChain(loc);
}

void UpdatedTransactionWallets(const uint256& hashTx)
{
    for (CWalletInterface* pwallet : setpwalletRegistered)
        pwallet->UpdatedTransaction(hashTx);
}

void PrintWallets(const CBlock& block)
{
    for (CWalletInterface* pwallet : setpwalletRegistered)
        pwallet->PrintWallet(block);
}

void InventoryWallets(const uint256& hash)
{
    for (CWalletInterface* pwallet : setpwalletRegistered)
        pwallet->CountRequest(hash);
}

void ResendWalletTransactions()
{
    for (CWalletInterface* pwallet : setpwalletRegistered)
        pwallet->ResendWalletTransactions();
}

bool GetWalletTransaction(const uint256& hashTx, CMerkleTx& wtx, bool& fFromMe)
{
    fFromMe = false;
    for (CWalletInterface* pwallet : setpwalletRegistered) {
        // A fresh flag for each wallet keeps a value written by one without the transaction from
        // reaching the caller.
        bool fWalletFromMe = false;
        if (pwallet->GetTransaction(hashTx, wtx, fWalletFromMe)) {
            fFromMe = fWalletFromMe;
            return true;
        }
    }
    return false;
}

bool GetTransaction(const uint256& hash, CTransaction& txOut, uint256& hashBlock, bool fAllowSlow)
{
    static const char* const pszSignature = "bool GetTransaction(const uint256&, CTransaction&, uint256&, bool)";
    CBlockIndex* pindexSlow = nullptr;
    {
        LOCK(cs_main);
        {
            LOCK(mempool.cs);
            if (mempool.lookup(hash, txOut))
                return true;
        }

        if (fTxIndex) {
            CDiskTxPos postx;
            // An id the index lacks falls through to the slow search, but once a position is
            // found, a read failure or a wrong id ends the lookup with false.
            if (pblocktree->ReadTxIndex(hash, postx)) {
                CAutoFile file(OpenBlockFile(postx, true), SERTYPE_DISK, CLIENT_VERSION_NUMBER);
                if (file.IsNull())
                    return error("%s() : deserialize or I/O error", pszSignature);
                CBlockHeader header;
                try {
                    file >> header;
                    // nTxOffset counts from the end of the header, so the seek starts where
                    // reading the header stopped.
                    if (fseek(file.Get(), postx.nTxOffset, SEEK_CUR) != 0)
                        return error("%s() : deserialize or I/O error", pszSignature);
                    file >> txOut;
                } catch (std::exception&) {
                    return error("%s() : deserialize or I/O error", pszSignature);
                }
                hashBlock = header.GetHash();
                if (txOut.GetHash() != hash)
                    return error("%s() : txid mismatch", pszSignature);
                return true;
            }
        }

        if (fAllowSlow) {
            CCoins coins;
            // A record with every output spent is what the tip's cache keeps until its next
            // flush deletes it: treated as none, so the answer does not depend on flush timing.
            if (!pcoinsTip->GetCoins(hash, coins) || coins.IsPruned())
                return false;
            if (coins.nHeight < 1)
                return false;
            pindexSlow = FindBlockByHeight(coins.nHeight);
            if (pindexSlow == nullptr)
                return false;
        }
    }

    // The block is read after the lock scope above has closed; the entry stays usable because
    // index entries are deleted only when the index is unloaded.
    if (pindexSlow) {
        CBlock block;
        if (block.ReadFromDisk(pindexSlow)) {
            for (const CTransaction& tx : block.vtx) {
                if (tx.GetHash() == hash) {
                    txOut = tx;
                    hashBlock = pindexSlow->GetBlockHash();
                    return true;
                }
            }
        }
    }
    return false;
}

CBlockIndex* CMerkleTx::BlockIndexEntry() const EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    // Both must match: the epoch rules out a pointer into an unloaded index, the hash one
    // remembered before hashBlock changed.
    if (nDepthMemoEpoch == nBlockIndexEpoch && hashDepthMemo == hashBlock)
        return pindexDepthMemo;
    std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.find(hashBlock);
    if (mi == mapBlockIndex.end())
        return nullptr; // not remembered: the block may enter the index later
    pindexDepthMemo = mi->second;
    hashDepthMemo = hashBlock;
    nDepthMemoEpoch = nBlockIndexEpoch;
    return pindexDepthMemo;
}

int CMerkleTx::SetMerkleBranch(const CBlock* pblock) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    CBlock blockTmp;
    if (pblock == nullptr) {
        CCoins coins;
        // Without a coin record, or an index entry at its height, pblock stays null and the depth
        // comes from the hashBlock already stored.
        if (pcoinsTip->GetCoins(GetHash(), coins)) {
            CBlockIndex* pindex = FindBlockByHeight(coins.nHeight);
            if (pindex) {
                if (!blockTmp.ReadFromDisk(pindex))
                    return 0;
                pblock = &blockTmp;
            }
        }
    }

    if (pblock) {
        hashBlock = pblock->GetHash();
        // The member itself is the loop counter, so it ends as the position found, or as
        // vtx.size() when nothing matched.
        for (nIndex = 0; nIndex < (int)pblock->vtx.size(); nIndex++)
            if (pblock->vtx[nIndex] == *(CTransaction*)this)
                break;
        if (nIndex == (int)pblock->vtx.size()) {
            // hashBlock keeps the block's hash here; the -1 is what makes GetDepthInMainChain
            // report 0.
            vMerkleBranch.clear();
            nIndex = -1;
            OutputDebugStringF("ERROR: SetMerkleBranch() : couldn't find tx in block\n");
            return 0;
        }
        vMerkleBranch = pblock->MerkleBranchOf(nIndex);
    }

    CBlockIndex* pindex = BlockIndexEntry();
    if (!pindex || !pindex->IsInMainChain())
        return 0;
    // The block itself counts: with the tip at height 100, a block at 100 gives 1 and one at 98
    // gives 3.
    return pindexBest->nHeight - pindex->nHeight + 1;
}

int CMerkleTx::GetDepthInMainChain(CBlockIndex*& pindexRet) const EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (hashBlock == 0 || nIndex == -1)
        return 0;
    CBlockIndex* pindex = BlockIndexEntry();
    if (!pindex || !pindex->IsInMainChain())
        return 0;
    // A successful check is remembered until Init or Unserialize clears the flag; a mismatch is
    // hashed again on the next call.
    if (!fMerkleVerified) {
        if (CBlock::CheckMerkleBranch(GetHash(), vMerkleBranch, nIndex) != pindex->hashMerkleRoot)
            return 0;
        fMerkleVerified = true;
    }
    pindexRet = pindex;
    return pindexBest->nHeight - pindex->nHeight + 1;
}

int CMerkleTx::GetBlocksToMaturity() const
{
    if (!IsCoinBase())
        return 0;
    // Depth 1 leaves 19 blocks, depth 20 leaves 0, and greater depths are clamped to 0. A coinbase
    // outside the main chain has depth 0 and needs all 20.
    return std::max(0, COINBASE_MATURITY - GetDepthInMainChain());
}

bool CMerkleTx::AcceptToMemoryPool(bool fCheckInputs, bool fLimitFree)
{
    CValidationState state;
    return CTransaction::AcceptToMemoryPool(state, fCheckInputs, fLimitFree);
}
