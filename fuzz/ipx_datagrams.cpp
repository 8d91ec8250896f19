// IPX datagrams as the relay, the bridges and the peer-to-peer relay receive
// them, and the Rise of the Triad packets inside them: the header reader and
// the relay's limits on any bytes, the header written back unchanged, and
// the game packet sizes and checksum for every type byte.
#include "netplay/ipxprotocol.h"
#include "netplay/rottipx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TIPXHeader h;
    if (!ReadIPXHeader(data, size, h)) {
        if (size >= kIPXHeaderSize)
            std::abort(); // a whole header must read
        return 0;
    }
    uint8_t again[kIPXHeaderSize];
    WriteIPXHeader(again, h);
    if (std::memcmp(again, data, kIPXHeaderSize) != 0)
        std::abort(); // the header does not write back as it was read
    if (IsValidIPXPacket(h, size) && (size < kIPXHeaderSize || size > kIPXMaxPacketSize || h.length != size))
        std::abort(); // the relay's limits let through what they must not
    const uint8_t *payload = data + kIPXHeaderSize;
    const size_t payloadSize = size - kIPXHeaderSize;
    if (payloadSize > 0) {
        const int expected = ROTTPacketSize(payload[0]);
        (void)expected;
        ROTTCRC16(payload, payloadSize);
    }
    return 0;
}
