// The hosted server's login channel: frames and payloads byte for byte, the
// credentials chain against the openssl command line, and the server's
// answers, drops and reports with real TCP peers on 127.0.0.1.
#include "netplay/server.h"
#include "foundation/AESRoutines.h"
#include "foundation/base64.h"
#include "foundation/rsamd5.h"
#include "tests/netplay/relay_fixture.h"
#include "tests/support/run_command.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

extern char** environ;

using namespace zul;
using namespace zul::test;

namespace {

// Builds a complete frame in the required order: begin, payload, seal. The result is a 12-byte
// header, the payload and a 4-byte CRC, so a frame without payload has 16 bytes. A failed seal is
// reported as a test failure, but the bytes are still returned.
std::vector<uint8_t> FrameBytes(uint16_t msgId, int64_t clientId, const std::function<void(TKEZBuffer&)>& fill)
{
    TKEZBuffer b(kServerMaxFrameSize);
    BeginServerFrame(b, msgId, clientId);
    fill(b);
    EXPECT_TRUE(SealServerFrame(b));
    return std::vector<uint8_t>(b.Buffer(), b.Buffer() + b.Size());
}

// The openssl program has to be installed on the machine that runs the tests.
std::string Openssl(std::vector<std::string> args)
{
    return RunCommand("openssl", std::move(args));
}

// Bytes are taken as unsigned, since a negative char would give a negative index into the digits.
// The digits are lower case because the result is compared directly with the server's own hex
// text.
std::string Hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s.push_back(d[c >> 4]);
        s.push_back(d[c & 15]);
    }
    return s;
}

} // namespace

TEST(ServerWire, GoldenFrames)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> built;
        std::vector<uint8_t> golden;
    };
    // Numbers are little-endian: message id, size of the whole frame, client id. The 200 frame has
    // size 0x1D = 29, which is 12 of header, 13 of payload and 4 of CRC. Its payload is port 12345
    // as 39 30, the address in the order inet_addr gives it, port 50000 as 50 C3, and the welcome
    // text in base64 with a closing zero.
    const std::vector<Case> cases = {
        {"104", FrameBytes(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }),
         {0x68, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24, 0xE9, 0xF6, 0x8B, 0x07}},
        {"200",
         FrameBytes(smAccessGranted, 7,
                    [](TKEZBuffer& b) { WriteAccessGrantedMessage(b, 12345, inet_addr("127.0.0.1"), 50000, "Hi"); }),
         {0xC8, 0x00, 0x1D, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x39, 0x30, 0x7F,
          0x00, 0x00, 0x01, 0x50, 0xC3, 0x53, 0x47, 0x6B, 0x3D, 0x00, 0xAD, 0x7A, 0x09, 0x1F}},
        {"400", FrameBytes(smAudioChatChannel, 7,
                           [](TKEZBuffer& b) { WriteAudioChatChannelMessage(b, 0x0102030405060708ull, 9987); }),
         {0x90, 0x01, 0x1A, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08,
          0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x03, 0x27, 0xA0, 0xFE, 0x01, 0x35}},
        {"keep-alive", FrameBytes(smKeepAlive, 0x1122334455667788ll, [](TKEZBuffer&) {}),
         {0xFF, 0xFF, 0x10, 0x00, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x60, 0x4D, 0x9A, 0x73}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.built, c.golden) << c.what;
        TServerDataHeader h{};
        // The check is given the golden bytes rather than the built ones, so an error shared by
        // writer and reader cannot hide.
        EXPECT_EQ(CheckServerFrame(c.golden.data(), c.golden.size(), h), feNone) << c.what;
        EXPECT_EQ(static_cast<size_t>(h.size), c.golden.size());
    }

    // 103: the payload layout, read back.
    TServerCredentialsMessage m;
    m.networkId = "N1";
    m.credentials = "QUJD";
    m.audioChatOptions = {true, 2, 0x0A};
    m.gameServerId = 1;
    m.maxNodes = 4;
    const auto f = FrameBytes(smCredentials, 9, [&](TKEZBuffer& b) { WriteCredentialsMessage(b, m); });
    // Cuts off the 12-byte header and the 4-byte CRC.
    const std::vector<uint8_t> payload(f.begin() + 12, f.end() - 4);
    // Two zero-terminated strings, one byte for the audio flag, three 32-bit numbers (2, 10 and
    // the game server's 1), and the node limit of 4 in 16 bits.
    EXPECT_EQ(payload, (std::vector<uint8_t>{'N', '1', 0, 'Q', 'U', 'J', 'D', 0, 1, 2, 0, 0, 0, 0x0A, 0, 0, 0, 1, 0,
                                             0, 0, 4, 0}));
}

