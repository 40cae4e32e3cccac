// Groestl-512 with AES-NI: the state is held as eight rows of 16 bytes, one vector register
// each; AESENCLAST does SubBytes (its ShiftRows is undone by the byte shuffle that also does
// ShiftBytes), and its key adds the next round's constant. With VAES, P and Q run side by side
// in the two halves of 256-bit registers, or P (or Q) on two states; the output transform of one
// state packs two rows per register. The batch form of Hash9 hashes four or two 64-byte
// messages at once. Only compiled for x86-64 with -mavx2 -maes -mvaes (flags.cmake); called
// only when the CPU has them.
#include "crypto/ops.h"

#if defined(__x86_64__) && defined(__AVX2__) && defined(__AES__) && defined(__VAES__)

#include <immintrin.h>

namespace hashkit {

namespace {

// Row shifts of P and Q.
constexpr int kShiftP[8] = {0, 1, 2, 3, 4, 5, 6, 11};
constexpr int kShiftQ[8] = {1, 3, 5, 11, 0, 2, 4, 6};

// Index of the byte that AES ShiftRows moves to position s.
constexpr int AesShiftRowsInverse(int s) { return 4 * (((s / 4) - (s % 4)) & 3) + s % 4; }

struct Masks {
    alignas(16) unsigned char p[8][16];
    alignas(16) unsigned char q[8][16];
    constexpr Masks() : p(), q()
    {
        for (int r = 0; r < 8; r++)
            for (int j = 0; j < 16; j++) {
                p[r][j] = static_cast<unsigned char>(AesShiftRowsInverse((j + kShiftP[r]) & 15));
                q[r][j] = static_cast<unsigned char>(AesShiftRowsInverse((j + kShiftQ[r]) & 15));
            }
    }
};
constexpr Masks kMasks{};

// Bytes of a column pair grouped by row, and back.
alignas(16) constexpr unsigned char kByRow[16] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
alignas(16) constexpr unsigned char kByColumn[16] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15};

inline __m128i Load(const unsigned char* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// Vector operations over both register widths.
inline __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
inline __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
// SubBytes, then the key added, then the byte shuffle (AES's ShiftRows undone, ShiftBytes done).
inline __m256i SubShift(__m256i a, __m256i key, __m256i mask)
{
    return _mm256_shuffle_epi8(_mm256_aesenclast_epi128(a, key), mask);
}
inline __m128i Unpacklo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
inline __m128i Unpackhi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }
inline __m128i Unpacklo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
inline __m128i Unpackhi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
inline __m128i Unpacklo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
inline __m128i Unpackhi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
inline __m256i Unpacklo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
inline __m256i Unpackhi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
inline __m256i Unpacklo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
inline __m256i Unpackhi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
inline __m256i Unpacklo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
inline __m256i Unpackhi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
inline __m128i Shuffle(__m128i a, __m128i m) { return _mm_shuffle_epi8(a, m); }
inline __m256i Shuffle(__m256i a, __m256i m) { return _mm256_shuffle_epi8(a, m); }

// Transposes 8 x 8 units of 16 bits: unit k of out[i] = unit i of in[k].
template <typename V>
inline void Transpose16(V a[8])
{
    const V t0 = Unpacklo16(a[0], a[1]), t1 = Unpackhi16(a[0], a[1]);
    const V t2 = Unpacklo16(a[2], a[3]), t3 = Unpackhi16(a[2], a[3]);
    const V t4 = Unpacklo16(a[4], a[5]), t5 = Unpackhi16(a[4], a[5]);
    const V t6 = Unpacklo16(a[6], a[7]), t7 = Unpackhi16(a[6], a[7]);
    const V s0 = Unpacklo32(t0, t2), s1 = Unpackhi32(t0, t2), s2 = Unpacklo32(t1, t3), s3 = Unpackhi32(t1, t3);
    const V s4 = Unpacklo32(t4, t6), s5 = Unpackhi32(t4, t6), s6 = Unpacklo32(t5, t7), s7 = Unpackhi32(t5, t7);
    a[0] = Unpacklo64(s0, s4);
    a[1] = Unpackhi64(s0, s4);
    a[2] = Unpacklo64(s1, s5);
    a[3] = Unpackhi64(s1, s5);
    a[4] = Unpacklo64(s2, s6);
    a[5] = Unpackhi64(s2, s6);
    a[6] = Unpacklo64(s3, s7);
    a[7] = Unpackhi64(s3, s7);
}

// Column pairs (16 bytes: column 2k, then 2k + 1) to rows, and back.
template <typename V>
inline void ToRows(V a[8], V byRow)
{
    for (int k = 0; k < 8; k++) a[k] = Shuffle(a[k], byRow);
    Transpose16(a);
}
template <typename V>
inline void ToColumns(V a[8], V byColumn)
{
    Transpose16(a);
    for (int k = 0; k < 8; k++) a[k] = Shuffle(a[k], byColumn);
}

template <typename V>
inline V LoadRow(const unsigned char* p);
template <>
inline __m256i LoadRow<__m256i>(const unsigned char* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

inline __m256i Add8(__m256i a, __m256i b) { return _mm256_add_epi8(a, b); }

// Times2(a) ^ 0x1b in every byte, in three operations: a byte shuffle of a vector of 0x1b
// gives 0x1b where the top bit of a byte of a is clear and 0 where it is set.
template <typename V>
inline V Times2Offset(V a, V k1b) { return Xor(Add8(a, a), Shuffle(k1b, a)); }

// The offset MixBytesOffset leaves in every byte: 0x1b, and 0x1b doubled once more.
constexpr unsigned kMixOffset = 0x1b ^ 0x36;

// MixBytes on rows, plus kMixOffset in every byte: b_i = 2a_i + 2a_(i+1) + 3a_(i+2) + 4a_(i+3)
// + 5a_(i+4) + 3a_(i+5) + 5a_(i+6) + 7a_(i+7), evaluated as X1_i + 2 (X2_i + 2 X4_i) with the
// sums of the rows whose factor has that bit. With p_k = a_k + a_(k+1) (indices mod 8):
// X1_i = a_(i+2) + p_(i+4) + p_(i+6), X4_i = p_(i+3) + p_(i+6), and X2_i = X1_(i+3), so each X1
// serves two rows of the result; going through i in steps of 3, the X1 one row needs second is
// the one the next row needs first. then(i, b_i) gives what row i keeps.
template <typename V, typename Then>
inline void MixBytesOffset(V a[8], V k1b, Then then)
{
    V p[8], x1[8], b[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) p[k] = Xor(a[k], a[(k + 1) & 7]);
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) x1[k] = Xor(Xor(a[(k + 2) & 7], p[(k + 6) & 7]), p[(k + 4) & 7]);
#pragma GCC unroll 8
    for (int n = 0; n < 8; n++) {
        const int i = (3 * n) & 7;
        const V x4 = Xor(p[(i + 3) & 7], p[(i + 6) & 7]);
        b[i] = then(i, Xor(x1[i], Times2Offset(Xor(x1[(i + 3) & 7], Times2Offset(x4, k1b)), k1b)));
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; i++) a[i] = b[i];
}
template <typename V>
inline void MixBytesOffset(V a[8], V k1b)
{
    MixBytesOffset(a, k1b, [](int, V b) { return b; });
}

// MixBytesOffset, each row of the result going straight on to SubShift with the next round's
// key: the AES and shuffle work of the next round then starts among the MixBytes operations.
template <typename V>
inline void MixSubShift(V a[8], V k1b, const unsigned char (*key)[32], const unsigned char (*mask)[32])
{
    MixBytesOffset(a, k1b, [key, mask](int i, V b) { return SubShift(b, LoadRow<V>(key[i]), LoadRow<V>(mask[i])); });
}

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1, and the inverse by a^254.
constexpr unsigned GfMul(unsigned a, unsigned b)
{
    unsigned r = 0;
    for (int i = 0; i < 8; i++) {
        if (b & 1) r ^= a;
        a = (a << 1) ^ ((a & 0x80) ? 0x11b : 0);
        b >>= 1;
    }
    return r & 0xff;
}
constexpr unsigned GfInverse(unsigned a)
{
    unsigned r = 1;
    for (int i = 0; i < 254; i++) r = GfMul(r, a);
    return r;
}

// The inverse of MixBytes as a matrix on a column (row i of the result from the eight bytes of
// the column), by Gauss-Jordan elimination.
struct MixBytesInverse {
    unsigned m[8][8];
    constexpr MixBytesInverse() : m()
    {
        constexpr unsigned coef[8] = {2, 2, 3, 4, 5, 3, 5, 7};
        unsigned a[8][8] = {};
        for (int i = 0; i < 8; i++)
            for (int k = 0; k < 8; k++) {
                a[i][(i + k) & 7] = coef[k];
                m[i][k] = i == k;
            }
        for (int c = 0; c < 8; c++) {
            int pivot = c;
            while (a[pivot][c] == 0) pivot++;
            for (int k = 0; k < 8; k++) {
                const unsigned t = a[c][k], u = m[c][k];
                a[c][k] = a[pivot][k];
                m[c][k] = m[pivot][k];
                a[pivot][k] = t;
                m[pivot][k] = u;
            }
            const unsigned inv = GfInverse(a[c][c]);
            for (int k = 0; k < 8; k++) {
                a[c][k] = GfMul(a[c][k], inv);
                m[c][k] = GfMul(m[c][k], inv);
            }
            for (int i = 0; i < 8; i++) {
                const unsigned f = a[i][c];
                if (i == c || f == 0) continue;
                for (int k = 0; k < 8; k++) {
                    a[i][k] ^= GfMul(f, a[c][k]);
                    m[i][k] ^= GfMul(f, m[c][k]);
                }
            }
        }
    }
};
constexpr MixBytesInverse kMixBytesInverse{};

// What AddRoundConstant adds to byte column of row in round of P, or of Q.
constexpr unsigned RoundConstant(bool q, int round, int row, unsigned column)
{
    const unsigned cr = ((column << 4) ^ static_cast<unsigned>(round)) & 0xff;
    if (q) return row == 7 ? 0xff ^ cr : 0xff;
    return row == 0 ? cr : 0;
}

// The round constants as keys of AESENCLAST, whose key is added after SubBytes: round r's key,
// moved through ShiftBytes and MixBytes, adds round r + 1's constant (and takes out the offset
// MixBytesOffset leaves); the last round's key only takes out the offset. Since MixBytes is
// linear, the key is MixBytes^-1 of that sum, placed where the row's byte shuffle takes it from.
// The first round's constant is added to the input (first). Each 16-byte half of a row holds P
// or Q (qLow, qHigh). Without lastOffset the last key leaves the offset in, for a state whose
// last MixBytes is shared with another one's (their sum goes through it once, with one offset).
struct RoundKeys {
    alignas(32) unsigned char first[8][32];
    alignas(32) unsigned char key[14][8][32];
    constexpr RoundKeys(bool qLow, bool qHigh, bool lastOffset = true) : first(), key()
    {
        for (int row = 0; row < 8; row++)
            for (int i = 0; i < 32; i++) first[row][i] = static_cast<unsigned char>(RoundConstant(i >= 16 ? qHigh : qLow, 0, row, i % 16));
        for (int round = 0; round < 14; round++)
            for (int half = 0; half < 2; half++) {
                const bool q = half == 1 ? qHigh : qLow;
                for (unsigned column = 0; column < 16; column++) {
                    unsigned want[8] = {};
                    for (int row = 0; row < 8; row++)
                        want[row] = round < 13 ? kMixOffset ^ RoundConstant(q, round + 1, row, column) : lastOffset ? kMixOffset : 0;
                    for (int row = 0; row < 8; row++) {
                        unsigned d = 0;
                        for (int k = 0; k < 8; k++) d ^= GfMul(kMixBytesInverse.m[row][k], want[k]);
                        // The shuffle of the row brings byte mask[column] to column.
                        const int shift = q ? kShiftQ[row] : kShiftP[row];
                        const int from = AesShiftRowsInverse(static_cast<int>(column + shift) & 15);
                        key[round][row][16 * half + from] = static_cast<unsigned char>(d);
                    }
                }
            }
    }
};
constexpr RoundKeys kKeysPQ{false, true};
constexpr RoundKeys kKeysPP{false, false};
constexpr RoundKeys kKeysQQ{true, true, false};

// Shuffle masks per row for 256-bit rows: P and Q, P twice or Q twice.
struct WideMasks {
    alignas(32) unsigned char pq[8][32];
    alignas(32) unsigned char pp[8][32];
    alignas(32) unsigned char qq[8][32];
    constexpr WideMasks() : pq(), pp(), qq()
    {
        for (int r = 0; r < 8; r++)
            for (int j = 0; j < 16; j++) {
                pq[r][j] = pp[r][j] = pp[r][16 + j] = kMasks.p[r][j];
                pq[r][16 + j] = qq[r][j] = qq[r][16 + j] = kMasks.q[r][j];
            }
    }
};
constexpr WideMasks kWideMasks{};

template <typename V>
inline V Set1(unsigned char x);
template <>
inline __m256i Set1<__m256i>(unsigned char x) { return _mm256_set1_epi8(static_cast<char>(x)); }

// The 14 rounds on 256-bit rows: P and Q, or P on two states, per the tables.
template <typename V>
inline void Permute(V s[8], const unsigned char (*mask)[32], const RoundKeys& k)
{
    const V k1b = Set1<V>(0x1b);
    for (int r = 0; r < 8; r++) s[r] = SubShift(Xor(s[r], LoadRow<V>(k.first[r])), LoadRow<V>(k.key[0][r]), LoadRow<V>(mask[r]));
    for (int round = 1; round < 14; round++) MixSubShift(s, k1b, k.key[round], mask);
    MixBytesOffset(s, k1b);
}

// P alone with two rows per 256-bit register: Y_k = rows 2k, 2k + 1. MixBytes needs rows and
// their sums at odd offsets too, which one cross-half shuffle per register provides: then it
// costs about 60% of the 128-bit form, which leaves half of every operation idle.
struct PairTables {
    alignas(32) unsigned char mask[4][32];
    alignas(32) unsigned char first[4][32];
    alignas(32) unsigned char key[14][4][32];
    constexpr PairTables() : mask(), first(), key()
    {
        for (int k = 0; k < 4; k++)
            for (int h = 0; h < 2; h++)
                for (int j = 0; j < 16; j++) {
                    mask[k][16 * h + j] = kMasks.p[2 * k + h][j];
                    first[k][16 * h + j] = kKeysPP.first[2 * k + h][j];
                    for (int round = 0; round < 14; round++) key[round][k][16 * h + j] = kKeysPP.key[round][2 * k + h][j];
                }
    }
};
constexpr PairTables kPairs{};

inline void PermutePPacked(__m256i y[4])
{
    const __m256i k1b = Set1<__m256i>(0x1b);
    for (int k = 0; k < 4; k++) y[k] = Xor(y[k], LoadRow<__m256i>(kPairs.first[k]));
    for (int round = 0; round < 14; round++) {
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) y[k] = SubShift(y[k], LoadRow<__m256i>(kPairs.key[round][k]), LoadRow<__m256i>(kPairs.mask[k]));
        // With indices mod 4: O_k = rows 2k+1, 2k+2; P_k = p_2k, p_2k+1; PO_k = p_2k+1, p_2k+2;
        // RO_k = r_2k+1, r_2k+2 (the sums r at even offsets are not needed).
        __m256i o[4], pe[4], po[4], ro[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) o[k] = _mm256_permute2x128_si256(y[k], y[(k + 1) & 3], 0x21);
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) {
            pe[k] = Xor(y[k], o[k]);
            po[k] = Xor(o[k], y[(k + 1) & 3]);
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) ro[k] = Xor(po[k], pe[(k + 2) & 3]);
        __m256i b[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) {
            const __m256i q = Xor(y[(k + 1) & 3], pe[(k + 3) & 3]);
            const __m256i x1 = Xor(q, pe[(k + 2) & 3]);
            const __m256i x2 = Xor(q, ro[(k + 2) & 3]);
            b[k] = Xor(x1, Times2Offset(Xor(x2, Times2Offset(ro[(k + 1) & 3], k1b)), k1b));
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) y[k] = b[k];
    }
}

