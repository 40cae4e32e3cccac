// The extra nonce, the getwork buffers, the submission of solved blocks and the miner threads,
// which scan nonces with the batch form of Hash9.
#include "node/miner.h"

#include <sys/resource.h>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <openssl/sha.h>

#include "crypto/hash9.h"
#include "node/main.h"
#include "net/node.h"
#include "util/streams.h"
#include "util/util.h"

// Turns block templates into solved blocks on background threads and supplies the buffers for
// external miners. GenerateTalvanes starts threads that loop in TalvaneMiner: take a template,
// stamp its coinbase, let ScanTemplate hash batches of nonces, and pass a solution to CheckWork,
// which submits it under cs_main. The threads share the hash meter and the last parent seen by the
// extra nonce code, while the reserved key and the extra nonce belong to one thread. Stopping only
// interrupts and detaches the threads, so a caller about to destroy the wallet must then call
// WaitForMinersToEnd.
std::atomic<double> dHashesPerSec(0);
std::atomic<int64_t> nHPSTimerStart(0);
std::atomic<int> nMinerRetryMillis(1000);

namespace {

CCriticalSection cs_hashPrevBlock;
uint256 hashPrevBlockExtraNonce;

// Headers hashed per call of the batch form: every header differs only in its nonce.
const unsigned int MINER_BATCH = 64;
// The last nonce a template tries (nonces advance by 2).
const uint32_t MINER_LAST_NONCE = 0xfffefffe;

std::atomic<int64_t> nHashCounter(0);
CCriticalSection cs_hashMeter;

// Adds a batch to the shared counter and closes the interval once it is over 4 seconds old. For
// example, 50,000 hashes in 5,000 ms give 10,000 per second, logged as 10 khash/s.
void CountHashes(int64_t nCount)
{
    if (nCount <= 0)
        return;
    if (nHPSTimerStart == 0) {
        nHPSTimerStart = GetTimeMillis();
        nHashCounter = 0;
        nCount--; // the attempt that starts the interval is not counted
    }
    nHashCounter += nCount;
    if (GetTimeMillis() - nHPSTimerStart > 4000) {
        LOCK(cs_hashMeter);
        const int64_t nNow = GetTimeMillis();
        // Checked again under the lock, because another thread may have closed the interval while
        // this one waited; without it the rate would be worked out from a freshly reset counter.
        if (nNow - nHPSTimerStart > 4000) {
            dHashesPerSec = 1000.0 * nHashCounter / (double)(nNow - nHPSTimerStart);
            nHPSTimerStart = nNow;
            nHashCounter = 0;
            OutputDebugStringF("hashmeter %6.0f khash/s\n", dHashesPerSec / 1000.0);
        }
    }
}

bool HavePeers()
{
    LOCK(cs_vNodes);
    return !vNodes.empty();
}

// A higher nice value means less processor time. The result of setpriority is not looked at, so a
// refused change simply leaves the priority as it was.
void SetMinerPriority(int nNice) { setpriority(PRIO_PROCESS, 0, nNice); }

} // namespace

namespace {

// Height, extra nonce (advanced, restarting for a new parent) and COINBASE_FLAGS into the
// coinbase script.
void SetExtraNonceScript(CBlock* pblock, CBlockIndex* pindexPrev, unsigned int& nExtraNonce)
{
    {
        LOCK(cs_hashPrevBlock);
        if (hashPrevBlockExtraNonce != pblock->hashPrevBlock) {
            nExtraNonce = 0;
            hashPrevBlockExtraNonce = pblock->hashPrevBlock;
        }
    }
    ++nExtraNonce;
    const int nHeight = pindexPrev->nHeight + 1;
    CScript script;
    // Heights 1 to 16 become a single opcode, others a pushed little-endian number: 17 is pushed
    // as the byte 11 hex, 300 as the bytes 2c 01.
    if (nHeight >= 1 && nHeight <= 16)
        script << CScript::EncodeOP_N(nHeight);
    else
        script << CBigNum(nHeight).getvch();
    script << CBigNum(nExtraNonce).getvch();
    // The flags are appended as raw script bytes, with no push opcode put in front of them here.
    script.insert(script.end(), COINBASE_FLAGS.begin(), COINBASE_FLAGS.end());
    pblock->vtx[0].vin[0].scriptSig = script;
    // Consensus limits a coinbase script to 100 bytes, so flags that are too long stop the process
    // here instead of yielding blocks that would be refused.
    if (pblock->vtx[0].vin[0].scriptSig.size() > 100) {
        OutputDebugStringF("ERROR: assertion failed: pblock->vtx[0].vin[0].scriptSig.size() <= 100\n");
        fprintf(stderr, "assertion failed: pblock->vtx[0].vin[0].scriptSig.size() <= 100\n");
        abort();
    }
}

} // namespace

