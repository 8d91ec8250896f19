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
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul {
namespace {

std::mutex gLock;
std::vector<std::string> gEvents;

void OnStatus(uint64_t h, int status, unsigned int) {
    std::lock_guard l(gLock);
    gEvents.push_back("status " + std::to_string(h) + " " + std::to_string(status));
}
void OnMove(uint64_t h, anyID id, uint64_t from, uint64_t to, int, const char *)
{
    std::lock_guard l(gLock);
    gEvents.push_back("move " + std::to_string(h) + " " + std::to_string(id) + " " + std::to_string(from) + "->" +
                      std::to_string(to));
}

bool WaitFor(const std::string &event, int ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard l(gLock);
            for (const std::string &e : gEvents)
                if (e == event)
                    return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

class VoiceSdk : public ::testing::Test {
protected:
    void SetUp() override
    {
        gEvents.clear();
        ClientUIFunctions cb{};
        cb.onConnectStatusChangeEvent = OnStatus;
        cb.onClientMoveEvent = OnMove;
        ASSERT_EQ(ts3client_initClientLib(&cb, nullptr, 0, nullptr, ""), ERROR_ok);
        ServerLibFunctions scb{};
        ASSERT_EQ(ts3server_initServerLib(&scb, 0, nullptr), ERROR_ok);
        for (int attempt = 0; attempt < 5 && !Server; ++attempt) {
            Port = test::FreeUdpPort();
            ts3server_createVirtualServer(Port, "127.0.0.1", "test", "", 8, &Server);
        }
        ASSERT_NE(Server, 0u);
    }
    void TearDown() override
    {
        ts3server_destroyServerLib();
        ts3client_destroyClientLib();
    }
    uint64_t Connect(const std::string &nick)
    {
        uint64_t h = 0;
        EXPECT_EQ(ts3client_spawnNewServerConnectionHandler(0, &h), ERROR_ok);
        char *identity = nullptr;
        ts3client_createIdentity(&identity);
        const char *path[] = {""};
        EXPECT_EQ(ts3client_startConnection(h, identity, "127.0.0.1", Port, nick.c_str(), path, "", ""), ERROR_ok);
        ts3client_freeMemory(identity);
        EXPECT_TRUE(WaitFor("status " + std::to_string(h) + " 4"));
        return h;
    }
    uint64_t Server = 0;
    int Port = 0;
};

TEST_F(VoiceSdk, JunkDatagramsAreIgnored)
{
    const uint64_t a = Connect("a");
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(Port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto send = [&](const std::string &bytes) {
        ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    };
    std::string connectHead = std::string("ZV\x01\x01", 4) + std::string(8, '\x11');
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
    ASSERT_EQ(ts3client_initClientLib(&cb, nullptr, 0, nullptr, ""), ERROR_ok);
    const uint64_t a = Connect("a");
    ASSERT_EQ(ts3client_destroyClientLib(), ERROR_ok);  // the second user goes
    anyID own = 0;
    EXPECT_EQ(ts3client_getClientID(a, &own), ERROR_ok);
    EXPECT_NE(own, 0);
    EXPECT_EQ(ts3client_stopConnection(a, "bye"), ERROR_ok);
    EXPECT_TRUE(WaitFor("status " + std::to_string(a) + " 0"));
    EXPECT_EQ(ts3client_stopConnection(a, "bye"), ERROR_not_connected);
}

TEST_F(VoiceSdk, ServersHoldTheirLimits)
{
    EXPECT_EQ(ts3server_channelDelete(Server, 1, 1), ERROR_channel_is_default);
    uint64_t id = 0;
    EXPECT_EQ(ts3server_flushChannelCreation(Server, 0, &id), ERROR_parameter_invalid) << "a channel needs a name";
    EXPECT_EQ(ts3server_setChannelVariableAsInt(Server, 1, CHANNEL_CODEC, 7), ERROR_parameter_invalid);
    uint64_t other = 0;
    EXPECT_EQ(ts3server_createVirtualServer(Port, "127.0.0.1", "again", "", 8, &other), ERROR_server_bind_failed);
    EXPECT_EQ(ts3server_createVirtualServer(0, "localhost", "named", "", 8, &other), ERROR_server_invalid_address);

    // A full server turns the next client away.
    uint64_t small = 0;
    const int port = test::FreeUdpPort();
    ASSERT_EQ(ts3server_createVirtualServer(port, "127.0.0.1", "small", "", 1, &small), ERROR_ok);
    Port = port;
    Connect("first");
    uint64_t h = 0;
    ts3client_spawnNewServerConnectionHandler(0, &h);
    char *identity = nullptr;
    ts3client_createIdentity(&identity);
    const char *path[] = {""};
    ASSERT_EQ(ts3client_startConnection(h, identity, "127.0.0.1", Port, "second", path, "", ""), ERROR_ok);
    ts3client_freeMemory(identity);
    EXPECT_TRUE(WaitFor("status " + std::to_string(h) + " 0"));
    std::lock_guard l(gLock);
    for (const std::string &e : gEvents)
        EXPECT_NE(e, "status " + std::to_string(h) + " 2");
}

} // namespace
} // namespace zul
