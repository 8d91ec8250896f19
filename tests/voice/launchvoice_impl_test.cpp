// The push-to-talk hook a launch gets: the trigger's messages reach the
// launch on the GUI thread's dispatch, until the hook is freed.
#include "voice/launchvoice_impl.h"

#include "platform/hooks.h"
#include "tests/support/free_udp_port.h"
#include "tests/support/temp_dir.h"
#include "tests/voice/hook_key.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <string>
#include <vector>

using namespace zul;
using zul::test::Key;

namespace {

// Resetting in TearDown also covers a test that an ASSERT ends halfway through a case.
class LaunchPushToTalk : public ::testing::Test {
protected:
    void TearDown() override { ResetHooks(); }
};

} // namespace

TEST_F(LaunchPushToTalk, TriggerPressAndReleaseReachTheLaunchUntilTheHookIsFreed)
{
    struct TCase {
        const char *what;
        bool useMouse;
        int code;
        std::function<void(bool down)> press;
    } cases[] = {
        {"key", false, 'T', [](bool down) { FeedKeyEvent(Key('T', down)); }},
        {"middle button", true, 2, [](bool down) { FeedMouseEvent(down ? WM_MBUTTONDOWN : WM_MBUTTONUP); }},
    };
    for (const TCase &c : cases) {
        // Declared before the hook, which holds a reference to it: locals go in reverse order, so
        // the hook is freed first even when an ASSERT returns early.
        std::vector<std::string> seen;
        auto hook = CreateLaunchPushToTalkHook(c.useMouse, c.code, [&](bool start) { seen.push_back(start ? "start" : "stop"); });
        ASSERT_TRUE(hook) << c.what;
        c.press(true);
        // Nothing before the GUI thread dispatches.
        EXPECT_TRUE(seen.empty()) << c.what;
        DispatchPostedMessages();
        c.press(false);
        DispatchPostedMessages();
        EXPECT_EQ(seen, (std::vector<std::string>{"start", "stop"})) << c.what;
        // Freeing the hook ends the watching: the press that follows adds nothing, and seen stays
        // at the two entries from before.
        hook.reset();
        c.press(true);
        DispatchPostedMessages();
        EXPECT_EQ(seen.size(), 2u) << c.what;
        ResetHooks();
    }
    // No trigger chosen: no hook.
    EXPECT_EQ(CreateLaunchPushToTalkHook(false, -1, [](bool) {}), nullptr);
}

// A hosting launch's voice server lets in only clients with the room's key.
TEST(LaunchVoiceServer, OnlyClientsWithTheAdmissionKeyGetIn)
{
    zul::test::TTempFolder dir;
    TTS3LaunchVoiceServer server(dir.File("zulclient.conf"));
    ASSERT_TRUE(server.Initialize());
    // The clients below build their key from a text in the same way, so equal texts must give
    // equal keys: "net-1" matches and "net-2" does not.
    server.SetAdmissionKey(VoiceAdmissionKey("net-1"));
    IServerAudioChat *relay = nullptr;
    int port = 0;
    // Another process can take the free port before the server binds it. That failure arrives as
    // an exception, so up to five fresh ports are tried.
    for (int attempt = 0; attempt < 5 && !relay; ++attempt) {
        port = zul::test::FreeUdpPort();
        try {
            relay = server.CreateVirtualServer(static_cast<uint16_t>(port), "127.0.0.1", "test", "AudioChat", 32);
        } catch (const std::exception &) {
            relay = nullptr;
        }
    }
    ASSERT_NE(relay, nullptr);
    struct TCase {
        std::string key;
        bool admitted;
    } cases[] = {{"", false}, {VoiceAdmissionKey("net-2"), false}, {VoiceAdmissionKey("net-1"), true}};
    for (const TCase &c : cases) {
        TTS3LaunchVoiceClient client("player", "");
        ASSERT_TRUE(client.Initialize());
        // The waiting loop merely sleeps and dispatches nothing, so the callbacks come from
        // another thread; hence the atomic.
        std::atomic<int> state{0};  // 1 established, 2 disconnected
        client.OnConnectionEstablished = [&] { state = 1; };
        client.OnDisconnected = [&] { state = 2; };
        // Connect succeeds even with a wrong key. The refusal comes later, through OnDisconnected.
        ASSERT_TRUE(client.Connect("127.0.0.1", static_cast<uint16_t>(port), c.key, "", ""));
        // Waits at most 300 times 20 ms, about six seconds. If neither callback comes, state stays
        // 0 and matches neither expected value.
        for (int i = 0; i < 300 && state == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(state, c.admitted ? 1 : 2) << c.key;
        // A refused client is already disconnected, so this is for the admitted one.
        if (client.Connected())
            client.Disconnect("");
    }
}
