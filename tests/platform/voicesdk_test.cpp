// The voice libraries under hostile datagrams and shared use: a virtual
// server ignores what is not a valid request of a connected client, and the
// client library stays up while any of its users does.
#include "platform/voicesdk.h"
#include "tests/support/free_udp_port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul {
namespace {

// Guards gEvents, because the library may call the handlers on its own threads while a test reads
// the list.
std::mutex gLock;
// Events are kept as plain text such as "status 1 4", so that a test can wait for one by comparing
// strings.
std::vector<std::string> gEvents;

// Records the connection handle and the new status; the error number is left out, so a wait can't
// tell why a connection ended.
void OnStatus(uint64_t h, int status, unsigned int) {
    std::lock_guard l(gLock);
    gEvents.push_back("status " + std::to_string(h) + " " + std::to_string(status));
}
// A move of client 2 from channel 0 to channel 1 on connection 1 reads "move 1 2 0->1".
void OnMove(uint64_t h, anyID id, uint64_t from, uint64_t to, int, const char *)
{
    std::lock_guard l(gLock);
    gEvents.push_back("move " + std::to_string(h) + " " + std::to_string(id) + " " + std::to_string(from) + "->" +
                      std::to_string(to));
}

// Searches the whole list every 2 ms, so an event that came before the call counts as well.
// Nothing is removed during a test, which means that waiting twice for the same text succeeds at
// once the second time.
bool WaitFor(const std::string &event, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        {
            // The lock is confined to this block. If it were held during the sleep, the handlers
            // could hardly add the awaited event.
            std::lock_guard l(gLock);
            for (const std::string &e : gEvents)
                if (e == event)
                    return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Gives each test a running client library and a virtual server on the loopback address, and takes
// both down afterwards.
class VoiceSdk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An old event would satisfy a new wait if a connection handle number were used again.
        gEvents.clear();
        ClientUIFunctions cb{};
        cb.onConnectStatusChangeEvent = OnStatus;
        cb.onClientMoveEvent = OnMove;
        ASSERT_EQ(ts3client_initClientLib(&cb, nullptr, 0, nullptr, ""), ERROR_ok);
        ServerLibFunctions scb{};
        ASSERT_EQ(ts3server_initServerLib(&scb, 0, nullptr), ERROR_ok);
        // A free port can be taken by another program before the server binds it, so up to five
        // ports are tried. The result code is ignored; success shows in Server becoming non-zero.
        for (int attempt = 0; attempt < 5 && !Server; ++attempt) {
            Port = test::FreeUdpPort();
            ts3server_createVirtualServer(Port, "127.0.0.1", "test", "", 8, &Server);
        }
        ASSERT_NE(Server, 0u);
    }
    void TearDown() override
    {
        // This releases the one use of the client library that SetUp took. A test that initialises
        // it again has to release that extra use itself.
        ts3server_destroyServerLib();
        ts3client_destroyClientLib();
    }
    // Connects to Port and returns once status 4 has arrived, which these tests take as the sign
    // of an admitted client. The handle is returned even if the wait fails, and the failure is
    // recorded.
    uint64_t Connect(const std::string &nick)
    {
        uint64_t h = 0;
        EXPECT_EQ(ts3client_spawnNewServerConnectionHandler(0, &h), ERROR_ok);
        char *identity = nullptr;
        ts3client_createIdentity(&identity);
        const char *path[] = {""};
        EXPECT_EQ(ts3client_startConnection(h, identity, "127.0.0.1", Port, nick.c_str(), path, "", ""), ERROR_ok);
        // The library allocated the identity, so it is released through the library's own
        // function.
        ts3client_freeMemory(identity);
        EXPECT_TRUE(WaitFor("status " + std::to_string(h) + " 4"));
        return h;
    }
    // Starts a connection without waiting for it.
    uint64_t StartConnect(const std::string &nick, const std::string &password, int port)
    {
        // Takes port and password from the caller and leaves the waiting to it, for connections
        // that are meant to be refused or that go to another server.
        uint64_t h = 0;
        EXPECT_EQ(ts3client_spawnNewServerConnectionHandler(0, &h), ERROR_ok);
        char *identity = nullptr;
        ts3client_createIdentity(&identity);
        const char *path[] = {""};
        EXPECT_EQ(ts3client_startConnection(h, identity, "127.0.0.1", port, nick.c_str(), path, "",
                                            password.c_str()),
                  ERROR_ok);
        ts3client_freeMemory(identity);
        return h;
    }
    uint64_t Server = 0;
    // Connect reads this at each call, so a test can direct it to another server by changing the
    // value.
    int Port = 0;
};

// A UDP socket of 127.0.0.1 that talks to one port and collects answers.
struct TProbe {
    // The socket isn't bound, so the system gives each probe a source port of its own when it
    // first sends. To the server, several probes are several sources on one host.
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    explicit TProbe(int port)
    {
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // 200000 microseconds, so a blocking receive gives up after 0.2 seconds of silence.
        timeval tv{0, 200000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    // The probe owns its descriptor, and a copy would close it a second time. That is why the test
    // with many probes keeps them behind unique_ptr.
    ~TProbe() { ::close(fd); }
    void Send(const std::string &bytes)
    {
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    // The sizes of the answers that come within the receive time-out.
    std::vector<size_t> Answers(bool wait = true)
    {
        std::vector<size_t> sizes;
        // Larger than the biggest UDP payload over IPv4, so a measured size isn't cut short by the
        // buffer.
        char buf[65536];
        for (;;) {
            // With wait set, the time-out starts anew for each datagram, and the collection ends
            // after 0.2 seconds without one. Otherwise only what has already arrived is taken.
            ssize_t n = ::recv(fd, buf, sizeof buf, wait ? 0 : MSG_DONTWAIT);
            if (n < 0)
                return sizes;
            sizes.push_back(static_cast<size_t>(n));
        }
    }
};

// Builds three fixed bytes, then the kind at index 3 and the body from index 4. The explicit
// length of 3 keeps the terminating zero out. A body of 8 bytes gives a datagram of 12.
std::string Datagram(uint8_t kind, const std::string &body)
{
    return std::string("ZV\x01", 3) + std::string(1, static_cast<char>(kind)) + body;
}

TEST_F(VoiceSdk, UnadmittedSourcesHoldNoSlotAndGetNoLargerAnswer)
{
    // This server has room for a single client, so even one request wrongly admitted below would
    // keep the real client out at the end.
    uint64_t small = 0;
    const int port = test::FreeUdpPort();
    ASSERT_EQ(ts3server_createVirtualServer(port, "127.0.0.1", "one", "", 1, &small), ERROR_ok);
    TProbe probe(port);
    // Bare connection requests without a cookie, from many ports of one host.
    std::vector<std::unique_ptr<TProbe>> others;
    for (int i = 0; i < 32; ++i) {
        others.push_back(std::make_unique<TProbe>(port));
        // The first 8 bytes differ from probe to probe, so the requests can't be taken for repeats
        // of one another.
        others.back()->Send(Datagram(1, std::string(8, static_cast<char>(i)) + std::string(12, '\0')));
    }
    // The checks that follow don't wait, so the server gets its time to answer here, once for the
    // whole group. Waiting 0.2 seconds on each of 32 probes would take over six seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto &other : others)
        EXPECT_TRUE(other->Answers(false).empty()) << "a request without a cookie was answered";
    // Each request kind a stranger can send: nothing answered is larger.
    const std::vector<std::string> requests = {
        Datagram(6, std::string(8, '\x07')),                       // a short hello
        Datagram(6, std::string(124, '\x07')),                     // a full hello: the cookie
        Datagram(1, std::string(200, '\x01')),                     // a connect with a forged cookie
        Datagram(7, std::string(8, '\x42') + std::string(20, '\x01')), // voice with a guessed token
        Datagram(4, std::string(8, '\x42')),                       // ping with a guessed token
    };
    size_t answered = 0;
    for (const std::string &r : requests) {
        probe.Send(r);
        for (size_t size : probe.Answers()) {
            // Until a source has proved that it receives at its address, an answer must not be
            // larger than the request, or the server would multiply traffic towards an address
            // that was merely claimed. The full hello is 4 + 124 = 128 bytes long, which leaves
            // room for the cookie.
            EXPECT_LE(size, r.size());
            ++answered;
        }
    }
    EXPECT_EQ(answered, 1u) << "only the full hello gets its cookie";
    // The only slot is still free.
    const uint64_t h = StartConnect("late", "", port);
    EXPECT_TRUE(WaitFor("status " + std::to_string(h) + " 4"));
}

TEST_F(VoiceSdk, AFloodingSourceIsLimited)
{
    TProbe probe(Port);
    // The full hello is the request that does get an answer, so the number of answers measures the
    // limit.
    const std::string hello = Datagram(6, std::string(124, '\x07'));
    for (int i = 0; i < 2000; ++i)
        probe.Send(hello);
    // Collects until 0.2 seconds pass without a datagram. Some answers must come, since the limit
    // slows a source and doesn't silence it, but far fewer than the 2000 requests.
    const size_t answers = probe.Answers().size();
    EXPECT_GT(answers, 0u);
    EXPECT_LE(answers, 40u) << "a source gets a few answers a second, not one for each request";
    // Admitted clients are not held up by it.
    Connect("busy");
}

TEST_F(VoiceSdk, PasswordsNeverCrossTheNetworkInClear)
{
    // A stand-in server that answers the hello with a cookie and keeps the
    // connection request.
    int fake = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays zero, so bind picks a free one, and getsockname then reads it back for the
    // client to use.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fake, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    socklen_t len = sizeof at;
    ::getsockname(fake, reinterpret_cast<sockaddr *>(&at), &len);
    // Ends a receive after two seconds, so that a client that sends nothing makes the test fail
    // instead of hang.
    timeval tv{2, 0};
    ::setsockopt(fake, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // Must not wait for the connection: this same thread plays the server and still has to answer.
    const uint64_t h = StartConnect("nick", "s3cret-pass", ntohs(at.sin_port));
    char buf[65536];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fake, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
    // The 4 header bytes and the 8 bytes after them are needed, because the answer repeats those
    // 8.
    ASSERT_GE(n, 12);
    ASSERT_EQ(buf[3], 6) << "the first datagram is a hello";
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).find("s3cret"), std::string::npos);
    // The answer is 4 + 8 + 8 + 32 = 52 bytes long. Its cookie is simply 32 letters, as nothing on
    // this side will check it.
    const std::string cookie = Datagram(73, std::string(buf + 4, 8) + std::string(8, '\0') + std::string(32, 'c'));
    ::sendto(fake, cookie.data(), cookie.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLen);
    std::string connect;
    // The client may repeat its hello, so other kinds are skipped until a connection request
    // arrives or the time-out ends the loop.
    while ((n = ::recv(fake, buf, sizeof buf, 0)) > 0)
        if (buf[3] == 1) {
            connect.assign(buf, static_cast<size_t>(n));
            break;
        }
    ::close(fake);
    // An empty text would contain no password either, and the check below would then prove
    // nothing.
    ASSERT_FALSE(connect.empty());
    // The nickname is readable in the request, which shows that a plain search would also find a
    // password sent as it is.
    EXPECT_NE(connect.find("nick"), std::string::npos);
    EXPECT_EQ(connect.find("s3cret"), std::string::npos) << "the password went out as it is";
    ts3client_stopConnection(h, "");

    // The real server lets in who knows its password, and only them.
    ASSERT_EQ(ts3server_setVirtualServerVariableAsString(Server, VIRTUALSERVER_PASSWORD, "s3cret-pass"), ERROR_ok);
    // The new password is set first and then put into effect by the flush, so both calls must come
    // before the next connection.
    ASSERT_EQ(ts3server_flushVirtualServerVariable(Server), ERROR_ok);
    const uint64_t wrong = StartConnect("wrong", "guess", Port);
    EXPECT_TRUE(WaitFor("status " + std::to_string(wrong) + " 0"));
    const uint64_t right = StartConnect("right", "s3cret-pass", Port);
    EXPECT_TRUE(WaitFor("status " + std::to_string(right) + " 4"));
    // Taken only after the last WaitFor, which locks the same mutex: std::mutex can't be locked
    // twice by one thread. The loop then checks that the refused client didn't get as far as
    // status 2.
    std::lock_guard l(gLock);
    for (const std::string &e : gEvents)
        EXPECT_NE(e, "status " + std::to_string(wrong) + " 2");
}

TEST_F(VoiceSdk, JunkDatagramsAreIgnored)
{
    // This client is connected before the junk is sent, so the test can show that an existing
    // connection survives it.
    const uint64_t a = Connect("a");
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(Port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto send = [&](const std::string &bytes) {
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    // A valid beginning of a connection request: the header with kind 1, then 8 bytes. Entries
    // that extend or cut it get past the first checks and reach the code that reads the fields.
    std::string connectHead = std::string("ZV\x01\x01", 4) + std::string(8, '\x11');
    // The two bytes 0xff 0xff announce 65535 bytes of text where a single one follows, so a length
    // believed without a check would lead to reading past the end.
    const std::vector<std::string> junk = {
        "",                                     // empty
        "hello",                                // not ours
        std::string("ZV\x02\x01", 4),           // other version
        connectHead,                            // truncated connect
        connectHead + std::string("\xff\xff", 2) + "x",  // text longer than the datagram
        std::string("ZV\x01\x02", 4) + std::string(8, '\0') + std::string(8, '\0'),  // move without a valid token
        std::string("ZV\x01\x05", 4) + std::string(8, '\x42') + std::string(2, '\0'), // bye with a guessed token
        std::string(60000, 'Z'),
    };
    for (const std::string &bytes : junk)
        send(bytes);
    ::close(fd);

    // The server still works and still has client a.
    const uint64_t b = Connect("b");
    anyID *ids = nullptr;
    ASSERT_EQ(ts3client_getChannelClientList(b, 1, &ids), ERROR_ok);
    int count = 0;
    // The list ends with a zero ID. It should hold a and b, both placed in channel 1.
    for (anyID *p = ids; *p; ++p)
        ++count;
    ts3client_freeMemory(ids);
    EXPECT_EQ(count, 2);
    anyID own = 0;
    EXPECT_EQ(ts3client_getClientID(a, &own), ERROR_ok);
}

TEST_F(VoiceSdk, TheClientLibraryStaysWhileAUserIsLeft)
{
    ClientUIFunctions cb{};
    cb.onConnectStatusChangeEvent = OnStatus;
    // SetUp was the first user and this is the second, so the library now needs two releases
    // before it stops.
    ASSERT_EQ(ts3client_initClientLib(&cb, nullptr, 0, nullptr, ""), ERROR_ok);
    const uint64_t a = Connect("a");
    ASSERT_EQ(ts3client_destroyClientLib(), ERROR_ok);  // the second user goes
    anyID own = 0;
    // The handle still works after one release, because the use taken in SetUp remains.
    EXPECT_EQ(ts3client_getClientID(a, &own), ERROR_ok);
    EXPECT_NE(own, 0);
    EXPECT_EQ(ts3client_stopConnection(a, "bye"), ERROR_ok);
    // The connection has to be reported as closed first; then the second stop below meets a
    // finished connection and gets an error instead of ERROR_ok.
    EXPECT_TRUE(WaitFor("status " + std::to_string(a) + " 0"));
    EXPECT_EQ(ts3client_stopConnection(a, "bye"), ERROR_not_connected);
}

TEST_F(VoiceSdk, ServersHoldTheirLimits)
{
    // Channel 1 is the default one, where arriving clients are placed, so it can't be deleted.
    EXPECT_EQ(ts3server_channelDelete(Server, 1, 1), ERROR_channel_is_default);
    uint64_t id = 0;
    EXPECT_EQ(ts3server_flushChannelCreation(Server, 0, &id), ERROR_parameter_invalid) << "a channel needs a name";
    EXPECT_EQ(ts3server_setChannelVariableAsInt(Server, 1, CHANNEL_CODEC, 7), ERROR_parameter_invalid);
    uint64_t other = 0;
    // The server from SetUp already holds this port, so a second one can't bind to it.
    EXPECT_EQ(ts3server_createVirtualServer(Port, "127.0.0.1", "again", "", 8, &other), ERROR_server_bind_failed);
    // The address must be numeric; a host name is refused and not looked up.
    EXPECT_EQ(ts3server_createVirtualServer(0, "localhost", "named", "", 8, &other), ERROR_server_invalid_address);

    // A full server turns the next client away.
    uint64_t small = 0;
    const int port = test::FreeUdpPort();
    ASSERT_EQ(ts3server_createVirtualServer(port, "127.0.0.1", "small", "", 1, &small), ERROR_ok);
    // From here on Connect goes to the small server, whose single place the first client takes.
    Port = port;
    Connect("first");
    uint64_t h = 0;
    ts3client_spawnNewServerConnectionHandler(0, &h);
    char *identity = nullptr;
    ts3client_createIdentity(&identity);
    const char *path[] = {""};
    ASSERT_EQ(ts3client_startConnection(h, identity, "127.0.0.1", Port, "second", path, "", ""), ERROR_ok);
    ts3client_freeMemory(identity);
    // The refused client ends at status 0, and the loop below checks that it didn't pass through
    // status 2 on the way.
    EXPECT_TRUE(WaitFor("status " + std::to_string(h) + " 0"));
    std::lock_guard l(gLock);
    for (const std::string &e : gEvents)
        EXPECT_NE(e, "status " + std::to_string(h) + " 2");
}

} // namespace
} // namespace zul