void CompressVaes(uint64_t h[16], const unsigned char* block)
{
    const unsigned char* hb = reinterpret_cast<const unsigned char*>(h);
    __m256i s[8], s0[8];
    for (int k = 0; k < 8; k++) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * k));
        s[k] = _mm256_set_m128i(m, Xor(m, Load(hb + 16 * k)));
    }
    const __m256i byRow = _mm256_broadcastsi128_si256(Load(kByRow));
    ToRows(s, byRow);
    for (int k = 0; k < 8; k++) s0[k] = s[k];
    Permute(s, kWideMasks.pq, kKeysPQ);
    // h' = P(h ^ m) ^ Q(m) ^ h, and h = (h ^ m) ^ m row by row.
    __m128i t[8];
    for (int k = 0; k < 8; k++) {
        const __m256i y = Xor(s[k], s0[k]);
        t[k] = Xor(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
    }
    ToColumns(t, Load(kByColumn));
    unsigned char* ho = reinterpret_cast<unsigned char*>(h);
    for (int k = 0; k < 8; k++) _mm_store_si128(reinterpret_cast<__m128i*>(ho + 16 * k), t[k]);
}

// The output transform from the chaining value in rows: out = the last 64 bytes of P(h) ^ h, with
// P on two rows per register.
inline __attribute__((always_inline)) void OutputFromRows(__m128i h[8], unsigned char out[64])
{
    __m256i y[4];
    for (int k = 0; k < 4; k++) y[k] = _mm256_set_m128i(h[2 * k + 1], h[2 * k]);
    PermutePPacked(y);
    for (int k = 0; k < 4; k++) {
        h[2 * k] = Xor(h[2 * k], _mm256_castsi256_si128(y[k]));
        h[2 * k + 1] = Xor(h[2 * k + 1], _mm256_extracti128_si256(y[k], 1));
    }
    ToColumns(h, Load(kByColumn));
    for (int k = 0; k < 4; k++) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), h[4 + k]);
}

