// The mining commands: the built-in miners (getgenerate, setgenerate, gethashespersec,
// getmininginfo), work for external miners in two header forms (getwork, getwork2) and the
// block-template protocol (getblocktemplate, submitblock). Every handler runs under cs_main and
// the wallet's lock, taken by the dispatcher; that lock also serialises every use of the work
// and template caches, which have none of their own.
#include "rpc/rpcblockchain.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"
#include "rpc/rpctable.h"
#include "rpc/rpcutil.h"

#include "crypto/bignum.h"
#include "net/node.h"
#include "node/main.h"
#include "node/miner.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "util/streams.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace json;

namespace {

// ---- What the work and template commands share ----

// A peer and a synchronised chain, in this order.
void EnsureReadyForWork()
{
    {
        LOCK(cs_vNodes);
        if (vNodes.empty())
            throw JSONRPCError(ERR_NOT_CONNECTED, "Dazuzedezuv is not connected!");
    }
    if (IsInitialBlockDownload())
        throw JSONRPCError(ERR_IN_INITIAL_DOWNLOAD, "Dazuzedezuv is downloading blocks...");
}

// The payout key; the console of a node started without -server has none.
CReserveKeyInterface& MiningKey()
{
    if (pMiningKey == nullptr)
        throw JSONRPCError(ERR_WALLET, "Error: no mining key (start with -server)");
    return *pMiningKey;
}

// A new template paying the mining key (the caller owns it). A key that yields no public key (a
// locked wallet whose pool is empty) is told apart from a failed allocation.
CBlockTemplate* NewTemplate(CReserveKeyInterface& key)
{
    CBlockTemplate* pblocktemplate = CreateNewBlock(key);
    if (pblocktemplate == nullptr) {
        CPubKey pubkey;
        if (!key.GetReservedKey(pubkey))
            throw JSONRPCError(ERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
        throw JSONRPCError(ERR_OUT_OF_MEMORY, "Out of memory");
    }
    return pblocktemplate;
}

std::string TargetHexLittleEndian(unsigned int nBits)
{
    const uint256 hashTarget = CBigNum().SetCompact(nBits).getuint256();
    return HexStr(hashTarget.begin(), hashTarget.end());
}

void ReverseWordBytes(std::vector<unsigned char>& vch)
{
    for (size_t i = 0; i + 4 <= vch.size(); i += 4)
        std::reverse(vch.begin() + i, vch.begin() + i + 4);
}

uint32_t ReadLE32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// ---- getwork and getwork2 ----

// The work cache of one getwork command; getwork and getwork2 each hold one as a function
// static, so work handed out by one is unknown to the other. Guarded by the dispatcher's cs_main.
struct CWorkCache {
    // Every header handed out since the last tip change: its block and the coinbase input script
    // the block had when this Merkle root was computed.
    std::map<uint256, std::pair<CBlock*, CScript> > mapNewBlock;
    // Every template made since the last tip change (owned).
    std::vector<CBlockTemplate*> vNewBlockTemplate;
    // The tip the current template was built on; null while a new one is being made.
    CBlockIndex* pindexPrev = nullptr;
    // nTransactionsUpdated and GetTime() when the current template was started.
    unsigned int nTransactionsUpdatedLast = 0;
    int64_t nStart = 0;
    CBlockTemplate* pblocktemplate = nullptr;
    unsigned int nExtraNonce = 0;

    CWorkCache() = default;
    CWorkCache(const CWorkCache&) = delete;
    CWorkCache& operator=(const CWorkCache&) = delete;
    ~CWorkCache() { DeleteTemplates(); }

    void DeleteTemplates()
    {
        for (CBlockTemplate* p : vNewBlockTemplate)
            delete p;
        vNewBlockTemplate.clear();
    }
};

// The next header to work on: a new template when the tip changed, or when the pool changed and
// the current one is more than 60 s old; then a fresh time and extra nonce, remembered under the
// new Merkle root. The template keeps its transaction ids and the coinbase's branch, so the root
// costs the coinbase's hash and the branch, not the whole tree.
CBlock* NextWork(CWorkCache& c, CReserveKeyInterface& key) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    if (c.pindexPrev != pindexBest || (nTransactionsUpdated != c.nTransactionsUpdatedLast && GetTime() - c.nStart > 60)) {
        if (c.pindexPrev != pindexBest) {
            // A rebuild for new transactions keeps older work submittable until the tip moves.
            c.mapNewBlock.clear();
            c.DeleteTemplates();
            c.pblocktemplate = nullptr;
        }
        c.pindexPrev = nullptr; // a failure below forces a rebuild next time
        c.nTransactionsUpdatedLast = nTransactionsUpdated;
        CBlockIndex* pindexPrevNew = pindexBest;
        c.nStart = GetTime();
        c.pblocktemplate = NewTemplate(key);
        c.vNewBlockTemplate.push_back(c.pblocktemplate);
        c.pindexPrev = pindexPrevNew;
    }
    CBlock* pblock = &c.pblocktemplate->block;
    pblock->UpdateTime(c.pindexPrev);
    pblock->nNonce = 0;
    IncrementExtraNonce(c.pblocktemplate, c.pindexPrev, c.nExtraNonce);
    c.mapNewBlock[pblock->hashMerkleRoot] = std::make_pair(pblock, pblock->vtx[0].vin[0].scriptSig);
    return pblock;
}

// Puts a solved header's time and nonce into the cached block it names and submits that block;
// false when the Merkle root is unknown or the node core does not take the block. getwork's form
// has the bytes of every 32-bit word reversed.
bool SubmitWork(CWorkCache& c, const std::string& strData, bool fWordsReversed, CReserveKeyInterface& key)
{
    std::vector<unsigned char> vchData = ParseHex(strData);
    if (vchData.size() != 128)
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid parameter");
    if (fWordsReversed)
        ReverseWordBytes(vchData);

    uint256 hashMerkleRoot;
    memcpy(hashMerkleRoot.begin(), &vchData[36], 32);
    std::map<uint256, std::pair<CBlock*, CScript> >::iterator it = c.mapNewBlock.find(hashMerkleRoot);
    if (it == c.mapNewBlock.end())
        return false;
    CBlock* pblock = it->second.first;
    pblock->nTime = ReadLE32(&vchData[68]);
    pblock->nNonce = ReadLE32(&vchData[76]);
    pblock->vtx[0].vin[0].scriptSig = it->second.second;
    pblock->hashMerkleRoot = pblock->BuildMerkleTree();
    return CheckWork(pblock, *pwalletMain, key);
}

// The payout key of the getwork commands, which also need the wallet that marks it used.
CReserveKeyInterface& WorkMiningKey()
{
    CReserveKeyInterface& key = MiningKey();
    if (pwalletMain == nullptr)
        throw JSONRPCError(ERR_WALLET, "Error: no mining key (start with -server)");
    return key;
}

// What getwork and getwork2 do after their usage test, each with its own cache and header form:
// a submission's result, or the next header as formatted.
Value ServeWork(const Array& params, CWorkCache& cache, bool fWordsReversed, Object (*format)(CBlock*))
{
    // Only commands call it, and the command table runs them with cs_main held.
    AssertLockHeld(cs_main);
    EnsureReadyForWork();
    CReserveKeyInterface& key = WorkMiningKey();
    if (params.size() > 0)
        return SubmitWork(cache, params[0].get_str(), fWordsReversed, key);
    return format(NextWork(cache, key));
}

// getwork's form: the padded buffers with every word byte-reversed, and the midstate.
Object WorkWithMidstate(CBlock* pblock)
{
    char pmidstate[32];
    char pdata[128];
    char phash1[64];
    FormatHashBuffers(pblock, pmidstate, pdata, phash1);
    Object result;
    result.push_back(Pair("midstate", HexStr(pmidstate, pmidstate + sizeof(pmidstate))));
    result.push_back(Pair("data", HexStr(pdata, pdata + sizeof(pdata))));
    result.push_back(Pair("hash1", HexStr(phash1, phash1 + sizeof(phash1))));
    result.push_back(Pair("target", TargetHexLittleEndian(pblock->nBits)));
    return result;
}

// getwork2's form: the header bytes as serialized, then zeros to 128 bytes.
Object WorkAsSerialized(CBlock* pblock)
{
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << *(CBlockHeader*)pblock;
    std::vector<unsigned char> vchData(ss.begin(), ss.end());
    vchData.resize(128, 0);
    Object result;
    result.push_back(Pair("data", HexStr(vchData.begin(), vchData.end())));
    result.push_back(Pair("target", TargetHexLittleEndian(pblock->nBits)));
    return result;
}

Value getwork(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("getwork [data]\n"
                                 "If [data] is not specified, returns formatted hash data to work on:\n"
                                 "  \"midstate\" : precomputed hash state after hashing the first half of the data (DEPRECATED)\n"
                                 "  \"data\" : block data\n"
                                 "  \"hash1\" : formatted hash buffer for second hash (DEPRECATED)\n"
                                 "  \"target\" : little endian hash target\n"
                                 "If [data] is specified, tries to solve the block and returns true if it was successful.");
    static CWorkCache cache;
    return ServeWork(params, cache, true, &WorkWithMidstate);
}

Value getwork2(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("getwork2 [data]\n"
                                 "If [data] is not specified, returns formatted hash data to work on:\n"
                                 "  \"data\" : block data\n"
                                 "  \"target\" : little endian hash target\n"
                                 "If [data] is specified, tries to solve the block and returns true if it was successful.");
    static CWorkCache cache;
    return ServeWork(params, cache, false, &WorkAsSerialized);
}

// ---- The built-in miners ----

Value getgenerate(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getgenerate\n"
                                 "Returns true or false.");
    return GetBoolArg("-gen", false);
}

