// Known answers for the six 512-bit hash functions and the chained Hash9, on the portable and
// on the fast path.
#include "crypto/hash512.h"
#include "crypto/hash9.h"
#include "crypto/hash.h"
#include "crypto/ops.h"
#include "test/support/core/bytes_fixture.h"
#include "util/util.h"

#include "test/support/core/setup_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Test names and failure messages show the path by name.
void PrintTo(HashKitPath path, std::ostream* os);

namespace {

using Digest = std::function<void(const unsigned char*, size_t, unsigned char*)>;

std::string Hex(const unsigned char* p, size_t n) { return HexStr(p, p + n); }

// A function of the kit as init, any number of updates at the given cut points, close.
template <typename Ctx>
struct Kit {
    // The three calls share one context and must run in this order: init, updates, close.
    void (*init)(Ctx&);
    void (*update)(Ctx&, const unsigned char*, size_t);
    void (*close)(Ctx&, unsigned char*);

    // Cuts are absolute offsets, ascending and at most n. Each update gets the gap since the
    // previous cut: n = 200 with cuts 10 and 17 gives pieces of 10, 7 and 183 bytes. A cut below
    // the one before it would make the unsigned difference wrap to a huge length. A cut at 0 or n
    // gives an empty update, which must not change the digest.
    void Run(const unsigned char* p, size_t n, const std::vector<size_t>& cuts, unsigned char* out) const
    {
        Ctx ctx;
        init(ctx);
        size_t at = 0;
        for (size_t cut : cuts) {
            update(ctx, p + at, cut - at);
            at = cut;
        }
        update(ctx, p + at, n - at);
        close(ctx, out);
    }
};

using Splitter = std::function<void(const unsigned char*, size_t, const std::vector<size_t>&, unsigned char*)>;

// Hides the context type behind one call signature, so that six functions with six different
// contexts fit in one map.
template <typename Ctx>
Splitter MakeSplitter(Kit<Ctx> kit)
{
    // The kit is captured by value, since the parameter is gone by the time the returned splitter
    // runs.
    return [kit](const unsigned char* p, size_t n, const std::vector<size_t>& cuts, unsigned char* out) {
        kit.Run(p, n, cuts, out);
    };
}

// Built on the first call and shared afterwards. The keys are the function names used in
// hash512.txt and in the step rows of hash9.txt, so renaming one breaks the lookup of those
// records.
const std::map<std::string, Splitter>& Functions()
{
    static const std::map<std::string, Splitter> functions = {
        {"BLAKE512", MakeSplitter(Kit<Blake512Context>{Blake512Init, Blake512Update, Blake512Close})},
        {"BMW512", MakeSplitter(Kit<Bmw512Context>{Bmw512Init, Bmw512Update, Bmw512Close})},
        {"GROESTL512", MakeSplitter(Kit<Groestl512Context>{Groestl512Init, Groestl512Update, Groestl512Close})},
        {"JH512", MakeSplitter(Kit<Jh512Context>{Jh512Init, Jh512Update, Jh512Close})},
        {"KECCAK512", MakeSplitter(Kit<Keccak512Context>{Keccak512Init, Keccak512Update, Keccak512Close})},
        {"SKEIN512", MakeSplitter(Kit<Skein512Context>{Skein512Init, Skein512Update, Skein512Close})},
    };
    return functions;
}

// Runs on whichever path is selected at the time of the call. Without cuts the message goes in as
// a single update. An unknown function name makes at() throw, which fails the test.
std::string HashHex(const std::string& func, const Bytes& msg, const std::vector<size_t>& cuts = {})
{
    unsigned char out[64];
    Functions().at(func)(msg.data(), msg.size(), cuts, out);
    return Hex(out, 64);
}

// The message a MSGSPEC of the vector files names.
Bytes Message(const std::string& spec)
{
    if (spec == "empty") return {};
    if (spec == "abc") return {'a', 'b', 'c'};
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    if (spec.rfind("hex:", 0) == 0) return ParseHex(spec.substr(4));
    Bytes b;
    // The count follows the last colon and the kind precedes the first, which leaves room for a
    // middle field: "rep:a5:64" means 64 bytes of a5, while "seq:64" has no middle field.
    const size_t colon = spec.rfind(':');
    const size_t n = std::stoul(spec.substr(colon + 1));
    const std::string kind = spec.substr(0, spec.find(':'));
    for (size_t i = 0; i < n; i++) {
        // The cast wraps modulo 256. For mul7, byte 36 is 252 and byte 37 is 259 - 256 = 3.
        if (kind == "seq") b.push_back(static_cast<unsigned char>(i));
        else if (kind == "mul7") b.push_back(static_cast<unsigned char>(7 * i));
        else if (kind == "zero") b.push_back(0);
        else if (kind == "rep") b.push_back(static_cast<unsigned char>(std::stoul(spec.substr(4, 2), nullptr, 16)));
        else ADD_FAILURE() << "unknown message " << spec;
    }
    return b;
}

// Splits each line into words at white space, skipping empty lines and those starting with #. A
// file that cannot be opened gives a failure and an empty list, not an exception, so callers also
// check how many records they saw.
std::vector<std::vector<std::string>> ReadRecords(const std::string& file)
{
    std::ifstream in(TestDataPath(file));
    // A fatal ASSERT is not possible here, because it returns without a value and this function
    // must return one.
    EXPECT_TRUE(in.good()) << file;
    std::vector<std::vector<std::string>> records;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::istringstream words(line);
        std::string w;
        while (words >> w) fields.push_back(w);
        records.push_back(fields);
    }
    return records;
}

