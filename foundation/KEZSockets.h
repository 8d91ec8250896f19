// Blocking IPv4 sockets: a base that owns the handle and reports errors, an
// IP layer with host and port texts, a connecting client (TCP and UDP forms),
// a listening TCP server, and TSocketSet, a group-wise readiness poll over
// many sockets for a server thread.
//
// Every failing system call is reported to OnError with its error number and
// returned as -1. Name look-up failures are reported with the negative
// getaddrinfo code (see SocketErrorText). Readiness is polled with poll(), so
// descriptors of any number work. Sends never raise SIGPIPE, every socket is
// close-on-exec, and listeners reuse their address.
//
// A connecting TCP client can speak TLS (OpenSSL): after the connect it runs
// the handshake and verifies the server's certificate and name (an address
// is checked as an address) against the system's trusted certificates and a
// file of its own. Reads, peeks, sends and the readiness poll then go through
// the TLS session. The socket is non-blocking underneath: each TLS call holds
// the session's lock only while it runs, so one thread can wait for data
// while others send.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zul {

enum TSocketDomain { pfUnspec = 0, pfUnix = 1, pfInet = 2 };
enum TSocketType { stStream = 1, stDgram = 2, stRaw = 3, stRdm = 4, stSeqPacket = 5 };
enum TSocketBlockMode { bmBlocking, bmNonBlocking };
using TServerSocketBlockMode = TSocketBlockMode;

using TSocketHost = std::string;
using TSocketPort = std::string;
using TSockAddrIn = sockaddr_in;
using TSocketHandle = int;

// Text of an error code passed to OnError: errno values and (negative)
// name look-up codes.
std::string SocketErrorText(int code);

// A wake-up signal that a waiting socket call watches beside its socket:
// Signal() ends a Select, a connect in progress or a TSocketSet poll at once.
// It stays signalled until Reset().
class TSocketWakeup {
public:
    TSocketWakeup();
    ~TSocketWakeup();
    TSocketWakeup(const TSocketWakeup&) = delete;
    TSocketWakeup& operator=(const TSocketWakeup&) = delete;

    void Signal();
    void Reset();
    bool Signalled() const;
    int Handle() const { return FHandle; }

    // Waits up to timeOut ms (no limit when negative); true when signalled.
    bool Wait(int timeOut) const;

private:
    int FHandle = -1;
};

// The TLS session of a connected client (defined where it is used).
struct TTlsSession;
struct TTlsSessionDeleter {
    void operator()(TTlsSession* session) const;
};

class TBaseSocket {
public:
    TBaseSocket();
    virtual ~TBaseSocket();
    TBaseSocket(const TBaseSocket&) = delete;
    TBaseSocket& operator=(const TBaseSocket&) = delete;

    bool Active() const { return FActive; }
    void SetActive(bool value);
    TSocketBlockMode BlockMode() const { return FBlockMode; }
    void SetBlockMode(TSocketBlockMode value);
    TSocketDomain Domain() const { return FDomain; }
    void SetDomain(TSocketDomain value);
    uint16_t Protocol() const { return FProtocol; }
    void SetProtocol(uint16_t value);
    TSocketType SockType() const { return FSockType; }
    void SetSockType(TSocketType value);
    TSocketHandle Handle() const { return FSocket.load(); }

    // The wake-up signal watched by Select and by connect (not owned).
    void SetWakeup(const TSocketWakeup* wakeup) { FWakeup = wakeup; }
    const TSocketWakeup* Wakeup() const { return FWakeup; }

    // The error code of the last failed call (0 when none yet).
    int LastErrorCode() const { return FLastErrorCode.load(); }

    // When rc is -1: reports the current errno through OnError. Returns rc.
    virtual int ErrorCheck(int rc);
    virtual void Open();
    virtual void Close();

    int PeekBuf(void* buf, int bufSize);
    int ReceiveBuf(void* buf, int bufSize, int flags = 0);
    // Sends the whole block (a stream socket repeats short writes); the
    // result is the byte count or -1. Sends from several threads are
    // serialised, so blocks never interleave.
    int SendBuf(const void* buf, int bufSize, int flags = 0);
    // One line without its end marker; empty when nothing could be read.
    std::string Receiveln(const std::string& eol = "\r\n");
    // s followed by eol in one send.
    int Sendln(const std::string& s, const std::string& eol = "\r\n");

    // Waits until the socket is readable, writable or has urgent data, as
    // asked by the flags given (nullptr: not asked); a negative timeOut waits
    // without limit. True when the socket is ready; the given flags tell for
    // what. False at once when inactive (flags untouched), on time-out, on
    // failure and when the wake-up signal fires.
    bool Select(bool* readReady, bool* writeReady, bool* exceptFlag, int timeOut);
    // The outcome of the last Select: 1 ready, 0 time-out, -1 failure,
    // -2 woken by the wake-up signal, -3 inactive.
    int LastSelectResult() const { return FLastSelect; }

