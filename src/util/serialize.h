// The byte-level serialization framework: the wire form of every primitive and container, the
// compact sizes and their bounds, the failures of bad input and the READWRITE helpers. The streams
// that carry the bytes (CDataStream, CAutoFile, CBufferedFile) are in util/streams.h. Nothing
// here keeps state, so there is no lock.
//
// Every stream carries a serialization type (SERTYPE_* flags) and a version that are handed to
// each record it writes or reads. A record type provides three members:
//     unsigned int GetSerializeSize(int nSerType, int nSerVersion) const;
//     template <typename Stream> void Serialize(Stream& s, int nSerType, int nSerVersion) const;
//     template <typename Stream> void Unserialize(Stream& s, int nSerType, int nSerVersion);
// or writes one SerializationOp and lets ADD_SERIALIZE_METHODS generate them:
//     ADD_SERIALIZE_METHODS
//     template <typename Stream, typename Operation>
//     void SerializationOp(Stream& s, Operation ser_action, int nSerType, int nSerVersion) {
//         READWRITE(nVersion);
//         READWRITE(vin);
//     }
//
// Bad or short input throws std::ios_base::failure with one of this module's fixed messages.
// Counts announced by the data are bounded before they allocate: compact sizes by MAX_SIZE, and
// containers get storage only as their elements arrive (a small first step, then doubling by at
// most about 5 MB at a time), so a bogus count costs in proportion to the bytes actually sent.
#ifndef OSTRINE_SERIALIZE_H
#define OSTRINE_SERIALIZE_H

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ios>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

// Serialization type flags.
enum {
    SERTYPE_NETWORK = (1 << 0), // peer messages
    SERTYPE_DISK = (1 << 1),    // files and databases
    SERTYPE_HASH = (1 << 2),    // preimages of hashes and signatures
};

// Largest count or length a compact size may announce.
static const unsigned int MAX_SIZE = 0x02000000;

// Containers read from untrusted data take storage for at most this many bytes of elements
// first, then at most double it, by at most MAX_VECTOR_STEP_BYTES at a time.
static const unsigned int MIN_VECTOR_STEP_BYTES = 4096;
static const unsigned int MAX_VECTOR_STEP_BYTES = 5000000;

// How many elements of an announced nSize a container read from untrusted data may hold storage
// for once nDone of them are in: a first step of nFirst, then doubling by at most nStepMax, never
// past nSize. Storage therefore stays within twice what arrived (plus the first step).
inline uint64_t NextReadTarget(uint64_t nDone, uint64_t nSize, uint64_t nFirst, uint64_t nStepMax)
{
    const uint64_t nGrow = nDone == 0 ? nFirst : std::min(nDone, nStepMax);
    return std::min(nSize, nDone + std::max<uint64_t>(nGrow, 1));
}

// A std::ios_base::failure whose what() is exactly the message given (the standard one appends
// the error category's text).
class serialize_failure : public std::ios_base::failure
{
public:
    explicit serialize_failure(const std::string& message) : std::ios_base::failure(message), strMessage(message) {}
    const char* what() const noexcept override { return strMessage.c_str(); }

private:
    std::string strMessage;
};

[[noreturn]] inline void ThrowStreamFailure(const char* message)
{
    throw serialize_failure(message);
}

//
// Fixed-width integers: two's complement, little-endian, no prefix.
//

// On a little-endian host the wire form is the host form: one copy, which the compiler turns
// into a single load or store (assembling bytes one by one and reloading them as a word stalls
// the store buffer). Elsewhere the bytes are assembled in order.
static constexpr bool SERIALIZE_HOST_IS_LE = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

template <typename Stream, typename T>
inline void WriteLE(Stream& s, T value)
{
    typedef typename std::make_unsigned<T>::type U;
    U u = (U)value;
    char buf[sizeof(T)];
    if constexpr (SERIALIZE_HOST_IS_LE) {
        memcpy(buf, &u, sizeof(T));
    } else {
        for (unsigned int i = 0; i < sizeof(T); i++)
            buf[i] = (char)(unsigned char)(u >> (8 * i));
    }
    s.write(buf, sizeof(T));
}

