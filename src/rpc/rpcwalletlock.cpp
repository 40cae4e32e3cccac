// The wallet-security commands: encryptwallet, walletpassphrase with its timed relock,
// walletpassphrasechange and walletlock, with the relock and key-pool top-up threads they run.
// Handlers run with cs_main and pwalletMain->cs_wallet held by the dispatcher, except
// encryptwallet, walletpassphrase and walletpassphrasechange: their passphrase derivations take
// ~100 ms each (an hour with a damaged record), so they run unlocked and the wallet takes its
// own lock only around what the derivations found.
#include "rpc/rpcwalletlock.h"

#include "node/abort.h"
#include "rpc/rpcwallet.h"
#include "rpc/rpcprotocol.h"
#include "rpc/rpctable.h"
#include "rpc/json.h"
#include "util/allocators.h"
#include "util/threads.h"
#include "util/time.h"
#include "wallet/wallet.h"

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <list>
#include <stdexcept>

using namespace json;

namespace {

// The relock deadline in ms since the epoch, 0 for none.
std::atomic<int64_t> nWalletUnlockTime{0};

boost::mutex cs_nWalletUnlockTime;
// Guarded by cs_nWalletUnlockTime:
boost::condition_variable condDeadlineMoved; // the deadline changed, or a stop was asked
std::list<boost::thread> lWalletThreads; // relock and top-up threads not yet joined
bool fRelockThreadRunning = false; // a relock thread waits on the deadline
CWallet* pwalletNoticed = nullptr; // the wallet whose lock notice clears the deadline
boost::signals2::connection connLockNotice;

// The lock notice: any lock, by this file, the GUI or the wallet itself, ends the pending relock
// so that the next walletpassphrase gets its own deadline. It may run under cs_KeyStore, so it
// takes no lock of this file; the waiting relock thread wakes and ends.
void OnLockStatusChanged(CCryptoKeyStore* keystore)
{
    if (!keystore->IsLocked())
        return;
    nWalletUnlockTime = 0;
    condDeadlineMoved.notify_all();
}

// Connects the lock notice of pwalletMain once. Needs cs_nWalletUnlockTime.
void WatchLockNotice()
{
    if (pwalletNoticed == pwalletMain && connLockNotice.connected())
        return;
    connLockNotice.disconnect();
    connLockNotice = pwalletMain->NotifyLockStatusChanged.connect(&OnLockStatusChanged);
    pwalletNoticed = pwalletMain;
}

// Clears the deadline and locks the wallet when a relock was pending. Needs
// cs_nWalletUnlockTime.
void RelockNow(CWallet* pwallet)
{
    if (nWalletUnlockTime.exchange(0) != 0)
        pwallet->Lock();
}

// Starts a thread in the group, first joining those that have ended; false (logged) when no
// thread could be made. Needs cs_nWalletUnlockTime.
template <typename Callable>
bool StartWalletThread(Callable func)
{
    for (std::list<boost::thread>::iterator it = lWalletThreads.begin(); it != lWalletThreads.end();) {
        if (it->try_join_for(boost::chrono::milliseconds(0)))
            it = lWalletThreads.erase(it);
        else
            ++it;
    }
    try {
        lWalletThreads.emplace_back(func);
    } catch (const boost::thread_resource_error& e) {
        OutputDebugStringF("Error creating thread: %s\n", e.what());
        return false;
    }
    return true;
}

void ThreadTopUpKeyPool(CWallet* pwallet)
{
    RenameThread("talvane-key-top");
    try {
        pwallet->TopUpKeyPool();
    } catch (const boost::thread_interrupted&) {
    } catch (const std::exception& e) {
        OutputDebugStringF("ThreadTopUpKeyPool: %s\n", e.what());
    }
}

// Waits until the deadline passes and then locks the wallet; a deadline moved meanwhile is
// read again, a lock by other means (deadline 0) ends the wait, and an interruption (the
// server's stop) locks at once.
void ThreadCleanWalletPassphrase(CWallet* pwallet)
{
    RenameThread("talvane-lock-wa");
    boost::unique_lock<boost::mutex> lock(cs_nWalletUnlockTime);
    try {
        while (true) {
            const int64_t nDeadline = nWalletUnlockTime;
            if (nDeadline == 0)
                break;
            const int64_t nRemaining = nDeadline - GetTimeMillis();
            if (nRemaining <= 0) {
                RelockNow(pwallet);
                break;
            }
            // In steps of at most an hour, so that a far deadline stays within the clock's range.
            condDeadlineMoved.wait_for(lock, boost::chrono::milliseconds(std::min<int64_t>(nRemaining, 3600000)));
        }
    } catch (const boost::thread_interrupted&) {
        RelockNow(pwallet);
    }
    fRelockThreadRunning = false;
}

// now + nSeconds in ms, at most the int64 maximum. nSeconds is positive.
int64_t WakeTime(int64_t nSeconds)
{
    const int64_t nNow = GetTimeMillis();
    const int64_t nMax = std::numeric_limits<int64_t>::max();
    if (nSeconds > (nMax - nNow) / 1000)
        return nMax;
    return nNow + nSeconds * 1000;
}

// Sets the deadline and makes sure a relock thread waits on it. Needs cs_nWalletUnlockTime.
void ScheduleRelock(int64_t nDeadline)
{
    WatchLockNotice();
    nWalletUnlockTime = nDeadline;
    if (fRelockThreadRunning) {
        condDeadlineMoved.notify_all();
        return;
    }
    CWallet* pwallet = pwalletMain;
    fRelockThreadRunning = StartWalletThread([pwallet] { ThreadCleanWalletPassphrase(pwallet); });
    // Without a thread to end it, the unlock ends now.
    if (!fRelockThreadRunning)
        RelockNow(pwallet);
}

// A passphrase parameter as the wallet takes it: up to its first zero character, in locked,
// wiped memory. Empty raises the usage text.
PassphraseString PassphraseFromValue(const Value& value, const std::string& strUsage)
{
    PassphraseString strPassphrase;
    strPassphrase.reserve(100);
    strPassphrase = value.get_str().c_str();
    if (strPassphrase.empty())
        throw std::runtime_error(strUsage);
    return strPassphrase;
}

// Without a wallet the commands answer as for an unencrypted one.
bool IsWalletCrypted()
{
    return pwalletMain && pwalletMain->IsCrypted();
}

std::string WrongStateMessage(const char* pszCommand)
{
    return std::string("Error: running with an unencrypted wallet, but ") + pszCommand + " was called.";
}

} // namespace

