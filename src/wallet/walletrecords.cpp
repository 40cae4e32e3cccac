// Order positions and the packed comment of accounting entries.
#include "wallet/walletrecords.h"

#include <cstdlib>

#include "util/strencodings.h"

void WriteOrderPos(const int64_t& nOrderPos, mapValue_t& mapValue)
{
    if (nOrderPos == -1)
        return;
    mapValue["n"] = strprintf("%lld", (long long)nOrderPos);
}

void ReadOrderPos(int64_t& nOrderPos, mapValue_t& mapValue)
{
    mapValue_t::const_iterator it = mapValue.find("n");
    if (it == mapValue.end()) {
        nOrderPos = -1;
        return;
    }
    // strtoll stops at the first character that is not a digit and gives 0 when none is.
    nOrderPos = (int64_t)strtoll(it->second.c_str(), nullptr, 10);
}

std::string CAccountingEntry::PackedComment(int nSerType, int nSerVersion) const
{
    // The reader takes everything from the first zero byte on as the packed tail, so a comment
    // that holds one is stored without it and the record stays readable.
    std::string strPacked = strEntryComment.substr(0, strEntryComment.find('\0'));
    mapValue_t mapPacked = mapEntryValues;
    WriteOrderPos(nOrderPosition, mapPacked);
    if (!mapPacked.empty() || !vExtraBytes.empty()) {
        CDataStream ss(nSerType, nSerVersion);
        ss.write("\0", 1);
        ss << mapPacked;
        ss.write(vExtraBytes.data(), (int)vExtraBytes.size());
        strPacked.append(ss.begin(), ss.end());
    }
    return strPacked;
}

void CAccountingEntry::UnpackComment(const std::string& strPacked, int nSerType, int nSerVersion)
{
    mapEntryValues.clear();
    vExtraBytes.clear();
    const size_t nZero = strPacked.find('\0');
    if (nZero != std::string::npos) {
        CDataStream ss(strPacked.data() + nZero + 1, strPacked.data() + strPacked.size(), nSerType, nSerVersion);
        ss >> mapEntryValues;
        vExtraBytes.assign(ss.begin(), ss.end());
    }
    ReadOrderPos(nOrderPosition, mapEntryValues);
    mapEntryValues.erase("n");
    strEntryComment = strPacked.substr(0, nZero);
}
