// ostrine-testnode: a headless program for tests that runs the node's real start-up (AppInit2)
// with the windowless handlers and its ordered Shutdown on a data directory. Options are the
// client's own, read like the client's from the command line and the configuration file; the
// wallet always loads, and -server starts the JSON-RPC server during start-up. Without -listen,
// -bind, -connect or -addnode it soft-sets -listen=0 -dnsseed=0 -upnp=0 -discover=0; with one of
// them DNS seeds, UPnP and discovery stay off unless asked for, so nothing dials out. Its own
// options: -exitafterimport stops it in order once the import thread has finished; -tipfile=FILE
// keeps "<height> <hash>" of the tip in FILE (rewritten through a temporary file and a rename);
// -printcoinstats adds a line "coins <digest>" of the coin database after the tip line,
// -printmempool the memory pool's ids and those of a block template built at the stop, and
// -printwarnings a line "statusbar <text>" of the warning the status bar would show. An
// orderly stop (after "stop", SIGTERM or SIGINT, also during start-up) prints "tip <height>
// <hash>" after the threads are joined and exits 0; a failed start-up exits 1 with "Error: ..."
// on standard error (the handlers' message box line).
//
// -walletencrypt encrypts the wallet once started, between the lines "begin encrypt" and "end
// encrypt" ("encrypt failed" when refused), with the passphrase walletpassphrase=, which only the
// configuration file may give. -printwallet prints after the tip line "key <id>" for each key,
// "encrypted yes|no", "unlocks yes|no" (whether that passphrase unlocks it) and "balance
// <confirmed> <unconfirmed> <immature>" in base units. -walletpay=<address>,<units> makes one
// payment through SendMoneyToDestination once started, between the lines "begin pay" and "end
// pay", then prints "paid <txid>" or the failure text; with the network running it first waits
// (up to 120 s) for a peer that finished its handshake, so the payment's announcement reaches one.
// For crash tests, -killatstep=STEP with -killatarrival=N (default 1) SIGKILLs the process at the
// N-th arrival of the wallet database at STEP during the encryption or the payment (with
// -killfromstart, counted from the start of AppInit2 and during start-up only: the key-pool
// top-up, the rescan),
// -killpayafter=MICROSECONDS SIGKILLs it that long after "begin pay", and -killatblockchange=N
// SIGKILLs it at the N-th change of the block index (each block stored or connected, from the
// genesis block of a new directory on).
//
// A test program never uses the home directory: without -datadir it exits 1 with the reason on
// standard error; -? or --help prints its usage and exits 0.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <openssl/crypto.h>

#include <boost/bind/bind.hpp>
#include <boost/filesystem.hpp>
#include <boost/thread/thread.hpp>

#include "init/helpmessage.h"
#include "init/importthread.h"
#include "init/init.h"
#include "init/noui.h"
#include "node/abort.h"
#include "net/node.h"
#include "node/main.h"
#include "node/miner.h"
#include "node/txmempool.h"
#include "script/base58.h"
#include "util/uiinterface.h"
#include "util/util.h"
#include "wallet/wallet.h"
#include "test/support/wallet/dbfault_fixture.h"

