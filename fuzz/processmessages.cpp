// libFuzzer target: arbitrary framed messages from one fresh peer, fed through the peer's receive
// path (CNode::ReceiveMsgBytes) into ProcessMessages, with SendMessages passes in between, the
// way the socket and message threads drive a connected peer.
//
// The peer talks over a socketpair whose other end is drained after every step; it sits in
// vNodes so that relays reach it. The node core is the linear fixture chain on memory stores
// (fuzz_env.h), put back to that state after every input.
//
// Input layout (ProcessMessagesInput in msgframes.h writes the same layout for the seeds):
//   byte 0   peer set-up: bit 0 outbound (else inbound), bit 1 address-fetch-only connection,
//            bit 2 no built-in handshake (the input itself must send "version"), bit 3 the
//            peer is the block-sync peer, bit 4 -debug and -debugnet on (their log lines are
//            formatted, then dropped), bit 5 a second peer, past its handshake and silent, to
//            which the node relays
//   then records until the input ends, each
//     op byte: bits 0-1 kind (0, 1 framed with the right checksum, 2 framed with a wrong one,
//              3 raw bytes), bit 2 leave queued (no ProcessMessages yet), bit 3 run SendMessages
//              after, bit 4 as the trickle peer, bits 5-6 clock step (none, 1 s, 121 s, 1801 s),
//              bit 7 deliver in two reads split where the next byte says
//     framed:  command byte (an index into kCommands; past its end 12 raw command bytes follow),
//              payload size (2 bytes, little-endian, cut to what is left), payload
//     raw:     size (2 bytes, little-endian, cut to what is left), bytes
#include "fuzzenv.h"
#include "msgframes.h"

#include "node/main.h"
#include "net/net.h"
#include "node/msghandler.h"
#include "util/util.h"
#include "util/version.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// Reads the input from the front; past its end every read gives zeros.
class InputReader
{
public:
    InputReader(const uint8_t* pData, size_t nSize) : p(pData), pEnd(pData + nSize) {}
    bool empty() const { return p == pEnd; }
    size_t left() const { return (size_t)(pEnd - p); }
    uint8_t Byte() { return p == pEnd ? 0 : *p++; }
    unsigned int Size16()
    {
        const unsigned int nLow = Byte();
        return nLow | ((unsigned int)Byte() << 8);
    }
    Bytes Take(size_t n)
    {
        n = std::min(n, left());
        Bytes v(p, p + n);
        p += n;
        return v;
    }

private:
    const uint8_t* p;
    const uint8_t* pEnd;
};

// One of the input's peers: a CNode on one end of a socketpair, listed in vNodes.
class FuzzPeer
{
public:
    FuzzPeer(const CAddress& addr, bool fInbound)
    {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) {
            perror("socketpair");
            abort();
        }
        for (int f : fd)
            fcntl(f, F_SETFL, fcntl(f, F_GETFL, 0) | O_NONBLOCK);
        pnode = new CNode(fd[0], addr, "", fInbound);
        pnode->fOpenedByUs = !fInbound;
        LOCK(cs_vNodes);
        vNodes.push_back(pnode->AddReference());
    }
    ~FuzzPeer()
    {
        {
            LOCK(cs_vNodes);
            vNodes.erase(std::remove(vNodes.begin(), vNodes.end(), pnode), vNodes.end());
            pnode->ReleaseReference();
        }
        if (pnodeSync == pnode)
            pnodeSync = nullptr;
        delete pnode;
        close(fd[1]);
    }
    FuzzPeer(const FuzzPeer&) = delete;
    FuzzPeer& operator=(const FuzzPeer&) = delete;

    // What the socket thread does with bytes read: false when it would drop the peer. A peer
    // over its receive limit is not read from.
    bool Receive(const Bytes& v)
    {
        LOCK(pnode->cs_vRecvMsg);
        if (!pnode->CanReceiveMore())
            return true;
        return v.empty() || pnode->ReceiveMsgBytes((const char*)v.data(), v.size());
    }
    bool Process()
    {
        bool fOk;
        {
            LOCK(pnode->cs_vRecvMsg);
            fOk = ProcessMessages(pnode);
        }
        Flush();
        return fOk;
    }
    void Send(bool fTrickle)
    {
        {
            LOCK(pnode->cs_vSend);
            SendMessages(pnode, fTrickle);
        }
        Flush();
    }
    bool Dropped() const { return pnode->fDropRequested; }
    CNode* node() { return pnode; }