int64_t WalletUnlockDeadline()
{
    return nWalletUnlockTime;
}

bool WalletRelockThreadRunning()
{
    boost::lock_guard<boost::mutex> lock(cs_nWalletUnlockTime);
    return fRelockThreadRunning;
}

void StopWalletLockThreads()
{
    std::list<boost::thread> lThreads;
    {
        boost::lock_guard<boost::mutex> lock(cs_nWalletUnlockTime);
        lThreads.swap(lWalletThreads);
    }
    for (boost::thread& thread : lThreads)
        thread.interrupt();
    for (boost::thread& thread : lThreads)
        thread.join();
}

SecretParamsWiper::~SecretParamsWiper()
{
    for (size_t i = 0; i < nCount && i < params.size(); i++)
        const_cast<Value&>(params[i]).Wipe();
}

Value encryptwallet(const Array& params, bool fHelp)
{
    SecretParamsWiper wipe{params, 1};
    if (IsWalletCrypted()) {
        if (fHelp)
            return true;
        throw JSONRPCError(ERR_WRONG_ENCRYPTION_STATE,
                           "Error: running with an encrypted wallet, but encryptwallet was called.");
    }
    const std::string strUsage = "encryptwallet <passphrase>\n"
                                 "Encrypts the wallet with <passphrase>.";
    if (fHelp || params.size() != 1)
        throw std::runtime_error(strUsage);
    CWallet& wallet = RPCWallet();
    const PassphraseString strPassphrase = PassphraseFromValue(params[0], strUsage);
    if (!wallet.EncryptWallet(strPassphrase))
        throw JSONRPCError(ERR_ENCRYPTION_FAILED, "Error: Failed to encrypt the wallet.");
    // The node stops after this reply; the wallet is used encrypted only after a restart.
    StartShutdown();
    return "wallet encrypted; Dazuzedezuv server stopping, restart to run with encrypted wallet. The keypool has been "
           "flushed, you need to make a new backup.";
}

