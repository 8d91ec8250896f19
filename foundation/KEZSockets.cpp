/*
 * Wraps IPv4 sockets in classes for clients, datagrams and servers, adds TLS to outgoing stream
 * connections, and polls groups of handles. Opening a client creates the handle, resolves the
 * address, connects, performs the handshake where asked and then fires OnConnect; without a remote
 * address it binds locally. ReceiveBuf and SendBuf switch to the TLS session once FTls is set.
 * FSendLock is shared by sending, closing and installing that session, and error events are fired
 * after it is released. A TSocketWakeup can end the waits that go through PollFor or
 * TSocketSet::Select early.
 */
#include "foundation/KEZSockets.h"

#include "foundation/KEZTypes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zul {

namespace {

int MapDomain(TSocketDomain d)
{
    switch (d) {
    case pfUnix: return AF_UNIX;
    case pfInet: return AF_INET;
    default: return AF_UNSPEC;
    }
}

int MapSockType(TSocketType t)
{
    switch (t) {
    case stDgram: return SOCK_DGRAM;
    case stRaw: return SOCK_RAW;
    case stRdm: return SOCK_RDM;
    case stSeqPacket: return SOCK_SEQPACKET;
    default: return SOCK_STREAM;
    }
}

// poll() over fds, retried on EINTR with the time that is left.
int PollRetry(pollfd* fds, nfds_t n, int timeOut)
{
    // With timeOut 100 and a signal after 30 ms, the second poll gets 70. A negative timeOut is
    // passed on as it is and waits without limit, so the deadline is then unused.
    const int64_t deadline = timeOut < 0 ? 0 : TickCountMs() + timeOut;
    for (;;) {
        int wait = timeOut;
        if (timeOut >= 0)
            wait = static_cast<int>(std::max<int64_t>(0, deadline - TickCountMs()));
        int rc = ::poll(fds, n, wait);
        if (rc >= 0 || errno != EINTR)
            return rc;
    }
}

bool AllDigitsAndDots(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The newest OpenSSL error queued on this thread, as text; the queue is
// emptied.
std::string OpenSSLErrorText()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return "";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// OpenSSL writes to its socket with write(), which raises SIGPIPE on a
// closed connection: while a guard lives the signal is blocked on this
// thread, and one raised meanwhile is taken off again.
class TNoSigPipe {
public:
    TNoSigPipe()
    {
        sigemptyset(&FSet);
        sigaddset(&FSet, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // Noted before blocking, so that a SIGPIPE already pending for another reason is left in
        // place. One raised meanwhile must be taken off before the old mask returns, or it would
        // be delivered at that moment.
        FWasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &FSet, &FOld);
    }
    ~TNoSigPipe()
    {
        sigset_t pending;
        sigemptyset(&pending);
        if (!FWasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            sigtimedwait(&FSet, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &FOld, nullptr);
    }
    TNoSigPipe(const TNoSigPipe&) = delete;
    TNoSigPipe& operator=(const TNoSigPipe&) = delete;

private:
    sigset_t FSet;
    sigset_t FOld;
    bool FWasPending = false;
};

} // namespace

// ---- TLS session ----

struct TTlsSession {
    SSL_CTX* Ctx = nullptr;
    SSL* Ssl = nullptr;
    // Every call on Ssl holds it; nobody holds it while waiting.
    std::mutex Lock;
    // Decrypted bytes not yet taken (reader only).
    std::string In;
    size_t InPos = 0;
    // 0 open, 1 the peer ended the stream, 2 failed (InError says how).
    int State = 0;
    int InError = 0;

    size_t Available() const { return In.size() - InPos; }

    struct TResult {
        int N;       // what the call returned
        int Error;   // SSL_get_error's code (SSL_ERROR_NONE when N > 0)
        int SysErr;  // errno with SSL_ERROR_SYSCALL
    };
    // One SSL_read or SSL_write (call(Ssl)) under the lock.
    template <class F>
    TResult Call(F call)
    {
        TNoSigPipe noSigPipe;
        std::lock_guard lock(Lock);
        // SSL_get_error looks at this thread's error queue as well as the result, so an old entry
        // would make a harmless result look like a failure. The code and errno are picked up
        // before the lock is released, while they still belong to this call.
        ERR_clear_error();
        const int n = call(Ssl);
        const int e = n > 0 ? SSL_ERROR_NONE : SSL_get_error(Ssl, n);
        return {n, e, e == SSL_ERROR_SYSCALL ? errno : 0};
    }

    ~TTlsSession()
    {
        if (Ssl)
            SSL_free(Ssl);
        if (Ctx)
            SSL_CTX_free(Ctx);
    }
};

void TTlsSessionDeleter::operator()(TTlsSession* session) const
{
    delete session;
}

// GetSocketAddr reports resolver codes through the same channel as errno values. The resolver's
// are negative and errno's positive, so the sign tells which table to use.
std::string SocketErrorText(int code)
{
    if (code < 0)
        return gai_strerror(code);
    char buf[256];
    return strerror_r(code, buf, sizeof buf);
}

// ---- TSocketWakeup ----

TSocketWakeup::TSocketWakeup() : FHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TSocketWakeup::~TSocketWakeup()
{
    if (FHandle >= 0)
        ::close(FHandle);
}

// Adds to the eventfd's counter, which stays readable until Reset. Several signals before a Reset
// count as one, since a single read takes the whole counter back to zero.
void TSocketWakeup::Signal()
{
    uint64_t one = 1;
    [[maybe_unused]] ssize_t rc = ::write(FHandle, &one, sizeof one);
}

void TSocketWakeup::Reset()
{
    uint64_t value;
    [[maybe_unused]] ssize_t rc = ::read(FHandle, &value, sizeof value);
}

bool TSocketWakeup::Signalled() const
{
    return Wait(0);
}

// Looks without consuming, so several waiting threads can all see one signal; it lasts until
// Reset.
bool TSocketWakeup::Wait(int timeOut) const
{
    pollfd p{FHandle, POLLIN, 0};
    return PollRetry(&p, 1, timeOut) > 0 && (p.revents & POLLIN);
}

// ---- TBaseSocket ----

TBaseSocket::TBaseSocket() = default;

TBaseSocket::~TBaseSocket()
{
    // Close() is virtual, but derived parts are gone by now: close the
    // handle itself.
    if (FActive) {
        CloseHandle();
        FActive = false;
    }
}

void TBaseSocket::SetActive(bool value)
{
    if (value != FActive) {
        if (value)
            Open();
        else
            Close();
    }
}

void TBaseSocket::SetBlockMode(TSocketBlockMode value)
{
    SetClosing(FBlockMode, value);
}

void TBaseSocket::SetDomain(TSocketDomain value)
{
    SetClosing(FDomain, value);
}

void TBaseSocket::SetProtocol(uint16_t value)
{
    SetClosing(FProtocol, value);
}

void TBaseSocket::SetSockType(TSocketType value)
{
    SetClosing(FSockType, value);
}

int TBaseSocket::ErrorCheck(int rc)
{
    if (rc == -1)
        DoSocketError(errno);
    return rc;
}

void TBaseSocket::ReportError(int code)
{
    DoSocketError(code);
}

// Call this without holding FSendLock: the handler may close the socket or send, and both take
// that lock. For this reason the sending methods carry their error code out of the locked block
// first.
void TBaseSocket::DoSocketError(int code)
{
    FLastErrorCode = code;
    if (OnError)
        OnError(this, code);
}

void TBaseSocket::DoHandleCreated()
{
    if (FActive && OnCreateHandle)
        OnCreateHandle(this);
}

void TBaseSocket::DoHandleDestroyed()
{
    if (OnDestroyHandle)
        OnDestroyHandle(this);
}

// Creates the handle only; connecting and binding are added by the derived classes. FActive is set
// before DoHandleCreated, which fires nothing on an inactive socket.
void TBaseSocket::Open()
{
    if (FActive)
        return;
    int h = ErrorCheck(::socket(MapDomain(FDomain), MapSockType(FSockType) | SOCK_CLOEXEC, FProtocol));
    if (h == -1)
        return;
    {
        std::lock_guard lock(FSendLock);
        FSocket = h;
    }
    FActive = true;
    if (FBlockMode == bmNonBlocking)
        ErrorCheck(::fcntl(h, F_SETFL, ::fcntl(h, F_GETFL) | O_NONBLOCK));
    DoHandleCreated();
}

void TBaseSocket::CloseHandle()
{
    int rc;
    int err = 0;
    {
        // Waiting for the lock lets a send in progress finish first. Otherwise the number could be
        // given to a new descriptor and the remaining bytes would go there. The session is freed
        // while its socket is still open, and -1 makes later sends fail with EBADF. FActive is
        // left to the caller.
        std::lock_guard lock(FSendLock);
        FTls.reset();
        rc = ::close(FSocket.load());
        if (rc == -1)
            err = errno;
        FSocket = -1;
    }
    if (rc == -1 && err != EINTR)
        DoSocketError(err);
}

void TBaseSocket::AttachHandle(TSocketHandle handle)
{
    std::lock_guard lock(FSendLock);
    FSocket = handle;
    FActive = true;
}

void TBaseSocket::Close()
{
    if (!FActive)
        return;
    CloseHandle();
    FActive = false;
    DoHandleDestroyed();
}

int TBaseSocket::PeekBuf(void* buf, int bufSize)
{
    return ReceiveBuf(buf, bufSize, MSG_PEEK);
}

int TBaseSocket::ReceiveBuf(void* buf, int bufSize, int flags)
{
    // A negative size would become a huge one in the cast to size_t below.
    if (bufSize < 0)
        bufSize = 0;
    if (FTls)
        return TlsReceive(buf, bufSize, (flags & MSG_PEEK) != 0);
    ssize_t rc;
    do {
        rc = ::recv(FSocket.load(), buf, static_cast<size_t>(bufSize), flags);
    } while (rc == -1 && errno == EINTR);
    return ErrorCheck(static_cast<int>(rc));
}

// The lock is held for the whole block, so blocks from two threads do not mix. On a stream the
// loop continues after a partial send: of 10000 bytes with 4000 taken, the next call starts at
// offset 4000. A datagram is sent in one call. An error part way gives -1, not the count already
// sent. With TLS, flags has no effect.
int TBaseSocket::SendBuf(const void* buf, int bufSize, int flags)
{
    if (bufSize < 0)
        bufSize = 0;
    int err = 0;
    int total = 0;
    {
        std::lock_guard lock(FSendLock);
        const char* p = static_cast<const char*>(buf);
        // Read under the lock because CloseHandle resets it there. Between the connection and the
        // end of a required handshake the send fails with ENOTCONN, so no plain text leaves from
        // here.
        const int fd = FSocket.load();
        if (fd < 0)
            err = EBADF;
        else if (FTls)
            total = TlsSend(p, bufSize, err);
        else if (FTlsRequired)
            err = ENOTCONN;  // the handshake has not finished
        while (err == 0 && !FTls) {
            ssize_t rc = ::send(fd, p + total, static_cast<size_t>(bufSize - total), flags | MSG_NOSIGNAL);
            if (rc == -1) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            total += static_cast<int>(rc);
            if (total >= bufSize || FSockType != stStream)
                break;
        }
    }
    if (err != 0) {
        DoSocketError(err);
        return -1;
    }
    return total;
}

// Peeks first and then takes only what belongs to the line, so bytes after the marker stay for the
// next call. The marker is not returned. At the end of the stream or on an error the text
// collected so far is returned, so an empty result does not tell an empty line from the end.
std::string TBaseSocket::Receiveln(const std::string& eolText)
{
    const std::string eol = eolText.empty() ? std::string("\n") : eolText;
    std::string line;
    char buf[511];
    char skip[511];
    for (;;) {
        int n = PeekBuf(buf, sizeof buf);
        if (n <= 0)
            break;
        const std::string_view peek(buf, static_cast<size_t>(n));
        // A marker split between what was collected and this peek.
        size_t split = 0;
        // For CR LF with "ab" and CR collected and a peek of LF and "cd", j = 1 matches: one byte
        // is taken and line shrinks to "ab". Longer collected parts are tried first. A marker of
        // one byte cannot be split, and the loop does not run.
        for (size_t j = eol.size() - 1; j >= 1 && split == 0; --j) {
            if (line.size() >= j && line.compare(line.size() - j, j, eol, 0, j) == 0 &&
                peek.substr(0, eol.size() - j) == std::string_view(eol).substr(j))
                split = j;
        }
        if (split > 0) {
            ReceiveBuf(skip, static_cast<int>(eol.size() - split));
            line.resize(line.size() - split);
            break;
        }
        size_t pos = peek.find(eol);
        if (pos != std::string_view::npos) {
            line.append(buf, pos);
            ReceiveBuf(skip, static_cast<int>(pos + eol.size()));
            break;
        }
        line.append(buf, static_cast<size_t>(n));
        if (ReceiveBuf(skip, n) <= 0)
            break;
    }
    return line;
}

// Text and line end go out in one SendBuf call, so another thread's data cannot come between them.
int TBaseSocket::Sendln(const std::string& s, const std::string& eol)
{
    std::string text;
    text.reserve(s.size() + eol.size());
    text.append(s).append(eol);
    return SendBuf(text.data(), static_cast<int>(text.size()));
}

// Gives 1 when the socket has an event, 0 on a time-out, -1 on failure with errno set, and -2 when
// the wake-up was signalled. The wake-up wins even if the socket is ready too, so callers must not
// rely on revents then.
int TBaseSocket::PollFor(short events, short& revents, int timeOut)
{
    pollfd fds[2] = {{FSocket.load(), events, 0}, {-1, POLLIN, 0}};
    nfds_t n = 1;
    if (FWakeup) {
        fds[1].fd = FWakeup->Handle();
        n = 2;
    }
    int rc = PollRetry(fds, n, timeOut);
    revents = fds[0].revents;
    if (rc > 0 && n == 2 && (fds[1].revents & POLLIN))
        return -2;
    return rc > 0 ? 1 : rc;
}

// Makes sure decrypted bytes are waiting: 1 when there are some, 0 at the end of the stream, -1 on
// a fault (in code), -2 on the wake-up and -3 on a time-out. Buffered bytes come first, so data
// received before an end or fault is still delivered. With timeOut 0 one read is tried before -3
// is returned.
int TBaseSocket::TlsFill(int timeOut, int& code)
{
    TTlsSession& t = *FTls;
    const int64_t deadline = timeOut < 0 ? 0 : TickCountMs() + timeOut;
    for (;;) {
        if (t.Available() > 0)
            return 1;
        if (t.State == 1)
            return 0;
        if (t.State == 2) {
            code = t.InError;
            return -1;
        }
        if (t.InPos > 0) {
            t.In.clear();
            t.InPos = 0;
        }
        char chunk[16384];
        const auto [n, err, sysErr] = t.Call([&chunk](SSL* ssl) { return SSL_read(ssl, chunk, sizeof chunk); });
        if (n > 0) {
            t.In.append(chunk, static_cast<size_t>(n));
            return 1;
        }
        // A connection that ends without the TLS closing message, seen as a system error with
        // errno 0, counts as a normal end.
        if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && sysErr == 0)) {
            t.State = 1;
            return 0;
        }
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
            // A sender may move the session on meanwhile: wait in short
            // slices and try again.
            int wait = 200;
            // With a timeOut of 500 the waits last 200, 200 and about 100 ms. With a negative one
            // the slices repeat without limit.
            if (timeOut >= 0) {
                const int64_t left = deadline - TickCountMs();
                if (left <= 0)
                    return -3;
                wait = static_cast<int>(std::min<int64_t>(left, wait));
            }
            short revents = 0;
            const int rc = PollFor(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, revents, wait);
            if (rc == -2)
                return -2;
            if (rc == -1) {
                code = errno;
                return -1;
            }
            continue;
        }
        // The failure is remembered, so later calls report the same code and do not touch the
        // failed session again. The error text is fetched only to empty the queue.
        t.State = 2;
        t.InError = err == SSL_ERROR_SYSCALL ? sysErr : EPROTO;
        OpenSSLErrorText();
        code = t.InError;
        return -1;
    }
}

