// Packet buffers of the binary protocols: a fixed-capacity byte block with a
// cursor, little-endian typed reads and writes and zero-terminated
// single-byte strings, and its socket form with the shared framing (an
// optional 16-bit total length at a fixed offset and a CRC-32 trailer).
//
// The block is allocated once; nothing is allocated per packet. Writes past
// the capacity and reads past Size are refused: they leave the buffer as it
// was, read as zero and set Failed, which stays set until Clear.
#pragma once

#include "foundation/KEZSockets.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zul {

// Updates a CRC-32 register (reflected polynomial 0xEDB88320) over count
// bytes. The register starts at 0 and gets no final inversion: "abc" gives
// 0xCA6598D0.
void Crc32Update(const void* data, size_t count, uint32_t& crc);
uint32_t Crc32(const void* data, size_t count);

class TKEZBuffer {
public:
    explicit TKEZBuffer(uint16_t bufSize);
    virtual ~TKEZBuffer();
    TKEZBuffer(const TKEZBuffer&) = delete;
    TKEZBuffer& operator=(const TKEZBuffer&) = delete;

    uint8_t* Buffer() { return FBuffer.get(); }
    const uint8_t* Buffer() const { return FBuffer.get(); }
    uint16_t MaxSize() const { return FMaxSize; }
    uint16_t Position() const { return FBufPos; }
    void SetPosition(uint16_t value) { FBufPos = value; }
    uint16_t Size() const { return FSize; }
    void SetSize(uint16_t value) { FSize = value; }
    // True after a refused read or write; cleared by Clear.
    bool Failed() const { return FFailed; }

    // Zero-fills the capacity; Position = Size = 0.
    void Clear();

    // Copies size bytes to Position and advances it; Size grows to the
    // write's end. False (nothing written) when it would pass MaxSize.
    bool Write(const void* buf, size_t size);
    // Copies size bytes from Position and advances it. False (buf zeroed,
    // Position kept) when it would pass Size.
    bool Read(void* buf, size_t size);

    void WriteInt8(int8_t v) { Write(&v, 1); }
    void WriteUInt8(uint8_t v) { Write(&v, 1); }
    void WriteBool(bool v) { WriteUInt8(v ? 1 : 0); }
    void WriteInt16(int16_t v) { WriteLE(static_cast<uint16_t>(v), 2); }
    void WriteUInt16(uint16_t v) { WriteLE(v, 2); }
    void WriteInt32(int32_t v) { WriteLE(static_cast<uint32_t>(v), 4); }
    void WriteUInt32(uint32_t v) { WriteLE(v, 4); }
    void WriteUInt64(uint64_t v) { WriteLE(v, 8); }
    uint8_t ReadUInt8() { return static_cast<uint8_t>(ReadLE(1)); }
    int16_t ReadInt16() { return static_cast<int16_t>(ReadLE(2)); }
    uint16_t ReadUInt16() { return static_cast<uint16_t>(ReadLE(2)); }
    int32_t ReadInt32() { return static_cast<int32_t>(ReadLE(4)); }
    uint32_t ReadUInt32() { return static_cast<uint32_t>(ReadLE(4)); }
    uint64_t ReadUInt64() { return ReadLE(8); }

    // The text (UTF-8) as Windows-1252 bytes up to its first zero byte,
    // then one zero byte.
    bool WriteAnsiString(const std::string& value);
    // The Windows-1252 bytes from Position up to the next zero byte, as
    // UTF-8; Position moves past the zero byte. Without a zero byte before
    // Size: the empty text, Failed set, Position kept.
    std::string ReadAnsiString();

protected:
    void WriteLE(uint64_t v, size_t width);
    uint64_t ReadLE(size_t width);

    std::unique_ptr<uint8_t[]> FBuffer;
    uint16_t FMaxSize;
    uint16_t FBufPos = 0;
    uint16_t FSize = 0;
    bool FFailed = false;
};

class TKEZSocketBuffer : public TKEZBuffer {
public:
    // headerSizePos: the offset of the 16-bit length field, -1 for none.
    TKEZSocketBuffer(TCustomIpClient* socket, int headerSizePos, int bufSize);

    TCustomIpClient* Socket() const { return FSocket; }
    void SetSocket(TCustomIpClient* value) { FSocket = value; }
    int HeaderSizePos() const { return FHeaderSizePos; }
    bool CRCPassed() const { return FCRCPassed; }

    // Sends the packet in one send: with a length field, the total length
    // (CRC trailer included) is stored at HeaderSizePos first; with calcCRC
    // the CRC-32 of every byte is appended and the whole packet sent,
    // otherwise the bytes from startPos. Afterwards the buffer is cleared
    // (clearAfterSend) or the trailer taken off again. Returns the bytes
    // sent, -1 on failure, 0 when the buffer is empty or there is no socket.
    int Send(TCustomIpClient* socket, bool clearAfterSend = true, bool calcCRC = false, int startPos = 0);
    int Send(bool clearAfterSend = true, bool calcCRC = false, int startPos = 0);
    // The same as one datagram to sockAddrTo.
    int SendTo(TCustomIpClient* socket, const TSockAddrIn& sockAddrTo, bool clearAfterSend = true,
               bool calcCRC = false, int startPos = 0);
    int SendTo(const TSockAddrIn& sockAddrTo, bool clearAfterSend = true, bool calcCRC = false, int startPos = 0);

    // One receive of at most size bytes (MaxSize when negative or larger)
    // into the block at offset 0: Size = the bytes received, Position 0.
    // With calcCRC, CRCPassed tells whether the last 4 bytes hold the CRC-32
    // of the rest (false for fewer than 4 bytes). A datagram longer than
    // size is refused with -1 (EMSGSIZE reported) rather than cut.
    int ReadFromSocket(TCustomIpClient* socket, int size = -1, bool calcCRC = false);
    // One datagram receive; the sender's address lands in sockAddrIn.
    int ReadFromSocket(TCustomIpClient* socket, TSockAddrIn& sockAddrIn, int size = -1, bool calcCRC = false);
    int ReadFromSocket(TSockAddrIn& sockAddrIn, int size = -1, bool calcCRC = false);

private:
    int SendPacket(TCustomIpClient* socket, const TSockAddrIn* to, bool clearAfterSend, bool calcCRC, int startPos);
    int Receive(TCustomIpClient* socket, TSockAddrIn* from, int size, bool calcCRC);
    int Received(TCustomIpClient* socket, int rc, int asked, bool calcCRC);
    int ReceiveSize(int size) const;

    TCustomIpClient* FSocket;
    int FHeaderSizePos;
    bool FCRCPassed = false;
};

} // namespace zul