Value setgenerate(const Array& params, bool fHelp)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("setgenerate <generate> [genproclimit]\n"
                                 "<generate> is true or false to turn generation on or off.\n"
                                 "Generation is limited to [genproclimit] processors, -1 is unlimited.");
    bool fGenerate = params[0].get_bool();
    if (params.size() > 1) {
        const int nGenProcLimit = params[1].get_int();
        SetArg("-genproclimit", strprintf("%d", nGenProcLimit));
        if (nGenProcLimit == 0)
            fGenerate = false;
    }
    SetArg("-gen", fGenerate ? "1" : "0");
    GenerateTalvanes(fGenerate, pwalletMain);
    return Value::null;
}

Value gethashespersec(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("gethashespersec\n"
                                 "Returns a recent hashes per second performance measurement while generating.");
    // The miners restart their interval every 4 s while they run.
    if (GetTimeMillis() - nHPSTimerStart > 8000)
        return (int64_t)0;
    return (int64_t)dHashesPerSec;
}

Value getmininginfo(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 0)
        throw std::runtime_error("getmininginfo\n"
                                 "Returns an object containing mining-related information.");
    Object obj;
    obj.push_back(Pair("blocks", (int)nBestHeight));
    obj.push_back(Pair("currentblocksize", (uint64_t)nLastBlockSize));
    obj.push_back(Pair("currentblocktx", (uint64_t)nLastBlockTx));
    obj.push_back(Pair("difficulty", (double)GetDifficulty()));
    obj.push_back(Pair("errors", GetWarnings("statusbar")));
    obj.push_back(Pair("generate", GetBoolArg("-gen", false)));
    obj.push_back(Pair("genproclimit", (int)GetArg("-genproclimit", (int64_t)-1)));
    obj.push_back(Pair("hashespersec", gethashespersec(params, false)));
    obj.push_back(Pair("pooledtx", (uint64_t)mempool.size()));
    obj.push_back(Pair("testnet", fTestNet));
    return obj;
}