// Waits until something can be returned, then gives at most what is buffered, which may be less
// than bufSize. A peek leaves InPos where it is, so the next call sees the same bytes. A wake-up
// is reported as ECANCELED.
int TBaseSocket::TlsReceive(void* buf, int bufSize, bool peek)
{
    TTlsSession& t = *FTls;
    int code = 0;
    const int rc = TlsFill(-1, code);
    if (rc == 0)
        return 0;
    if (rc < 0) {
        DoSocketError(rc == -2 ? ECANCELED : code);
        return -1;
    }
    const size_t n = std::min(t.Available(), static_cast<size_t>(bufSize));
    std::memcpy(buf, t.In.data() + t.InPos, n);
    if (!peek)
        t.InPos += n;
    return static_cast<int>(n);
}

// The 30000 ms cover the whole block, not a single write. SSL_write may take part of the data, so
// total moves on and the rest is offered again. On failure the result is -1 even if some bytes
// have gone out, and an empty block returns 0 without a call.
int TBaseSocket::TlsSend(const char* buf, int bufSize, int& err)
{
    // Called under FSendLock: one block at a time.
    constexpr int kSendTimeout = 30000;
    TTlsSession& t = *FTls;
    int total = 0;
    const int64_t deadline = TickCountMs() + kSendTimeout;
    while (total < bufSize) {
        const auto [n, e, sysErr] =
            t.Call([&](SSL* ssl) { return SSL_write(ssl, buf + total, bufSize - total); });
        if (n > 0) {
            total += n;
            continue;
        }
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) {
            const int64_t left = deadline - TickCountMs();
            if (left <= 0) {
                err = ETIMEDOUT;
                return -1;
            }
            // Wanting to read: the reader takes the bytes, look again soon.
            pollfd p{FSocket.load(), static_cast<short>(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
            // With 5000 ms left, a wait for writing may use them all, while a wait for reading
            // lasts at most 20 ms: the reading thread may take the awaited bytes, and the socket
            // would then never look readable here.
            PollRetry(&p, 1, static_cast<int>(std::min<int64_t>(left, e == SSL_ERROR_WANT_WRITE ? left : 20)));
            continue;
        }
        OpenSSLErrorText();
        err = e == SSL_ERROR_SYSCALL && sysErr != 0 ? sysErr : EPIPE;
        return -1;
    }
    return total;
}

// A null pointer means that kind of readiness is not asked for. FLastSelect keeps the reason
// behind the result: 1 for an event, 0 for a time-out, -1 for a failure, -2 for the wake-up and -3
// for an inactive socket.
bool TBaseSocket::Select(bool* readReady, bool* writeReady, bool* exceptFlag, int timeOut)
{
    if (!FActive) {
        FLastSelect = -3;
        return false;
    }
    if (FTls && readReady && !writeReady) {
        // Ready means decrypted bytes (or the end, or a fault) are waiting;
        // the session's own records do not count.
        int code = 0;
        // Polling the socket alone would miss bytes already decrypted into the session. An end or
        // a fault also counts as readable, so that the next receive returns it at once.
        const int rc = TlsFill(timeOut, code);
        FLastSelect = rc >= -1 ? 1 : (rc == -2 ? -2 : 0);
        *readReady = rc >= -1;
        if (exceptFlag)
            *exceptFlag = false;
        return *readReady;
    }
    short events = 0;
    if (readReady)
        events |= POLLIN;
    if (writeReady)
        events |= POLLOUT;
    if (exceptFlag)
        events |= POLLPRI;
    short revents = 0;
    int rc = PollFor(events, revents, timeOut);
    FLastSelect = rc;
    if (rc == -1)
        ErrorCheck(-1);
    // After a wake-up the socket's own events may be filled in as well; they are dropped so that
    // the flags agree with the result.
    if (rc != 1)
        revents = 0;
    bool any = false;
    // Hang-ups and errors count as ready too, so the caller goes on to the receive or send that
    // reports them.
    if (readReady) {
        *readReady = (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
        any = any || *readReady;
    }
    if (writeReady) {
        *writeReady = (revents & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) != 0;
        any = any || *writeReady;
    }
    if (exceptFlag) {
        *exceptFlag = (revents & POLLPRI) != 0;
        any = any || *exceptFlag;
    }
    return any;
}

// ---- TIpSocket ----

TIpSocket::TIpSocket()
{
    FDomain = pfInet;
    FProtocol = 0;
}

// An open socket keeps the address it was opened with, so a change closes it and the next Open
// uses the new value. The same value again leaves the connection alone.
void TIpSocket::SetLocalHost(const TSocketHost& value)
{
    if (value != FLocalHost) {
        Close();
        FLocalHost = value;
    }
}

void TIpSocket::SetLocalPort(const TSocketPort& value)
{
    if (value != FLocalPort) {
        Close();
        FLocalPort = value;
    }
}

void TIpSocket::SetRemoteHost(const TSocketHost& value)
{
    if (value != FRemoteHost) {
        Close();
        FRemoteHost = value;
    }
}

void TIpSocket::SetRemotePort(const TSocketPort& value)
{
    if (value != FRemotePort) {
        Close();
        FRemotePort = value;
    }
}

bool TIpSocket::IsIPv4AddressValid(const std::string& ipaddr)
{
    in_addr a{};
    return ::inet_pton(AF_INET, ipaddr.c_str(), &a) == 1;
}

TSocketHost TIpSocket::LookupHostAddr(const std::string& hn, int* errorCode)
{
    if (errorCode)
        *errorCode = 0;
    if (hn.empty())
        return "0.0.0.0";
    if (IsIPv4AddressValid(hn))
        return hn;
    if (AllDigitsAndDots(hn)) {
        // Looks like a dotted address but is not one: no name look-up.
        if (errorCode)
            *errorCode = EAI_NONAME;
        return "";
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(hn.c_str(), nullptr, &hints, &res);
    if (rc != 0 || !res) {
        if (errorCode)
            *errorCode = rc != 0 ? rc : EAI_NONAME;
        return "";
    }
    std::string text = AddrToStr(*reinterpret_cast<const sockaddr_in*>(res->ai_addr));
    ::freeaddrinfo(res);
    return text;
}

// Empty gives 0, which lets the system choose a port when binding. "00080" gives 80, while "65536"
// and "000080" give -1; the length test also keeps stoi from overflowing. Anything else is looked
// up as a service name.
int TIpSocket::LookupPort(const std::string& sn)
{
    if (sn.empty())
        return 0;
    if (std::all_of(sn.begin(), sn.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (sn.size() > 5)
            return -1;
        int v = std::stoi(sn);
        return v <= 65535 ? v : -1;
    }
    servent se{};
    servent* result = nullptr;
    char buf[1024];
    if (::getservbyname_r(sn.c_str(), nullptr, &se, buf, sizeof buf, &result) == 0 && result)
        return ntohs(static_cast<uint16_t>(result->s_port));
    return -1;
}

std::string TIpSocket::HostToStr(uint32_t host)
{
    in_addr a{};
    a.s_addr = host;
    char buf[INET_ADDRSTRLEN];
    return ::inet_ntop(AF_INET, &a, buf, sizeof buf) ? buf : "";
}

uint32_t TIpSocket::HostStrToAddr(const std::string& host)
{
    in_addr a{};
    return ::inet_pton(AF_INET, host.c_str(), &a) == 1 ? a.s_addr : INADDR_NONE;
}

// The address is already in network order and is stored unchanged, while the port comes in host
// order and is converted.
TSockAddrIn TIpSocket::MakeAddr(uint32_t hostNetworkOrder, uint16_t port)
{
    TSockAddrIn addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = hostNetworkOrder;
    return addr;
}

bool TIpSocket::MakeAddr(const std::string& dotted, uint16_t port, TSockAddrIn& addr)
{
    in_addr a{};
    if (::inet_pton(AF_INET, dotted.c_str(), &a) != 1)
        return false;
    addr = MakeAddr(a.s_addr, port);
    return true;
}

std::string TIpSocket::AddrToStr(const TSockAddrIn& addr)
{
    return HostToStr(addr.sin_addr.s_addr);
}

uint16_t TIpSocket::AddrPort(const TSockAddrIn& addr)
{
    return ntohs(addr.sin_port);
}

// Reports its own errors, so callers just stop on false. The negative port is ruled out before the
// cast, which would turn -1 into 65535.
bool TIpSocket::GetSocketAddr(const TSocketHost& h, const TSocketPort& p, TSockAddrIn& addr)
{
    int err = 0;
    std::string host = LookupHostAddr(h, &err);
    if (host.empty()) {
        ReportError(err != 0 ? err : EAI_NONAME);
        return false;
    }
    int port = LookupPort(p);
    if (port < 0) {
        ReportError(EAI_SERVICE);
        return false;
    }
    return MakeAddr(host, static_cast<uint16_t>(port), addr);
}

std::string TIpSocket::LocalHostName()
{
    char buf[256] = {};
    if (ErrorCheck(::gethostname(buf, sizeof buf - 1)) == -1)
        return "";
    return buf;
}

namespace {

// The local address the system picks for traffic towards remote (a UDP
// socket connected there sends nothing).
std::string LocalAddrTowards(const sockaddr_in& remote)
{
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return "";
    sockaddr_in to = remote;
    if (to.sin_port == 0)
        to.sin_port = htons(9);
    std::string result;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0)
        result = TIpSocket::AddrToStr(local);
    ::close(s);
    return result;
}

bool IsLoopback(uint32_t networkOrder)
{
    return (ntohl(networkOrder) >> 24) == 127;
}

} // namespace

// Tries the address used towards the remote host first, then the first IPv4 interface that is up
// and not loopback, and last 127.0.0.1. A loopback remote is skipped, since the route to it would
// give a loopback address even where a network address exists.
std::string TIpSocket::LocalHostAddr()
{
    const bool haveRemote = FRemoteAddr.sin_family == AF_INET && FRemoteAddr.sin_addr.s_addr != 0;
    if (haveRemote && !IsLoopback(FRemoteAddr.sin_addr.s_addr)) {
        std::string a = LocalAddrTowards(FRemoteAddr);
        if (!a.empty() && a != "0.0.0.0")
            return a;
    }
    ifaddrs* list = nullptr;
    std::string found;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
                (i->ifa_flags & IFF_LOOPBACK))
                continue;
            const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (!IsLoopback(a->sin_addr.s_addr))
                found = AddrToStr(*a);
        }
        ::freeifaddrs(list);
    }
    return found.empty() ? "127.0.0.1" : found;
}

