// Message buffers are wiped before their memory is freed: this program replaces the global
// deallocation functions to look at every block freed while a check is on.
#include <gtest/gtest.h>

#include "net/node.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const unsigned char MARKER[16] = {0xa5, 0x5a, 0xc3, 0x3c, 0x96, 0x69, 0xf0, 0x0f,
                                  0x81, 0x18, 0xe7, 0x7e, 0xdb, 0xbd, 0x24, 0x42};
std::atomic<bool> fChecking(false);
std::atomic<int> nUnwipedFrees(0);

void Inspect(void* p)
{
    if (!p || !fChecking)
        return;
    size_t n = malloc_usable_size(p);
    const unsigned char* b = (const unsigned char*)p;
    for (size_t i = 0; i + sizeof(MARKER) <= n; i++)
        if (memcmp(b + i, MARKER, sizeof(MARKER)) == 0) {
            nUnwipedFrees++;
            return;
        }
}

} // namespace

// The replacements allocate with malloc, so freeing with free matches; the compiler cannot see
// that pairing across the replaced functions.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t n)
{
    void* p = malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept
{
    Inspect(p);
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    Inspect(p);
    free(p);
}

namespace {

TEST(CNodeBuffers, SentAndReceivedBytesAreWipedWhenFreed)
{
    std::vector<unsigned char> payload(4000);
    for (size_t i = 0; i < payload.size(); i++)
        payload[i] = MARKER[i % sizeof(MARKER)];
    int fd[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fd));

    fChecking = true;
    {
        CNode node(fd[0], CAddress(CService("10.0.0.1", 22554)), "", true);
        node.PushMessage("block", payload); // written at once; the send buffer is freed
        {
            LOCK(node.cs_vSend);
            EXPECT_TRUE(node.vSendQueue.empty());
        }

        // The same bytes received as a message, then freed with the node.
        unsigned char frame[24 + 3 + 4000];
        ASSERT_EQ((ssize_t)sizeof(frame), recv(fd[1], frame, sizeof(frame), MSG_WAITALL));
        LOCK(node.cs_vRecvMsg);
        ASSERT_TRUE(node.ReceiveMsgBytes((const char*)frame, sizeof(frame)));
        ASSERT_TRUE(node.vRecvQueue.front().IsFullyReceived());
        memset(frame, 0, sizeof(frame));
    }
    fChecking = false;
    EXPECT_EQ(0, nUnwipedFrees.load());
    close(fd[1]);
}

TEST(CNodeBuffers, TheCheckSeesAnUnwipedBuffer)
{
    fChecking = true;
    {
        std::vector<unsigned char> plain(MARKER, MARKER + sizeof(MARKER));
    }
    fChecking = false;
    EXPECT_EQ(1, nUnwipedFrees.exchange(0));
}

} // namespace
