#include "net/protocol.h"

#include <cstring>

static const unsigned char MESSAGE_START_MAIN[4] = {0xef, 0xa4, 0x05, 0xdd};
static const unsigned char MESSAGE_START_TEST[4] = {0x01, 0x1a, 0x39, 0xf7};

unsigned char pchMessageStart[4] = {0xef, 0xa4, 0x05, 0xdd};

void SelectMessageStart(bool fTestNet)
{
    std::memcpy(pchMessageStart, fTestNet ? MESSAGE_START_TEST : MESSAGE_START_MAIN, sizeof(pchMessageStart));
}
