#include "test_setup.h"

#include "ui_handlers.h"

void SetupTestProcess()
{
    ConnectDefaultUIHandlers();
}

std::string TestDataPath(const std::string& name)
{
    return std::string(OSTRINE_TEST_DATA_DIR) + "/" + name;
}
