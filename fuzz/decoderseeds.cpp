// The seeds of the decoder targets: well-formed records from the fixture chains and keys, each
// with a few broken neighbours (cut short, over a limit, foreign), laid out as each target's
// opening comment describes.
#include "decoderenv.h"
#include "fuzzenv.h"
#include "msgframes.h"
#include "seeds.h"
#include "test/support/core/tempdir_fixture.h"

#include "crypto/hash.h"
#include "net/addrman.h"
#include "net/alert.h"
#include "net/bloom.h"
#include "net/peeraddrfile.h"
#include "node/chainparams.h"
#include "node/coins.h"
#include "node/merkleblock.h"
#include "node/synccheckpoint.h"
#include "node/validation.h"
#include "test/support/core/blockfile_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/node/blockrecords_fixture.h"
#include "util/streams.h"
#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fuzz
{
namespace {

// A seed writer for one target's folder below the root.
class TargetSeeds
{
public:
    TargetSeeds(const std::string& strRoot, const std::string& strTarget) : strDir(strRoot + "/" + strTarget)
    {
        boost::filesystem::create_directories(strDir);
    }
    void Write(const std::string& strName, const Bytes& v) const { WriteSeed(strDir, strName, v); }
    // The record, and the record cut in half.
    void WriteWithCut(const std::string& strName, const Bytes& v) const
    {
        Write(strName, v);
        Write(strName + "-cut", Bytes(v.begin(), v.begin() + v.size() / 2));
    }

private:
    const std::string strDir;
};

Bytes Flag(uint8_t n, const Bytes& v) { return Cat(Bytes(1, n), v); }

void TransactionSeeds(const TargetSeeds& out)
{
    const std::vector<CBlock>& vLinear = LinearChain();
    out.WriteWithCut("coinbase", Ser(vLinear[5].vtx[0]));
    out.WriteWithCut("spend", Ser(vLinear[21].vtx[1]));
    CTransaction tx = vLinear[21].vtx[1];
    tx.nVersion = 2;
    tx.strTxComment = "a comment";
    out.WriteWithCut("comment", Ser(tx));
    tx.vout[0].nValue = -1;
    out.Write("negative-output", Ser(tx));
    tx.vin.clear();
    out.Write("no-inputs", Ser(tx));
}

void BlockSeeds(const TargetSeeds& out)
{
    const std::vector<CBlock>& vLinear = LinearChain();
    out.WriteWithCut("linear-21", Ser(vLinear[21]));
    out.Write("linear-0", Ser(vLinear[0]));
    out.Write("fork-0", Ser(FixtureBlocks("chainfork.txt")[0]));
    for (const std::pair<std::string, CBlock>& item : ReadLabelledBlockFile(std::string(OSTRINE_TEST_DATA_DIR) + "/chainbad.txt"))
        out.Write("bad-" + item.first, Ser(item.second));
}

// A coins record as the coin database stores it.
Bytes StoredCoins(const CCoins& coins)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
    ss << coins;
    return Bytes(ss.begin(), ss.end());
}

void CoinsRecordSeeds(const TargetSeeds& out)
{
    const std::vector<CBlock>& vLinear = LinearChain();
    out.WriteWithCut("coinbase", StoredCoins(CCoins(vLinear[5].vtx[0], 5)));
    CCoins spend(vLinear[21].vtx[1], 21);
    out.WriteWithCut("spend", StoredCoins(spend));
    spend.Spend(0);
    out.Write("spent-first", StoredCoins(spend));
    // The record counts twice: half the limit is the largest amount that passes.
    CCoins coins(vLinear[5].vtx[0], 5);
    coins.vout[0].nValue = MONEY_LIMIT / 2;
    out.Write("half-limit", StoredCoins(coins));
    coins.vout[0].nValue = MONEY_LIMIT / 2 + 1;
    out.Write("past-half-limit", StoredCoins(coins));
}

void BloomSeeds(const TargetSeeds& out)
{
    const CTransaction& tx = LinearChain()[21].vtx[1];
    CBloomFilter filter(10, 0.01, 5, FILTER_UPDATE_ALL);
    filter.insert(tx.GetHash());
    const Bytes vKeys = Cat(Ser(Bytes(20, 1)), Ser(Bytes(33, 2)));
    out.WriteWithCut("update-all", Cat(Cat(Ser(filter), Ser(tx)), vKeys));
    CBloomFilter filterKey(4, 0.001, 9, FILTER_UPDATE_P2PUBKEY_ONLY);
    const CKeyID idPaid = FixtureKey(0).GetPubKey().GetID(); // the coinbases pay fixture key 0
    filterKey.insert(Bytes(idPaid.begin(), idPaid.end()));
    out.Write("update-p2pubkey", Cat(Ser(filterKey), Ser(LinearChain()[5].vtx[0])));
    CBloomFilter matchAll;
    matchAll.vchBits.assign(1, 0xff);
    matchAll.nHashCount = 3;
    out.Write("match-all", Cat(Cat(Ser(matchAll), Ser(tx)), vKeys));
    CBloomFilter empty;
    empty.nHashCount = 2;
    out.Write("no-bits", Cat(Cat(Ser(empty), Ser(tx)), vKeys));
    CBloomFilter tooBig;
    tooBig.vchBits.assign(FILTER_MAX_BYTES + 1, 0);
    out.Write("too-big", Ser(tooBig));
}

CUnsignedAlert AlertContent(int nID, int nCancel)
{
    CUnsignedAlert alert;
    alert.nVersion = 1;
    alert.nRelayUntil = DECODER_TIME + 3600;
    alert.nExpiration = DECODER_TIME + 7200;
    alert.nID = nID;
    alert.nCancel = nCancel;
    alert.nMinVer = 0;
    alert.nMaxVer = 99999999;
    alert.nPriority = 1;
    alert.strStatusBar = "fuzz";
    return alert;
}

void AlertSeeds(const TargetSeeds& out)
{
    const Bytes vFirst = Flag(1, Ser(Ser(AlertContent(1, 0))));
    out.WriteWithCut("signed", vFirst);
    out.Write("cancel", Cat(Cat(vFirst, Flag(1, Ser(Ser(AlertContent(2, 1))))), Flag(1, Ser(Ser(AlertContent(1, 0))))));
    CUnsignedAlert expired = AlertContent(3, 0);
    expired.nExpiration = DECODER_TIME - 1;
    out.Write("expired", Flag(1, Ser(Ser(expired))));
    CUnsignedAlert finalAlert = AlertContent(0x7fffffff, 0x7ffffffe);
    finalAlert.nExpiration = 0x7fffffff;
    finalAlert.nMaxVer = 0x7fffffff;
    finalAlert.nPriority = 0x7fffffff;
    finalAlert.strStatusBar = "URGENT: Alert key compromised, upgrade required";
    out.Write("final", Flag(1, Ser(Ser(finalAlert))));
    out.Write("unsigned", Flag(0, Cat(Ser(Ser(AlertContent(4, 0))), Ser(Bytes(71, 0x30)))));
}

void CheckpointSeeds(const TargetSeeds& out)
{
    CSyncCheckpointBody body;
    body.hashCheckpoint = LinearChain()[50].GetHash();
    out.WriteWithCut("signed", Flag(1, Ser(body)));
    out.Write("unsigned", Flag(0, Cat(Ser(Ser(body)), Ser(Bytes(71, 0x30)))));
}

void MerkleTreeSeeds(const TargetSeeds& out)
{
    const CBlock& block = LinearChain()[21];
    CBloomFilter filter(10, 0.01, 5, FILTER_UPDATE_ALL);
    filter.insert(block.vtx[1].GetHash());
    out.WriteWithCut("filtered-block", Flag(0, Ser(CMerkleBlock(block, filter).txn)));
    std::vector<uint256> vTxid;
    for (int i = 0; i < 7; i++)
        vTxid.push_back(uint256(i + 1));
    out.Write("seven-some", Flag(0, Ser(CPartialMerkleTree(vTxid, {false, true, false, false, true, true}))));
    out.Write("seven-none", Flag(0, Ser(CPartialMerkleTree(vTxid, {}))));
    out.Write("build-1", Bytes{1, 0, 1});
    out.Write("build-13", Bytes{1, 12, 0x05, 0x10});
    out.Write("build-64", Bytes{1, 63, 0xff, 0, 0x81, 0, 0, 0, 0, 0x80});
}

void FramingSeeds(const TargetSeeds& out)
{
    const Bytes vPing = FrameMessage("ping", Ser((uint64_t)7));
    const Bytes vMany = Cat(Cat(vPing, FrameMessage("verack", Bytes())), FrameMessage("tx", Ser(LinearChain()[21].vtx[1])));
    out.Write("one-read", Flag(0, vMany));
    out.Write("byte-reads", Flag(1, vMany));
    out.Write("odd-reads", Flag(7, Cat(vMany, Bytes(vPing.begin(), vPing.begin() + 30))));
    out.Write("bad-checksum", Flag(0, FrameMessage("ping", Ser((uint64_t)1), true)));
    Bytes vForeign = vPing;
    vForeign[0] ^= 0xff;
    out.Write("foreign-start", Flag(0, vForeign));
    Bytes vBadCommand = vPing;
    vBadCommand[6] = 0;
    vBadCommand[7] = 'x';
    out.Write("bad-command", Flag(0, vBadCommand));
    Bytes vOversized = FrameMessage("block", Bytes());
    vOversized[16] = 0x01;
    vOversized[19] = 0x02; // 0x02000001 bytes, one past the limit
    out.Write("oversized", Flag(0, Cat(vPing, vOversized)));
}

// A manager with new and tried entries, as the address-dump thread would write it.
void FillAddrMan(CAddrMan& addrman)
{
    for (int i = 0; i < 6; i++) {
        CAddress addr(CService(strprintf("203.0.%d.%d", 100 + i, 20 + i), 19333));
        addr.nLastSeen = (unsigned int)DECODER_TIME - 60 * i;
        addrman.Add(addr, CNetAddr(strprintf("198.51.100.%d", i % 2)));
        if (i % 3 == 0)
            addrman.Good(addr, DECODER_TIME);
    }
}

// The manager's part of the peer address file.
Bytes DiskBody(const CAddrMan& addrman)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << addrman;
    return Bytes(ss.begin(), ss.end());
}

