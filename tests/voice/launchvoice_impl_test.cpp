// The push-to-talk hook a launch gets: the trigger's messages reach the
// launch on the GUI thread's dispatch, until the hook is freed.
#include "voice/launchvoice_impl.h"

#include "platform/hooks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zul;

namespace {

THookKeyInput Key(uint32_t vk, bool down)
{
    THookKeyInput k;
    k.vkCode = vk;
    k.down = down;
    return k;
}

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
        hook.reset();
        c.press(true);
        DispatchPostedMessages();
        EXPECT_EQ(seen.size(), 2u) << c.what;
        ResetHooks();
    }
    // No trigger chosen: no hook.
    EXPECT_EQ(CreateLaunchPushToTalkHook(false, -1, [](bool) {}), nullptr);
}