template <typename Stream, typename T>
inline T ReadLE(Stream& s)
{
    typedef typename std::make_unsigned<T>::type U;
    unsigned char buf[sizeof(T)];
    s.read((char*)buf, sizeof(T));
    U u = 0;
    if constexpr (SERIALIZE_HOST_IS_LE) {
        memcpy(&u, buf, sizeof(T));
    } else {
        for (unsigned int i = 0; i < sizeof(T); i++)
            u |= (U)((U)buf[i] << (8 * i));
    }
    return (T)u;
}

#define OSTRINE_SERIALIZE_INTEGER(T)                                                                  \
    inline unsigned int GetSerializeSize(T, int, int) { return sizeof(T); }                         \
    template <typename Stream>                                                                       \
    inline void Serialize(Stream& s, T a, int, int) { WriteLE<Stream, T>(s, a); }                    \
    template <typename Stream>                                                                       \
    inline void Unserialize(Stream& s, T& a, int, int) { a = ReadLE<Stream, T>(s); }

OSTRINE_SERIALIZE_INTEGER(char)
OSTRINE_SERIALIZE_INTEGER(signed char)
OSTRINE_SERIALIZE_INTEGER(unsigned char)
OSTRINE_SERIALIZE_INTEGER(short)
OSTRINE_SERIALIZE_INTEGER(unsigned short)
OSTRINE_SERIALIZE_INTEGER(int)
OSTRINE_SERIALIZE_INTEGER(unsigned int)
OSTRINE_SERIALIZE_INTEGER(long)
OSTRINE_SERIALIZE_INTEGER(unsigned long)
OSTRINE_SERIALIZE_INTEGER(long long)
OSTRINE_SERIALIZE_INTEGER(unsigned long long)
#undef OSTRINE_SERIALIZE_INTEGER

// A flag is one byte, 0 or 1.
inline unsigned int GetSerializeSize(bool, int, int) { return 1; }
template <typename Stream>
inline void Serialize(Stream& s, bool a, int, int)
{
    char c = a ? 1 : 0;
    s.write(&c, 1);
}
template <typename Stream>
inline void Unserialize(Stream& s, bool& a, int, int)
{
    char c;
    s.read(&c, 1);
    a = c != 0;
}

//
// Compact size: counts and lengths.
//

inline unsigned int CompactSizeLength(uint64_t n)
{
    if (n < 253)
        return 1;
    if (n <= 0xFFFF)
        return 3;
    if (n <= 0xFFFFFFFFULL)
        return 5;
    return 9;
}

template <typename Stream>
inline void WriteCompactSize(Stream& os, uint64_t n)
{
    if (n < 253) {
        WriteLE<Stream, uint8_t>(os, (uint8_t)n);
    } else if (n <= 0xFFFF) {
        WriteLE<Stream, uint8_t>(os, 253);
        WriteLE<Stream, uint16_t>(os, (uint16_t)n);
    } else if (n <= 0xFFFFFFFFULL) {
        WriteLE<Stream, uint8_t>(os, 254);
        WriteLE<Stream, uint32_t>(os, (uint32_t)n);
    } else {
        WriteLE<Stream, uint8_t>(os, 255);
        WriteLE<Stream, uint64_t>(os, n);
    }
}

// Longer forms carrying a value a shorter form could hold are accepted.
template <typename Stream>
inline uint64_t ReadCompactSize(Stream& is)
{
    uint8_t chSize = ReadLE<Stream, uint8_t>(is);
    uint64_t nSizeRet;
    if (chSize < 253)
        nSizeRet = chSize;
    else if (chSize == 253)
        nSizeRet = ReadLE<Stream, uint16_t>(is);
    else if (chSize == 254)
        nSizeRet = ReadLE<Stream, uint32_t>(is);
    else
        nSizeRet = ReadLE<Stream, uint64_t>(is);
    if (nSizeRet > (uint64_t)MAX_SIZE)
        ThrowStreamFailure("ReadCompactSize() : size too large");
    return nSizeRet;
}

//
// Variable-length integers: seven bits per byte, most significant group first, the top bit set
// on every byte but the last. Subtracting one per continuation gives each value one encoding.
//

