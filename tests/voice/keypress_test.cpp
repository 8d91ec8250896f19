// Push-to-talk: the capture of a key or mouse button, the trigger's start
// and stop messages, and how a receiver opens and closes the microphone.
#include "core/clientconfig.h"
#include "platform/hooks.h"
#include "tests/support/temp_dir.h"
#include "voice/config_ptt.h"
#include "voice/keypress.h"
#include "voice/ts3client.h"

#include <gtest/gtest.h>

namespace zul::test {
namespace {

// Records every dispatched message.
class TMessages {
public:
    TMessages()
    {
        FHook = AddAppMessageHook([this](const TMessage &m, bool &) { All.push_back(m); });
    }
    ~TMessages() { RemoveAppMessageHook(FHook); }
    std::vector<TMessage> All;
    std::vector<uint32_t> Take()
    {
        DispatchPostedMessages();
        std::vector<uint32_t> ids;
        for (const TMessage &m : All)
            ids.push_back(m.message);
        All.clear();
        return ids;
    }

private:
    int FHook;
};

THookKeyInput Key(uint32_t vk, bool down, bool repeat = false)
{
    THookKeyInput k;
    k.vkCode = vk;
    k.down = down;
    k.repeat = repeat;
    return k;
}

// Declared first: in a process of its own or before the other tests, no
// trigger has registered its messages yet.
TEST(PushToTalk, BeforeAnyTriggerNoMessageOpensTheMicrophone)
{
    if (ZULPushToTalkStartMessage() != 0)
        GTEST_SKIP() << "a trigger was made earlier in this process";
    TTS3Client client("x", "", {}, "");
    ASSERT_TRUE(client.Initialize());
    client.SetInputActive(false);
    for (uint32_t id : {0u, 0xC000u, 0xC001u, 0xC123u})
        EXPECT_FALSE(HandlePushToTalkMessage({id, 1, 2}, true, &client)) << id;
    EXPECT_FALSE(client.InputActive());
}

TEST(PushToTalk, CaptureTakesTheFirstKeyOrButton)
{
    ResetHooks();
    struct TCase {
        const char *what;
        std::function<void()> feed;
        bool captured;
        int key, mouse;
    } cases[] = {
        {"Esc", [] { FeedKeyEvent(Key(VK_ESCAPE, true)); }, true, 27, -1},
        {"Enter", [] { FeedKeyEvent(Key(VK_RETURN, true)); }, true, 13, -1},
        {"letter T", [] { FeedKeyEvent(Key('T', true)); }, true, 'T', -1},
        {"right button", [] { FeedMouseEvent(WM_RBUTTONDOWN); }, true, -1, 1},
        {"middle button", [] { FeedMouseEvent(WM_MBUTTONDOWN); }, true, -1, 2},
        {"mouse move", [] { FeedMouseEvent(WM_MOUSEMOVE, 10, 20); }, false, -1, -1},
        {"X button", [] { FeedMouseEvent(WM_XBUTTONDOWN, 0, 0, 1); }, false, -1, -1},
        {"right Ctrl (extended)",
         [] {
             THookKeyInput k = Key(VK_CONTROL, true);
             k.llVkCode = VK_RCONTROL;
             k.extended = true;
             FeedKeyEvent(k);
         },
         false, -1, -1},
    };
    for (const TCase &tc : cases) {
        TConfigPTT capture;
        bool captured = false;
        int hook = AddAppMessageHook([&](const TMessage &m, bool &handled) {
            if (!captured && capture.HandleMessage(m)) {
                handled = captured = true;
                capture.Close();
            }
        });
        tc.feed();
        DispatchPostedMessages();
        RemoveAppMessageHook(hook);
        EXPECT_EQ(captured, tc.captured) << tc.what;
        EXPECT_EQ(capture.WasKey(), tc.key >= 0) << tc.what;
        EXPECT_EQ(capture.WasMouse(), tc.mouse >= 0) << tc.what;
        EXPECT_EQ(capture.Key(), tc.key) << tc.what;
        EXPECT_EQ(capture.MouseButton(), tc.mouse) << tc.what;
    }
}

TEST(PushToTalk, OnlyTheFirstKeyDownCountsAndTheCaptureGoesToTheSettings)
{
    ResetHooks();
    TConfigPTT capture;
    FeedKeyEvent(Key('K', true));
    FeedKeyEvent(Key('K', false));
    FeedMouseEvent(WM_LBUTTONDOWN);
    bool closed = false;
    int hook = AddAppMessageHook([&](const TMessage &m, bool &) {
        if (!closed && capture.HandleMessage(m)) {
            closed = true;
            capture.Close();
        }
    });
    DispatchPostedMessages();
    RemoveAppMessageHook(hook);
    EXPECT_EQ(capture.Key(), 'K');
    EXPECT_FALSE(capture.HandleMessage({ZULMousePressMessage(), WM_LBUTTONDOWN, 0})) << "closed";

    TTempFolder dir;
    TZULClientConfigPaths paths{dir.Path(), dir.Path(), dir.Path()};
    TZULClientConfig config(nullptr, false, paths);
    config.PushToTalkUseMouse = true;
    config.PushToTalkMouse = 1;
    capture.CopyTo(config);
    EXPECT_TRUE(config.PushToTalkUseKey);
    EXPECT_FALSE(config.PushToTalkUseMouse);
    EXPECT_EQ(config.PushToTalkKey, 'K');
    EXPECT_EQ(config.PushToTalkMouse, -1);
}

TEST(PushToTalk, TriggerTexts)
{
    struct TCase {
        bool useKey, useMouse;
        int key, mouse;
        const char *text;
    } cases[] = {{false, true, -1, 0, "Left Mouse Button"}, {false, true, -1, 1, "Right Mouse Button"},
                 {false, true, -1, 2, "Middle Mouse Button"}, {true, false, 84, -1, "Key = 84"},
                 {false, false, 84, 1, ""},                   {false, true, -1, 3, ""}};
    for (const TCase &tc : cases)
        EXPECT_EQ(PushToTalkTriggerText(tc.useKey, tc.useMouse, tc.key, tc.mouse), tc.text);
}

class TTrigger : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetHooks();
        ASSERT_TRUE(Client.Initialize());
        Client.SetInputActive(false);
        Receiver = AddAppMessageHook([this](const TMessage &m, bool &handled) {
            if (HandlePushToTalkMessage(m, PushToTalk, &Client)) {
                handled = true;
                Handled.push_back(m.message == ZULPushToTalkStartMessage() ? "open" : "close");
            }
        });
    }
    void TearDown() override { ResetHooks(); }