void OutputAesNi(const uint64_t h[16], unsigned char out[64])
{
    const unsigned char* hb = reinterpret_cast<const unsigned char*>(h);
    __m128i s[8];
    for (int k = 0; k < 8; k++) s[k] = Load(hb + 16 * k);
    ToRows(s, Load(kByRow));
    OutputFromRows(s, out);
}

// SubShift with the keys of round on the eight rows of one set.
inline void SubShiftRows(__m256i s[8], const unsigned char (*mask)[32], const RoundKeys& k, int round)
{
#pragma GCC unroll 8
    for (int r = 0; r < 8; r++) s[r] = SubShift(s[r], LoadRow<__m256i>(k.key[round][r]), LoadRow<__m256i>(mask[r]));
}

// The 14 rounds but the last MixBytes on N independent sets of rows, round by round: set n by
// mask[n] and key[n]. One set alone leaves the pipes idle while its round waits on all eight rows
// of the round before; beside each other, the sets fill those gaps.
template <int N>
inline void RoundsSets(__m256i* const s[N], const unsigned char (*const mask[N])[32], const RoundKeys* const key[N])
{
    const __m256i k1b = Set1<__m256i>(0x1b);
    for (int n = 0; n < N; n++) {
        for (int r = 0; r < 8; r++) s[n][r] = Xor(s[n][r], LoadRow<__m256i>(key[n]->first[r]));
        SubShiftRows(s[n], mask[n], *key[n], 0);
    }
#pragma GCC unroll 1
    for (int round = 1; round < 14; round++)
#pragma GCC unroll 4
        for (int n = 0; n < N; n++) MixSubShift(s[n], k1b, key[n]->key[round], mask[n]);
}

