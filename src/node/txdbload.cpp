// Loading the block index from the block tree (CBlockTreeDB::LoadBlockIndexGuts). The loading
// thread walks the 'b' records and copies their bytes into chunks; helper threads decode the
// chunks, hash their headers and check their proof of work meanwhile. The loading thread then
// finds, in key order, the first record that fails (the records before it, and a failing header
// itself, are the ones a load one record at a time would enter), and the entries for those
// records are built in ranges of their hashes on every thread and spliced into mapBlockIndex
// by the loading thread, which holds cs_main. The helpers never touch mapBlockIndex; they share
// the chunk queue and the parts with the loading thread under the crew's mutex (a leaf).
#include "node/txdb.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "crypto/hash9.h"
#include "node/blockindex.h"
#include "node/chainparams.h"
#include "node/pow.h"
#include "util/streams.h"
#include "util/util.h"

namespace {

// Headers go through the batch hash this many at a time: enough for its vector paths to fill
// their lanes.
const size_t HASH_BATCH = 64;
// Records per chunk handed to one hashing thread: a few hash batches, so that handing a chunk
// over costs little against hashing it.
const size_t DEFAULT_CHUNK_RECORDS = 256;
// More hashing threads gain little: the loading thread's walk then dominates.
const unsigned int MAX_HASH_THREADS = 8;
// The entries are built in this many ranges of their hashes' leading bits (mapBlockIndex's
// order), each on whichever thread takes it: enough ranges to keep every thread busy.
const unsigned int PART_BITS = 5;
const size_t N_PARTS = (size_t)1 << PART_BITS;

uint64_t High64(const uint256& hash) { return (uint64_t)hash.pnWords[7] << 32 | hash.pnWords[6]; }
size_t PartOf(const uint256& hash) { return (size_t)(hash.pnWords[7] >> (32 - PART_BITS)); }
// mapBlockIndex's order, the leading word compared first because it settles nearly every pair.
bool MapLess(const uint256& a, const uint256& b)
{
    const uint64_t na = High64(a), nb = High64(b);
    return na != nb ? na < nb : a < b;
}

// Reads a serialized value straight from bytes, with CDataStream's bounds rule (a read past the
// end throws), without copying them first.
class CSliceReader : public CStreamBase
{
public:
    CSliceReader(const char* pchBegin, size_t nSize, int nSerTypeIn, int nSerVersionIn)
        : CStreamBase(nSerTypeIn, nSerVersionIn), pch(pchBegin), pend(pchBegin + nSize) {}

    void read(char* pchOut, int nSize)
    {
        if (nSize < 0 || pend - pch < nSize)
            setstate(STREAM_FAILBIT, "CSliceReader::read() : end of data");
        memcpy(pchOut, pch, nSize);
        pch += nSize;
    }