TEST(ServerWire, ReceivedFrameChecks)
{
    const auto good = FrameBytes(smKeepAlive, 5, [](TKEZBuffer&) {});
    // Changes only the size field at offsets 2 and 3 and leaves the CRC bytes as they were. The
    // expected feSizeAndCRC instead of feCRC shows that the size is reported ahead of a plain CRC
    // mismatch.
    auto withSize = [&](int size) {
        auto f = good;
        f[2] = static_cast<uint8_t>(size);
        f[3] = static_cast<uint8_t>(size >> 8);
        return f;
    };
    auto badCrc = good;
    // The last byte belongs to the CRC, so size and length still agree and only the CRC comparison
    // can fail.
    badCrc.back() ^= 1;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        TServerFrameError want;
    };
    // 11 bytes is one less than the header. Sizes 12 and 15 cover the header but leave no room for
    // all four CRC bytes behind it; 16 is the least a frame can have.
    const std::vector<Case> cases = {
        {"whole", good, feNone},
        {"11 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 11), feShortHeader},
        {"size 12", withSize(12), feSizeAndCRC},
        {"size 15", withSize(15), feSizeAndCRC},
        {"size 1025", withSize(1025), feSizeAndCRC},
        {"fewer bytes than the size", std::vector<uint8_t>(good.begin(), good.end() - 1), feSizeAndCRC},
        {"CRC", badCrc, feCRC},
    };
    for (const auto& c : cases) {
        TServerDataHeader h{};
        EXPECT_EQ(CheckServerFrame(c.bytes.data(), c.bytes.size(), h), c.want) << c.what;
    }
}

TEST(ServerWire, PayloadReadsStopAtTheFrameEnd)
{
    TServerCredentialsMessage m;
    m.networkId = "net";
    m.credentials = "abc";
    const auto whole = FrameBytes(smCredentials, 1, [&](TKEZBuffer& b) { WriteCredentialsMessage(b, m); });
    // Every shorter payload, resealed so its frame is valid, fails to read.
    const size_t payloadSize = whole.size() - 16;
    // The payload has 23 bytes here: two strings of 4 with their zeros, and 15 bytes of numbers.
    // Cuts from 0 to 22 therefore end inside each field in turn, and the full length is left to
    // the check after the loop.
    for (size_t cut = 0; cut < payloadSize; ++cut) {
        TKEZBuffer b(kServerMaxFrameSize);
        BeginServerFrame(b, smCredentials, 1);
        b.Write(whole.data() + 12, cut);
        SealServerFrame(b);
        OpenServerFramePayload(b);
        TServerCredentialsMessage out;
        // The four CRC bytes lie directly behind the shortened payload. A reader that ran on into
        // them could fill up a missing node limit from the CRC and wrongly succeed, so reading has
        // to stop at the payload's end.
        EXPECT_FALSE(ReadCredentialsMessage(b, out)) << cut;
    }
    TKEZBuffer b(kServerMaxFrameSize);
    b.Write(whole.data(), whole.size());
    OpenServerFramePayload(b);
    TServerCredentialsMessage out;
    EXPECT_TRUE(ReadCredentialsMessage(b, out));
    EXPECT_EQ(out.networkId, "net");
    EXPECT_EQ(out.credentials, "abc");

    // A 200 without its welcome string's zero byte, and a short 400.
    TKEZBuffer g(kServerMaxFrameSize);
    BeginServerFrame(g, smAccessGranted, 1);
    g.WriteUInt16(1);
    g.WriteUInt32(2);
    g.WriteUInt16(3);
    // Written as raw bytes, because WriteAnsiString would add the closing zero that this case
    // needs to be absent.
    g.Write("SGk=", 4);
    SealServerFrame(g);
    OpenServerFramePayload(g);
    TServerAccessGrantedMessage granted;
    EXPECT_FALSE(ReadAccessGrantedMessage(g, granted));
    TKEZBuffer v(kServerMaxFrameSize);
    BeginServerFrame(v, smAudioChatChannel, 1);
    // Only the 8-byte channel number is written; the 2-byte port that should follow is left out.
    v.WriteUInt64(5);
    SealServerFrame(v);
    OpenServerFramePayload(v);
    TServerAudioChatChannelMessage channel;
    EXPECT_FALSE(ReadAudioChatChannelMessage(v, channel));
}