template <typename I>
inline unsigned int GetSizeOfVarInt(I n)
{
    unsigned int nRet = 0;
    while (true) {
        nRet++;
        if (n <= 0x7F)
            break;
        n = (n >> 7) - 1;
    }
    return nRet;
}

template <typename Stream, typename I>
void WriteVarInt(Stream& os, I n)
{
    unsigned char tmp[(sizeof(n) * 8 + 6) / 7];
    int len = 0;
    while (true) {
        tmp[len] = (unsigned char)((n & 0x7F) | (len ? 0x80 : 0x00));
        if (n <= 0x7F)
            break;
        n = (n >> 7) - 1;
        len++;
    }
    do {
        os.write((const char*)&tmp[len], 1);
    } while (len--);
}

// No length bound: reads until a byte with the top bit clear; bits shifted out are lost.
template <typename Stream, typename I>
I ReadVarInt(Stream& is)
{
    typedef typename std::make_unsigned<I>::type U;
    U n = 0;
    while (true) {
        unsigned char chData = ReadLE<Stream, uint8_t>(is);
        n = (U)((n << 7) | (chData & 0x7F));
        if (chData & 0x80)
            n++;
        else
            return (I)n;
    }
}

// Wrapper that gives an integer field the VarInt wire form: READWRITE(VARINT(nHeight)).
template <typename I>
class CVarInt
{
public:
    explicit CVarInt(I& nIn) : n(nIn) {}
    unsigned int GetSerializeSize(int, int) const { return GetSizeOfVarInt<I>(n); }
    template <typename Stream>
    void Serialize(Stream& s, int, int) const { WriteVarInt<Stream, I>(s, n); }
    template <typename Stream>
    void Unserialize(Stream& s, int, int) { n = ReadVarInt<Stream, I>(s); }

private:
    I& n;
};

template <typename I>
CVarInt<I> WrapVarInt(I& n) { return CVarInt<I>(n); }
#define VARINT(obj) WrapVarInt(obj)

// Raw bytes of a fixed range with no length prefix; reading fills exactly the range.
class CFlatData
{
public:
    CFlatData(void* pbeginIn, void* pendIn) : pbegin((char*)pbeginIn), pend((char*)pendIn) {}
    char* begin() { return pbegin; }
    const char* begin() const { return pbegin; }
    char* end() { return pend; }
    const char* end() const { return pend; }

    unsigned int GetSerializeSize(int, int) const { return (unsigned int)(pend - pbegin); }
    template <typename Stream>
    void Serialize(Stream& s, int, int) const { s.write(pbegin, pend - pbegin); }
    template <typename Stream>
    void Unserialize(Stream& s, int, int) { s.read(pbegin, pend - pbegin); }

private:
    char* pbegin;
    char* pend;
};
#define FLATDATA(obj) CFlatData((char*)&(obj), (char*)&(obj) + sizeof(obj))

//
// Containers. All are declared before any is defined so that nested containers find each other.
//

// Element types whose wire form is their raw bytes take the block paths.
template <typename T>
struct is_serialize_byte
    : std::integral_constant<bool, std::is_same<T, char>::value || std::is_same<T, signed char>::value ||
                                       std::is_same<T, unsigned char>::value> {
};

// Streams whose unread bytes lie in memory: a length whose bytes have all arrived is copied out
// in one go, since it cannot be a bogus count that the stepped growth guards against. The memory
// streams (util/streams.h) specialise it.
template <typename Stream>
struct is_memory_stream : std::false_type {
};

template <typename C, typename Tr, typename A>
unsigned int GetSerializeSize(const std::basic_string<C, Tr, A>& str, int, int);
template <typename Stream, typename C, typename Tr, typename A>
void Serialize(Stream& os, const std::basic_string<C, Tr, A>& str, int, int);
template <typename Stream, typename C, typename Tr, typename A>
void Unserialize(Stream& is, std::basic_string<C, Tr, A>& str, int, int);

template <typename T, typename A>
unsigned int GetSerializeSize(const std::vector<T, A>& v, int nSerType, int nSerVersion);
template <typename Stream, typename T, typename A>
void Serialize(Stream& os, const std::vector<T, A>& v, int nSerType, int nSerVersion);
template <typename Stream, typename T, typename A>
void Unserialize(Stream& is, std::vector<T, A>& v, int nSerType, int nSerVersion);