// The end of the output transform of two chaining values h in row form (one per 128-bit half):
// s is P(h) but the last MixBytes, and out0, out1 get P(h) ^ h, columns 8-15. The last MixBytes
// only needs those columns, so it runs on the high halves of the rows packed two rows a
// register: about half the work of a full one, and the packed rows turn into columns with fewer
// shuffles.
inline void OutputEnd(const __m256i s[8], const __m256i h[8], unsigned char* out0, unsigned char* out1)
{
    const __m256i k1b = Set1<__m256i>(0x1b);
    // w[m] = columns 8-15 of rows m and m + 1; the formula of MixBytesOffset on these gives
    // rows i and i + 1 of the result at once, so only even i are needed.
    __m256i w[8], p[8], x1[8];
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) w[2 * k] = _mm256_unpackhi_epi64(s[2 * k], s[2 * k + 1]);
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) w[2 * k + 1] = _mm256_alignr_epi8(w[(2 * k + 2) & 7], w[2 * k], 8);
#pragma GCC unroll 8
    for (int m = 0; m < 8; m++) p[m] = Xor(w[m], w[(m + 1) & 7]);
#pragma GCC unroll 8
    for (int m = 0; m < 8; m++) x1[m] = Xor(Xor(w[(m + 2) & 7], p[(m + 6) & 7]), p[(m + 4) & 7]);
    // Rows 2k, 2k + 1 to 16-bit units by column (kByRow), then units to columns 8-15.
    const __m256i byRow = _mm256_broadcastsi128_si256(Load(kByRow));
    __m256i u[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
        const int i = 2 * k;
        const __m256i x4 = Xor(p[(i + 3) & 7], p[(i + 6) & 7]);
        const __m256i b = Xor(x1[i], Times2Offset(Xor(x1[(i + 3) & 7], Times2Offset(x4, k1b)), k1b));
        u[k] = Shuffle(Xor(b, _mm256_unpackhi_epi64(h[2 * k], h[2 * k + 1])), byRow);
    }
    const __m256i lo01 = Unpacklo16(u[0], u[1]), hi01 = Unpackhi16(u[0], u[1]);
    const __m256i lo23 = Unpacklo16(u[2], u[3]), hi23 = Unpackhi16(u[2], u[3]);
    const __m256i c[4] = {Unpacklo32(lo01, lo23), Unpackhi32(lo01, lo23), Unpacklo32(hi01, hi23), Unpackhi32(hi01, hi23)};
    for (int k = 0; k < 4; k++) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out0 + 16 * k), _mm256_castsi256_si128(c[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out1 + 16 * k), _mm256_extracti128_si256(c[k], 1));
    }
}