    template <typename T>
    CSliceReader& operator>>(T& obj)
    {
        ::Unserialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }

private:
    const char* pch;
    const char* pend;
};

void PutLE32(unsigned char* p, uint32_t n)
{
    p[0] = (unsigned char)n;
    p[1] = (unsigned char)(n >> 8);
    p[2] = (unsigned char)(n >> 16);
    p[3] = (unsigned char)(n >> 24);
}

// The 80 header bytes of a record, as CDiskBlockIndex::GetBlockHash hashes them.
void PutHeader(const CDiskBlockIndex& disk, unsigned char* p)
{
    PutLE32(p, (uint32_t)disk.nVersion);
    memcpy(p + 4, disk.hashPrev.begin(), 32);
    memcpy(p + 36, disk.hashMerkleRoot.begin(), 32);
    PutLE32(p + 68, disk.nTime);
    PutLE32(p + 72, disk.nBits);
    PutLE32(p + 76, disk.nNonce);
}

// The fields a record gives its entry (pprev aside).
void CopyStoredFields(const CBlockIndex& from, CBlockIndex& to)
{
    to.nHeight = from.nHeight;
    to.nFile = from.nFile;
    to.nDataPos = from.nDataPos;
    to.nUndoPos = from.nUndoPos;
    to.nVersion = from.nVersion;
    to.hashMerkleRoot = from.hashMerkleRoot;
    to.nTime = from.nTime;
    to.nBits = from.nBits;
    to.nNonce = from.nNonce;
    to.nStatus = from.nStatus;
    to.nTx = from.nTx;
}

// CheckProofOfWork's verdict without its log line, with the target of the last compact value
// kept: the records of a chain share a few targets, and expanding one through a big number
// costs more than the comparison. A header it refuses goes through CheckProofOfWork itself on
// the loading thread, which logs the reason. One per thread.
class CProofOfWorkMemo
{
public:
    bool Passes(const uint256& hash, unsigned int nBits)
    {
        if (!fKnown || nBits != nBitsLast) {
            fKnown = false;
            CBigNum bnTarget;
            bnTarget.SetCompact(nBits);
            fInRange = !(bnTarget <= 0 || bnTarget > bnProofOfWorkLimit);
            hashTarget = bnTarget.getuint256();
            nBitsLast = nBits;
            fKnown = true;
        }
        return fInRange && !(hash > hashTarget);
    }

private:
    bool fKnown = false;
    unsigned int nBitsLast = 0;
    bool fInRange = false;
    uint256 hashTarget;
};

// One record of a chunk once hashed.
struct CHashedRecord {
    uint256 hash;
    uint256 hashPrev;
    CBlockIndex* pindex = nullptr; // filled from the record (pprev aside), owned by the chunk until it becomes the entry
    bool fPowPasses = false;
};

// Record positions of a chunk grouped by the part of one hash of theirs: the positions of part
// p are vPos[vnEnd[p - 1] .. vnEnd[p]).
struct CPartIndex {
    std::vector<uint32_t> vPos;
    uint32_t vnEnd[N_PARTS];

    template <typename PartFn>
    void Build(size_t nRecords, PartFn partOf) // partOf(i): the part of record i, or N_PARTS for none
    {
        uint32_t vnCount[N_PARTS + 1] = {};
        for (size_t i = 0; i < nRecords; i++)
            vnCount[partOf(i)]++;
        uint32_t vnNext[N_PARTS];
        uint32_t n = 0;
        for (size_t p = 0; p < N_PARTS; p++) {
            vnNext[p] = n;
            n += vnCount[p];
            vnEnd[p] = n;
        }
        vPos.assign(n, 0);
        for (size_t i = 0; i < nRecords; i++) {
            const size_t p = partOf(i);
            if (p < N_PARTS)
                vPos[vnNext[p]++] = (uint32_t)i;
        }
    }
    const uint32_t* Begin(size_t p) const { return vPos.data() + (p ? vnEnd[p - 1] : 0); }
    const uint32_t* End(size_t p) const { return vPos.data() + vnEnd[p]; }
};

// A run of consecutive 'b' records: their bytes as the walk copied them, then what a hashing
// thread made of them. Owned by the loading thread except while queued or taken (see CHashCrew).
class CLoadChunk
{
public:
    // Filled by the walk.
    std::vector<char> vchValues;   // the values back to back
    std::vector<uint32_t> vnEnd;   // where each value ends in vchValues
    bool fWalkFailed = false;      // reading the record after the last one threw
    // Filled by the hashing thread.
    std::vector<CHashedRecord> vRecord;
    size_t nDecoded = 0;           // records that decoded: the one at nDecoded (if any) did not
    std::vector<uint32_t> vMissed; // records whose header the memo refused, in key order
    CPartIndex byHash;             // decoded records by the part of their hash
    CPartIndex byPrev;             // decoded records with a parent, by the part of its hash

    CLoadChunk() = default;
    CLoadChunk(const CLoadChunk&) = delete;
    CLoadChunk& operator=(const CLoadChunk&) = delete;
    ~CLoadChunk() { Clear(); }

