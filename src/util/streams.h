// The streams that carry serialized bytes: CDataStream in memory, CAutoFile over a C file handle
// and CBufferedFile for scanning block files, over their common state word and exception mask.
// The wire form itself is util/serialize.h's.
//
// Locks: none. Streams are plain values used by one thread at a time; a stream shared between
// threads is guarded by its owner (a peer's send stream by its send lock, for instance).
#ifndef OSTRINE_UTIL_STREAMS_H
#define OSTRINE_UTIL_STREAMS_H

#include "util/allocators.h"
#include "util/serialize.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ios>
#include <string>
#include <utility>
#include <vector>

// Stream state bits (the standard stream-state bits) and the default exception mask.
static const short STREAM_BADBIT = (short)std::ios_base::badbit;
static const short STREAM_FAILBIT = (short)std::ios_base::failbit;
static const short STREAM_EOFBIT = (short)std::ios_base::eofbit;
static const short STREAM_DEFAULT_MASK = STREAM_BADBIT | STREAM_FAILBIT;

class CDataStream;

// Declared before any use can instantiate it: the framework copies a length that has wholly
// arrived in a CDataStream out in one go.
template <>
struct is_memory_stream<CDataStream> : std::true_type {
};

// Common state of the streams: the state word, the exception mask, the type and the version.
class CStreamBase
{
public:
    CStreamBase(int nSerTypeIn, int nSerVersionIn)
        : nStreamState(0), nThrowMask(STREAM_DEFAULT_MASK), nSerType(nSerTypeIn), nSerVersion(nSerVersionIn) {}

    // Records the bits; throws with the message when a recorded bit is in the mask.
    void setstate(short bits, const char* message)
    {
        nStreamState |= bits;
        if (nStreamState & nThrowMask)
            ThrowStreamFailure(message);
    }

    short rdstate() const { return nStreamState; }
    bool good() const { return nStreamState == 0; }
    bool fail() const { return (nStreamState & (STREAM_BADBIT | STREAM_FAILBIT)) != 0; }
    short exceptions() const { return nThrowMask; }
    void exceptions(short mask) { nThrowMask = mask; }

    void SetType(int n) { nSerType = n; }
    int GetType() const { return nSerType; }
    void SetVersion(int n) { nSerVersion = n; }
    int GetVersion() const { return nSerVersion; }

protected:
    void clearstate() { nStreamState = 0; }

    short nStreamState;
    short nThrowMask;
    int nSerType;
    int nSerVersion;
};

// Storage of CDataStream: wipes before freeing like SerializeBuffer, but leaves new room
// uninitialised, since the stream only ever hands out bytes it has written.
template <typename T>
struct stream_buffer_allocator : public zero_after_free_allocator<T> {
    stream_buffer_allocator() noexcept {}
    template <typename U>
    stream_buffer_allocator(const stream_buffer_allocator<U>&) noexcept {}

    template <typename U>
    void construct(U* p) { ::new ((void*)p) U; }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) { ::new ((void*)p) U(std::forward<Args>(args)...); }

    template <typename U>
    struct rebind {
        typedef stream_buffer_allocator<U> other;
    };
};

// An in-memory stream written at its end and read from a cursor. Reads never move data; a read
// that consumes the last unread byte discards the whole buffer, and later writes start at 0.
// Storage grows geometrically (callers may reserve) and is wiped before it is freed.
class CDataStream : public CStreamBase
{
public:
    typedef size_t size_type;
    typedef char value_type;
    typedef char* iterator;
    typedef const char* const_iterator;

    CDataStream(int nSerTypeIn, int nSerVersionIn) : CStreamBase(nSerTypeIn, nSerVersionIn) {}

    CDataStream(const char* pbegin, const char* pend, int nSerTypeIn, int nSerVersionIn)
        : CStreamBase(nSerTypeIn, nSerVersionIn), vchBytes(pbegin, pend), nWriteEnd(vchBytes.size()), nBufSize(vchBytes.size()) {}

    CDataStream(const unsigned char* pbegin, const unsigned char* pend, int nSerTypeIn, int nSerVersionIn)
        : CDataStream((const char*)pbegin, (const char*)pend, nSerTypeIn, nSerVersionIn) {}

    template <typename A>
    CDataStream(const std::vector<char, A>& v, int nSerTypeIn, int nSerVersionIn)
        : CDataStream(v.data(), v.data() + v.size(), nSerTypeIn, nSerVersionIn) {}

    template <typename A>
    CDataStream(const std::vector<unsigned char, A>& v, int nSerTypeIn, int nSerVersionIn)
        : CDataStream(v.data(), v.data() + v.size(), nSerTypeIn, nSerVersionIn) {}

