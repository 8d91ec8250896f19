// Two headless DOSBox 0.74 instances play through the hosted server: each
// logs in over TCP, gets its own bridge, and DOSBox talks to the bridge as
// its IPX server (or, for a serial link, through its null modem on the
// bridge's inherited socket).
#include "netplay/ipxnetclient.h"
#include "tests/netplay/relay_fixture.h"
#include "tests/support/dosbox_runner.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

using namespace zul;
using namespace zul::test;

namespace {

constexpr int kDOSBoxTimeoutMs = 60000;

std::string ReadFile(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string &name, const std::string &text)
{
    std::ofstream(name, std::ios::binary) << text;
}

// A logged-in player with a bridge of the given relay type.
struct TRemotePlayer {
    TTcpPeer Tcp;
    TServerAccessGrantedMessage Granted;
    std::unique_ptr<TZULIPXNetDOSBoxClient> Bridge;

    bool Join(TRunningRelay &relay, int userId, int relayType)
    {
        if (!Tcp.Connect(relay.Server->TCPPort()))
            return false;
        if (Tcp.Login("net-e2e", GoodCredentials(userId, "Player" + std::to_string(userId)), &Granted) !=
            smAccessGranted)
            return false;
        Bridge = std::make_unique<TZULIPXNetDOSBoxClient>(relayType, "auto", "127.0.0.1", relay.Server->RelayPort(),
                                                          Granted.clientHost, Granted.clientPort, false, nullptr);
        return Bridge->Active();
    }
};

// The port of the node DOSBox reports as its own ("IPX address is
// 127:0:0:1:211:246"); 0 when it did not connect.
int OwnNodePort(const std::string &output)
{
    const std::string tag = "IPX address is ";
    const size_t at = output.find(tag);
    if (at == std::string::npos)
        return 0;
    std::istringstream in(output.substr(at + tag.size()));
    int part[6] = {};
    char colon = 0;
    for (int i = 0; i < 6; ++i)
        if (!(in >> part[i]) || (i < 5 && !(in >> colon)))
            return 0;
    return part[4] * 256 + part[5];
}

// One datagram on a socket within timeoutMs; empty when none came.
std::string ReceiveOn(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1)
        return {};
    char b[2048];
    const ssize_t n = ::recv(fd, b, sizeof b, 0);
    return n > 0 ? std::string(b, static_cast<size_t>(n)) : std::string();
}

class DOSBoxEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!DOSBoxAvailable(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(relay.Started);
    }

    TRunningRelay relay;
};

} // namespace