void IncrementExtraNonce(CBlock* pblock, CBlockIndex* pindexPrev, unsigned int& nExtraNonce)
{
    SetExtraNonceScript(pblock, pindexPrev, nExtraNonce);
    pblock->hashMerkleRoot = pblock->BuildMerkleTree();
}

const std::vector<uint256>& TemplateTxHashes(CBlockTemplate& templ)
{
    // Only the counts are compared, so replacing a transaction in place does not refresh the ids;
    // code that does so must clear vTxHashes itself.
    if (templ.vTxHashes.size() != templ.block.vtx.size()) {
        templ.vTxHashes.clear();
        templ.vTxHashes.reserve(templ.block.vtx.size());
        for (const CTransaction& tx : templ.block.vtx)
            templ.vTxHashes.push_back(tx.GetHash());
    }
    return templ.vTxHashes;
}

void IncrementExtraNonce(CBlockTemplate* ptemplate, CBlockIndex* pindexPrev, unsigned int& nExtraNonce)
{
    CBlock* pblock = &ptemplate->block;
    SetExtraNonceScript(pblock, pindexPrev, nExtraNonce);
    if (ptemplate->vTxHashes.empty()) {
        // The first time: the whole tree, from which the ids and leaf 0's siblings are kept. Those
        // siblings lie wholly right of leaf 0, so no later coinbase script changes them.
        pblock->hashMerkleRoot = pblock->BuildMerkleTree();
        // The tree stores its leaves first, so its first vtx.size() entries are the transaction
        // ids in block order.
        ptemplate->vTxHashes.assign(pblock->vMerkleTree.begin(), pblock->vMerkleTree.begin() + pblock->vtx.size());
        ptemplate->vCoinbaseBranch = pblock->MerkleBranchOf(0);
        return;
    }
    pblock->vMerkleTree.clear();
    ptemplate->vTxHashes[0] = pblock->vtx[0].GetHash();
    // Index 0 puts the running hash on the left at every level. With four transactions the kept
    // branch is the id of transaction 1, then the hash of the pair 2 and 3, so two combining steps
    // give the root.
    pblock->hashMerkleRoot = CBlock::CheckMerkleBranch(ptemplate->vTxHashes[0], ptemplate->vCoinbaseBranch, 0);
}

namespace {

inline uint32_t ByteReverse(uint32_t value)
{
    // Swaps the bytes within each half, then the next line swaps the halves: 0x11223344 becomes
    // 0x22114433, then 0x44332211.
    value = ((value & 0xFF00FF00u) >> 8) | ((value & 0x00FF00FFu) << 8);
    return (value << 16) | (value >> 16);
}

} // namespace

void SHA256Transform(void* pstate, void* pinput, const void* pinit)
{
    SHA256_CTX ctx;
    unsigned char data[64];
    // Init clears the length and buffer counters, so the 64 bytes passed to Update are compressed
    // at once; its starting words are then replaced by pinit. Final is not called, since it would
    // add padding and a further compression.
    SHA256_Init(&ctx);
    for (int i = 0; i < 16; i++) {
        uint32_t w;
        memcpy(&w, (const unsigned char*)pinput + 4 * i, 4);
        w = ByteReverse(w);
        memcpy(data + 4 * i, &w, 4);
    }
    for (int i = 0; i < 8; i++)
        memcpy(&ctx.h[i], (const unsigned char*)pinit + 4 * i, 4);
    SHA256_Update(&ctx, data, sizeof(data));
    for (int i = 0; i < 8; i++)
        memcpy((unsigned char*)pstate + 4 * i, &ctx.h[i], 4);
}