namespace {
std::string strTipFile;
const CBlockIndex* pindexTipWritten = nullptr;

// Called with cs_main held whenever the index changes.
void WriteTipFile()
{
    // Its callers hold cs_main: the index-change handler, raised under it, and start-up's call.
    AssertLockHeld(cs_main);
    if (strTipFile.empty() || pindexBest == pindexTipWritten || pindexBest == nullptr)
        return;
    pindexTipWritten = pindexBest;
    const std::string strTmp = strTipFile + ".tmp";
    FILE* file = fopen(strTmp.c_str(), "w");
    if (!file)
        return;
    fprintf(file, "%d %s\n", nBestHeight.load(), hashBestChain.ToString().c_str());
    fclose(file);
    rename(strTmp.c_str(), strTipFile.c_str());
}

// -killatblockchange=N: the index changes counted so far, and the one that ends the process.
int nBlockChanges = 0;
int nKillAtBlockChange = 0;

// Called with cs_main held whenever the index changes, after the tip file is written.
void KillAtBlockChange()
{
    if (nKillAtBlockChange > 0 && ++nBlockChanges == nKillAtBlockChange)
        kill(getpid(), SIGKILL);
}

// The network is started only for tests of peers, never reaching out unless told to.
bool WantsNetwork()
{
    return mapArgs.count("-listen") || mapArgs.count("-bind") || mapArgs.count("-connect") || mapArgs.count("-addnode");
}

// -exitafterimport: the stop is requested once both the import and start-up are done, so an
// import that ends during start-up does not turn a failed start-up into an orderly stop.
std::atomic<bool> fImportDone(false), fStartUpDone(false);

// Whether the command line or the file asked for peers (before the soft-sets that turn it off).
bool fNetworkAsked = false;

void ImportDone()
{
    fImportDone = true;
    if (fStartUpDone && GetBoolArg("-exitafterimport", false))
        StartShutdown();
}

PassphraseString strWalletPassphrase;

// Moves walletpassphrase= out of the options into secure memory; refused on the command line.
bool TakeWalletPassphrase(int argc, char* argv[], std::string& strError)
{
    for (int i = 1; i < argc; i++) {
        std::string strArg = argv[i];
        if (strArg.compare(0, 2, "--") == 0)
            strArg.erase(0, 1);
        if (strArg.substr(0, strArg.find('=')) == "-walletpassphrase") {
            strError = "walletpassphrase may be given in the configuration file only";
            return false;
        }
    }
    auto it = mapArgs.find("-walletpassphrase");
    if (it == mapArgs.end())
        return true;
    strWalletPassphrase.assign(it->second.begin(), it->second.end());
    OPENSSL_cleanse(&it->second[0], it->second.size());
    mapArgs.erase(it);
    auto itMulti = mapMultiArgs.find("-walletpassphrase");
    if (itMulti != mapMultiArgs.end()) {
        for (std::string& strValue : itMulti->second)
            if (!strValue.empty())
                OPENSSL_cleanse(&strValue[0], strValue.size());
        mapMultiArgs.erase(itMulti);
    }
    return true;
}

// The seam kill -killatstep asks for, counted from now; null without it.
std::unique_ptr<DBFaultPlan> KillPlanFromOptions()
{
    std::unique_ptr<DBFaultPlan> pplan;
    if (IsArgSet("-killatstep")) {
        pplan.reset(new DBFaultPlan());
        pplan->KillAtStep(GetArg("-killatstep", ""), (int)GetArg("-killatarrival", (int64_t)1));
    }
    return pplan;
}

void EncryptMainWallet()
{
    std::unique_ptr<DBFaultPlan> pplan = KillPlanFromOptions();
    printf("begin encrypt\n");
    fflush(stdout);
    const bool fEncrypted = pwalletMain->EncryptWallet(strWalletPassphrase);
    printf(fEncrypted ? "end encrypt\n" : "encrypt failed\n");
    fflush(stdout);
}

// -walletpay=<address>,<units>; false, with the reason printed, when it does not parse.
bool ParseWalletPay(CDestination& dest, int64_t& nUnits)
{
    const std::string strPay = GetArg("-walletpay", "");
    const size_t nComma = strPay.find(',');
    CTalvaneAddress address(strPay.substr(0, nComma));
    if (nComma == std::string::npos || !address.IsValid()) {
        printf("bad -walletpay\n");
        return false;
    }
    dest = address.Get();
    nUnits = strtoll(strPay.substr(nComma + 1).c_str(), nullptr, 10);
    return true;
}

// True once a connected peer finished its handshake; false after nMillis.
bool WaitForPeer(int nMillis)
{
    for (int nWaited = 0; nWaited < nMillis && !ShutdownRequested(); nWaited += 20) {
        {
            LOCK(cs_vNodes);
            for (const CNode* pnode : vNodes)
                if (pnode->fHandshakeDone)
                    return true;
        }
        MilliSleep(20);
    }
    return false;
}

void PayFromMainWallet(bool fNetwork)
{
    CDestination dest;
    int64_t nUnits = 0;
    if (!ParseWalletPay(dest, nUnits))
        return;
    if (fNetwork && !WaitForPeer(120000))
        printf("no peer\n");
    std::unique_ptr<DBFaultPlan> pplan = KillPlanFromOptions();
    printf("begin pay\n");
    fflush(stdout);
    if (IsArgSet("-killpayafter")) {
        const int64_t nMicros = GetArg("-killpayafter", 0);
        boost::thread([nMicros] {
            boost::this_thread::sleep_for(boost::chrono::microseconds(nMicros));
            kill(getpid(), SIGKILL);
        }).detach();
    }
    CWalletTx wtx;
    std::string strError;
    {
        LOCK2(cs_main, pwalletMain->cs_wallet);
        strError = pwalletMain->SendMoneyToDestination(dest, nUnits, wtx);
    }
    // At once, so a kill after it is seen as one after the payment.
    printf("end pay\n");
    fflush(stdout);
    if (strError.empty())
        printf("paid %s\n", wtx.GetHash().ToString().c_str());
    else
        printf("%s\n", strError.c_str());
    fflush(stdout);
}

void PrintMainWallet()
{
    std::set<CKeyID> setKeys;
    pwalletMain->GetKeys(setKeys);
    for (const CKeyID& id : setKeys)
        printf("key %s\n", id.ToString().c_str());
    const bool fCrypted = pwalletMain->IsCrypted();
    printf("encrypted %s\n", fCrypted ? "yes" : "no");
    bool fUnlocks = false;
    if (fCrypted && pwalletMain->IsLocked() && !strWalletPassphrase.empty()) {
        fUnlocks = pwalletMain->Unlock(strWalletPassphrase);
        pwalletMain->Lock();
    }
    printf("unlocks %s\n", fUnlocks ? "yes" : "no");
    LOCK2(cs_main, pwalletMain->cs_wallet);
    printf("balance %lld %lld %lld\n", (long long)pwalletMain->GetBalance(), (long long)pwalletMain->GetUnconfirmedBalance(),
           (long long)pwalletMain->GetImmatureBalance());
}

// -printmempool: "mempool <txid>" for each pool transaction in id order, then "template" and
// the ids of the transactions a block template built now takes from the pool, in block order
// ("template failed: <reason>" when building or checking it fails).
void PrintMempoolAndTemplate()
{
    std::vector<uint256> vHashes;
    mempool.queryHashes(vHashes);
    for (const uint256& hash : vHashes)
        printf("mempool %s\n", hash.ToString().c_str());
    if (!pwalletMain)
        return;
    CReserveKey reservekey(pwalletMain);
    try {
        std::unique_ptr<CBlockTemplate> ptemplate(CreateNewBlock(reservekey));
        if (!ptemplate) {
            printf("template failed: no payout key\n");
            return;
        }
        std::string strLine = "template";
        for (size_t i = 1; i < ptemplate->block.vtx.size(); i++)
            strLine += " " + ptemplate->block.vtx[i].GetHash().ToString();
        printf("%s\n", strLine.c_str());
    } catch (const std::exception& e) {
        printf("template failed: %s\n", e.what());
    }
}

// "tip <height> <hash>", the coin digest with -printcoinstats, the pool and a block template
// with -printmempool, the status bar's warning with -printwarnings, the wallet with -printwallet.
void PrintFinalState()
{
    {
        LOCK(cs_main);
        printf("tip %d %s\n", nBestHeight.load(), hashBestChain.ToString().c_str());
        if (GetBoolArg("-printcoinstats", false) && pcoinsTip) {
            pcoinsTip->Flush();
            CCoinsStats stats;
            if (pcoinsTip->GetStats(stats))
                printf("coins %s\n", stats.hashSerialized.ToString().c_str());
        }
    }
    if (GetBoolArg("-printmempool", false))
        PrintMempoolAndTemplate();
    if (GetBoolArg("-printwarnings", false))
        printf("statusbar %s\n", GetWarnings("statusbar").c_str());
    if (pwalletMain && GetBoolArg("-printwallet", false))
        PrintMainWallet();
    fflush(stdout);
}

// Reads the configuration file and takes the test options out of it; false with the error.
bool ReadTestNodeOptions(int argc, char* argv[], std::string& strError)
{
    strError = DataDirOptionError();
    if (!strError.empty())
        return false;
    try {
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        strError = e.what();
        return false;
    }
    strTipFile = GetArg("-tipfile", "");
    nKillAtBlockChange = (int)GetArg("-killatblockchange", (int64_t)0);
    if (!TakeWalletPassphrase(argc, argv, strError))
        return false;
    if (GetBoolArg("-walletencrypt", false) && strWalletPassphrase.empty()) {
        strError = "-walletencrypt needs walletpassphrase= in the configuration file";
        return false;
    }
    fNetworkAsked = WantsNetwork();
    if (!fNetworkAsked) {
        SoftSetBoolArg("-listen", false);
        SoftSetBoolArg("-dnsseed", false);
    }
    SoftSetBoolArg("-dnsseed", false);
    SoftSetBoolArg("-upnp", false);
    SoftSetBoolArg("-discover", false);
    return true;
}

// AppInit2 with the stop detector beside it; true when start-up completed.
bool RunStartUp(boost::thread_group& threadGroup, boost::thread*& pdetect)
{
    pdetect = new boost::thread(boost::bind(&DetectShutdownThread, &threadGroup));
    bool fRet = false;
    {
        std::unique_ptr<DBFaultPlan> pplan;
        if (GetBoolArg("-killfromstart", false))
            pplan = KillPlanFromOptions();
        try {
            fRet = AppInit2(threadGroup);
        } catch (const std::exception& e) {
            fprintf(stderr, "Error: %s\n", e.what());
        }
    }
    if (!fRet) {
        pdetect->interrupt();
        threadGroup.interrupt_all();
        return false;
    }
    {
        LOCK(cs_main);
        WriteTipFile();
    }
    if (GetBoolArg("-walletencrypt", false))
        EncryptMainWallet();
    if (IsArgSet("-walletpay"))
        PayFromMainWallet(fNetworkAsked);
    fStartUpDone = true;
    if (fImportDone && GetBoolArg("-exitafterimport", false))
        StartShutdown();
    return true;
}

const char* const USAGE =
    "Usage: ostrine-testnode -datadir=<dir> [options]\n"
    "\n"
    "The node core without a window, for tests: start-up, then an ordered stop on \"stop\", SIGTERM or\n"
    "SIGINT, printing \"tip <height> <hash>\". It takes the client's options below and its own:\n"
    "  -datadir=<dir>           required: a test program never uses the home directory\n"
    "  -exitafterimport         stop in order once the import and start-up are done\n"
    "  -tipfile=<file>          keep \"<height> <hash>\" of the tip in <file>\n"
    "  -printcoinstats          print \"coins <digest>\" of the coin database at the stop\n"
    "  -printmempool            print the pool's ids and a block template's at the stop\n"
    "  -printwarnings           print \"statusbar <text>\" at the stop\n"
    "  -printwallet             print the wallet's key ids, encryption and balance at the stop\n"
    "  -walletencrypt           encrypt the wallet (walletpassphrase= in the configuration file)\n"
    "  -walletpay=<addr>,<units> make one payment once started\n"
    "  -killatstep=<step>       SIGKILL at a wallet database step (-killatarrival=<n>, default 1)\n"
    "  -killfromstart           count -killatstep's arrivals during start-up instead\n"
    "  -killpayafter=<us>       SIGKILL that many microseconds after \"begin pay\"\n"
    "  -killatblockchange=<n>   SIGKILL at the n-th change of the block index\n"
    "\n";

// -? or --help (read as -help).
bool HelpAsked()
{
    return mapArgs.count("-?") || mapArgs.count("-help");
}
} // namespace

