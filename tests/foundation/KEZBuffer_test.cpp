/*
 * Checks buffers that take typed writes at a cursor, read them back, and travel over real loopback
 * sockets. The first tests work on plain memory: byte order, how the size follows the cursor, and
 * refusal at the bounds. The later ones send or receive through a socket pair, where a frame gets
 * its total length patched in at a given offset and a CRC trailer added at the end. Raw sends and
 * receives on the other socket keep the two directions independent, so a fault in one can't hide
 * in the other.
 */
#include "foundation/KEZBuffer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

using namespace zul;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies from the start of the storage up to Size, wherever the cursor stands.
Bytes Contents(const TKEZBuffer& b)
{
    return Bytes(b.Buffer(), b.Buffer() + b.Size());
}

// Two UDP sockets on 127.0.0.1, the first connected to the second.
struct UdpPair {
    TUdpSocket rx, tx;
    UdpPair()
    {
        rx.SetLocalHost("127.0.0.1");
        rx.SetLocalPort("0");
        rx.Open();
        tx.SetRemoteHost("127.0.0.1");
        // Port "0" lets the system choose a free port, so rx must be open before its real port can
        // be read here.
        tx.SetRemotePort(rx.LocalPort());
        tx.Open();
    }
    Bytes ReceiveRaw()
    {
        uint8_t buf[2048];
        int n = rx.ReceiveBuf(buf, sizeof buf);
        return n > 0 ? Bytes(buf, buf + n) : Bytes{};
    }
    // A failed ASSERT leaves only this function, and the test that called it goes on.
    void SendRaw(const Bytes& b) { ASSERT_EQ(tx.SendBuf(b.data(), int(b.size())), int(b.size())); }
};

} // namespace