    size_t Records() const { return vnEnd.size(); }

    void Clear()
    {
        for (CHashedRecord& rec : vRecord) {
            delete rec.pindex;
            rec.pindex = nullptr;
        }
        vchValues.clear();
        vnEnd.clear();
        fWalkFailed = false;
        nDecoded = 0;
        vMissed.clear();
    }

    void Append(const leveldb::Slice& slValue)
    {
        vchValues.insert(vchValues.end(), slValue.data(), slValue.data() + slValue.size());
        vnEnd.push_back((uint32_t)vchValues.size());
    }

    // Decodes, hashes and checks every record up to the first that does not decode.
    void Hash(CProofOfWorkMemo& pow)
    {
        const size_t nRecords = Records();
        vRecord.resize(std::max(vRecord.size(), nRecords));
        std::vector<unsigned char> vchHeaders(80 * nRecords);
        std::vector<unsigned char> vchHashes(32 * nRecords);
        nDecoded = nRecords;
        for (size_t i = 0; i < nRecords; i++) {
            const uint32_t nBegin = i ? vnEnd[i - 1] : 0;
            CHashedRecord& rec = vRecord[i];
            try {
                CDiskBlockIndex disk;
                CSliceReader(vchValues.data() + nBegin, vnEnd[i] - nBegin, SERTYPE_DISK, CLIENT_VERSION_NUMBER) >> disk;
                rec.pindex = new CBlockIndex();
                CopyStoredFields(disk, *rec.pindex);
                rec.hashPrev = disk.hashPrev;
                PutHeader(disk, &vchHeaders[80 * i]);
            } catch (...) {
                nDecoded = i;
                break;
            }
        }
        for (size_t i = 0; i < nDecoded; i += HASH_BATCH)
            Hash9DigestMany(&vchHeaders[80 * i], 80, std::min(HASH_BATCH, nDecoded - i), &vchHashes[32 * i]);
        for (size_t i = 0; i < nDecoded; i++) {
            CHashedRecord& rec = vRecord[i];
            memcpy(rec.hash.begin(), &vchHashes[32 * i], 32);
            try {
                rec.fPowPasses = pow.Passes(rec.hash, rec.pindex->nBits);
            } catch (...) {
                rec.fPowPasses = false; // the loading thread's own check meets the same failure
            }
            if (!rec.fPowPasses)
                vMissed.push_back((uint32_t)i);
        }
        byHash.Build(nDecoded, [&](size_t i) { return PartOf(vRecord[i].hash); });
        byPrev.Build(nDecoded, [&](size_t i) { return vRecord[i].hashPrev == 0 ? N_PARTS : PartOf(vRecord[i].hashPrev); });
        // The values are decoded: only the records are needed from here on.
        std::vector<char>().swap(vchValues);
    }
};

// The helper threads that hash queued chunks and then build the entries part by part, and the
// queue between them and the loading thread. The loading thread, while it waits for a chunk no
// helper has taken yet, hashes it itself, and takes parts too, so a crew without helpers does
// everything inline. The destructor stops and joins every helper, on every path out of the
// load; the chunks must outlive the crew.
class CHashCrew
{
public:
    CHashCrew(unsigned int nHelpers, CBlockIndexLoadStats* pstatsIn) : pstats(pstatsIn)
    {
        for (unsigned int i = 0; i < nHelpers; i++) {
            try {
                vThread.emplace_back([this] { Run(); });
            } catch (const std::system_error&) {
                break; // fewer helpers: the load still completes
            }
        }
        if (pstats)
            pstats->nThreadsStarted = (unsigned int)vThread.size();
    }

