/*
 * Compares peers by UDP source and derives the node a registration asks for, without keeping any
 * state.
 */
#include "netplay/ipxpeers.h"

namespace zul {

bool SameAddr(const TSockAddrIn& a, const TSockAddrIn& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

TIPAddress RegistrationNode(const TIPXHeader& h, const TSockAddrIn& from)
{
    const uint32_t kind = h.src.network;
    if (kind == ckDOSBox || kind == ckIPXWrapper)
        return TIPAddress{from.sin_addr.s_addr, from.sin_port};
    if (IPXClientKindNamesNode(kind))
        return h.src.addr;
    // IsOwnableNode turns this zero node down, so an unknown kind cannot register.
    return TIPAddress{};
}

bool IsOwnableNode(const TIPAddress& node)
{
    return !node.IsZero() && !node.IsBroadcast();
}

} // namespace zul