// ---- The block-template protocol ----

// Refuses every mode of getblocktemplate's request object but "template" (also the mode when the
// object names none, or null).
void CheckTemplateMode(const Array& params)
{
    std::string strMode = "template";
    if (params.size() > 0) {
        const Object& oparam = params[0].get_obj();
        const Value& modeval = find_value(oparam, "mode");
        if (modeval.type() == str_type)
            strMode = modeval.get_str();
        else if (modeval.type() != null_type)
            throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid mode");
    }
    if (strMode != "template")
        throw JSONRPCError(ERR_INVALID_PARAMETER, "Invalid mode");
}

// The template's transactions but the coinbase, each with the 1-based positions of the earlier
// template transactions its inputs spend.
Array TemplateTransactions(CBlockTemplate& templ)
{
    Array transactions;
    std::map<uint256, int64_t> mapTxIndex;
    const std::vector<uint256>& vTxHashes = TemplateTxHashes(templ);
    for (size_t i = 0; i < templ.block.vtx.size(); i++) {
        const CTransaction& tx = templ.block.vtx[i];
        const uint256& txHash = vTxHashes[i];
        mapTxIndex[txHash] = (int64_t)i;
        if (tx.IsCoinBase())
            continue;

        Object entry;
        CDataStream ssTx(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ssTx << tx;
        entry.push_back(Pair("data", HexStr(ssTx.begin(), ssTx.end())));
        entry.push_back(Pair("hash", txHash.GetHex()));
        Array deps;
        for (const CTxIn& in : tx.vin) {
            std::map<uint256, int64_t>::const_iterator it = mapTxIndex.find(in.prevout.hash);
            if (it != mapTxIndex.end())
                deps.push_back(it->second);
        }
        entry.push_back(Pair("depends", deps));
        entry.push_back(Pair("fee", templ.vFeePerTx[i]));
        entry.push_back(Pair("sigops", templ.vSigOpsPerTx[i]));
        transactions.push_back(entry);
    }
    return transactions;
}

Value getblocktemplate(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() > 1)
        throw std::runtime_error("getblocktemplate [params]\n"
                                 "Returns data needed to construct a block to work on:\n"
                                 "  \"version\" : block version\n"
                                 "  \"previousblockhash\" : hash of current highest block\n"
                                 "  \"transactions\" : contents of non-coinbase transactions that should be included in the next block\n"
                                 "  \"coinbaseaux\" : data that should be included in coinbase\n"
                                 "  \"coinbasevalue\" : maximum allowable input to coinbase transaction, including the generation award and transaction fees\n"
                                 "  \"target\" : hash target\n"
                                 "  \"mintime\" : minimum timestamp appropriate for next block\n"
                                 "  \"curtime\" : current timestamp\n"
                                 "  \"mutable\" : list of ways the block template may be changed\n"
                                 "  \"noncerange\" : range of valid nonces\n"
                                 "  \"sigoplimit\" : limit of sigops in blocks\n"
                                 "  \"sizelimit\" : limit of block size\n"
                                 "  \"bits\" : compressed target of next block\n"
                                 "  \"height\" : height of the next block\n"
                                 "See the published block-template protocol specification.");
    CheckTemplateMode(params);
    EnsureReadyForWork();
    CReserveKeyInterface& key = MiningKey();

    // The template cache, guarded by the dispatcher's cs_main: one template, rebuilt for a new tip
    // or, more than 5 s after the last build, for a changed pool. Its "transactions" entries
    // (serialised, hashed, with their dependencies) stay with it: nothing but the header's time
    // and nonce changes between rebuilds.
    static CBlockIndex* pindexPrev = nullptr;
    static unsigned int nTransactionsUpdatedLast = 0;
    static int64_t nStart = 0;
    static CBlockTemplate* pblocktemplate = nullptr;
    static Array aTransactions;
    static Array aMutable;

    if (pindexPrev != pindexBest || (nTransactionsUpdated != nTransactionsUpdatedLast && GetTime() - nStart > 5)) {
        CBlockIndex* pindexPrevNew = pindexBest;
        pindexPrev = nullptr; // a failure below forces a rebuild next time
        nTransactionsUpdatedLast = nTransactionsUpdated;
        nStart = GetTime();
        delete pblocktemplate;
        pblocktemplate = nullptr;
        aTransactions.clear();
        pblocktemplate = NewTemplate(key);
        aTransactions = TemplateTransactions(*pblocktemplate);
        pindexPrev = pindexPrevNew;
    }
    CBlock* pblock = &pblocktemplate->block;
    pblock->UpdateTime(pindexPrev);
    pblock->nNonce = 0;

    Object aux;
    aux.push_back(Pair("flags", HexStr(COINBASE_FLAGS.begin(), COINBASE_FLAGS.end())));
    const uint256 hashTarget = CBigNum().SetCompact(pblock->nBits).getuint256();
    if (aMutable.empty()) {
        aMutable.push_back("time");
        aMutable.push_back("transactions");
        aMutable.push_back("prevblock");
    }

    Object result;
    result.push_back(Pair("version", pblock->nVersion));
    result.push_back(Pair("previousblockhash", pblock->hashPrevBlock.GetHex()));
    result.push_back(Pair("transactions", aTransactions));
    result.push_back(Pair("coinbaseaux", aux));
    result.push_back(Pair("coinbasevalue", (int64_t)pblock->vtx[0].vout[0].nValue));
    result.push_back(Pair("target", hashTarget.GetHex()));
    result.push_back(Pair("mintime", (int64_t)pindexPrev->GetMedianTimePast() + 1));
    result.push_back(Pair("mutable", aMutable));
    result.push_back(Pair("noncerange", "00000000ffffffff"));
    result.push_back(Pair("sigoplimit", (int64_t)MAX_BLOCK_SIGOPS));
    result.push_back(Pair("sizelimit", (int64_t)MAX_BLOCK_SIZE));
    result.push_back(Pair("curtime", (int64_t)pblock->nTime));
    result.push_back(Pair("bits", HexBits(pblock->nBits)));
    result.push_back(Pair("height", (int64_t)(pindexPrev->nHeight + 1)));
    return result;
}

