// Peers and a running relay server for the hosted-server and relay tests:
// a fake web service, a raw TCP peer that speaks (or breaks) the login
// frames, and a UDP peer for the relay, all on 127.0.0.1 with bounded waits.
#pragma once

#include "foundation/KEZData.h"
#include "netplay/ipxrelayserver.h"
#include "netplay/server.h"
#include "tests/support/eventlog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zul::test {

// Records every web-service call; a delay makes it a slow service.
class TFakeReporter : public IServerReporter {
public:
    // The log is held by reference and must outlive the reporter, even after the server has taken
    // ownership of it.
    explicit TFakeReporter(TEventLog& calls) : FCalls(calls) {}
    // Milliseconds that updateServerConnectionCount sleeps; the other calls ignore it. It is
    // atomic so that a test may change it while the server calls from another thread.
    std::atomic<int> DelayMs{0};
    bool Client = true;

    bool IsClient() const override { return Client; }
    bool Connected() const override { return true; }
    bool LoggedIn() const override { return true; }
    std::string Version() const override { return "1.0"; }
    std::string StatusDescription() const override { return "fake"; }
    bool getSession() override { return true; }
    bool login(const std::string&, bool) override { return true; }
    bool logout() override { return true; }
    bool registerServer(TKEZData* data, TKEZData* answer) override
    {
        FCalls.Add("register " + data->AsJSON());
        // A fixed id that differs from the "srv1" of TestServerConfig, so an id given by the
        // service can be told from the configured one.
        answer->SetStringValue("ID", "srv-new");
        return true;
    }
    bool updateServer(TKEZData* data) override
    {
        FCalls.Add("update " + data->AsJSON());
        return true;
    }
    bool updateServerConnectionCount(const std::string& id, int count, bool isDisconnect, const std::string& networkId,
                                     int networkConnectionCount, int userId) override
    {
        // The sleep comes before the entry is added, so a call shows up in the log only once its
        // delay is over.
        if (DelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs.load()));
        // Id "srv1", count 2, a connect, network "n1" with 1 connection and user 7 give "count
        // srv1 2 connect n1 1 7". Tests compare this text, so its order and spacing matter.
        FCalls.Add("count " + id + " " + std::to_string(count) + " " + (isDisconnect ? "disconnect" : "connect") +
                   " " + networkId + " " + std::to_string(networkConnectionCount) + " " + std::to_string(userId));
        return true;
    }
    bool updateServerHost(const std::string& id) override
    {
        FCalls.Add("host " + id);
        return true;
    }
    bool updateServerOnlineStatus(const std::string& id, bool online) override
    {
        FCalls.Add("online " + id + (online ? " ONLINE" : " OFFLINE"));
        return true;
    }

private:
    TEventLog& FCalls;
};

// No port is set here, so the config type's own defaults stay. Peers take the real ports from the
// running server through TCPPort() and RelayPort().
inline server::TZULServerConfig TestServerConfig()
{
    server::TZULServerConfig c;
    c.ID = "srv1";
    c.LocalAddress = "127.0.0.1";
    c.MaxConnections = 8;
    c.HidePings = true;
    return c;
}

