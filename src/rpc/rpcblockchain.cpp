// The commands that read the block chain, the memory pool and the coin set (getblockcount,
// getdifficulty, getrawmempool, getblockhash, getblock, gettxoutsetinfo, gettxout), settxfee, and
// the block forms the other command files share (GetDifficulty, blockToJSON). Every handler here
// runs under cs_main, taken by the dispatcher.
#include "rpc/rpcblockchain.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcrawtransaction.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"

#include "node/main.h"
#include "script/base58.h"
#include "script/script.h"
#include "util/strencodings.h"
#include "util/version.h"

#include <stdexcept>

using namespace json;

double GetDifficulty(const CBlockIndex* blockindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (blockindex == nullptr) {
        if (pindexBest == nullptr)
            return 1.0;
        blockindex = pindexBest;
    }
    // The top byte of nBits is an exponent in bytes, the low three bytes a mantissa. The mantissas
    // are divided first, then the exponent's distance from 30 is made up in steps of 256, so at
    // most one of the two loops runs.
    int nShift = (blockindex->nBits >> 24) & 0xff;
    double dDiff = (double)0x0000ffff / (double)(blockindex->nBits & 0x00ffffff);
    // The reference exponent is 30: 0x1e00ffff is difficulty 1.
    while (nShift < 30) {
        // A smaller exponent means a smaller target and so more work: 0x1d00ffff starts at 1.0
        // with nShift 29 and ends at 256.0.
        dDiff *= 256.0;
        nShift++;
    }
    while (nShift > 30) {
        dDiff *= 0.00390625;
        nShift--;
    }
    return dDiff;
}

// The index entry must be non-null and belong to this block: height, difficulty and neighbours are
// read from it, and nothing here compares the two.
Object blockToJSON(const CBlock& block, const CBlockIndex* blockindex) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    Object result;
    result.push_back(Pair("hash", block.GetHash().GetHex()));
    int nConfirmations = 0;
    if (!block.vtx.empty()) {
        // Depth is asked of a transaction, so the block's first one is linked to the block by its
        // merkle branch and answers for all of it. A block without transactions reports 0.
        CMerkleTx txGen(block.vtx[0]);
        txGen.SetMerkleBranch(&block);
        nConfirmations = txGen.GetDepthInMainChain();
    }
    result.push_back(Pair("confirmations", nConfirmations));
    result.push_back(Pair("size", (int)::GetSerializeSize(block, SERTYPE_NETWORK, PROTOCOL_VERSION)));
    result.push_back(Pair("height", blockindex->nHeight));
    result.push_back(Pair("version", block.nVersion));
    result.push_back(Pair("merkleroot", block.hashMerkleRoot.GetHex()));
    Array txs;
    for (const CTransaction& tx : block.vtx)
        txs.push_back(tx.GetHash().GetHex());
    result.push_back(Pair("tx", txs));
    result.push_back(Pair("time", block.GetBlockTime()));
    result.push_back(Pair("nonce", (uint64_t)block.nNonce));
    result.push_back(Pair("bits", HexBits(block.nBits)));
    result.push_back(Pair("difficulty", GetDifficulty(blockindex)));
    // Where there is no neighbour the key is left out rather than set to null, so a reader must
    // test for its presence.
    if (blockindex->pprev)
        result.push_back(Pair("previousblockhash", blockindex->pprev->GetBlockHash().GetHex()));
    if (blockindex->pnext)
        result.push_back(Pair("nextblockhash", blockindex->pnext->GetBlockHash().GetHex()));
    return result;
}

namespace {

// The number is the tip's height, the same upper bound getblockhash checks against: with blocks at
// heights 0 to 100 it is 100.
Value getblockcount(const Array& params, bool fHelp)
{
    // As in every handler below, a help request and a wrong parameter count both end in the usage
    // text thrown as an exception, before params is indexed.
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getblockcount\n"
                                 "Returns the number of blocks in the longest block chain.");
    return nBestHeight.load();
}

Value getdifficulty(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getdifficulty\n"
                                 "Returns the proof-of-work difficulty as a multiple of the minimum difficulty.");
    return GetDifficulty();
}

Value settxfee(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("settxfee <amount>\n"
                                 "<amount> is a real and is rounded to the nearest 0.00000001");
    int64_t nAmount = 0;
    // Zero is handled apart since AmountFromValue would refuse it. A refused value throws before
    // nTransactionFee is written, so the earlier fee stays.
    if (params[0].get_real() != 0.0)
        nAmount = AmountFromValue(params[0]); // rejects other values than positive amounts
    nTransactionFee = nAmount;
    return true;
}

Value getrawmempool(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getrawmempool\n"
                                 "Returns all transaction ids in memory pool.");
    std::vector<uint256> vtxid;
    mempool.queryHashes(vtxid);
    Array a;
    a.reserve(vtxid.size());
    for (const uint256& hash : vtxid)
        a.push_back(hash.ToString());
    return a;
}