TEST(KEZBuffer, Crc32IsTheUninvertedReflectedForm)
{
    EXPECT_EQ(Crc32("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(Crc32("", 0), 0u);
    // The register carries over between calls, so "a" followed by "bc" must give the same value as
    // "abc" in one piece.
    uint32_t reg = 0;
    Crc32Update("a", 1, reg);
    Crc32Update("bc", 2, reg);
    EXPECT_EQ(reg, 0xCA6598D0u);
}

TEST(KEZBuffer, TypedWritesAreLittleEndianAndReadBack)
{
    TKEZBuffer b(64);
    b.WriteUInt8(0xFE);
    b.WriteBool(true);
    b.WriteInt16(-2);
    b.WriteUInt32(0x01020304u);
    b.WriteUInt64(0x1122334455667788ull);
    b.WriteAnsiString("caf\xC3\xA9");  // é is one byte in the single-byte code page
    b.WriteAnsiString("");
    // In order: 0xFE, true as 01, -2 as FE FF, the 32-bit and 64-bit values low byte first, "café"
    // with its zero byte, and the empty string as a lone zero byte.
    EXPECT_EQ(Contents(b), (Bytes{0xFE, 0x01, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x88, 0x77, 0x66, 0x55, 0x44,
                                  0x33, 0x22, 0x11, 'c', 'a', 'f', 0xE9, 0x00, 0x00}));
    b.SetPosition(0);
    EXPECT_EQ(b.ReadUInt8(), 0xFE);
    EXPECT_EQ(b.ReadUInt8(), 1);
    EXPECT_EQ(b.ReadInt16(), -2);
    EXPECT_EQ(b.ReadUInt32(), 0x01020304u);
    EXPECT_EQ(b.ReadUInt64(), 0x1122334455667788ull);
    EXPECT_EQ(b.ReadAnsiString(), "caf\xC3\xA9");
    uint16_t before = b.Position();
    EXPECT_EQ(b.ReadAnsiString(), "");
    EXPECT_EQ(b.Position(), before + 1);
    EXPECT_FALSE(b.Failed());
}

TEST(KEZBuffer, WritesGrowSizeOnlyPastTheEnd)
{
    TKEZBuffer b(16);
    uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    b.Write(eight, 8);
    // Four bytes from 6 end at 10, past the old size of 8, so Size becomes 10. Two bytes from 2
    // end at 4 and leave it alone.
    b.SetPosition(6);
    b.WriteUInt32(0);
    EXPECT_EQ(b.Size(), 10);
    b.SetPosition(2);
    b.WriteUInt16(0);
    EXPECT_EQ(b.Size(), 10);
    b.Clear();
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.Position(), 0);
    // Clear zeroes the whole storage up to MaxSize, not just the part that was in use.
    for (int i = 0; i < b.MaxSize(); ++i)
        ASSERT_EQ(b.Buffer()[i], 0) << i;
}

TEST(KEZBuffer, OutOfBoundsReadsAndWritesAreRefused)
{
    TKEZBuffer b(8);
    b.WriteUInt32(0xAABBCCDD);
    // Size is 4, so four bytes from 2 would end at 6. The refused read returns 0 and leaves the
    // cursor where it was.
    b.SetPosition(2);
    EXPECT_EQ(b.ReadUInt32(), 0u) << "a read past Size fails instead of reading stale bytes";
    EXPECT_TRUE(b.Failed());
    EXPECT_EQ(b.Position(), 2);

    b.Clear();
    b.WriteUInt32(1);
    b.WriteUInt32(2);
    EXPECT_FALSE(b.Write("x", 1)) << "a write past MaxSize fails";
    EXPECT_EQ(b.Size(), 8);
    EXPECT_TRUE(b.Failed());

    b.Clear();
    // Clear has left a zero in storage just behind these three bytes, so the failure below shows
    // that the search for the end of the string stops at Size.
    b.Write("abc", 3);  // no zero byte
    b.SetPosition(0);
    EXPECT_EQ(b.ReadAnsiString(), "");
    EXPECT_TRUE(b.Failed());
    EXPECT_EQ(b.Position(), 0);

    b.Clear();
    b.SetPosition(200);  // a plain assignment; the next write is refused
    EXPECT_FALSE(b.Write("x", 1));
}

TEST(KEZBuffer, FramedSendMatchesTheWireLayout)
{
    UdpPair u;
    TKEZSocketBuffer b(&u.tx, 2, 64);
    EXPECT_EQ(b.Send(&u.tx, true, true, 0), 0) << "an empty buffer sends nothing";
    // The literal is split because a hex escape takes in all hex digits that follow, and a, b and
    // c are hex digits.
    b.Write("\x64\x00\x00\x00" "abc\x00", 8);
    // The arguments are: clear afterwards, add the trailer, start position. The result counts the
    // trailer too: 8 + 4 = 12, which is also the length patched in at offset 2.
    EXPECT_EQ(b.Send(false, true, 0), 12);
    EXPECT_EQ(u.ReceiveRaw(), (Bytes{0x64, 0x00, 0x0C, 0x00, 0x61, 0x62, 0x63, 0x00, 0x76, 0xD9, 0x7A, 0xA5}));
    // Without clearing, the buffer keeps the patched length but not the trailer, so it can be
    // changed and sent again.
    EXPECT_EQ(b.Size(), 8);
    EXPECT_EQ(b.Position(), 8);
    EXPECT_EQ(b.Buffer()[2], 0x0C);
    EXPECT_EQ(b.Buffer()[8], 0);

    // The cursor moved back to patch a field: the trailer still goes at the end.
    b.SetPosition(4);
    b.WriteUInt8('z');
    EXPECT_EQ(b.Send(true, true, 0), 12);
    Bytes got = u.ReceiveRaw();
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(got[4], 'z');
    EXPECT_EQ(got[7], 0);
    EXPECT_EQ(b.Size(), 0) << "cleared after the send";
}

TEST(KEZBuffer, UnframedSendFromStartPos)
{
    UdpPair u;
    // With -1 as the offset no length is patched in, so the bytes go out unchanged.
    TKEZSocketBuffer b(&u.tx, -1, 64);
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        // Starting at 3 leaves 5 of the 8 bytes, and a negative start counts as 0.
        int startPos;
        Bytes sent;
    } cases[] = {{3, {4, 5, 6, 7, 8}}, {-5, {1, 2, 3, 4, 5, 6, 7, 8}}, {0, {1, 2, 3, 4, 5, 6, 7, 8}}};
    for (const auto& c : cases) {
        b.Clear();
        b.Write(eight, 8);
        EXPECT_EQ(b.Send(false, false, c.startPos), int(c.sent.size()));
        EXPECT_EQ(u.ReceiveRaw(), c.sent) << c.startPos;
    }
    EXPECT_EQ(b.Send(false, false, 8), 0);
}