void TIpSocket::ReadLocalAddr()
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (ErrorCheck(::getsockname(FSocket.load(), reinterpret_cast<sockaddr*>(&a), &len)) == 0) {
        // The fields are written directly because the setters would close the socket. After
        // binding to port 0 this is where the port chosen by the system becomes known.
        FLocalAddr = a;
        FLocalHost = AddrToStr(a);
        FLocalPort = std::to_string(ntohs(a.sin_port));
    }
}

bool TIpSocket::Bind()
{
    if (!FActive)
        return false;
    TSockAddrIn addr{};
    if (!GetSocketAddr(FLocalHost, FLocalPort, addr))
        return false;
    if (ErrorCheck(::bind(FSocket.load(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr)) != 0)
        return false;
    ReadLocalAddr();
    return true;
}

int TIpSocket::ReceiveFrom(void* buf, int bufSize, TSockAddrIn& fromAddr, int flags)
{
    if (bufSize < 0)
        bufSize = 0;
    socklen_t len = sizeof fromAddr;
    ssize_t rc;
    do {
        rc = ::recvfrom(FSocket.load(), buf, static_cast<size_t>(bufSize), flags,
                        reinterpret_cast<sockaddr*>(&fromAddr), &len);
    } while (rc == -1 && errno == EINTR);
    return ErrorCheck(static_cast<int>(rc));
}

int TIpSocket::SendTo(const void* buf, int bufSize, const TSockAddrIn& toAddr, int flags)
{
    if (bufSize < 0)
        bufSize = 0;
    int err = 0;
    ssize_t rc = -1;
    {
        std::lock_guard lock(FSendLock);
        const int fd = FSocket.load();
        if (fd < 0) {
            err = EBADF;
        } else {
            do {
                rc = ::sendto(fd, buf, static_cast<size_t>(bufSize), flags | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&toAddr), sizeof toAddr);
            } while (rc == -1 && errno == EINTR);
            if (rc == -1)
                err = errno;
        }
    }
    if (err != 0) {
        DoSocketError(err);
        return -1;
    }
    return static_cast<int>(rc);
}

