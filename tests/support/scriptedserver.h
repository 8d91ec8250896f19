// A TCP server on 127.0.0.1 driven step by step by a test: it accepts one
// connection at a time, sends raw bytes and reads what the client wrote,
// every wait bounded. It uses plain system calls, so the socket classes
// under test do not test themselves.
#pragma once

#include <cstdint>
#include <string>

namespace zul::test {

class TScriptedServer {
public:
    // Listens on a port from the system (or the given one).
    explicit TScriptedServer(uint16_t port = 0);
    ~TScriptedServer();
    TScriptedServer(const TScriptedServer&) = delete;
    TScriptedServer& operator=(const TScriptedServer&) = delete;

    uint16_t Port() const { return FPort; }
    std::string PortText() const { return std::to_string(FPort); }
    // Opens the listener again on the same port (after StopListening).
    bool Listen();
    // Closes the listener and the current connection: the port refuses.
    void StopListening();

    // Accepts the next connection, which becomes the current one.
    bool WaitForClient(int timeoutMs = 5000);
    bool Send(const std::string& bytes);
    // The next line the client sent, without its line end; empty after the
    // time-out or when the connection closed.
    std::string ReadLine(int timeoutMs = 5000);
    // Reads until a line equal to (or, with prefix, starting with) text
    // arrives; false on time-out.
    bool WaitForLine(const std::string& text, bool prefix = false, int timeoutMs = 5000);
    // True when the client closed the current connection within the time.
    bool WaitClosed(int timeoutMs = 5000);
    void CloseClient();
    int Accepted() const { return FAccepted; }

private:
    int FListen = -1;
    int FClient = -1;
    uint16_t FPort = 0;
    int FAccepted = 0;
    std::string FPending;
};

} // namespace zul::test
