// The hosted server driven without sockets, login channel and relay
// together: connections from a few hosts send client types, credentials
// (right, wrong and for several users and networks), keep-alives, sealed
// frames of any id and any bytes, are dropped, and register and play over
// the relay. Every frame the server sends is whole and names the connection
// it goes to; logged-in players never exceed the server's limit; the
// relay's datagrams go only to registered members (acknowledgements back to
// a login's host, no larger than the registration).
#include "datagram_script.h"
#include "netplay/ipxrelayserver.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zul;
using namespace zul::fuzz;

namespace {

// Kept below the number of users with a right name (four), so that a short input can try to exceed
// it.
constexpr int kMaxConnections = 3;

server::TZULServerConfig ServerConfig()
{
    server::TZULServerConfig c;
    c.ID = "fuzz";
    c.MaxConnections = kMaxConnections;
    c.MaxPendingConnections = 6;
    return c;
}

// Encoded credentials, made once: user 1 to 4, then a wrong user name.
const std::string& Credentials(unsigned user, const std::string& networkId)
{
    static std::map<std::pair<unsigned, std::string>, std::string> made;
    auto& text = made[{user, networkId}];
    if (text.empty()) {
        TServerCredentials c;
        c.User = user < 4 ? TServerCredentialSettings().UserName : "intruder";
        c.Name = "player" + std::to_string(user);
        // Users 0 to 3 get the ids 1 to 4; user 4, the wrong name, gets 1 again and so claims an
        // id that a right user also has.
        c.UserID = static_cast<int32_t>(user % 4 + 1);
        text = EncodeServerCredentials(c, networkId, TServerCredentialSettings());
    }
    return text;
}

// Wraps any payload in a properly built frame, so that the script's ids and bytes are tried beyond
// the frame check too. fill runs between begin and seal, and what it writes has to fit
// kServerMaxFrameSize.
std::vector<uint8_t> Sealed(uint16_t msgId, int64_t clientId, const std::function<void(TKEZBuffer&)>& fill)
{
    TKEZBuffer b(kServerMaxFrameSize);
    BeginServerFrame(b, msgId, clientId);
    fill(b);
    SealServerFrame(b);
    return std::vector<uint8_t>(b.Buffer(), b.Buffer() + b.Size());
}

} // namespace