const char* PathLabel(HashKitPath path)
{
    switch (path) {
    case HashKitPath::Portable: return "Portable";
    case HashKitPath::Avx2: return "Avx2";
    case HashKitPath::Avx512: return "Avx512";
    }
    return "?";
}

// Runs every test on each path the CPU has, then restores the default.
class HashKitPaths : public ::testing::TestWithParam<HashKitPath> {
protected:
    // The chosen path is global state, so it is set before each test. A skip here also keeps the
    // test body from running, and a refused selection is fatal because the results would belong to
    // another path.
    void SetUp() override
    {
        if (!HashKitSupports(GetParam())) GTEST_SKIP() << "this CPU cannot run " << PathLabel(GetParam());
        ASSERT_TRUE(HashKitUse(GetParam()));
    }
    // Runs after a skipped or failed test as well, so a forced path does not leak into the next
    // test. Passing false goes back to the fastest supported path and does not merely undo a
    // portable override.
    void TearDown() override { HashKitUsePortable(false); }
};

// googletest puts this label into the test name, where only letters, digits and underscores are
// allowed. A label for a new path has to keep to that.
std::string PathName(const ::testing::TestParamInfo<HashKitPath>& info) { return PathLabel(info.param); }

TEST_P(HashKitPaths, UseSelectsImplementation)
{
    const std::map<HashKitPath, std::string> names = {
        {HashKitPath::Portable, "portable"}, {HashKitPath::Avx2, "avx2+bmi2+vaes"}, {HashKitPath::Avx512, "avx512+vaes"}};
    EXPECT_EQ(HashKitImplementation(), names.at(GetParam()));
    HashKitUsePortable(true);
    // The std::string makes this a comparison of characters; two plain char pointers would be
    // compared by address.
    EXPECT_EQ(std::string(HashKitImplementation()), "portable");
    // The default is the fastest path the CPU runs.
    HashKitUsePortable(false);
    const HashKitPath best = HashKitSupports(HashKitPath::Avx512) ? HashKitPath::Avx512
                             : HashKitSupports(HashKitPath::Avx2)  ? HashKitPath::Avx2
                                                                   : HashKitPath::Portable;
    EXPECT_EQ(HashKitImplementation(), names.at(best));
    EXPECT_EQ(HashKitHasFastPath(), best != HashKitPath::Portable);
}

TEST_P(HashKitPaths, KnownAnswers)
{
    std::map<std::string, int> count;
    for (const auto& r : ReadRecords("hash512.txt")) {
        // Fields are the function, the message spec and the digest in hex. The check is fatal
        // because the next line indexes all three.
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(HashHex(r[0], Message(r[1])), r[2]) << r[0] << " " << r[1];
        count[r[0]]++;
    }
    // Without these totals an empty or shortened file would pass, as the loop would have nothing
    // to compare. Six functions with 24 records each make 144.
    EXPECT_EQ(count.size(), 6u);
    for (const auto& [func, n] : count) EXPECT_EQ(n, 24) << func;
}