// ---- TCustomIpClient ----

TCustomIpClient::TCustomIpClient() = default;

TCustomIpClient::~TCustomIpClient()
{
    // Done here because the base destructor closes only the handle: a client still connected also
    // needs its shutdown and OnDisconnect.
    TCustomIpClient::Close();
}

// With both remote host and port given it connects, otherwise it binds to the local address.
// FConnected is set only after the handshake, so a failed attempt is closed without an
// OnDisconnect, and it is set before OnConnect, so the handler sees a connected socket. Calling it
// again on a connected client does nothing.
void TCustomIpClient::Open()
{
    TBaseSocket::Open();
    if (!FActive || FConnected)
        return;
    if (!FRemoteHost.empty() && !FRemotePort.empty()) {
        TSockAddrIn addr{};
        if (!GetSocketAddr(FRemoteHost, FRemotePort, addr)) {
            Close();
            return;
        }
        FRemoteAddr = addr;
        {
            // Set before connecting, so a thread that sends between the connection and the end of
            // the handshake is refused by SendBuf.
            std::lock_guard lock(FSendLock);
            FTlsRequired = FTlsEnabled && FSockType == stStream;
        }
        if (ConnectWithTimeout(addr) == 0 && (!FTlsRequired || StartTls())) {
            FConnected = true;
            ReadLocalAddr();
            DoConnect();
        } else {
            Close();
        }
    } else {
        Bind();
    }
}

