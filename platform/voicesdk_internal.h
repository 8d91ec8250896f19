// Pieces the voice client and server libraries share: error texts, the
// datagram format between them, wave-file checks and small socket helpers.
// Not for use outside platform/voicesdk*.cpp.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

namespace zul::voicesdk {

// The text of an error code; empty for an unknown code.
std::string ErrorText(unsigned int code);

// A copy of the text in memory the caller gives back with free().
char *DupText(std::string_view text);

// Checks a wave file: RIFF "WAVE" with a PCM "fmt " chunk (1 to 8 channels,
// 8 to 32 bits, 8000 to 192000 samples a second) and a "data" chunk inside
// the file. ERROR_ok, ERROR_sound_file_not_found or ERROR_sound_invalid_wave.
unsigned int CheckWaveFile(const std::string &path);

// Limits of the protocol.
inline constexpr size_t kMaxName = 64;       // nickname, channel name (bytes)
inline constexpr size_t kMaxText = 256;      // passwords, messages, identities
inline constexpr size_t kMaxChannels = 256;  // per virtual server (a welcome fits one datagram)
inline constexpr size_t kMaxPathDepth = 16;  // default-channel path
inline constexpr size_t kMaxDatagram = 60000;
inline constexpr size_t kMaxVoice = 1000;    // one encoded voice frame (bytes)
inline constexpr size_t kMinHello = 128;     // a hello is padded to this: its answer is smaller
inline constexpr size_t kMacSize = 32;
inline constexpr int kPingIntervalMs = 1000;
inline constexpr int kTimeoutMs = 10000;

// Datagram kinds. Every datagram starts with the two bytes 'Z' 'V', the
// protocol version and the kind.
enum TKind : uint8_t {
    // client -> server
    pkConnect = 1,   // nonce, identity, nickname, server password, path count + names, channel password
    pkMove = 2,      // token, channel, password
    pkTalk = 3,      // token, status
    pkPing = 4,      // token
    pkBye = 5,       // token, message
    pkHello = 6,     // nonce, padding up to kMinHello bytes
    pkVoice = 7,     // token, sequence, codec, frame
    // server -> client
    pkWelcome = 64,  // nonce, token, client id, channel id, welcome message, channels, clients
    pkReject = 65,   // nonce, error
    pkMoved = 66,    // client id, nickname, old, new, visibility, message
    pkChannel = 67,  // channel record (made or changed)
    pkChannelGone = 68, // channel id
    pkTalkStatus = 69,  // client id, status
    pkPong = 70,
    pkKicked = 71,   // reason: the server stopped or lost the client
    pkFailed = 72,   // error of a request
    pkCookie = 73,   // nonce, cookie time, cookie mac: proves the source address
    pkVoiceData = 74, // client id, sequence, codec, frame
};
inline constexpr uint8_t kVersion = 1;

struct TChannelRecord {
    uint64_t id = 0;
    uint64_t parent = 0;
    std::string name;
    int codec = 2;
    int quality = 7;
    bool hasPassword = false;
};

class TWriter {
public:
    explicit TWriter(TKind kind)
    {
        FData = {'Z', 'V', kVersion, static_cast<uint8_t>(kind)};
    }
    TWriter &U8(uint8_t v) { FData.push_back(v); return *this; }
    TWriter &U16(uint16_t v) { return Raw(&v, 2); }
    TWriter &U32(uint32_t v) { return Raw(&v, 4); }
    TWriter &I32(int32_t v) { return Raw(&v, 4); }
    TWriter &U64(uint64_t v) { return Raw(&v, 8); }
    TWriter &Text(std::string_view s)
    {
        U16(static_cast<uint16_t>(s.size()));
        FData.insert(FData.end(), s.begin(), s.end());
        return *this;
    }
    TWriter &Bytes(std::string_view s) { return Text(s); }
    TWriter &Fixed(const void *p, size_t n) { return Raw(p, n); }
    TWriter &PadTo(size_t size)
    {
        if (FData.size() < size)
            FData.resize(size, 0);
        return *this;
    }
    TWriter &Channel(const TChannelRecord &c)
    {
        return U64(c.id).U64(c.parent).Text(c.name).U8(static_cast<uint8_t>(c.codec))
            .U8(static_cast<uint8_t>(c.quality)).U8(c.hasPassword ? 1 : 0);
    }
    const std::vector<uint8_t> &Data() const { return FData; }

private:
    // The protocol is little-endian, as the machines it runs on.
    TWriter &Raw(const void *p, size_t n)
    {
        const uint8_t *b = static_cast<const uint8_t *>(p);
        FData.insert(FData.end(), b, b + n);
        return *this;
    }
    std::vector<uint8_t> FData;
};

// Reads a datagram; every read past the end or of a text longer than its
// limit marks the reader bad, and a bad reader gives zeros.
class TReader {
public:
    TReader(const uint8_t *data, size_t size) : FData(data), FSize(size)
    {
        if (size < 4 || data[0] != 'Z' || data[1] != 'V' || data[2] != kVersion)
            FBad = true;
        else {
            FKind = data[3];
            FPos = 4;
        }
    }
    uint8_t Kind() const { return FKind; }
    bool Ok() const { return !FBad; }
    // True when every byte was read and nothing was wrong.
    bool Done() const { return !FBad && FPos == FSize; }
    uint8_t U8() { uint8_t v = 0; Raw(&v, 1); return v; }
    uint16_t U16() { uint16_t v = 0; Raw(&v, 2); return v; }
    uint32_t U32() { uint32_t v = 0; Raw(&v, 4); return v; }
    int32_t I32() { int32_t v = 0; Raw(&v, 4); return v; }
    uint64_t U64() { uint64_t v = 0; Raw(&v, 8); return v; }
    std::string Text(size_t limit)
    {
        std::string s = Bytes(limit);
        if (s.find('\0') != std::string::npos)
            FBad = true;
        return FBad ? std::string() : s;
    }
    // A length-prefixed run of bytes, any byte allowed.
    std::string Bytes(size_t limit)
    {
        size_t n = U16();
        if (FBad || n > limit || FSize - FPos < n) {
            FBad = true;
            return {};
        }
        std::string s(reinterpret_cast<const char *>(FData + FPos), n);
        FPos += n;
        return s;
    }
    std::string Fixed(size_t n)
    {
        std::string s(n, '\0');
        Raw(s.data(), n);
        return s;
    }
    // Skips what is left (padding).
    void SkipRest() { if (!FBad) FPos = FSize; }
    TChannelRecord Channel()
    {
        TChannelRecord c;
        c.id = U64();
        c.parent = U64();
        c.name = Text(kMaxName);
        c.codec = U8();
        c.quality = U8();
        c.hasPassword = U8() != 0;
        return c;
    }

private:
    void Raw(void *p, size_t n)
    {
        if (FBad || FSize - FPos < n) {
            FBad = true;
            return;
        }
        std::memcpy(p, FData + FPos, n);
        FPos += n;
    }
    const uint8_t *FData;
    size_t FSize;
    size_t FPos = 0;
    uint8_t FKind = 0;
    bool FBad = false;
};

// A socket address of either family.
struct TAddress {
    sockaddr_storage addr{};
    socklen_t len = 0;
    bool operator==(const TAddress &o) const
    {
        return len == o.len && std::memcmp(&addr, &o.addr, len) == 0;
    }
};

// The thread of a library: waits on its sockets, runs what the library does
// with their datagrams and its timers, and calls the caller's callbacks in
// the order they were queued, without holding the library's lock. Sockets
// it waits on are only closed by this thread (CloseSocket), so a number it
// waits on never names another socket.
class TLibraryLoop {
public:
    explicit TLibraryLoop(std::mutex &lock) : FLock(lock) {}
    ~TLibraryLoop();