// The 64-byte known answers through the one-shot forms Hash9 runs on this path, alone and in
// each lane of a four-message call whose other lanes hold the other 64-byte vectors.
TEST_P(HashKitPaths, OneShotFormsKnownAnswers)
{
    const std::map<std::string, hashkit::Fn> fns = {
        {"BLAKE512", hashkit::Fn::Blake}, {"BMW512", hashkit::Fn::Bmw}, {"GROESTL512", hashkit::Fn::Groestl},
        {"JH512", hashkit::Fn::Jh}, {"KECCAK512", hashkit::Fn::Keccak}, {"SKEIN512", hashkit::Fn::Skein}};
    std::map<std::string, std::vector<std::pair<Bytes, std::string>>> byFunction;
    for (const auto& r : ReadRecords("hash512.txt")) {
        const Bytes msg = Message(r[1]);
        // HashOf64 takes no length, so vectors of another size cannot go through it.
        if (msg.size() == 64) byFunction[r[0]].emplace_back(msg, r[2]);
    }
    ASSERT_EQ(byFunction.size(), 6u);
    for (const auto& [func, vectors] : byFunction) {
        // With a single vector the four lanes would hold the same message, and digests returned in
        // the wrong lanes would go unnoticed.
        ASSERT_GE(vectors.size(), 2u) << func;
        const hashkit::Fn fn = fns.at(func);
        for (const auto& [msg, digest] : vectors) {
            unsigned char out[64];
            hashkit::HashOf64(fn, msg.data(), out);
            EXPECT_EQ(Hex(out, 64), digest) << func << " one message";
        }
        // Here lane is a rotation offset. With four vectors the first call loads 0, 1, 2, 3 and
        // the second 1, 2, 3, 0, so vector 0 visits lanes 0, 3, 2 and 1 in turn. With fewer than
        // four, the modulo repeats some.
        for (size_t lane = 0; lane < 4; lane++) {
            const unsigned char* in[4];
            unsigned char outs[4][64];
            unsigned char* out[4] = {outs[0], outs[1], outs[2], outs[3]};
            for (size_t l = 0; l < 4; l++) in[l] = vectors[(l + lane) % vectors.size()].first.data();
            hashkit::HashOf64x4(fn, in, out);
            for (size_t l = 0; l < 4; l++)
                EXPECT_EQ(Hex(outs[l], 64), vectors[(l + lane) % vectors.size()].second) << func << " four lanes, lane " << l;
        }
    }
}

TEST_P(HashKitPaths, UpdateInPiecesMatchesOneShot)
{
    Bytes msg(200);
    // 13 is odd, so the values stay distinct for 256 positions, and a byte lost, repeated or moved
    // at a cut changes the message. The 200 bytes also exceed the largest block size among the six
    // functions, 128.
    for (size_t i = 0; i < msg.size(); i++) msg[i] = static_cast<unsigned char>(i * 13 + 5);
    for (const auto& [func, run] : Functions()) {
        const std::string whole = HashHex(func, msg);
        // Both ends are included: cuts 0 and 200 put an empty update before or after the whole
        // message.
        for (size_t cut = 0; cut <= msg.size(); cut++) EXPECT_EQ(HashHex(func, msg, {cut}), whole) << func << " split at " << cut;
        // Three pieces, and one byte per call.
        for (size_t cut = 0; cut + 7 <= msg.size(); cut += 3) EXPECT_EQ(HashHex(func, msg, {cut, cut + 7}), whole) << func;
        // The 199 cuts from 1 to 199 leave one byte for each of the 200 updates, the last of which
        // Run adds after its loop.
        std::vector<size_t> every;
        for (size_t i = 1; i < msg.size(); i++) every.push_back(i);
        EXPECT_EQ(HashHex(func, msg, every), whole) << func << " byte by byte";
    }
}

