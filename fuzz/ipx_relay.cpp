// The hosted server's IPX relay driven without sockets: logged-in players
// come and go, and datagrams from their addresses and from strangers
// (registrations, packets to the broadcast node and to nodes, spoofed
// sources, malformed bytes) go through the relay's own receive path. What
// the relay sends must go to a registered member of the sender's network,
// or, as the acknowledgement of a registration, back to its sender and no
// larger than the request; a packet is only forwarded for a member speaking
// for its own node; the member and network tables stay within the players.
#include "datagram_script.h"
#include "netplay/ipxrelayserver.h"
#include "netplay/rottipx.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace zul;
using namespace zul::fuzz;

namespace {

// The relay with the hooks of its TCP side a driver needs: players admitted
// as the login would grant them, and dropped as a closed connection is.
class TDrivenRelay : public TIPXRelayServer {
public:
    using TIPXRelayServer::TIPXRelayServer;

    void Admit(uint32_t host, uint16_t port, const std::string& networkId, int32_t gameServerId)
    {
        auto c = std::make_shared<server::TZULServerClient>();
        c->id = ++FNextId;
        c->softwareId = kZULSoftwareId;
        c->remoteHost = host;
        c->remotePort = port;
        c->networkId = networkId;
        c->gameServerId = gameServerId;
        c->maxNodes = 4;
        c->UserID = static_cast<int32_t>(c->id);
        c->loginState = server::TZULServerClient::lsGranted;
        clients.Add(c);
    }
    void Drop(size_t index)
    {
        const auto all = clients.Snapshot();
        if (all.empty())
            return;
        const server::TZULServerClientPtr c = all[index % all.size()];
        {
            std::lock_guard lock(FCS);
            c->dropped = true;
            if (c->synced)
                RemoveGameClient(c.get());
        }
        clients.Remove(c.get());
    }
    std::vector<server::TZULServerClientPtr> Clients() const { return clients.Snapshot(); }
    // The member a datagram's destination names (under the relay's lock, as
    // every send is made).
    server::TZULServerClientPtr MemberAt(const TSockAddrIn& to) const
    {
        for (const auto& c : clients.Snapshot())
            if (c->synced && !c->dropped && c->networkPtr && SameAddr(c->sockAddr, to))
                return c;
        return nullptr;
    }
    void End() { StopNetworks(); }

private:
    int64_t FNextId = 0;
};

// No sockets are opened: only the server's ID and size matter.
server::TZULServerConfig RelayConfig()
{
    server::TZULServerConfig c;
    c.ID = "fuzz";
    c.MaxConnections = 8;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TScript in(data, size);
    const bool withGameServer = in.Pick(4) == 0;
    TDrivenRelay relay(RelayConfig());
    if (withGameServer)
        relay.GameServerFactory = CreateIPXGameServer;
    if (LogWanted())
        relay.OnLog = [](const std::string& line, bool) { PrintLog(line); };

    // Two hosts play, a third only sends; each has a few ports.
    const uint32_t hosts[3] = {0x7F000001u, 0xC0A80002u, 0x0A000003u};
    auto source = [&] {
        const uint32_t host = hosts[in.Pick(3)];
        return MakeSource(host, static_cast<uint16_t>(4000 + in.Pick(4)));
    };

    std::mutex lock; // game servers send from their own threads
    TDatagram current;
    relay.SetDatagramSink([&](const uint8_t* bytes, size_t n, const TSockAddrIn& to) {
        PrintSend(n, to);
        std::lock_guard guard(lock);
        if (n < kIPXHeaderSize || n > kIPXMaxPacketSize)
            Broken("a datagram outside the IPX sizes was sent");
        TIPXHeader out;
        ReadIPXHeader(bytes, n, out);
        const server::TZULServerClientPtr member = relay.MemberAt(to);
        if (current.active && SameAddr(to, current.from) && IsIPXRegisterAck(out, n)) {
            // The acknowledgement of a registration, to its sender.
            if (n > current.bytes.size())
                Broken("an answer larger than its request");
            TIPXHeader req;
            ReadIPXHeader(current.bytes.data(), current.bytes.size(), req);
            if (!IsIPXRegistration(req))
                Broken("an acknowledgement for something not a registration");
            // A repeated registration is acknowledged again, to any port of
            // the login's host.
            bool fromLoginHost = false;
            for (const auto& c : relay.Clients())
                fromLoginHost |= c->Granted() && c->remoteHost == to.sin_addr.s_addr;
            if (!fromLoginHost)
                Broken("an acknowledgement to a host that did not log in");
            return;
        }
        if (!member)
            Broken("a datagram to an address that is no member");
        if (!current.active || withGameServer)
            return; // a game server's own packet
        // A packet forwarded as it came: the sender is a member of the same
        // network speaking for its own node, and the receiver is another.
        if (n != current.bytes.size() || std::memcmp(bytes, current.bytes.data(), n) != 0)
            Broken("a forwarded packet differs from the one received");
        const server::TZULServerClientPtr sender = relay.MemberAt(current.from);
        if (!sender || !(sender->addr == out.src.addr))
            Broken("a packet forwarded for a node its sender does not own");
        if (sender->networkPtr != member->networkPtr)
            Broken("a packet forwarded into another network");
        if (member == sender && out.dest.addr.IsBroadcast())
            Broken("a broadcast sent back to its sender");
        if (!out.dest.addr.IsBroadcast() && !(member->addr == out.dest.addr))
            Broken("a packet for one node sent to another");
    });

    while (in.More()) {
        TDatagram d;
        d.from = source();
        switch (in.Pick(6)) {
        case 0: { // a player logs in over TCP
            const uint32_t host = htonl(hosts[in.Pick(2)]);
            const auto port = static_cast<uint16_t>(5000 + in.Pick(4));
            const char* network = in.Pick(2) ? "net-a" : "net-b";
            relay.Admit(host, port, network, static_cast<int32_t>(in.Pick(2)));
            continue;
        }
        case 1:
            relay.Drop(in.Byte());
            continue;
        case 2: { // a registration, naming a TCP login that may or may not exist
            TIPXHeader h;
            const uint32_t loginHost = htonl(hosts[in.Pick(3)]);
            h.dest = {kIPXRegisterNetwork, MakeServerClientAddr(loginHost, static_cast<uint16_t>(5000 + in.Pick(5))),
                      kIPXRegisterSocket};
            const uint32_t kinds[5] = {ckDOSBox, ckIPXWrapper, ckNativeDOS, ckNativeWin9x, in.DWord()};
            h.src = {kinds[in.Pick(5)], in.Pick(2) ? NodeOf(source()) : TIPAddress{in.DWord(), in.Word()},
                     kIPXRegisterSocket};
            d.bytes = MakeIPX(in, h, in.Run(4));
            break;
        }
        case 3:
        case 4: { // a game packet, its source node the sender's own or another
            TIPXHeader h;
            const unsigned dest = in.Pick(3);
            h.dest = {in.DWord(), dest == 0 ? TIPAddress{0xFFFFFFFFu, 0xFFFF} : NodeOf(source()), in.Word()};
            if (dest == 2)
                h.dest.addr = TIPAddress{in.DWord(), in.Word()};
            h.src = {in.DWord(), in.Pick(4) ? NodeOf(d.from) : NodeOf(source()), in.Word()};
            if (in.Pick(8) == 0)
                h.src.addr = TIPAddress{in.DWord(), in.Word()};
            d.bytes = MakeIPX(in, h, in.Run(64));
            break;
        }
        default: // any bytes
            d.bytes = in.Run(96);
            break;
        }
        {
            std::lock_guard guard(lock);
            current = d;
            current.active = true;
        }
        relay.ReceiveDatagram(d.bytes.data(), d.bytes.size(), d.from);
        {
            std::lock_guard guard(lock);
            current.active = false;
        }
        const auto all = relay.Clients();
        if (relay.MemberCount() > static_cast<int>(all.size()))
            Broken("more members than logged-in players");
        if (relay.NetworkCount() > relay.MemberCount())
            Broken("a network without members");
    }
    relay.End();
    return 0;
}
