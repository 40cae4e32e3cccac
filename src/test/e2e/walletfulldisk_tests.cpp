// ostrine-testnode -server with its data directory on a small tmpfs that the test fills up (in a
// mount namespace of the test's own, so nothing outside it sees the mount; needs root): a label
// that cannot be written makes its command fail with the wallet error instead of reporting it
// done, every label reported done is there after a restart, and a backup that cannot be written fails, removes what it wrote and leaves a
// file already at the destination as it was; with space again both work and last a restart.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

#include "rpc/json.h"
#include "script/base58.h"
#include "test/support/core/keys_fixture.h"
#include "test/support/core/tempdir_fixture.h"
#include "test/support/core/wait_fixture.h"
#include "test/support/node/nodeenv_fixture.h" // the test network from the first test on
#include "test/support/node/peernodes_fixture.h"
#include "test/support/rpc/rpcserver_fixture.h"
#include "test/support/rpc/rpcconf_fixture.h"

using namespace json;

namespace {

const std::string LABEL_FAILED = "-4 Error: the address book entry could not be written to the wallet file";
const std::string BACKUP_FAILED = "-4 Error: Wallet backup failed!";
// A log page holds a few dozen label records; this many cannot all fit in what one has left.
const int MAX_LABELS_ON_FULL_DISK = 500;

// The test-network address of fixture key n, a key the node's wallet does not hold.
// A tmpfs of nMegabytes at path, mounted in a mount namespace this process moved into; unmounted
// (lazily) when it goes. strError says why there is none.
class SmallDisk
{
public:
    SmallDisk(const boost::filesystem::path& pathIn, int nMegabytes) : path(pathIn)
    {
        boost::filesystem::create_directories(path);
        if (geteuid() != 0) {
            strError = "not root";
            return;
        }
        if (unshare(CLONE_NEWNS) != 0) {
            strError = std::string("unshare(CLONE_NEWNS): ") + strerror(errno);
            return;
        }
        // Nothing mounted from here on reaches the namespace the test was started in.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            strError = std::string("making / private: ") + strerror(errno);
            return;
        }
        const std::string strOptions = "size=" + std::to_string(nMegabytes) + "m,mode=0700";
        if (mount("tmpfs", path.c_str(), "tmpfs", 0, strOptions.c_str()) != 0) {
            strError = std::string("mount tmpfs: ") + strerror(errno);
            return;
        }
        fMounted = true;
    }
    ~SmallDisk()
    {
        if (fMounted)
            umount2(path.c_str(), MNT_DETACH);
    }
    // Writes a filler file until the file system is full; false when it never said ENOSPC.
    bool Fill()
    {
        const int fd = open((path / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        static const char buf[65536] = {};
        bool fFull = false;
        for (;;) {
            const ssize_t n = write(fd, buf, sizeof(buf));
            if (n > 0)
                continue;
            fFull = n < 0 && errno == ENOSPC;
            break;
        }
        // The last pages too: what a smaller write still finds.
        while (write(fd, buf, 512) > 0) {
        }
        close(fd);
        return fFull;
    }
    void Free() { boost::filesystem::remove(path / "filler"); }

    const boost::filesystem::path path;
    std::string strError;
    bool fMounted = false;
};

// An ostrine-testnode -server on a data directory, called over HTTP on 127.0.0.1.
class ServerRun
{
public:
    ServerRun(const boost::filesystem::path& datadirIn, int nPortIn) : datadir(datadirIn), nPort(nPortIn)
    {
        child.reset(new Child({"-testnet", "-datadir=" + datadir.string(), "-server"}));
    }
    // Whether the server answers (a hang guard bounds the wait); false at once when the node ended,
    // with its output in strEnded.
    bool Answers()
    {
        const bool fAnswers = WaitFor(
            [&] {
                if (child->Wait(0))
                    return true;
                return CallOverHTTP(nPort, RPC_TEST_USER, RPC_TEST_PASSWORD, "getblockcount", Array(), 10000).type() == obj_type;
            },
            120000, 20);
        if (child->Wait(0)) {
            strEnded = "the node ended: " + child->result.strOut + child->result.strErr;
            return false;
        }
        return fAnswers;
    }
    // "<code> <message>" of an error, "" on success (the result in *presult), "no reply".
    std::string Call(const std::string& strMethod, const Array& params, Value* presult = nullptr)
    {
        const Value reply = CallOverHTTP(nPort, RPC_TEST_USER, RPC_TEST_PASSWORD, strMethod, params, 60000);
        if (reply.type() != obj_type)
            return "no reply";
        const Value& error = find_value(reply.get_obj(), "error");
        if (!error.is_null())
            return std::to_string(find_value(error.get_obj(), "code").get_int()) + " " + find_value(error.get_obj(), "message").get_str();
        if (presult)
            *presult = find_value(reply.get_obj(), "result");
        return "";
    }
    // The addresses labelled strLabel.
    std::set<std::string> Labelled(const std::string& strLabel)
    {
        Value result;
        EXPECT_EQ("", Call("getaddressesbyaccount", Array{strLabel}, &result));
        std::set<std::string> set;
        if (result.type() == array_type)
            for (const Value& v : result.get_array())
                set.insert(v.get_str());
        return set;
    }
    bool Stop()
    {
        Call("stop", Array());
        return child->Wait(120000);
    }

    const boost::filesystem::path datadir;
    const int nPort;
    std::unique_ptr<Child> child;
    std::string strEnded;
};

std::string ReadAll(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::set<std::string> FileNames(const boost::filesystem::path& dir)
{
    std::set<std::string> set;
    for (boost::filesystem::directory_iterator it(dir), end; it != end; ++it)
        set.insert(it->path().filename().string());
    return set;
}

} // namespace

TEST(WalletFullDisk, FailedWritesAreErrorsAndABackupLeavesTheDestinationAsItWas)
{
    TempDir dir;
    SmallDisk disk(dir.path() / "disk", 96); // start-up wants 50 MB free
    if (!disk.fMounted)
        GTEST_SKIP() << "needs a tmpfs in a mount namespace of its own: " << disk.strError;
    const boost::filesystem::path datadir = disk.path / "node";
    const boost::filesystem::path backups = disk.path / "backups";
    boost::filesystem::create_directories(datadir / "testnet");
    boost::filesystem::create_directories(backups);
    const int nPort = NextRPCTestPort();
    ASSERT_GT(nPort, 0);
    WriteRPCConf(datadir, nPort);
    std::ofstream((backups / "old.bak").string()) << "the backup made before";

    std::string strKept, strAfter;
    std::set<std::string> setFull; // labelled on the full disk, reported as done
    {
        ServerRun node(datadir, nPort);
        ASSERT_TRUE(node.Answers()) << "hang guard: the server did not answer " << node.strEnded;
        Value address;
        ASSERT_EQ("", node.Call("getnewaddress", Array{"kept"}, &address));
        strKept = address.get_str();
        // A full pool: the next address needs no new key, only its label written.
        ASSERT_EQ("", node.Call("keypoolrefill", Array()));

        ASSERT_TRUE(disk.Fill()) << "the tmpfs never filled up";
        // Labels of foreign addresses, one record each and nothing else written: the wallet's
        // log takes them in the room its last page has left, then one needs a page the full
        // disk does not have. That one fails with the wallet error; every one before it must be
        // there after the restart.
        std::string strError;
        for (int n = 0; n < MAX_LABELS_ON_FULL_DISK && strError.empty(); n++) {
            const std::string strAddress = FixtureAddressOn(n, true);
            strError = node.Call("setaccount", Array{strAddress, "full"});
            if (strError.empty())
                setFull.insert(strAddress);
        }
        EXPECT_EQ(LABEL_FAILED, strError) << setFull.size() << " labels written on the full disk, none refused";
        std::cerr << "[ fulldisk ] " << setFull.size() << " labels written on the full disk before one was refused\n";
        EXPECT_EQ(BACKUP_FAILED, node.Call("backupwallet", Array{(backups / "old.bak").string()}));
        EXPECT_EQ(BACKUP_FAILED, node.Call("backupwallet", Array{(backups / "new.bak").string()}));
        EXPECT_EQ(BACKUP_FAILED, node.Call("backupwallet", Array{backups.string()})); // wallet.dat inside
        // Nothing half-written is left, and the old backup is as it was.
        EXPECT_EQ(std::set<std::string>{"old.bak"}, FileNames(backups));
        EXPECT_TRUE(ReadAll(backups / "old.bak") == "the backup made before") << "the old backup changed";

        disk.Free();
        ASSERT_EQ("", node.Call("getnewaddress", Array{"after"}, &address));
        strAfter = address.get_str();
        ASSERT_EQ("", node.Call("backupwallet", Array{(backups / "old.bak").string()}));
        EXPECT_EQ(std::set<std::string>{"old.bak"}, FileNames(backups));
        EXPECT_TRUE(ReadAll(datadir / "testnet" / "wallet.dat") == ReadAll(backups / "old.bak")) << "the backup is no copy";
        ASSERT_TRUE(node.Stop()) << "hang guard: the node did not stop";
        EXPECT_EQ(0, node.child->result.nStatus) << node.child->result.strErr;
    }

    // What was reported as done is there after a restart.
    ServerRun node(datadir, nPort);
    ASSERT_TRUE(node.Answers()) << "hang guard: the server did not answer after the restart " << node.strEnded;
    EXPECT_EQ(std::set<std::string>{strKept}, node.Labelled("kept"));
    EXPECT_EQ(std::set<std::string>{strAfter}, node.Labelled("after"));
    EXPECT_EQ(setFull, node.Labelled("full"));
    ASSERT_TRUE(node.Stop()) << "hang guard: the node did not stop";
    EXPECT_EQ(0, node.child->result.nStatus) << node.child->result.strErr;
}