// Column pairs 4-7 of the block of a 64-byte message (0x80, zeros and the block count 1), with
// the initial chaining value (the output size in column 15, row 6) in the low, P half.
struct PaddingPairs {
    alignas(32) unsigned char pair[4][32];
    constexpr PaddingPairs() : pair()
    {
        for (int half = 0; half < 2; half++) {
            pair[0][16 * half] = 0x80;
            pair[3][16 * half + 15] = 0x01;
        }
        pair[3][14] = 0x02;
    }
};
constexpr PaddingPairs kPaddingPairs{};

// Columns 8-15 of the rows of the block of a 64-byte message, twice in each 16-byte half: with
// the initial chaining value for P (p), without it for Q (q).
struct PaddingRows {
    alignas(32) unsigned char p[8][32];
    alignas(32) unsigned char q[8][32];
    constexpr PaddingRows() : p(), q()
    {
        for (int r = 0; r < 8; r++)
            for (int c = 8; c < 16; c++)
                for (int i = 0; i < 4; i++) {
                    const int from = 8 * ((c - 8) & 1) + r;
                    p[r][8 * i + c - 8] = kPaddingPairs.pair[(c - 8) / 2][from];
                    q[r][8 * i + c - 8] = kPaddingPairs.pair[(c - 8) / 2][16 + from];
                }
    }
};
constexpr PaddingRows kPaddingRows{};