template <typename K, typename T>
unsigned int GetSerializeSize(const std::pair<K, T>& item, int nSerType, int nSerVersion);
template <typename Stream, typename K, typename T>
void Serialize(Stream& os, const std::pair<K, T>& item, int nSerType, int nSerVersion);
template <typename Stream, typename K, typename T>
void Unserialize(Stream& is, std::pair<K, T>& item, int nSerType, int nSerVersion);

template <typename... Ts>
unsigned int GetSerializeSize(const std::tuple<Ts...>& item, int nSerType, int nSerVersion);
template <typename Stream, typename... Ts>
void Serialize(Stream& os, const std::tuple<Ts...>& item, int nSerType, int nSerVersion);
template <typename Stream, typename... Ts>
void Unserialize(Stream& is, std::tuple<Ts...>& item, int nSerType, int nSerVersion);

template <typename K, typename T, typename Pred, typename A>
unsigned int GetSerializeSize(const std::map<K, T, Pred, A>& m, int nSerType, int nSerVersion);
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Serialize(Stream& os, const std::map<K, T, Pred, A>& m, int nSerType, int nSerVersion);
template <typename Stream, typename K, typename T, typename Pred, typename A>
void Unserialize(Stream& is, std::map<K, T, Pred, A>& m, int nSerType, int nSerVersion);

template <typename K, typename Pred, typename A>
unsigned int GetSerializeSize(const std::set<K, Pred, A>& m, int nSerType, int nSerVersion);
template <typename Stream, typename K, typename Pred, typename A>
void Serialize(Stream& os, const std::set<K, Pred, A>& m, int nSerType, int nSerVersion);
template <typename Stream, typename K, typename Pred, typename A>
void Unserialize(Stream& is, std::set<K, Pred, A>& m, int nSerType, int nSerVersion);

// Record types: forward to their members.
template <typename T>
inline unsigned int GetSerializeSize(const T& a, int nSerType, int nSerVersion)
{
    return a.GetSerializeSize(nSerType, nSerVersion);
}
template <typename Stream, typename T>
inline void Serialize(Stream& os, const T& a, int nSerType, int nSerVersion)
{
    a.Serialize(os, nSerType, nSerVersion);
}
template <typename Stream, typename T>
inline void Unserialize(Stream& is, T& a, int nSerType, int nSerVersion)
{
    a.Unserialize(is, nSerType, nSerVersion);
}

// Strings: compact size of the length, then the bytes, no terminator.
template <typename C, typename Tr, typename A>
unsigned int GetSerializeSize(const std::basic_string<C, Tr, A>& str, int, int)
{
    static_assert(sizeof(C) == 1, "strings of single bytes only");
    return CompactSizeLength(str.size()) + (unsigned int)str.size();
}

template <typename Stream, typename C, typename Tr, typename A>
void Serialize(Stream& os, const std::basic_string<C, Tr, A>& str, int, int)
{
    WriteCompactSize(os, str.size());
    if (!str.empty())
        os.write((const char*)str.data(), str.size());
}

// Streams that refuse a single read by its size (CBufferedFile) provide CheckReadSize(n), which
// throws as read(n) would before reading.
template <typename Stream, typename = void>
struct has_read_size_check : std::false_type {
};
template <typename Stream>
struct has_read_size_check<Stream, std::void_t<decltype(std::declval<const Stream&>().CheckReadSize(size_t()))> >
    : std::true_type {
};

// The end of the next part of an announced byte run of nSize bytes when nDone are in; nStepEnd
// tracks the runs of MAX_VECTOR_STEP_BYTES. A memory stream holding fewer bytes than announced
// cannot deliver more than it holds: room for one byte past them is enough to meet its
// end-of-data failure (with the failure bit masked off reads go on, zero-filled, and the growth
// is the usual one). Other streams grow with what arrives, but a stream that refuses reads by
// their size is asked about each whole run first, so it accepts and refuses exactly the byte runs
// it would if each were read in one go.
template <typename Stream>
uint64_t NextByteReadTarget(Stream& is, uint64_t nDone, uint64_t nSize, uint64_t& nStepEnd)
{
    if constexpr (is_memory_stream<Stream>::value) {
        if (is.good())
            return std::min<uint64_t>(nSize, nDone + is.size() + 1);
    }
    if (nDone >= nStepEnd) {
        nStepEnd = std::min<uint64_t>(nSize, nDone + MAX_VECTOR_STEP_BYTES);
        if constexpr (has_read_size_check<Stream>::value)
            is.CheckReadSize((size_t)(nStepEnd - nDone));
    }
    return std::min(nStepEnd, NextReadTarget(nDone, nSize, MIN_VECTOR_STEP_BYTES, MAX_VECTOR_STEP_BYTES));
}

