// Transaction validation: the context-free, finality, policy, fee and input checks of
// CTransaction, applying a transaction to a coin view, and the deferred script check. Callers
// hold cs_main, except CScriptCheck::operator(), which runs on the check-queue threads.
#include <cmath>
#include <set>

#include "node/main.h"
#include "node/scriptcheck.h"
#include "util/util.h"
#include "util/version.h"

// Judges a transaction in stages, from tests on its own bytes to tests against the coins it
// spends, and then moves those coins. HaveInputs must have passed on the same view before fees,
// standard inputs or signature operations are worked out, because GetOutputFor asserts that the
// output it is asked for is there. CheckInputs makes one CScriptCheck per input and either runs it
// at once or hands it back in a vector. ThreadScriptCheck serves this queue of such checks.
// UpdateCoins comes last, since it spends the outputs the other steps read.
CCheckQueue<CScriptCheck> scriptcheckqueue(128);

// Dust is an output whose spending cost, at the relay fee per 1000 bytes, exceeds a third of its
// value. With a 34-byte output nSize is 182 and the divisor 546; at a relay fee of 1000, a value
// of 546 gives 1000 and passes, while 545 gives 998 and is dust.
bool CTxOut::IsDust() const
{
    // Serialized size of the output plus the 148 bytes of an input that would spend it.
    const int64_t nSize = (int64_t)GetSerializeSize(SERTYPE_NETWORK, PROTOCOL_VERSION) + 148;
    return (nValue * 1000) / (3 * nSize) < CTransaction::nMinRelayTxFee;
}

bool CTransaction::CheckTransaction(CValidationState& state) const
{
    if (vin.empty())
        return state.DoS(10, error("CTransaction::CheckTransaction() : vin empty"));
    if (vout.empty())
        return state.DoS(10, error("CTransaction::CheckTransaction() : vout empty"));
    if (::GetSerializeSize(*this, SERTYPE_NETWORK, PROTOCOL_VERSION) > MAX_BLOCK_SIZE)
        return state.DoS(100, error("CTransaction::CheckTransaction() : size limits failed"));

    int64_t nValueOut = 0;
    // Each value is bounded before it is added and the total is tested after every addition, so a
    // long list of outputs cannot wrap the sum back into range.
    for (const CTxOut& txout : vout) {
        if (txout.nValue < 0)
            return state.DoS(100, error("CTransaction::CheckTransaction() : txout.nValue negative"));
        if (txout.nValue > MONEY_LIMIT)
            return state.DoS(100, error("CTransaction::CheckTransaction() : txout.nValue too high"));
        nValueOut += txout.nValue;
        if (!InMoneyRange(nValueOut))
            return state.DoS(100, error("CTransaction::CheckTransaction() : txout total out of range"));
    }

    std::set<COutPoint> vInOutPoints;
    for (const CTxIn& txin : vin) {
        // HaveInputs and CheckInputs look at inputs one by one, so an outpoint listed twice would
        // count its value twice there and then fail the assert in UpdateCoins at the second spend.
        if (!vInOutPoints.insert(txin.prevout).second)
            return state.DoS(100, error("CTransaction::CheckTransaction() : duplicate inputs"));
    }

    if (IsCoinBase()) {
        if (vin[0].scriptSig.size() < 2 || vin[0].scriptSig.size() > 100)
            return state.DoS(100, error("CTransaction::CheckTransaction() : coinbase script size"));
    } else {
        // Only a coinbase may have an input that names no previous output.
        for (const CTxIn& txin : vin)
            if (txin.prevout.IsNull())
                return state.DoS(10, error("CTransaction::CheckTransaction() : prevout is null"));
    }
    return true;
}

// A height or time of zero stands for the current best height or the adjusted time. The lock must
// lie strictly below the value compared: nLockTime 100 is a height, not yet final at height 100
// and final at 101.
bool CTransaction::IsFinal(int nBlockHeight, int64_t nBlockTime) const
{
    if (nLockTime == 0)
        return true;
    if (nBlockHeight == 0)
        nBlockHeight = nBestHeight;
    if (nBlockTime == 0)
        nBlockTime = GetAdjustedTime();
    if ((int64_t)nLockTime < ((int64_t)nLockTime < LOCKTIME_THRESHOLD ? (int64_t)nBlockHeight : nBlockTime))
        return true;
    // An unexpired lock still counts for nothing when every input carries the maximum sequence
    // number; one lower number is enough to keep it in force.
    for (const CTxIn& txin : vin)
        if (txin.nSequence != std::numeric_limits<uint32_t>::max())
            return false;
    return true;
}

