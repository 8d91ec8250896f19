// Replies of a dedicated server's admin port: whatever the bytes, the reader
// gives a code only for a whole packet whose length and CRC-32 agree.
#include "service/clienttypes_serverping.h"

#include <cstdint>
#include <cstdlib>

using namespace zul;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TZULServerAdminReply reply = ParseServerAdminReply(data, size);
    if (reply.ResponseCode != 0) {
        const size_t total = ServerAdminReplyLength(data, size);
        if (total < 16 || total > size || Crc32(data, total - 4) !=
                                               (data[total - 4] | data[total - 3] << 8 | data[total - 2] << 16 |
                                                static_cast<uint32_t>(data[total - 1]) << 24))
            std::abort(); // a code from a packet that does not hold together
        ServerAdminReplyText(reply.ResponseCode, reply.MaxClients);
    }
    return 0;
}
