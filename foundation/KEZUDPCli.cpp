/*
 * Runs the worker loop of a datagram client: it connects, retrying if allowed, reads until that
 * phase ends, closes, and starts over while reconnecting is on. Connect stores the buffer size
 * before StartConnect, since PrepareBuffers sizes both buffers from it.
 */
#include "foundation/KEZUDPCli.h"

#include <climits>

namespace zul {

TKEZUDPCli::TKEZUDPCli(int headerSizePos, bool asynchronous, TThreadPriority threadPriority)
    : TKEZCustomClient(headerSizePos, asynchronous, threadPriority)
{
}

TKEZUDPCli::~TKEZUDPCli()
{
    Shutdown();
}

bool TKEZUDPCli::Connect(uint16_t bufferSize)
{
    FBufferSize = bufferSize;
    return StartConnect();
}

void TKEZUDPCli::PrepareBuffers()
{
    FBuffer = std::make_unique<TKEZSocketBuffer>(FClientSocket.get(), FHeaderSizePos, FBufferSize);
    FReadBuffer = std::make_unique<TKEZSocketBuffer>(nullptr, FHeaderSizePos, FBufferSize);
}

void TKEZUDPCli::Execute()
{
    int count = 1;
    while (!Terminated()) {
        bool connected = false;
        while (!Terminated()) {
            if (TryConnect()) {
                connected = true;
                break;
            }
            if (!FAutoConnectRetry || PauseForRetry(FReconnectInterval))
                return;
        }
        if (!connected)
            return;
        if (count > 1) {
            if (OnReconnected)
                OnReconnected(this, FClientSocket.get(), count);
            count = 1;
        }
        ReadPhase();
        CloseConnection();
        // Leaves at least 2, so the next successful connection is reported as a reconnect; the
        // first one, with 1, is not.
        count = count >= INT_MAX - 1 ? 2 : count + 1;
        if (!FAutoReconnect || Terminated() || PauseForRetry(kMinRetryPause))
            return;
    }
}

} // namespace zul