// A stream socket is made non-blocking for the attempt, so the wait can be limited to
// FConnectTimeout and ended by the wake-up; its flags are restored afterwards. For a datagram
// socket connect merely sets the peer and returns at once. An attempt interrupted by a signal goes
// on in the background and is waited for like one in progress.
int TCustomIpClient::ConnectWithTimeout(const TSockAddrIn& addr)
{
    const int fd = FSocket.load();
    const auto* sa = reinterpret_cast<const sockaddr*>(&addr);
    if (FSockType != stStream)
        return ErrorCheck(::connect(fd, sa, sizeof addr));
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, sa, sizeof addr);
    int err = rc == 0 ? 0 : errno;
    if (rc == -1 && (err == EINPROGRESS || err == EINTR)) {
        short revents = 0;
        int prc = PollFor(POLLOUT, revents, FConnectTimeout);
        if (prc == -2) {
            err = ECANCELED;
        } else if (prc == 0) {
            err = ETIMEDOUT;
        } else if (prc < 0) {
            err = errno;
        } else {
            // Writable means the attempt is over, not that it succeeded: a refused connection also
            // wakes poll, and SO_ERROR then holds ECONNREFUSED.
            int soerr = 0;
            socklen_t len = sizeof soerr;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0)
                soerr = errno;
            err = soerr;
        }
        rc = err == 0 ? 0 : -1;
    }
    ::fcntl(fd, F_SETFL, flags);
    if (rc != 0) {
        DoSocketError(err);
        return -1;
    }
    return 0;
}