    // Reports an error code through OnError as a failing call would.
    void ReportError(int code);

    std::function<void(TBaseSocket* Sender)> OnCreateHandle;
    std::function<void(TBaseSocket* Sender)> OnDestroyHandle;
    std::function<void(TBaseSocket* Sender, int SocketError)> OnError;

protected:
    // A setting the socket is made with: a new value closes the socket first.
    template <class T>
    void SetClosing(T& field, T value)
    {
        if (value != field) {
            Close();
            field = value;
        }
    }
    virtual void DoHandleCreated();
    virtual void DoHandleDestroyed();
    virtual void DoSocketError(int code);
    // Closes the handle under the send lock, so no send can reach a reused
    // descriptor number.
    void CloseHandle();
    // Takes over an already open handle (accepted connections).
    void AttachHandle(TSocketHandle handle);
    // poll() on the socket and the wake-up signal, retried on EINTR.
    int PollFor(short events, short& revents, int timeOut);
    // With TLS: makes sure decrypted bytes are waiting, waiting up to
    // timeOut ms (no limit when negative). 1 bytes waiting, 0 the end of the
    // stream, -1 failure (code set), -2 woken, -3 time-out.
    int TlsFill(int timeOut, int& code);
    int TlsReceive(void* buf, int bufSize, bool peek);
    int TlsSend(const char* buf, int bufSize, int& err);

    bool FActive = false;
    TSocketBlockMode FBlockMode = bmBlocking;
    TSocketDomain FDomain = pfUnspec;
    uint16_t FProtocol = 0;
    std::atomic<TSocketHandle> FSocket{-1};
    TSocketType FSockType = stStream;
    const TSocketWakeup* FWakeup = nullptr;
    std::atomic<int> FLastErrorCode{0};
    int FLastSelect = 0;
    std::mutex FSendLock;
    // Set while a TLS session runs (changed under FSendLock); FTlsRequired
    // keeps a client that asked for TLS from ever sending in the clear.
    std::unique_ptr<TTlsSession, TTlsSessionDeleter> FTls;
    bool FTlsRequired = false;
};

class TIpSocket : public TBaseSocket {
public:
    TIpSocket();

    const TSocketHost& LocalHost() const { return FLocalHost; }
    void SetLocalHost(const TSocketHost& value);
    const TSocketPort& LocalPort() const { return FLocalPort; }
    void SetLocalPort(const TSocketPort& value);
    const TSocketHost& RemoteHost() const { return FRemoteHost; }
    void SetRemoteHost(const TSocketHost& value);
    const TSocketPort& RemotePort() const { return FRemotePort; }
    void SetRemotePort(const TSocketPort& value);
    const TSockAddrIn& LocalAddr() const { return FLocalAddr; }
    const TSockAddrIn& RemoteAddr() const { return FRemoteAddr; }

    // The address of host h (dotted text or a name) and port p (number or
    // service name). False, with the error reported, when either is not
    // usable; an unresolvable name never becomes a broadcast address.
    bool GetSocketAddr(const TSocketHost& h, const TSocketPort& p, TSockAddrIn& addr);

    // Dotted IPv4 text of a host: "0.0.0.0" for the empty text, a dotted
    // address unchanged, a name resolved to its first IPv4 address; the
    // empty text when it does not resolve.
    static TSocketHost LookupHostAddr(const std::string& hn, int* errorCode = nullptr);
    // 0 for the empty text; a number or a known service name gives its
    // port; -1 for any other text.
    static int LookupPort(const std::string& sn);
    // Dotted text of an address in network order.
    static std::string HostToStr(uint32_t host);
    // The address of dotted text in network order; INADDR_NONE when invalid.
    static uint32_t HostStrToAddr(const std::string& host);
    // True for a dotted IPv4 address a.b.c.d.
    static bool IsIPv4AddressValid(const std::string& ipaddr);
    // A socket address of a dotted address (or an address in network order)
    // and a port.
    static TSockAddrIn MakeAddr(uint32_t hostNetworkOrder, uint16_t port);
    static bool MakeAddr(const std::string& dotted, uint16_t port, TSockAddrIn& addr);
    static std::string AddrToStr(const TSockAddrIn& addr);
    static uint16_t AddrPort(const TSockAddrIn& addr);

    std::string LocalHostName();
    // This machine's network address: the local address used towards the
    // remote host when one is set, else the first non-loopback interface
    // address, else 127.0.0.1.
    std::string LocalHostAddr();

    // Binds to LocalHost:LocalPort and reads the bound address back.
    bool Bind();
    int ReceiveFrom(void* buf, int bufSize, TSockAddrIn& fromAddr, int flags = 0);
    int SendTo(const void* buf, int bufSize, const TSockAddrIn& toAddr, int flags = 0);

protected:
    void ReadLocalAddr();

    TSocketHost FLocalHost;
    TSocketPort FLocalPort;
    TSocketHost FRemoteHost;
    TSocketPort FRemotePort;
    TSockAddrIn FLocalAddr{};
    TSockAddrIn FRemoteAddr{};
};