// Lays out the two messages of a double SHA-256 with their padding already in place, then
// byte-swaps every 32-bit word. The midstate covers the first 64 header bytes, which do not
// include the nonce at offset 76, so it stays valid while the nonce changes.
void FormatHashBuffers(CBlock* pblock, char* pmidstate, char* pdata, char* phash1)
{
    unsigned char buf[240];
    memset(buf, 0, sizeof(buf));
    CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss << *(CBlockHeader*)pblock;
    memcpy(buf, ss.data(), 80);
    // SHA-256 padding for the 80-byte header: the marker byte after the data and the big-endian
    // bit length in the last bytes, 80 * 8 = 640 = 0x0280.
    buf[80] = 0x80;
    buf[126] = 0x02;
    buf[127] = 0x80;
    // 16 zero bytes, then the 32-byte zero hash padded as a message of its own
    buf[176] = 0x80;
    // The bit length of the 32-byte second message, 256 = 0x0100, in the last two bytes of the
    // block that starts at offset 144.
    buf[206] = 0x01;
    buf[207] = 0x00;
    for (int i = 0; i < 240 / 4; i++) {
        uint32_t w;
        memcpy(&w, buf + 4 * i, 4);
        w = ByteReverse(w);
        memcpy(buf + 4 * i, &w, 4);
    }
    static const uint32_t pSHA256InitState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    // The buffer is already swapped here; SHA256Transform swaps each word back before compressing,
    // so the two steps must change together.
    SHA256Transform(pmidstate, buf, pSHA256InitState);
    memcpy(pdata, buf, 128);
    memcpy(phash1, buf + 144, 64);
}

bool CheckWork(CBlock* pblock, CMiningWalletInterface& wallet, CReserveKeyInterface& reservekey)
{
    const uint256 hash = pblock->GetHash();
    const uint256 hashTarget = CBigNum().SetCompact(pblock->nBits).getuint256();
    if (hash > hashTarget)
        return false;

    OutputDebugStringF("DazuzedezuvMiner:\n");
    OutputDebugStringF("proof-of-work found  \n  hash: %s  \ntarget: %s\n", hash.GetHex().c_str(), hashTarget.GetHex().c_str());
    pblock->print();
    OutputDebugStringF("generated %s\n", FormatMoney(pblock->vtx[0].vout[0].nValue).c_str());

    {
        // Held from the stale check through ProcessBlock, so the tip cannot move between the two.
        LOCK(cs_main);
        if (pblock->hashPrevBlock != hashBestChain)
            return error("DazuzedezuvMiner : generated block is stale");

        // The key is taken out of the pool before submission, so it is used up even when
        // ProcessBlock then refuses the block.
        reservekey.KeepKey();
        wallet.ResetRequestCount(pblock->GetHash());

        CValidationState state;
        if (!ProcessBlock(state, nullptr, pblock))
            return error("DazuzedezuvMiner : ProcessBlock, block not accepted");
    }
    return true;
}

