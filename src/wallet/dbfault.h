// The fault seam of the wallet database wrapper: one process-wide hook, null in the client, that
// tests install to make a put, a transaction begin or a commit fail, or to stop the process at a
// named step of a file operation. The hook pointer is atomic; the hook itself is called from any
// thread that uses the wrapper and must do its own locking.
#ifndef OSTRINE_WALLET_DBFAULT_H
#define OSTRINE_WALLET_DBFAULT_H

enum class DBFault {
    Write,     // a record put: CDB::Write and the copy's puts in CDB::Rewrite
    TxnBegin,  // CDBEnv::BeginTxn
    TxnCommit, // CDB::CommitTxn
};

// Steps of CDB::Rewrite at which the hook is told where the rewrite is, in this order.
#define DB_STEP_REWRITE_DETACHED "rewrite.detached" // the original is detached and self-contained
#define DB_STEP_REWRITE_PUT "rewrite.put"           // one record was put into the copy
#define DB_STEP_REWRITE_COPIED "rewrite.copied"     // the copy is complete and closed
#define DB_STEP_REWRITE_ASIDE "rewrite.aside"       // the original was renamed aside
#define DB_STEP_REWRITE_RENAMED "rewrite.renamed"   // the copy took the file's name
#define DB_STEP_REWRITE_DONE "rewrite.done"         // the original was deleted

// Steps of every record put, transaction commit and writing close of a CDB handle.
#define DB_STEP_PUT "put"                 // a record was put (inside the handle's transaction, if any)
#define DB_STEP_TXN_COMMIT "txn.commit"   // a transaction is about to commit
#define DB_STEP_TXN_COMMITTED "txn.committed" // it committed
#define DB_STEP_CHECKPOINT "checkpoint"   // a writing handle's close checkpointed: log and file synced

class CDBFaultHook
{
public:
    virtual ~CDBFaultHook() {}
    // True makes the operation fail as if the library had refused it.
    virtual bool Fail(DBFault fault) = 0;
    // Called when a step is reached; may end the process.
    virtual void Step(const char* pszStep) = 0;
};

// Installs the hook (null removes it). The caller keeps it alive while installed.
void SetDBFaultHook(CDBFaultHook* phook);

// What the wrapper asks: false and nothing when no hook is installed.
bool DBFaultFails(DBFault fault);
void DBFaultStep(const char* pszStep);

#endif // OSTRINE_WALLET_DBFAULT_H