void TCustomIpClient::SetTls(bool enabled, const std::string& caFile)
{
    FTlsEnabled = enabled;
    FTlsCAFile = caFile;
}

std::string TCustomIpClient::TlsError() const
{
    std::lock_guard lock(FTlsErrorLock);
    return FTlsError;
}

// Builds the session privately and stores it in FTls only after the handshake, so the session's
// own lock is not needed here. On an earlier return the local pointer frees it. The result is true
// only when the certificate was accepted and matches FRemoteHost.
bool TCustomIpClient::StartTls()
{
    const int fd = FSocket.load();
    // The text and the certificate flag are stored before the event, and the lock is released by
    // then, so an OnError handler can call TlsError.
    auto fail = [this](std::string text, bool certificate) {
        {
            std::lock_guard lock(FTlsErrorLock);
            FTlsError = std::move(text);
        }
        FTlsCertRejected = certificate;
        DoSocketError(EPROTO);
        return false;
    };
    {
        std::lock_guard lock(FTlsErrorLock);
        FTlsError.clear();
    }
    FTlsCertRejected = false;
    ERR_clear_error();
    auto session = std::unique_ptr<TTlsSession, TTlsSessionDeleter>(new TTlsSession);
    session->Ctx = SSL_CTX_new(TLS_client_method());
    if (!session->Ctx)
        return fail("TLS is not available: " + OpenSSLErrorText(), false);
    SSL_CTX* ctx = session->Ctx;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let SSL_write return once some of a block has gone out, which is what moves
    // total on in TlsSend.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The system's certificates are loaded first and FTlsCAFile adds to them. Errors from the
    // default locations are cleared and ignored; a given file that cannot be read stops the
    // connection.
    SSL_CTX_set_default_verify_paths(ctx);
    ERR_clear_error();
    if (!FTlsCAFile.empty() && SSL_CTX_load_verify_locations(ctx, FTlsCAFile.c_str(), nullptr) != 1)
        return fail("the trusted certificates file " + FTlsCAFile + " cannot be read", false);
    session->Ssl = SSL_new(ctx);
    SSL* ssl = session->Ssl;
    if (!ssl || SSL_set_fd(ssl, fd) != 1)
        return fail("TLS is not available: " + OpenSSLErrorText(), false);
    // Ties the certificate to the host asked for; without this a valid certificate issued for
    // another host would pass. An address is compared with the certificate's address entries. A
    // name is also sent to the server, which may choose its certificate by it.
    const std::string& host = FRemoteHost;
    if (IsIPv4AddressValid(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) != 1)
            return fail("cannot check the certificate against " + host, false);
    } else if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1 || SSL_set1_host(ssl, host.c_str()) != 1) {
        return fail("cannot check the certificate against " + host, false);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The handshake gets a full FConnectTimeout of its own, after the one for connecting. The
    // socket stays non-blocking from here on, because the TLS reads and writes do their waiting in
    // poll.
    const int64_t deadline = TickCountMs() + FConnectTimeout;
    for (;;) {
        ERR_clear_error();
        int rc;
        {
            TNoSigPipe noSigPipe;
            rc = SSL_connect(ssl);
        }
        if (rc == 1)
            break;
        const int e = SSL_get_error(ssl, rc);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            const int64_t left = deadline - TickCountMs();
            short revents = 0;
            const int prc = left <= 0 ? 0 : PollFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, revents, static_cast<int>(left));
            if (prc == -2)
                return fail("the secure connection was cancelled", false);
            if (prc == 0)
                return fail("the server did not complete the secure connection in time", false);
            if (prc < 0)
                return fail(std::string("the secure connection failed: ") + SocketErrorText(errno), false);
            continue;
        }
        // Checked first because it names the exact reason, such as an expired certificate, where
        // the error queue gives only a general one.
        const long verify = SSL_get_verify_result(ssl);
        if (verify != X509_V_OK)
            return fail(std::string("the server's certificate was not accepted: ") +
                            X509_verify_cert_error_string(verify), true);
        std::string why = OpenSSLErrorText();
        if (why.empty())
            why = e == SSL_ERROR_SYSCALL ? "the server closed the connection" : "handshake failed";
        return fail("the secure connection failed: " + why, false);
    }
    std::lock_guard lock(FSendLock);
    FTls = std::move(session);
    return true;
}

