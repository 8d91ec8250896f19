/*
 * Joins an open serial socket to a TCP port on this machine and passes bytes both ways. The
 * constructor opens the port and starts one thread, which does all the passing and serves one
 * connection at a time. Bytes that arrive from the serial side before anyone has connected are
 * held and sent first. Without a usable socket or port no thread starts, and FLastError holds the
 * reason.
 */
#include "launch/serialloopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zul {

namespace {

// The most that is held while nobody is connected, 65536 bytes. With 65000 held, a block of 500
// still fits, while one of 600 is dropped whole.
constexpr size_t kPendingLimit = 64 * 1024;

// Sends all of data on a blocking stream socket; false when the peer went.
bool SendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        // MSG_NOSIGNAL makes a closed peer show up as an error here instead of raising SIGPIPE,
        // which would end the process by default.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

TSerialLoopback::TSerialLoopback(int serialSocket) : FSerial(serialSocket)
{
    if (FSerial < 0) {
        FLastError = "There is no serial socket.";
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one; getsockname then reads back which it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        // The message is built before the close below, which could change errno.
        FLastError = std::string("Unable to open the serial link's loopback port: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    FListen = fd;
    FPort = ntohs(addr.sin_port);
    FThread = std::thread([this] { Execute(); });
}

TSerialLoopback::~TSerialLoopback()
{
    // The flag is set before the wake-up, so the woken thread sees it. The listener is closed only
    // after the join because the thread still polls it; the serial socket is not closed here.
    FTerminated = true;
    FWake.Signal();
    if (FThread.joinable())
        FThread.join();
    if (FListen >= 0)
        ::close(FListen);
}

void TSerialLoopback::Execute()
{
    int peer = -1;
    std::string pending;
    char buf[4096];
    while (!FTerminated.load()) {
        // The third entry is the listener while nobody is connected, otherwise the connection
        // itself. The timeout has the flag checked at least once a second while idle.
        pollfd fds[3] = {{FWake.Handle(), POLLIN, 0}, {FSerial, POLLIN, 0}, {peer >= 0 ? peer : FListen, POLLIN, 0}};
        const int rc = ::poll(fds, 3, 1000);
        if (rc < 0 && errno != EINTR)
            break;
        if (rc <= 0 || FTerminated.load())
            continue;
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::recv(FSerial, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                if (peer >= 0) {
                    if (!SendAll(peer, buf, static_cast<size_t>(n))) {
                        ::close(peer);
                        peer = -1;
                        FConnected = false;
                    }
                } else if (pending.size() + static_cast<size_t>(n) <= kPendingLimit) {
                    pending.append(buf, static_cast<size_t>(n));
                }
            }
        }
        if (peer < 0) {
            if (!(fds[2].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const int fd = ::accept4(FListen, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // Only a program on this machine may take the link.
            if (from.sin_family != AF_INET || (ntohl(from.sin_addr.s_addr) >> 24) != 127) {
                ::close(fd);
                continue;
            }
            // Serial traffic comes in small pieces; without this option TCP may hold them back to
            // join them into larger packets.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            peer = fd;
            FConnected = true;
            // The held bytes go out before any newer ones, which keeps the order of the stream.
            if (!pending.empty() && !SendAll(peer, pending.data(), pending.size())) {
                ::close(peer);
                peer = -1;
                FConnected = false;
            }
            pending.clear();
            continue;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                ::send(FSerial, buf, static_cast<size_t>(n), MSG_DONTWAIT | MSG_NOSIGNAL);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // DOSBox closed its null modem; a new connection may follow.
                ::close(peer);
                peer = -1;
                FConnected = false;
            }
        }
    }
    if (peer >= 0)
        ::close(peer);
}

} // namespace zul