namespace {

// What a scan stopped on.
enum ScanEnd { SCAN_FOUND, SCAN_REBUILD };

// Scans the template's nonces 0, 2, 4, ... in batches; on SCAN_FOUND the header holds the first
// solving nonce in that order.
ScanEnd ScanTemplate(CBlock& block, CBlockIndex* pindexPrev, unsigned int nTransactionsUpdatedLast, int64_t nStart)
{
    uint256 hashTarget = CBigNum().SetCompact(block.nBits).getuint256();
    unsigned char headers[MINER_BATCH * 80];
    unsigned char hashes[MINER_BATCH * 32];
    uint32_t nNonce = block.nNonce;
    while (true) {
        // The last batch is cut short at the final nonce: from 0xfffefffa it is 4 / 2 + 1 = 3
        // headers, ending in fffa, fffc and fffe. The arithmetic is 64-bit, as is the end test
        // below, so that it cannot wrap.
        unsigned int nCount = std::min<uint64_t>(MINER_BATCH, ((uint64_t)MINER_LAST_NONCE - nNonce) / 2 + 1);
        block.nNonce = nNonce;
        // Serialized anew for each batch because UpdateTime may have changed the header since the
        // last one.
        CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
        ss << *(CBlockHeader*)&block;
        for (unsigned int i = 0; i < nCount; i++) {
            memcpy(headers + 80 * i, ss.data(), 80);
            const uint32_t n = nNonce + 2 * i;
            // The nonce is the last four of the 80 header bytes, stored little-endian.
            unsigned char* p = headers + 80 * i + 76;
            p[0] = (unsigned char)n;
            p[1] = (unsigned char)(n >> 8);
            p[2] = (unsigned char)(n >> 16);
            p[3] = (unsigned char)(n >> 24);
        }
        Hash9DigestMany(headers, 80, nCount, hashes);
        for (unsigned int i = 0; i < nCount; i++) {
            uint256 hash;
            memcpy(hash.begin(), hashes + 32 * i, 32);
            if (hash <= hashTarget) {
                CountHashes(i);
                block.nNonce = nNonce + 2 * i;
                return SCAN_FOUND;
            }
        }
        CountHashes(nCount);
        // Reached once per batch, so a stop request waits for at most one batch of hashing here.
        boost::this_thread::interruption_point();

        if (!HavePeers())
            return SCAN_REBUILD;
        if ((uint64_t)nNonce + 2 * (uint64_t)nCount > MINER_LAST_NONCE)
            return SCAN_REBUILD;
        nNonce += 2 * nCount;
        {
            // Only tried, so hashing never stalls behind block processing; if the lock is busy,
            // the checks are made after a later batch.
            TRY_LOCK(cs_main, lockMain);
            if (lockMain) {
                // New transactions alone force a rebuild only once the template is over 60 seconds
                // old, whereas a new tip does so at once.
                if (nTransactionsUpdated != nTransactionsUpdatedLast && GetTime() - nStart > 60)
                    return SCAN_REBUILD;
                if (pindexBest != pindexPrev)
                    return SCAN_REBUILD;
            }
        }
        block.UpdateTime(pindexPrev);
        // On the test network the required difficulty can depend on the block time, so the target
        // is read again after the time update.
        if (fTestNet)
            hashTarget = CBigNum().SetCompact(block.nBits).getuint256();
    }
}

void TalvaneMiner(CMiningWalletInterface* pwallet)
{
    OutputDebugStringF("DazuzedezuvMiner started\n");
    SetMinerPriority(20);
    RenameThread("dazuzedezuv-miner");

    std::unique_ptr<CReserveKeyInterface> preservekey = pwallet->NewReserveKey();
    // Kept across templates, so successive templates on the same parent get different coinbase
    // scripts and thus different headers to scan.
    unsigned int nExtraNonce = 0;

    try {
        while (true) {
            while (!HavePeers())
                MilliSleep(1000);
            while (true) {
                int nHeight;
                {
                    LOCK(cs_main);
                    nHeight = pindexBest ? pindexBest->nHeight : -1;
                }
                // Holds off mining until the chain is within 1000 blocks of the checkpoint
                // estimate: with an estimate of 50,000, mining starts at height 49,000.
                if (nHeight + 1000 >= Checkpoints::GetTotalBlocksEstimate())
                    break;
                boost::this_thread::interruption_point();
                MilliSleep(50);
            }

            OutputDebugStringF("Step after sleep\n");
            unsigned int nTransactionsUpdatedLast;
            CBlockIndex* pindexPrev;
            {
                LOCK(cs_main);
                // Read before the template is built, so transactions that arrive during assembly
                // still count as a change in ScanTemplate.
                nTransactionsUpdatedLast = nTransactionsUpdated;
                pindexPrev = pindexBest;
            }

            std::unique_ptr<CBlockTemplate> pblocktemplate;
            // boost::thread_interrupted does not derive from std::exception, so an interruption
            // passes this handler and reaches the outer one, which ends the thread.
            try {
                pblocktemplate.reset(CreateNewBlock(*preservekey));
            } catch (const std::exception& e) {
                // A template that fails its test connection: try again later.
                error("TalvaneMiner() : %s", e.what());
                MilliSleep(nMinerRetryMillis);
                continue;
            }
            // No public key could be had for the payout, so this thread ends for good instead of
            // retrying.
            if (!pblocktemplate)
                return;
            CBlock* pblock = &pblocktemplate->block;
            IncrementExtraNonce(pblock, pindexPrev, nExtraNonce);
            OutputDebugStringF("Running DazuzedezuvMiner with %zu transactions in block (%u bytes)\n", pblock->vtx.size(),
                               (unsigned int)::GetSerializeSize(*pblock, SERTYPE_NETWORK, PROTOCOL_VERSION));
            const int64_t nStart = GetTime();

            if (ScanTemplate(*pblock, pindexPrev, nTransactionsUpdatedLast, nStart) == SCAN_FOUND) {
                SetMinerPriority(0);
                const uint256 hash = pblock->GetHash();
                const uint256 hashTarget = CBigNum().SetCompact(pblock->nBits).getuint256();
                OutputDebugStringF("proof-of-work found  \n  hash: %s  \ntarget: %s\n", hash.GetHex().c_str(),
                                   hashTarget.GetHex().c_str());
                pblock->print();
                // The result is not needed: accepted, stale or refused, the loop goes on with a
                // fresh template.
                CheckWork(pblock, *pwallet, *preservekey);
                SetMinerPriority(20);
            }
        }
    } catch (const boost::thread_interrupted&) {
        OutputDebugStringF("DazuzedezuvMiner terminated\n");
    }
}

CCriticalSection cs_minerThreads;
boost::thread_group* minerThreads = nullptr; // guarded by cs_minerThreads

// Miner threads that have not ended yet, of the current group and of stopped groups whose
// threads were detached; guarded by cs_minersRunning, a leaf lock.
boost::mutex cs_minersRunning;
boost::condition_variable condMinersRunning;
int nMinersRunning = 0;

// Counts the thread as running until its last local (the reserve key, which goes back to the
// wallet) is gone.
void RunMiner(CMiningWalletInterface* pwallet)
{
    // Declared before the call, so its destructor runs after TalvaneMiner has returned and
    // destroyed its locals, on the early return as well as after an interruption.
    struct EndGuard {
        ~EndGuard()
        {
            boost::lock_guard<boost::mutex> lock(cs_minersRunning);
            nMinersRunning--;
            condMinersRunning.notify_all();
        }
    } guard;
    TalvaneMiner(pwallet);
}

} // namespace