// Grows with the bytes that arrive, like byte vectors, so a bogus length costs no more than
// what was sent.
template <typename Stream, typename C, typename Tr, typename A>
void Unserialize(Stream& is, std::basic_string<C, Tr, A>& str, int, int)
{
    str.clear();
    const uint64_t nSize = ReadCompactSize(is);
    if constexpr (is_memory_stream<Stream>::value) {
        if (nSize <= is.size()) {
            if (nSize > 0) {
                str.assign((const C*)is.data(), (size_t)nSize);
                is.ignore((int)nSize);
            }
            return;
        }
    }
    uint64_t nDone = 0, nStepEnd = 0;
    while (nDone < nSize) {
        const size_t nEnd = (size_t)NextByteReadTarget(is, nDone, nSize, nStepEnd);
        if (str.capacity() < nEnd) {
            // Strings grow their storage to at least double; move to exactly the room needed so
            // storage never runs past the announced length.
            std::basic_string<C, Tr, A> strRoom(str.get_allocator());
            strRoom.reserve(nEnd);
            strRoom.append(str);
            str.swap(strRoom);
        }
        str.resize(nEnd);
        is.read((char*)&str[nDone], nEnd - nDone);
        nDone = nEnd;
    }
}

// Vectors: compact size of the element count, then the elements.
template <typename T, typename A>
unsigned int GetSerializeSize(const std::vector<T, A>& v, int nSerType, int nSerVersion)
{
    if constexpr (is_serialize_byte<T>::value)
        return CompactSizeLength(v.size()) + (unsigned int)v.size();
    unsigned int nSize = CompactSizeLength(v.size());
    for (const T& elem : v)
        nSize += GetSerializeSize(elem, nSerType, nSerVersion);
    return nSize;
}

template <typename Stream, typename T, typename A>
void SerializeVector(Stream& os, const std::vector<T, A>& v, int, int, std::true_type)
{
    WriteCompactSize(os, v.size());
    if (!v.empty())
        os.write((const char*)v.data(), v.size());
}

template <typename Stream, typename T, typename A>
void SerializeVector(Stream& os, const std::vector<T, A>& v, int nSerType, int nSerVersion, std::false_type)
{
    WriteCompactSize(os, v.size());
    for (const T& elem : v)
        Serialize(os, elem, nSerType, nSerVersion);
}

template <typename Stream, typename T, typename A>
void Serialize(Stream& os, const std::vector<T, A>& v, int nSerType, int nSerVersion)
{
    SerializeVector(os, v, nSerType, nSerVersion, is_serialize_byte<T>());
}

// Peers may announce up to MAX_SIZE elements: storage is taken only as the elements arrive, so a
// bogus count costs in proportion to the bytes actually sent. Each step reserves exactly its room,
// as the vector's own growth could run past the announced count.
template <typename Stream, typename T, typename A>
void UnserializeVector(Stream& is, std::vector<T, A>& v, int, int, std::true_type)
{
    v.clear();
    const uint64_t nSize = ReadCompactSize(is);
    if constexpr (is_memory_stream<Stream>::value) {
        if (nSize <= is.size()) {
            if (nSize > 0) {
                const T* p = (const T*)is.data();
                v.assign(p, p + nSize);
                is.ignore((int)nSize);
            }
            return;
        }
    }
    uint64_t nDone = 0, nStepEnd = 0;
    while (nDone < nSize) {
        const size_t nEnd = (size_t)NextByteReadTarget(is, nDone, nSize, nStepEnd);
        v.reserve(nEnd);
        v.resize(nEnd);
        is.read((char*)&v[nDone], nEnd - nDone);
        nDone = nEnd;
    }
}

