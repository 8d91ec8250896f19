// The datagram form of the socket client (see KEZTcpCli.h): the socket is
// connected to Host:Port as its default peer, and Connect makes the buffers.
#pragma once

#include "foundation/KEZTcpCli.h"

namespace zul {

using TKEZUDPClientError = TKEZClientError;

class TKEZUDPCli : public TKEZCustomClient<TKEZUDPCli, TUdpSocket> {
public:
    TKEZUDPCli(int headerSizePos, bool asynchronous, TThreadPriority threadPriority = tpNormal);
    ~TKEZUDPCli() override;

    // As TKEZTcpCli::Connect, with new send and read buffers of bufferSize
    // bytes.
    bool Connect(uint16_t bufferSize);

protected:
    void PrepareBuffers() override;
    void Execute() override;

private:
    uint16_t FBufferSize = 0;
};

using TKEZUDPClientEvent = TKEZUDPCli::TEvent;
using TKEZUDPClientErrorEvent = TKEZUDPCli::TErrorEvent;
using TKEZUDPClientReadEvent = TKEZUDPCli::TReadEvent;
using TKEZUDPClientTimeoutEvent = TKEZUDPCli::TTimeoutEvent;
using TKEZUDPClientIdleEvent = TKEZUDPCli::TIdleEvent;
using TKEZUDPClientBeforeReconnectEvent = TKEZUDPCli::TBeforeReconnectEvent;
using TKEZUDPClientReconnectedEvent = TKEZUDPCli::TReconnectedEvent;
using TKEZUDPClientReadEventRef = TKEZUDPCli::TReadEventRef;

} // namespace zul
