// Hand-built zip archives for tests: entries with any name, attributes,
// sizes and CRC, including the ones no archiver would write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace zul::test {

// Gives the bytes a zip entry of method 8 holds: the negative window bits make zlib write a bare
// deflate stream without its own header and checksum. deflateBound sizes the buffer so that one
// Z_FINISH call completes the stream, and resize then cuts the unused tail.
inline std::string RawDeflate(const std::string &data)
{
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline uint32_t Crc(const std::string &s)
{
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(s.data()), static_cast<uInt>(s.size())));
}

// A hand-built archive, for the entries no archiver would write.
struct TRawEntry {
    std::string Name;
    std::string Data;  // as stored in the archive
    uint16_t Method = 0;
    uint32_t CRC = 0;
    uint64_t Size = 0;  // declared uncompressed size; above 4 GiB via ZIP64
    uint32_t ExternalAttributes = 0;
    uint16_t MadeBy = 20;
    uint16_t Flag = 0;
};

// Method 0 keeps the data as it is, so both size fields and the CRC agree. Change single fields of
// the result to get an entry that contradicts itself.
inline TRawEntry Stored(const std::string &name, const std::string &data)
{
    return {name, data, 0, Crc(data), data.size()};
}

// Writes local headers and data to out and the matching directory records to cd in one pass, then
// appends cd and the end record. Fields are copied unchecked, so a false CRC or size reaches the
// archive. An empty list gives just the 22-byte end record.
inline std::string BuildZip(const std::vector<TRawEntry> &entries)
{
    auto le = [](std::string &s, uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    std::string out, cd;
    for (const TRawEntry &e : entries) {
        // 0xFFFFFFFF in a 32-bit size field means "see the ZIP64 extra field", so a size of
        // exactly that value needs the extra field too.
        bool z64 = e.Size >= 0xFFFFFFFF;
        // Taken before the local header is written, because the directory record must point at the
        // header's first byte.
        uint64_t offset = out.size();
        le(out, 0x04034b50, 4);
        le(out, 20, 2);
        le(out, e.Flag, 2);
        le(out, e.Method, 2);
        le(out, 0, 4);
        le(out, e.CRC, 4);
        le(out, e.Data.size(), 4);
        le(out, z64 ? 0xFFFFFFFF : e.Size, 4);
        le(out, e.Name.size(), 2);
        le(out, 0, 2);
        out += e.Name + e.Data;
        le(cd, 0x02014b50, 4);
        le(cd, e.MadeBy, 2);
        le(cd, 20, 2);
        le(cd, e.Flag, 2);
        le(cd, e.Method, 2);
        le(cd, 0, 4);
        le(cd, e.CRC, 4);
        le(cd, e.Data.size(), 4);
        le(cd, z64 ? 0xFFFFFFFF : e.Size, 4);
        le(cd, e.Name.size(), 2);
        // The extra field's length: 2 bytes of id, 2 of length and 8 of size, as written after the
        // name below.
        le(cd, z64 ? 12 : 0, 2);
        le(cd, 0, 2);
        le(cd, 0, 2);
        le(cd, 0, 2);
        le(cd, e.ExternalAttributes, 4);
        le(cd, offset, 4);
        cd += e.Name;
        if (z64) {
            le(cd, 1, 2);
            le(cd, 8, 2);
            le(cd, e.Size, 8);
        }
    }
    uint64_t cdOffset = out.size();
    out += cd;
    le(out, 0x06054b50, 4);
    le(out, 0, 4);
    le(out, entries.size(), 2);
    le(out, entries.size(), 2);
    le(out, cd.size(), 4);
    le(out, cdOffset, 4);
    le(out, 0, 2);
    return out;
}

} // namespace zul::test
