// Fuzz target: the input is the stored value of one coins record, put under two ids of a memory
// coin database whose best block the index holds, and summed by GetStats. Properties: the scan
// succeeds exactly when the value decodes and every unspent amount and the total (twice the
// record's) lie in the money range; it then counts two records, twice the record's unspent
// outputs and twice its amount.
#include "decoderenv.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/node/chain_fixture.h"

#include "node/coins.h"
#include "node/leveldb.h"
#include "node/txdb.h"
#include "primitives/transaction.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

// The coin database with raw access to its store.
class RawCoinsViewDB : public CCoinsViewDB
{
public:
    RawCoinsViewDB() : CCoinsViewDB(1 << 20, true) {}

    void PutRecord(const uint256& txid, const uint8_t* pData, size_t nSize)
    {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ssKey << std::make_pair('c', txid);
        CLevelDBBatch batch;
        batch.WriteSerialized(ssKey.data(), ssKey.size(), (const char*)pData, nSize);
        FUZZ_ASSERT(db.WriteBatch(batch));
    }
};

// The store, over a one-entry chain as its best block; made on the first input.
RawCoinsViewDB& CoinsDB()
{
    static RawCoinsViewDB* pdb = nullptr;
    if (!pdb) {
        SetArg("-datadir", ScratchDir().string()); // the store names a directory it never writes
        ClearDatadirCache();
        static ChainFixture chain;
        pdb = new RawCoinsViewDB();
        FUZZ_ASSERT(pdb->SetBestBlock(chain.Build(1, [](int) { return 1000u; }).back()));
    }
    return *pdb;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    CCoins coins;
    bool fDecodes = true;
    try {
        CDataStream ss((const char*)pData, (const char*)pData + nSize, SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        ss >> coins;
    } catch (const std::exception&) {
        fDecodes = false;
    }
    // The record's unspent outputs and amount; fInRange while every partial sum is in range.
    uint64_t nOutputs = 0;
    int64_t nAmount = 0;
    bool fInRange = true;
    for (const CTxOut& out : coins.vout) {
        if (out.IsNull())
            continue;
        nOutputs++;
        fInRange = fInRange && InMoneyRange(out.nValue) && InMoneyRange(nAmount + out.nValue);
        if (fInRange)
            nAmount += out.nValue;
    }
    fInRange = fInRange && InMoneyRange(2 * nAmount);

    RawCoinsViewDB& db = CoinsDB();
    db.PutRecord(uint256(1), pData, nSize);
    db.PutRecord(uint256(2), pData, nSize);
    CCoinsStats stats;
    const bool fStats = db.GetStats(stats);
    FUZZ_ASSERT(fStats == (fDecodes && fInRange));
    if (fStats) {
        FUZZ_ASSERT(stats.nTransactions == 2);
        FUZZ_ASSERT(stats.nTransactionOutputs == 2 * nOutputs);
        FUZZ_ASSERT(stats.nTotalAmount == 2 * nAmount);
        FUZZ_ASSERT(stats.nSerializedSize == 2 * (32 + nSize));
    }
    return 0;
}