// Ends the stream, fires OnDisconnect and then releases the handle. FConnected is cleared before
// the event, so a handler that calls Close again does not fire it twice. FTls is tested again
// under the lock because another thread may have closed the socket meanwhile. The locks are taken
// in the same order as in SendBuf, FSendLock before the session's.
void TCustomIpClient::Close()
{
    if (FConnected && FTls) {
        // Tell the server the stream ends here; one try, no waiting.
        std::lock_guard sendLock(FSendLock);
        if (FTls) {
            TNoSigPipe noSigPipe;
            std::lock_guard lock(FTls->Lock);
            SSL_shutdown(FTls->Ssl);
            ERR_clear_error();
        }
    }
    if (FConnected) {
        // Closing a descriptor does not wake a thread blocked in recv on it, but shutting the
        // connection down does.
        ErrorCheck(::shutdown(FSocket.load(), SHUT_RDWR));
        FConnected = false;
        DoDisconnect();
    }
    TBaseSocket::Close();
}

void TCustomIpClient::DoConnect()
{
    if (OnConnect)
        OnConnect(this);
}

void TCustomIpClient::DoDisconnect()
{
    if (OnDisconnect)
        OnDisconnect(this);
}

TUdpSocket::TUdpSocket()
{
    FSockType = stDgram;
    FProtocol = IPPROTO_UDP;
}

// ---- TCustomTcpServer ----

TCustomTcpServer::TCustomTcpServer() = default;

TCustomTcpServer::~TCustomTcpServer()
{
    TCustomTcpServer::Close();
}

void TCustomTcpServer::SetBlockMode(TServerSocketBlockMode value)
{
    SetClosing(FBlockMode, value);
}