    ~CHashCrew()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            fStop = true;
        }
        cvWork.notify_all();
        for (std::thread& t : vThread) {
            t.join();
            if (pstats)
                pstats->nThreadsJoined++;
        }
    }

    unsigned int Helpers() const { return (unsigned int)vThread.size(); }

    void Queue(CLoadChunk& chunk)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(&chunk);
        }
        cvWork.notify_one();
    }

    // Forgets the chunks no helper has taken.
    void DropQueued()
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.clear();
    }

    // Returns once chunk is hashed; hashes it here when no helper has taken it.
    void WaitHashed(CLoadChunk& chunk)
    {
        std::unique_lock<std::mutex> lock(mutex);
        std::deque<CLoadChunk*>::iterator it = std::find(queue.begin(), queue.end(), &chunk);
        if (it != queue.end()) {
            queue.erase(it);
            lock.unlock();
            chunk.Hash(pow);
            if (pstats)
                pstats->nChunksHashedByLoader++;
            return;
        }
        cvDone.wait(lock, [&] { return std::find(vDone.begin(), vDone.end(), &chunk) != vDone.end(); });
        vDone.erase(std::find(vDone.begin(), vDone.end(), &chunk));
    }

    // Runs fn(0) .. fn(nParts - 1) on the helpers and this thread, after first running
    // loaderFirst here (the helpers meanwhile take parts). Returns when every part is done;
    // rethrows the first exception a part or loaderFirst threw, after every part is done.
    void RunParts(const std::function<void(size_t)>& fn, size_t nPartsIn, const std::function<void()>& loaderFirst = nullptr)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pfnPart = &fn;
            nParts = nPartsIn;
            nPartNext = 0;
            nPartsDone = 0;
            partError = nullptr;
        }
        cvWork.notify_all();
        std::exception_ptr loaderError;
        if (loaderFirst) {
            try {
                loaderFirst();
            } catch (...) {
                loaderError = std::current_exception();
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        while (nPartNext < nParts)
            RunOnePart(lock);
        cvDone.wait(lock, [&] { return nPartsDone == nParts; });
        pfnPart = nullptr;
        nParts = 0;
        nPartNext = 0;
        if (!loaderError)
            loaderError = partError;
        partError = nullptr;
        lock.unlock();
        if (loaderError)
            std::rethrow_exception(loaderError);
    }

private:
    // Takes the next part and runs it without the lock; lock is held on entry and on return.
    void RunOnePart(std::unique_lock<std::mutex>& lock)
    {
        const size_t nPart = nPartNext++;
        const std::function<void(size_t)>* pfn = pfnPart;
        lock.unlock();
        std::exception_ptr error;
        try {
            (*pfn)(nPart);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !partError)
            partError = error;
        if (++nPartsDone == nParts)
            cvDone.notify_all();
    }

    void Run()
    {
        CProofOfWorkMemo powHelper;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cvWork.wait(lock, [&] { return fStop || !queue.empty() || nPartNext < nParts; });
            if (fStop)
                return;
            if (queue.empty()) {
                RunOnePart(lock);
                continue;
            }
            CLoadChunk* pchunk = queue.front();
            queue.pop_front();
            lock.unlock();
            pchunk->Hash(powHelper);
            lock.lock();
            vDone.push_back(pchunk);
            cvDone.notify_all();
        }
    }

    CBlockIndexLoadStats* const pstats; // written by the loading thread only
    CProofOfWorkMemo pow;               // the loading thread's

    // Guarded by mutex:
    std::mutex mutex;
    std::condition_variable cvWork; // a chunk was queued, or the crew stops
    std::condition_variable cvDone; // a helper finished a chunk
    std::deque<CLoadChunk*> queue;  // queued and not yet taken, oldest first
    std::vector<CLoadChunk*> vDone; // hashed by a helper, not yet collected
    bool fStop = false;
    const std::function<void(size_t)>* pfnPart = nullptr; // the parts' work while RunParts runs
    size_t nParts = 0;                // parts of the current RunParts
    size_t nPartNext = 0;             // the next part nobody has taken
    size_t nPartsDone = 0;            // parts finished
    std::exception_ptr partError;     // the first exception a part threw

    std::vector<std::thread> vThread;
};