// A relay server on free ports of 127.0.0.1.
class TRunningRelay {
public:
    // With start false the server is built and its log attached, but Reporter stays null and
    // Started false.
    explicit TRunningRelay(const server::TZULServerConfig& config = TestServerConfig(), bool start = true)
    {
        Server = std::make_unique<TIPXRelayServer>(config);
        // Attached before Start so that lines logged while starting are kept. The handler captures
        // this, which holds because the class can be neither copied nor moved.
        Server->OnLog = [this](const std::string& msg, bool) { Log.Add(msg); };
        if (start) {
            auto rep = std::make_unique<TFakeReporter>(Calls);
            // The plain pointer is taken before the move hands ownership to Start. It is valid
            // only as long as the server keeps the reporter.
            Reporter = rep.get();
            Started = Server->Start(std::move(rep));
        }
    }
    ~TRunningRelay()
    {
        // The check allows for a test that has already reset Server. Stop is also called when
        // Start failed or was never called.
        if (Server)
            Server->Stop();
    }
    // Looks once at what is logged so far and matches part anywhere in a line. For a line that may
    // still be on its way, use WaitLog.
    bool LogHas(const std::string& part) const
    {
        for (const auto& l : Log.Events())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    bool WaitLog(const std::string& part, int timeoutMs = 5000) const
    {
        return Log.WaitFor(
            [&](const std::vector<std::string>& v) {
                for (const auto& l : v)
                    if (l.find(part) != std::string::npos)
                        return true;
                return false;
            },
            timeoutMs);
    }

    // Both logs are declared before Server and so are destroyed after it. The log handler and the
    // reporter write into them, so keep this order.
    TEventLog Log;
    TEventLog Calls;
    TFakeReporter* Reporter = nullptr;
    std::unique_ptr<TIPXRelayServer> Server;
    bool Started = false;
};

// A raw TCP peer of the login channel.
class TTcpPeer {
public:
    bool Connect(uint16_t port)
    {
        Sock.SetRemoteHost("127.0.0.1");
        Sock.SetRemotePort(std::to_string(port));
        Sock.SetActive(true);
        return Sock.Connected();
    }
    bool SendRaw(const std::vector<uint8_t>& bytes)
    {
        // A partial send counts as a failure; the remaining bytes are not sent again.
        return Sock.SendBuf(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    }
    // A sealed frame: header, what fill writes, length and CRC.
    template <class Fill> std::vector<uint8_t> Frame(uint16_t msgId, int64_t clientId, Fill fill)
    {
        TKEZBuffer b(kServerMaxFrameSize);
        BeginServerFrame(b, msgId, clientId);
        fill(b);
        // Sealing has to come last, because the length and CRC depend on what fill has appended.
        SealServerFrame(b);
        return std::vector<uint8_t>(b.Buffer(), b.Buffer() + b.Size());
    }
    std::vector<uint8_t> Frame(uint16_t msgId, int64_t clientId)
    {
        return Frame(msgId, clientId, [](TKEZBuffer&) {});
    }
    // Reads one whole frame into buf (payload open); false on time-out or
    // close.
    bool ReadFrame(TKEZBuffer& buf, TServerDataHeader& h, int timeoutMs = 3000)
    {
        uint8_t head[kServerHeaderSize];
        if (!ReadExactly(head, kServerHeaderSize, timeoutMs))
            return false;
        // The frame's whole size, header included, low byte first: bytes 0x2C and 0x01 give 300.
        const int size = head[2] | (head[3] << 8);
        // Checked before the size is used to allocate and read. After a refusal the rest of the
        // frame is still unread, so the stream no longer stands at the start of a frame.
        if (size < kServerMinFrameSize || size > kServerMaxFrameSize)
            return false;
        buf.Clear();
        buf.Write(head, kServerHeaderSize);
        std::vector<uint8_t> rest(static_cast<size_t>(size - kServerHeaderSize));
        // This read gets the full time again, so a slow frame can take up to twice timeoutMs.
        if (!ReadExactly(rest.data(), static_cast<int>(rest.size()), timeoutMs))
            return false;
        buf.Write(rest.data(), rest.size());
        // Fills h from the frame as received. The payload is opened only when the check passes; a
        // rejected frame stays unopened in buf.
        if (CheckServerFrame(buf.Buffer(), buf.Size(), h) != feNone)
            return false;
        OpenServerFramePayload(buf);
        return true;
    }
    // The message id of the next frame; -1 when none came.
    int NextMessage(int timeoutMs = 3000)
    {
        TKEZBuffer b(kServerMaxFrameSize);
        TServerDataHeader h{};
        if (!ReadFrame(b, h, timeoutMs))
            return -1;
        // Kept apart from ClientId, which Login takes over only after the expected request for
        // credentials. Ids of other frames thus never reach the header that SendCredentials
        // writes.
        LastClientId = h.clientId;
        return h.msgId;
    }
    // True when the server closes the connection within the time.
    bool WaitClosed(int timeoutMs = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        uint8_t b[256];
        while (std::chrono::steady_clock::now() < end) {
            bool rr = false;
            if (Sock.Select(&rr, nullptr, nullptr, 50) && rr) {
                // Data that arrives before the close is read and thrown away, so frames still
                // wanted must be read before calling WaitClosed.
                const int n = Sock.ReceiveBuf(b, sizeof b);
                if (n <= 0)
                    return true;
            }
        }
        return false;
    }
    // One deadline covers all the pieces: with 3000 ms, a first piece after 1200 ms leaves 1800 ms
    // for the others. On failure the bytes already received are gone from the stream. A request
    // for 0 bytes succeeds at once.
    bool ReadExactly(uint8_t* p, int n, int timeoutMs)
    {
        int got = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got < n) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            bool rr = false;
            if (left <= 0 || !Sock.Select(&rr, nullptr, nullptr, left) || !rr)
                return false;
            const int r = Sock.ReceiveBuf(p + got, n - got);
            if (r <= 0)
                return false;
            got += r;
        }
        return true;
    }