Value getblockhash(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getblockhash <index>\n"
                                 "Returns hash of block in best-block-chain at <index>.");
    const int nHeight = params[0].get_int();
    // With a best height of 100, 0 and 100 pass while -1 and 101 throw. The lookup below is
    // dereferenced without a null test and relies on this check.
    if (nHeight < 0 || nHeight > nBestHeight)
        throw std::runtime_error("Block number out of range.");
    return FindBlockByHeight(nHeight)->GetBlockHash().GetHex();
}

Value getblock(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getblock <hash>\n"
                                 "Returns details of a block with given block-hash.");
    const std::string strHash = params[0].get_str();
    const uint256 hash(strHash);
    // Unlike operator[], find doesn't add a null entry to the shared index for an unknown hash.
    std::map<uint256, CBlockIndex*>::const_iterator it = mapBlockIndex.find(hash);
    if (it == mapBlockIndex.end())
        throw JSONRPCError(ERR_INVALID_ADDRESS_OR_KEY, "Block not found");
    CBlock block;
    // An entry whose block is missing or damaged on disk has nothing to describe.
    if (!block.ReadFromDisk(it->second))
        throw JSONRPCError(ERR_MISC, "Can't read block from disk");
    return blockToJSON(block, it->second);
}

Value gettxoutsetinfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("gettxoutsetinfo\n"
                                 "Returns statistics about the unspent transaction output set.");
    Object ret;
    CCoinsStats stats;
    // When the statistics can't be had, the reply is an empty object rather than an error.
    if (pcoinsTip->GetStats(stats)) {
        ret.push_back(Pair("height", (int64_t)stats.nHeight));
        ret.push_back(Pair("bestblock", stats.hashBlock.GetHex()));
        ret.push_back(Pair("transactions", stats.nTransactions));
        ret.push_back(Pair("txouts", stats.nTransactionOutputs));
        ret.push_back(Pair("bytes_serialized", stats.nSerializedSize));
        ret.push_back(Pair("hash_serialized", stats.hashSerialized.GetHex()));
        ret.push_back(Pair("total_amount", ValueFromAmount(stats.nTotalAmount)));
    }
    return ret;
}

// Null answers an unknown transaction, a spent output and an index out of range alike.
Value gettxout(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 2 || params.size() > 3)
        throw std::runtime_error("gettxout <txid> <n> [includemempool=true]\n"
                                 "Returns details about an unspent transaction output.");
    const uint256 hash(params[0].get_str());
    const int n = params[1].get_int();
    bool fMempool = true;
    if (params.size() > 2)
        fMempool = params[2].get_bool();

    CCoins coins;
    if (fMempool) {
        // The pool's lock spans the lookup and the pruning, so both see the same pool. coins is
        // declared outside this block and stays usable after the lock is released.
        LOCK(mempool.cs);
        CCoinsViewMemPool view(*pcoinsTip, mempool);
        if (!view.GetCoins(hash, coins))
            return Value::null;
        // Removes outputs that pool transactions already spend. Such an output gives null here,
        // but is still reported with includemempool false as long as the chain hasn't spent it.
        mempool.pruneSpent(hash, coins);
    } else if (!pcoinsTip->GetCoins(hash, coins)) {
        return Value::null;
    }
    // The sign is tested before the cast, which would turn -1 into 4294967295. Past this check n
    // is a valid index into vout.
    if (n < 0 || !coins.IsAvailable((unsigned int)n))
        return Value::null;

    const CBlockIndex* pindex = pcoinsTip->GetBestBlock();
    Object ret;
    ret.push_back(Pair("bestblock", pindex->GetBlockHash().GetHex()));
    // MEMPOOL_HEIGHT marks coins not yet in a block, hence 0. Otherwise the containing block
    // counts too: height 90 under a tip at 100 gives 100 - 90 + 1 = 11.
    ret.push_back(Pair("confirmations", coins.nHeight == MEMPOOL_HEIGHT ? 0 : pindex->nHeight - coins.nHeight + 1));
    ret.push_back(Pair("value", ValueFromAmount(coins.vout[n].nValue)));
    Object o;
    ScriptPubKeyToJSON(coins.vout[n].scriptPubKey, o);
    ret.push_back(Pair("scriptPubKey", o));
    ret.push_back(Pair("version", coins.nVersion));
    ret.push_back(Pair("coinbase", coins.fCoinBase));
    return ret;
}

} // namespace

// Names must match the client's conversion table where a parameter isn't a string: getblockhash,
// settxfee and gettxout read numbers or booleans, which the client would send as text without a
// matching row.
void RegisterBlockchainRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"getblockcount", &getblockcount});
    v.push_back({"getdifficulty", &getdifficulty});
    v.push_back({"getrawmempool", &getrawmempool});
    v.push_back({"getblock", &getblock});
    v.push_back({"getblockhash", &getblockhash});
    v.push_back({"settxfee", &settxfee});
    v.push_back({"gettxoutsetinfo", &gettxoutsetinfo});
    v.push_back({"gettxout", &gettxout});
}
