// Fuzz target: selection from an address manager read from the body of a peer address file
// (what CAddrMan::Unserialize reads, without the file's message start and checksum). The first
// byte picks the bias of the selections (1..99); the rest is the body. Properties: a body that
// reads gives a consistent manager; every entry's chance lies in (0, 1]; each of 4 selections
// returns, and gives an address the manager holds (with its port), or an invalid address when
// the manager is empty. A selection that stalls shows as a replay past the CTest time limit.
#include "decoderenv.h"

#include "net/addrman.h"
#include "util/streams.h"
#include "util/version.h"

#include <cstddef>
#include <cstdint>
#include <ios>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
        return 0;
    const int nBias = 1 + pData[0] % 99;
    CAddrMan addrman;
    CDataStream ss(pData + 1, pData + nSize, SERTYPE_DISK, CLIENT_VERSION);
    try {
        ss >> addrman;
    } catch (const std::ios_base::failure&) {
        FUZZ_ASSERT(addrman.size() == 0);
        return 0;
    }
    FUZZ_ASSERT(addrman.Check() == 0);
    for (int i = 0; i < 4; i++) {
        const CAddress addr = addrman.Select(nBias);
        if (addrman.size() == 0) {
            FUZZ_ASSERT(!addr.IsValid());
            continue;
        }
        CAddrInfo info;
        FUZZ_ASSERT(addrman.GetInfo(addr, info) && info.GetPort() == addr.GetPort());
        const double fChance = info.GetChance(fuzz::DECODER_TIME);
        FUZZ_ASSERT(fChance > 0 && fChance <= 1);
    }
    return 0;
}
