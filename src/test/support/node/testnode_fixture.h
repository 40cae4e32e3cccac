// ostrine-testnode (the program at OSTRINE_TESTNODE_PATH, which the including target defines),
// another program of the build, or a forked copy of the test running a function, as a child
// process of a test or benchmark: its standard output and error are collected when it ends.
// Used from one thread only.
#ifndef OSTRINE_TEST_SUPPORT_TESTNODE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_TESTNODE_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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

    // Another program of the build, run the same way.
    Child(const std::string& strProgram, const std::vector<std::string>& vArgs)
        : Child([&strProgram, &vArgs]() -> int {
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

    // Waits up to nMillis for the child to end; false on time-out.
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
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!fCollected) {
            result.strOut = ReadAll(fdOut);
            result.strErr = ReadAll(fdErr);
            fCollected = true;
        }
        return true;
    }

    RunResult result;

    // The child's process id, while it runs.
    pid_t Pid() const { return pid; }

private:
    static std::string ReadAll(int fd)
    {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0)
            s.append(buf, n);
        return s;
    }
    pid_t pid = -1;
    int fdOut = -1, fdErr = -1;
    bool fDone = false;
    bool fCollected = false;
};

#endif // OSTRINE_TEST_SUPPORT_TESTNODE_FIXTURE_H
