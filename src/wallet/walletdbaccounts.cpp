// Reading an account's accounting entries from the wallet file, in key order, and their sum.
#include "wallet/walletdb.h"

#include <stdexcept>

namespace {

// Closes a cursor on every way out, exceptions from unreadable records included.
class CursorCloser
{
public:
    // The pointer must not be null, since the destructor calls close() through it;
    // ListAccountCreditDebit checks that first.
    explicit CursorCloser(Dbc* pcursorIn) : pcursor(pcursorIn) {}
    ~CursorCloser() { pcursor->close(); }
    // A copy would close the same cursor a second time.
    CursorCloser(const CursorCloser&) = delete;
    CursorCloser& operator=(const CursorCloser&) = delete;

private:
    Dbc* pcursor;
};

} // namespace

void CWalletDB::ListAccountCreditDebit(const std::string& strAccount, std::list<CAccountingEntry>& entries)
{
    const bool fAllAccounts = (strAccount == "*");

    Dbc* pcursor = GetCursor();
    if (!pcursor)
        throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : cannot create DB cursor");
    CursorCloser closer(pcursor);

    unsigned int fFlags = DB_SET_RANGE;
    while (true) {
        CDataStream ssKey(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        // The first read jumps to the smallest key at or above ("acentry", account, 0), the
        // account's first entry if it has one. With "*" the empty name makes the walk start at the
        // first account. Later reads step on with DB_NEXT and need no start key.
        if (fFlags == DB_SET_RANGE)
            ssKey << std::make_tuple(std::string("acentry"), fAllAccounts ? std::string() : strAccount, uint64_t(0));
        CDataStream ssValue(SERTYPE_DISK, CLIENT_VERSION_NUMBER);
        const int ret = ReadAtCursor(pcursor, ssKey, ssValue, fFlags);
        fFlags = DB_NEXT;
        if (ret == DB_NOTFOUND)
            break;
        if (ret != 0)
            throw std::runtime_error("CWalletDB::ListAccountCreditDebit() : error scanning DB");

        std::string strType;
        ssKey >> strType;
        // Keys with the same leading fields lie together, so the first foreign type, or foreign
        // account below, ends the range.
        if (strType != "acentry")
            break;
        CAccountingEntry acentry;
        ssKey >> acentry.strAccountName;
        if (!fAllAccounts && acentry.strAccountName != strAccount)
            break;
        ssValue >> acentry;
        ssKey >> acentry.nEntryNumber;
        entries.push_back(acentry);
    }
}

// "*" sums over every account, and an account without entries gives 0. A failed scan throws, so no
// partial sum is returned.
int64_t CWalletDB::GetAccountCreditDebit(const std::string& strAccount)
{
    std::list<CAccountingEntry> entries;
    ListAccountCreditDebit(strAccount, entries);
    int64_t nCreditDebit = 0;
    for (const CAccountingEntry& entry : entries)
        nCreditDebit += entry.nAmount;
    return nCreditDebit;
}
