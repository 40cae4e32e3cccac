// Block connection and disconnection: applying a block's transactions to a coin view with the
// undo data that reverses them, and reversing them. Callers hold cs_main; deferred script checks
// run on the script-check threads until the block's verdict.
#include "node/main.h"
#include "node/scriptcheck.h"
#include "node/validation.h"
#include "node/walletregistry.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "util/version.h"

// Applies the block's transactions to the view in block order, collecting what each one spent, and
// moves the best block to pindex once every check and write has succeeded. A failure inside or
// after the loop leaves the view holding the transactions applied so far, with its best block
// still at the parent. With fJustCheck the view takes the coins too, but nothing is written, the
// best block stays put and no wallet is told.
bool CBlock::ConnectBlock(CValidationState& state, CBlockIndex* pindex, CCoinsViewCache& view, bool fJustCheck) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (!CheckBlock(state, !fJustCheck, !fJustCheck))
        return false;

    // Inputs are looked up in this view, so it must stand exactly at the parent block.
    assert(pindex->pprev == view.GetBestBlock());

    // Genesis only becomes the best block: its transactions are not applied, so its outputs never
    // enter the view and it gets no undo record.
    if (pindex->phashBlock != nullptr && GetHash() == hashGenesisBlock) {
        view.SetBestBlock(pindex);
        pindexGenesisBlock = pindex;
        return true;
    }

    // With an estimate of 1000, block 999 skips script checks and block 1000 runs them. The sigop,
    // input and coinbase value checks run at either height.
    const bool fScriptChecks = pindex->nHeight >= Checkpoints::GetTotalBlocksEstimate();

    // A template outside the index must not repeat the id of a transaction with unspent outputs.
    if (pindex->phashBlock == nullptr) {
        for (unsigned int i = 0; i < vtx.size(); i++) {
            const uint256 hash = GetTxHash(i);
            CCoins coins;
            // An id whose earlier outputs are all spent is pruned and may appear again.
            if (view.GetCoins(hash, coins) && !coins.IsPruned())
                return state.DoS(100, error("ConnectBlock() : tried to overwrite transaction"));
        }
    }

    unsigned int flags = VERIFY_NOCACHE;
    // The comparison is strict: a block timed exactly at the switch is still judged by the older
    // rules.
    if (GetBlockTime() > P2SH_SWITCH_TIME)
        flags |= VERIFY_P2SH;
    const bool fStrictPayToScriptHash = (flags & VERIFY_P2SH) != 0;

    CBlockUndo blockundo;
    CCheckQueueControl<CScriptCheck> control(fScriptChecks && nScriptCheckThreads ? &scriptcheckqueue : nullptr);

    const int64_t nStart = GetTimeMicros();
    int64_t nFees = 0;
    int nInputs = 0;
    unsigned int nSigOps = 0;
    // Offsets start just past the transaction count and leave out the header. With 300
    // transactions the count takes 3 bytes, so the first lies at offset 3 and, if it is 200 bytes
    // long, the second at 203.
    CDiskTxPos pos(pindex->GetBlockPos(), CompactSizeLength(vtx.size()));
    std::vector<std::pair<uint256, CDiskTxPos> > vPos;
    vPos.reserve(vtx.size());
    for (unsigned int i = 0; i < vtx.size(); i++) {
        const CTransaction& tx = vtx[i];
        nInputs += tx.vin.size();
        nSigOps += tx.GetLegacySigOpCount();
        if (nSigOps > MAX_BLOCK_SIGOPS)
            return state.DoS(100, error("ConnectBlock() : too many sigops"));

        if (!tx.IsCoinBase()) {
            // The view already holds the effects of earlier transactions in this block. A spend of
            // an output created in the same block therefore works only if its parent comes first,
            // and a second spend of one output fails here.
            if (!tx.HaveInputs(view))
                return state.DoS(100, error("ConnectBlock() : inputs missing/spent"));
            if (fStrictPayToScriptHash) {
                // Counting P2SH operations needs the outputs being spent, so this follows
                // HaveInputs. The total is tested again because it may have grown past the limit.
                nSigOps += tx.GetP2SHSigOpCount(view);
                if (nSigOps > MAX_BLOCK_SIGOPS)
                    return state.DoS(100, error("ConnectBlock() : too many sigops"));
            }
            nFees += tx.GetValueIn(view) - tx.GetValueOut();

            std::vector<CScriptCheck> vChecks;
            // With script threads running, the checks are collected in vChecks and queued, so
            // success here is not yet a verdict on the scripts; control.Wait() gives that.
            if (!tx.CheckInputs(state, view, fScriptChecks, flags, nScriptCheckThreads ? &vChecks : nullptr))
                return false;
            control.Add(vChecks);
        }

        CTxUndo txundo;
        // Must follow the input checks, since it spends those inputs in the view. It also fills
        // txundo with what DisconnectBlock needs to bring them back.
        tx.UpdateCoins(state, view, txundo, pindex->nHeight, GetTxHash(i));
        // The coinbase spends nothing and gets no entry, so transaction i pairs with vTxUndo[i -
        // 1]. DisconnectBlock relies on this shift.
        if (!tx.IsCoinBase())
            blockundo.vTxUndo.push_back(txundo);

        vPos.push_back(std::make_pair(GetTxHash(i), pos));
        pos.nTxOffset += ::GetSerializeSize(tx, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    }
    const int64_t nTime = GetTimeMicros() - nStart;
    if (fBenchmark)
        OutputDebugStringF("- Connect %u transactions: %.2fms (%.3fms/tx, %.3fms/txin)\n", (unsigned)vtx.size(), 0.001 * nTime,
                           0.001 * nTime / vtx.size(), nInputs <= 1 ? 0 : 0.001 * nTime / (nInputs - 1));

    // Tested only after the loop because the limit depends on the fees of the whole block. A
    // coinbase may claim less than the limit.
    if (vtx[0].GetValueOut() > _GetBlockValue(pindex->nHeight, nFees))
        return state.DoS(100, error("ConnectBlock() : coinbase pays too much (actual=%lld vs limit=%lld)",
                                    (long long)vtx[0].GetValueOut(), (long long)_GetBlockValue(pindex->nHeight, nFees)));

    // Queued script checks must be finished before anything below records the block as valid.
    if (!control.Wait())
        return state.DoS(100, false);
    // Measured from the same start as nTime, so it includes the time spent connecting.
    const int64_t nTime2 = GetTimeMicros() - nStart;
    if (fBenchmark)
        OutputDebugStringF("- Verify %u txins: %.2fms (%.3fms/txin)\n", nInputs - 1, 0.001 * nTime2,
                           nInputs <= 1 ? 0 : 0.001 * nTime2 / (nInputs - 1));

    if (fJustCheck)
        return true;

    // A block that was connected before, then disconnected, already has its undo record and
    // validity level, so reconnecting it writes neither again.
    if (pindex->GetUndoPos().IsNull() || (pindex->nStatus & BLOCK_VALID_LEVEL_MASK) < BLOCK_VALID_SCRIPTS) {
        if (pindex->GetUndoPos().IsNull()) {
            CDiskBlockPos posUndo;
            if (!FindUndoPos(state, pindex->nFile, posUndo,
                             ::GetSerializeSize(blockundo, SERTYPE_DISK, CLIENT_VERSION_NUMBER) + 40))
                return error("ConnectBlock() : FindUndoPos failed");
            // The parent's hash goes in with the record; DisconnectBlock must pass the same hash
            // to read it back.
            if (!blockundo.WriteToDisk(posUndo, pindex->pprev->GetBlockHash())) {
                AbortNode(_("Failed to write undo data"));
                return state.Error();
            }
            // Position and flag are set only after the write succeeded, so the index never points
            // at undo data that failed to be written.
            pindex->nUndoPos = posUndo.nPos;
            pindex->nStatus |= BLOCK_HAVE_UNDO;
        }
        // Replaces only the validity level and keeps the other status bits, such as
        // BLOCK_HAVE_UNDO.
        pindex->nStatus = (pindex->nStatus & ~BLOCK_VALID_LEVEL_MASK) | BLOCK_VALID_SCRIPTS;
        CDiskBlockIndex blockindex(pindex);
        if (!pblocktree->WriteBlockIndex(blockindex)) {
            AbortNode(_("Failed to write block index"));
            return state.Error();
        }
    }

    if (fTxIndex && !pblocktree->WriteTxIndex(vPos)) {
        AbortNode(_("Failed to write transaction index"));
        return state.Error();
    }

    // Satisfies the assertion at the top of ConnectBlock for the next block.
    view.SetBestBlock(pindex);

    // Wallets hear of the block last, when no step here can still reject it.
    for (unsigned int i = 0; i < vtx.size(); i++)
        SyncWithWallets(GetTxHash(i), vtx[i], this, true);
    return true;
}