void PeersFileSeeds(const TargetSeeds& out)
{
    CAddrMan addrman;
    FillAddrMan(addrman);
    const Bytes vBody = DiskBody(addrman);
    out.WriteWithCut("body", Flag(1, vBody));
    CAddrMan emptyMan;
    out.Write("empty-body", Flag(1, Ser(emptyMan)));
    Bytes vTooMany = vBody;
    vTooMany[1 + 1 + 32 + 3] = 0x7f; // the new count's high byte, past the tables
    out.Write("too-many", Flag(1, vTooMany));

    // A whole file as CAddrDB writes it, and the same with one byte off.
    const TempDir dir;
    if (!CAddrDB(dir.path() / "peers.dat").Write(addrman)) {
        fprintf(stderr, "cannot write a peer address file\n");
        exit(1);
    }
    std::ifstream in((dir.path() / "peers.dat").string(), std::ios::binary);
    Bytes vFile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.Write("file", Flag(0, vFile));
    vFile[10] ^= 1;
    out.Write("file-damaged", Flag(0, vFile));
}

// Block files: the fixture chain's records with damage between and inside them, as the node's
// own file (flag 1, from the genesis block) and as a foreign file (flag 0, after the linear
// chain). The "found-" files are the inputs that once lost or overwrote blocks, or stopped the
// node.
void BlockFileSeeds(const TargetSeeds& out)
{
    const std::vector<CBlock>& vLinear = LinearChain();
    const CBlock genesis = CreateGenesisBlock(true);
    if (genesis.GetHash() != hashGenesisBlock) {
        fprintf(stderr, "the genesis block is not the test network's\n");
        exit(1);
    }
    const std::vector<CBlock> vFirst(vLinear.begin(), vLinear.begin() + 3);
    const Bytes vOwn = Cat(BlockRecord(genesis), BlockRecords(vFirst));
    out.WriteWithCut("own-file", Flag(1, vOwn));
    out.Write("own-file-no-genesis", Flag(1, BlockRecords(vFirst)));
    const std::vector<CBlock>& vFork = FixtureBlocks("chainfork.txt");
    out.WriteWithCut("foreign-file", Flag(0, BlockRecords(vFork)));
    out.Write("foreign-file-orphan", Flag(0, BlockRecords(std::vector<CBlock>(vFork.begin() + 1, vFork.end()))));

    const Bytes vBlock1 = BlockRecord(vLinear[0]);
    const Bytes vRest = BlockRecords(std::vector<CBlock>(vLinear.begin() + 1, vLinear.begin() + 4));
    out.Write("found-reindex-stray-byte", Flag(1, Cat(Cat(Cat(BlockRecord(genesis), Bytes(1, 0)), vBlock1), vRest)));
    out.Write("found-record-longer-than-block", Flag(1, Cat(Cat(Cat(BlockRecord(genesis), BlockRecord(vLinear[0], 1)), vBlock1), vRest)));
    const Bytes vDamaged = HugeScriptRecord(vLinear[0]);
    out.Write("found-damaged-record-first", Flag(1, Cat(Cat(BlockRecord(genesis), vDamaged), Cat(vBlock1, vRest))));
    out.Write("found-damaged-record-middle", Flag(0, Cat(Cat(vDamaged, BlockRecords(vFork)), vDamaged)));
    // Decoding the damaged record reads on past the first megabyte of a 2.2 MB file, beyond what
    // the buffer can rewind to.
    out.Write("found-damaged-record-read-ahead",
              Flag(1, Cat(Cat(Cat(Cat(BlockRecord(genesis), Bytes(100000, 0xff)), vDamaged), Cat(vBlock1, vRest)), Bytes(2100000, 0xff))));
}

