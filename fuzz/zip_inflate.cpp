// The zip reader's own Deflate and Deflate64 decoder on raw streams: never a
// crash, and for plain Deflate the same bytes as zlib wherever zlib decodes
// the stream whole.
#include "platform/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zul;

namespace {

constexpr size_t kMaxOut = 1 << 20;

bool Ours(const uint8_t *data, size_t size, bool deflate64, std::vector<uint8_t> &out)
{
    size_t pos = 0;
    std::string error;
    return Inflate64(
        [&](uint8_t *buf, size_t cap) {
            // Small reads, so input boundaries fall everywhere.
            const size_t n = std::min({cap, size - pos, static_cast<size_t>(7)});
            std::memcpy(buf, data + pos, n);
            pos += n;
            return n;
        },
        deflate64,
        [&](const uint8_t *p, size_t n) {
            if (out.size() + n > kMaxOut)
                return false;
            out.insert(out.end(), p, p + n);
            return true;
        },
        error);
}

// zlib's raw inflate; false unless the stream ends within the bound.
bool Reference(const uint8_t *data, size_t size, std::vector<uint8_t> &out)
{
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = static_cast<uInt>(size);
    std::vector<uint8_t> buf(65536);
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = buf.data();
        z.avail_out = static_cast<uInt>(buf.size());
        rc = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf.data(), buf.data() + (buf.size() - z.avail_out));
        if (out.size() > kMaxOut || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0))
            break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END && out.size() <= kMaxOut;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> ours64;
    Ours(data, size, true, ours64);

    std::vector<uint8_t> ours, reference;
    const bool ok = Ours(data, size, false, ours);
    if (Reference(data, size, reference)) {
        if (!ok || ours != reference)
            std::abort(); // a stream zlib decodes is decoded differently
    }
    return 0;
}
