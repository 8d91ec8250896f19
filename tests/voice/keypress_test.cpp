// Push-to-talk: the trigger's start and stop messages, and how a receiver
// opens and closes the microphone.
#include "platform/hooks.h"
#include "tests/voice/hook_key.h"
#include "voice/keypress.h"
#include "voice/ts3client.h"

#include <gtest/gtest.h>

namespace zul::test {
namespace {

// Records every dispatched message.
class TMessages {
public:
    // The hook's lambda holds this object's address, so the recorder must stay where it was built;
    // the destructor takes the hook away by the stored id before All is gone.
    TMessages()
    {
        FHook = AddAppMessageHook([this](const TMessage &m, bool &) { All.push_back(m); });
    }
    ~TMessages() { RemoveAppMessageHook(FHook); }
    std::vector<TMessage> All;
    // Hands back the ids recorded since the last call and empties the list. It dispatches the
    // queue itself, so the fixture's Receiver has run as well by the time it returns: Handled and
    // InputActive can be checked right after it.
    std::vector<uint32_t> Take()
    {
        // The trigger's messages are posted, not sent, so without this dispatch All would still be
        // empty here.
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

// Declared first: in a process of its own or before the other tests, no
// trigger has registered its messages yet.
TEST(PushToTalk, BeforeAnyTriggerNoMessageOpensTheMicrophone)
{
    // The start message reads 0 until a trigger has registered it, and the registration lasts for
    // the whole process. Once another test has made a trigger, the condition under test can no
    // longer be reached.
    if (ZULPushToTalkStartMessage() != 0)
        GTEST_SKIP() << "a trigger was made earlier in this process";
    TTS3Client client("x", "", {}, "");
    ASSERT_TRUE(client.Initialize());
    client.SetInputActive(false);
    // Id 0 is the telling case: it equals the unregistered start message, so comparing the two ids
    // alone would open the microphone.
    for (uint32_t id : {0u, 0xC000u, 0xC001u, 0xC123u})
        EXPECT_FALSE(HandlePushToTalkMessage({id, 1, 2}, true, &client)) << id;
    EXPECT_FALSE(client.InputActive());
}

// Plays the receiving side: trigger messages pass through the real queue to
// HandlePushToTalkMessage, which acts on a real client whose microphone starts closed.
class TTrigger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset first, then add Receiver; the other way round the reset could take away the hook
        // just added.
        ResetHooks();
        ASSERT_TRUE(Client.Initialize());
        Client.SetInputActive(false);
        Receiver = AddAppMessageHook([this](const TMessage &m, bool &handled) {
            // PushToTalk is read at dispatch, so a test can flip it between two messages. A start
            // while already open or a stop while closed returns false and leaves no entry in
            // Handled.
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

    // False means that the trigger does not swallow the key.
    EXPECT_FALSE(FeedKeyEvent(Key('T', true)));
    FeedKeyEvent(Key('T', true, true));
    FeedKeyEvent(Key('T', true, true));
    // Auto-repeats are posted too: one press and two repeats give three start messages. The first
    // opens the gate and the other two find it open, which is why Handled ends with a single
    // "open".
    EXPECT_EQ(messages.Take(), (std::vector<uint32_t>(3, ZULPushToTalkStartMessage())));
    EXPECT_TRUE(Client.InputActive());
    // Another key posts nothing, so the next Take holds just the stop.
    FeedKeyEvent(Key('X', true));
    FeedKeyEvent(Key('X', false));
    EXPECT_FALSE(FeedKeyEvent(Key('T', false)));
    EXPECT_EQ(messages.Take(), std::vector<uint32_t>{ZULPushToTalkStopMessage()});
    EXPECT_FALSE(Client.InputActive());
    EXPECT_EQ(Handled, (std::vector<std::string>{"open", "close"}));
    // Three T downs, X down and up, and T up: the older hook saw all six events.
    EXPECT_EQ(seen, 6);
    // The hook's lambda refers to the local seen, so it has to go before the test returns.
    UnhookWindowsHookEx(other);
}

TEST_F(TTrigger, SystemKeysAreNotConsideredAndRightCtrlIsWatchedByItsOwnCode)
{
    TMessages messages;
    auto hooker = CreatePushToTalkHooker(false, -1, true, VK_RCONTROL);
    // The key code matches the trigger; the system flag alone keeps the event from posting.
    THookKeyInput alt = Key(VK_RCONTROL, true);
    alt.system = true;
    FeedKeyEvent(alt);
    EXPECT_TRUE(messages.Take().empty());
    // Here vkCode is the general Ctrl code, which does not equal the trigger. The match comes from
    // llVkCode.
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
    // Both a mouse button and a key are switched on. The mouse wins, so T posts nothing below.
    auto hooker = CreatePushToTalkHooker(true, 2, true, 'T');
    ASSERT_EQ(hooker->HookType(), ttMouse) << "the mouse comes first";
    FeedMouseEvent(WM_LBUTTONDOWN);
    FeedMouseEvent(WM_LBUTTONUP);
    FeedKeyEvent(Key('T', true));
    EXPECT_TRUE(messages.Take().empty());
    // Buttons count from 0: left 0, right 1, middle 2.
    FeedMouseEvent(WM_MBUTTONDOWN);
    FeedMouseEvent(WM_MBUTTONUP);
    EXPECT_EQ(messages.Take(), (std::vector<uint32_t>{ZULPushToTalkStartMessage(), ZULPushToTalkStopMessage()}));
    EXPECT_EQ(Handled, (std::vector<std::string>{"open", "close"}));

    // Changes the button on the live hooker. The middle button then posts nothing and the right
    // one posts the single start.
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
    // Kept to show that going from key to key changes the trigger inside the same object.
    TZULHooker *first = hooker.get();
    ApplyPushToTalkTrigger(hooker, false, -1, true, 'B');
    EXPECT_EQ(hooker.get(), first);
    EXPECT_EQ(hooker->Trigger().value, uint32_t('B'));
    // From a key to a mouse button: a key hook cannot watch the mouse.
    ApplyPushToTalkTrigger(hooker, true, 0, false, -1);
    ASSERT_TRUE(hooker);
    EXPECT_EQ(hooker->HookType(), ttMouse);
    TMessages messages;
    // Button 0 is a valid choice; -1 is the value that goes with no choice.
    FeedMouseEvent(WM_LBUTTONDOWN);
    EXPECT_EQ(messages.Take(), std::vector<uint32_t>{ZULPushToTalkStartMessage()});
}

} // namespace
} // namespace zul::test
