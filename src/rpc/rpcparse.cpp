// The parsers of hash and hex parameters that the command files share. Each failure is thrown
// as a JSON-RPC error object naming the parameter.
#include "rpc/rpcprotocol.h"
#include "rpc/rpcutil.h"

#include "util/strencodings.h"
#include "util/uint256.h"

using namespace json;

namespace {

// The value's text, or the empty text for any other JSON type; ERR_INVALID_PARAMETER unless
// it is non-empty, of even length and made of hex digits only.
const std::string& HexText(const Value& v, const std::string& strName)
{
    static const std::string strNone;
    const std::string& strHex = v.type() == str_type ? v.get_str() : strNone;
    if (!IsHex(strHex))
        throw JSONRPCError(ERR_INVALID_PARAMETER, strName + " must be hexadecimal string (not '" + strHex + "')");
    return strHex;
}

} // namespace

uint256 ParseHashV(const Value& v, const std::string& strName)
{
    uint256 hash;
    hash.SetHex(HexText(v, strName));
    return hash;
}

uint256 ParseHashO(const Object& o, const std::string& strKey)
{
    return ParseHashV(find_value(o, strKey), strKey);
}

std::vector<unsigned char> ParseHexV(const Value& v, const std::string& strName)
{
    return ParseHex(HexText(v, strName));
}

std::vector<unsigned char> ParseHexO(const Object& o, const std::string& strKey)
{
    return ParseHexV(find_value(o, strKey), strKey);
}