TEST_F(DOSBoxEndToEndTest, TwoInstancesSeeEachOtherOverIPX)
{
    TRemotePlayer players[2];
    TDOSBoxInstance dosbox[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(players[i].Join(relay, 101 + i, kIPXNetRelayIPX)) << "player " << i;
        const std::string drive = dosbox[i].Dir() + "/c";
        ASSERT_EQ(::mkdir(drive.c_str(), 0755), 0);
        // Each instance pings once both are in, and stays to answer until
        // both have pinged: the test drops GO.TXT into both drives when the
        // relay has both members, and END.TXT when both wrote DONE.TXT, however
        // far apart the instances run.
        std::string conf = "[ipx]\nipx=true\n[autoexec]\nmount c " + drive + "\nc:\nipxnet connect " +
                           players[i].Bridge->LocalHost() + " " + std::to_string(players[i].Bridge->LocalPort()) +
                           "\n:wait\nrescan\nif not exist c:\\go.txt goto wait\n";
        // Several pings, so an answer that misses one listening window (a
        // loaded machine) is heard in the next.
        for (int n = 0; n < 4; ++n)
            conf += "ipxnet ping >> c:\\ping.txt\n";
        conf += "echo done> c:\\done.txt\n:end\nrescan\nif not exist c:\\end.txt goto end\nexit\n";
        WriteFile(dosbox[i].Dir() + "/e2e.conf", conf);
    }
    for (auto &d : dosbox) {
        TDOSBoxRunOptions opt;
        opt.ConfFile = d.Dir() + "/e2e.conf";
        ASSERT_TRUE(d.Start(opt));
    }
    // Both go on even when one never joins, so its output shows why.
    WaitUntil([&] { return relay.Server->GetNetworkConnectionCount("net-e2e") == 2; }, kDOSBoxTimeoutMs / 2);
    for (auto &d : dosbox)
        WriteFile(d.Dir() + "/c/GO.TXT", "go\r\n");
    WaitUntil(
        [&] {
            struct stat st;
            return ::stat((dosbox[0].Dir() + "/c/DONE.TXT").c_str(), &st) == 0 &&
                   ::stat((dosbox[1].Dir() + "/c/DONE.TXT").c_str(), &st) == 0;
        },
        kDOSBoxTimeoutMs / 2);
    for (auto &d : dosbox)
        WriteFile(d.Dir() + "/c/END.TXT", "end\r\n");
    TDOSBoxResult result[2];
    for (int i = 0; i < 2; ++i) {
        result[i] = dosbox[i].Wait(kDOSBoxTimeoutMs);
        ASSERT_FALSE(result[i].TimedOut) << result[i].Output;
    }
    int node[2];
    for (int i = 0; i < 2; ++i) {
        node[i] = OwnNodePort(result[i].Output);
        ASSERT_NE(node[i], 0) << "instance " << i << " did not connect:\n" << result[i].Output;
    }
    EXPECT_NE(node[0], node[1]);
    for (int i = 0; i < 2; ++i) {
        const std::string ping = ReadFile(dosbox[i].Dir() + "/c/PING.TXT");
        EXPECT_NE(ping.find("Response from 127.0.0.1, port " + std::to_string(node[1 - i]) + " "), std::string::npos)
            << "instance " << i << " did not see the other's node " << node[1 - i] << ":\n"
            << ping;
        EXPECT_EQ(ping.find("port " + std::to_string(node[i]) + " "), std::string::npos)
            << "instance " << i << " heard its own ping";
    }
}

// DOSBox 0.74's null modem on an inherited socket sends, but never polls that
// socket for data (its receive state stays disconnected), so the instance
// here only writes; what it would read is checked on its socket.
TEST_F(DOSBoxEndToEndTest, SerialBytesCrossFromTheNullModem)
{
    TRemotePlayer sender, receiver;
    ASSERT_TRUE(sender.Join(relay, 201, kIPXNetRelaySerial));
    ASSERT_TRUE(receiver.Join(relay, 202, kIPXNetRelaySerial));
    ASSERT_TRUE(sender.Bridge->SerialClientConnect());
    ASSERT_TRUE(receiver.Bridge->SerialClientConnect());

    TDOSBoxInstance dosbox;
    // The reads of COM1 only give the null modem time to send before the exit.
    WriteFile(dosbox.Dir() + "/serial.conf", "[serial]\nserial1=nullmodem inhsocket:1\n[autoexec]\n"
                                             "echo hello> com1\ntype com1\ntype com1\nexit\n");
    TDOSBoxRunOptions opt;
    opt.ConfFile = dosbox.Dir() + "/serial.conf";
    opt.Args = {"-socket", "3"};
    opt.Fds = {{sender.Bridge->Socket(), 3}};
    ASSERT_TRUE(dosbox.Start(opt));

    // The receiving side's socket is where its DOSBox would read: one byte a
    // datagram, in order.
    std::string got;
    while (got.size() < 7) {
        const std::string d = ReceiveOn(receiver.Bridge->Socket(), 20000);
        ASSERT_EQ(d.size(), 1u) << "after \"" << got << "\"";
        got += d;
    }
    EXPECT_EQ(got, "hello\r\n");

    // The other way the bytes arrive on the socket DOSBox holds.
    ::send(receiver.Bridge->Socket(), "ok", 2, 0);
    TDOSBoxResult r = dosbox.Wait(kDOSBoxTimeoutMs);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_NE(r.Output.find("Serial1: Connected"), std::string::npos) << r.Output;
    std::string back;
    for (std::string d; back.size() < 2 && !(d = ReceiveOn(sender.Bridge->Socket(), 5000)).empty();)
        back += d;
    EXPECT_EQ(back, "ok");
}