// Each input gets its own server, so no connection or membership carries over to the next one. The
// two sinks check what the server sends while it handles a step, and the loop checks its counts
// after the step.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TScript in(data, size);
    TIPXRelayServer server(ServerConfig());
    server.SetAcceptLogins(true);
    if (LogWanted())
        server.OnLog = [](const std::string& line, bool) { PrintLog(line); };
    std::vector<server::TZULServerClientPtr> connections;
    // The connection that is a relay member at this address, or null: it must be synced, not
    // dropped and in a network.
    auto live = [&](const TSockAddrIn& to) -> server::TZULServerClientPtr {
        for (const auto& c : connections)
            if (c->synced && !c->dropped && c->networkPtr && SameAddr(c->sockAddr, to))
                return c;
        return nullptr;
    };

    server.SetFrameSink([&](const server::TZULServerClient& to, const uint8_t* bytes, size_t n) {
        PrintSend(n, TIpSocket::MakeAddr(to.remoteHost, to.remotePort));
        TServerDataHeader h{};
        // The check also fills h, so the header fields are read only after it has passed.
        if (CheckServerFrame(bytes, n, h) != feNone)
            Broken("a frame that does not hold together");
        const int64_t id = h.clientId;
        if (id != to.id || to.dropped)
            Broken("a frame for another connection, or a dropped one");
        if (h.msgId == smAccessGranted && !to.Granted())
            Broken("access granted to a connection not logged in");
    });
    TDatagram current;
    server.SetDatagramSink([&](const uint8_t* bytes, size_t n, const TSockAddrIn& to) {
        PrintSend(n, to);
        TIPXHeader out;
        if (!ReadIPXHeader(bytes, n, out))
            Broken("a datagram shorter than an IPX header");
        // Acknowledgements are handled first, because they answer the sender itself, who need not
        // be a member and would fail the membership test below.
        if (SameAddr(to, current.from) && IsIPXRegisterAck(out, n)) {
            if (n > current.bytes.size())
                Broken("an answer larger than its request");
            // Only the host is compared: connections come from ports 5000 to 5003 and datagrams
            // from 4000 to 4003, so the ports never match.
            bool loginHost = false;
            for (const auto& c : connections)
                loginHost |= c->Granted() && !c->dropped && c->remoteHost == to.sin_addr.s_addr;
            if (!loginHost)
                Broken("an acknowledgement to a host that did not log in");
            return;
        }
        const auto member = live(to);
        const auto sender = live(current.from);
        // Both ends are looked up by address at the moment of sending, so a member that has since
        // been dropped counts as none.
        if (!member || !sender || member->networkPtr != sender->networkPtr)
            Broken("a datagram to an address that is no member of the sender's network");
        // Packets with an invented source node are sent on purpose below; this is where forwarding
        // one would show.
        if (!(sender->addr == out.src.addr))
            Broken("a packet forwarded for a node its sender does not own");
    });

    // In host order, as MakeSource converts them. Three hosts with four ports each make shared
    // hosts and repeated addresses common.
    const uint32_t hosts[3] = {0x7F000001u, 0xC0A80002u, 0x0A000003u};
    auto pick = [&]() -> server::TZULServerClientPtr {
        if (connections.empty())
            return nullptr;
        return connections[in.Pick(static_cast<unsigned>(connections.size()))];
    };
    // Each round takes at least the byte for op, so the loop ends with the input; reads past the
    // end within a round give zeros.
    while (in.More()) {
        // 0 connects, 1 to 4 send a frame, 5 closes or sweeps, 6 registers with the relay and 7
        // sends a packet. A byte of 10, for example, is 10 % 8 = 2, a credentials frame.
        const unsigned op = in.Pick(8);
        if (op == 0) { // a new connection
            const uint32_t host = hosts[in.Pick(3)];
            // Twelve is more than the 3 logged-in and 6 pending connections of the configuration
            // together, so both limits can be pushed.
            if (connections.size() < 12)
                connections.push_back(
                    server.Connect(MakeSource(host, static_cast<uint16_t>(5000 + in.Pick(4)))));
        } else if (op <= 4) { // a frame on a connection
            const auto c = pick();
            if (!c)
                continue;
            // One value in eight swaps the connection's own id for an arbitrary one from 0 to 255.
            const int64_t id = in.Pick(8) ? c->id : in.Byte();
            std::vector<uint8_t> frame;
            switch (op) {
            case 1:
                frame = Sealed(smClientType, in.Pick(2) ? 0 : id,
                               [&](TKEZBuffer& b) { WriteClientTypeMessage(b, in.Pick(8) ? kZULSoftwareId : in.Byte()); });
                break;
            case 2: {
                TServerCredentialsMessage m;
                // Five users on two networks give ten different credentials, and nothing stops the
                // same ones being used on several connections.
                const unsigned user = in.Pick(5);
                m.networkId = in.Pick(2) ? "net-a" : "net-b";
                m.credentials = Credentials(user, m.networkId);
                m.maxNodes = 4;
                frame = Sealed(smCredentials, id, [&](TKEZBuffer& b) { WriteCredentialsMessage(b, m); });
                break;
            }
            case 3:
                frame = Sealed(smKeepAlive, id, [](TKEZBuffer&) {});
                break;
            default: {
                const uint16_t msgId = in.Word();
                const std::vector<uint8_t> payload = in.Run(48);
                // Half of these go out unsealed, with the raw bytes as the whole frame, which may
                // be empty.
                frame = in.Pick(2) ? Sealed(msgId, id, [&](TKEZBuffer& b) { b.Write(payload.data(), payload.size()); })
                                   : payload;
                break;
            }
            }
            server.ReceiveFrame(c, frame.data(), frame.size());
        } else if (op == 5) { // a connection closes, or the client thread sweeps
            // Without a connection to pick, or on a zero choice, the step is a sweep.
            if (const auto c = pick(); c && in.Pick(2))
                server.Disconnect(c);
            else
                server.SweepConnections();
        } else { // a datagram for the relay: a registration or a packet
            // current has to be complete before ReceiveDatagram, since the datagram sink judges
            // each send by its sender and size.
            current.from = MakeSource(hosts[in.Pick(3)], static_cast<uint16_t>(4000 + in.Pick(4)));
            TIPXHeader h;
            if (op == 6) {
                // The login is picked apart from the datagram's source, so a registration may name
                // a connection of another host, or the zero address when there is none.
                const auto c = pick();
                const TIPAddress login = c ? MakeServerClientAddr(c->remoteHost, c->remotePort) : TIPAddress{};
                h.dest = {kIPXRegisterNetwork, login, kIPXRegisterSocket};
                h.src = {in.Pick(4) ? uint32_t{ckDOSBox} : in.DWord(), NodeOf(current.from), kIPXRegisterSocket};
                current.bytes = MakeIPX(in, h, {});
            } else {
                // Half of the packets go to the all-ones broadcast node, the others to an
                // arbitrary one.
                h.dest = {0, in.Pick(2) ? TIPAddress{0xFFFFFFFFu, 0xFFFF} : TIPAddress{in.DWord(), in.Word()}, 0x4000};
                // Three in four carry the sender's real node as source; the rest carry an invented
                // one.
                h.src = {0, in.Pick(4) ? NodeOf(current.from) : TIPAddress{in.DWord(), in.Word()}, 0x4000};
                current.bytes = MakeIPX(in, h, in.Run(32));
            }
            current.active = true;
            server.ReceiveDatagram(current.bytes.data(), current.bytes.size(), current.from);
            current.active = false;
        }
        // Connections gone from the server are forgotten.
        std::erase_if(connections, [](const server::TZULServerClientPtr& c) { return c->dropped; });
        if (server.ConnectionCount() > kMaxConnections)
            Broken("more players logged in than the server takes");
        // Membership hangs on a connection, so closing one must not leave its relay member behind.
        if (server.MemberCount() > server.ConnectionCount() + server.PendingConnectionCount())
            Broken("more relay members than connections");
    }
    return 0;
}