    // 104 then 103 with these credentials; the answer to 103 (or to 104 when
    // 100 did not come).
    int Login(const std::string& networkId, const TServerCredentials& creds, TServerAccessGrantedMessage* granted = nullptr,
              const TServerCredentialSettings& settings = TServerCredentialSettings(), bool voice = false)
    {
        SendRaw(Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }));
        const int first = NextMessage();
        if (first != smSendCredentials)
            return first;
        ClientId = LastClientId;
        return SendCredentials(networkId, creds, granted, settings, voice);
    }
    // Can be called again on the same connection. The frame carries ClientId, which is 0 until
    // Login has received the request for credentials.
    int SendCredentials(const std::string& networkId, const TServerCredentials& creds,
                        TServerAccessGrantedMessage* granted = nullptr,
                        const TServerCredentialSettings& settings = TServerCredentialSettings(), bool voice = false)
    {
        TServerCredentialsMessage m;
        m.networkId = networkId;
        // The settings are used for nothing but this encoding, so a test can encode under other
        // settings and leave the rest of the message alike.
        m.credentials = EncodeServerCredentials(creds, networkId, settings);
        m.audioChatOptions.enabled = voice;
        m.audioChatOptions.codec = 5;
        m.audioChatOptions.codecQuality = 20;
        m.maxNodes = 4;
        SendRaw(Frame(smCredentials, ClientId, [&](TKEZBuffer& b) { WriteCredentialsMessage(b, m); }));
        TKEZBuffer b(kServerMaxFrameSize);
        TServerDataHeader h{};
        if (!ReadFrame(b, h))
            return -1;
        // Any other answer leaves granted untouched, so check the returned id before using it.
        if (h.msgId == smAccessGranted && granted)
            ReadAccessGrantedMessage(b, *granted);
        return h.msgId;
    }

    TCustomIpClient Sock;
    int64_t ClientId = 0;
    int64_t LastClientId = 0;
};

inline TServerCredentials GoodCredentials(int userId, const std::string& name = "Player")
{
    TServerCredentials c;
    // Taken from default settings, the same ones Login uses by default. A test that passes other
    // settings to Login must change User itself if it should match.
    c.User = TServerCredentialSettings().UserName;
    c.Name = name;
    c.Country = "NZ";
    c.Game = "Doom II";
    c.UserID = userId;
    return c;
}