private:
    int fd[2];
    CNode* pnode;

    // Reads away what the node wrote and lets it write the rest of its queue.
    void Flush()
    {
        for (int i = 0; i < 64; i++) {
            Drain();
            LOCK(pnode->cs_vSend);
            if (pnode->vSendQueue.empty() || pnode->hPeerSocket == INVALID_SOCKET)
                break;
            SocketSendData(pnode);
        }
        Drain();
    }
    void Drain()
    {
        char buf[65536];
        while (recv(fd[1], buf, sizeof(buf), MSG_DONTWAIT) > 0) {
        }
    }
};

const int64_t kClockSteps[4] = {0, 1, 121, 1801};
// Inputs advance the clock by at most this much, so the tip never looks old enough to put the
// node back into initial download.
const int64_t kMaxClockAdvance = 2 * 24 * 60 * 60;

void RunInput(InputReader& in)
{
    const uint8_t nSetup = in.Byte();
    fDebug = fDebugNet = (nSetup & fuzz::SETUP_DEBUG_LOG) != 0;
    FuzzPeer peer(CAddress(CService("198.51.100.7", 19333)), !(nSetup & fuzz::SETUP_OUTBOUND));
    peer.node()->fAddrFetchOnly = (nSetup & fuzz::SETUP_ADDR_FETCH) != 0;
    if (nSetup & fuzz::SETUP_SYNC_PEER) {
        peer.node()->fSyncStartPending = true;
        pnodeSync = peer.node();
    }
    // A second, silent peer past its handshake, so that what the first one sends is relayed.
    std::unique_ptr<FuzzPeer> pbystander;
    if (nSetup & fuzz::SETUP_BYSTANDER) {
        pbystander.reset(new FuzzPeer(CAddress(CService("203.0.113.77", 19333)), true));
        CNode* pnode = pbystander->node();
        pnode->nVersion = PROTOCOL_VERSION;
        pnode->fHandshakeDone = true;
        pnode->fWantsTxRelay = true;
        pnode->nAnnouncedHeight = (int)fuzz::LinearChain().size();
        {
            LOCK(pnode->cs_vSend);
            pnode->ssSend.SetVersion(PROTOCOL_VERSION);
        }
        LOCK(pnode->cs_vRecvMsg);
        pnode->SetRecvVersion(PROTOCOL_VERSION);
    }
    auto SendPass = [&](bool fTrickle) {
        peer.Send(fTrickle);
        if (pbystander)
            pbystander->Send(fTrickle);
    };
    if (!(nSetup & fuzz::SETUP_RAW_START)) {
        for (const Bytes& frame : fuzz::HandshakeFrames())
            if (!peer.Receive(frame) || !peer.Process())
                return;
    }

    int64_t nAdvanced = 0;
    while (!in.empty() && !peer.Dropped()) {
        const uint8_t nOp = in.Byte();
        Bytes vBytes;
        if ((nOp & fuzz::OP_KIND_MASK) == fuzz::OP_RAW) {
            vBytes = in.Take(in.Size16());
        } else {
            const uint8_t nCommand = in.Byte();
            std::string strCommand;
            if (nCommand < fuzz::CommandCount()) {
                strCommand = fuzz::CommandName(nCommand);
            } else {
                const Bytes vCommand = in.Take(CMessageHeader::COMMAND_SIZE);
                strCommand.assign(vCommand.begin(), vCommand.end());
            }
            const Bytes vPayload = in.Take(in.Size16());
            vBytes = FrameMessage(strCommand, vPayload, (nOp & fuzz::OP_KIND_MASK) == fuzz::OP_BAD_CHECKSUM);
        }

        bool fReceived;
        if (nOp & fuzz::OP_SPLIT) {
            const size_t nSplit = vBytes.empty() ? 0 : in.Byte() % (vBytes.size() + 1);
            fReceived = peer.Receive(Bytes(vBytes.begin(), vBytes.begin() + nSplit)) &&
                        peer.Receive(Bytes(vBytes.begin() + nSplit, vBytes.end()));
        } else {
            fReceived = peer.Receive(vBytes);
        }
        if (!fReceived)
            return; // the socket thread would disconnect

        const int64_t nStep = kClockSteps[(nOp >> fuzz::OP_CLOCK_SHIFT) & 3];
        if (nStep && nAdvanced + nStep <= kMaxClockAdvance) {
            nAdvanced += nStep;
            SetMockTime(fuzz::BaseTime() + nAdvanced);
        }
        if (!(nOp & fuzz::OP_KEEP_QUEUED) && !peer.Process())
            return; // the message thread would disconnect
        if (nOp & fuzz::OP_SEND)
            SendPass((nOp & fuzz::OP_TRICKLE) != 0);
    }
    if (!peer.Dropped() && peer.Process()) {
        SendPass(false);
        SendPass(true);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::SetupProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    InputReader in(pData, nSize);
    RunInput(in);
    fuzz::ResetAfterInput();
    return 0;
}
