/*
 * Checks the server side of the IPX game protocol: the checksum, the packet size table, and a
 * running server that talks to two simulated games over 127.0.0.1. Each simulated game has a
 * receiving thread that parses what the server sends, answers it if told to, and appends it to a
 * list under a lock; the test thread sends packets and waits for matches in that list. The live
 * tests follow the protocol's own order, because each stage is reached through the one before:
 * setup packets that hand out player numbers, the preamble, clock synchronisation, then one bundle
 * of commands per tic.
 */
#include "netplay/rottipx.h"
#include "tests/netplay/gameserver_fixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <cstring>

using namespace zul;
using namespace zul::test;

TEST(ROTTIPX, ChecksumIsCRC16ARC)
{
    // The nine digits are the customary check input for CRC variants, and 0xBB3D is the published
    // result for ARC, so a wrong polynomial, start value or bit order shows up here.
    const std::string check = "123456789";
    EXPECT_EQ(ROTTCRC16(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xBB3D);
    EXPECT_EQ(ROTTCRC16(nullptr, 0), 0);
    // A reflected CRC without final inversion leaves 0 over data and its
    // own little-endian CRC.
    uint8_t d[34] = {12, 0, 0, 0, 0x34, 0x12, 0, 0, 2, 5, 'A'};
    // Only the first 32 bytes are summed; the last two are kept for the CRC, low byte first, the
    // order in which it also travels in packets.
    const uint16_t crc = ROTTCRC16(d, 32);
    d[32] = static_cast<uint8_t>(crc);
    d[33] = static_cast<uint8_t>(crc >> 8);
    EXPECT_EQ(ROTTCRC16(d, 34), 0);
}

TEST(ROTTIPX, PacketSizes)
{
    // Pairs of type and size, where 0 marks types the function does not know and must log. Types 7
    // and 13 are among those, although both occur in the live traffic below.
    const std::pair<int, int> table[] = {{1, 16},  {2, 12},  {3, 12},  {4, 44},  {5, 8},   {6, 8},   {8, 12},
                                         {10, 8},  {11, 8},  {12, 11}, {15, 20}, {16, 20}, {17, 296}, {18, 2},
                                         {19, 8},  {20, 8},  {21, 28}, {22, 273}, {23, 8}, {24, 8},  {25, 8},
                                         {0, 0},   {7, 0},   {9, 0},   {13, 0},  {14, 0},  {26, 0},  {255, 0}};
    for (auto [type, size] : table) {
        std::string logged;
        EXPECT_EQ(ROTTPacketSize(static_cast<uint8_t>(type), [&](const std::string& m) { logged = m; }), size)
            << type;
        if (size == 0)
            EXPECT_EQ(logged, "Unhandled packet type in GetPacketSize type=" + std::to_string(type));
        else
            EXPECT_EQ(logged, "");
    }
}

namespace {

// The top byte is made unsigned before the shift, since shifting 0x80 or more by 24 would overflow
// an int. FF FF FF FF reads as -1, the counter of setup packets.
int32_t LE32(const uint8_t* p)
{
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
// The result is signed, so a CRC read with it has to be cast back to uint16_t before it is
// compared, as Run does.
int16_t LE16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
void Put32(uint8_t* p, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

const TIPAddress kServer = TIPAddress::FromBytes("\x01\x01\x01\x01\x01\x01");

// One packet from the server as a game sees it.
struct TIn {
    std::vector<uint8_t> raw;
    int32_t counter = 0;
    // Everything between the counter and the trailing zero.
    std::vector<uint8_t> payload;
    // Decided by the packet's length and the stage of the game, because setup packets carry
    // neither a type byte nor a CRC.
    bool setup = false;
    // Game packets: the data without the CRC, and whether the CRC holds.
    std::vector<uint8_t> data;
    bool crcOk = false;
    // Returns 0 for setup packets and for packets too short to hold data, so a test for a real
    // type never matches them.
    uint8_t type() const { return data.empty() ? 0 : data[0]; }
    // Words count from 0: origin, player, command, extra, count. There is no range check, so look
    // at setup first, as IsSetup does.
    int16_t setupWord(int i) const { return LE16(payload.data() + 2 * i); }
};

// A Rise of the Triad game on 127.0.0.1: records what the server sends and,
// when asked, answers clock synchronisation and plays a command per tic.
class TFakeGame {
public:
    TFakeGame(TRunningRelay& relay, char mark) : FRelay(relay), Mark(mark) {}
    // The thread uses the members of this object, so it must have ended before they are destroyed;
    // destroying a std::thread that is still joinable would also terminate the program.
    ~TFakeGame() { StopListening(); }

    // The receiving thread starts only once the login has succeeded. A game cannot be joined a
    // second time, because FStop stays set after StopListening and a new thread would leave its
    // loop at once.
    bool Join(const std::string& net, int userId, int16_t maxNodes)
    {
        if (!P.Join(FRelay, net, userId, 1, maxNodes))
            return false;
        FThread = std::thread([this] { Run(); });
        return true;
    }
    // May be called twice, by a test and again by the destructor; the second call finds no thread
    // to join.
    void StopListening()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
    }

    void SendRaw(const uint8_t* data, size_t n) { P.Udp.SendTo(FRelay.Server->RelayPort(), data, n); }
    // Sends five little-endian words: origin 1, player, command and two zeros. Only the low bytes
    // are filled in, so player and command must lie between 0 and 255. Counter -1 and the absent
    // CRC are what tell a setup packet from a game packet.
    void SendSetup(int16_t player, int16_t command)
    {
        uint8_t d[10] = {};
        d[0] = 1;
        d[2] = static_cast<uint8_t>(player);
        d[4] = static_cast<uint8_t>(command);
        SendPacket(-1, d, sizeof d, false);
    }
    // Lays out a 30-byte IPX header, the counter, the data, the optional CRC and four closing
    // bytes. 20 bytes of data with a CRC thus make 60. The CRC covers the data alone, not the
    // counter.
    void SendPacket(int32_t counter, const uint8_t* data, size_t size, bool crc = true, bool damage = false)
    {
        // The vector starts out zeroed, which supplies the four closing bytes without writing
        // them.
        std::vector<uint8_t> p(kIPXHeaderSize + 4 + size + (crc ? 2 : 0) + 4);
        TIPXHeader h;
        h.length = static_cast<uint16_t>(p.size());
        h.dest = {0, kServer, kROTTSocket};
        h.src = {0, P.Udp.Node, kROTTSocket};
        WriteIPXHeader(p.data(), h);
        Put32(p.data() + 30, counter);
        std::memcpy(p.data() + 34, data, size);
        if (crc) {
            uint16_t c = ROTTCRC16(data, size);
            // Flipping fixed bits changes whatever value was computed, so a damaged packet can
            // never pass by chance.
            if (damage)
                c ^= 0x5555;
            p[34 + size] = static_cast<uint8_t>(c);
            p[35 + size] = static_cast<uint8_t>(c >> 8);
        }
        SendRaw(p.data(), p.size());
    }
    // The tic stands both in the command at offset 4 and in the packet's counter. Mark lets a test
    // see whose command ended up where in a bundle.
    void SendCommand(int32_t time, bool damage = false)
    {
        uint8_t d[8] = {5, static_cast<uint8_t>(Mark)};
        Put32(d + 4, time);
        SendPacket(time, d, sizeof d, true, damage);
    }

    // Waits for the first packet after index from that matches; its index
    // or -1.
    int WaitFor(const std::function<bool(const TIn&)>& match, size_t from = 0, int timeoutMs = 5000)
    {
        // The match function runs while FLock is held, so it must not call At, Count or All: they
        // take the same mutex, which is not recursive.
        std::unique_lock lock(FLock);
        int found = -1;
        // The condition is tried before any waiting, so packets that came in earlier count too,
        // and a timeout of 0 is a plain look at the list.
        FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (size_t i = from; i < FIn.size(); ++i)
                if (match(FIn[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            return false;
        });
        return found;
    }
    // Returns a copy, as the receiving thread may reallocate the list at any moment. The index
    // must be valid; a -1 from WaitFor has to be caught before it gets here.
    TIn At(int i)
    {
        std::lock_guard lock(FLock);
        return FIn[static_cast<size_t>(i)];
    }
    size_t Count()
    {
        std::lock_guard lock(FLock);
        return FIn.size();
    }
    std::vector<TIn> All()
    {
        std::lock_guard lock(FLock);
        return FIn;
    }

    TGamePlayer P;
    std::atomic<bool> AutoSync{false};
    std::atomic<bool> AutoPlay{false};
    // A command the game leaves out until it has been asked for it this
    // many times.
    std::atomic<int32_t> SkipTime{INT_MIN};
    // Goes down by one for each request that is ignored; at 0 the command at SkipTime is played
    // like the others.
    std::atomic<int> SkipAsks{0};

private:
    void Run()
    {
        uint8_t b[kIPXMaxPacketSize];
        while (!FStop) {
            const int n = P.Udp.Recv(b, sizeof b, 20);
            // 38 is header, counter and closing bytes with nothing between them. Below that, or
            // after a receive that brought nothing, the payload's end would lie before its start.
            if (n < 38)
                continue;
            TIn in;
            in.raw.assign(b, b + n);
            in.counter = LE32(b + 30);
            in.payload.assign(b + 34, b + n - 4);
            // Length alone is not enough: a setup packet has 30 + 4 + 10 + 4 = 48 bytes, but so
            // has a game packet with 8 bytes of data and a CRC. Once command 5 has been seen, 48
            // bytes mean a game packet.
            in.setup = !FSetupDone && n == 48;
            if (!in.setup && in.payload.size() >= 2) {
                in.data.assign(in.payload.begin(), in.payload.end() - 2);
                in.crcOk = ROTTCRC16(in.data.data(), in.data.size()) == static_cast<uint16_t>(LE16(&*(in.payload.end() - 2)));
            }
            if (in.setup && in.setupWord(2) == 5)
                FSetupDone = true;
            // Must come before the packet is moved into the list. It also means that a reply has
            // already been sent when a test first sees the packet it answers.
            if (!in.setup)
                Answer(in);
            {
                std::lock_guard lock(FLock);
                FIn.push_back(std::move(in));
            }
            FChanged.notify_all();
        }
    }
    void Answer(const TIn& in)
    {
        if (AutoSync && in.type() == 7 && in.data.size() >= 8) {
            const int32_t phase = LE32(in.data.data() + 4);
            // These phases are answered by sending the same number back. Others get no reply, such
            // as the 99 that a waiting player receives.
            if ((phase >= 0 && phase <= 3) || phase == 6) {
                uint8_t d[48] = {7};
                Put32(d + 4, phase);
                SendPacket(0, d, sizeof d);
            }
        }
        if (!AutoPlay)
            return;
        auto play = [&](int32_t t) {
            if (t == SkipTime && SkipAsks > 0)
                return;
            SendCommand(t);
        };
        if (in.type() == 2 && in.data.size() >= 9) {
            const int32_t t = LE32(in.data.data() + 4);
            // A request that starts at the held tic is ignored whole and counted. If the held tic
            // lies further inside a longer request, play leaves out just that tic and the count
            // stays as it is.
            if (t == SkipTime && SkipAsks > 0) {
                --SkipAsks;
                return;
            }
            for (int i = 0; i < in.data[8]; ++i)
                play(t + i);
        } else if (in.type() == 12 && in.data.size() >= 9) {
            // A bundle for tic t calls forth the command for t + 1, so play keeps itself going
            // once the requests of type 2 have started it.
            play(LE32(in.data.data() + 4) + 1);
        }
    }

    TRunningRelay& FRelay;
    char Mark;
    std::atomic<bool> FStop{false};
    // Needs no lock, since only the receiving thread reads and writes it.
    bool FSetupDone = false;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TIn> FIn;
};

bool IsSetup(const TIn& in, int command)
{
    return in.setup && in.setupWord(2) == command;
}

class ROTTServer : public ::testing::Test {
protected:
    // The server is started by hand because the factory has to be in place first. Both games join
    // with a node limit of 2, the count that the setup packets then carry.
    void SetUp() override
    {
        Relay.Server->GameServerFactory = CreateIPXGameServer;
        ASSERT_TRUE(Relay.Server->Start(std::make_unique<TFakeReporter>(Relay.Calls)));
        ASSERT_TRUE(A.Join("rott", 1, 2));
        ASSERT_TRUE(B.Join("rott", 2, 2));
    }
    // Both games announce themselves and confirm their numbers.
    void FindPlayers()
    {
        ASSERT_GE(A.WaitFor([](const TIn& in) { return IsSetup(in, 1); }), 0);
        // Player 0 means that the game has no number yet. A finishes its whole exchange before B
        // announces itself, which fixes A as player 1 and B as player 2.
        A.SendSetup(0, 2);
        const int three = A.WaitFor([](const TIn& in) { return IsSetup(in, 3); });
        ASSERT_GE(three, 0);
        EXPECT_EQ(A.At(three).setupWord(1), 1);
        A.SendSetup(1, 4);
        B.SendSetup(0, 2);
        ASSERT_GE(B.WaitFor([](const TIn& in) { return IsSetup(in, 3) && in.setupWord(1) == 2; }), 0);
        B.SendSetup(2, 4);
        ASSERT_GE(A.WaitFor([](const TIn& in) { return IsSetup(in, 5); }), 0);
        ASSERT_GE(B.WaitFor([](const TIn& in) { return IsSetup(in, 5); }), 0);
    }
    // Preamble and clock synchronisation up to the first bundle.
    void StartGame()
    {
        FindPlayers();
        // Set before the start packet goes out, because the server expects answers about the
        // clocks soon after it.
        A.AutoSync = B.AutoSync = true;
        A.AutoPlay = B.AutoPlay = true;
        uint8_t start[20] = {16, 'S'};
        A.SendPacket(0, start, sizeof start);
        ASSERT_TRUE(Relay.WaitLog("Packet Server started", 15000));
        ASSERT_GE(A.WaitFor([](const TIn& in) { return in.type() == 12; }, 0, 5000), 0);
    }

    // Declared before the games, so it is destroyed after them; they hold a reference to it and
    // their threads may send to it until they are joined.
    TRunningRelay Relay{TestServerConfig(), false};
    TFakeGame A{Relay, 'A'};
    TFakeGame B{Relay, 'B'};
};

} // namespace

TEST_F(ROTTServer, FindsThePlayersByBroadcast)
{
    // The first call, byte by byte: broadcast from the server's node on the
    // game's socket, counter -1, origin 0, player 0, command 1, extra 0,
    // count 2, then the trailing zero.
    const int first = A.WaitFor([](const TIn& in) { return IsSetup(in, 1); });
    ASSERT_GE(first, 0);
    const std::vector<uint8_t> golden = {
        0xFF, 0xFF, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0x88, 0x2A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x88, 0x2A, 0xFF, 0xFF,
        0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(A.At(first).raw, golden);
    // Repeated each second while nobody answers.
    ASSERT_GE(A.WaitFor([](const TIn& in) { return IsSetup(in, 1); }, static_cast<size_t>(first) + 1, 2500), 0);

    A.SendSetup(0, 2);
    const int found = B.WaitFor([](const TIn& in) { return IsSetup(in, 6); });
    ASSERT_GE(found, 0);
    EXPECT_EQ(B.At(found).setupWord(1), 1);
    EXPECT_EQ(static_cast<uint16_t>(B.At(found).setupWord(3)), 0x6401);
    EXPECT_EQ(B.At(found).setupWord(4), 2);
    const int three = A.WaitFor([](const TIn& in) { return IsSetup(in, 3); });
    ASSERT_GE(three, 0);
    EXPECT_EQ(A.At(three).setupWord(1), 1);
    // Announcing again keeps the number and uses up no other.
    A.SendSetup(0, 2);
    ASSERT_GE(A.WaitFor([](const TIn& in) { return IsSetup(in, 3); }, static_cast<size_t>(three) + 1), 0);
    A.SendSetup(1, 4);
    EXPECT_TRUE(Relay.WaitLog("Finished Player 1"));
    B.SendSetup(0, 2);
    ASSERT_GE(B.WaitFor([](const TIn& in) { return IsSetup(in, 3) && in.setupWord(1) == 2; }), 0);
    // Wrong number in the confirmation: logged, still counted.
    B.SendSetup(5, 4);
    EXPECT_TRUE(Relay.WaitLog("Received Incorrect player number"));
    EXPECT_TRUE(Relay.WaitLog("Finished Player 2"));

    const int five = A.WaitFor([](const TIn& in) { return IsSetup(in, 5); }, 0, 3000);
    ASSERT_GE(five, 0);
    EXPECT_EQ(A.At(five).counter, 0);
    EXPECT_EQ(A.At(five).setupWord(1), 2);
    EXPECT_EQ(A.At(five).setupWord(4), 2);
    EXPECT_TRUE(Relay.WaitLog("ROTTNET: NETWORK GAME"));
    // Once: no further calls or announcements.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    int fives = 0;
    for (const TIn& in : A.All())
        fives += IsSetup(in, 5);
    EXPECT_EQ(fives, 1);
    for (size_t i = static_cast<size_t>(five) + 1; i < A.Count(); ++i)
        EXPECT_FALSE(A.At(static_cast<int>(i)).setup);
}

TEST_F(ROTTServer, PassesThePreambleAndServesBundles)
{
    FindPlayers();
    // Game description from player 2 goes to player 1 with a CRC and the
    // server's counter.
    uint8_t desc[20] = {15, 'D', 'E', 'S', 'C'};
    B.SendPacket(0, desc, sizeof desc);
    const int d = A.WaitFor([](const TIn& in) { return in.type() == 15; });
    ASSERT_GE(d, 0);
    const TIn got = A.At(d);
    // The 40 bytes around the data are the header's 30, the counter's 4, the CRC's 2 and the
    // closing 4.
    EXPECT_EQ(got.raw.size(), 20u + 40u);
    EXPECT_EQ(got.counter, 1);
    EXPECT_TRUE(got.crcOk);
    EXPECT_EQ(got.data, std::vector<uint8_t>(desc, desc + 20));
    EXPECT_TRUE(Relay.WaitLog("Received GameDescription from player#1"));
    // A damaged one is not passed on.
    B.SendPacket(0, desc, sizeof desc, true, true);
    // Start: to both players, then the clocks are set.
    A.AutoSync = B.AutoSync = true;
    A.AutoPlay = B.AutoPlay = true;
    uint8_t start[20] = {16, 'S'};
    A.SendPacket(0, start, sizeof start);
    ASSERT_GE(B.WaitFor([](const TIn& in) { return in.type() == 16; }), 0);
    // The timeout of 0 only searches what has arrived; the damaged packet was sent before the
    // start packet that B has just received.
    EXPECT_EQ(A.WaitFor([](const TIn& in) { return in.type() == 15; }, static_cast<size_t>(d) + 1, 0), -1);
    ASSERT_TRUE(Relay.WaitLog("SetTime: player#0", 10000));
    ASSERT_TRUE(Relay.WaitLog("SetTime: player#1", 10000));
    ASSERT_TRUE(Relay.WaitLog("SetTime: Start packets sent", 5000));
    // Player 2 hears that player 1 synchronises first.
    const int wait = B.WaitFor([](const TIn& in) { return in.type() == 7 && LE32(in.data.data() + 4) == 99; });
    ASSERT_GE(wait, 0);
    // Offset 8 holds the player being synchronised, counted from 0 as in the log lines, so player
    // 1 appears as 0.
    EXPECT_EQ(LE32(B.At(wait).data.data() + 8), 0);
    const int st = A.WaitFor([](const TIn& in) { return in.type() == 13; });
    ASSERT_GE(st, 0);
    EXPECT_EQ(A.At(st).data.size(), 48u);
    const int32_t startTime = LE32(A.At(st).data.data() + 8);

    // Bundles: type 12, the time, two players, each one's command.
    const int first = A.WaitFor([](const TIn& in) { return in.type() == 12; });
    ASSERT_GE(first, 0);
    const TIn bundle = A.At(first);
    const int32_t t0 = LE32(bundle.data.data() + 4);
    EXPECT_GE(t0, startTime + 69);
    EXPECT_LE(t0, startTime + 71);
    // Nine bytes of head with the time at 4 and the player count at 8, then 8 bytes per command,
    // then two zeros: 9 + 2 * 8 + 2 = 27. The commands start at 9 and 17, and each repeats the
    // time four bytes in, at 13 and 21.
    uint8_t golden[27] = {12, 0, 0, 0, 0, 0, 0, 0, 2, 5, 'A', 0, 0, 0, 0, 0, 0, 5, 'B', 0, 0, 0, 0, 0, 0, 0, 0};
    Put32(golden + 4, t0);
    Put32(golden + 13, t0);
    Put32(golden + 21, t0);
    EXPECT_EQ(bundle.data, std::vector<uint8_t>(golden, golden + 27));
    EXPECT_TRUE(bundle.crcOk);
    // Later bundles follow tic by tic.
    const int later = A.WaitFor([&](const TIn& in) { return in.type() == 12 && LE32(in.data.data() + 4) == t0 + 5; });
    EXPECT_GE(later, 0);

    // A bundle asked for again comes back inside a several-bundles packet;
    // one not yet made, or whose slot has been reused, brings nothing.
    uint8_t ask[12] = {2};
    Put32(ask + 4, t0);
    ask[8] = 2;
    size_t mark = A.Count();
    A.SendPacket(0, ask, sizeof ask);
    const int several = A.WaitFor([](const TIn& in) { return in.type() == 3; }, mark);
    ASSERT_GE(several, 0);
    const TIn s = A.At(several);
    // The bundles follow a 9-byte head, so the second starts at 9 + 27 = 36 and its time stands at
    // 40.
    ASSERT_GE(s.data.size(), 9u + 2 * 27u);
    EXPECT_EQ(LE32(s.data.data() + 4), t0);
    EXPECT_EQ(s.data[8], 2);
    EXPECT_EQ(std::vector<uint8_t>(s.data.begin() + 9, s.data.begin() + 36), bundle.data);
    EXPECT_EQ(s.data[36], 12);
    EXPECT_EQ(LE32(s.data.data() + 40), t0 + 1);
    mark = A.Count();
    Put32(ask + 4, t0 + 100000);
    A.SendPacket(0, ask, sizeof ask);
    // A time 256 tics back has the same low byte as t0, so a server that chose a bundle by slot
    // without comparing its time could send the wrong one.
    Put32(ask + 4, t0 - 256);
    A.SendPacket(0, ask, sizeof ask);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(A.WaitFor([](const TIn& in) { return in.type() == 3; }, mark, 0), -1);

    // Player 2 holds back a command: asked again 11 tics later and again
    // after 11 more; the bundle waits for it.
    int32_t latest = t0;
    for (const TIn& in : A.All())
        if (in.type() == 12)
            latest = std::max(latest, LE32(in.data.data() + 4));
    // Thirty tics ahead of the newest bundle, so that B has not yet played this tic when the skip
    // takes effect.
    const int32_t held = latest + 30;
    // The count is set before the tic: play is already running, and with a count of 0 the held
    // command would go out as usual.
    B.SkipAsks = 2;
    B.SkipTime = held;
    auto asked = [&](size_t from) {
        return B.WaitFor([&](const TIn& in) { return in.type() == 2 && LE32(in.data.data() + 4) == held; }, from);
    };
    const int ask1 = asked(0);
    ASSERT_GE(ask1, 0);
    EXPECT_EQ(B.At(ask1).data.size(), 12u);
    EXPECT_EQ(B.At(ask1).data[8], 1);
    const int ask2 = asked(static_cast<size_t>(ask1) + 1);
    ASSERT_GE(ask2, 0);
    // The first two requests bring the count from 2 to 0 unanswered; this third one is answered
    // and releases the bundle.
    const int ask3 = asked(static_cast<size_t>(ask2) + 1);
    ASSERT_GE(ask3, 0);
    const int heldBundle = A.WaitFor([&](const TIn& in) { return in.type() == 12 && LE32(in.data.data() + 4) == held; });
    ASSERT_GE(heldBundle, 0);
    EXPECT_EQ(A.At(heldBundle).data[18], 'B');

    // A new game description during play ends this game's serving.
    A.AutoPlay = B.AutoPlay = false;
    A.SendPacket(0, desc, sizeof desc);
    EXPECT_TRUE(Relay.WaitLog("Packet Server stopped"));
    mark = A.Count();
    B.SendPacket(0, desc, sizeof desc);
    EXPECT_GE(A.WaitFor([](const TIn& in) { return in.type() == 15; }, mark), 0);
}

TEST_F(ROTTServer, EndsWhenThePlayersLeave)
{
    StartGame();
    // The threads stop first, so that they no longer read the games' sockets while the players
    // leave.
    A.StopListening();
    B.StopListening();
    A.P.Leave();
    B.P.Leave();
    EXPECT_TRUE(Relay.WaitLog("has no more connections and has been removed", 10000));
    EXPECT_TRUE(Relay.WaitLog("ROTTNET: Standalone server shutdown", 5000));
    EXPECT_TRUE(Relay.LogHas("ROTTNET: I_ShutdownTimer: Timer Stopped"));
}