TEST(ServerWire, NothingBrokenIsSealed)
{
    // A welcome text too long for the frame is left out rather than leaving
    // a 200 without its string.
    TKEZBuffer g(kServerMaxFrameSize);
    BeginServerFrame(g, smAccessGranted, 7);
    // 900 characters grow to 1200 in base64, so whether the text fits has to be judged by its
    // encoded length.
    WriteAccessGrantedMessage(g, 1, 2, 3, std::string(900, 'w'));
    ASSERT_TRUE(SealServerFrame(g));
    OpenServerFramePayload(g);
    TServerAccessGrantedMessage m;
    EXPECT_TRUE(ReadAccessGrantedMessage(g, m));
    // The ports are still right, which shows that only the text was dropped and the fields before
    // it were kept.
    EXPECT_EQ(m.relayPort, 1);
    EXPECT_EQ(m.clientPort, 3);
    EXPECT_EQ(m.welcomeMessage, "");

    // A payload write that failed leaves the frame unsealed.
    TKEZBuffer f(kServerMaxFrameSize);
    BeginServerFrame(f, smAccessGranted, 7);
    f.WriteUInt16(1);
    f.WriteAnsiString(std::string(1100, 'x'));
    // Sealing fails because an earlier write failed, so code that fills a frame can check once at
    // the end instead of after each write.
    EXPECT_FALSE(SealServerFrame(f));
}

TEST(ServerWire, CredentialsChainMatchesOpenssl)
{
    TServerCredentialSettings settings;
    TServerCredentials c = GoodCredentials(42, "Zoë");
    c.Password = "pw";
    const std::string networkId = "5f2c9a";
    const std::string json = ServerCredentialsJSON(c);
    EXPECT_EQ(json, "{\"User\":\"zulnet\",\"Password\":\"pw\",\"Name\":\"Zo\\u00eb\",\"Country\":\"NZ\","
                    "\"Game\":\"Doom II\",\"OS\":1,\"UserID\":42}");

    const std::string encoded = EncodeServerCredentials(c, networkId, settings);
    // Base64 in lines of 76 characters broken by CR LF.
    size_t pos = 0, lines = 0;
    // Walks the text line by line. Only lines that end in a break must have 76 characters; the
    // last one may be shorter and is merely counted.
    while (true) {
        const size_t br = encoded.find("\r\n", pos);
        const std::string line = encoded.substr(pos, br == std::string::npos ? std::string::npos : br - pos);
        if (br != std::string::npos) {
            EXPECT_EQ(line.size(), 76u);
        }
        ++lines;
        if (br == std::string::npos)
            break;
        pos = br + 2;
    }
    // With a single line the length check in the loop would never have run.
    EXPECT_GT(lines, 1u);

    // The key is the MD5 hex of salt and network ID; openssl agrees on it and
    // on the cipher text of the zero-filled JSON.
    const std::string key = ServerCredentialsKey(settings, networkId);
    // The process id keeps test runs that go on at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("zulcred" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The stream is a temporary, so the file is flushed and closed at the semicolon, before
        // openssl opens it.
        std::ofstream(dir / "key.txt", std::ios::binary) << settings.Salt << networkId;
    }
    const std::string md5 = Openssl({"dgst", "-md5", "-r", (dir / "key.txt").string()});
    // With -r openssl prints the digest first and the file name after it, so the first 32
    // characters are the hex digest.
    EXPECT_EQ(md5.substr(0, 32), key);

    std::string plain = json;
    // Rounds up to whole AES blocks: 100 bytes would become 112, while 112 would stay 112 with no
    // block added. This is why openssl is called with -nopad below.
    plain.resize((plain.size() + 15) / 16 * 16, '\0');
    {
        std::ofstream(dir / "plain.bin", std::ios::binary) << plain;
    }
    // The 32 hex characters of the MD5 serve as the 32 key bytes themselves and are not decoded to
    // 16. Since openssl takes its key in hex, they are turned into hex once more, which gives 64
    // digits for AES-256. Only the first 16 characters of the IV setting are used, one block's
    // worth.
    const std::string cipher = Openssl({"enc", "-aes-256-cbc", "-nopad", "-K", Hex(key), "-iv",
                                        Hex(settings.IV.substr(0, 16)), "-in", (dir / "plain.bin").string()});
    // What the base64 wraps is the cipher text written as hex digits, not its raw bytes.
    EXPECT_EQ(Base64DecodeBytes(encoded), Hex(cipher));
    std::filesystem::remove_all(dir);

    // And back; a wrong network ID reads as empty fields.
    const TServerCredentials back = DecodeServerCredentials(encoded, networkId, settings);
    EXPECT_EQ(back.User, "zulnet");
    EXPECT_EQ(back.Password, "pw");
    EXPECT_EQ(back.Name, "Zoë");
    EXPECT_EQ(back.UserID, 42);
    // Decoding reports no error. A key from another network ID gives bytes that yield no usable
    // fields, so callers see an empty user and a user ID of 0, and have to judge by those.
    const TServerCredentials wrong = DecodeServerCredentials(encoded, "other", settings);
    EXPECT_EQ(wrong.User, "");
    EXPECT_EQ(wrong.UserID, 0);

    // The shared values are settings: another salt cannot read it.
    TServerCredentialSettings other = settings;
    other.Salt = "0123456789abcdefghijklmnopqrstuv";
    EXPECT_EQ(DecodeServerCredentials(encoded, networkId, other).User, "");
}

