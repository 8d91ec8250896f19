// A voice server and voice clients talking over 127.0.0.1: connections,
// channel moves, channel members, talk status, mute, disconnects, and the
// server's channels and codecs as the clients see them.
#include "netplay/server.h"
#include "tests/voice/voice_fixture.h"

#include <algorithm>

namespace zul::test {
namespace {

// The wanted strings must turn up in this order, but other entries may lie between them. With
// events a, x, b, wanting a, b gives true and wanting b, a gives false. An empty wanted list
// passes.
bool HasInOrder(const std::vector<std::string> &events, const std::vector<std::string> &wanted)
{
    auto it = events.begin();
    for (const std::string &w : wanted) {
        it = std::find(it, events.end(), w);
        if (it == events.end())
            return false;
        // Step past the match, so one entry cannot serve two equal wanted strings.
        ++it;
    }
    return true;
}

// Builds the "name=id" text that GetChannelClients results are compared with. The id is read at
// the time of the call, so the client must still be connected: after a disconnect ID() is 0.
std::string Member(const std::string &name, const TTS3Client &c) { return name + "=" + std::to_string(c.ID()); }

// One scenario whose steps build on each other: who is in which channel at each point decides the
// channel numbers expected in the later move events.
TEST_F(TVoiceRig, TwoClientsMeetInAChannelTalkAndLeave)
{
    StartServer();
    auto alice = MakeClient("Alice");
    auto bob = MakeClient("Bob");

    ConnectAndWait(*alice, "Alice");
    EXPECT_TRUE(HasInOrder(Log.Events(), {"Alice:connecting", "Alice:connected", "Alice:establishing",
                                          "Alice:established"}))
        << Dump();
    EXPECT_TRUE(alice->Connected());
    EXPECT_NE(alice->ID(), 0);

    ConnectAndWait(*bob, "Bob");
    // Bob's arrival reaches Alice's client in its own time, so it is awaited. Coming from channel
    // 0 means he was in no channel before.
    ASSERT_TRUE(Log.WaitForEvent("Alice:move Bob 0->1 vis0")) << Dump();
    EXPECT_NE(bob->ID(), alice->ID());
    // The comparison is exact, so the order of the members counts as well.
    EXPECT_EQ(bob->GetChannelClients(1), (std::vector<std::string>{Member("Alice", *alice), Member("Bob", *bob)}));

    // The relay's kind of channel: semi-permanent, below the default one.
    uint64_t channel = 0;
    ASSERT_TRUE(VS->CreateSemiPermanentChannel(1, channel, "77", ""));
    ASSERT_TRUE(VS->SetChannelCodec(channel, ctSpeexWideband, 5));
    // The clients learn of the channel and its codec as the server tells them.
    for (TTS3Client *c : {alice.get(), bob.get()})
        ASSERT_TRUE(WaitUntil([&] { return c->GetChannelCodec(static_cast<int32_t>(channel)).quality == 5; }));

    ASSERT_TRUE(alice->MoveToChannel(channel, "")) << alice->LastError();
    // Both clients report the same move, so only the client prefix differs between the two waits.
    const std::string aliceMoved = "move Alice 1->" + std::to_string(channel) + " vis1";
    ASSERT_TRUE(Log.WaitForEvent("Alice:" + aliceMoved)) << Dump();
    ASSERT_TRUE(Log.WaitForEvent("Bob:" + aliceMoved)) << Dump();
    // Bob's lists are read only after his own client has reported the move; Alice's event alone
    // would say nothing about what he sees.
    EXPECT_EQ(bob->GetChannelClients(channel), std::vector<std::string>{Member("Alice", *alice)});
    EXPECT_EQ(bob->GetChannelClients(1), std::vector<std::string>{Member("Bob", *bob)});

    TCodec codec = bob->GetChannelCodec(static_cast<int32_t>(channel));
    EXPECT_EQ(codec.id, 1);
    EXPECT_EQ(codec.name, "Speex Wideband (16 kHz)");
    EXPECT_EQ(codec.quality, 5);

    // An unknown channel gives no list at all, which is not the same as an empty one. LastError is
    // compared right after each failing call, because the next failure replaces the text.
    EXPECT_FALSE(bob->GetChannelClients(999));
    EXPECT_EQ(bob->LastError(), "Failed to get channel clients [999]: 768");
    EXPECT_FALSE(bob->MoveToChannel(999, ""));
    EXPECT_EQ(bob->LastError(), "Error moving to channel #999: [768 : invalid channel id]");

    ASSERT_TRUE(bob->MoveToChannel(channel, ""));
    ASSERT_TRUE(Log.WaitForEvent("Alice:move Bob 1->" + std::to_string(channel) + " vis1")) << Dump();

    // Alice speaks into an open microphone: she and Bob see her talk; with
    // her gate closed (push-to-talk released) only she sees it, as
    // "talking while disabled".
    ASSERT_TRUE(alice->OpenCaptureDevice("", ""));
    // The speaking state is set directly on Alice's connection, so no real sound is needed for the
    // talk events.
    voicesdk_SetCaptureSpeaking(alice->ServerConnctionHandlerID(), true);
    ASSERT_TRUE(Log.WaitForEvent("Alice:talk Alice 1")) << Dump();
    ASSERT_TRUE(Log.WaitForEvent("Bob:talk Alice 1")) << Dump();
    // The speaking state stays on, so closing the gate is the only change: Alice's own status goes
    // from 1 to 2, Bob's view of her from 1 to 0.
    alice->SetInputActive(false);
    EXPECT_FALSE(alice->InputActive());
    ASSERT_TRUE(Log.WaitForEvent("Alice:talk Alice 2")) << Dump();
    ASSERT_TRUE(Log.WaitForEvent("Bob:talk Alice 0")) << Dump();

    EXPECT_TRUE(bob->MuteClient(static_cast<anyID>(alice->ID())));
    EXPECT_TRUE(bob->UnmuteClient(static_cast<anyID>(alice->ID())));
    EXPECT_FALSE(bob->MuteClient(9999));
    EXPECT_EQ(bob->LastError(), "Failed to mute client id [9999]: 512");

    ASSERT_TRUE(alice->Disconnect("Game ended."));
    // The own id is already zero when Disconnect returns, before the event is waited for.
    EXPECT_EQ(alice->ID(), 0);
    ASSERT_TRUE(Log.WaitForEvent("Alice:disconnected")) << Dump();
    ASSERT_TRUE(Log.WaitForEvent("Bob:move Alice " + std::to_string(channel) + "->0 vis2")) << Dump();
    EXPECT_FALSE(alice->Connected());
    EXPECT_EQ(bob->GetChannelClients(channel), std::vector<std::string>{Member("Bob", *bob)});

    // The relay deletes a network's channel with force: whoever is still in
    // it goes back to the default channel.
    EXPECT_FALSE(VS->DeleteChannel(channel, false));
    ASSERT_TRUE(VS->DeleteChannel(channel, true));
    ASSERT_TRUE(Log.WaitForEvent("Bob:move Bob " + std::to_string(channel) + "->1 vis1")) << Dump();

    // The server going away ends Bob's connection.
    Server.reset();
    ASSERT_TRUE(Log.WaitForEvent("Bob:disconnected")) << Dump();
    EXPECT_FALSE(bob->Connected());
    // Looks for a log line of the server that mentions Alice. Searching backwards from position 0
    // matches only at the start, so this tests the "server:" prefix.
    EXPECT_TRUE(Log.WaitFor([](const auto &v) {
        return std::any_of(v.begin(), v.end(), [](const std::string &e) { return e.find("Alice") != e.npos &&
                                                                                  e.rfind("server:", 0) == 0; });
    })) << Dump();
}

TEST_F(TVoiceRig, PasswordsAndDefaultChannelPathsAreChecked)
{
    StartServer();
    uint64_t lobby = 0, sub = 0, locked = 0;
    // Parent 0 puts a channel at the top level; the id returned for Lobby then serves as the
    // parent of Sub.
    ASSERT_TRUE(VS->CreateChannel(0, lobby, "Lobby", ""));
    ASSERT_TRUE(VS->CreateChannel(lobby, sub, "Sub", ""));
    ASSERT_TRUE(VS->CreateChannel(0, locked, "Locked", "sesame"));
    // The checks below still use sub, so the refused call must leave the first channel's id in it.
    EXPECT_FALSE(VS->CreateChannel(lobby, sub, "Sub", "")) << "names are unique among siblings";

    auto carol = MakeClient("Carol");
    // The slash-separated path takes Carol straight into Sub instead of channel 1.
    ConnectAndWait(*carol, "Carol", "Lobby/Sub");
    EXPECT_EQ(carol->GetChannelClients(sub), std::vector<std::string>{Member("Carol", *carol)});

    // A wrong channel password moves nobody; the right one does.
    ASSERT_TRUE(carol->MoveToChannel(locked, "wrong"));
    ASSERT_TRUE(carol->MoveToChannel(locked, "sesame"));
    ASSERT_TRUE(Log.WaitForEvent("Carol:move Carol " + std::to_string(sub) + "->" + std::to_string(locked) +
                                 " vis1"))
        << Dump();
    // Exactly one such move proves that the attempt with the wrong password caused none.
    EXPECT_EQ(Log.CountOf("Carol:move Carol " + std::to_string(sub) + "->" + std::to_string(locked) + " vis1"), 1u);

    // With a server password, a client without it is turned away.
    VS->SetPassword("letmein");
    auto dave = MakeClient("Dave");
    // Connect succeeds here as well; the refusal arrives later as a disconnected event. The same
    // client object can then try again.
    ASSERT_TRUE(dave->Connect("127.0.0.1", Port, "", "", ""));
    ASSERT_TRUE(Log.WaitForEvent("Dave:disconnected")) << Dump();
    // This must be checked before the second attempt, which does connect.
    EXPECT_EQ(Log.CountOf("Dave:connected"), 0u);
    ASSERT_TRUE(dave->Connect("127.0.0.1", Port, "letmein", "", ""));
    ASSERT_TRUE(Log.WaitForEvent("Dave:established")) << Dump();
}

TEST_F(TVoiceRig, ChannelCodecsAreClampedAsTheServerSetsThem)
{
    StartServer();
    auto eve = MakeClient("Eve");
    ConnectAndWait(*eve, "Eve");
    // Codecs outside the range end as 2, whether too high (5) or negative (-3), while quality is
    // held within 0 to 10: 12 becomes 10 and -1 becomes 0.
    struct TCase {
        int codec, quality, wantCodec, wantQuality;
    } cases[] = {{5, 7, 2, 7}, {1, 12, 1, 10}, {0, -1, 0, 0}, {-3, 4, 2, 4}};
    for (const TCase &c : cases) {
        ASSERT_TRUE(VS->SetChannelCodec(1, c.codec, c.quality));
        // Successive rows expect different pairs, so a wait cannot be met by the state the row
        // before left behind.
        EXPECT_TRUE(WaitUntil([&] {
            TCodec got = eve->GetChannelCodec(1);
            return got.id == c.wantCodec && got.quality == c.wantQuality;
        })) << "codec " << c.codec << " quality " << c.quality;
    }
}

TEST_F(TVoiceRig, TheRelayMakesAndDeletesANetworksChannel)
{
    StartServer();
    std::unique_ptr<IServerAudioChat> relay = RelayAudioChat(VS);
    ASSERT_TRUE(relay);
    EXPECT_EQ(relay->ServerPort(), Port);
    uint64_t channel = 0;
    // Here the name and password come before the channel id that is filled in; the virtual
    // server's own method takes the id second.
    ASSERT_TRUE(relay->CreateSemiPermanentChannel(1, "12345", "", channel));
    // Codec 9 is out of range and ends as the ultra-wideband one, while quality 3 is kept.
    ASSERT_TRUE(relay->SetChannelCodec(channel, 9, 3));
    auto gina = MakeClient("Gina");
    ConnectAndWait(*gina, "Gina");
    // Gina connected after the codec was set, so it can be read without polling.
    TCodec codec = gina->GetChannelCodec(static_cast<int32_t>(channel));
    EXPECT_EQ(codec.name, "Speex Ultra-Wideband (32 kHz)");
    EXPECT_EQ(codec.quality, 3);
    ASSERT_TRUE(gina->MoveToChannel(channel, ""));
    ASSERT_TRUE(Log.WaitForEvent("Gina:move Gina 1->" + std::to_string(channel) + " vis1")) << Dump();
    ASSERT_TRUE(relay->DeleteChannel(channel, true));
    ASSERT_TRUE(Log.WaitForEvent("Gina:move Gina " + std::to_string(channel) + "->1 vis1")) << Dump();
    // The channel is gone by now, and force does not turn a missing channel into a success.
    EXPECT_FALSE(relay->DeleteChannel(channel, true));
}

TEST_F(TVoiceRig, AClientWhoseServerIsGoneKeepsNoOwnId)
{
    StartServer();
    auto frank = MakeClient("Frank");
    ConnectAndWait(*frank, "Frank");
    // Without this check, the zero expected at the end would also fit a client that never had an
    // id.
    ASSERT_NE(frank->ID(), 0);
    ASSERT_TRUE(VS->Stop());
    ASSERT_TRUE(Log.WaitForEvent("Frank:disconnected")) << Dump();
    // The library no longer knows a connection, yet the own id is cleared.
    EXPECT_FALSE(frank->Disconnect("bye"));
    EXPECT_EQ(frank->LastError(), "Error disconnecting.");
    EXPECT_EQ(frank->ID(), 0);
}

} // namespace
} // namespace zul::test