template <typename Stream, typename T, typename A>
void UnserializeVector(Stream& is, std::vector<T, A>& v, int nSerType, int nSerVersion, std::false_type)
{
    v.clear();
    const uint64_t nSize = ReadCompactSize(is);
    uint64_t nFirst = std::max<uint64_t>(1, MIN_VECTOR_STEP_BYTES / sizeof(T));
    const uint64_t nStepMax = std::max<uint64_t>(1, MAX_VECTOR_STEP_BYTES / sizeof(T));
    if constexpr (is_memory_stream<Stream>::value) {
        // Bytes already in memory can hold about as many elements as fit at the size of a default
        // one: take room for those at once (by at most one step), so a large valid vector is not
        // moved while it grows.
        if (nSize > nFirst && v.capacity() == 0) {
            const uint64_t nElemBytes = std::max<uint64_t>(1, GetSerializeSize(T(), nSerType, nSerVersion));
            nFirst = std::max(nFirst, std::min<uint64_t>(nStepMax, is.size() / nElemBytes));
        }
    }
    // Each element is constructed only when its bytes are about to be read.
    while (v.size() < nSize) {
        if (v.size() == v.capacity())
            v.reserve((size_t)NextReadTarget(v.size(), nSize, nFirst, nStepMax));
        v.emplace_back();
        Unserialize(is, v.back(), nSerType, nSerVersion);
    }
}

template <typename Stream, typename T, typename A>
void Unserialize(Stream& is, std::vector<T, A>& v, int nSerType, int nSerVersion)
{
    UnserializeVector(is, v, nSerType, nSerVersion, is_serialize_byte<T>());
}

// Pairs and tuples: the members in order, no prefix.
template <typename K, typename T>
unsigned int GetSerializeSize(const std::pair<K, T>& item, int nSerType, int nSerVersion)
{
    return GetSerializeSize(item.first, nSerType, nSerVersion) + GetSerializeSize(item.second, nSerType, nSerVersion);
}

template <typename Stream, typename K, typename T>
void Serialize(Stream& os, const std::pair<K, T>& item, int nSerType, int nSerVersion)
{
    Serialize(os, item.first, nSerType, nSerVersion);
    Serialize(os, item.second, nSerType, nSerVersion);
}

template <typename Stream, typename K, typename T>
void Unserialize(Stream& is, std::pair<K, T>& item, int nSerType, int nSerVersion)
{
    Unserialize(is, item.first, nSerType, nSerVersion);
    Unserialize(is, item.second, nSerType, nSerVersion);
}

template <typename... Ts>
unsigned int GetSerializeSize(const std::tuple<Ts...>& item, int nSerType, int nSerVersion)
{
    unsigned int nSize = 0;
    std::apply([&](const Ts&... elems) { ((nSize += GetSerializeSize(elems, nSerType, nSerVersion)), ...); }, item);
    return nSize;
}

template <typename Stream, typename... Ts>
void Serialize(Stream& os, const std::tuple<Ts...>& item, int nSerType, int nSerVersion)
{
    std::apply([&](const Ts&... elems) { (Serialize(os, elems, nSerType, nSerVersion), ...); }, item);
}

template <typename Stream, typename... Ts>
void Unserialize(Stream& is, std::tuple<Ts...>& item, int nSerType, int nSerVersion)
{
    std::apply([&](Ts&... elems) { (Unserialize(is, elems, nSerType, nSerVersion), ...); }, item);
}

// Maps and sets: compact size of the entry count, then the entries in ascending key order.
// Readers accept any order; a repeated key is dropped, the first one read wins.
template <typename K, typename T, typename Pred, typename A>
unsigned int GetSerializeSize(const std::map<K, T, Pred, A>& m, int nSerType, int nSerVersion)
{
    unsigned int nSize = CompactSizeLength(m.size());
    for (const auto& entry : m)
        nSize += GetSerializeSize(entry, nSerType, nSerVersion);
    return nSize;
}

template <typename Stream, typename K, typename T, typename Pred, typename A>
void Serialize(Stream& os, const std::map<K, T, Pred, A>& m, int nSerType, int nSerVersion)
{
    WriteCompactSize(os, m.size());
    for (const auto& entry : m)
        Serialize(os, entry, nSerType, nSerVersion);
}

