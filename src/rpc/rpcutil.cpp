// What every handler uses: parameter type checks and the amount and difficulty-bits forms.
#include "rpc/rpcprotocol.h"
#include "rpc/rpcutil.h"

#include "primitives/transaction.h"
#include "util/strencodings.h"
#include "wallet/wallet.h"

#include <cmath>

using namespace json;

// Checks and converts the values that pass between JSON and the command handlers. Bad input is
// reported by throwing a JSONRPCError, so a handler can call these first and carry on with values
// it knows to be usable. The wallet helpers at the end only read pwalletMain and accept that it
// may be null.
void RPCTypeCheck(const Array& params, const std::list<Value_type>& typesExpected, bool fAllowNull)
{
    size_t i = 0;
    for (Value_type t : typesExpected) {
        // Fewer parameters than types is no error, since trailing parameters may be optional.
        if (params.size() <= i)
            break;
        const Value& v = params[i];
        if (!(fAllowNull && v.type() == null_type) && v.type() != t)
            throw JSONRPCError(ERR_TYPE, strprintf("Expected type %s, got %s", Value_type_name[t],
                                                   Value_type_name[v.type()]));
        i++;
    }
}

void RPCTypeCheck(const Object& o, const std::map<std::string, Value_type>& typesExpected, bool fAllowNull)
{
    for (const std::pair<const std::string, Value_type>& t : typesExpected) {
        // The test below relies on a missing member being reported as null, so absent and explicit
        // null are treated alike.
        const Value& v = find_value(o, t.first);
        if (!fAllowNull && v.type() == null_type)
            throw JSONRPCError(ERR_TYPE, strprintf("Missing %s", t.first.c_str()));
        if (!(fAllowNull && v.type() == null_type) && v.type() != t.second)
            throw JSONRPCError(ERR_TYPE, strprintf("Expected type %s for %s, got %s", Value_type_name[t.second],
                                                   t.first.c_str(), Value_type_name[v.type()]));
    }
}

int64_t AmountFromValue(const Value& value)
{
    const double dAmount = value.get_real();
    // NaN fails both comparisons, so it is refused too.
    if (!(dAmount > 0 && dAmount <= 21000000.0))
        throw JSONRPCError(ERR_TYPE, "Invalid amount");
    // Rounds because a double product can land just under a whole unit: 28.999999999999996 becomes
    // 29, where the cast alone would give 28.
    const int64_t nAmount = (int64_t)std::round(dAmount * (double)ONE_COIN);
    // Judges the rounded value, as a tiny positive amount can round to 0.
    if (!InMoneyRange(nAmount))
        throw JSONRPCError(ERR_TYPE, "Invalid amount");
    return nAmount;
}

Value ValueFromAmount(int64_t amount)
{
    return (double)amount / (double)ONE_COIN;
}

std::string HexBits(unsigned int nBits)
{
    // Pads with zeros, so 0x1a2b gives "00001a2b".
    return strprintf("%08x", nBits);
}

void EnsureWalletIsUnlocked()
{
    // Passes when there is no wallet; that case is left to RPCWallet.
    if (pwalletMain && pwalletMain->IsLocked())
        throw JSONRPCError(ERR_UNLOCK_NEEDED, "Error: Please enter the wallet passphrase with walletpassphrase first.");
}

std::string HelpRequiringPassphrase()
{
    return pwalletMain && pwalletMain->IsCrypted() ? "\nrequires wallet passphrase to be set with walletpassphrase first"
                                                   : "";
}