void GenerateTalvanes(bool fGenerate, int nThreads, CMiningWalletInterface* pwallet)
{
    LOCK(cs_minerThreads);
    if (nThreads < 0)
        nThreads = boost::thread::hardware_concurrency();

    if (minerThreads != nullptr) {
        // Interrupted and detached, not joined: the caller may hold cs_main or cs_wallet, which
        // an ending miner needs to give its reserved key back. Each ends at its next
        // interruption point; WaitForMinersToEnd waits for them with no lock held.
        minerThreads->interrupt_all();
        // Deleting the group destroys its boost::thread objects, which detaches the threads; they
        // go on until they notice the interruption and stay counted in nMinersRunning.
        delete minerThreads;
        minerThreads = nullptr;
    }

    if (nThreads == 0 || !fGenerate || pwallet == nullptr)
        return;

    minerThreads = new boost::thread_group();
    for (int i = 0; i < nThreads; i++) {
        {
            boost::lock_guard<boost::mutex> lock(cs_minersRunning);
            // Counted before the thread exists; otherwise WaitForMinersToEnd could see 0 while a
            // new miner was just starting.
            nMinersRunning++;
        }
        try {
            // If creation fails, only this thread's count is undone. Those already started stay in
            // minerThreads, and the next call stops them.
            minerThreads->create_thread(boost::bind(&RunMiner, pwallet));
        } catch (...) {
            boost::lock_guard<boost::mutex> lock(cs_minersRunning);
            nMinersRunning--;
            condMinersRunning.notify_all();
            throw;
        }
    }
}

void GenerateTalvanes(bool fGenerate, CMiningWalletInterface* pwallet)
{
    GenerateTalvanes(fGenerate, (int)GetArg("-genproclimit", (int64_t)-1), pwallet);
}

int MinerThreadCount()
{
    LOCK(cs_minerThreads);
    // The group keeps threads that ended by themselves, so this can exceed the number still
    // mining; MinersRunning gives the live count.
    return minerThreads ? (int)minerThreads->size() : 0;
}

int MinersRunning()
{
    boost::lock_guard<boost::mutex> lock(cs_minersRunning);
    return nMinersRunning;
}

void WaitForMinersToEnd()
{
    boost::unique_lock<boost::mutex> lock(cs_minersRunning);
    // Tested in a loop because a wait can wake without cause and each ending miner notifies. The
    // wait releases the mutex, which the ending threads need to lower the count.
    while (nMinersRunning > 0)
        condMinersRunning.wait(lock);
}
