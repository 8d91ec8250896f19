// The local IPX bridge driven without sockets: games on this machine (of
// this user and of others) and senders on the relay side (the relay and
// strangers) send it registrations, packets, the IPX wrapper's socket
// announcements and any bytes. The bridge may send only to the relay and to
// a game socket of this user; a stranger on the relay side gets nothing
// through to the game, nothing reaches the game larger than what the relay
// sent, and a registration goes on naming this player's own login.
#include "datagram_script.h"
#include "netplay/ipxnetclient.h"

#include <unistd.h>

#include <string>
#include <vector>

using namespace zul;
using namespace zul::fuzz;

namespace {

// Game ports below 6002 belong to this user; 6002 to another; 6003 to none.
std::optional<uid_t> Owner(const TSockAddrIn& a)
{
    const uint16_t port = ntohs(a.sin_port);
    if (port < 6002)
        return ::geteuid();
    if (port == 6002)
        return ::geteuid() + 1;
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TScript in(data, size);
    const int relayType = in.Pick(3) == 0 ? kIPXNetRelaySerial : kIPXNetRelayIPX;
    const bool wrapper = in.Pick(2) == 0;
    const TSockAddrIn relayAddr = MakeSource(0x0A000001u, 213);
    const uint32_t loginHost = htonl(0xC0A80002u);
    const uint16_t loginPort = 5000;

    TDatagram current;
    int acksToGame = 0;
    TZULIPXNetDOSBoxClient bridge(
        relayType, wrapper, relayAddr, loginHost, loginPort,
        [&](const uint8_t* bytes, size_t n, const TSockAddrIn& to) {
            PrintSend(n, to);
            if (!current.active)
                Broken("a datagram sent with none received");
            if (SameAddr(to, relayAddr)) {
                if (current.fromRelay)
                    Broken("a datagram of the relay sent back to it");
                TIPXHeader h, got;
                if (ReadIPXHeader(bytes, n, h) && IsIPXRegistration(h) &&
                    ReadIPXHeader(current.bytes.data(), current.bytes.size(), got) &&
                    got.dest.socket == kIPXRegisterSocket && got.dest.addr.host == 0 &&
                    !(h.dest.addr == MakeServerClientAddr(loginHost, loginPort)))
                    Broken("a registration naming another login");
                return;
            }
            if ((ntohl(to.sin_addr.s_addr) >> 24) != 127 || Owner(to) != ::geteuid())
                Broken("a datagram to a game socket of another user");
            if (!current.fromRelay || !SameAddr(current.from, relayAddr))
                Broken("a datagram to the game that did not come from the relay");
            if (n > current.bytes.size())
                Broken("more to the game than the relay sent");
            if (relayType == kIPXNetRelaySerial && ++acksToGame > 1)
                Broken("a registering serial link passed more than one datagram");
        },
        Owner);
    if (LogWanted())
        bridge.OnLog = PrintLog;

    while (in.More()) {
        TDatagram d;
        d.fromRelay = in.Pick(2) == 0;
        if (d.fromRelay)
            d.from = in.Pick(4) ? relayAddr : MakeSource(0x0A000009u, static_cast<uint16_t>(213 + in.Pick(2)));
        else {
            const uint32_t host = in.Pick(8) ? 0x7F000001u : 0x7F000002u;
            d.from = MakeSource(host, static_cast<uint16_t>(6000 + in.Pick(4)));
        }
        TIPXHeader h;
        switch (in.Pick(5)) {
        case 0: // a registration, or its acknowledgement from the relay
            if (d.fromRelay) {
                d.bytes.resize(kIPXHeaderSize);
                BuildIPXRegisterAck(d.bytes.data(), NodeOf(d.from), NodeOf(relayAddr));
            } else {
                h.dest = {0, TIPAddress{}, kIPXRegisterSocket};
                h.src = {in.DWord(), TIPAddress{in.DWord(), in.Word()}, kIPXRegisterSocket};
                d.bytes = MakeIPX(in, h, in.Run(4));
            }
            break;
        case 1: { // a packet to the broadcast node, to a node or to none
            const unsigned dest = in.Pick(3);
            h.dest = {in.DWord(), dest == 0 ? TIPAddress{0xFFFFFFFFu, 0xFFFF} : TIPAddress{}, in.Word()};
            if (dest == 2)
                h.dest.addr = TIPAddress{in.DWord(), in.Word()};
            h.src = {in.DWord(), TIPAddress{in.DWord(), in.Word()}, in.Word()};
            d.bytes = MakeIPX(in, h, in.Run(64));
            break;
        }
        case 2: { // the wrapper's announcement of a new socket
            h.dest = {0, TIPAddress{0xFFFFFFFFu, 0xFFFF}, in.Word()};
            h.src = {0, TIPAddress{in.DWord(), in.Word()}, in.Word()};
            std::vector<uint8_t> payload(8);
            for (auto& b : payload)
                b = in.Pick(4) ? 0 : in.Byte();
            d.bytes = MakeIPX(in, h, payload);
            break;
        }
        default:
            d.bytes = in.Run(96);
            break;
        }
        if (d.bytes.empty() || d.bytes.size() > kIPXMaxPacketSize)
            continue;
        TIPXHeader got;
        if (!d.fromRelay && ReadIPXHeader(d.bytes.data(), d.bytes.size(), got) && got.length == d.bytes.size() &&
            got.dest.socket == kIPXRegisterSocket && got.dest.addr.host == 0)
            acksToGame = 0; // a new registration takes its own acknowledgement
        current = d;
        current.active = true;
        if (d.fromRelay)
            bridge.ReceiveFromRelay(d.bytes.data(), static_cast<int>(d.bytes.size()), d.from);
        else
            bridge.ReceiveFromGame(d.bytes.data(), static_cast<int>(d.bytes.size()), d.from);
        current.active = false;
    }
    return 0;
}
