// A fuzz input read as a script of datagrams: small choices (which source,
// which kind of datagram, which node) and byte runs, taken from the front
// of the input; past its end every read gives zeros.
#pragma once

#include "netplay/ipxpeers.h"
#include "netplay/ipxprotocol.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zul::fuzz {

class TScript {
public:
    TScript(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    bool More() const { return FPos < FSize; }
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    // A choice among n (n > 0).
    unsigned Pick(unsigned n) { return Byte() % n; }
    uint16_t Word()
    {
        const uint8_t low = Byte();
        return static_cast<uint16_t>(low | (Byte() << 8));
    }
    uint32_t DWord()
    {
        const uint16_t low = Word();
        return low | (uint32_t{Word()} << 16);
    }
    // Up to max bytes, as many as the next byte says.
    std::vector<uint8_t> Run(size_t max)
    {
        const size_t n = std::min<size_t>(Byte() % (max + 1), FSize - FPos);
        std::vector<uint8_t> v(FData + FPos, FData + FPos + n);
        FPos += n;
        return v;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

inline TSockAddrIn MakeSource(uint32_t hostOrder, uint16_t port)
{
    TSockAddrIn a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrder);
    a.sin_port = htons(port);
    return a;
}

inline TIPAddress NodeOf(const TSockAddrIn& a)
{
    return TIPAddress{a.sin_addr.s_addr, a.sin_port};
}

// An IPX datagram: the header with its length field set to the whole size
// (or, now and then, to a wrong one), then the payload.
inline std::vector<uint8_t> MakeIPX(TScript& in, TIPXHeader h, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> d(kIPXHeaderSize + payload.size());
    h.length = static_cast<uint16_t>(d.size());
    if (in.Pick(16) == 0)
        h.length = in.Word();
    if (in.Pick(16) == 0)
        h.checkSum = in.Word();
    WriteIPXHeader(d.data(), h);
    std::copy(payload.begin(), payload.end(), d.begin() + kIPXHeaderSize);
    return d;
}

// The datagram being handled, as a sink sees it: what came, from where (on
// the relay side, for a bridge), and whether it is being handled now.
struct TDatagram {
    std::vector<uint8_t> bytes;
    TSockAddrIn from{};
    bool fromRelay = false;
    bool active = false;
};

// With ZUL_FUZZ_LOG set, the relay's log lines go to stderr: how a seed
// is seen to reach what it should.
inline bool LogWanted()
{
    static const bool wanted = std::getenv("ZUL_FUZZ_LOG") != nullptr;
    return wanted;
}
inline void PrintLog(const std::string& line)
{
    if (LogWanted())
        std::fprintf(stderr, "log: %s\n", line.c_str());
}

inline void PrintSend(size_t size, const TSockAddrIn& to)
{
    if (LogWanted())
        std::fprintf(stderr, "send: %zu bytes to %08x:%u\n", size, ntohl(to.sin_addr.s_addr), ntohs(to.sin_port));
}

// Stops the run: an invariant of the relay under test does not hold.
[[noreturn]] inline void Broken(const char* why)
{
    std::fprintf(stderr, "broken: %s\n", why);
    std::abort();
}

} // namespace zul::fuzz