// Manager bodies to select from: as written, and with stored attempt counts so large that the
// chance of every entry is tiny.
void AddrSelectSeeds(const TargetSeeds& out)
{
    CAddrMan addrman;
    FillAddrMan(addrman);
    const Bytes vBody = DiskBody(addrman);
    out.Write("body", Flag(50, vBody));
    out.Write("empty-body", Flag(50, Ser(CAddrMan())));
    // Format, key, three counts; then 62-byte entries, each ending in its int32 attempt count.
    Bytes vHuge = vBody;
    const int32_t nAttempts[] = {2000, 100000, 2147483647};
    for (size_t i = 0, nAt = 1 + 33 + 12 + 58; nAt + 4 <= vHuge.size() && i < 6; i++, nAt += 62) {
        const int32_t n = nAttempts[std::min<size_t>(i, 2)];
        std::memcpy(&vHuge[nAt], &n, 4); // little-endian on this platform
    }
    out.Write("huge-attempt-counts-bias-11", Flag(10, vHuge));
    out.Write("huge-attempt-counts-bias-99", Flag(98, vHuge));
}

} // namespace

void WriteDecoderSeeds(const std::string& strRoot)
{
    SetMockTime(DECODER_TIME);
    TransactionSeeds(TargetSeeds(strRoot, "transaction"));
    BlockSeeds(TargetSeeds(strRoot, "block"));
    CoinsRecordSeeds(TargetSeeds(strRoot, "coinsrecord"));
    BloomSeeds(TargetSeeds(strRoot, "bloomfilter"));
    AlertSeeds(TargetSeeds(strRoot, "alert"));
    CheckpointSeeds(TargetSeeds(strRoot, "synccheckpoint"));
    MerkleTreeSeeds(TargetSeeds(strRoot, "partialmerkletree"));
    FramingSeeds(TargetSeeds(strRoot, "framing"));
    PeersFileSeeds(TargetSeeds(strRoot, "peersfile"));
    BlockFileSeeds(TargetSeeds(strRoot, "blockfile"));
    AddrSelectSeeds(TargetSeeds(strRoot, "addrselect"));
    SetMockTime(0);
}
} // namespace fuzz
