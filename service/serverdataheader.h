// The header that starts every packet of the dedicated servers' ping and
// administration protocols and of the hosted server's TCP protocol: 12 bytes,
// little-endian, packed. The packets end with the CRC-32 trailer of the
// socket buffers (KEZBuffer.h), and the buffers put the total length into
// size when they send.
#pragma once

#include <cstdint>

namespace zul {

#pragma pack(push, 1)
struct TServerDataHeader {
    uint16_t msgId;
    uint16_t size;
    int64_t clientId;
};
#pragma pack(pop)
static_assert(sizeof(TServerDataHeader) == 12);

} // namespace zul
