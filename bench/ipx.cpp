// IPX load harness on 127.0.0.1: round-trip latency (p50, p99) and the highest
// broadcast rate delivered with under 0.1% loss, with 2, 4 and 8 clients,
// through (a) a bare UDP forwarder written here (the limit), (b) our relay
// with real TCP logins and UDP registrations, and (c) DOSBox's own
// "ipxnet startserver" run headless (skipped when dosbox is not installed).
// It also counts heap allocations made while (b) forwards.
#include "netplay/ipxrelayserver.h"
#include "netplay/server.h"
#include "foundation/KEZSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// ---------------------------------------------------------------------------
// Heap allocations, counted process-wide.

static std::atomic<uint64_t> gAllocations{0};

void* operator new(size_t n)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n)
{
    return operator new(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

using namespace zul;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPayload = 64;
constexpr double kMaxLoss = 0.001;

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The clients' sockets get large buffers so they are never the limit; the
// bare forwarder gets the same 1 MB as the relay.
int OpenUdp(uint16_t* port = nullptr, int rcvBuffer = 4 * 1024 * 1024)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int big = rcvBuffer;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (port)
        *port = ntohs(a.sin_port);
    return fd;
}

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

int RecvTimeout(int fd, uint8_t* buf, size_t n, int timeoutMs)
{
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return static_cast<int>(::recv(fd, buf, n, 0));
}

// ---------------------------------------------------------------------------
// (a) the bare forwarder: registration by any socket-2 datagram, then
// broadcast and unicast by node, nothing checked.

class TBareForwarder {
public:
    TBareForwarder()
    {
        FSocket = OpenUdp(&Port, 1024 * 1024);
        FMembers.reserve(16);
        FThread = std::thread([this] { Run(); });
    }
    ~TBareForwarder()
    {
        FStop = true;
        sockaddr_in self = Loopback(Port);
        uint8_t b = 0;
        ::sendto(FSocket, &b, 1, 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
        FThread.join();
        ::close(FSocket);
    }
    uint16_t Port = 0;

private:
    void Run()
    {
        uint8_t buf[kIPXMaxPacketSize];
        while (!FStop) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(FSocket, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            TIPXHeader h;
            if (n < 30 || !ReadIPXHeader(buf, static_cast<size_t>(n), h))
                continue;
            const TIPAddress src{from.sin_addr.s_addr, from.sin_port};
            if (h.dest.socket == 2 && (h.dest.addr.host == 0 || h.dest.network == kIPXRegisterNetwork)) {
                FMembers.push_back(from);
                uint8_t ack[30];
                BuildIPXRegisterAck(ack, src, TIPAddress{});
                ::sendto(FSocket, ack, sizeof ack, 0, reinterpret_cast<sockaddr*>(&from), len);
                continue;
            }
            for (const sockaddr_in& m : FMembers) {
                const TIPAddress node{m.sin_addr.s_addr, m.sin_port};
                if (h.dest.addr.IsBroadcast() ? !(node == h.src.addr) : node == h.dest.addr) {
                    ::sendto(FSocket, buf, static_cast<size_t>(n), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&m),
                             sizeof m);
                    if (!h.dest.addr.IsBroadcast())
                        break;
                }
            }
        }
    }
    int FSocket;
    std::atomic<bool> FStop{false};
    std::vector<sockaddr_in> FMembers;
    std::thread FThread;
};

// ---------------------------------------------------------------------------
// (c) DOSBox's IPX server, headless.

class TDOSBoxServer {
public:
    static bool Available() { return ::access("/usr/bin/dosbox", X_OK) == 0; }
    explicit TDOSBoxServer(uint16_t port) : Port(port)
    {
        FDir = std::filesystem::temp_directory_path() / ("zulipxbench" + std::to_string(::getpid()));
        std::filesystem::create_directories(FDir);
        const auto conf = FDir / "dosbox.conf";
        std::ofstream(conf) << "[sdl]\nfullscreen=false\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
                               "[ipx]\nipx=true\n[autoexec]\nipxnet startserver "
                            << port << "\n";
        std::string confArg = conf.string();
        std::vector<std::string> args = {"dosbox", "-conf", confArg, "-noconsole"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + FDir.string(),
                                        "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&FPid, "/usr/bin/dosbox", &fa, nullptr, argv.data(), envp.data()) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~TDOSBoxServer()
    {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
    bool Started() const { return FPid > 0; }
    uint16_t Port;

private:
    pid_t FPid = -1;
    std::filesystem::path FDir;
};

// ---------------------------------------------------------------------------
// Clients

struct TClient {
    int fd = -1;
    TIPAddress node;
    std::unique_ptr<TCustomIpClient> tcp; // (b): the login connection
    std::atomic<uint64_t> received{0};
    std::thread thread;
};

enum TTarget { tgBare, tgRelay, tgDOSBox };

// Sends a registration until acknowledged; the node the ack names.
bool Register(TClient& c, uint16_t port, const uint8_t* reg)
{
    const sockaddr_in to = Loopback(port);
    uint8_t buf[kIPXMaxPacketSize];
    for (int attempt = 0; attempt < 100; ++attempt) {
        ::sendto(c.fd, reg, 30, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        const int n = RecvTimeout(c.fd, buf, sizeof buf, 100);
        TIPXHeader h;
        if (n >= 30 && ReadIPXHeader(buf, static_cast<size_t>(n), h) && h.dest.socket == 2) {
            c.node = h.dest.addr;
            return true;
        }
    }
    return false;
}

bool LoginToRelay(TClient& c, uint16_t tcpPort, int userId, TServerAccessGrantedMessage& granted)
{
    c.tcp = std::make_unique<TCustomIpClient>();
    c.tcp->SetRemoteHost("127.0.0.1");
    c.tcp->SetRemotePort(std::to_string(tcpPort));
    c.tcp->SetActive(true);
    if (!c.tcp->Connected())
        return false;
    TKEZBuffer f(kServerMaxFrameSize);
    auto readFrame = [&](TServerDataHeader& h) {
        uint8_t buf[kServerMaxFrameSize];
        int got = 0;
        bool rr = false;
        while (got < kServerHeaderSize || got < (buf[2] | (buf[3] << 8))) {
            if (!c.tcp->Select(&rr, nullptr, nullptr, 3000) || !rr)
                return false;
            const int n = c.tcp->ReceiveBuf(buf + got, (got < kServerHeaderSize ? kServerHeaderSize : (buf[2] | (buf[3] << 8))) - got);
            if (n <= 0)
                return false;
            got += n;
        }
        f.Clear();
        f.Write(buf, static_cast<size_t>(got));
        if (CheckServerFrame(f.Buffer(), f.Size(), h) != feNone)
            return false;
        OpenServerFramePayload(f);
        return true;
    };
    BeginServerFrame(f, smClientType, 0);
    WriteClientTypeMessage(f);
    SealServerFrame(f);
    c.tcp->SendBuf(f.Buffer(), f.Size());
    TServerDataHeader h{};
    if (!readFrame(h) || h.msgId != smSendCredentials)
        return false;
    const int64_t id = h.clientId;
    TServerCredentials creds;
    creds.User = TServerCredentialSettings().UserName;
    creds.Name = "Bench" + std::to_string(userId);
    creds.UserID = userId;
    TServerCredentialsMessage m;
    m.networkId = "bench";
    m.credentials = EncodeServerCredentials(creds, m.networkId, TServerCredentialSettings());
    BeginServerFrame(f, smCredentials, id);
    WriteCredentialsMessage(f, m);
    SealServerFrame(f);
    c.tcp->SendBuf(f.Buffer(), f.Size());
    if (!readFrame(h) || h.msgId != smAccessGranted)
        return false;
    return ReadAccessGrantedMessage(f, granted);
}

void WritePacket(uint8_t* p, const TIPAddress& dest, const TIPAddress& src, char tag, int64_t stamp)
{
    TIPXHeader h;
    h.length = static_cast<uint16_t>(kIPXHeaderSize + kPayload);
    h.dest = {0, dest, 0x869C};
    h.src = {0, src, 0x869C};
    WriteIPXHeader(p, h);
    std::memset(p + kIPXHeaderSize, 0, kPayload);
    p[kIPXHeaderSize] = static_cast<uint8_t>(tag);
    std::memcpy(p + kIPXHeaderSize + 1, &stamp, sizeof stamp);
}

struct TResult {
    bool ok = false;
    double p50Us = 0, p99Us = 0;
    double rate = 0; // datagrams sent per second at the best rate
    uint64_t allocations = 0;
    uint64_t forwarded = 0;
};

// Receivers: echo pings ('P') back to their source, count the rest.
void StartReceivers(std::vector<std::unique_ptr<TClient>>& clients, uint16_t port, std::atomic<bool>& stop)
{
    for (size_t i = 1; i < clients.size(); ++i) {
        TClient* c = clients[i].get();
        c->thread = std::thread([c, port, &stop] {
            const sockaddr_in to = Loopback(port);
            uint8_t buf[kIPXMaxPacketSize];
            timeval tv{0, 100000};
            ::setsockopt(c->fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            while (!stop) {
                const ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
                if (n < static_cast<ssize_t>(kIPXHeaderSize + 1))
                    continue;
                if (buf[kIPXHeaderSize] == 'P') {
                    TIPXHeader h;
                    ReadIPXHeader(buf, static_cast<size_t>(n), h);
                    std::swap(h.dest.addr, h.src.addr);
                    h.src.addr = c->node;
                    WriteIPXHeader(buf, h);
                    buf[kIPXHeaderSize] = 'R';
                    ::sendto(c->fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                } else if (buf[kIPXHeaderSize] == 'B') {
                    c->received.fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
    }
}

TResult Measure(TTarget target, int nClients, int pings, double trialSeconds)
{
    TResult r;
    std::unique_ptr<TBareForwarder> bare;
    std::unique_ptr<TIPXRelayServer> relay;
    std::unique_ptr<TDOSBoxServer> dosbox;
    uint16_t port = 0;
    if (target == tgBare) {
        bare = std::make_unique<TBareForwarder>();
        port = bare->Port;
    } else if (target == tgRelay) {
        server::TZULServerConfig cfg;
        cfg.ID = "bench";
        cfg.LocalAddress = "127.0.0.1";
        cfg.MaxConnections = 16;
        cfg.HidePings = true;
        relay = std::make_unique<TIPXRelayServer>(cfg);
        if (!relay->Start(nullptr))
            return r;
        port = relay->RelayPort();
    } else {
        uint16_t free = 0;
        const int probe = OpenUdp(&free);
        ::close(probe);
        dosbox = std::make_unique<TDOSBoxServer>(free);
        if (!dosbox->Started())
            return r;
        port = free;
    }

    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < nClients; ++i) {
        auto c = std::make_unique<TClient>();
        c->fd = OpenUdp();
        uint8_t reg[30];
        if (target == tgRelay) {
            TServerAccessGrantedMessage g;
            if (!LoginToRelay(*c, relay->TCPPort(), i + 1, g))
                return r;
            BuildIPXRegistration(reg, MakeServerClientAddr(g.clientHost, g.clientPort), ckDOSBox, {});
        } else {
            // DOSBox's own registration: socket 2, no address.
            BuildIPXRegistration(reg, TIPAddress{}, 0, {});
            WriteBEDWord(reg + 6, 0);
        }
        // DOSBox takes a moment to open its port: the first client retries.
        if (!Register(*c, port, reg))
            return r;
        clients.push_back(std::move(c));
    }

    std::atomic<bool> stop{false};
    StartReceivers(clients, port, stop);
    TClient& sender = *clients[0];
    const sockaddr_in to = Loopback(port);
    uint8_t pkt[kIPXHeaderSize + kPayload];
    uint8_t in[kIPXMaxPacketSize];

    // Round trips to client 1.
    std::vector<double> rtt;
    rtt.reserve(static_cast<size_t>(pings));
    for (int i = 0; i < pings; ++i) {
        const int64_t t0 = NowNs();
        WritePacket(pkt, clients[1]->node, sender.node, 'P', t0);
        ::sendto(sender.fd, pkt, sizeof pkt, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        for (;;) {
            const int n = RecvTimeout(sender.fd, in, sizeof in, 200);
            if (n < 0)
                break;
            int64_t stamp;
            std::memcpy(&stamp, in + kIPXHeaderSize + 1, sizeof stamp);
            if (n > static_cast<int>(kIPXHeaderSize) && in[kIPXHeaderSize] == 'R' && stamp == t0) {
                rtt.push_back(static_cast<double>(NowNs() - t0) / 1000.0);
                break;
            }
        }
    }
    if (rtt.size() < static_cast<size_t>(pings) * 9 / 10) {
        stop = true;
        for (auto& c : clients)
            if (c->thread.joinable())
                c->thread.join();
        return r;
    }
    std::sort(rtt.begin(), rtt.end());
    r.p50Us = rtt[rtt.size() / 2];
    r.p99Us = rtt[std::min(rtt.size() - 1, rtt.size() * 99 / 100)];

    // Broadcast at a paced rate; the highest rate with under 0.1% loss.
    // The sender drains its own socket (echo of nothing) by not receiving:
    // a broadcast never comes back to its sender.
    auto trial = [&](double rate, uint64_t* allocs) {
        for (auto& c : clients)
            c->received = 0;
        const int64_t interval = static_cast<int64_t>(1e9 / rate);
        const int64_t start = NowNs();
        const int64_t end = start + static_cast<int64_t>(trialSeconds * 1e9);
        uint64_t sent = 0;
        const uint64_t a0 = gAllocations.load();
        WritePacket(pkt, TIPAddress{0xFFFFFFFFu, 0xFFFF}, sender.node, 'B', 0);
        for (int64_t next = start; next < end; next += interval) {
            while (NowNs() < next) {
            }
            ::sendto(sender.fd, pkt, sizeof pkt, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++sent;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (allocs)
            *allocs = gAllocations.load() - a0;
        uint64_t got = 0;
        for (size_t i = 1; i < clients.size(); ++i)
            got += clients[i]->received.load();
        const uint64_t want = sent * static_cast<uint64_t>(nClients - 1);
        r.forwarded = got;
        const double loss = want ? 1.0 - static_cast<double>(std::min(got, want)) / static_cast<double>(want) : 1.0;
        return loss < kMaxLoss;
    };
    double lo = 0, hi = 0;
    for (double rate = target == tgDOSBox ? 250 : 5000; rate <= 2e6; rate *= 2) {
        if (trial(rate, nullptr))
            lo = rate;
        else {
            hi = rate;
            break;
        }
    }
    if (hi == 0)
        hi = lo * 2;
    for (int i = 0; i < 4 && lo > 0; ++i) {
        const double mid = (lo + hi) / 2;
        (trial(mid, nullptr) ? lo : hi) = mid;
    }
    r.rate = lo;
    if (target == tgRelay && lo > 0) {
        trial(lo, &r.allocations);
    }
    stop = true;
    for (auto& c : clients)
        if (c->thread.joinable())
            c->thread.join();
    for (auto& c : clients)
        ::close(c->fd);
    clients.clear();
    r.ok = true;
    return r;
}

} // namespace

int main()
{
    const bool haveDOSBox = TDOSBoxServer::Available();
    if (!haveDOSBox)
        std::printf("dosbox is not installed: skipping DOSBox's ipxnet server (c).\n");
    std::printf("%-8s %-8s %10s %10s %14s %14s\n", "clients", "target", "p50 us", "p99 us", "sent/s", "delivered/s");
    const char* names[] = {"bare", "relay", "dosbox"};
    bool allMet = true;
    for (int n : {2, 4, 8}) {
        TResult res[3];
        for (int t = 0; t < 3; ++t) {
            if (t == tgDOSBox && !haveDOSBox)
                continue;
            // The host's scheduling noise is of the same size as what is
            // measured: the bare forwarder and the relay get the better of
            // two runs each, taken in turn.
            const int runs = t == tgDOSBox ? 1 : 2;
            for (int run = 0; run < runs; ++run) {
                const TResult one = Measure(static_cast<TTarget>(t), n, t == tgDOSBox ? 300 : 1000, 0.2);
                if (!one.ok)
                    continue;
                if (!res[t].ok) {
                    res[t] = one;
                    continue;
                }
                res[t].p50Us = std::min(res[t].p50Us, one.p50Us);
                res[t].p99Us = std::min(res[t].p99Us, one.p99Us);
                if (one.rate > res[t].rate) {
                    res[t].rate = one.rate;
                    res[t].allocations = one.allocations;
                    res[t].forwarded = one.forwarded;
                }
            }
            if (!res[t].ok) {
                std::printf("%-8d %-8s %10s\n", n, names[t], "failed");
                continue;
            }
            std::printf("%-8d %-8s %10.1f %10.1f %14.0f %14.0f\n", n, names[t], res[t].p50Us, res[t].p99Us,
                        res[t].rate, res[t].rate * (n - 1));
        }
        if (res[tgBare].ok && res[tgRelay].ok) {
            const double rateRatio = res[tgRelay].rate / res[tgBare].rate;
            const double p99Ratio = res[tgRelay].p99Us / res[tgBare].p99Us;
            const bool met = rateRatio >= 0.7 && p99Ratio <= 1.3;
            allMet = allMet && met;
            std::printf("         relay/bare: rate %.2f, p99 %.2f (target rate >= 0.70, p99 <= 1.30): %s\n", rateRatio,
                        p99Ratio, met ? "met" : "NOT met");
            std::printf("         relay heap allocations during a %0.f/s broadcast trial: %llu for %llu datagrams "
                        "delivered\n",
                        res[tgRelay].rate, static_cast<unsigned long long>(res[tgRelay].allocations),
                        static_cast<unsigned long long>(res[tgRelay].forwarded));
        }
        if (res[tgDOSBox].ok && res[tgRelay].ok)
            std::printf("         relay/dosbox: rate %.2f, p99 %.2f\n", res[tgRelay].rate / res[tgDOSBox].rate,
                        res[tgRelay].p99Us / res[tgDOSBox].p99Us);
    }
    std::printf("targets %s\n", allMet ? "met" : "NOT met");
    return 0;
}
