/*
 * Turns IPX headers into bytes and back, and builds the registration, acknowledgement and serial
 * datagrams on top of that. The builders fill a TIPXHeader and pass it to WriteIPXHeader, which
 * uses the same offsets as ReadIPXHeader, so both must change together. Numeric header fields are
 * converted to big-endian, while nodes are copied byte for byte. The functions keep no state, and
 * the writers rely on the caller for enough room.
 */
#include "netplay/ipxprotocol.h"

#include <cstring>

namespace zul {

// ---------------------------------------------------------------------------
// Byte order

uint16_t SwapWord(uint16_t v)
{
    // The operands widen to int, so the cast drops the bits above 16: 0x1234 gives 0x123412, then
    // 0x3412.
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t SwapDWord(uint32_t v)
{
    // For example, 0x11223344 becomes 0x44332211.
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

uint16_t ReadBEWord(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t ReadBEDWord(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    // Widening to 32 bits before the shift keeps a top byte of 0x80 or more out of an int's sign
    // bit.
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

void WriteBEWord(void* p, uint16_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

void WriteBEDWord(void* p, uint32_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

void CopyIPXAddr(void* dest, const void* src)
{
    // memmove allows the two nodes to overlap.
    std::memmove(dest, src, 6);
}

std::string IPAddrToStr(uint32_t hostNetworkOrder)
{
    uint8_t b[4];
    // Copying the bytes in memory order gives the same text on little-endian and big-endian hosts.
    std::memcpy(b, &hostNetworkOrder, 4);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// ---------------------------------------------------------------------------
// Nodes and addresses

TIPAddress TIPAddress::FromBytes(const void* p)
{
    TIPAddress a;
    std::memcpy(&a.host, p, 4);
    std::memcpy(&a.port, static_cast<const uint8_t*>(p) + 4, 2);
    return a;
}

void TIPAddress::ToBytes(void* p) const
{
    std::memcpy(p, &host, 4);
    std::memcpy(static_cast<uint8_t*>(p) + 4, &port, 2);
}

TIPAddress MakeServerClientAddr(uint32_t hostNetworkOrder, uint16_t tcpPort)
{
    uint8_t b[6];
    std::memcpy(b, &hostNetworkOrder, 4);
    // The port goes low byte first, unlike the header's numeric fields: 2300 is 0x08FC and is
    // stored as FC 08.
    b[4] = static_cast<uint8_t>(tcpPort);
    b[5] = static_cast<uint8_t>(tcpPort >> 8);
    return TIPAddress::FromBytes(b);
}

uint16_t ServerClientPort(const TIPAddress& addr)
{
    uint8_t b[6];
    addr.ToBytes(b);
    return static_cast<uint16_t>(b[4] | (b[5] << 8));
}

// ---------------------------------------------------------------------------
// The IPX header

namespace {

void ReadTransport(const uint8_t* p, TIPXTransport& t)
{
    // A transport takes 12 bytes: network 4, node 6, socket 2. The destination therefore starts at
    // 6, the source at 18, and the header ends at 30.
    t.network = ReadBEDWord(p);
    t.addr = TIPAddress::FromBytes(p + 4);
    t.socket = ReadBEWord(p + 10);
}

void WriteTransport(uint8_t* p, const TIPXTransport& t)
{
    WriteBEDWord(p, t.network);
    t.addr.ToBytes(p + 4);
    WriteBEWord(p + 10, t.socket);
}

} // namespace

bool ReadIPXHeader(const void* p, size_t size, TIPXHeader& h)
{
    if (size < kIPXHeaderSize)
        return false;
    const auto* b = static_cast<const uint8_t*>(p);
    h.checkSum = ReadBEWord(b);
    h.length = ReadBEWord(b + 2);
    h.transControl = b[4];
    h.pType = b[5];
    ReadTransport(b + 6, h.dest);
    ReadTransport(b + 18, h.src);
    return true;
}

void WriteIPXHeader(void* p, const TIPXHeader& h)
{
    auto* b = static_cast<uint8_t*>(p);
    WriteBEWord(b, h.checkSum);
    WriteBEWord(b + 2, h.length);
    b[4] = h.transControl;
    b[5] = h.pType;
    WriteTransport(b + 6, h.dest);
    WriteTransport(b + 18, h.src);
}

bool IsValidIPXPacket(const TIPXHeader& h, size_t size)
{
    // ReadIPXHeader must have filled h first, since h.length is compared with the size received.
    return size >= kIPXHeaderSize && size <= kIPXMaxPacketSize && h.length == size;
}

// ---------------------------------------------------------------------------
// Registration

std::string IPXClientKindName(uint32_t kind)
{
    switch (kind) {
    case ckDOSBox:
        return "DOSBox Client";
    case ckIPXWrapper:
        return "IPXWrapper Client";
    case ckNativeDOS:
        return "Native DOS Client";
    case ckNativeWin9x:
        return "Native Win9x/ME Client";
    default:
        // HandleRegistration logs no kind line when the name is empty.
        return "";
    }
}

bool IPXClientKindNamesNode(uint32_t kind)
{
    return kind == ckNativeDOS || kind == ckNativeWin9x;
}

bool IsIPXRegistration(const TIPXHeader& h)
{
    return h.dest.socket == kIPXRegisterSocket && h.dest.network == kIPXRegisterNetwork;
}

bool IsIPXRegisterAck(const TIPXHeader& h, size_t size)
{
    return size >= kIPXHeaderSize && h.length == size && h.checkSum == kIPXChecksum && h.dest.network == 0 &&
           h.dest.socket == kIPXRegisterSocket && h.src.network == kIPXAckSourceNetwork &&
           h.src.socket == kIPXRegisterSocket && h.transControl == 0;
}

void BuildIPXRegistration(void* p, const TIPAddress& destNode, uint32_t kind, const TIPAddress& srcNode)
{
    TIPXHeader h;
    h.length = kIPXHeaderSize;
    h.dest = {kIPXRegisterNetwork, destNode, kIPXRegisterSocket};
    h.src = {kind, srcNode, kIPXRegisterSocket};
    WriteIPXHeader(p, h);
}

void BuildIPXRegisterAck(void* p, const TIPAddress& clientNode, const TIPAddress& relayAddr)
{
    // The defaults of TIPXHeader supply the checksum 0xFFFF and transport control 0 that
    // IsIPXRegisterAck tests for.
    TIPXHeader h;
    h.length = kIPXHeaderSize;
    h.dest = {0, clientNode, kIPXRegisterSocket};
    h.src = {kIPXAckSourceNetwork, relayAddr, kIPXRegisterSocket};
    WriteIPXHeader(p, h);
}

void BuildIPXSerialPacket(void* p, uint32_t network, const TIPAddress& node, uint8_t data)
{
    TIPXHeader h;
    // The length field counts the data byte too, 30 + 1 = 31, as IsValidIPXPacket requires; p
    // needs room for those 31 bytes.
    h.length = kIPXSerialPacketSize;
    h.dest = {0, TIPAddress{0xFFFFFFFFu, 0xFFFF}, kIPXSerialSocket};
    h.src = {network, node, kIPXSerialSocket};
    WriteIPXHeader(p, h);
    static_cast<uint8_t*>(p)[kIPXHeaderSize] = data;
}

} // namespace zul