    // Copies carry every field, the cursor included, but not the spare room.
    CDataStream(const CDataStream& other)
        : CStreamBase(other), vchBytes(other.vchBytes.begin(), other.vchBytes.begin() + other.nWriteEnd),
          nReadCursor(other.nReadCursor), nWriteEnd(other.nWriteEnd), nBufSize(other.nWriteEnd) {}

    CDataStream(CDataStream&& other) noexcept
        : CStreamBase(other), vchBytes(std::move(other.vchBytes)), nReadCursor(other.nReadCursor), nWriteEnd(other.nWriteEnd),
          nBufSize(vchBytes.size())
    {
        other.vchBytes.clear();
        other.nReadCursor = 0;
        other.nWriteEnd = 0;
        other.nBufSize = other.vchBytes.size();
    }

    CDataStream& operator=(const CDataStream& other)
    {
        if (this != &other) {
            CDataStream copy(other);
            *this = std::move(copy);
        }
        return *this;
    }

    CDataStream& operator=(CDataStream&& other) noexcept
    {
        if (this != &other) {
            CStreamBase::operator=(other);
            vchBytes.swap(other.vchBytes);
            nReadCursor = other.nReadCursor;
            nWriteEnd = other.nWriteEnd;
            nBufSize = vchBytes.size();
            other.vchBytes.clear();
            other.nReadCursor = 0;
            other.nWriteEnd = 0;
            other.nBufSize = other.vchBytes.size();
        }
        return *this;
    }

    // The unread bytes.
    std::string str() const { return std::string(begin(), end()); }
    const_iterator begin() const { return vchBytes.data() + nReadCursor; }
    iterator begin() { return vchBytes.data() + nReadCursor; }
    const_iterator end() const { return vchBytes.data() + nWriteEnd; }
    iterator end() { return vchBytes.data() + nWriteEnd; }
    const char* data() const { return begin(); }
    char* data() { return begin(); }
    size_type size() const { return nWriteEnd - nReadCursor; }
    bool empty() const { return nWriteEnd == nReadCursor; }
    value_type& operator[](size_type pos) { return vchBytes[pos + nReadCursor]; }
    const value_type& operator[](size_type pos) const { return vchBytes[pos + nReadCursor]; }
    void clear()
    {
        nReadCursor = 0;
        nWriteEnd = 0;
    }
    // Room for n unread bytes without reallocating.
    void reserve(size_type n)
    {
        if (nReadCursor + n > vchBytes.size())
            Grow(nReadCursor + n);
    }
    // Sets the number of unread bytes; new bytes take the value c.
    void resize(size_type n, value_type c = 0)
    {
        const size_t nNewEnd = nReadCursor + n;
        if (nNewEnd > vchBytes.size())
            Grow(nNewEnd);
        if (nNewEnd > nWriteEnd)
            memset(vchBytes.data() + nWriteEnd, c, nNewEnd - nWriteEnd);
        nWriteEnd = nNewEnd;
    }

    // Every byte of the buffer from offset 0, including those already read.
    const char* BufferBegin() const { return vchBytes.data(); }
    size_t BufferSize() const { return nWriteEnd; }

    void read(char* pch, int nSize)
    {
        CheckByteCount(nSize);
        const size_t nNext = (size_t)nReadCursor + (size_t)nSize;
        if (nNext < nWriteEnd) {
            memcpy(pch, vchBytes.data() + nReadCursor, nSize);
            nReadCursor = (uint32_t)nNext;
            return;
        }
        ReadToEnd(pch, nSize);
    }

    // Skips the next nSize unread bytes, with the bounds and discard rules of read.
    void ignore(int nSize)
    {
        CheckByteCount(nSize);
        const size_t nNext = (size_t)nReadCursor + (size_t)nSize;
        if (nNext < nWriteEnd) {
            nReadCursor = (uint32_t)nNext;
            return;
        }
        if (nNext > nWriteEnd)
            setstate(STREAM_FAILBIT, "CDataStream::read() : end of data");
        clear();
    }

    // Appends at the end whatever the cursor.
    void write(const char* pch, int nSize)
    {
        CheckByteCount(nSize);
        if ((size_t)nSize > nBufSize - nWriteEnd)
            Grow(nWriteEnd + nSize);
        if (nSize > 0)
            memcpy(vchBytes.data() + nWriteEnd, pch, nSize);
        nWriteEnd += nSize;
    }

    template <typename T>
    CDataStream& operator<<(const T& obj)
    {
        Serialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }

    // Takes wrappers such as VARINT(n) and FLATDATA(x) as well as plain objects.
    template <typename T>
    CDataStream& operator>>(T&& obj)
    {
        Unserialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }

private:
    // The read that reaches or passes the end of the unread bytes, out of the inline path.
    [[gnu::noinline]] void ReadToEnd(char* pch, int nSize)
    {
        const size_t nNext = (size_t)nReadCursor + (size_t)nSize;
        if (nNext > nWriteEnd) {
            setstate(STREAM_FAILBIT, "CDataStream::read() : end of data");
            // With the failure bit masked off: hand out what is left, zero-filled.
            memset(pch, 0, nSize);
            memcpy(pch, vchBytes.data() + nReadCursor, nWriteEnd - nReadCursor);
        } else if (nSize > 0) {
            memcpy(pch, vchBytes.data() + nReadCursor, nSize);
        }
        clear();
    }

    // A negative count is a programming error; no input can produce one.
    static void CheckByteCount(int nSize)
    {
        assert(nSize >= 0);
        if (nSize < 0)
            std::abort();
    }

    // Moves the written bytes into storage of at least nNeed bytes; the old block is wiped.
    [[gnu::noinline]] void Grow(size_t nNeed)
    {
        const size_t nRoom = std::max<size_t>(std::max<size_t>(nNeed, 2 * vchBytes.size()), 64);
        std::vector<char, stream_buffer_allocator<char> > vchNew;
        vchNew.resize(nRoom);
        if (nWriteEnd > 0)
            memcpy(vchNew.data(), vchBytes.data(), nWriteEnd);
        vchBytes.swap(vchNew);
        nBufSize = vchBytes.size();
    }

    // [0, nWriteEnd) are the bytes written and not yet discarded, [nReadCursor, nWriteEnd) the
    // unread ones; the rest of vchBytes is spare room.
    std::vector<char, stream_buffer_allocator<char> > vchBytes;
    uint32_t nReadCursor = 0;
    size_t nWriteEnd = 0;
    // vchBytes.size(), kept beside it for the write path.
    size_t nBufSize = 0;
};

// A stream written into another contributes its whole buffer, read bytes included, unprefixed.
inline unsigned int GetSerializeSize(const CDataStream& ds, int, int)
{
    return (unsigned int)ds.BufferSize();
}
template <typename Stream>
void Serialize(Stream& os, const CDataStream& ds, int, int)
{
    if (ds.BufferSize() > 0)
        os.write(ds.BufferBegin(), ds.BufferSize());
}

// A stream over an open C file handle that it owns and closes.
class CAutoFile : public CStreamBase
{
public:
    CAutoFile(FILE* filenew, int nSerTypeIn, int nSerVersionIn) : CStreamBase(nSerTypeIn, nSerVersionIn), pFile(filenew) {}
    ~CAutoFile() { fclose(); }

    CAutoFile(const CAutoFile&) = delete;
    CAutoFile& operator=(const CAutoFile&) = delete;

    // Closes the handle unless it is null or a standard stream, and leaves it null.
    void fclose()
    {
        if (pFile != nullptr && pFile != stdin && pFile != stdout && pFile != stderr)
            ::fclose(pFile);
        pFile = nullptr;
    }

    // Gives up ownership: the caller closes the returned handle.
    FILE* release()
    {
        FILE* ret = pFile;
        pFile = nullptr;
        return ret;
    }

    FILE* Get() const { return pFile; }
    bool IsNull() const { return pFile == nullptr; }
    bool operator!() const { return pFile == nullptr; }

    void read(char* pch, size_t nSize)
    {
        if (!pFile)
            ThrowStreamFailure("CAutoFile::read : file handle is NULL");
        if (fread(pch, 1, nSize, pFile) != nSize)
            setstate(STREAM_FAILBIT, feof(pFile) ? "CAutoFile::read : end of file" : "CAutoFile::read : fread failed");
    }

    void write(const char* pch, size_t nSize)
    {
        if (!pFile)
            ThrowStreamFailure("CAutoFile::write : file handle is NULL");
        if (fwrite(pch, 1, nSize, pFile) != nSize)
            setstate(STREAM_FAILBIT, "CAutoFile::write : write failed");
    }

    template <typename T>
    CAutoFile& operator<<(const T& obj)
    {
        if (!pFile)
            ThrowStreamFailure("CAutoFile::operator<< : file handle is NULL");
        Serialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }

    template <typename T>
    CAutoFile& operator>>(T&& obj)
    {
        if (!pFile)
            ThrowStreamFailure("CAutoFile::operator>> : file handle is NULL");
        Unserialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }

private:
    FILE* pFile;
};

