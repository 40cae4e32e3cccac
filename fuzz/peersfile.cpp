// Fuzz target: the peer address file. The input becomes the file, or (first byte odd) the body
// of a file that the target frames with our message start and a good checksum, so the address
// manager's reader gets to the bytes. Properties: the manager read is consistent (Check() is 0);
// a manager the reader refused holds nothing; what it holds writes to a body that reads back to
// a manager of the same size that writes the same body.
#include "decoderenv.h"
#include "test/support/core/tempdir_fixture.h"

#include "crypto/hash.h"
#include "net/addrman.h"
#include "net/peeraddrfile.h"
#include "util/streams.h"
#include "util/version.h"

#include <boost/filesystem.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

boost::filesystem::path PeersFile() { return ScratchDir() / "peers.dat"; }

std::vector<unsigned char> Body(const CAddrMan& addrman)
{
    CDataStream ss(SERTYPE_DISK, CLIENT_VERSION);
    ss << addrman;
    return std::vector<unsigned char>(ss.begin(), ss.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    std::vector<unsigned char> vFile;
    if (pData[0] & 1) {
        vFile.assign(pchMessageStart, pchMessageStart + sizeof(pchMessageStart));
        vFile.insert(vFile.end(), pData + 1, pData + nSize);
        const uint256 hash = Hash2(vFile.begin(), vFile.end());
        vFile.insert(vFile.end(), hash.begin(), hash.end());
    } else {
        vFile.assign(pData + 1, pData + nSize);
    }
    {
        std::ofstream out(PeersFile().string(), std::ios::binary | std::ios::trunc);
        out.write((const char*)vFile.data(), vFile.size());
        FUZZ_ASSERT(out.good());
    }

    CAddrMan addrman;
    const bool fRead = CAddrDB(PeersFile()).Read(addrman);
    FUZZ_ASSERT(addrman.Check() == 0);
    if (!fRead) {
        FUZZ_ASSERT(addrman.size() == 0);
        return 0;
    }
    const std::vector<unsigned char> vBody = Body(addrman);
    CAddrMan again;
    CDataStream ss(vBody, SERTYPE_DISK, CLIENT_VERSION);
    ss >> again;
    FUZZ_ASSERT(again.Check() == 0 && again.size() == addrman.size());
    FUZZ_ASSERT(Body(again) == vBody);
    return 0;
}