// Restores the view to the state before the block. Unusable undo data returns false at once,
// possibly with the view half changed. Lesser mismatches are repaired as far as possible and only
// mark the result unclean: with pfClean the method returns true and reports them there, without it
// they make the return value false.
bool CBlock::DisconnectBlock(CValidationState& /*state*/, CBlockIndex* pindex, CCoinsViewCache& view, bool* pfClean)
{
    assert(pindex == view.GetBestBlock());
    if (pfClean)
        *pfClean = false;

    bool fClean = true;
    // Only the first inconsistency is logged; later ones only keep the result unclean.
    auto inconsistent = [&fClean](const char* pszText) {
        if (fClean)
            error("%s", pszText);
        fClean = false;
    };

    CBlockUndo blockUndo;
    CDiskBlockPos pos = pindex->GetUndoPos();
    if (pos.IsNull())
        return error("DisconnectBlock() : no undo data available");
    if (!blockUndo.ReadFromDisk(pos, pindex->pprev->GetBlockHash()))
        return error("DisconnectBlock() : failure reading undo data");
    // Three transactions need two undo entries, as the coinbase has none.
    if (blockUndo.vTxUndo.size() + 1 != vtx.size())
        return error("DisconnectBlock() : block and undo data inconsistent");

    // Runs backwards so that spenders are undone before their parents. If transaction 2 spent an
    // output of transaction 1, that output is back in place before transaction 1 is compared and
    // removed.
    for (int i = (int)vtx.size() - 1; i >= 0; i--) {
        const CTransaction& tx = vtx[i];
        const uint256 hash = tx.GetHash();

        CCoins outs;
        if (!view.GetCoins(hash, outs)) {
            inconsistent("DisconnectBlock() : outputs still spent? database corrupted");
            outs = CCoins();
        }
        // After later spends are undone, the entry must equal what this transaction created at
        // this height.
        if (outs != CCoins(tx, pindex->nHeight))
            inconsistent("DisconnectBlock() : added transaction mismatch? database corrupted");
        // Storing an empty entry is how the transaction's outputs are removed.
        view.SetCoins(hash, CCoins());

        if (i > 0) {
            const CTxUndo& txundo = blockUndo.vTxUndo[i - 1];
            if (txundo.vPrevOut.size() != tx.vin.size())
                return error("DisconnectBlock() : transaction and undo data inconsistent");
            // Input order is reversed too. If inputs 0 and 1 took the last two outputs of one
            // transaction, the undo of input 1 carries the height and rebuilds the entry, and
            // input 0 then adds to it. Going forwards, input 0 would find no entry.
            for (int j = (int)tx.vin.size() - 1; j >= 0; j--) {
                const COutPoint& out = tx.vin[j].prevout;
                const CTxInUndo& undo = txundo.vPrevOut[j];
                CCoins coins;
                view.GetCoins(out.hash, coins);
                // A non-zero height marks a spend that emptied the entry, so its coinbase flag,
                // height and version must be restored as well. Zero means the entry should still
                // exist.
                if (undo.nHeight != 0) {
                    if (!coins.IsPruned())
                        inconsistent("DisconnectBlock() : undo data overwriting existing transaction");
                    coins = CCoins();
                    coins.fCoinBase = undo.fCoinBase;
                    coins.nHeight = undo.nHeight;
                    coins.nVersion = undo.nVersion;
                } else {
                    if (coins.IsPruned())
                        inconsistent("DisconnectBlock() : undo data adding output to missing transaction");
                }
                if (coins.IsAvailable(out.n))
                    inconsistent("DisconnectBlock() : undo data overwriting existing output");
                // Restoring output 4 into a list of two grows it to five; slots 2 and 3 stay
                // default-constructed.
                if (coins.vout.size() < out.n + 1)
                    coins.vout.resize(out.n + 1);
                coins.vout[out.n] = undo.txout;
                if (!view.SetCoins(out.hash, coins))
                    return error("DisconnectBlock() : cannot restore coin inputs");
            }
        }
    }

    // The index entry keeps its undo position and status, which lets a later ConnectBlock skip
    // those writes.
    view.SetBestBlock(pindex->pprev);

    if (pfClean) {
        *pfClean = fClean;
        return true;
    }
    return fClean;
}
