#include "test_setup.h"

void SetupTestProcess()
{
}

std::string TestDataPath(const std::string& name)
{
    return std::string(OSTRINE_TEST_DATA_DIR) + "/" + name;
}