// ---------------------------------------------------------------------------
// The server

TEST(HostedServer, LoginGrantsAccessWithTheAddressAsSeen)
{
    auto cfg = TestServerConfig();
    cfg.WelcomeMessage = "Welcome, players";
    TRunningRelay relay(cfg);
    ASSERT_TRUE(relay.Started);
    // The report reaches the service separately from the start, so the test waits for it instead
    // of looking once.
    EXPECT_TRUE(relay.Calls.WaitForEvent("online srv1 ONLINE"));
    TTcpPeer p;
    ASSERT_TRUE(p.Connect(relay.Server->TCPPort()));
    TServerAccessGrantedMessage g;
    ASSERT_EQ(p.Login("net1", GoodCredentials(5), &g), smAccessGranted);
    EXPECT_NE(p.ClientId, 0);
    EXPECT_EQ(g.relayPort, relay.Server->RelayPort());
    // The address is compared as it stands in the socket structure, in network order, while the
    // port is sent as an ordinary number and needs ntohs on the socket's side.
    EXPECT_EQ(g.clientHost, p.Sock.LocalAddr().sin_addr.s_addr);
    EXPECT_EQ(g.clientPort, ntohs(p.Sock.LocalAddr().sin_port));
    EXPECT_EQ(Base64Decode(g.welcomeMessage), "Welcome, players");
    EXPECT_EQ(relay.Server->ConnectionCount(), 1);
    EXPECT_TRUE(relay.WaitLog("Server: Listener: User=[Player], Client authenticated."));

    // A keep-alive is answered with the connection's id.
    p.SendRaw(p.Frame(smKeepAlive, p.ClientId));
    EXPECT_EQ(p.NextMessage(), smKeepAlive);
    EXPECT_EQ(p.LastClientId, p.ClientId);
}

TEST(HostedServer, PasswordsAndTheSharedUserName)
{
    struct Case {
        const char* serverPassword;
        const char* user;
        const char* password;
        int want;
    };
    // Both the user name and the password have to match: the password is case-sensitive, as s3
    // against S3 shows, and a matching password does not help under another user name.
    const std::vector<Case> cases = {
        {"", "zulnet", "", smAccessGranted},   {"", "zulnet", "x", smAccessDenied},
        {"s3", "zulnet", "s3", smAccessGranted}, {"s3", "zulnet", "S3", smAccessDenied},
        {"s3", "zulnet", "", smAccessDenied},    {"", "other", "", smAccessDenied},
    };
    for (const auto& c : cases) {
        // Each case gets a server of its own, so connections and failed logins from one case do
        // not affect the next.
        auto cfg = TestServerConfig();
        cfg.Password = c.serverPassword;
        TRunningRelay relay(cfg);
        ASSERT_TRUE(relay.Started);
        TTcpPeer p;
        ASSERT_TRUE(p.Connect(relay.Server->TCPPort()));
        auto creds = GoodCredentials(3);
        creds.User = c.user;
        creds.Password = c.password;
        EXPECT_EQ(p.Login("net1", creds), c.want) << c.serverPassword << "/" << c.user << "/" << c.password;
        EXPECT_EQ(relay.Server->ConnectionCount(), c.want == smAccessGranted ? 1 : 0);
    }
}