TEST_P(HashKitPaths, Hash9KnownAnswersAndSteps)
{
    // An H9 row holds the name, input length, input, digest, reversed digest and the three
    // selected functions. Nine rows follow it, step0 to step8, each with a function name and its
    // digest. The outer loop passes over those rows again and ignores them, since their first
    // field is not H9.
    const auto records = ReadRecords("hash9.txt");
    std::set<std::string> branches[3];
    std::set<std::string> combinations;
    int vectors = 0;
    std::set<std::string> names;
    Bytes input;
    for (size_t i = 0; i < records.size(); i++) {
        const auto& r = records[i];
        if (r[0] == "H9") {
            ASSERT_EQ(r.size(), 7u);
            vectors++;
            names.insert(r[1]);
            // Fields are separated by white space, so an empty input needs the placeholder "-".
            input = r[3] == "-" ? Bytes{} : ParseHex(r[3]);
            ASSERT_EQ(input.size(), std::stoul(r[2]));
            unsigned char out[32];
            Hash9Digest(input.data(), input.size(), out);
            EXPECT_EQ(Hex(out, 32), r[4]) << r[1];
            std::string reversed;
            // Byte 31 comes first here, which is the order uint256 text uses.
            for (int k = 31; k >= 0; k--) reversed += Hex(out + k, 1);
            EXPECT_EQ(reversed, r[5]) << r[1];
            combinations.insert(r[6]);
            std::istringstream taken(r[6]);
            std::string f;
            // Splits the comma-separated choices, so branches[k] collects the functions seen at
            // selector k.
            for (int k = 0; k < 3 && std::getline(taken, f, ','); k++) branches[k].insert(f);
            // The steps: each is the named function of the previous digest, and the selector
            // picks the named function.
            Bytes prev = input;
            for (int step = 0; step < 9; step++) {
                // Guards the index on the next line when the file ends in the middle of a group.
                ASSERT_LT(i + 1 + step, records.size());
                const auto& s = records[i + 1 + step];
                ASSERT_EQ(s[0], "step" + std::to_string(step));
                EXPECT_EQ(HashHex(s[1], prev), s[2]) << r[1] << " step " << step;
                if (step == 2 || step == 5 || step == 8) {
                    static const std::map<int, std::pair<std::string, std::string>> choice = {
                        {2, {"GROESTL512", "SKEIN512"}}, {5, {"BLAKE512", "BMW512"}}, {8, {"KECCAK512", "JH512"}}};
                    const auto& c = choice.at(step);
                    // The choice depends on the digest entering the step, so prev must still hold
                    // the previous one here. A first byte of 0x08 has bit 3 set and takes the
                    // first function; 0xf7 has every other bit set and takes the second.
                    EXPECT_EQ(s[1], (prev[0] & 8) ? c.first : c.second) << r[1] << " step " << step;
                }
                // Continues from the digest in the file, not from the one just computed, so a
                // wrong function fails at its own steps without spoiling those after it.
                prev = ParseHex(s[2]);
            }
            // Hash9 returns the first 32 bytes of the 64-byte digest of step 8.
            EXPECT_EQ(Hex(prev.data(), 32), r[4]) << r[1];
        }
    }
    EXPECT_EQ(vectors, 31);
    // Among them the inputs whose digest entering a selector step starts with 0x08 or 0xf7:
    // only bit 3 of that byte decides.
    for (const char* name : {"seq76n:n=175", "seq76n:n=563", "seq76n:n=88", "seq76n:n=516", "seq76n:n=120", "seq76n:n=292"})
        EXPECT_TRUE(names.count(name)) << name;
    // Both functions must occur at each selector, and below, the 2 * 2 * 2 = 8 combinations of the
    // three choices.
    for (const auto& b : branches) EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(combinations.size(), 8u);
}

// The vectors through the batch form, all inputs of one length in one call: 29 block headers
// fill eight- and four-lane groups of every selector step.
TEST_P(HashKitPaths, Hash9KnownAnswersInOneBatch)
{
    // For each length, the first member holds the messages laid end to end and the second their
    // expected digests in the same order. Message i starts at i * length, so the two must grow
    // together.
    std::map<size_t, std::pair<Bytes, std::vector<std::string>>> byLength;
    for (const auto& r : ReadRecords("hash9.txt")) {
        if (r[0] != "H9") continue;
        const Bytes input = r[3] == "-" ? Bytes{} : ParseHex(r[3]);
        auto& group = byLength[input.size()];
        group.first.insert(group.first.end(), input.begin(), input.end());
        group.second.push_back(r[4]);
    }
    // Indexing creates an empty group if there are no 80-byte inputs, so that case fails this
    // check instead of throwing.
    ASSERT_GE(byLength[80].second.size(), 20u);
    for (const auto& [len, group] : byLength) {
        const size_t count = group.second.size();
        std::vector<unsigned char> out(32 * count);
        Hash9DigestMany(group.first.data(), len, count, out.data());
        for (size_t i = 0; i < count; i++) EXPECT_EQ(Hex(out.data() + 32 * i, 32), group.second[i]) << "length " << len << " vector " << i;
    }
}

