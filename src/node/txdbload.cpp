// Loading the block index from the block tree (CBlockTreeDB::LoadBlockIndexGuts). The loading
// thread walks the 'b' records and copies their bytes into chunks; helper threads decode the
// chunks, hash their headers and check their proof of work; the loading thread then enters the
// records one by one in key order. Entries and mapBlockIndex are touched only by the loading
// thread, which holds cs_main; the helpers share nothing with it but the chunk ring, guarded by
// the crew's mutex (a leaf).
#include "node/txdb.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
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
// More hashing threads gain little: the loading thread's walk and entering then dominate.
const unsigned int MAX_HASH_THREADS = 8;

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
    CBlockIndex* pindex = nullptr; // filled from the record, owned by the chunk until entered
    bool fPowPasses = false;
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
    std::vector<unsigned char> vchHeaders;
    std::vector<unsigned char> vchHashes;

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
        vchHeaders.resize(80 * nRecords);
        vchHashes.resize(32 * nRecords);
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
        }
    }
};

// The helper threads that hash queued chunks, and the queue between them and the loading
// thread. The loading thread, while it waits for a chunk no helper has taken yet, hashes it
// itself, so a crew without helpers hashes everything inline. The destructor stops and joins
// every helper, on every path out of the load; the chunks must outlive the crew.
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

private:
    void Run()
    {
        CProofOfWorkMemo powHelper;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            cvWork.wait(lock, [&] { return fStop || !queue.empty(); });
            if (fStop)
                return;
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

    std::vector<std::thread> vThread;
};

// The entries a load makes or fills, found by hash in an open-addressing table. While
// mapBlockIndex is empty at the start (as at start-up) new entries go into mapBlockIndex only
// at Publish, in its own order; otherwise they go through InsertBlockIndex directly. The table
// also remembers which entries a record filled. Loading thread only.
class CLoadedEntries
{
public:
    CLoadedEntries() EXCLUSIVE_LOCKS_REQUIRED(cs_main) : fDirect(!mapBlockIndex.empty()) { Resize(1 << 10); }
    ~CLoadedEntries() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        Publish();
        for (CBlockIndex* p : vSpare)
            delete p;
    }

    // InsertBlockIndex's contract, but a new entry's hash pointer is set only by Publish.
    CBlockIndex* Insert(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        if (hash == 0)
            return nullptr;
        Slot& slot = Find(hash);
        if (slot.pindex == nullptr)
            Place(slot, fDirect ? InsertBlockIndex(hash) : NewEntry(), !fDirect);
        return slot.pindex;
    }

    // The entry for a record's hash, filled with the record's fields from pindexRecord (which
    // this takes over); remembered as filled by a record.
    CBlockIndex* Fill(const uint256& hash, CBlockIndex* pindexRecord) EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        vSpare.push_back(pindexRecord); // taken back below when it becomes the entry itself
        Slot& slot = Find(hash);
        if (slot.pindex == nullptr) {
            if (fDirect) {
                CBlockIndex* pindex = InsertBlockIndex(hash);
                Place(slot, pindex != nullptr ? pindex : NewEntry(), pindex == nullptr);
            } else {
                vSpare.pop_back();
                Place(slot, pindexRecord, true);
            }
        }
        slot.fRecord = true;
        if (slot.pindex != pindexRecord)
            CopyStoredFields(*pindexRecord, *slot.pindex);
        return slot.pindex;
    }

    void Prefetch(const uint256& hash) const { __builtin_prefetch(&vSlot[Start(hash)]); }

    // Puts every entry made so far into mapBlockIndex with its hash pointer set.
    void Publish() EXCLUSIVE_LOCKS_REQUIRED(cs_main)
    {
        if (nNew == 0)
            return;
        // The table is ordered by the hashes' leading bits, as the map is: only entries that
        // collided are out of place, each by a few slots.
        std::vector<Slot*> vNew;
        vNew.reserve(nNew);
        for (Slot& slot : vSlot)
            if (slot.pindex != nullptr && slot.fNew)
                vNew.push_back(&slot);
        SortNearlySorted(vNew);
        for (Slot* pslot : vNew) {
            std::map<uint256, CBlockIndex*>::iterator mi = mapBlockIndex.emplace_hint(mapBlockIndex.end(), pslot->hash, pslot->pindex);
            pslot->pindex->phashBlock = &mi->first;
            pslot->fNew = false;
        }
        nNew = 0;
    }

    // The entries a record filled whose record names a parent that no record filled, in hash
    // order. After Publish.
    std::vector<const CBlockIndex*> WithoutParentRecord() const
    {
        std::vector<const Slot*> vFound;
        for (const Slot& slot : vSlot) {
            if (slot.pindex == nullptr || !slot.fRecord || slot.pindex->pprev == nullptr)
                continue;
            const Slot* pparent = FindExisting(slot.pindex->pprev->GetBlockHash());
            if (pparent == nullptr || !pparent->fRecord)
                vFound.push_back(&slot);
        }
        std::sort(vFound.begin(), vFound.end(), [](const Slot* a, const Slot* b) { return a->hash < b->hash; });
        std::vector<const CBlockIndex*> v;
        for (const Slot* pslot : vFound)
            v.push_back(pslot->pindex);
        return v;
    }