int main(int argc, char* argv[])
{
    // Files created from here on are the owner's alone, before anything is opened.
    umask(077);
    ParseParameters(argc, argv);
    if (HelpAsked()) {
        printf("%s%s", USAGE, HelpMessage().c_str());
        return 0;
    }
    // Refused before anything reads the default directory (its configuration file included).
    if (GetArg("-datadir", "").empty()) {
        fprintf(stderr, "Error: ostrine-testnode needs -datadir=<dir>: a test program never uses the home directory\n");
        return 1;
    }
    NoteCommandLine(argc, argv);
    std::string strError;
    if (!ReadTestNodeOptions(argc, argv, strError)) {
        fprintf(stderr, "Error: %s\n", strError.c_str());
        return 1;
    }

    noui_connect();
    uiInterface.NotifyBlocksChanged.connect(&WriteTipFile);
    uiInterface.NotifyBlocksChanged.connect(&KillAtBlockChange);
    SetImportFinishedHook(&ImportDone);
    boost::thread_group threadGroup;
    boost::thread* pdetect = nullptr;
    const bool fStarted = RunStartUp(threadGroup, pdetect);
    pdetect->join();
    delete pdetect;
    threadGroup.join_all();
    const bool fOrderly = fStarted || ShutdownRequested();
    if (fOrderly)
        PrintFinalState();
    Shutdown();
    return fOrderly ? 0 : 1;
}