// The uint256 form: h8[0] is the least significant byte, so the text starts with h8[31].
TEST_P(HashKitPaths, Hash9AsUint256)
{
    int checked = 0;
    for (const auto& r : ReadRecords("hash9.txt")) {
        if (r[0] != "H9") continue;
        const Bytes input = r[3] == "-" ? Bytes{} : ParseHex(r[3]);
        EXPECT_EQ(Hash9(input.begin(), input.end()).GetHex(), r[5]) << r[1];
        // For an empty input data() may be null. Adding 0 to it is still valid, so this also
        // passes an empty range of raw pointers.
        const unsigned char* p = input.data();
        EXPECT_EQ(Hash9(p, p + input.size()).GetHex(), r[5]) << r[1];
        checked++;
    }
    EXPECT_EQ(checked, 31);
}

// The batch form gives each message the digest Hash9Digest gives it, whatever the count (partial
// groups of eight or four, single leftovers, several internal batches) and the length (step 0 in one
// block or several).
TEST_P(HashKitPaths, Hash9DigestManyMatchesOneAtATime)
{
    // A fixed seed gives the same messages on each run, so a failure can be repeated.
    std::mt19937 rng(9);
    // 111 and 112 lie on either side of a padding limit in step 0, BLAKE-512: 111 bytes, a padding
    // byte and the 16-byte length fill one 128-byte block exactly, while 112 need a second.
    for (size_t len : {80, 0, 1, 64, 111, 112, 200}) {
        for (size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 31, 32, 33, 64, 65, 70}) {
            // The extra byte keeps the vector non-empty when len or count is 0.
            Bytes data(len * count + 1);
            for (auto& c : data) c = static_cast<unsigned char>(rng());
            // The byte after the last digest is a marker, checked below. With count 0 it is the
            // whole buffer, so any digest written at all would overwrite it.
            std::vector<unsigned char> out(32 * count + 1, 0xee);
            Hash9DigestMany(data.data(), len, count, out.data());
            for (size_t i = 0; i < count; i++) {
                unsigned char one[32];
                Hash9Digest(data.data() + i * len, len, one);
                EXPECT_EQ(Hex(out.data() + 32 * i, 32), Hex(one, 32)) << "len " << len << " count " << count << " message " << i;
            }
            EXPECT_EQ(out[32 * count], 0xee) << "wrote past the last digest";
        }
    }
}

// Paths this CPU lacks are still listed, but show up as skipped from SetUp.
INSTANTIATE_TEST_SUITE_P(All, HashKitPaths, ::testing::Values(HashKitPath::Portable, HashKitPath::Avx2, HashKitPath::Avx512),
                         PathName);

// Which way the three selector steps of Hash9 over input go, as bits 0-2.
int Selections(const Bytes& input)
{
    // Replays the Hash9 chain with the context functions, up to the digest entering the last
    // selector. The order has to match the real chain, or the bits describe other branches than
    // the ones Hash9 takes.
    auto step = [](const std::string& func, const Bytes& m) { return ParseHex(HashHex(func, m)); };
    int bits = 0;
    Bytes d = step("BMW512", step("BLAKE512", input));
    // Read before d is replaced, since the digest entering the step decides. A set bit means the
    // first function: a result of 5, binary 101, says that selectors 0 and 2 took GROESTL512 and
    // KECCAK512 and selector 1 took BMW512.
    bits |= (d[0] >> 3) & 1;
    d = step((d[0] & 8) ? "GROESTL512" : "SKEIN512", d);
    d = step("JH512", step("GROESTL512", d));
    bits |= ((d[0] >> 3) & 1) << 1;
    d = step((d[0] & 8) ? "BLAKE512" : "BMW512", d);
    d = step("SKEIN512", step("KECCAK512", d));
    // The last step itself is not run, because its choice is already fixed by this digest.
    bits |= ((d[0] >> 3) & 1) << 2;
    return bits;
}

// Each fast path against the portable one on random inputs, mostly block headers: every
// function's one-shot and multi-lane forms, and all eight selector combinations.
class HashKitFastPaths : public ::testing::TestWithParam<HashKitPath> {
protected:
    // Leaves the path alone, unlike the other fixture: each test first computes its reference on
    // the portable path and then switches itself.
    void SetUp() override
    {
        if (!HashKitSupports(GetParam())) GTEST_SKIP() << "this CPU cannot run " << PathLabel(GetParam());
    }
    void TearDown() override { HashKitUsePortable(false); }
};

