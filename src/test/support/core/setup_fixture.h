// Process-wide set-up shared by the test programs, run once from main() before any test thread.
#ifndef OSTRINE_TEST_SUPPORT_SETUP_FIXTURE_H
#define OSTRINE_TEST_SUPPORT_SETUP_FIXTURE_H

#include <string>

// Called once by main() before the tests run.
void SetupTestProcess();

// Full path of a file in src/test/data.
std::string TestDataPath(const std::string& name);

#endif // OSTRINE_TEST_SUPPORT_SETUP_FIXTURE_H