// The entries of one load, built from the records it entered without touching mapBlockIndex,
// then moved into it (used when mapBlockIndex is empty at the start, as at start-up). Part p
// holds the entries whose hash lies in part p: BuildPart makes them and a std::map piece of
// them (the nodes allocated and the hash pointers set on whichever thread runs the part);
// LinkPart, once every part is built, sets their parents; MoveInto splices the pieces into
// mapBlockIndex in order, one node at a time at the end, without allocating. Parts touch only
// their own members and, in LinkPart, read the others' entry lists. The chunks must outlive it.
class CEntryBuilder
{
public:
    // The entered records: the first nLastRecords of vChunk[nChunks - 1] and all before them.
    CEntryBuilder(const std::vector<std::unique_ptr<CLoadChunk> >& vChunkIn, size_t nChunksIn, size_t nLastRecordsIn)
        : vChunk(vChunkIn), nChunks(nChunksIn), nLastRecords(nLastRecordsIn) {}
    CEntryBuilder(const CEntryBuilder&) = delete;
    CEntryBuilder& operator=(const CEntryBuilder&) = delete;

    // Entries not moved into mapBlockIndex (an exception on the way) go with the builder.
    ~CEntryBuilder()
    {
        for (Part& part : vPart)
            for (const std::pair<const uint256, CBlockIndex*>& item : part.piece)
                delete item.second;
    }

    // The entries of part p: one per hash of an entered record or of a parent an entered record
    // names. A hash that several records give takes the last of them in key order (a load one
    // record at a time copies every stored field and the parent from each in turn); a parent
    // no record gives is an empty entry.
    void BuildPart(size_t p)
    {
        struct Item {
            uint256 hash;
            uint64_t nOrder;      // the record's place in key order
            CHashedRecord* prec;  // null: the hash is a parent's
        };
        std::vector<Item> vItem;
        for (size_t c = 0; c < nChunks; c++) {
            CLoadChunk& chunk = *vChunk[c];
            const size_t nLimit = c + 1 == nChunks ? nLastRecords : chunk.nDecoded;
            for (const uint32_t* pi = chunk.byHash.Begin(p); pi != chunk.byHash.End(p); pi++)
                if (*pi < nLimit)
                    vItem.push_back(Item{chunk.vRecord[*pi].hash, (uint64_t)c << 32 | *pi, &chunk.vRecord[*pi]});
            for (const uint32_t* pi = chunk.byPrev.Begin(p); pi != chunk.byPrev.End(p); pi++)
                if (*pi < nLimit)
                    vItem.push_back(Item{chunk.vRecord[*pi].hashPrev, 0, nullptr});
        }
        std::sort(vItem.begin(), vItem.end(), [](const Item& a, const Item& b) { return MapLess(a.hash, b.hash); });

        Part& part = vPart[p];
        part.vEntry.reserve(vItem.size());
        for (size_t i = 0; i < vItem.size();) {
            size_t j = i;
            CHashedRecord* prec = nullptr;
            uint64_t nOrder = 0;
            for (; j < vItem.size() && vItem[j].hash == vItem[i].hash; j++)
                if (vItem[j].prec != nullptr && (prec == nullptr || vItem[j].nOrder > nOrder)) {
                    prec = vItem[j].prec;
                    nOrder = vItem[j].nOrder;
                }
            std::map<uint256, CBlockIndex*>::iterator mi = part.piece.emplace_hint(part.piece.end(), vItem[i].hash, nullptr);
            CBlockIndex* pindex;
            if (prec != nullptr) {
                pindex = prec->pindex; // the record's own entry, taken over from its chunk
                prec->pindex = nullptr;
            } else {
                pindex = new CBlockIndex();
            }
            mi->second = pindex;
            pindex->phashBlock = &mi->first;
            part.vEntry.push_back(Entry{vItem[i].hash, pindex, prec ? &prec->hashPrev : nullptr});
            i = j;
        }
    }

