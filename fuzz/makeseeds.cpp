// Writes the seed inputs of every fuzz target into <root>/<target>/. Those of
// fuzz_processmessages are here: the handshake, every command with a well-formed payload built
// from the fixture chains and keys, and framing faults; the decoders' are in decoderseeds.cpp.
// Usage: fuzz_make_seeds <root>
#include "fuzzenv.h"
#include "msgframes.h"
#include "seeds.h"

#include "node/main.h"
#include "net/net.h"
#include "node/synccheckpoint.h"
#include "script/script.h"
#include "test/support/core/blockfile_fixture.h"
#include "test/support/core/keys_fixture.h"
#include "util/util.h"

#include <boost/filesystem/operations.hpp>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace fuzz;

namespace {

std::string strDir;
int nWritten = 0;

void Write(const std::string& strName, const InputWriter& w) { WriteSeed(strDir, strName, w.data()); }

// Spends output nOut of txFrom (paying fixture key 0) to fixture key nKey, less a fee.
CTransaction Spend(const CTransaction& txFrom, unsigned int nOut, int nKey)
{
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(txFrom.GetHash(), nOut)));
    tx.vout.push_back(CTxOut(txFrom.vout[nOut].nValue - 1000000, FixtureP2PKH(nKey)));
    if (!SignSignature(FixtureKeyStore(), txFrom, tx, 0)) {
        fprintf(stderr, "cannot sign a spend of %s\n", txFrom.GetHash().ToString().c_str());
        exit(1);
    }
    return tx;
}

CBlockLocator LocatorOf(std::initializer_list<uint256> hashes) { return CBlockLocator(std::vector<uint256>(hashes)); }

const uint8_t kSendTrickle = OP_SEND | OP_TRICKLE;

