#include "tests/support/scriptedserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace zul::test {

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

} // namespace

TScriptedServer::TScriptedServer(uint16_t port) : FPort(port)
{
    Listen();
}

TScriptedServer::~TScriptedServer()
{
    StopListening();
}

bool TScriptedServer::Listen()
{
    if (FListen >= 0)
        return true;
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(FPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 16) != 0) {
        ::close(FListen);
        FListen = -1;
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    return true;
}

void TScriptedServer::StopListening()
{
    CloseClient();
    if (FListen >= 0) {
        ::close(FListen);
        FListen = -1;
    }
}

bool TScriptedServer::WaitForClient(int timeoutMs)
{
    if (FListen < 0 || !WaitReadable(FListen, timeoutMs))
        return false;
    int c = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0)
        return false;
    CloseClient();
    FClient = c;
    ++FAccepted;
    return true;
}

bool TScriptedServer::Send(const std::string& bytes)
{
    if (FClient < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(FClient, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string TScriptedServer::ReadLine(int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        size_t lf = FPending.find('\n');
        if (lf != std::string::npos) {
            std::string line = FPending.substr(0, lf);
            FPending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return line;
        }
        const int64_t left = deadline - NowMs();
        if (FClient < 0 || left <= 0 || !WaitReadable(FClient, static_cast<int>(left)))
            return "";
        char buf[4096];
        ssize_t n = ::recv(FClient, buf, sizeof buf, 0);
        if (n <= 0)
            return "";
        FPending.append(buf, static_cast<size_t>(n));
    }
}

bool TScriptedServer::WaitForLine(const std::string& text, bool prefix, int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        std::string line = ReadLine(static_cast<int>(deadline - NowMs()));
        if (prefix ? line.rfind(text, 0) == 0 : line == text)
            return true;
        if (line.empty() && FClient < 0)
            return false;
    }
    return false;
}

bool TScriptedServer::WaitClosed(int timeoutMs)
{
    const int64_t deadline = NowMs() + timeoutMs;
    while (FClient >= 0) {
        const int64_t left = deadline - NowMs();
        if (left <= 0 || !WaitReadable(FClient, static_cast<int>(left)))
            return false;
        char buf[4096];
        ssize_t n = ::recv(FClient, buf, sizeof buf, 0);
        if (n <= 0)
            return true;
        FPending.append(buf, static_cast<size_t>(n));
    }
    return true;
}

void TScriptedServer::CloseClient()
{
    if (FClient >= 0) {
        ::close(FClient);
        FClient = -1;
    }
    FPending.clear();
}

} // namespace zul::test