// The initial chaining value as row 6 for two states: the output size in column 15.
struct ChainingRow6 {
    alignas(32) unsigned char row[32];
    constexpr ChainingRow6() : row()
    {
        row[15] = row[31] = kPaddingPairs.pair[3][14];
    }
};
constexpr ChainingRow6 kChainingRow6{};

// Groestl-512 of M (two or four) 64-byte messages, in row form from the message to the output,
// messages 2j and 2j + 1 in the two halves of a register: P of both and Q of both for every pair
// side by side, then the output transforms of the pairs side by side.
template <int M>
void Groestl512Of64Lanes(const unsigned char* const in[M], unsigned char* const out[M])
{
    static_assert(M == 2 || M == 4, "messages go in pairs");
    constexpr int kPairCount = M / 2;
    const __m256i byRow = _mm256_broadcastsi128_si256(Load(kByRow));
    __m256i s[M][8];
    __m256i* sets[M];
    const unsigned char (*masks[M])[32];
    const RoundKeys* keys[M];
    for (int j = 0; j < kPairCount; j++) {
        // Columns 0-7 to rows: bytes to 16-bit units by row, then a transpose of the units, which
        // leaves rows 2k and 2k + 1 in the two 64-bit halves of r[k]; the padding fills columns 8-15.
        __m256i x[4];
        for (int k = 0; k < 4; k++) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[2 * j] + 16 * k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[2 * j + 1] + 16 * k));
            x[k] = Shuffle(_mm256_set_m128i(b, a), byRow);
        }
        const __m256i lo01 = Unpacklo16(x[0], x[1]), hi01 = Unpackhi16(x[0], x[1]);
        const __m256i lo23 = Unpacklo16(x[2], x[3]), hi23 = Unpackhi16(x[2], x[3]);
        const __m256i r[4] = {Unpacklo32(lo01, lo23), Unpackhi32(lo01, lo23), Unpacklo32(hi01, hi23), Unpackhi32(hi01, hi23)};
        __m256i* const p = s[2 * j];
        __m256i* const q = s[2 * j + 1];
        for (int k = 0; k < 8; k++) {
            const __m256i padP = LoadRow<__m256i>(kPaddingRows.p[k]), padQ = LoadRow<__m256i>(kPaddingRows.q[k]);
            p[k] = k & 1 ? Unpackhi64(r[k / 2], padP) : Unpacklo64(r[k / 2], padP);
            q[k] = k & 1 ? Unpackhi64(r[k / 2], padQ) : Unpacklo64(r[k / 2], padQ);
        }
        sets[2 * j] = p;
        sets[2 * j + 1] = q;
        masks[2 * j] = kWideMasks.pp;
        masks[2 * j + 1] = kWideMasks.qq;
        keys[2 * j] = &kKeysPP;
        keys[2 * j + 1] = &kKeysQQ;
    }
    RoundsSets<M>(sets, masks, keys);
    // h = P(h ^ m) ^ (h ^ m) ^ Q(m) ^ m, where (h ^ m) ^ m is the initial h: only its row 6 is
    // not zero. MixBytes is linear, so P and Q share their last one (Q's last key leaves the
    // offset of one of the two in). Then the output transforms, of h in t.
    const __m256i k1b = Set1<__m256i>(0x1b);
    const __m256i h6 = LoadRow<__m256i>(kChainingRow6.row);
    __m256i h[kPairCount][8], t[kPairCount][8];
    for (int j = 0; j < kPairCount; j++) {
        for (int k = 0; k < 8; k++) h[j][k] = Xor(s[2 * j][k], s[2 * j + 1][k]);
        MixBytesOffset(h[j], k1b);
        h[j][6] = Xor(h[j][6], h6);
        for (int k = 0; k < 8; k++) t[j][k] = h[j][k];
        sets[j] = t[j];
        masks[j] = kWideMasks.pp;
        keys[j] = &kKeysPP;
    }
    RoundsSets<kPairCount>(sets, masks, keys);
    for (int j = 0; j < kPairCount; j++) OutputEnd(t[j], h[j], out[2 * j], out[2 * j + 1]);
}