template <typename Stream, typename K, typename T, typename Pred, typename A>
void Unserialize(Stream& is, std::map<K, T, Pred, A>& m, int nSerType, int nSerVersion)
{
    m.clear();
    const uint64_t nSize = ReadCompactSize(is);
    auto mi = m.begin();
    for (uint64_t i = 0; i < nSize; i++) {
        std::pair<K, T> item;
        Unserialize(is, item, nSerType, nSerVersion);
        mi = m.insert(mi, std::move(item));
    }
}

template <typename K, typename Pred, typename A>
unsigned int GetSerializeSize(const std::set<K, Pred, A>& m, int nSerType, int nSerVersion)
{
    unsigned int nSize = CompactSizeLength(m.size());
    for (const K& key : m)
        nSize += GetSerializeSize(key, nSerType, nSerVersion);
    return nSize;
}

template <typename Stream, typename K, typename Pred, typename A>
void Serialize(Stream& os, const std::set<K, Pred, A>& m, int nSerType, int nSerVersion)
{
    WriteCompactSize(os, m.size());
    for (const K& key : m)
        Serialize(os, key, nSerType, nSerVersion);
}

template <typename Stream, typename K, typename Pred, typename A>
void Unserialize(Stream& is, std::set<K, Pred, A>& m, int nSerType, int nSerVersion)
{
    m.clear();
    const uint64_t nSize = ReadCompactSize(is);
    auto it = m.begin();
    for (uint64_t i = 0; i < nSize; i++) {
        K key;
        Unserialize(is, key, nSerType, nSerVersion);
        it = m.insert(it, std::move(key));
    }
}

//
// Support for records that describe their fields once in SerializationOp.
//

struct CSerActionSerialize {
    constexpr bool ForRead() const { return false; }
};
struct CSerActionUnserialize {
    constexpr bool ForRead() const { return true; }
};

template <typename Stream, typename T>
inline void SerReadWrite(Stream& s, const T& obj, int nSerType, int nSerVersion, CSerActionSerialize)
{
    Serialize(s, obj, nSerType, nSerVersion);
}

template <typename Stream, typename T>
inline void SerReadWrite(Stream& s, T&& obj, int nSerType, int nSerVersion, CSerActionUnserialize)
{
    Unserialize(s, obj, nSerType, nSerVersion);
}

// Counts the bytes written to it; computes sizes without building them.
class CSizeComputer
{
public:
    CSizeComputer(int nSerTypeIn, int nSerVersionIn) : nSize(0), nSerType(nSerTypeIn), nSerVersion(nSerVersionIn) {}

    void write(const char*, size_t n) { nSize += n; }

    template <typename T>
    CSizeComputer& operator<<(const T& obj)
    {
        Serialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }

    size_t size() const { return nSize; }
    int GetType() const { return nSerType; }
    int GetVersion() const { return nSerVersion; }

private:
    size_t nSize;
    const int nSerType;
    const int nSerVersion;
};

template <typename T>
inline T* SerMutableThis(const T* p) { return const_cast<T*>(p); }

#define READWRITE(obj) (SerReadWrite(s, (obj), nSerType, nSerVersion, ser_action))

#define ADD_SERIALIZE_METHODS                                                                        \
    unsigned int GetSerializeSize(int nSerType, int nSerVersion) const                               \
    {                                                                                                \
        CSizeComputer s(nSerType, nSerVersion);                                                      \
        SerMutableThis(this)->SerializationOp(s, CSerActionSerialize(), nSerType, nSerVersion);      \
        return (unsigned int)s.size();                                                               \
    }                                                                                                \
    template <typename Stream>                                                                       \
    void Serialize(Stream& s, int nSerType, int nSerVersion) const                                   \
    {                                                                                                \
        SerMutableThis(this)->SerializationOp(s, CSerActionSerialize(), nSerType, nSerVersion);      \
    }                                                                                                \
    template <typename Stream>                                                                       \
    void Unserialize(Stream& s, int nSerType, int nSerVersion)                                       \
    {                                                                                                \
        SerializationOp(s, CSerActionUnserialize(), nSerType, nSerVersion);                          \
    }

#endif
