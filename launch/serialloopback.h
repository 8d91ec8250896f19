// The TCP side of a serial link for DOSBox's null modem.
//
// DOSBox's null modem connects to a TCP server ("nullmodem server:127.0.0.1
// port:N"); the bridge's serial socket is a datagram socket connected to the
// bridge's endpoint, one serial byte a datagram. This link listens on a
// loopback port, takes the one connection DOSBox makes, and carries the
// bytes between that connection and the serial socket both ways. Bytes that
// reach the serial socket before DOSBox has connected are kept (up to
// 64 KiB) and sent once it has.
#pragma once

#include "foundation/KEZSockets.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zul {

class TSerialLoopback {
public:
    // serialSocket: the bridge's serial socket; not owned, it must stay open
    // for the life of the link.
    explicit TSerialLoopback(int serialSocket);
    ~TSerialLoopback();
    TSerialLoopback(const TSerialLoopback &) = delete;
    TSerialLoopback &operator=(const TSerialLoopback &) = delete;

    // The listening socket is open on 127.0.0.1 and the thread runs.
    bool Active() const { return FListen >= 0; }
    const std::string &LastError() const { return FLastError; }
    // The loopback port DOSBox connects to.
    uint16_t Port() const { return FPort; }
    // DOSBox has connected.
    bool Connected() const { return FConnected.load(); }

private:
    void Execute();

    int FSerial;
    int FListen = -1;
    uint16_t FPort = 0;
    std::string FLastError;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FTerminated{false};
    TSocketWakeup FWake;
    std::thread FThread;
};

} // namespace zul
