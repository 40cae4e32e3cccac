// Transactions: identity hash, value sum, size and the log text forms.
#include <stdexcept>

#include "crypto/hash.h"
#include "primitives/transaction.h"
#include "util/util.h"

int64_t CTransaction::nMinTxFee = 0;
int64_t CTransaction::nMinRelayTxFee = 0;

std::string COutPoint::ToString() const
{
    return strprintf("COutPoint(%s, %u)", hash.GetHex().c_str(), n);
}

std::string CTxIn::ToString() const
{
    std::string str = "CTxIn(" + prevout.ToString();
    if (prevout.IsNull())
        str += strprintf(", coinbase %s", HexStr(scriptSig).c_str());
    else
        str += strprintf(", scriptSig=%s", scriptSig.ToString().substr(0, 24).c_str());
    if (nSequence != std::numeric_limits<uint32_t>::max())
        str += strprintf(", nSequence=%u", nSequence);
    str += ")";
    return str;
}

std::string CTxOut::ToString() const
{
    if (scriptPubKey.size() < 6)
        return "CTxOut(error)";
    return strprintf("CTxOut(nValue=%lld.%05lld, scriptPubKey=%s)", (long long)(nValue / ONE_COIN),
                     (long long)(nValue % ONE_COIN), scriptPubKey.ToString().substr(0, 30).c_str());
}

uint256 CTransaction::GetHash() const
{
    return SerializeHash(*this, SERTYPE_HASH, NET_PROTOCOL_VERSION);
}

int64_t CTransaction::GetValueOut() const
{
    int64_t nValueOut = 0;
    for (const CTxOut& txout : vout) {
        // Both terms stay within the money range, so the sum cannot overflow.
        if (!InMoneyRange(txout.nValue) || !InMoneyRange(nValueOut + txout.nValue))
            throw std::runtime_error("CTransaction::GetValueOut() : value out of range");
        nValueOut += txout.nValue;
    }
    return nValueOut;
}

unsigned int CTransaction::GetSerializeSize(int nSerType, int nSerVersion) const
{
    unsigned int nSize = 4 + ::GetSerializeSize(vin, nSerType, nSerVersion)
                         + ::GetSerializeSize(vout, nSerType, nSerVersion) + 4;
    if (nVersion > 1)
        nSize += ::GetSerializeSize(strTxComment, nSerType, nSerVersion);
    return nSize;
}

std::string CTransaction::ToString() const
{
    // The comment is printed as a C string, so an embedded NUL ends the comment but not the text:
    // no NUL reaches the log lines built from it.
    std::string str = strprintf("CTransaction(hash=%s, ver=%d, vin.size=%zu, vout.size=%zu, nLockTime=%u, strTxComment=%s)\n",
                                GetHash().GetHex().c_str(), nVersion, vin.size(), vout.size(), nLockTime,
                                strTxComment.substr(0, 30).c_str());
    for (const CTxIn& txin : vin)
        str += "    " + txin.ToString() + "\n";
    for (const CTxOut& txout : vout)
        str += "    " + txout.ToString() + "\n";
    return str;
}
