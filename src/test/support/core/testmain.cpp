// Entry point of every test program: runs the process-wide set-up that the core expects
// of its program before any test starts.
#include <gtest/gtest.h>

#include "test/support/core/setup_fixture.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    SetupTestProcess();
    return RUN_ALL_TESTS();
}