// Only pushes and the small-number opcodes (up to OP_16); a truncated push fails.
static bool IsPushOnlyScriptSig(const CScript& script)
{
    // GetOp moves pc past the opcode and its data, so the loop ends exactly at the script's end;
    // an empty script passes.
    CScript::const_iterator pc = script.begin();
    while (pc < script.end()) {
        opcodetype opcode;
        if (!script.GetOp(pc, opcode))
            return false;
        if (opcode > OP_16)
            return false;
    }
    return true;
}

bool CTransaction::IsStandard() const
{
    if (nVersion > 2)
        return false;
    if (!IsFinal())
        return false;
    if (strTxComment.size() > MAX_TX_COMMENT_LEN)
        return false;
    if (::GetSerializeSize(*this, SERTYPE_NETWORK, PROTOCOL_VERSION) >= MAX_STANDARD_TX_SIZE)
        return false;
    for (const CTxIn& txin : vin) {
        if (txin.scriptSig.size() > 500)
            return false;
        if (!IsPushOnlyScriptSig(txin.scriptSig))
            return false;
    }
    for (const CTxOut& txout : vout) {
        // The leading colons are needed: inside this method the plain name would find the member,
        // not the free function that tests a script.
        if (!::IsStandard(txout.scriptPubKey))
            return false;
        if (txout.IsDust())
            return false;
    }
    return true;
}

// Counts only the scripts written in the transaction itself, so it needs no coins. A redeem script
// is mere pushed data here and is left to GetP2SHSigOpCount.
unsigned int CTransaction::GetLegacySigOpCount() const
{
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : vin)
        nSigOps += txin.scriptSig.GetSigOpCount(false);
    for (const CTxOut& txout : vout)
        nSigOps += txout.scriptPubKey.GetSigOpCount(false);
    return nSigOps;
}

// Returns a reference into the coins held by the view, not a copy, so it must not be used after
// that record is changed or dropped.
const CTxOut& CTransaction::GetOutputFor(const CTxIn& input, CCoinsViewCache& view)
{
    const CCoins& coins = view.GetCoins(input.prevout.hash);
    assert(coins.IsAvailable(input.prevout.n));
    return coins.vout[input.prevout.n];
}

// The redeem script is taken from the spending scriptSig, which is why that is passed to the
// count. A coinbase leaves early because its input has no output to look up.
unsigned int CTransaction::GetP2SHSigOpCount(CCoinsViewCache& inputs) const
{
    if (IsCoinBase())
        return 0;
    unsigned int nSigOps = 0;
    for (const CTxIn& txin : vin) {
        const CTxOut& prevout = GetOutputFor(txin, inputs);
        if (prevout.scriptPubKey.IsPayToScriptHash())
            nSigOps += prevout.scriptPubKey.GetSigOpCount(txin.scriptSig);
    }
    return nSigOps;
}

// Compares the number of items each scriptSig leaves on the stack with the number its output type
// needs; signatures are not verified here.
bool CTransaction::AreInputsStandard(CCoinsViewCache& mapInputs) const
{
    if (IsCoinBase())
        return true;
    for (unsigned int i = 0; i < vin.size(); i++) {
        const CTxOut& prev = GetOutputFor(vin[i], mapInputs);
        std::vector<valtype> vSolutions;
        txnouttype whichType;
        const CScript& prevScript = prev.scriptPubKey;
        if (!Solver(prevScript, whichType, vSolutions))
            return false;
        int nArgsExpected = ScriptSigArgsExpected(whichType, vSolutions);
        if (nArgsExpected < 0)
            return false;

        std::vector<valtype> stack;
        // Run alone, the scriptSig shows what it would hand to the output's script. In accept,
        // IsStandard has already limited it to pushes.
        if (!EvalScript(stack, vin[i].scriptSig, *this, i, 0, 0))
            return false;

        if (whichType == TX_SCRIPTHASH) {
            if (stack.empty())
                return false;
            // The last item pushed is the redeem script, whose own arguments add to the one for
            // the script itself. For a 2-of-3 multisig that is 1 + 3 = 4: the dummy item, two
            // signatures and the script.
            CScript subscript(stack.back().begin(), stack.back().end());
            std::vector<valtype> vSolutions2;
            txnouttype whichType2;
            if (!Solver(subscript, whichType2, vSolutions2))
                return false;
            if (whichType2 == TX_SCRIPTHASH)
                return false;
            const int tmpExpected = ScriptSigArgsExpected(whichType2, vSolutions2);
            if (tmpExpected < 0)
                return false;
            nArgsExpected += tmpExpected;
        }
        // Surplus items are refused as well as missing ones.
        if (stack.size() != (unsigned int)nArgsExpected)
            return false;
    }
    return true;
}