TEST(HostedServer, RefusedLoginsAreLimitedAndNeverCount)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TTcpPeer p;
    ASSERT_TRUE(p.Connect(relay.Server->TCPPort()));
    auto bad = GoodCredentials(9);
    bad.User = "nobody";
    ASSERT_EQ(p.Login("net1", bad), smAccessDenied);
    EXPECT_EQ(relay.Server->ConnectionCount(), 0);
    // A second try on the same connection is allowed...
    EXPECT_EQ(p.SendCredentials("net1", GoodCredentials(9)), smAccessGranted);
    // Only the accepted login is counted, although the same connection was refused just before.
    EXPECT_EQ(relay.Server->ConnectionCount(), 1);

    // ...but not without limit.
    TTcpPeer q;
    ASSERT_TRUE(q.Connect(relay.Server->TCPPort()));
    ASSERT_EQ(q.Login("net1", bad), smAccessDenied);
    EXPECT_EQ(q.SendCredentials("net1", bad), smAccessDenied);
    // This is the third refusal on one connection, and the server closes it after answering. The
    // limit belongs to the connection: p was refused once and then let in.
    EXPECT_EQ(q.SendCredentials("net1", bad), smAccessDenied);
    EXPECT_TRUE(q.WaitClosed());
    EXPECT_TRUE(relay.WaitLog("Too many failed logins."));
    EXPECT_EQ(relay.Server->ConnectionCount(), 1);
}

TEST(HostedServer, FullAndRefusingServersAnswerOnceAndFinally)
{
    auto cfg = TestServerConfig();
    cfg.MaxConnections = 1;
    TRunningRelay relay(cfg);
    ASSERT_TRUE(relay.Started);
    TTcpPeer first;
    ASSERT_TRUE(first.Connect(relay.Server->TCPPort()));
    ASSERT_EQ(first.Login("net1", GoodCredentials(1)), smAccessGranted);

    TTcpPeer full;
    ASSERT_TRUE(full.Connect(relay.Server->TCPPort()));
    EXPECT_EQ(full.Login("net1", GoodCredentials(2)), smServerFull);
    EXPECT_TRUE(relay.WaitLog("Server full"));
    // 300 is final: credentials sent anyway end the connection.
    full.ClientId = full.LastClientId;
    full.SendRaw(full.Frame(smCredentials, full.ClientId, [](TKEZBuffer& b) {
        WriteCredentialsMessage(b, TServerCredentialsMessage{});
    }));
    EXPECT_TRUE(full.WaitClosed());

    // The one place is still taken at this point, so the answer below also shows that refusing
    // logins takes precedence over being full.
    relay.Server->SetAcceptLogins(false);
    TTcpPeer refused;
    ASSERT_TRUE(refused.Connect(relay.Server->TCPPort()));
    EXPECT_EQ(refused.Login("net1", GoodCredentials(3)), smLoginsRefused);
    // Here it is a repeated client type message that ends the connection, where the full server's
    // case used credentials. After a final answer neither is accepted.
    refused.SendRaw(refused.Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }));
    EXPECT_TRUE(refused.WaitClosed());
    EXPECT_EQ(relay.Server->ConnectionCount(), 1);
}

TEST(HostedServer, ASecondLoginReplacesTheOlderConnection)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TPlayer old;
    ASSERT_TRUE(old.Join(relay, "net1", 7));
    TPlayer other;
    ASSERT_TRUE(other.Join(relay, "net2", 7)); // same user, other network: kept
    TTcpPeer again;
    ASSERT_TRUE(again.Connect(relay.Server->TCPPort()));
    ASSERT_EQ(again.Login("net1", GoodCredentials(7)), smAccessGranted);
    // The older connection gives way and the new login stands, so a player whose line broke can
    // come back without waiting for a timeout.
    EXPECT_TRUE(old.Tcp.WaitClosed());
    EXPECT_TRUE(relay.LogHas("Dropping existing client connection..."));
    EXPECT_FALSE(other.Tcp.WaitClosed(200));
    // The new login has no UDP side, so it does not count towards the network yet, and net1 is at
    // 0 although one user is logged in.
    EXPECT_TRUE(WaitUntil([&] { return relay.Server->GetNetworkConnectionCount("net1") == 0; }));
}