Value submitblock(const Array& params, bool fHelp)
{
    // The command table runs this command with cs_main held.
    AssertLockHeld(cs_main);
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("submitblock <hex data> [optional-params-obj]\n"
                                 "[optional-params-obj] parameter is currently ignored.\n"
                                 "Attempts to submit new block to network.\n"
                                 "See the published block-template protocol specification.");
    const std::vector<unsigned char> vchBlock = ParseHex(params[0].get_str());
    CDataStream ssBlock(vchBlock, SERTYPE_NETWORK, PROTOCOL_VERSION);
    CBlock block;
    try {
        ssBlock >> block;
    } catch (const std::exception&) {
        throw JSONRPCError(ERR_DECODE, "Block decode failed");
    }
    CValidationState state;
    if (!ProcessBlock(state, nullptr, &block))
        return "rejected";
    return Value::null;
}

} // namespace

void RegisterMiningRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"getgenerate", &getgenerate});
    v.push_back({"setgenerate", &setgenerate});
    v.push_back({"gethashespersec", &gethashespersec});
    v.push_back({"getmininginfo", &getmininginfo});
    v.push_back({"getwork", &getwork});
    v.push_back({"getwork2", &getwork2});
    v.push_back({"getblocktemplate", &getblocktemplate});
    v.push_back({"submitblock", &submitblock});
}