    // Sets the parents of the entries of part p that records filled, and lists those whose
    // parent no record filled. Every part must be built.
    void LinkPart(size_t p)
    {
        Part& part = vPart[p];
        for (const Entry& entry : part.vEntry) {
            if (entry.phashPrev == nullptr)
                continue;
            if (*entry.phashPrev == 0) {
                entry.pindex->pprev = nullptr;
                continue;
            }
            const Entry* pparent = Find(*entry.phashPrev);
            assert(pparent != nullptr); // every named parent has its entry
            entry.pindex->pprev = pparent->pindex;
            if (pparent->phashPrev == nullptr)
                part.vWithoutParentRecord.push_back(entry.pindex);
        }
    }

    // Moves every entry into mapBlockIndex, which must be empty or hold only hashes below part
    // 0's (it is empty: this runs only for a load that starts with an empty index).
    void MoveInto(std::map<uint256, CBlockIndex*>& map)
    {
        for (Part& part : vPart) {
            if (map.empty()) {
                map.swap(part.piece); // the nodes stay where they are, and so do their keys
                continue;
            }
            while (!part.piece.empty())
                map.insert(map.end(), part.piece.extract(part.piece.begin()));
        }
    }

    // The entry made for hash, null if none. Every part must be built.
    CBlockIndex* Filled(const uint256& hash) const
    {
        const Entry* pentry = Find(hash);
        return pentry != nullptr && pentry->phashPrev != nullptr ? pentry->pindex : nullptr;
    }

    // After LinkPart on every part: the entries a record filled whose parent no record filled,
    // in hash order.
    void AppendWithoutParentRecord(std::vector<const CBlockIndex*>& v) const
    {
        for (const Part& part : vPart)
            v.insert(v.end(), part.vWithoutParentRecord.begin(), part.vWithoutParentRecord.end());
    }

private:
    struct Entry {
        uint256 hash;
        CBlockIndex* pindex;
        const uint256* phashPrev; // the filling record's parent hash; null: no record filled it
    };
    struct Part {
        std::vector<Entry> vEntry;            // in hash order
        std::map<uint256, CBlockIndex*> piece; // the same entries, until moved
        std::vector<const CBlockIndex*> vWithoutParentRecord;
    };

    const Entry* Find(const uint256& hash) const
    {
        const std::vector<Entry>& v = vPart[PartOf(hash)].vEntry;
        std::vector<Entry>::const_iterator it = std::lower_bound(v.begin(), v.end(), hash, [](const Entry& e, const uint256& h) { return MapLess(e.hash, h); });
        return it != v.end() && it->hash == hash ? &*it : nullptr;
    }

    const std::vector<std::unique_ptr<CLoadChunk> >& vChunk;
    const size_t nChunks;
    const size_t nLastRecords;
    Part vPart[N_PARTS];
};

// The entry for hash in mapBlockIndex, made when missing (InsertBlockIndex without its rule
// that the zero hash has none: a record may name any header).
CBlockIndex* EntryFor(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.lower_bound(hash);
    if (mi != mapBlockIndex.end() && mi->first == hash)
        return mi->second;
    std::unique_ptr<CBlockIndex> pindexNew(new CBlockIndex());
    mi = mapBlockIndex.emplace_hint(mi, hash, pindexNew.get());
    mi->second->phashBlock = &mi->first;
    return pindexNew.release();
}