Value walletpassphrase(const Array& params, bool fHelp)
{
    SecretParamsWiper wipe{params, 1};
    if (!IsWalletCrypted()) {
        if (fHelp)
            return true;
        throw JSONRPCError(ERR_WRONG_ENCRYPTION_STATE, WrongStateMessage("walletpassphrase"));
    }
    const std::string strUsage = "walletpassphrase <passphrase> <timeout>\n"
                                 "Stores the wallet decryption key in memory for <timeout> seconds.";
    if (fHelp || params.size() != 2)
        throw std::runtime_error(strUsage);
    CWallet& wallet = *pwalletMain;
    if (!wallet.IsLocked())
        throw JSONRPCError(ERR_ALREADY_UNLOCKED, "Error: Wallet is already unlocked.");
    const PassphraseString strPassphrase = PassphraseFromValue(params[0], strUsage);
    // Read before the unlock: a timeout of another type must not leave the wallet unlocked
    // without a deadline.
    const int64_t nTimeout = params[1].get_int64();
    const std::string strDamage = wallet.MasterKeyDamage();
    if (!strDamage.empty())
        throw JSONRPCError(ERR_WALLET, strDamage);

    // Derived with no lock held; the unlock and its deadline then come together.
    const CUnlockKeys keys = wallet.DeriveUnlockKeys(strPassphrase);
    boost::lock_guard<boost::mutex> lock(cs_nWalletUnlockTime);
    if (!wallet.UnlockWithKeys(keys))
        throw JSONRPCError(ERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");
    if (nTimeout <= 0) {
        wallet.Lock();
        return Value::null;
    }
    CWallet* pwallet = &wallet;
    StartWalletThread([pwallet] { ThreadTopUpKeyPool(pwallet); });
    ScheduleRelock(WakeTime(nTimeout));
    return Value::null;
}

Value walletpassphrasechange(const Array& params, bool fHelp)
{
    SecretParamsWiper wipe{params, 2};
    if (!IsWalletCrypted()) {
        if (fHelp)
            return true;
        throw JSONRPCError(ERR_WRONG_ENCRYPTION_STATE, WrongStateMessage("walletpassphrasechange"));
    }
    const std::string strUsage =
        "walletpassphrasechange <oldpassphrase> <newpassphrase>\n"
        "Changes the wallet passphrase from <oldpassphrase> to <newpassphrase>.";
    if (fHelp || params.size() != 2)
        throw std::runtime_error(strUsage);
    CWallet& wallet = *pwalletMain;
    const PassphraseString strOld = PassphraseFromValue(params[0], strUsage);
    const PassphraseString strNew = PassphraseFromValue(params[1], strUsage);
    const std::string strDamage = wallet.MasterKeyDamage();
    if (!strDamage.empty())
        throw JSONRPCError(ERR_WALLET, strDamage);

    // The change locks the wallet on its way (which clears the deadline) and unlocks it again
    // when it was unlocked: the pending relock is put back so the unlock keeps its end.
    boost::lock_guard<boost::mutex> lock(cs_nWalletUnlockTime);
    const int64_t nDeadline = nWalletUnlockTime;
    const bool fChanged = wallet.ChangeWalletPassphrase(strOld, strNew);
    if (nDeadline != 0 && !wallet.IsLocked())
        ScheduleRelock(nDeadline);
    if (!fChanged)
        throw JSONRPCError(ERR_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");
    return Value::null;
}

Value walletlock(const Array& params, bool fHelp)
{
    if (!IsWalletCrypted()) {
        if (fHelp)
            return true;
        throw JSONRPCError(ERR_WRONG_ENCRYPTION_STATE, WrongStateMessage("walletlock"));
    }
    if (fHelp || params.size() != 0)
        throw std::runtime_error("walletlock\n"
                                 "Removes the wallet encryption key from memory, locking the wallet.\n"
                                 "After calling this method, you will need to call walletpassphrase again\n"
                                 "before being able to call any methods which require the wallet to be unlocked.");
    CWallet& wallet = *pwalletMain;
    boost::lock_guard<boost::mutex> lock(cs_nWalletUnlockTime);
    wallet.Lock();
    nWalletUnlockTime = 0;
    condDeadlineMoved.notify_all();
    return Value::null;
}

void RegisterWalletLockRPCCommands(std::vector<CRPCHandlerEntry>& v)
{
    v.push_back({"walletpassphrase", &walletpassphrase});
    v.push_back({"walletpassphrasechange", &walletpassphrasechange});
    v.push_back({"walletlock", &walletlock});
    v.push_back({"encryptwallet", &encryptwallet});
}