// A read-only stream over an open file handle (not closed by it) with a ring buffer, so a reader
// can step back over bytes it has consumed while scanning block files for record boundaries.
// Fill never overwrites the nRewindReserve bytes behind the cursor; the creator chooses a
// reserve smaller than the ring.
class CBufferedFile : public CStreamBase
{
public:
    CBufferedFile(FILE* fileIn, uint64_t nBufSize, uint64_t nRewindIn, int nSerTypeIn, int nSerVersionIn)
        : CStreamBase(nSerTypeIn, nSerVersionIn), pSource(fileIn), nSourcePos(0), nReadCursor(0),
          nReadBound(~(uint64_t)0), nRewindReserve(nRewindIn), vchRing(nBufSize, 0) {}

    CBufferedFile(const CBufferedFile&) = delete;
    CBufferedFile& operator=(const CBufferedFile&) = delete;

    // Reads more of the file into the ring, up to its end and without overwriting the reserve.
    bool Fill()
    {
        const uint32_t nRing = (uint32_t)vchRing.size();
        const uint32_t pos = (uint32_t)(nSourcePos % nRing);
        const uint32_t room = nRing - pos;
        const uint32_t nFree = nRing - (uint32_t)(nSourcePos - nReadCursor) - (uint32_t)nRewindReserve;
        const uint32_t n = std::min(room, nFree);
        if (n == 0)
            return false;
        const size_t nRead = fread(&vchRing[pos], 1, n, pSource);
        if (nRead == 0) {
            setstate(STREAM_FAILBIT, feof(pSource) ? "CBufferedFile::Fill : end of file" : "CBufferedFile::Fill : fread failed");
            return false;
        }
        nSourcePos += nRead;
        return true;
    }

    // Throws as read(nSize) would for its size alone, before anything is read.
    void CheckReadSize(size_t nSize) const
    {
        if (nSize + nReadCursor > nReadBound)
            ThrowStreamFailure("Read attempted past buffer limit");
        if (nSize + nRewindReserve > vchRing.size())
            ThrowStreamFailure("Read larger than buffer size");
    }

    void read(char* pch, size_t nSize)
    {
        CheckReadSize(nSize);
        while (nSize > 0) {
            if (nReadCursor == nSourcePos && !Fill())
                ThrowStreamFailure("CBufferedFile::Fill : end of file"); // only with the failure bit masked off
            const size_t pos = (size_t)(nReadCursor % vchRing.size());
            size_t nNow = nSize;
            nNow = std::min<size_t>(nNow, vchRing.size() - pos);
            nNow = std::min<size_t>(nNow, (size_t)(nSourcePos - nReadCursor));
            memcpy(pch, &vchRing[pos], nNow);
            nReadCursor += nNow;
            pch += nNow;
            nSize -= nNow;
        }
    }

    uint64_t ReadPosition() const { return nReadCursor; }

    // Moves the cursor within what the ring still holds; false (and clamped) outside it.
    bool MoveReadPosition(uint64_t nPos)
    {
        if (nPos + nRewindReserve < nSourcePos) {
            nReadCursor = nSourcePos - nRewindReserve;
            return false;
        }
        if (nPos > nSourcePos) {
            nReadCursor = nSourcePos;
            return false;
        }
        nReadCursor = nPos;
        return true;
    }

    bool SeekSource(uint64_t nPos)
    {
        if (fseeko(pSource, (off_t)nPos, SEEK_SET) != 0)
            return false;
        const off_t nNewPos = ftello(pSource);
        if (nNewPos < 0)
            return false;
        nSourcePos = nReadCursor = (uint64_t)nNewPos;
        clearstate();
        return true;
    }

    // Reads may not go past nPos; with no argument the bound is removed.
    bool LimitReads(uint64_t nPos = ~(uint64_t)0)
    {
        if (nPos < nReadCursor)
            return false;
        nReadBound = nPos;
        return true;
    }

    // Advances the cursor to the next byte equal to ch.
    void SkipToByte(char ch)
    {
        while (true) {
            if (nReadCursor == nSourcePos && !Fill())
                ThrowStreamFailure("CBufferedFile::Fill : end of file"); // only with the failure bit masked off
            if (vchRing[(size_t)(nReadCursor % vchRing.size())] == ch)
                break;
            nReadCursor++;
        }
    }

    bool AtEndOfSource() const { return nReadCursor == nSourcePos && feof(pSource); }
    bool IsGood() const { return good(); }

    template <typename T>
    CBufferedFile& operator>>(T&& obj)
    {
        Unserialize(*this, obj, nSerType, nSerVersion);
        return *this;
    }

private:
    FILE* pSource;
    uint64_t nSourcePos;
    uint64_t nReadCursor;
    uint64_t nReadBound;
    uint64_t nRewindReserve;
    std::vector<char> vchRing;
};

#endif
