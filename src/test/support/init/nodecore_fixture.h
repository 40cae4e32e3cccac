// Base of the start-up layer's tests that load the node core on a fresh data directory: the
// options are restored and the node environment reset around each test, block checks at start
// are off, and whatever the test loaded is shut down again. Single-threaded test set-up; no lock.
#ifndef OSTRINE_TEST_SUPPORT_INIT_NODECORE_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_INIT_NODECORE_FIXTURE_H

#include <gtest/gtest.h>

#include "init/nodeinit.h"
#include "test/support/core/util_fixture.h"
#include "test/support/node/nodeenv_fixture.h"

class NodeCoreTest : public ::testing::Test
{
protected:
    ArgsGuard args;
    void SetUp() override
    {
        NodeEnv::Reset();
        SetArg("-checkblocks", "0");
    }
    void TearDown() override
    {
        ShutdownNodeCore();
        NodeEnv::Reset();
    }
};

#endif // OSTRINE_TEST_SUPPORT_INIT_NODECORE_FIXTURE_H
