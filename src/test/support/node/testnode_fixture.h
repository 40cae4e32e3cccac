// ostrine-testnode (the program at OSTRINE_TESTNODE_PATH, which the including target defines),
// another program of the build, or a forked copy of the test running a function, as a child
// process of a test or benchmark: its standard output and error are collected when it ends.
// Every wait is a hang guard. Used from one thread only.
#ifndef OSTRINE_TEST_SUPPORT_TESTNODE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_TESTNODE_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

struct RunResult {
    int nStatus = -1;  // exit code, or -signal
    std::string strOut;
    std::string strErr;
};

class Child
{
public:
    explicit Child(const std::vector<std::string>& vArgs) : Child(OSTRINE_TESTNODE_PATH, vArgs) {}

    // Another program of the build, run the same way; vEnv is set in the child's environment.
    Child(const std::string& strProgram, const std::vector<std::string>& vArgs,
          const std::vector<std::pair<std::string, std::string> >& vEnv = {})
        : Child([&strProgram, &vArgs, &vEnv]() -> int {
              for (const auto& var : vEnv)
                  setenv(var.first.c_str(), var.second.c_str(), 1);
              std::vector<std::string> vCopy = vArgs;
              std::string strPath = strProgram;
              std::vector<char*> argv;
              argv.push_back(&strPath[0]);
              for (std::string& s : vCopy)
                  argv.push_back(&s[0]);
              argv.push_back(nullptr);
              execv(argv[0], argv.data());
              return 127;
          })
    {
    }

    // A forked copy of this process that runs body and exits with its result.
    explicit Child(const std::function<int()>& body)
    {
        int outPipe[2], errPipe[2];
        EXPECT_EQ(pipe(outPipe), 0);
        EXPECT_EQ(pipe(errPipe), 0);
        pid = fork();
        if (pid == 0) {
            dup2(outPipe[1], 1);
            dup2(errPipe[1], 2);
            close(outPipe[0]);
            close(errPipe[0]);
            const int nExit = body();
            fflush(stdout);
            fflush(stderr);
            _exit(nExit);
        }
        close(outPipe[1]);
        close(errPipe[1]);
        fdOut = outPipe[0];
        fdErr = errPipe[0];
    }
    ~Child()
    {
        if (pid > 0 && !fDone) {
            kill(pid, SIGKILL);
            Wait(10000);
        }
        close(fdOut);
        close(fdErr);
    }

    void Signal(int sig) { kill(pid, sig); }

    // Waits up to nMillis for the child to end; false on time-out. Its output is read while it
    // runs, so a child that writes more than a pipe holds does not stall.
    bool Wait(int nMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
        while (!fDone) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                fDone = true;
                result.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ReadAvailable(2);
        }
        if (!fCollected) {
            ReadRest(fdOut, strOutSoFar);
            ReadRest(fdErr, strErrSoFar);
            result.strOut = strOutSoFar;
            result.strErr = strErrSoFar;
            fCollected = true;
        }
        return true;
    }

    RunResult result;

    // The child's process id, while it runs.
    pid_t Pid() const { return pid; }

private:
    // Reads what the pipes hold, waiting up to nMillis for something to come.
    void ReadAvailable(int nMillis)
    {
        struct pollfd fds[2] = {{fOutOpen ? fdOut : -1, POLLIN, 0}, {fErrOpen ? fdErr : -1, POLLIN, 0}};
        if (poll(fds, 2, nMillis) <= 0)
            return;
        if (fds[0].revents)
            ReadSome(fdOut, strOutSoFar, fOutOpen);
        if (fds[1].revents)
            ReadSome(fdErr, strErrSoFar, fErrOpen);
    }
    // One read of a pipe that poll found ready; at its end (or an error) the pipe counts as closed.
    static void ReadSome(int fd, std::string& s, bool& fOpen)
    {
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0)
            s.append(buf, n);
        else
            fOpen = false;
    }
    static void ReadRest(int fd, std::string& s)
    {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0)
            s.append(buf, n);
    }
    std::string strOutSoFar, strErrSoFar;
    bool fOutOpen = true, fErrOpen = true;
    pid_t pid = -1;
    int fdOut = -1, fdErr = -1;
    bool fDone = false;
    bool fCollected = false;
};

// ostrine-testnode run to its end; nMillis is a hang guard (a loaded machine can make one start
// take 20 s and more), after which the child is killed and the test fails.
inline RunResult RunNode(const std::vector<std::string>& vArgs, int nMillis = 120000)
{
    Child child(vArgs);
    EXPECT_TRUE(child.Wait(nMillis)) << "hang guard: the node did not end within " << nMillis << " ms";
    return child.result;
}

#endif // OSTRINE_TEST_SUPPORT_TESTNODE_FIXTURE_H