TEST(KEZBuffer, FrameWithoutRoomForTrailerIsRefused)
{
    UdpPair u;
    // Six bytes and a four-byte trailer need 10, but MaxSize is 8.
    TKEZSocketBuffer b(&u.tx, 2, 8);
    b.Write("\x01\x00\x00\x00\x05\x06", 6);
    int err = 0;
    u.tx.OnError = [&](TBaseSocket*, int code) { err = code; };
    EXPECT_EQ(b.Send(false, true, 0), -1);
    EXPECT_EQ(err, EMSGSIZE);
}

TEST(KEZBuffer, ReadFromSocketChecksCrcAndBounds)
{
    UdpPair u;
    TKEZSocketBuffer b(nullptr, 2, 16);
    TSockAddrIn from{};

    struct Case {
        Bytes datagram;
        bool passed;
    } cases[] = {
        {{0, 0, 0, 0}, true},                                                        // CRC of nothing is 0
        {{0x64, 0x00, 0x0C, 0x00, 0x61, 0x62, 0x63, 0x00, 0x76, 0xD9, 0x7A, 0xA5}, true},
        {{0x64, 0x00, 0x0C, 0x00, 0x61, 0x62, 0x63, 0x01, 0x76, 0xD9, 0x7A, 0xA5}, false},
        {{0, 0, 0}, false},  // shorter than a trailer never passes
    };
    // One buffer takes all the datagrams, so a CRC result left over from an earlier pass would
    // show up in a later one.
    for (const auto& c : cases) {
        u.SendRaw(c.datagram);
        EXPECT_EQ(b.ReadFromSocket(&u.rx, from, -1, true), int(c.datagram.size()));
        EXPECT_EQ(b.CRCPassed(), c.passed) << c.datagram.size();
        EXPECT_EQ(Contents(b), c.datagram);
        EXPECT_EQ(b.Position(), 0);
    }
    EXPECT_EQ(TIpSocket::AddrToStr(from), "127.0.0.1");
    EXPECT_EQ(std::to_string(TIpSocket::AddrPort(from)), u.tx.LocalPort());

    // Larger than the buffer: an error, not a silently cut packet.
    int err = 0;
    u.rx.OnError = [&](TBaseSocket*, int code) { err = code; };
    // The 20 bytes exceed MaxSize 16, and asking for 1000 does not raise that limit.
    u.SendRaw(Bytes(20, 7));
    EXPECT_EQ(b.ReadFromSocket(&u.rx, from, 1000, true), -1);
    EXPECT_EQ(err, EMSGSIZE);
    EXPECT_EQ(b.Size(), 0);
    EXPECT_FALSE(b.CRCPassed());

    // An explicit size caps the receive as well.
    u.SendRaw(Bytes(10, 1));
    EXPECT_EQ(b.ReadFromSocket(&u.rx, 12, false), 10);
    EXPECT_EQ(b.Size(), 10);
}

TEST(KEZBuffer, StreamReadTakesAtMostMaxSize)
{
    TTcpServer server;
    server.SetLocalHost("127.0.0.1");
    server.SetLocalPort("0");
    server.Open();
    TTcpClient c;
    c.SetRemoteHost("127.0.0.1");
    c.SetRemotePort(server.LocalPort());
    c.Open();
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    std::string data(3000, 'q');
    ASSERT_EQ(peer->SendBuf(data.data(), int(data.size())), 3000);

    TKEZSocketBuffer b(&c, -1, 1024);
    int total = 0;
    // TCP keeps no message boundaries, so the pieces may have any size and only their sum is
    // fixed. A result of 0 or -1 ends the test instead of looping for ever.
    while (total < 3000) {
        int n = b.ReadFromSocket(&c, 5000, false);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, 1024);
        total += n;
    }
    EXPECT_EQ(total, 3000);
}