// Enters the records one at a time into a mapBlockIndex that already holds entries (which a
// record may fill, or name as its parent); appends the entries whose parent no record filled.
void EnterIntoExisting(const std::vector<std::unique_ptr<CLoadChunk> >& vChunk, size_t nChunks, size_t nLastRecords,
                       std::vector<const CBlockIndex*>& vWithoutParentRecord) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
{
    std::vector<std::pair<uint256, CBlockIndex*> > vFilled;
    for (size_t c = 0; c < nChunks; c++) {
        CLoadChunk& chunk = *vChunk[c];
        const size_t nLimit = c + 1 == nChunks ? nLastRecords : chunk.nDecoded;
        for (size_t i = 0; i < nLimit; i++) {
            const CHashedRecord& rec = chunk.vRecord[i];
            CBlockIndex* pindex = EntryFor(rec.hash);
            CopyStoredFields(*rec.pindex, *pindex);
            pindex->pprev = InsertBlockIndex(rec.hashPrev);
            if (pindexGenesisBlock == nullptr && rec.hash == hashGenesisBlock)
                pindexGenesisBlock = pindex;
            vFilled.push_back(std::make_pair(rec.hash, pindex));
        }
    }
    const auto less = [](const std::pair<uint256, CBlockIndex*>& a, const std::pair<uint256, CBlockIndex*>& b) { return a.first < b.first; };
    std::sort(vFilled.begin(), vFilled.end(), less);
    vFilled.erase(std::unique(vFilled.begin(), vFilled.end(), [](const std::pair<uint256, CBlockIndex*>& a, const std::pair<uint256, CBlockIndex*>& b) { return a.first == b.first; }),
                  vFilled.end());
    for (const std::pair<uint256, CBlockIndex*>& item : vFilled) {
        if (item.second->pprev == nullptr)
            continue;
        const std::pair<uint256, CBlockIndex*> parent(item.second->pprev->GetBlockHash(), nullptr);
        if (!std::binary_search(vFilled.begin(), vFilled.end(), parent, less))
            vWithoutParentRecord.push_back(item.second);
    }
}

unsigned int HashThreadsFor(unsigned int nRequested)
{
    if (nRequested == 0)
        nRequested = std::max(1u, std::thread::hardware_concurrency());
    return std::min(nRequested, MAX_HASH_THREADS);
}

const char* const DESERIALIZE_ERROR_FUNCTION = "bool CBlockTreeDB::LoadBlockIndexGuts()";

} // namespace

bool CBlockTreeDB::LoadBlockIndexGuts(std::vector<const CBlockIndex*>* pvWithoutParentRecord)
{
    return LoadBlockIndexGuts(pvWithoutParentRecord, CBlockIndexLoadOptions());
}