    TTS3Client Client{"x", "", {}, ""};
    bool PushToTalk = true;
    std::vector<std::string> Handled;
    int Receiver = 0;
};

TEST_F(TTrigger, AHeldKeyOpensTheGateOnceAndReleasingItClosesIt)
{
    TMessages messages;
    // A hook installed before the trigger comes after it in the chain: it
    // must still see the key, which reaches its window as well.
    int seen = 0;
    HHOOK other = SetWindowsHookEx(
        WH_KEYBOARD_LL, [&](int, uintptr_t, intptr_t) -> intptr_t { ++seen; return 0; }, nullptr, 0);
    auto hooker = CreatePushToTalkHooker(false, -1, true, 'T');
    ASSERT_TRUE(hooker);
    EXPECT_EQ(hooker->HookType(), ttKey);

    EXPECT_FALSE(FeedKeyEvent(Key('T', true)));
    FeedKeyEvent(Key('T', true, true));
    FeedKeyEvent(Key('T', true, true));
    EXPECT_EQ(messages.Take(), (std::vector<uint32_t>(3, ZULPushToTalkStartMessage())));
    EXPECT_TRUE(Client.InputActive());
    FeedKeyEvent(Key('X', true));
    FeedKeyEvent(Key('X', false));
    EXPECT_FALSE(FeedKeyEvent(Key('T', false)));
    EXPECT_EQ(messages.Take(), std::vector<uint32_t>{ZULPushToTalkStopMessage()});
    EXPECT_FALSE(Client.InputActive());
    EXPECT_EQ(Handled, (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(seen, 6);
    UnhookWindowsHookEx(other);
}

TEST_F(TTrigger, SystemKeysAreNotConsideredAndRightCtrlIsWatchedByItsOwnCode)
{
    TMessages messages;
    auto hooker = CreatePushToTalkHooker(false, -1, true, VK_RCONTROL);
    THookKeyInput alt = Key(VK_RCONTROL, true);
    alt.system = true;
    FeedKeyEvent(alt);
    EXPECT_TRUE(messages.Take().empty());
    THookKeyInput rctrl = Key(VK_CONTROL, true);
    rctrl.llVkCode = VK_RCONTROL;
    rctrl.extended = true;
    FeedKeyEvent(rctrl);
    rctrl.down = false;
    FeedKeyEvent(rctrl);
    EXPECT_EQ(messages.Take(), (std::vector<uint32_t>{ZULPushToTalkStartMessage(), ZULPushToTalkStopMessage()}));
}

TEST_F(TTrigger, MouseButtonsByNumber)
{
    TMessages messages;
    auto hooker = CreatePushToTalkHooker(true, 2, true, 'T');
    ASSERT_EQ(hooker->HookType(), ttMouse) << "the mouse comes first";
    FeedMouseEvent(WM_LBUTTONDOWN);
    FeedMouseEvent(WM_LBUTTONUP);
    FeedKeyEvent(Key('T', true));
    EXPECT_TRUE(messages.Take().empty());
    FeedMouseEvent(WM_MBUTTONDOWN);
    FeedMouseEvent(WM_MBUTTONUP);
    EXPECT_EQ(messages.Take(), (std::vector<uint32_t>{ZULPushToTalkStartMessage(), ZULPushToTalkStopMessage()}));
    EXPECT_EQ(Handled, (std::vector<std::string>{"open", "close"}));

    hooker->UpdateTrigger(1, ttMouse);
    FeedMouseEvent(WM_MBUTTONDOWN);
    FeedMouseEvent(WM_RBUTTONDOWN);
    EXPECT_EQ(messages.Take(), std::vector<uint32_t>{ZULPushToTalkStartMessage()});
}

TEST_F(TTrigger, RepeatsAndPushToTalkOffAreNotHandled)
{
    auto hooker = CreatePushToTalkHooker(false, -1, true, 'T');
    FeedKeyEvent(Key('T', false));  // STOP while closed
    DispatchPostedMessages();
    EXPECT_TRUE(Handled.empty());
    PushToTalk = false;
    FeedKeyEvent(Key('T', true));
    DispatchPostedMessages();
    EXPECT_TRUE(Handled.empty());
    EXPECT_FALSE(Client.InputActive());
}

TEST_F(TTrigger, ApplyingSettingsMakesUpdatesOrReplacesTheHooker)
{
    std::unique_ptr<TZULHooker> hooker;
    ApplyPushToTalkTrigger(hooker, false, -1, false, -1);
    EXPECT_FALSE(hooker);
    ApplyPushToTalkTrigger(hooker, false, -1, true, 'A');
    ASSERT_TRUE(hooker);
    TZULHooker *first = hooker.get();
    ApplyPushToTalkTrigger(hooker, false, -1, true, 'B');
    EXPECT_EQ(hooker.get(), first);
    EXPECT_EQ(hooker->Trigger().value, uint32_t('B'));
    // From a key to a mouse button: a key hook cannot watch the mouse.
    ApplyPushToTalkTrigger(hooker, true, 0, false, -1);
    ASSERT_TRUE(hooker);
    EXPECT_EQ(hooker->HookType(), ttMouse);
    TMessages messages;
    FeedMouseEvent(WM_LBUTTONDOWN);
    EXPECT_EQ(messages.Take(), std::vector<uint32_t>{ZULPushToTalkStartMessage()});
}

} // namespace
} // namespace zul::test