// A UDP peer of the relay.
class TUdpPeer {
public:
    explicit TUdpPeer(const std::string& host = "127.0.0.1")
    {
        Sock.SetLocalHost(host);
        // Port 0 lets the system choose a free port. The socket is opened in the constructor, so
        // Addr() is usable before anything is sent.
        Sock.SetLocalPort("0");
        Sock.SetActive(true);
    }
    TIPAddress Addr() const
    {
        return TIPAddress{Sock.LocalAddr().sin_addr.s_addr, Sock.LocalAddr().sin_port};
    }
    void SendTo(uint16_t port, const void* data, size_t n)
    {
        TSockAddrIn to = TIpSocket::MakeAddr(htonl(INADDR_LOOPBACK), port);
        Sock.SendTo(data, static_cast<int>(n), to);
    }
    // One datagram; -1 when none came in time.
    int Recv(uint8_t* buf, size_t n, int timeoutMs = 2000)
    {
        bool rr = false;
        if (!Sock.Select(&rr, nullptr, nullptr, timeoutMs) || !rr)
            return -1;
        TSockAddrIn from{};
        return Sock.ReceiveFrom(buf, static_cast<int>(n), from);
    }
    // Registers the login the server granted; the node of the
    // acknowledgement, or a zero node when none came.
    TIPAddress Register(uint16_t relayPort, const TServerAccessGrantedMessage& g, uint32_t kind = ckDOSBox,
                        TIPAddress claimed = {}, int timeoutMs = 2000)
    {
        uint8_t reg[kIPXHeaderSize];
        BuildIPXRegistration(reg, MakeServerClientAddr(g.clientHost, g.clientPort), kind, claimed);
        SendTo(relayPort, reg, sizeof reg);
        uint8_t ack[kIPXMaxPacketSize];
        // Only one datagram is read, so anything else that arrives before the acknowledgement
        // makes the registration fail.
        const int n = Recv(ack, sizeof ack, timeoutMs);
        TIPXHeader h;
        // The test for a negative n must come first, since -1 cast to size_t would pass as a huge
        // length.
        if (n < 0 || !ReadIPXHeader(ack, static_cast<size_t>(n), h) || !IsIPXRegisterAck(h, static_cast<size_t>(n)))
            return {};
        // Remembered as the default source for SendPacket. A failed registration returns a zero
        // node but leaves an earlier Node in place.
        Node = h.dest.addr;
        return Node;
    }
    // An IPX packet from this peer's node to dest with a payload.
    void SendPacket(uint16_t relayPort, const TIPAddress& dest, const std::string& payload,
                    std::optional<TIPAddress> src = std::nullopt, int lengthDelta = 0)
    {
        std::vector<uint8_t> p(kIPXHeaderSize + payload.size());
        TIPXHeader h;
        // lengthDelta falsifies only the header field: a 3-byte payload with delta 1 sends 33
        // bytes whose header says 34.
        h.length = static_cast<uint16_t>(p.size() + lengthDelta);
        h.dest = {0, dest, 0x4000};
        // An explicit src lets the peer speak for another node. Without it the packet carries
        // Node, which Register sets.
        h.src = {0, src ? *src : Node, 0x4000};
        WriteIPXHeader(p.data(), h);
        std::memcpy(p.data() + kIPXHeaderSize, payload.data(), payload.size());
        SendTo(relayPort, p.data(), p.size());
    }
    // The payload of the next packet; empty when none came.
    std::string RecvPayload(int timeoutMs = 500)
    {
        uint8_t b[kIPXMaxPacketSize];
        const int n = Recv(b, sizeof b, timeoutMs);
        // A datagram shorter than a header and a packet without payload also give an empty string,
        // so empty does not prove that nothing came.
        if (n < static_cast<int>(kIPXHeaderSize))
            return "";
        return std::string(reinterpret_cast<char*>(b) + kIPXHeaderSize, static_cast<size_t>(n) - kIPXHeaderSize);
    }

    TUdpSocket Sock;
    TIPAddress Node;
};

inline const TIPAddress kBroadcastNode{0xFFFFFFFFu, 0xFFFF};

// A player: logged in over TCP and registered with the relay.
struct TPlayer {
    TTcpPeer Tcp;
    TUdpPeer Udp;
    TServerAccessGrantedMessage Granted;
    // The login must come first, because Register needs the client address the server puts into
    // Granted. User 7 logs in as "Player7". The result does not tell which step failed, and after
    // a failed registration the TCP connection stays open.
    bool Join(TRunningRelay& relay, const std::string& networkId, int userId, uint32_t kind = ckDOSBox,
              TIPAddress claimed = {})
    {
        if (!Tcp.Connect(relay.Server->TCPPort()))
            return false;
        if (Tcp.Login(networkId, GoodCredentials(userId, "Player" + std::to_string(userId)), &Granted) !=
            smAccessGranted)
            return false;
        return !Udp.Register(relay.Server->RelayPort(), Granted, kind, claimed).IsZero();
    }
};

} // namespace zul::test
