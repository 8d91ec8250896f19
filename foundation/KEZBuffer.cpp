/*
 * Builds and takes apart binary packets in one fixed block and moves them through a socket. Writes
 * advance the cursor and push up Size, which marks the end of the valid bytes; reads stop there.
 * On sending, the length field is filled in before the CRC is computed, so the checksum covers it.
 * On receiving, the block is refilled from offset 0 and the trailer is compared but still counts
 * in Size. Refusals collect in Failed, so a caller can make a run of typed calls and test once at
 * the end.
 */
#include "foundation/KEZBuffer.h"

#include "foundation/KEZUtils.h"

#include <sys/socket.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace zul {

void Crc32Update(const void* data, size_t count, uint32_t& crc)
{
    // zlib inverts the register on the way in and out; undo both so the
    // register runs from 0 without a final inversion.
    const auto* p = static_cast<const Bytef*>(data);
    // A register of 0 goes in as 0xFFFFFFFF, which zlib inverts back to 0 before the first byte.
    uLong reg = ~crc & 0xFFFFFFFFu;
    while (count > 0) {
        // zlib's count type can be narrower than size_t, so large data goes through in pieces of
        // at most 1 GiB, with the register carried from one to the next.
        const uInt chunk = count > 0x40000000u ? 0x40000000u : static_cast<uInt>(count);
        reg = ::crc32(reg, p, chunk);
        p += chunk;
        count -= chunk;
    }
    crc = ~static_cast<uint32_t>(reg);
}

uint32_t Crc32(const void* data, size_t count)
{
    uint32_t crc = 0;
    Crc32Update(data, count, crc);
    return crc;
}

// ---- TKEZBuffer ----

TKEZBuffer::TKEZBuffer(uint16_t bufSize) : FBuffer(new uint8_t[bufSize ? bufSize : 1]()), FMaxSize(bufSize) {}

TKEZBuffer::~TKEZBuffer() = default;

void TKEZBuffer::Clear()
{
    std::memset(FBuffer.get(), 0, FMaxSize);
    FBufPos = 0;
    FSize = 0;
    FFailed = false;
}

bool TKEZBuffer::Write(const void* buf, size_t size)
{
    if (size == 0)
        return true;
    // The sum is made in size_t because 16 bits would wrap: at Position 65530 a write of 10 gives
    // 65540 and is refused.
    if (static_cast<size_t>(FBufPos) + size > FMaxSize) {
        FFailed = true;
        return false;
    }
    std::memcpy(FBuffer.get() + FBufPos, buf, size);
    FBufPos = static_cast<uint16_t>(FBufPos + size);
    // Size only grows here, so overwriting earlier bytes after SetPosition keeps the packet's end.
    if (FBufPos > FSize)
        FSize = FBufPos;
    return true;
}

bool TKEZBuffer::Read(void* buf, size_t size)
{
    if (size == 0)
        return true;
    // SetSize accepts values above the capacity, so Size itself is checked before bytes are
    // copied.
    if (static_cast<size_t>(FBufPos) + size > FSize || FSize > FMaxSize) {
        std::memset(buf, 0, size);
        FFailed = true;
        return false;
    }
    std::memcpy(buf, FBuffer.get() + FBufPos, size);
    FBufPos = static_cast<uint16_t>(FBufPos + size);
    return true;
}

// Stores the low byte first: 0x1234 with width 2 becomes 34 12. The width must not exceed 8. A
// refused write shows only in Failed.
void TKEZBuffer::WriteLE(uint64_t v, size_t width)
{
    uint8_t b[8];
    for (size_t i = 0; i < width; ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
    Write(b, width);
}

uint64_t TKEZBuffer::ReadLE(size_t width)
{
    uint8_t b[8];
    // A refused read gives the same 0 as a stored zero; only Failed tells them apart.
    if (!Read(b, width))
        return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return v;
}

bool TKEZBuffer::WriteAnsiString(const std::string& value)
{
    std::string bytes = Utf8ToCp1252(value);
    size_t len = bytes.find('\0');
    if (len == std::string::npos)
        len = bytes.size();
    // The closing zero byte needs room as well, so a text of 5 bytes takes 6. Either the whole
    // text goes in or nothing.
    if (static_cast<size_t>(FBufPos) + len + 1 > FMaxSize) {
        FFailed = true;
        return false;
    }
    bytes.resize(len);
    bytes.push_back('\0');
    return Write(bytes.data(), bytes.size());
}

std::string TKEZBuffer::ReadAnsiString()
{
    if (FBufPos >= FSize || FSize > FMaxSize) {
        FFailed = true;
        return "";
    }
    const auto* start = FBuffer.get() + FBufPos;
    // The search ends at Size, so a text without its zero byte cannot run on into bytes behind the
    // packet.
    const void* zero = std::memchr(start, 0, FSize - FBufPos);
    if (!zero) {
        FFailed = true;
        return "";
    }
    const size_t len = static_cast<const uint8_t*>(zero) - start;
    std::string text = Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(start), len));
    FBufPos = static_cast<uint16_t>(FBufPos + len + 1);
    return text;
}

// ---- TKEZSocketBuffer ----

TKEZSocketBuffer::TKEZSocketBuffer(TCustomIpClient* socket, int headerSizePos, int bufSize)
    : TKEZBuffer(static_cast<uint16_t>(bufSize)), FSocket(socket), FHeaderSizePos(headerSizePos)
{
}

