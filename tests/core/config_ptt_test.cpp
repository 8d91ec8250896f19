// The push-to-talk capture: the first key or mouse button taken, copied
// into the settings being edited, and the trigger as the pages show it.
#include "core/clientconfig.h"
#include "core/config_ptt.h"
#include "platform/hooks.h"
#include "tests/support/temp_dir.h"
#include "tests/voice/hook_key.h"
#include "voice/keypress.h"

#include <gtest/gtest.h>

#include <functional>

namespace zul::test {
namespace {

TEST(PushToTalk, CaptureTakesTheFirstKeyOrButton)
{
    ResetHooks();
    struct TCase {
        const char *what;
        // Each feed only queues its input. Nothing reaches the capture until
        // DispatchPostedMessages runs the hook.
        std::function<void()> feed;
        bool captured;
        // Expected key code and mouse button, with -1 for the one not taken. Buttons count from 0
        // for left, so right is 1 and middle is 2.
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
             // The key is built from the generic VK_CONTROL, then given the side-specific code and
             // the extended flag. The row expects no capture from this combination.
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
            // Testing the flag first keeps later messages away from a capture that has already
            // been closed.
            if (!captured && capture.HandleMessage(m)) {
                handled = captured = true;
                capture.Close();
            }
        });
        tc.feed();
        DispatchPostedMessages();
        // The hook holds references to this iteration's locals, so it must go before they leave
        // scope.
        RemoveAppMessageHook(hook);
        EXPECT_EQ(captured, tc.captured) << tc.what;
        // The test is >= 0 rather than > 0 because button 0 is a real button; only -1 means none.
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
    // All three inputs are queued before the hook exists, so one dispatch delivers them together
    // and the K press must win over its release and the left click.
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
    // A press handed straight to the closed capture must be refused, which shows that Close itself
    // ends capturing, not just the flag in the hook.
    EXPECT_FALSE(capture.HandleMessage({ZULMousePressMessage(), WM_LBUTTONDOWN, 0})) << "closed";

    TTempFolder dir;
    TZULClientConfigPaths paths{dir.Path(), dir.Path(), dir.Path()};
    TZULClientConfig config(nullptr, false, paths);
    // Start from a right-button trigger so that CopyTo has something to clear: taking K must also
    // reset the mouse flag and set the button to -1.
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
        // The flags decide the text, not the codes: with both false, key 84 and button 1 still
        // give an empty string. Button 3 is past the three named ones and gives an empty string
        // too.
        const char *text;
    } cases[] = {{false, true, -1, 0, "Left Mouse Button"}, {false, true, -1, 1, "Right Mouse Button"},
                 {false, true, -1, 2, "Middle Mouse Button"}, {true, false, 84, -1, "Key = 84"},
                 {false, false, 84, 1, ""},                   {false, true, -1, 3, ""}};
    for (const TCase &tc : cases)
        EXPECT_EQ(PushToTalkTriggerText(tc.useKey, tc.useMouse, tc.key, tc.mouse), tc.text);
}

} // namespace
} // namespace zul::test
