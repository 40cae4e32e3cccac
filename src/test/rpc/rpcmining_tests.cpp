// The mining commands through the command table on the linear fixture chain: usage texts, the
// built-in miners' switches and figures, getwork's and getwork2's preconditions, byte layouts and
// work caches (driven by mock time), and solved work accepted with nonces found once by
// tools/mineblocks (nothing is mined here).
#include "crypto/hash9.h"
#include "node/main.h"
#include "node/miner.h"
#include "rpc/rpcblockchain.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpcserver.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/spend_fixture.h"
#include "test/support/rpc/mining_fixture.h"
#include "test/support/rpc/rpccall_fixture.h"
#include "util/options.h"
#include "util/strencodings.h"
#include "util/streams.h"
#include "util/version.h"

#include <boost/thread/thread.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace json;

namespace {

// The nonces that solve the first header getwork hands out on the fixture tip, and the first
// header getwork2 hands out on the block that solution made (found by "mineblocks header").
const uint32_t GETWORK_NONCE = 272124;
const uint32_t GETWORK2_NONCE = 675472;

void ExpectError(const RPCOutcome& r, int nCode, const std::string& strMessage, const std::string& strWhat)
{
    EXPECT_TRUE(r.fError) << strWhat;
    EXPECT_EQ(r.nCode, nCode) << strWhat;
    EXPECT_EQ(r.strMessage, strMessage) << strWhat;
}

// The 8-digit groups of a hex text.
std::vector<std::string> Groups(const std::string& strHex)
{
    std::vector<std::string> v;
    for (size_t i = 0; i + 8 <= strHex.size(); i += 8)
        v.push_back(strHex.substr(i, 8));
    return v;
}

CBlockHeader DecodeHeader(const std::vector<unsigned char>& vch)
{
    CBlockHeader header;
    CDataStream ss(vch, SERTYPE_NETWORK, PROTOCOL_VERSION);
    ss >> header;
    return header;
}

// The node core remembers one parent for every extra-nonce counter: after this, the next work
// call on any tip restarts its command's counter at 1, whatever earlier tests of the process did.
void RestartExtraNonces()
{
    CBlock dummy;
    dummy.hashPrevBlock = 1;
    dummy.vtx.resize(1);
    dummy.vtx[0].vin.resize(1);
    CBlockIndex indexDummy;
    unsigned int nExtraNonce = 0;
    IncrementExtraNonce(&dummy, &indexDummy, nExtraNonce);
}

uint256 TipHash()
{
    LOCK(cs_main);
    return hashBestChain;
}

// ---- A SHA-256 compression of its own, to check getwork's midstate ----

uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One compression of a 64-byte block into the state.
void Compress(uint32_t state[8], const unsigned char block[64])
{
    static const uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01,
        0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc,
        0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
        0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08,
        0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
        0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
        w[i] = ((uint32_t)block[4 * i] << 24) | ((uint32_t)block[4 * i + 1] << 16) | ((uint32_t)block[4 * i + 2] << 8) | block[4 * i + 3];
    for (int i = 16; i < 64; i++) {
        const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t v[8];
    memcpy(v, state, sizeof(v));
    for (int i = 0; i < 64; i++) {
        const uint32_t t1 = v[7] + (Rotr(v[4], 6) ^ Rotr(v[4], 11) ^ Rotr(v[4], 25)) + ((v[4] & v[5]) ^ (~v[4] & v[6])) + k[i] + w[i];
        const uint32_t t2 = (Rotr(v[0], 2) ^ Rotr(v[0], 13) ^ Rotr(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        memmove(v + 1, v, 7 * sizeof(uint32_t));
        v[4] += t1;
        v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; i++)
        state[i] += v[i];
}

const uint32_t SHA256_INIT[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The state after compressing the first 64 bytes, each word least significant byte first.
std::string MidstateOf(const std::vector<unsigned char>& vchHeader)
{
    uint32_t state[8];
    memcpy(state, SHA256_INIT, sizeof(state));
    Compress(state, vchHeader.data());
    std::vector<unsigned char> v;
    for (uint32_t word : state)
        for (int i = 0; i < 4; i++)
            v.push_back((unsigned char)(word >> (8 * i)));
    return HexStr(v.begin(), v.end());
}

TEST(MidstateCompression, PaddedAbcGivesItsDigest)
{
    unsigned char block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;
    uint32_t state[8];
    memcpy(state, SHA256_INIT, sizeof(state));
    Compress(state, block);
    const uint32_t digest[8] = {0xba7816bf, 0x8f01cfea, 0x414140de, 0x5dae2223, 0xb00361a3, 0x96177a9c, 0xb410ff61, 0xf20015ad};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(state[i], digest[i]) << i;
}

// The target of compact bits as 32 bytes, least significant first, worked out byte by byte.
std::string LittleEndianTarget(unsigned int nBits)
{
    std::vector<unsigned char> v(32, 0);
    const int nSize = nBits >> 24;
    for (int i = 0; i < 3; i++) {
        const int nPos = nSize - 3 + i;
        if (nPos >= 0 && nPos < 32)
            v[nPos] = (unsigned char)(nBits >> (8 * i));
    }
    return HexStr(v.begin(), v.end());
}

// ---- Usage texts and parameter types ----

TEST_F(MiningRPCTest, UsageTextsAndWrongCounts)
{
    struct Case {
        const char* command;
        Array tooMany; // a parameter list of a count the command refuses
        const char* text;
    };
    const Case cases[] = {
        {"getgenerate", Array{true}, "getgenerate\nReturns true or false."},
        {"setgenerate", Array{true, 1, 2},
         "setgenerate <generate> [genproclimit]\n<generate> is true or false to turn generation on or off.\n"
         "Generation is limited to [genproclimit] processors, -1 is unlimited."},
        {"gethashespersec", Array{1}, "gethashespersec\nReturns a recent hashes per second performance measurement while generating."},
        {"getmininginfo", Array{1}, "getmininginfo\nReturns an object containing mining-related information."},
        {"getwork", Array{"00", "00"},
         "getwork [data]\nIf [data] is not specified, returns formatted hash data to work on:\n"
         "  \"midstate\" : precomputed hash state after hashing the first half of the data (DEPRECATED)\n"
         "  \"data\" : block data\n"
         "  \"hash1\" : formatted hash buffer for second hash (DEPRECATED)\n"
         "  \"target\" : little endian hash target\n"
         "If [data] is specified, tries to solve the block and returns true if it was successful."},
        {"getwork2", Array{"00", "00"},
         "getwork2 [data]\nIf [data] is not specified, returns formatted hash data to work on:\n"
         "  \"data\" : block data\n"
         "  \"target\" : little endian hash target\n"
         "If [data] is specified, tries to solve the block and returns true if it was successful."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RPCResult("help", Array{c.command}).get_str(), c.text);
        ExpectError(CallInProcess(c.command, c.tooMany), ERR_MISC, c.text, c.command);
    }
    ExpectError(CallInProcess("setgenerate"), ERR_MISC, cases[1].text, "setgenerate without parameters");
}

TEST_F(MiningRPCTest, ParametersOfAnotherTypeGiveTheTypeError)
{
    struct Case {
        const char* command;
        Array params;
        const char* text;
    };
    const Case cases[] = {
        {"setgenerate", Array{"true"}, "value is type str, expected bool"},
        {"setgenerate", Array{true, "1"}, "value is type str, expected int"},
        {"getwork", Array{5}, "value is type int, expected str"},
        {"getwork2", Array{Object()}, "value is type obj, expected str"},
    };
    for (const Case& c : cases)
        ExpectError(CallInProcess(c.command, c.params), ERR_MISC, c.text, c.command);
}

// ---- The built-in miners ----

TEST_F(MiningRPCTest, SetGenerateStoresTheOptionsAndReplacesTheMiners)
{
    peer.reset(); // the miners wait for a peer, so they never build a block here
    EXPECT_FALSE(RPCResult("getgenerate").get_bool());

    struct Case {
        Array params;
        const char* gen;
        const char* genproclimit; // "" when not set
        int nThreads;
    };
    const int nHardware = (int)boost::thread::hardware_concurrency();
    const Case cases[] = {
        {Array{true, 0}, "0", "0", 0}, // a limit of 0 turns generation off
        {Array{true, -1}, "1", "-1", nHardware},
        {Array{false}, "0", "-1", 0}, // the limit stays as it was
        {Array{true, 1}, "1", "1", 1},
        {Array{false, 2}, "0", "2", 0},
    };
    for (const Case& c : cases) {
        const std::string strWhat = write(Value(c.params));
        EXPECT_TRUE(RPCResult("setgenerate", c.params).is_null()) << strWhat;
        EXPECT_EQ(GetArg("-gen", ""), c.gen) << strWhat;
        EXPECT_EQ(GetArg("-genproclimit", ""), c.genproclimit) << strWhat;
        EXPECT_EQ(MinerThreadCount(), c.nThreads) << strWhat;
        EXPECT_EQ(RPCResult("getgenerate").get_bool(), c.gen == std::string("1")) << strWhat;
        const Object info = RPCResult("getmininginfo").get_obj();
        EXPECT_EQ(find_value(info, "generate").get_bool(), c.gen == std::string("1")) << strWhat;
        EXPECT_EQ(find_value(info, "genproclimit").get_int(), atoi(c.genproclimit)) << strWhat;
        GenerateTalvanes(false, 0, nullptr);
        WaitForMinersToEnd();
    }
}

TEST_F(MiningRPCTest, HashRateIsZeroOnceTheMetersIntervalIsOverEightSecondsOld)
{
    struct Case {
        int64_t nAgeMillis; // of the interval's start
        int64_t nExpected;
    };
    const Case cases[] = {{1000, 1234}, {7000, 1234}, {9000, 0}, {60000, 0}};
    for (const Case& c : cases) {
        dHashesPerSec = 1234.9;
        nHPSTimerStart = GetTimeMillis() - c.nAgeMillis;
        EXPECT_EQ(RPCResult("gethashespersec").get_int64(), c.nExpected) << c.nAgeMillis;
        EXPECT_EQ(find_value(RPCResult("getmininginfo").get_obj(), "hashespersec").get_int64(), c.nExpected) << c.nAgeMillis;
    }
    dHashesPerSec = 0;
    nHPSTimerStart = 0;
}

TEST_F(MiningRPCTest, MiningInfoKeysAndValues)
{
    ASSERT_TRUE(AcceptToPool(SpendFixtureOutput(SpendableCoinbase(), 0, 100000)));
    RPCResult("getwork"); // assembles a template with the pool transaction
    const Object info = RPCResult("getmininginfo").get_obj();
    EXPECT_EQ(KeysOf(info), "blocks,currentblocksize,currentblocktx,difficulty,errors,generate,genproclimit,hashespersec,"
                            "pooledtx,testnet");
    EXPECT_EQ(find_value(info, "blocks").get_int(), 60);
    EXPECT_EQ(find_value(info, "currentblocksize").get_uint64(), (uint64_t)nLastBlockSize);
    EXPECT_GT(find_value(info, "currentblocksize").get_uint64(), 200u);
    EXPECT_EQ(find_value(info, "currentblocktx").get_uint64(), 1u); // the transactions besides the coinbase
    EXPECT_EQ(find_value(info, "difficulty").get_real(), GetDifficulty());
    EXPECT_EQ(find_value(info, "errors").get_str(), GetWarnings("statusbar"));
    EXPECT_FALSE(find_value(info, "generate").get_bool());
    EXPECT_EQ(find_value(info, "genproclimit").get_int(), -1);
    EXPECT_EQ(find_value(info, "pooledtx").get_uint64(), 1u);
    EXPECT_TRUE(find_value(info, "testnet").get_bool());
}

// ---- getwork and getwork2: preconditions ----

TEST_F(MiningRPCTest, WorkRefusedWithoutPeerKeyOrSynchronisedChain)
{
    const char* const commands[] = {"getwork", "getwork2"};
    for (const char* command : commands) {
        peer.reset();
        // The peer test comes before the parameter is looked at.
        ExpectError(CallInProcess(command, Array{"zz"}), ERR_NOT_CONNECTED, "Dazuzedezuv is not connected!", command);
        ExpectError(CallInProcess(command), ERR_NOT_CONNECTED, "Dazuzedezuv is not connected!", command);
        peer = std::make_unique<ListedPeer>();

        pMiningKey = nullptr;
        ExpectError(CallInProcess(command), ERR_WALLET, "Error: no mining key (start with -server)", command);
        ExpectError(CallInProcess(command, Array{std::string(256, '0')}), ERR_WALLET,
                    "Error: no mining key (start with -server)", command);
        pMiningKey = &key;

        key.nKey = -1; // a locked wallet with an empty key pool
        ExpectError(CallInProcess(command), ERR_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first", command);
        key.nKey = 9;
        EXPECT_EQ(RPCResult(command).type(), obj_type) << command;
    }
}

TEST_F(MiningRPCTest, WorkRefusedWithinTenSecondsOfATipChangeToAnOldTip)
{
    // Five days on, the fork chain's tip arrives: the chain counts as downloading for 10 s.
    SetMockTime(StartTime() + 5 * 24 * 60 * 60);
    NodeEnv::ProcessAll(ForkChain());
    ASSERT_EQ(TipHash(), ForkChain().back().GetHash());
    for (const char* command : {"getwork", "getwork2", "getblocktemplate"})
        ExpectError(CallInProcess(command), ERR_IN_INITIAL_DOWNLOAD, "Dazuzedezuv is downloading blocks...", command);
    SetMockTime(StartTime() + 5 * 24 * 60 * 60 + 10);
    for (const char* command : {"getwork", "getwork2", "getblocktemplate"})
        EXPECT_EQ(RPCResult(command).type(), obj_type) << command;
}

TEST_F(MiningRPCTest, FailedTestConnectionIsReportedAndTheNextCallBuildsAgain)
{
    // A pool transaction with no outputs: every template fails its test connection.
    CTransaction txBad = SpendFixtureOutput(SpendableCoinbase(), 0, std::vector<CTxOut>());
    {
        LOCK2(cs_main, mempool.cs);
        mempool.addUnchecked(txBad.GetHash(), txBad);
    }
    for (const char* command : {"getwork", "getwork2"}) {
        ExpectError(CallInProcess(command), ERR_MISC, "CreateNewBlock() : ConnectBlock failed", command);
        ExpectError(CallInProcess(command), ERR_MISC, "CreateNewBlock() : ConnectBlock failed", command);
    }
    mempool.clear();
    for (const char* command : {"getwork", "getwork2"})
        EXPECT_EQ(RPCResult(command).type(), obj_type) << command;
}

// ---- getwork and getwork2: byte layouts ----

TEST_F(MiningRPCTest, GetworkLayout)
{
    const Object work = RPCResult("getwork").get_obj();
    EXPECT_EQ(KeysOf(work), "midstate,data,hash1,target");
    const std::string strData = find_value(work, "data").get_str();
    ASSERT_EQ(strData.size(), 256u);
    const std::vector<std::string> groups = Groups(strData);
    EXPECT_EQ(groups[20], "00000080");
    EXPECT_EQ(groups[31], "80020000");
    for (int i = 21; i < 31; i++)
        EXPECT_EQ(groups[i], "00000000") << i;

    // The header words byte-reversed: reversed back, the header of a block on the tip.
    const std::vector<unsigned char> vchHeader = HeaderOfWork(strData, true);
    const CBlockHeader header = DecodeHeader(vchHeader);
    EXPECT_EQ(header.hashPrevBlock, TipHash());
    EXPECT_EQ(header.nTime, (uint32_t)StartTime());
    EXPECT_EQ(header.nNonce, 0u);
    EXPECT_EQ(Groups(strData)[0], strprintf("%08x", header.nVersion));
    EXPECT_EQ(Groups(strData)[18], strprintf("%08x", header.nBits));

    EXPECT_EQ(find_value(work, "hash1").get_str(), std::string(64, '0') + "00000080" + std::string(48, '0') + "00010000");
    EXPECT_EQ(find_value(work, "midstate").get_str(), MidstateOf(vchHeader));
    EXPECT_EQ(find_value(work, "target").get_str(), LittleEndianTarget(header.nBits));

    const Object work2 = RPCResult("getwork2").get_obj();
    EXPECT_EQ(KeysOf(work2), "data,target");
    const std::string strData2 = find_value(work2, "data").get_str();
    ASSERT_EQ(strData2.size(), 256u);
    EXPECT_EQ(strData2.substr(160), std::string(96, '0'));
    const CBlockHeader header2 = DecodeHeader(HeaderOfWork(strData2, false));
    EXPECT_EQ(header2.hashPrevBlock, TipHash());
    EXPECT_EQ(header2.nBits, header.nBits);
    EXPECT_EQ(header2.nTime, header.nTime);
    EXPECT_EQ(find_value(work2, "target").get_str(), LittleEndianTarget(header.nBits));
}

TEST_F(MiningRPCTest, SubmissionsOfAnotherLengthOrUnknownRootAreRefused)
{
    const std::string strData = find_value(RPCResult("getwork").get_obj(), "data").get_str();
    const std::string strData2 = find_value(RPCResult("getwork2").get_obj(), "data").get_str();
    struct Case {
        const char* command;
        std::string data;
    };
    const Case cases[] = {
        {"getwork", strData.substr(0, 254)},      // 127 bytes
        {"getwork", strData + "00"},              // 129 bytes
        {"getwork", strData.substr(0, 100) + "g" + strData.substr(101)}, // decoding ends at the g
        {"getwork2", strData2.substr(0, 254)},
        {"getwork2", strData2 + "00"},
        {"getwork2", strData2.substr(0, 200) + " " + strData2.substr(201)},
    };
    for (const Case& c : cases)
        ExpectError(CallInProcess(c.command, Array{c.data}), ERR_INVALID_PARAMETER, "Invalid parameter", c.command);
    for (const char* command : {"getwork", "getwork2"})
        EXPECT_FALSE(RPCResult(command, Array{std::string(256, '0')}).get_bool()) << command; // no such Merkle root
}

// ---- getwork and getwork2: caches and solved work ----

// The first header on a tip, a second call's, one built after the pool changed more than 60 s
// later: the first, solved, is accepted; then every earlier submission is refused; work from
// getwork2 is known to getwork2 only.
TEST_F(MiningRPCTest, WorkCachesAndSolvedWork)
{
    RestartExtraNonces();
    const std::string strFirst = find_value(RPCResult("getwork").get_obj(), "data").get_str();
    const std::string strSecond = find_value(RPCResult("getwork").get_obj(), "data").get_str();
    EXPECT_NE(strFirst, strSecond);
    const CBlockHeader first = DecodeHeader(HeaderOfWork(strFirst, true));
    const CBlockHeader second = DecodeHeader(HeaderOfWork(strSecond, true));
    EXPECT_NE(first.hashMerkleRoot, second.hashMerkleRoot);
    EXPECT_EQ(nLastBlockTx, 0u); // one template so far: the pool was empty

    // A pool change within 60 s keeps the template; after that a new one takes the transaction.
    ASSERT_TRUE(AcceptToPool(SpendFixtureOutput(SpendableCoinbase(), 0, 100000)));
    SetMockTime(StartTime() + 60);
    RPCResult("getwork");
    EXPECT_EQ(nLastBlockTx, 0u);
    SetMockTime(StartTime() + 61);
    const std::string strThird = find_value(RPCResult("getwork").get_obj(), "data").get_str();
    EXPECT_EQ(nLastBlockTx, 1u);

    // The first header with its nonce solves it; the old template was kept for it.
    const std::vector<unsigned char> vchFirst = HeaderOfWork(strFirst, true);
    CBlockHeader solved = first;
    solved.nNonce = GETWORK_NONCE;
    EXPECT_LE(solved.GetHash(), CBigNum().SetCompact(solved.nBits).getuint256())
        << "re-mine with: mineblocks header " << HexStr(vchFirst.begin(), vchFirst.end());
    EXPECT_TRUE(RPCResult("getwork", Array{WithNonce(strFirst, true, GETWORK_NONCE)}).get_bool());
    EXPECT_EQ(TipHash(), solved.GetHash());
    EXPECT_EQ(key.nKept, 1);

    for (const std::string& str : {strSecond, strThird, WithNonce(strFirst, true, GETWORK_NONCE)})
        EXPECT_FALSE(RPCResult("getwork", Array{str}).get_bool());
    // A request on the new tip forgets the old work.
    RPCResult("getwork");
    EXPECT_FALSE(RPCResult("getwork", Array{WithNonce(strFirst, true, GETWORK_NONCE)}).get_bool());

    // getwork2's first header on the new tip, with an empty pool again.
    mempool.clear();
    SetMockTime(StartTime() + 90);
    RestartExtraNonces();
    const std::string strWork2 = find_value(RPCResult("getwork2").get_obj(), "data").get_str();
    const std::vector<unsigned char> vchWork2 = HeaderOfWork(strWork2, false);
    CBlockHeader solved2 = DecodeHeader(vchWork2);
    solved2.nNonce = GETWORK2_NONCE;
    EXPECT_LE(solved2.GetHash(), CBigNum().SetCompact(solved2.nBits).getuint256())
        << "re-mine with: mineblocks header " << HexStr(vchWork2.begin(), vchWork2.end());
    const std::string strSolved2 = WithNonce(strWork2, false, GETWORK2_NONCE);
    std::vector<unsigned char> vchSwapped = ParseHex(strSolved2);
    for (size_t i = 0; i < vchSwapped.size(); i += 4)
        std::reverse(vchSwapped.begin() + i, vchSwapped.begin() + i + 4);
    EXPECT_FALSE(RPCResult("getwork", Array{HexStr(vchSwapped.begin(), vchSwapped.end())}).get_bool());
    EXPECT_EQ(TipHash(), solved.GetHash());
    EXPECT_TRUE(RPCResult("getwork2", Array{strSolved2}).get_bool());
    EXPECT_EQ(TipHash(), solved2.GetHash());
    EXPECT_EQ(key.nKept, 2);
}

} // namespace

// ---- getwork and getwork2: the template's kept ids and branch ----

// Each header handed out from a kept template, byte for byte, as a template built afresh for the
// same tip, pool and time gives it with the same extra nonce through the whole Merkle tree. The
// pool holds a parent and its ten children, so the tree has levels of odd width.
TEST_F(MiningRPCTest, WorkFromTheKeptTemplateEqualsAFreshTemplatesWork)
{
    const int64_t nFee = 1000;
    const int nChildren = 10;
    ASSERT_NO_FATAL_FAILURE(PoolParentAndChildren(nChildren, nFee));
    // Far enough on that the pool change rebuilds whatever template an earlier test left.
    SetMockTime(StartTime() + 200);

    struct Form {
        const char* command;
        bool fWordsReversed;
    };
    for (const Form& form : {Form{"getwork", true}, Form{"getwork2", false}}) {
        SCOPED_TRACE(form.command);
        RestartExtraNonces();
        for (unsigned int n = 1; n <= 4; n++) {
            const Object work = RPCResult(form.command).get_obj();
            if (n == 1)
                ASSERT_EQ(nLastBlockTx, (uint64_t)nChildren + 1) << "a template built for this pool";

            CBlockIndex* pindexTip;
            {
                LOCK(cs_main);
                pindexTip = pindexBest;
            }
            std::unique_ptr<CBlockTemplate> fresh(CreateNewBlock(key));
            ASSERT_TRUE(fresh);
            CBlock& block = fresh->block;
            ASSERT_EQ(block.vtx.size(), (size_t)nChildren + 2);
            block.UpdateTime(pindexTip);
            block.nNonce = 0;
            unsigned int nExtraNonce = n - 1; // the same parent: counts on to n
            IncrementExtraNonce(&block, pindexTip, nExtraNonce);
            ASSERT_EQ(nExtraNonce, n);

            Object expected;
            if (form.fWordsReversed) {
                char pmidstate[32], pdata[128], phash1[64];
                FormatHashBuffers(&block, pmidstate, pdata, phash1);
                expected.push_back(Pair("midstate", HexStr(pmidstate, pmidstate + sizeof(pmidstate))));
                expected.push_back(Pair("data", HexStr(pdata, pdata + sizeof(pdata))));
                expected.push_back(Pair("hash1", HexStr(phash1, phash1 + sizeof(phash1))));
            } else {
                CDataStream ss(SERTYPE_NETWORK, PROTOCOL_VERSION);
                ss << *(CBlockHeader*)&block;
                std::vector<unsigned char> vchData(ss.begin(), ss.end());
                vchData.resize(128, 0);
                expected.push_back(Pair("data", HexStr(vchData.begin(), vchData.end())));
            }
            expected.push_back(Pair("target", LittleEndianTarget(block.nBits)));
            EXPECT_EQ(write(work), write(expected)) << "extra nonce " << n;
        }
    }
}