bool CBlockTreeDB::LoadBlockIndexGuts(std::vector<const CBlockIndex*>* pvWithoutParentRecord, const CBlockIndexLoadOptions& options,
                                      CBlockIndexLoadStats* pstats)
{
    const unsigned int nHashThreads = HashThreadsFor(options.nHashThreads);
    const size_t nChunkRecords = options.nChunkRecords ? options.nChunkRecords : DEFAULT_CHUNK_RECORDS;
    if (pstats) {
        *pstats = CBlockIndexLoadStats();
        pstats->nHashThreads = nHashThreads;
    }
    const bool fEmptyAtStart = mapBlockIndex.empty();

    std::unique_ptr<leveldb::Iterator> pcursor(NewIterator());
    CDataStream ssKeySet(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ssKeySet << std::make_pair('b', uint256(0));
    pcursor->Seek(leveldb::Slice(ssKeySet.data(), ssKeySet.size()));

    // Destroyed in reverse: the crew joins its helpers before the chunks they may hold go.
    std::vector<std::unique_ptr<CLoadChunk> > vChunk;
    CHashCrew crew(nHashThreads - 1, pstats);

    // The walk copies every record into chunks, which the helpers hash meanwhile. It ends at
    // the first key that is not 'b', at a read that throws, or at an interruption, which is
    // taken once the records walked before it are entered (as one record at a time would have).
    bool fWalkEnded = false, fInterrupted = false;
    while (!fWalkEnded) {
        vChunk.emplace_back(new CLoadChunk());
        CLoadChunk& chunk = *vChunk.back();
        while (chunk.Records() < nChunkRecords) {
            if (!pcursor->Valid()) {
                fWalkEnded = true;
                break;
            }
            try {
                boost::this_thread::interruption_point();
            } catch (const boost::thread_interrupted&) {
                fInterrupted = true;
                fWalkEnded = true;
                break;
            }
            try {
                leveldb::Slice slKey = pcursor->key();
                if (slKey.size() == 0 || slKey[0] != 'b') {
                    fWalkEnded = true; // every block record has been seen
                    break;
                }
                chunk.Append(pcursor->value());
                pcursor->Next();
            } catch (const std::exception&) {
                chunk.fWalkFailed = true;
                fWalkEnded = true;
                break;
            }
        }
        if (chunk.Records() == 0 && !chunk.fWalkFailed) {
            vChunk.pop_back();
            break;
        }
        crew.Queue(chunk);
        if (pstats)
            pstats->nChunks++;
        if (options.onChunkQueued)
            options.onChunkQueued(vChunk.size());
    }

    // The records a load one at a time would enter: those in key order up to the first that
    // fails, a header that fails its check included (its entry is made before the check).
    enum class Failure { NONE, BAD_HEADER, UNDECODABLE };
    Failure failure = Failure::NONE;
    size_t nChunksEntered = 0, nLastRecords = 0;
    for (size_t c = 0; c < vChunk.size() && failure == Failure::NONE; c++) {
        CLoadChunk& chunk = *vChunk[c];
        crew.WaitHashed(chunk);
        nChunksEntered = c + 1;
        nLastRecords = chunk.nDecoded;
        for (uint32_t i : chunk.vMissed) {
            const CHashedRecord& rec = chunk.vRecord[i];
            try {
                if (CheckProofOfWork(rec.hash, rec.pindex->nBits)) // logs why it refuses
                    continue;
                failure = Failure::BAD_HEADER;
            } catch (const std::exception&) {
                failure = Failure::UNDECODABLE;
            }
            nLastRecords = i + 1;
            break;
        }
        if (failure == Failure::NONE && (chunk.nDecoded < chunk.Records() || chunk.fWalkFailed))
            failure = Failure::UNDECODABLE;
    }
    crew.DropQueued(); // chunks past a failure are not needed

    std::vector<const CBlockIndex*> vWithoutParentRecord;
    if (nChunksEntered > 0 && !fEmptyAtStart) {
        EnterIntoExisting(vChunk, nChunksEntered, nLastRecords, vWithoutParentRecord);
    } else if (nChunksEntered > 0) {
        CEntryBuilder builder(vChunk, nChunksEntered, nLastRecords);
        crew.RunParts([&](size_t p) { builder.BuildPart(p); }, N_PARTS);
        if (pindexGenesisBlock == nullptr)
            pindexGenesisBlock = builder.Filled(hashGenesisBlock);
        // The splice touches only the map's nodes and the parents only the entries: the
        // loading thread splices while the helpers link.
        // The splice runs on this thread, which holds cs_main (the analysis does not follow it
        // into the lambda).
        crew.RunParts([&](size_t p) { builder.LinkPart(p); }, N_PARTS, [&] {
            AssertLockHeld(cs_main);
            builder.MoveInto(mapBlockIndex);
        });
        builder.AppendWithoutParentRecord(vWithoutParentRecord);
    }

    if (failure == Failure::BAD_HEADER) {
        const CHashedRecord& rec = vChunk[nChunksEntered - 1]->vRecord[nLastRecords - 1];
        return error("LoadBlockIndex() : CheckIndex failed: %s", mapBlockIndex.at(rec.hash)->ToString().c_str());
    }
    if (failure == Failure::UNDECODABLE)
        return error("%s() : deserialize error", DESERIALIZE_ERROR_FUNCTION);
    if (fInterrupted)
        throw boost::thread_interrupted();
    if (pvWithoutParentRecord)
        pvWithoutParentRecord->insert(pvWithoutParentRecord->end(), vWithoutParentRecord.begin(), vWithoutParentRecord.end());
    return true;
}
