// ostrine-cli (the program at OSTRINE_CLI_PATH, which the including target defines) run once as
// a child process, bounded to 120 s (a hang guard: SIGALRM ends it), with its standard output,
// standard error and exit status. Used from one thread at a time.
#ifndef OSTRINE_TEST_SUPPORT_CLIRUN_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_CLIRUN_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "test/support/node/testnode_fixture.h"

inline RunResult RunCli(const std::vector<std::string>& vArgs)
{
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<std::string> vCopy = vArgs;
        std::string strPath = OSTRINE_CLI_PATH;
        std::vector<char*> argv{&strPath[0]};
        for (std::string& s : vCopy)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        alarm(120);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    RunResult result;
    char buf[4096];
    ssize_t n;
    while ((n = read(outPipe[0], buf, sizeof(buf))) > 0)
        result.strOut.append(buf, n);
    while ((n = read(errPipe[0], buf, sizeof(buf))) > 0)
        result.strErr.append(buf, n);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return result;
}

#endif // OSTRINE_TEST_SUPPORT_CLIRUN_FIXTURE_H