bool CTransaction::HaveInputs(CCoinsViewCache& inputs) const
{
    if (IsCoinBase())
        return true;
    for (const CTxIn& txin : vin)
        if (!inputs.HaveCoins(txin.prevout.hash))
            return false;
    // A record may exist while the wanted output is spent or its index is out of range, so each
    // output is tested too. These lookups also bring the records into the view, which accept
    // relies on once it has detached the backend.
    for (const CTxIn& txin : vin) {
        const CCoins& coins = inputs.GetCoins(txin.prevout.hash);
        if (!coins.IsAvailable(txin.prevout.n))
            return false;
    }
    return true;
}

int64_t CTransaction::GetValueIn(CCoinsViewCache& inputs) const
{
    if (IsCoinBase())
        return 0;
    int64_t nResult = 0;
    for (const CTxIn& txin : vin)
        nResult += GetOutputFor(txin, inputs).nValue;
    return nResult;
}

// Charges the base fee per started 1000 bytes, with a full extra unit at exact multiples: 999
// bytes cost one unit, 1000 cost two. An nBlockSize of 1 selects a separate free limit and skips
// the surcharge for a filling block.
int64_t CTransaction::GetMinFee(unsigned int nBlockSize, bool fAllowFree, enum GetMinFee_mode mode) const
{
    const int64_t nBaseFee = (mode == GMF_RELAY) ? nMinRelayTxFee : nMinTxFee;
    const unsigned int nBytes = ::GetSerializeSize(*this, SERTYPE_NETWORK, PROTOCOL_VERSION);
    const unsigned int nNewBlockSize = nBlockSize + nBytes;
    int64_t nMinFee = (1 + (int64_t)nBytes / 1000) * nBaseFee;

    if (fAllowFree) {
        if (nBlockSize == 1) {
            // For other block sizes the limit covers block and transaction together: accept passes
            // 1000, so up to 25999 bytes go free.
            if (nBytes < 10000)
                nMinFee = 0;
        } else if (nNewBlockSize < 27000) {
            nMinFee = 0;
        }
    }

    // Outputs below ONE_CENT cancel the free allowance and bring back one base fee.
    if (nMinFee < nBaseFee) {
        for (const CTxOut& txout : vout)
            if (txout.nValue < ONE_CENT)
                nMinFee = nBaseFee;
    }

    if (nBlockSize != 1 && nNewBlockSize >= MAX_BLOCK_SIZE_GEN / 2) {
        // Returning here also keeps the divisor below from reaching zero or wrapping, as the sizes
        // are unsigned. A block exactly half full doubles the fee.
        if (nNewBlockSize >= MAX_BLOCK_SIZE_GEN)
            return MONEY_LIMIT;
        nMinFee *= MAX_BLOCK_SIZE_GEN / (MAX_BLOCK_SIZE_GEN - nNewBlockSize);
    }

    if (!InMoneyRange(nMinFee))
        nMinFee = MONEY_LIMIT;
    return nMinFee;
}