// Groestl-512 of one 64-byte message, in row form from the message to the output: P and Q side
// by side, then the output transform with two rows per register, so that the chaining value
// goes from one to the other without leaving the registers or the row form.
void Groestl512Of64One(const unsigned char* in, unsigned char* out)
{
    const __m256i byRow = _mm256_broadcastsi128_si256(Load(kByRow));
    __m256i s[8];
    for (int k = 0; k < 4; k++) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
        s[k] = _mm256_set_m128i(m, m);
    }
    for (int k = 4; k < 8; k++) s[k] = LoadRow<__m256i>(kPaddingPairs.pair[k - 4]);
    ToRows(s, byRow);
    Permute(s, kWideMasks.pq, kKeysPQ);
    // h = P(h ^ m) ^ (h ^ m) ^ Q(m) ^ m row by row, where (h ^ m) ^ m is the initial h.
    __m128i h[8];
    for (int k = 0; k < 8; k++) h[k] = Xor(_mm256_castsi256_si128(s[k]), _mm256_extracti128_si256(s[k], 1));
    h[6] = Xor(h[6], Load(kChainingRow6.row));
    OutputFromRows(h, out);
}

} // namespace

void Groestl512Of64X86(const unsigned char* in, unsigned char* out) { Groestl512Of64One(in, out); }
void Groestl512Of64x4X86(const unsigned char* const in[4], unsigned char* const out[4]) { Groestl512Of64Lanes<4>(in, out); }
void Groestl512Of64x2X86(const unsigned char* const in[2], unsigned char* const out[2]) { Groestl512Of64Lanes<2>(in, out); }

void Groestl512CompressX86(uint64_t h[16], const unsigned char* block) { CompressVaes(h, block); }
void Groestl512OutputX86(const uint64_t h[16], unsigned char out[64]) { OutputAesNi(h, out); }

} // namespace hashkit

#endif