private:
    struct Slot {
        uint256 hash;
        CBlockIndex* pindex = nullptr; // null: the slot is free
        bool fRecord = false;          // a record filled the entry
        bool fNew = false;             // made here, not yet in mapBlockIndex
    };
    // Probing runs past the last home slot into this many more instead of wrapping around, so
    // the table stays in the hashes' order; a probe that reaches the end grows the table.
    static const size_t OVERFLOW_SLOTS = 64;

    static uint64_t High64(const uint256& hash) { return (uint64_t)hash.pnWords[7] << 32 | hash.pnWords[6]; }
    size_t Start(const uint256& hash) const { return (size_t)(High64(hash) >> nShift); }

    void Resize(size_t nHome)
    {
        std::vector<Slot> vOld;
        vOld.swap(vSlot);
        vSlot.assign(nHome + OVERFLOW_SLOTS, Slot());
        nHomeSlots = nHome;
        nShift = 64;
        while (((size_t)1 << (64 - nShift)) < nHome)
            nShift--;
        nUsed = 0;
        for (const Slot& slot : vOld)
            if (slot.pindex != nullptr) {
                Slot& to = Find(slot.hash);
                to = slot;
                nUsed++;
            }
    }

    // The slot holding hash, or the free slot where it would go (the table first grows when
    // one more entry would fill more than half of it).
    Slot& Find(const uint256& hash)
    {
        for (;;) {
            for (size_t i = Start(hash); i < vSlot.size(); i++) {
                Slot& slot = vSlot[i];
                if (slot.pindex != nullptr) {
                    if (slot.hash == hash)
                        return slot;
                    continue;
                }
                if ((nUsed + 1) * 2 <= nHomeSlots) {
                    slot.hash = hash;
                    return slot;
                }
                break;
            }
            Resize(2 * nHomeSlots);
        }
    }

    const Slot* FindExisting(const uint256& hash) const
    {
        for (size_t i = Start(hash); i < vSlot.size(); i++) {
            const Slot& slot = vSlot[i];
            if (slot.pindex == nullptr)
                return nullptr;
            if (slot.hash == hash)
                return &slot;
        }
        return nullptr;
    }

    // Fills the free slot Find returned; nothing may use the table in between.
    void Place(Slot& slot, CBlockIndex* pindex, bool fNewEntry)
    {
        slot.pindex = pindex;
        slot.fNew = fNewEntry;
        nUsed++;
        if (fNewEntry)
            nNew++;
    }

    CBlockIndex* NewEntry()
    {
        if (vSpare.empty())
            return new CBlockIndex();
        CBlockIndex* p = vSpare.back();
        vSpare.pop_back();
        p->SetNull();
        return p;
    }

    static void SortNearlySorted(std::vector<Slot*>& v)
    {
        const auto less = [](const Slot* a, const Slot* b) {
            const uint64_t na = High64(a->hash), nb = High64(b->hash);
            return na != nb ? na < nb : a->hash < b->hash;
        };
        // Insertion sort while the moves stay few, as they do for hashes; otherwise a full sort.
        size_t nMoves = 0;
        for (size_t i = 1; i < v.size(); i++) {
            Slot* p = v[i];
            size_t j = i;
            while (j > 0 && less(p, v[j - 1])) {
                v[j] = v[j - 1];
                j--;
                if (++nMoves > 4 * v.size() + 64) {
                    v[j] = p;
                    std::sort(v.begin(), v.end(), less);
                    return;
                }
            }
            v[j] = p;
        }
    }

    const bool fDirect;
    std::vector<Slot> vSlot;
    size_t nHomeSlots = 0;
    unsigned int nShift = 64;
    size_t nUsed = 0;
    size_t nNew = 0;                 // entries with fNew set
    std::vector<CBlockIndex*> vSpare; // filled entries no longer needed, reused for new entries
};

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

    std::unique_ptr<leveldb::Iterator> pcursor(NewIterator());
    CDataStream ssKeySet(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ssKeySet << std::make_pair('b', uint256(0));
    pcursor->Seek(leveldb::Slice(ssKeySet.data(), ssKeySet.size()));

    // Destroyed in reverse: the crew joins its helpers before the chunks they may hold go, and
    // the entries made so far are published last, also when an interruption unwinds the load.
    CLoadedEntries entries;
    std::vector<std::unique_ptr<CLoadChunk> > vRing;
    for (unsigned int i = 0; i < 2 * nHashThreads + 2; i++)
        vRing.emplace_back(new CLoadChunk());
    CHashCrew crew(nHashThreads - 1, pstats);

    // The walk runs ahead of entering by up to a ring of chunks, which the helpers hash
    // meanwhile; records are entered and checked in key order, so a failure stops at the same
    // record, with the same entries made before it, as one record at a time would.
    size_t nQueued = 0, nEntered = 0;
    bool fWalkEnded = false;
    for (;;) {
        while (!fWalkEnded && nQueued - nEntered < vRing.size()) {
            CLoadChunk& chunk = *vRing[nQueued % vRing.size()];
            chunk.Clear();
            while (chunk.Records() < nChunkRecords) {
                if (!pcursor->Valid()) {
                    fWalkEnded = true;
                    break;
                }
                boost::this_thread::interruption_point();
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
            if (chunk.Records() == 0 && !chunk.fWalkFailed)
                break;
            crew.Queue(chunk);
            nQueued++;
            if (pstats)
                pstats->nChunks++;
            if (options.onChunkQueued)
                options.onChunkQueued(nQueued);
        }
        if (nEntered == nQueued)
            break;

        boost::this_thread::interruption_point();
        CLoadChunk& chunk = *vRing[nEntered % vRing.size()];
        crew.WaitHashed(chunk);
        nEntered++;
        for (size_t i = 0; i < chunk.nDecoded; i++) {
            CHashedRecord& rec = chunk.vRecord[i];
            // The table's slots and the entries lie far apart in memory: fetch a few records ahead.
            if (i + 8 < chunk.nDecoded) {
                const CHashedRecord& recAhead = chunk.vRecord[i + 8];
                entries.Prefetch(recAhead.hash);
                entries.Prefetch(recAhead.hashPrev);
                __builtin_prefetch(recAhead.pindex);
            }
            try {
                CBlockIndex* pindexRecord = rec.pindex;
                rec.pindex = nullptr;
                CBlockIndex* pindexNew = entries.Fill(rec.hash, pindexRecord);
                pindexNew->pprev = entries.Insert(rec.hashPrev);

                if (pindexGenesisBlock == nullptr && rec.hash == hashGenesisBlock)
                    pindexGenesisBlock = pindexNew;

                if (!rec.fPowPasses && !CheckProofOfWork(rec.hash, pindexNew->nBits)) {
                    entries.Publish(); // the entry's text names its hash
                    return error("LoadBlockIndex() : CheckIndex failed: %s", pindexNew->ToString().c_str());
                }
            } catch (const std::exception&) {
                return error("%s() : deserialize error", DESERIALIZE_ERROR_FUNCTION);
            }
        }
        if (chunk.nDecoded < chunk.Records() || chunk.fWalkFailed)
            return error("%s() : deserialize error", DESERIALIZE_ERROR_FUNCTION);
    }

    entries.Publish();
    if (pvWithoutParentRecord) {
        const std::vector<const CBlockIndex*> vFound = entries.WithoutParentRecord();
        pvWithoutParentRecord->insert(pvWithoutParentRecord->end(), vFound.begin(), vFound.end());
    }
    return true;
}