class TCustomTcpServer;

class TCustomIpClient : public TIpSocket {
public:
    TCustomIpClient();
    ~TCustomIpClient() override;

    bool Connected() const { return FConnected.load(); }
    // Milliseconds a connect may take before it fails (ETIMEDOUT).
    int ConnectTimeout() const { return FConnectTimeout; }
    void SetConnectTimeout(int ms) { FConnectTimeout = ms; }

    // TLS for the next connect (stream sockets): the server's certificate
    // must be trusted by the system's store or by caFile (PEM; empty: the
    // system's store only) and name the remote host. A failed handshake
    // is a failed connect: there is no fall-back to plain text.
    void SetTls(bool enabled, const std::string& caFile = "");
    bool Tls() const { return FTlsEnabled; }
    // Whether the running connection is encrypted.
    bool TlsActive() const { return FTls != nullptr; }
    // Why the last TLS handshake failed ("" when it did not); the reported
    // error code is EPROTO.
    std::string TlsError() const;
    // Whether the last handshake failed on the server's certificate.
    bool TlsCertificateRejected() const { return FTlsCertRejected.load(); }

    // Creates the socket; with a remote host and port connects to them (a
    // failed connect closes the socket again), else binds to the local ones.
    void Open() override;
    void Close() override;
    void Disconnect() { Close(); }

    std::function<void(TCustomIpClient* Sender)> OnConnect;
    std::function<void(TCustomIpClient* Sender)> OnDisconnect;

protected:
    virtual void DoConnect();
    virtual void DoDisconnect();
    int ConnectWithTimeout(const TSockAddrIn& addr);
    // The handshake on the connected socket; false (error reported) when it
    // failed.
    bool StartTls();

    std::atomic<bool> FConnected{false};
    int FConnectTimeout = 10000;
    bool FTlsEnabled = false;
    std::string FTlsCAFile;
    mutable std::mutex FTlsErrorLock;
    std::string FTlsError;
    std::atomic<bool> FTlsCertRejected{false};

    friend class TCustomTcpServer;
};

using TTcpClient = TCustomIpClient;

class TUdpSocket : public TCustomIpClient {
public:
    TUdpSocket();
};

class TCustomTcpServer : public TIpSocket {
public:
    TCustomTcpServer();
    ~TCustomTcpServer() override;

    bool Listening() const { return FListening; }
    void SetBlockMode(TServerSocketBlockMode value);

    // Creates the socket, binds to LocalHost:LocalPort (reusing the address)
    // and listens.
    void Open() override;
    void Close() override;
    bool Listen(int backlog = SOMAXCONN);

    // Accepts one connection into clientSocket (closed first when open);
    // false on failure.
    bool Accept(TCustomIpClient& clientSocket);
    // Accepts one connection into a new client object owned by the caller;
    // nullptr on failure.
    std::unique_ptr<TCustomIpClient> Accept();

    std::function<void(TCustomTcpServer* Sender, TCustomIpClient* ClientSocket)> OnAccept;
    std::function<void(TCustomTcpServer* Sender)> OnListening;

protected:
    virtual void DoAccept(TCustomIpClient* clientSocket);

    bool FListening = false;
};

using TTcpServer = TCustomTcpServer;

// Sockets cut into groups of at most 1024, each group polled for reading by
// its own thread. Each group has its own lock: adding and removing may happen
// on other threads while a group is polled.
class TSocketSet {
public:
    static constexpr size_t kGroupSize = 1024;

    explicit TSocketSet(size_t maxSockets);
    ~TSocketSet();

    size_t NumSets() const { return FGroups.size(); }
    // The group the next AddSocket fills.
    size_t CurrentSetIndex() const { return FNextSet.load(); }

    // Adds the handle to group CurrentSetIndex, which then advances (with
    // more than one group). False when that group already holds 1024.
    bool AddSocket(TSocketHandle socket);
    // Adds the handle to a chosen group; false when it is full or no group.
    bool AddSocketTo(TSocketHandle socket, size_t idx);
    void RemoveSocket(TSocketHandle socket, size_t idx);
    size_t Count(size_t idx) const;

    // Polls group idx for reading; a negative timeOut waits without limit.
    // True when sockets are ready; socketsReady tells how many. The wake-up
    // signal, when given, ends the wait at once (false). A closed or failed
    // socket counts as ready, so its read reports the fault.
    bool Select(int timeOut, int& socketsReady, size_t idx, const TSocketWakeup* wakeup = nullptr);
    // Whether the handle was reported ready by group idx's last Select.
    bool SocketReady(TSocketHandle socket, size_t idx) const;
    // The handles reported ready by group idx's last Select.
    const std::vector<TSocketHandle>& ReadySockets(size_t idx) const;

private:
    struct TGroup;
    std::vector<std::unique_ptr<TGroup>> FGroups;
    std::atomic<size_t> FNextSet{0};
    std::mutex FNextLock;
};

} // namespace zul