bool CTransaction::CheckInputs(CValidationState& state, CCoinsViewCache& inputs, bool fScriptChecks, unsigned int flags,
                               std::vector<CScriptCheck>* pvChecks) const
{
    if (IsCoinBase())
        return true;
    if (pvChecks)
        pvChecks->reserve(vin.size());

    // Must precede the loops below, which index vout without a test of their own.
    if (!HaveInputs(inputs))
        return state.Invalid(error("CheckInputs() : %s inputs unavailable", GetHash().ToString().c_str()));

    CBlockIndex* pindexBlock = inputs.GetBestBlock();
    // The spend is judged as part of the next block: a best height of 99 gives 100, and no best
    // block gives 0. accept fetches the best block before detaching the backend so that this call
    // still finds it.
    const int nSpendHeight = (pindexBlock ? pindexBlock->nHeight : -1) + 1;
    int64_t nValueIn = 0;
    int64_t nFees = 0;
    for (const CTxIn& txin : vin) {
        const COutPoint& prevout = txin.prevout;
        const CCoins& coins = inputs.GetCoins(prevout.hash);
        if (coins.IsCoinBase() && nSpendHeight - coins.nHeight < 0)
            return state.Invalid(error("CheckInputs() : tried to spend coinbase at depth %d", nSpendHeight - coins.nHeight));
        nValueIn += coins.vout[prevout.n].nValue;
        if (!InMoneyRange(coins.vout[prevout.n].nValue) || !InMoneyRange(nValueIn))
            return state.DoS(100, error("CheckInputs() : txin values out of range"));
    }

    if (nValueIn < GetValueOut())
        return state.DoS(100, error("CheckInputs() : %s value in < value out", GetHash().ToString().c_str()));
    const int64_t nTxFee = nValueIn - GetValueOut();
    if (nTxFee < 0)
        return state.DoS(100, error("CheckInputs() : %s nTxFee < 0", GetHash().ToString().c_str()));
    nFees += nTxFee;
    if (!InMoneyRange(nFees))
        return state.DoS(100, error("CheckInputs() : nFees out of range"));

    // Scripts come last because they cost the most; a transaction with bad amounts never reaches
    // them.
    if (fScriptChecks) {
        for (unsigned int i = 0; i < vin.size(); i++) {
            const CCoins& coins = inputs.GetCoins(vin[i].prevout.hash);
            CScriptCheck check(coins, *this, i, flags, 0);
            // With pvChecks, a true result means only that the checks were collected: the caller
            // must run them and heed their outcome. Each holds a pointer to this transaction,
            // which must outlive them. The second try without strict encoding happens only when
            // checks run here.
            if (pvChecks) {
                pvChecks->push_back(CScriptCheck());
                check.swap(pvChecks->back());
            } else if (!check()) {
                if (flags & VERIFY_STRICTENC) {
                    // Passing without strict encoding means only the encoding was wrong: no score.
                    CScriptCheck check2(coins, *this, i, flags & ~VERIFY_STRICTENC, 0);
                    if (check2())
                        return state.Invalid();
                }
                return state.DoS(100, false);
            }
        }
    }
    return true;
}

// Requires that HaveInputs holds for this view. One undo entry is appended per input, in the order
// of vin, and a coinbase adds none.
void CTransaction::UpdateCoins(CValidationState& /*state*/, CCoinsViewCache& inputs, CTxUndo& txundo, int nHeight,
                               const uint256& txhash) const
{
    if (!IsCoinBase()) {
        for (const CTxIn& txin : vin) {
            CCoins& coins = inputs.GetCoins(txin.prevout.hash);
            CTxInUndo undo;
            // The call stands outside the assert so that the output is still spent in a build
            // where asserts are compiled out.
            const bool fSpent = coins.Spend(txin.prevout, undo);
            assert(fSpent && "coins.Spend(txin.prevout, undo)");
            txundo.vPrevOut.push_back(undo);
        }
    }
    const bool fSet = inputs.SetCoins(txhash, CCoins(*this, nHeight));
    assert(fSet && "inputs.SetCoins(txhash, CCoins(*this, nHeight))");
}

// txFromIn must be the record of the transaction that input nInIn spends, with that output
// present, as the index is not checked.
CScriptCheck::CScriptCheck(const CCoins& txFromIn, const CTransaction& txToIn, unsigned int nInIn, unsigned int nFlagsIn,
                           int nHashTypeIn)
    : scriptPubKey(txFromIn.vout[txToIn.vin[nInIn].prevout.n].scriptPubKey), ptxSpending(&txToIn), nIn(nInIn),
      nVerifyFlags(nFlagsIn), nSigHashType(nHashTypeIn)
{
}

// Works from the object's own fields and the spending transaction, with no coin view, which lets
// it run away from the thread that made it.
bool CScriptCheck::operator()() const
{
    const CScript& scriptSig = ptxSpending->vin[nIn].scriptSig;
    if (!VerifyScript(scriptSig, scriptPubKey, *ptxSpending, nIn, nVerifyFlags, nSigHashType))
        return error("CScriptCheck() : %s VerifySignature failed", ptxSpending->GetHash().ToString().c_str());
    return true;
}

bool VerifySignature(const CCoins& txFrom, const CTransaction& txTo, unsigned int nIn, unsigned int flags, int nHashType)
{
    return CScriptCheck(txFrom, txTo, nIn, flags, nHashType)();
}

void ThreadScriptCheck()
{
    RenameThread("talvane-scriptch");
    scriptcheckqueue.Loop(false);
}