void WriteMessageSeeds()
{
    const std::vector<CBlock>& vLinear = LinearChain();
    const uint256 hashTip = vLinear.back().GetHash();

    // The handshake spelt out, inbound and outbound, then a ping.
    for (uint8_t nSetup : {(uint8_t)SETUP_RAW_START, (uint8_t)(SETUP_RAW_START | SETUP_OUTBOUND)}) {
        InputWriter w(nSetup);
        w.Message("version", VersionPayload(PROTOCOL_VERSION, BaseTime(), 42, (int)vLinear.size()))
            .Message("verack", Bytes())
            .Message("ping", Ser((uint64_t)7), OP_SEND);
        Write(nSetup & SETUP_OUTBOUND ? "handshake-outbound" : "handshake-inbound", w);
    }
    Write("old-version", InputWriter(SETUP_RAW_START).Message("version", VersionPayload(209, BaseTime(), 42, 0)).Message("ping", Bytes()));
    Write("self-connection",
          InputWriter(SETUP_RAW_START).Message("version", VersionPayload(PROTOCOL_VERSION, BaseTime(), LOCAL_HOST_NONCE, 0)));

    // Announcements: a known block (the last, so the peer is asked for what follows), unknown
    // ones requested on the send pass, a clock step so the requests fall due.
    Write("inv", InputWriter(SETUP_DEBUG_LOG).Message("inv", Ser(std::vector<CInv>{CInv(INV_TX, uint256(5)), CInv(INV_BLOCK, uint256(6)),
                                                                     CInv(INV_FILTERED_BLOCK, uint256(7)), CInv(INV_BLOCK, vLinear[10].GetHash())}),
                                    OP_SEND | (2 << OP_CLOCK_SHIFT)));

    // Once a crash: inventory of types this node does not know, asked for and announced with the
    // debug log on (its text threw).
    const std::vector<CInv> vUnknown{CInv(0, uint256(7)), CInv(-254, uint256(8)), CInv(INV_TX, uint256(9))};
    Write("found-unknown-inventory-type",
          InputWriter(SETUP_DEBUG_LOG).Message("getdata", Ser(vUnknown)).Message("inv", Ser(vUnknown), OP_SEND | (2 << OP_CLOCK_SHIFT)));

    // Data requests, with and without a filter.
    CBloomFilter filter(10, 0.01, 5, FILTER_UPDATE_ALL);
    filter.insert(vLinear[21].vtx[1].GetHash());
    Write("getdata", InputWriter(SETUP_DEBUG_LOG)
                         .Message("getdata", Ser(std::vector<CInv>{CInv(INV_BLOCK, vLinear[0].GetHash()), CInv(INV_FILTERED_BLOCK, vLinear[21].GetHash()),
                                                                   CInv(INV_TX, uint256(9)), CInv(INV_BLOCK, uint256(10))}))
                         .Message("filterload", Ser(filter))
                         .Message("getdata", Ser(std::vector<CInv>{CInv(INV_FILTERED_BLOCK, vLinear[21].GetHash()),
                                                                   CInv(INV_FILTERED_BLOCK, vLinear[22].GetHash())})));

    // Chain walks.
    Write("getblocks", InputWriter(0)
                           .Message("getblocks", Cat(Ser(LocatorOf({hashGenesisBlock})), Ser(uint256(0))), kSendTrickle)
                           .Message("getdata", Ser(std::vector<CInv>{CInv(INV_BLOCK, vLinear.back().GetHash())})));
    Write("getheaders", InputWriter(0)
                            .Message("getheaders", Cat(Ser(LocatorOf({vLinear[20].GetHash(), hashGenesisBlock})), Ser(vLinear[30].GetHash())))
                            .Message("getheaders", Cat(Ser(CBlockLocator()), Ser(vLinear[3].GetHash())))
                            .Message("getheaders", Cat(Ser(CBlockLocator()), Ser(uint256(99))))
                            .Message("getblocks", Cat(Ser(LocatorOf({uint256(1), hashTip})), Ser(uint256(0)))));

    // Addresses in and out.
    std::vector<CAddress> vAddr;
    for (int i = 0; i < 4; i++) {
        CAddress addr(CService(strprintf("203.0.113.%d", 20 + i), 19333));
        addr.nLastSeen = i == 0 ? 100000000 : BaseTime() - 60;
        vAddr.push_back(addr);
    }
    Write("addr", InputWriter(SETUP_BYSTANDER).Message("addr", Ser(vAddr)).Message("getaddr", Bytes(), kSendTrickle));
    Write("addr-fetch", InputWriter(SETUP_OUTBOUND | SETUP_ADDR_FETCH).Message("addr", Ser(vAddr)));

    // Transactions: a child before its parent (an orphan, taken in once the parent arrives),
    // trailing bytes after the parent, then the pool listed and asked for.
    const CTransaction txParent = Spend(vLinear[35].vtx[0], 0, 1);
    const CTransaction txChild = Spend(txParent, 0, 2);
    Write("tx", InputWriter(SETUP_BYSTANDER)
                    .Message("tx", Ser(txChild))
                    .Message("tx", Cat(Ser(txParent), Bytes{1, 2, 3}), kSendTrickle)
                    .Message("mempool", Bytes())
                    .Message("getdata", Ser(std::vector<CInv>{CInv(INV_TX, txParent.GetHash()), CInv(INV_TX, txChild.GetHash())})));
    Write("tx-in-chain", InputWriter(0).Message("tx", Ser(vLinear[21].vtx[1])).Message("tx", Ser(vLinear[5].vtx[0])));

    // Blocks: one already had, a longer fork (a reorganisation), a branch that fails on the way,
    // an orphan, and each broken block.
    {
        InputWriter w(SETUP_BYSTANDER);
        w.Message("block", Ser(vLinear[59]));
        for (const CBlock& block : FixtureBlocks("chainfork.txt"))
            w.Message("block", Ser(block), OP_SEND);
        Write("block-fork", w);
    }
    {
        InputWriter w(0);
        for (const CBlock& block : FixtureBlocks("chainbadbranch.txt"))
            w.Message("block", Ser(block));
        Write("block-badbranch", w);
    }
    Write("block-orphan", InputWriter(0).Message("block", Ser(FixtureBlocks("chainfork.txt")[2])).Message("inv",
                                                   Ser(std::vector<CInv>{CInv(INV_BLOCK, FixtureBlocks("chainfork.txt")[2].GetHash())})));
    for (const std::pair<std::string, CBlock>& item : ReadLabelledBlockFile(std::string(OSTRINE_TEST_DATA_DIR) + "/chainbad.txt"))
        Write("block-bad-" + item.first, InputWriter(0).Message("block", Ser(item.second)));

    // Filters.
    Write("filters", InputWriter(0)
                         .Message("filteradd", Ser(Bytes(20, 1)))
                         .Message("filterload", Ser(filter))
                         .Message("filteradd", Ser(Bytes(33, 2)))
                         .Message("mempool", Bytes())
                         .Message("filterclear", Bytes()));

    // Signed broadcasts that carry no valid signature.
    CUnsignedAlert alert;
    alert.nVersion = 1;
    alert.nRelayUntil = BaseTime() + 3600;
    alert.nExpiration = BaseTime() + 7200;
    alert.nID = 1;
    alert.nCancel = 0;
    alert.nMinVer = 0;
    alert.nMaxVer = 99999999;
    alert.nPriority = 1;
    alert.strStatusBar = "fuzz";
    Write("alert", InputWriter(0).Message("alert", Cat(Ser(Ser(alert)), Ser(Bytes(71, 0x30)))));
    CSyncCheckpointBody checkpoint;
    checkpoint.hashCheckpoint = vLinear[50].GetHash();
    Write("checkpoint", InputWriter(0).Message("checkpoint", Cat(Ser(Ser(checkpoint)), Ser(Bytes(71, 0x30)))));

    // Framing: a wrong checksum then a good message, a message in two reads, several messages
    // queued before one pass, unknown commands, a bad command byte, a foreign message start
    // and an oversized header, a keep-alive pass.
    Bytes vForeign = FrameMessage("ping", Ser((uint64_t)3));
    vForeign[0] ^= 0xff;
    Bytes vBadCommand = FrameMessage("ping", Bytes());
    vBadCommand[6] = 0x7f;
    Bytes vOversized = FrameMessage("block", Bytes());
    vOversized[16] = 0x01;
    vOversized[19] = 0x02; // 0x02000001 bytes
    Write("framing", InputWriter(0)
                         .Message("ping", Ser((uint64_t)1), OP_BAD_CHECKSUM)
                         .Message("ping", Ser((uint64_t)2), OP_SPLIT)
                         .Raw(Bytes{11})
                         .Message("pong", Ser((uint64_t)2), OP_KEEP_QUEUED)
                         .Message("whatever", Bytes{1, 2, 3}, OP_KEEP_QUEUED)
                         .Message("headers", Bytes{0})
                         .Raw(vBadCommand)
                         .Raw(vForeign));
    Write("oversized-header", InputWriter(0).Raw(vOversized));
    Write("keepalive", InputWriter(SETUP_SYNC_PEER)
                           .Message("ping", Ser((uint64_t)4), OP_SEND | (3 << OP_CLOCK_SHIFT))
                           .Message("notfound", Ser(std::vector<CInv>{CInv(INV_TX, uint256(5))}), OP_SEND | (3 << OP_CLOCK_SHIFT)));

}

} // namespace

namespace fuzz
{
void WriteSeed(const std::string& strTargetDir, const std::string& strName, const Bytes& vData)
{
    const std::string strPath = strTargetDir + "/" + strName;
    std::ofstream out(strPath, std::ios::binary);
    out.write((const char*)vData.data(), vData.size());
    if (!out) {
        fprintf(stderr, "cannot write %s\n", strPath.c_str());
        exit(1);
    }
    nWritten++;
}
} // namespace fuzz

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <root>\n", argv[0]);
        return 2;
    }
    const std::string strRoot = argv[1];
    SetArg("-testnet", "1");
    fTestNet = true;
    SelectChainParams(true);

    strDir = strRoot + "/processmessages";
    boost::filesystem::create_directories(strDir);
    WriteMessageSeeds();
    WriteDecoderSeeds(strRoot);
    printf("%d seeds written below %s\n", nWritten, strRoot.c_str());
    return 0;
}