    // Called with the lock held: the sockets to wait on, one readable
    // socket, and once every turn (at most 50 ms apart).
    std::function<void(std::vector<int> &fds)> CollectFds;
    std::function<void(int fd)> OnReadable;
    std::function<void()> OnTick;

    // The library's users. AddUser (lock held) starts the thread for the
    // first; DropUser (lock held) sets last for the last one, which then
    // shuts the library's state down and calls Stop without the lock.
    unsigned int AddUser(std::unique_lock<std::mutex> &held);
    unsigned int DropUser(bool &last);
    int Users() const { return FUsers; }

    // Start and Stop without the lock. Stop runs the callbacks still queued
    // and joins the thread.
    bool Start();
    void Stop();
    bool Running() const { return FThread.joinable(); }
    bool OnLoopThread() const { return std::this_thread::get_id() == FThread.get_id(); }

    // With the lock held.
    void Queue(std::function<void()> callback);
    void Wake();
    // Closes a socket the loop may be waiting on; waits (letting go of the
    // held lock meanwhile) until the loop has closed it.
    void CloseSocket(int fd, std::unique_lock<std::mutex> &held);

private:
    void Run();
    // Closes the descriptors handed over for closing and wakes their
    // waiters (lock held).
    void CloseListed();
    std::mutex &FLock;
    std::thread FThread;
    std::condition_variable FClosed;
    std::vector<std::function<void()>> FQueue;
    std::vector<int> FCloseList;
    uint64_t FCloseGeneration = 0;
    int FWakeFd = -1;
    bool FStop = false;
    int FUsers = 0;
};

// The libraries' version text, once the library has a user.
unsigned int LibraryVersion(std::mutex &lock, const TLibraryLoop &loop, char **result);

// Random bytes from the system's generator, as 64-bit numbers.
uint64_t RandomU64();

// HMAC-SHA256 of data under key.
std::string Hmac(std::string_view key, std::string_view data);
// Proof of knowing a password, bound to a label and a challenge, so the
// password itself never crosses the network.
std::string PasswordProof(std::string_view password, std::string_view label, std::string_view challenge);
// Compares two texts in a time that does not depend on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

// Milliseconds of a steady clock.
int64_t NowMs();

} // namespace zul::voicesdk