TEST(HostedServer, TheSweepDropsByTime)
{
    auto cfg = TestServerConfig();
    // Apart enough that a loaded machine does not reorder the drops: the
    // players must log in and register well within the type and sync
    // limits, and the keep-alives start only after the sync drop.
    cfg.Timeouts.TypeTimeoutMs = 500;
    cfg.Timeouts.SyncTimeoutMs = 1200;
    cfg.Timeouts.PingTimeoutMs = 2500;
    // The sweep has to run much more often than the shortest limit, or drops would come late and
    // blur into one another.
    cfg.Timeouts.PollIntervalMs = 50;
    TRunningRelay relay(cfg);
    ASSERT_TRUE(relay.Started);

    TTcpPeer silent; // connects and sends nothing
    ASSERT_TRUE(silent.Connect(relay.Server->TCPPort()));
    TTcpPeer typed; // logs in but never registers its UDP side
    ASSERT_TRUE(typed.Connect(relay.Server->TCPPort()));
    ASSERT_EQ(typed.Login("net1", GoodCredentials(1)), smAccessGranted);
    TPlayer quiet; // registers but sends no keep-alive
    ASSERT_TRUE(quiet.Join(relay, "net1", 2));
    TPlayer alive; // keeps alive
    ASSERT_TRUE(alive.Join(relay, "net1", 3));

    const auto start = std::chrono::steady_clock::now();
    // The drops are awaited in the order of their limits: 500 ms for the peer that never named its
    // type, 1200 ms for the one without UDP, 2500 ms for the one without keep-alives.
    EXPECT_TRUE(silent.WaitClosed(3000));
    EXPECT_TRUE(relay.WaitLog("Dropping invalid client..."));
    EXPECT_TRUE(typed.WaitClosed(3000));
    EXPECT_TRUE(relay.WaitLog("Dropping unsychronized client..."));
    bool closed = false;
    // Each round sends one keep-alive for the player that should survive and then waits up to 100
    // ms for the quiet one to be closed. Waiting for the quiet one in a single call would let the
    // other player time out as well.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(6000)) {
        alive.Tcp.SendRaw(alive.Tcp.Frame(smKeepAlive, alive.Tcp.ClientId));
        EXPECT_EQ(alive.Tcp.NextMessage(), smKeepAlive);
        if (quiet.Tcp.WaitClosed(100)) {
            closed = true;
            break;
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_TRUE(relay.WaitLog("Dropping timed-out client..."));
    alive.Tcp.SendRaw(alive.Tcp.Frame(smKeepAlive, alive.Tcp.ClientId));
    EXPECT_EQ(alive.Tcp.NextMessage(), smKeepAlive);
    // Of the three logins to net1 only the one that kept sending is left.
    EXPECT_EQ(relay.Server->GetNetworkConnectionCount("net1"), 1);
}

TEST(HostedServer, StartStopAndTheService)
{
    // A TCP port in use: the start fails and no UDP port opens.
    TTcpServer taken;
    taken.SetLocalHost("127.0.0.1");
    // Port 0 lets the system pick a free port; LocalPort then tells which one it was, so the
    // server can be pointed at a port that is certain to be in use.
    taken.SetLocalPort("0");
    taken.SetActive(true);
    ASSERT_TRUE(taken.Listening());
    {
        auto cfg = TestServerConfig();
        cfg.TCPPort = static_cast<uint16_t>(std::stoi(taken.LocalPort()));
        TRunningRelay relay(cfg);
        EXPECT_FALSE(relay.Started);
        EXPECT_FALSE(relay.Server->Active());
        EXPECT_TRUE(relay.LogHas("Failed to start server on TCP port"));
        EXPECT_TRUE(relay.WaitLog("because its listener server failed to start."));
    }

    // Stopping with clients closes them and reports OFFLINE.
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    EXPECT_TRUE(relay.Server->Active());
    TPlayer a;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    relay.Server->Stop();
    EXPECT_TRUE(a.Tcp.WaitClosed());
    // The OFFLINE report must still get out although the server is being stopped, so stopping may
    // not discard reports that are waiting.
    EXPECT_TRUE(relay.Calls.WaitForEvent("online srv1 OFFLINE"));
    EXPECT_TRUE(relay.Server->Stopped());
    EXPECT_FALSE(relay.Server->Active());
}

TEST(HostedServer, AServerOfItsOwnRegistersOrUpdatesItsRecord)
{
    // The record's keys in the service's order; codec limits counted from 1.
    auto record = [](uint16_t tcp, uint16_t relay) {
        // The text starts without its opening brace, because an update puts the ID in front of the
        // name. Codec 2 and quality 4 in the settings appear as 3 and 5 in the record.
        return "\"Name\":\"Den\",\"Host\":\"\",\"TCPPort\":" + std::to_string(tcp) +
               ",\"RelayPort\":" + std::to_string(relay) +
               ",\"RelayType\":1,\"MaxConnections\":8,\"Password\":\"pw\",\"AudioChatEnabled\":false,"
               "\"MaxCodec\":3,\"MaxCodecQuality\":5,\"NoPlayerRooms\":true,\"FriendPrivateAccess\":false,"
               "\"FriendRooms\":true,\"AllowAudioChat\":false,\"LocalAddress\":\"127.0.0.1\",\"OS\":1,"
               "\"Version\":\"1.0\",\"AdminPort\":0,\"PingPort\":0,\"AdminPassword\":\"\",\"HidePings\":true,"
               "\"WelcomeMessage\":\"Hi\"}";
    };
    for (const char* id : {"", "srv1"}) {
        auto cfg = TestServerConfig();
        cfg.ID = id;
        cfg.Name = "Den";
        cfg.Password = "pw";
        cfg.MaxCodec = 2;
        cfg.MaxCodecQuality = 4;
        cfg.NoPlayerRooms = true;
        cfg.FriendRooms = true;
        cfg.WelcomeMessage = "Hi";
        TRunningRelay relay(cfg, false);
        auto rep = std::make_unique<TFakeReporter>(relay.Calls);
        // Must be set before Start, which takes over the reporter and registers or updates the
        // record at once.
        rep->Client = false;
        ASSERT_TRUE(relay.Server->Start(std::move(rep)));
        // Both ports are known only after the start, so the expected record can be built only now.
        const std::string body = record(relay.Server->TCPPort(), relay.Server->RelayPort());
        if (*id == 0) {
            // Read without waiting: the record has to be the first call to the service and
            // complete by the time Start returns, unlike the ONLINE report.
            EXPECT_EQ(relay.Calls.Events().at(0), "register {" + body);
            EXPECT_TRUE(relay.Server->Registered());
            // The ID that the service hands out replaces the configured one, and the later ONLINE
            // report already uses it.
            EXPECT_EQ(relay.Server->ID(), "srv-new");
            EXPECT_TRUE(relay.Calls.WaitForEvent("online srv-new ONLINE"));
        } else {
            EXPECT_EQ(relay.Calls.Events().at(0), "update {\"ID\":\"srv1\"," + body);
            EXPECT_TRUE(relay.Calls.WaitForEvent("online srv1 ONLINE"));
        }
    }
}

TEST(HostedServer, IdleServerWithoutHostAsksForAHostUpdate)
{
    auto cfg = TestServerConfig();
    // The idle limit and the sweep interval are both shortened, since the limit is only noticed
    // when a sweep comes round.
    cfg.Timeouts.HostUpdateIdleMs = 200;
    cfg.Timeouts.PollIntervalMs = 50;
    TRunningRelay relay(cfg, false);
    auto rep = std::make_unique<TFakeReporter>(relay.Calls);
    rep->Client = false; // only a server of its own updates its host
    ASSERT_TRUE(relay.Server->Start(std::move(rep)));
    EXPECT_TRUE(relay.Calls.WaitForEvent("host srv1", 2, 3000));
}

TEST(HostedServer, ASlowServiceDoesNotHoldUpTheRelay)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    // Set after the start, so the delay affects the reports about the two players and not the
    // start itself.
    relay.Reporter->DelayMs = 2000;
    TPlayer a, b;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    ASSERT_TRUE(b.Join(relay, "net1", 2)); // its report waits behind a's
    const auto t0 = std::chrono::steady_clock::now();
    a.Udp.SendPacket(relay.Server->RelayPort(), b.Udp.Node, "fast");
    EXPECT_EQ(b.Udp.RecvPayload(1000), "fast");
    // Half of the reporter's delay: a relay that waited for even one report to finish could not
    // deliver the packet in this time.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    // Reports are still to come when the server shuts down, and without this each of them would
    // take another two seconds.
    relay.Reporter->DelayMs = 0;
}
