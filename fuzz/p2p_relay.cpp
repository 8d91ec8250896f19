// The peer-to-peer relay driven without its thread and socket: the
// synchronisation service (and senders posing as it), the local game and
// remote peers send it service messages, registrations, connects and their
// acknowledgements, disconnects, game packets and any bytes, between state
// steps that move its clock. What the relay sends must go to the service,
// the registered local game or a peer the service listed, or back to the
// sender no larger than its request; a game packet is only passed on for a
// sender speaking for its own node, and only to the local game or a
// connected peer; every peer is one the service listed.
#include "datagram_script.h"
#include "foundation/KEZUtils.h"
#include "netplay/p2pserver.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace zul;
using namespace zul::fuzz;

namespace {

bool Contains(const std::vector<TSockAddrIn>& list, const TSockAddrIn& a)
{
    return std::any_of(list.begin(), list.end(), [&](const TSockAddrIn& b) { return SameAddr(a, b); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TScript in(data, size);
    TZULP2PServerConfig config;
    config.RoomID = "room";
    config.DisplayName = "me";
    config.StateInterval = 1000;
    TZULP2PServer relay(config);
    if (LogWanted())
        relay.OnLog = [](const std::string& line, bool) { PrintLog(line); };

    const TSockAddrIn service = MakeSource(0x0A000001u, kZULSyncServerPort);
    const uint32_t ownHost = 0xC0A80002u;
    // This machine, then two remote hosts.
    const uint32_t hosts[4] = {0x7F000001u, ownHost, 0x0A000005u, 0x0A000006u};
    auto source = [&] {
        if (in.Pick(8) == 0)
            return service;
        const uint32_t host = hosts[in.Pick(4)];
        return MakeSource(host, static_cast<uint16_t>(6000 + in.Pick(4)));
    };

    TDatagram current;
    std::vector<TSockAddrIn> listed; // every address the service listed
    relay.StartWithoutSocket(
        service, TIPAddress{htonl(ownHost), htons(7000)}, {htonl(ownHost)},
        [&](const uint8_t* bytes, size_t n, const TSockAddrIn& to) {
            PrintSend(n, to);
            if (n > kIPXMaxPacketSize)
                Broken("a datagram larger than any received was sent");
            if (SameAddr(to, service))
                return;
            const std::optional<TZULP2PServerClient> local = relay.LocalGame();
            const std::vector<TZULP2PServerClient> peers = relay.Peers();
            const bool toLocal = local && SameAddr(to, local->sockAddr);
            const TZULP2PServerClient* peer = nullptr;
            for (const auto& p : peers)
                if (SameAddr(p.sockAddr, to))
                    peer = &p;
            if (!toLocal && !peer) {
                if (!current.active || !SameAddr(to, current.from))
                    Broken("a datagram to an address the relay does not know");
                if (n > current.bytes.size())
                    Broken("an answer to a stranger larger than its request");
                return;
            }
            if (!current.active || n != current.bytes.size() || n <= kIPXHeaderSize ||
                std::memcmp(bytes, current.bytes.data(), n) != 0)
                return;
            // A game packet passed on as it came.
            TIPXHeader h;
            ReadIPXHeader(bytes, n, h);
            if (h.dest.socket == kIPXRegisterSocket)
                return;
            const bool fromLocal = local && SameAddr(current.from, local->sockAddr);
            bool fromPeer = false;
            for (const auto& p : peers)
                fromPeer |= p.FConnected && SameAddr(p.sockAddr, current.from) && p.FIPXAddr == h.src.addr;
            if (!(fromLocal && local->addr == h.src.addr) && !fromPeer)
                Broken("a game packet passed on for a node its sender does not own");
            if (peer && !peer->FConnected && !toLocal)
                Broken("a game packet to a peer that is not connected");
        });

    int64_t now = TickCountMs();
    while (in.More()) {
        TDatagram d;
        d.from = source();
        switch (in.Pick(8)) {
        case 0: { // a message of the service, or of a sender posing as it
            const uint8_t opcodes[5] = {soJoinAccepted, soLeft, soPeerList, soKeepAlive, in.Byte()};
            d.bytes.push_back(opcodes[in.Pick(5)]);
            if (d.bytes[0] == soPeerList) {
                const unsigned count = in.Pick(5);
                for (unsigned i = 0; i < count; ++i) {
                    const std::vector<uint8_t> name = in.Run(6);
                    d.bytes.insert(d.bytes.end(), name.begin(), name.end());
                    d.bytes.push_back(0);
                    uint8_t node[12];
                    NodeOf(source()).ToBytes(node);
                    NodeOf(source()).ToBytes(node + 6);
                    d.bytes.insert(d.bytes.end(), node, node + 12);
                }
                d.bytes.push_back(static_cast<uint8_t>(in.Pick(8) ? count : in.Byte()));
            } else {
                const std::vector<uint8_t> rest = in.Run(8);
                d.bytes.insert(d.bytes.end(), rest.begin(), rest.end());
            }
            if (in.Pick(2))
                d.from = service;
            break;
        }
        case 1: { // a registration of a game
            TIPXHeader h;
            h.dest = {0, TIPAddress{}, kIPXRegisterSocket};
            const uint32_t kinds[5] = {ckDOSBox, ckIPXWrapper, ckNativeDOS, ckNativeWin9x, in.DWord()};
            h.src = {kinds[in.Pick(5)], in.Pick(2) ? NodeOf(source()) : TIPAddress{in.DWord(), in.Word()},
                     kIPXRegisterSocket};
            d.bytes = MakeIPX(in, h, {});
            break;
        }
        case 2: { // a peer's acknowledgement of the connect, naming its node
            TIPXHeader h;
            h.dest = {0, TIPAddress{}, kIPXRegisterSocket};
            h.src = {kIPXAckSourceNetwork, in.Pick(4) ? NodeOf(d.from) : NodeOf(source()), kIPXRegisterSocket};
            if (in.Pick(8) == 0)
                h.src.addr = TIPAddress{in.DWord(), in.Word()};
            d.bytes = MakeIPX(in, h, {});
            break;
        }
        case 3: { // a connect, a disconnect or its acknowledgement
            TIPXHeader h;
            const uint8_t nodes[3][6] = {{0, 0, 0, 0, 0, 0}, {0xFF, 0xFF, 0, 0, 0, 0}, {0xFF, 0xFF, 0, 0, 1, 0}};
            h.dest = {1, TIPAddress::FromBytes(nodes[in.Pick(3)]), kIPXRegisterSocket};
            h.src = {0, NodeOf(source()), kIPXRegisterSocket};
            d.bytes = MakeIPX(in, h, {});
            break;
        }
        case 4:
        case 5: { // a game packet
            TIPXHeader h;
            const unsigned dest = in.Pick(3);
            h.dest = {in.DWord(), dest == 0 ? TIPAddress{0xFFFFFFFFu, 0xFFFF} : NodeOf(source()), in.Word()};
            if (dest == 2)
                h.dest.addr = TIPAddress{in.DWord(), in.Word()};
            if (h.dest.socket == kIPXRegisterSocket)
                h.dest.socket = 0x869C;
            h.src = {in.DWord(), in.Pick(4) ? NodeOf(d.from) : NodeOf(source()), in.Word()};
            std::vector<uint8_t> payload = in.Run(48);
            payload.push_back(in.Byte()); // game packets carry data
            d.bytes = MakeIPX(in, h, payload);
            break;
        }
        case 6: // time passes
            now += in.Byte() * 250;
            relay.StateStep(now);
            continue;
        default:
            d.bytes = in.Run(96);
            break;
        }
        if (d.bytes.empty())
            continue;
        if (SameAddr(d.from, service) && d.bytes[0] == soPeerList && d.bytes.size() >= 2) {
            // The addresses this list may add: everything in it.
            for (size_t p = 1; p + 6 <= d.bytes.size(); ++p) {
                const TIPAddress a = TIPAddress::FromBytes(d.bytes.data() + p);
                listed.push_back(TIpSocket::MakeAddr(a.host, ntohs(a.port)));
            }
        }
        current = d;
        current.active = true;
        relay.ReceiveDatagram(d.bytes.data(), d.bytes.size(), d.from);
        current.active = false;
        for (const auto& p : relay.Peers())
            if (!Contains(listed, p.sockAddr))
                Broken("a peer the service did not list");
    }
    return 0;
}