TEST_P(HashKitFastPaths, MatchesPortableOnRandomInputs)
{
    std::mt19937 rng(4);
    std::set<int> selections;
    constexpr int kInputs = 10000, kBatch = 50;
    std::vector<Bytes> inputs(kInputs);
    for (int i = 0; i < kInputs; i++) {
        // Every tenth input gets a random length from 0 to 299 and the other 9000 are 80 bytes
        // long.
        const size_t len = i % 10 == 9 ? rng() % 300 : 80;
        inputs[i].resize(len);
        for (auto& c : inputs[i]) c = static_cast<unsigned char>(rng());
    }
    std::vector<std::string> portable(kInputs), fast(kInputs), many(kInputs);
    // The reference digests must be complete before the path changes, because the calls below do
    // not name a path themselves.
    HashKitUsePortable(true);
    for (int i = 0; i < kInputs; i++) {
        unsigned char out[32];
        Hash9Digest(inputs[i].data(), inputs[i].size(), out);
        portable[i] = Hex(out, 32);
        // A sample is enough for the coverage check at the end: 2000 inputs over eight
        // combinations average 250 each.
        if (i < 2000) selections.insert(Selections(inputs[i]));
    }
    ASSERT_TRUE(HashKitUse(GetParam()));
    for (int i = 0; i < kInputs; i++) {
        unsigned char out[32];
        Hash9Digest(inputs[i].data(), inputs[i].size(), out);
        fast[i] = Hex(out, 32);
    }
    // Same-length runs of headers through the batch form.
    for (int i = 0; i < kInputs; i += kBatch) {
        Bytes data;
        // Maps a position in the batch back to its input index. Inputs of other lengths are left
        // out, so the two drift apart: after input 9 is dropped, input 10 usually sits at position
        // 9.
        std::vector<int> which;
        for (int k = i; k < i + kBatch && k < kInputs; k++)
            if (inputs[k].size() == 80) {
                data.insert(data.end(), inputs[k].begin(), inputs[k].end());
                which.push_back(k);
            }
        std::vector<unsigned char> out(32 * which.size());
        Hash9DigestMany(data.data(), 80, which.size(), out.data());
        for (size_t k = 0; k < which.size(); k++) many[which[k]] = Hex(out.data() + 32 * k, 32);
    }
    int mismatches = 0;
    for (int i = 0; i < kInputs; i++) {
        // The counter rises only when the digests differ, and only the first five differences are
        // printed, counted over both checks. The total is tested after the loop, so later ones
        // still fail the test.
        if (fast[i] != portable[i] && ++mismatches <= 5) ADD_FAILURE() << "input " << i << " of " << inputs[i].size() << " bytes";
        if (inputs[i].size() == 80 && many[i] != portable[i] && ++mismatches <= 5) ADD_FAILURE() << "batch, input " << i;
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(selections.size(), 8u);
}

// Each function's one-shot form over one 64-byte message, and over four distinct messages at
// once, against the portable context API: a fault in one function or one lane shows by name,
// whatever the selector steps happen to pick.
TEST_P(HashKitFastPaths, OneShotFormsMatchPortablePerFunction)
{
    // The index is cast to hashkit::Fn below, so the names must stand in the order of that enum
    // for messages to name the right function.
    const char* const names[hashkit::kFunctions] = {"BLAKE", "BMW", "Groestl", "JH", "Keccak", "Skein"};
    std::mt19937 rng(64);
    // A multiple of four, so that the four-lane loop below reaches every input.
    constexpr int kMessages = 400;
    std::vector<std::array<unsigned char, 64>> in(kMessages);
    for (auto& m : in)
        for (auto& c : m) c = static_cast<unsigned char>(rng());
    // Edge words: all zero and all ones, as the padding constants and carries see them.
    in[0].fill(0x00);
    // Set after the random fill, which would overwrite them. These two inputs share the first
    // four-lane call with two random ones, so a carry or constant leaking between lanes can show.
    in[1].fill(0xff);
    for (int f = 0; f < hashkit::kFunctions; f++) {
        const auto fn = static_cast<hashkit::Fn>(f);
        std::vector<std::string> portable(kMessages);
        // Needed on each round, since the previous function left the fast path selected.
        HashKitUsePortable(true);
        for (int i = 0; i < kMessages; i++) {
            unsigned char out[64];
            hashkit::HashOf64(fn, in[i].data(), out);
            portable[i] = Hex(out, 64);
        }
        ASSERT_TRUE(HashKitUse(GetParam()));
        // Fails when the path has no such form of its own, as equal digests would then say nothing
        // about it.
        ASSERT_NE(hashkit::ActiveOps().of64, nullptr) << "the path has no one-shot forms to check";
        ASSERT_NE(hashkit::ActiveOps().of64x4, nullptr) << "the path has no four-lane forms to check";
        for (int i = 0; i < kMessages; i++) {
            unsigned char out[64];
            hashkit::HashOf64(fn, in[i].data(), out);
            EXPECT_EQ(Hex(out, 64), portable[i]) << names[f] << " one message, input " << i;
        }
        for (int i = 0; i + 4 <= kMessages; i += 4) {
            unsigned char out[4][64];
            const unsigned char* const lanesIn[4] = {in[i].data(), in[i + 1].data(), in[i + 2].data(), in[i + 3].data()};
            unsigned char* const lanesOut[4] = {out[0], out[1], out[2], out[3]};
            hashkit::HashOf64x4(fn, lanesIn, lanesOut);
            for (int l = 0; l < 4; l++) EXPECT_EQ(Hex(out[l], 64), portable[i + l]) << names[f] << " four lanes, lane " << l << ", input " << i + l;
        }
    }
}

// The batch form with every rest a selector step's two groups can leave (one to seven messages
// on either side: single calls, pairs, padded four-lane calls), for each of the three steps.
TEST_P(HashKitFastPaths, Hash9DigestManyCoversEveryRestOfASelectorGroup)
{
    std::mt19937 rng(27);
    // About half of the 96 headers should fall on each side of a selector, well above the seven
    // the loops below need.
    std::vector<Bytes> pool(96);
    std::vector<int> bits(pool.size());
    for (size_t i = 0; i < pool.size(); i++) {
        pool[i].resize(80);
        for (auto& c : pool[i]) c = static_cast<unsigned char>(rng());
        bits[i] = Selections(pool[i]);
    }
    HashKitUsePortable(true);
    std::vector<std::string> expected(pool.size());
    for (size_t i = 0; i < pool.size(); i++) {
        unsigned char out[32];
        Hash9Digest(pool[i].data(), 80, out);
        expected[i] = Hex(out, 32);
    }
    ASSERT_TRUE(HashKitUse(GetParam()));
    for (int step = 0; step < 3; step++) {
        std::vector<size_t> yes, no;
        // A set bit puts the header among those that take the first function at this selector.
        for (size_t i = 0; i < pool.size(); i++) ((bits[i] >> step) & 1 ? yes : no).push_back(i);
        // k runs from 1 to 7, so the highest index used is yes[6] at k = 7 and no[6] at k = 1.
        ASSERT_GE(yes.size(), 7u) << "selector step " << step;
        ASSERT_GE(no.size(), 7u) << "selector step " << step;
        for (size_t k = 1; k <= 7; k++) {
            // k messages take the first function and 8 - k the second, interleaved.
            std::vector<size_t> which;
            // With k = 3 this picks yes[0] to yes[2] and no[0] to no[4]. Only the current selector
            // is split on purpose; the other two fall as the headers happen to decide.
            for (size_t j = 0; j < 8; j++) which.push_back(j < k ? yes[j] : no[j - k]);
            // Mixes the two groups, so each digest has to find its way back to the position of its
            // message.
            std::shuffle(which.begin(), which.end(), rng);
            Bytes data;
            for (size_t i : which) data.insert(data.end(), pool[i].begin(), pool[i].end());
            std::vector<unsigned char> out(32 * which.size());
            Hash9DigestMany(data.data(), 80, which.size(), out.data());
            for (size_t j = 0; j < which.size(); j++)
                EXPECT_EQ(Hex(out.data() + 32 * j, 32), expected[which[j]]) << "selector step " << step << ", " << k << " of 8 take the first function, message " << j;
        }
    }
}

// Portable is left out because it is the reference here.
INSTANTIATE_TEST_SUITE_P(All, HashKitFastPaths, ::testing::Values(HashKitPath::Avx2, HashKitPath::Avx512), PathName);

} // namespace

// Stands outside the unnamed namespace to match the declaration near the top. Inside it, this
// would be a different function and the declared one would have no definition.
void PrintTo(HashKitPath path, std::ostream* os) { *os << PathLabel(path); }
