// IPX over UDP: the 30-byte IPX header that every datagram of the tunnel
// starts with (big-endian, one IPX packet per datagram), the node and address
// types shared by all IPX code, the byte-order routines, the registration and
// acknowledgement datagrams and the serial byte packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zul {

// ---------------------------------------------------------------------------
// Byte order

uint16_t SwapWord(uint16_t v);
uint32_t SwapDWord(uint32_t v);
// Big-endian fields at p (no alignment needed).
uint16_t ReadBEWord(const void* p);
uint32_t ReadBEDWord(const void* p);
void WriteBEWord(void* p, uint16_t v);
void WriteBEDWord(void* p, uint32_t v);
// Copies a 6-byte node.
void CopyIPXAddr(void* dest, const void* src);
// "%d.%d.%d.%d" of an IPv4 address held in network order (lowest-addressed
// byte first).
std::string IPAddrToStr(uint32_t hostNetworkOrder);

// ---------------------------------------------------------------------------
// Nodes and addresses

// An IPv4 address and a port as they stand in a socket address (both in
// network order), or any 6-byte IPX node viewed the same way: the six bytes
// are copied as they are, host first.
struct TIPAddress {
    uint32_t host = 0;
    uint16_t port = 0;

    bool operator==(const TIPAddress&) const = default;
    bool IsZero() const { return host == 0 && port == 0; }
    // The broadcast node: host 0xFFFFFFFF, whatever the port.
    bool IsBroadcast() const { return host == 0xFFFFFFFFu; }

    static TIPAddress FromBytes(const void* p);
    void ToBytes(void* p) const;
};
static_assert(sizeof(uint32_t) + sizeof(uint16_t) == 6);

// The block of TCP message 200 and of a registration's destination node: the
// player's IPv4 address in network order, then the TCP port as a
// little-endian number.
TIPAddress MakeServerClientAddr(uint32_t hostNetworkOrder, uint16_t tcpPort);
// The TCP port of such a block.
uint16_t ServerClientPort(const TIPAddress& addr);

// ---------------------------------------------------------------------------
// The IPX header

struct TIPXTransport {
    uint32_t network = 0;
    TIPAddress addr;
    uint16_t socket = 0;
};

// Field values in host order; the wire form is big-endian.
struct TIPXHeader {
    uint16_t checkSum = 0xFFFF;
    uint16_t length = 0;
    uint8_t transControl = 0;
    uint8_t pType = 0;
    TIPXTransport dest;
    TIPXTransport src;
};

inline constexpr size_t kIPXHeaderSize = 30;
// The largest datagram the relay and the bridges receive.
inline constexpr size_t kIPXMaxPacketSize = 1424;
inline constexpr uint16_t kIPXChecksum = 0xFFFF;
// A registration is sent to this network and socket.
inline constexpr uint32_t kIPXRegisterNetwork = 9999;
inline constexpr uint16_t kIPXRegisterSocket = 2;
// An acknowledgement names this network as its source.
inline constexpr uint32_t kIPXAckSourceNetwork = 1;
// Serial links carry one byte per packet on this socket.
inline constexpr uint16_t kIPXSerialSocket = 0x7777;
inline constexpr size_t kIPXSerialPacketSize = 31;

// Reads the 30-byte header at p. False (h untouched) when fewer than 30 bytes
// are there.
bool ReadIPXHeader(const void* p, size_t size, TIPXHeader& h);
// Writes the 30-byte wire form at p.
void WriteIPXHeader(void* p, const TIPXHeader& h);
// The relay's limits: 30 to 1424 bytes and the length field equal to the
// datagram's size.
bool IsValidIPXPacket(const TIPXHeader& h, size_t size);

// ---------------------------------------------------------------------------
// Registration

// The client kinds a registration names in its source network.
enum TIPXClientKind : uint32_t {
    ckDOSBox = 0,
    ckIPXWrapper = 1,
    ckNativeDOS = 129,
    ckNativeWin9x = 149,
};
// "DOSBox Client", "IPXWrapper Client", "Native DOS Client",
// "Native Win9x/ME Client"; empty for any other kind.
std::string IPXClientKindName(uint32_t kind);
// Whether the kind takes its node from the registration's source node
// rather than from its UDP source address.
bool IPXClientKindNamesNode(uint32_t kind);

// A registration for the relay: destination network 9999, socket 2.
bool IsIPXRegistration(const TIPXHeader& h);
// The acknowledgement test: at least 30 bytes, length equal to the size,
// checksum 0xFFFF, destination network 0 and socket 2, source network 1 and
// socket 2, transport control 0.
bool IsIPXRegisterAck(const TIPXHeader& h, size_t size);

// A 30-byte registration: destination network 9999 at destNode, socket 2;
// source network kind at srcNode, socket 2.
void BuildIPXRegistration(void* p, const TIPAddress& destNode, uint32_t kind, const TIPAddress& srcNode);
// The relay's 30-byte acknowledgement: the client's node as destination
// (network 0, socket 2), the relay's address and port as source (network 1,
// socket 2).
void BuildIPXRegisterAck(void* p, const TIPAddress& clientNode, const TIPAddress& relayAddr);
// A 31-byte serial byte packet: broadcast destination on socket 0x7777 from
// the given network and node, then the byte.
void BuildIPXSerialPacket(void* p, uint32_t network, const TIPAddress& node, uint8_t data);

} // namespace zul

