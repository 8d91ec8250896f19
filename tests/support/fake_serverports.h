// Stand-ins for a dedicated server's ping and admin ports on 127.0.0.1, and
// the byte helpers that frame their packets. Plain system calls, so the
// socket classes under test do not test themselves.
#pragma once

#include "foundation/KEZBuffer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul::test {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes Str(const std::string &s)
{
    Bytes out(s.begin(), s.end());
    out.push_back(0);
    return out;
}

// A packet as the servers frame it: the length at offset 2 and a CRC-32
// trailer.
inline std::string Frame(Bytes body)
{
    const size_t total = body.size() + 4;
    body[2] = static_cast<uint8_t>(total & 0xFF);
    body[3] = static_cast<uint8_t>(total >> 8);
    const uint32_t crc = Crc32(body.data(), body.size());
    for (int i = 0; i < 4; ++i)
        body.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    return std::string(body.begin(), body.end());
}

inline Bytes Header(uint16_t msgId)
{
    return {uint8_t(msgId & 0xFF), uint8_t(msgId >> 8), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

inline sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

inline uint16_t BoundPort(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    return ntohs(a.sin_port);
}

// A ping port on 127.0.0.1 that records every datagram and answers from
// the answerFrom-th on (never with 0), on a thread of its own. Plain
// system calls, so the socket classes under test do not test themselves.
class TFakePingServer {
public:
    explicit TFakePingServer(int answerFrom) : FAnswerFrom(answerFrom)
    {
        FFd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Loopback(0);
        bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        FPort = BoundPort(FFd);
        FThread = std::thread([this] { Run(); });
    }
    ~TFakePingServer()
    {
        FStop = true;
        FThread.join();
        close(FFd);
    }
    uint16_t Port() const { return FPort; }
    std::vector<std::string> Packets() const
    {
        std::lock_guard<std::mutex> g(FLock);
        return FPackets;
    }

private:
    void Run()
    {
        while (!FStop) {
            pollfd p{FFd, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            char buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(FFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0)
                continue;
            size_t count;
            {
                std::lock_guard<std::mutex> g(FLock);
                FPackets.emplace_back(buf, static_cast<size_t>(n));
                count = FPackets.size();
            }
            if (FAnswerFrom > 0 && static_cast<int>(count) >= FAnswerFrom)
                sendto(FFd, "!", 1, 0, reinterpret_cast<sockaddr *>(&from), len);
        }
    }

    const int FAnswerFrom;
    int FFd = -1;
    uint16_t FPort = 0;
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<std::string> FPackets;
    std::thread FThread;
};

// An admin port on 127.0.0.1: takes one connection, reads one whole request
// (by its length field) and sends reply, in the pieces given with pauseMs
// between them. Every wait is bounded.
class TFakeAdminServer {
public:
    explicit TFakeAdminServer(std::string reply) : TFakeAdminServer(std::vector<std::string>{std::move(reply)}, 0) {}
    TFakeAdminServer(std::vector<std::string> pieces, int pauseMs) : FPieces(std::move(pieces)), FPauseMs(pauseMs)
    {
        FFd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(FFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = Loopback(0);
        bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(FFd, 1);
        FPort = BoundPort(FFd);
        FThread = std::thread([this] { Run(); });
    }
    ~TFakeAdminServer()
    {
        FThread.join();
        close(FFd);
    }
    uint16_t Port() const { return FPort; }
    // The request as received; complete once the client has its reply.
    std::string Request()
    {
        std::lock_guard<std::mutex> g(FLock);
        return FRequest;
    }

private:
    void Run()
    {
        pollfd p{FFd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return;
        const int c = accept(FFd, nullptr, nullptr);
        if (c < 0)
            return;
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if (got.size() >= 4 && got.size() >= static_cast<size_t>(uint8_t(got[2]) | (uint8_t(got[3]) << 8)))
                break;
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 50) <= 0)
                continue;
            char buf[2048];
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard<std::mutex> g(FLock);
            FRequest = got;
        }
        for (size_t i = 0; i < FPieces.size(); ++i) {
            if (i)
                std::this_thread::sleep_for(std::chrono::milliseconds(FPauseMs));
            send(c, FPieces[i].data(), FPieces[i].size(), MSG_NOSIGNAL);
        }
        // Until the client hangs up.
        pollfd q{c, POLLIN, 0};
        poll(&q, 1, 5000);
        close(c);
    }

    std::vector<std::string> FPieces;
    int FPauseMs;
    int FFd = -1;
    uint16_t FPort = 0;
    std::mutex FLock;
    std::string FRequest;
    std::thread FThread;
};

} // namespace zul::test