int TKEZSocketBuffer::SendPacket(TCustomIpClient* socket, const TSockAddrIn* to, bool clearAfterSend, bool calcCRC,
                                 int startPos)
{
    if (FSize == 0 || !socket)
        return 0;
    const size_t trailer = calcCRC ? 4 : 0;
    if (FSize > FMaxSize || FSize + trailer > FMaxSize ||
        (FHeaderSizePos >= 0 && static_cast<size_t>(FHeaderSizePos) + 2 > FSize)) {
        // No room for the trailer, or the length field lies outside the
        // packet: refuse rather than send a broken frame.
        FFailed = true;
        socket->ReportError(EMSGSIZE);
        return -1;
    }
    uint8_t* b = FBuffer.get();
    if (FHeaderSizePos >= 0) {
        // A packet of 10 bytes with a trailer gets the total 14, stored as 0E 00.
        const uint16_t total = static_cast<uint16_t>(FSize + trailer);
        b[FHeaderSizePos] = static_cast<uint8_t>(total);
        b[FHeaderSizePos + 1] = static_cast<uint8_t>(total >> 8);
    }
    size_t from = 0;
    if (calcCRC) {
        // The trailer goes after the last byte of the packet, wherever the
        // cursor stands.
        const uint32_t crc = Crc32(b, FSize);
        // With the cursor at Size, WriteUInt32 appends and raises FSize by 4; the room for it was
        // checked above. startPos plays no part in this branch.
        FBufPos = FSize;
        WriteUInt32(crc);
    } else {
        from = startPos < 0 ? 0 : static_cast<size_t>(startPos);
        if (from >= FSize)
            return 0;
    }
    const int count = static_cast<int>(FSize - from);
    const int rc = to ? socket->SendTo(b + from, count, *to) : socket->SendBuf(b + from, count);
    if (clearAfterSend) {
        Clear();
    } else if (calcCRC) {
        // Without the trailer the packet can be extended or sent again; the length field and the
        // CRC are worked out anew for each send.
        FSize = static_cast<uint16_t>(FSize - 4);
        std::memset(b + FSize, 0, 4);
        FBufPos = FSize;
    }
    return rc;
}

int TKEZSocketBuffer::Send(TCustomIpClient* socket, bool clearAfterSend, bool calcCRC, int startPos)
{
    return SendPacket(socket, nullptr, clearAfterSend, calcCRC, startPos);
}

int TKEZSocketBuffer::Send(bool clearAfterSend, bool calcCRC, int startPos)
{
    return SendPacket(FSocket, nullptr, clearAfterSend, calcCRC, startPos);
}

int TKEZSocketBuffer::SendTo(TCustomIpClient* socket, const TSockAddrIn& sockAddrTo, bool clearAfterSend, bool calcCRC,
                             int startPos)
{
    return SendPacket(socket, &sockAddrTo, clearAfterSend, calcCRC, startPos);
}

int TKEZSocketBuffer::SendTo(const TSockAddrIn& sockAddrTo, bool clearAfterSend, bool calcCRC, int startPos)
{
    return SendPacket(FSocket, &sockAddrTo, clearAfterSend, calcCRC, startPos);
}

int TKEZSocketBuffer::ReceiveSize(int size) const
{
    return (size < 0 || size > FMaxSize) ? FMaxSize : size;
}

// Turns the result of a receive into the buffer's state. A count above asked can come only from
// MSG_TRUNC, which reports the full datagram length; a count within asked fits the 16-bit FSize,
// since asked is at most FMaxSize.
int TKEZSocketBuffer::Received(TCustomIpClient* socket, int rc, int asked, bool calcCRC)
{
    FBufPos = 0;
    if (rc > asked) {
        // The datagram did not fit: its tail is gone, so none of it counts.
        std::memset(FBuffer.get(), 0, static_cast<size_t>(asked));
        FSize = 0;
        if (calcCRC)
            FCRCPassed = false;
        socket->ReportError(EMSGSIZE);
        return -1;
    }
    FSize = rc > 0 ? static_cast<uint16_t>(rc) : 0;
    if (calcCRC && rc >= 0) {
        if (FSize >= 4) {
            // Of 14 received bytes, offsets 10 to 13 are the trailer and the CRC runs over the
            // first 10. The bytes are joined low first, the order in which WriteUInt32 stores
            // them.
            const uint8_t* t = FBuffer.get() + FSize - 4;
            const uint32_t got = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<uint32_t>(t[3]) << 24);
            FCRCPassed = got == Crc32(FBuffer.get(), FSize - 4u);
        } else {
            FCRCPassed = false;
        }
    }
    return rc;
}

int TKEZSocketBuffer::Receive(TCustomIpClient* socket, TSockAddrIn* from, int size, bool calcCRC)
{
    if (!socket) {
        // Emptying the buffer keeps an earlier packet from being taken for a new one.
        FSize = 0;
        FBufPos = 0;
        return -1;
    }
    const int asked = ReceiveSize(size);
    // A datagram socket reports the datagram's real length, so one that does
    // not fit is noticed instead of silently cut.
    const int flags = socket->SockType() == stDgram ? MSG_TRUNC : 0;
    const int rc = from ? socket->ReceiveFrom(FBuffer.get(), asked, *from, flags)
                        : socket->ReceiveBuf(FBuffer.get(), asked, flags);
    return Received(socket, rc, asked, calcCRC);
}

int TKEZSocketBuffer::ReadFromSocket(TCustomIpClient* socket, int size, bool calcCRC)
{
    return Receive(socket, nullptr, size, calcCRC);
}

int TKEZSocketBuffer::ReadFromSocket(TCustomIpClient* socket, TSockAddrIn& sockAddrIn, int size, bool calcCRC)
{
    return Receive(socket, &sockAddrIn, size, calcCRC);
}

int TKEZSocketBuffer::ReadFromSocket(TSockAddrIn& sockAddrIn, int size, bool calcCRC)
{
    return ReadFromSocket(FSocket, sockAddrIn, size, calcCRC);
}

} // namespace zul
