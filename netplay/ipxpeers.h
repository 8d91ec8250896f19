// How the IPX relays (the hosted relay, the peer-to-peer relay and the local
// bridge) tell their peers apart and which node a peer may own. A peer is
// known by its UDP source address; the node a registration gives it follows
// from its client kind.
//
// Each relay hands every received datagram to one function and sends through
// one function, so the same code runs on a live socket and, with a datagram
// sink in place of the socket, driven by a test or a fuzz target.
#pragma once

#include "foundation/KEZSockets.h"
#include "netplay/ipxprotocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace zul {

// Same IPv4 address and port.
bool SameAddr(const TSockAddrIn& a, const TSockAddrIn& b);

// The node a registration from `from` asks for: its UDP source address for
// DOSBox and the IPX wrapper, the registration's own source node for the
// native kinds, and zero (no node) for any other kind.
TIPAddress RegistrationNode(const TIPXHeader& h, const TSockAddrIn& from);
// Whether a peer may own the node: neither zero nor the broadcast node.
bool IsOwnableNode(const TIPAddress& node);

// Where a relay's datagrams go instead of its socket.
using TDatagramSink = std::function<void(const uint8_t* data, size_t size, const TSockAddrIn& to)>;

} // namespace zul