void TCustomTcpServer::Open()
{
    TBaseSocket::Open();
    if (!FActive)
        return;
    int one = 1;
    // Must come before Bind to have an effect. It lets a restarted server take its port while old
    // connections are still winding down. If binding fails, the socket stays active but does not
    // listen.
    ErrorCheck(::setsockopt(FSocket.load(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one));
    if (Bind())
        Listen(SOMAXCONN);
}

void TCustomTcpServer::Close()
{
    FListening = false;
    TBaseSocket::Close();
}

bool TCustomTcpServer::Listen(int backlog)
{
    if (FActive && !FListening)
        FListening = ErrorCheck(::listen(FSocket.load(), backlog)) == 0;
    return FListening;
}

// The new connection is taken first, so when that fails clientSocket keeps its former state. Its
// old connection is then closed and the fields are written directly, since the setters would close
// the new one. The client gets no OnConnect or OnCreateHandle; the server's OnAccept fires
// instead, once the addresses are filled in.
bool TCustomTcpServer::Accept(TCustomIpClient& clientSocket)
{
    if (!FActive)
        return false;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // On Linux an accepted socket does not inherit the listener's non-blocking flag, so it is
    // asked for here.
    int flags = SOCK_CLOEXEC | (FBlockMode == bmNonBlocking ? SOCK_NONBLOCK : 0);
    int h;
    do {
        h = ::accept4(FSocket.load(), reinterpret_cast<sockaddr*>(&peer), &len, flags);
    } while (h == -1 && errno == EINTR);
    if (ErrorCheck(h) == -1)
        return false;
    clientSocket.Close();
    clientSocket.FDomain = FDomain;
    clientSocket.FSockType = FSockType;
    clientSocket.FProtocol = FProtocol;
    clientSocket.FBlockMode = FBlockMode;
    clientSocket.AttachHandle(h);
    clientSocket.FConnected = true;
    clientSocket.FRemoteAddr = peer;
    clientSocket.FRemoteHost = AddrToStr(peer);
    clientSocket.FRemotePort = std::to_string(ntohs(peer.sin_port));
    clientSocket.ReadLocalAddr();
    DoAccept(&clientSocket);
    return true;
}

std::unique_ptr<TCustomIpClient> TCustomTcpServer::Accept()
{
    auto client = std::make_unique<TCustomIpClient>();
    if (!Accept(*client))
        return nullptr;
    return client;
}

void TCustomTcpServer::DoAccept(TCustomIpClient* clientSocket)
{
    if (OnAccept)
        OnAccept(this, clientSocket);
}

// ---- TSocketSet ----

struct TSocketSet::TGroup {
    // Guards Master, which other threads may change at any time. Work and Ready are used without
    // it, so Select and the queries on its result for one group belong on one thread.
    mutable std::mutex Lock;
    std::vector<TSocketHandle> Master;
    std::vector<pollfd> Work;
    std::vector<TSocketHandle> Ready;
};

TSocketSet::TSocketSet(size_t maxSockets)
{
    // Rounds up: 2 * kGroupSize + 1 sockets need three groups, and 0 still gives one. The extra
    // place in Work is for the wake-up handle.
    size_t n = maxSockets <= kGroupSize ? 1 : (maxSockets + kGroupSize - 1) / kGroupSize;
    for (size_t i = 0; i < n; ++i) {
        auto g = std::make_unique<TGroup>();
        g->Master.reserve(kGroupSize);
        g->Work.reserve(kGroupSize + 1);
        g->Ready.reserve(kGroupSize);
        FGroups.push_back(std::move(g));
    }
}

TSocketSet::~TSocketSet() = default;

// Spreads sockets in turn: with three groups they go to 0, 1, 2 and 0 again. The turn moves on
// even when the chosen group is full and the result is false.
bool TSocketSet::AddSocket(TSocketHandle socket)
{
    size_t idx;
    {
        std::lock_guard lock(FNextLock);
        idx = FNextSet.load();
        if (FGroups.size() > 1)
            FNextSet = (idx + 1) % FGroups.size();
    }
    return AddSocketTo(socket, idx);
}

bool TSocketSet::AddSocketTo(TSocketHandle socket, size_t idx)
{
    if (idx >= FGroups.size())
        return false;
    TGroup& g = *FGroups[idx];
    std::lock_guard lock(g.Lock);
    if (g.Master.size() >= kGroupSize)
        return false;
    g.Master.push_back(socket);
    return true;
}

void TSocketSet::RemoveSocket(TSocketHandle socket, size_t idx)
{
    if (idx >= FGroups.size())
        return;
    TGroup& g = *FGroups[idx];
    std::lock_guard lock(g.Lock);
    auto it = std::find(g.Master.begin(), g.Master.end(), socket);
    if (it != g.Master.end())
        g.Master.erase(it);
}

size_t TSocketSet::Count(size_t idx) const
{
    if (idx >= FGroups.size())
        return 0;
    std::lock_guard lock(FGroups[idx]->Lock);
    return FGroups[idx]->Master.size();
}

bool TSocketSet::Select(int timeOut, int& socketsReady, size_t idx, const TSocketWakeup* wakeup)
{
    socketsReady = 0;
    if (idx >= FGroups.size())
        return false;
    TGroup& g = *FGroups[idx];
    g.Work.clear();
    g.Ready.clear();
    {
        // Polling works on a copy, so adding and removing sockets is not held up by a long wait. A
        // change made meanwhile takes effect at the next call.
        std::lock_guard lock(g.Lock);
        for (TSocketHandle h : g.Master)
            g.Work.push_back(pollfd{h, POLLIN, 0});
    }
    const size_t n = g.Work.size();
    if (wakeup)
        g.Work.push_back(pollfd{wakeup->Handle(), POLLIN, 0});
    int rc = PollRetry(g.Work.data(), g.Work.size(), timeOut);
    if (rc <= 0)
        return false;
    // The wake-up handle sits behind the n sockets. When it is signalled the call returns false
    // with an empty Ready list, even if sockets have data; they are found again by the next call.
    // The signal itself is not reset here.
    if (wakeup && (g.Work[n].revents & POLLIN))
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (g.Work[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))
            g.Ready.push_back(g.Work[i].fd);
    }
    socketsReady = static_cast<int>(g.Ready.size());
    return socketsReady > 0;
}

bool TSocketSet::SocketReady(TSocketHandle socket, size_t idx) const
{
    if (idx >= FGroups.size())
        return false;
    const auto& r = FGroups[idx]->Ready;
    return std::find(r.begin(), r.end(), socket) != r.end();
}

// The reference stays valid, but the next Select on that group changes the list behind it.
const std::vector<TSocketHandle>& TSocketSet::ReadySockets(size_t idx) const
{
    static const std::vector<TSocketHandle> kNone;
    return idx < FGroups.size() ? FGroups[idx]->Ready : kNone;
}

} // namespace zul
