// Process-wide set-up shared by the test programs.
#ifndef OSTRINE_TEST_SETUP_H
#define OSTRINE_TEST_SETUP_H

#include <string>

// Called once by main() before the tests run.
void SetupTestProcess();

// Full path of a file in src/test/data.
std::string TestDataPath(const std::string& name);

#endif
