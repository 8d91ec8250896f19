// The hook chain fed by the GUI, registered messages and posted messages.
#include "platform/hooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zul {
namespace {

// Two hooks of one kind are chained. The newer one runs first and decides whether the older one
// sees the key, and the result of FeedKeyEvent says whether the key was swallowed.
TEST(Hooks, ChainRunsNewestFirstAndPassesOnUnlessSwallowed)
{
    ResetHooks();
    std::vector<std::string> order;
    // The handles are declared before the hooks because each lambda captures its own by reference
    // and passes it to CallNextHookEx. By the time a key is fed they hold the real values.
    HHOOK first = nullptr, second = nullptr;
    first = SetWindowsHookEx(
        WH_KEYBOARD,
        [&](int c, uintptr_t w, intptr_t l) {
            order.push_back("first");
            return CallNextHookEx(first, c, w, l);
        },
        nullptr, 0);
    bool swallow = false;
    second = SetWindowsHookEx(
        WH_KEYBOARD,
        [&](int c, uintptr_t w, intptr_t l) -> intptr_t {
            order.push_back("second");
            return swallow ? 1 : CallNextHookEx(second, c, w, l);
        },
        nullptr, 0);
    EXPECT_FALSE(FeedKeyEvent({'A'}));
    swallow = true;
    EXPECT_TRUE(FeedKeyEvent({'A'}));
    // The first key gives second, then first. The swallowed one adds only second, so there are
    // three entries and not four.
    EXPECT_EQ(order, (std::vector<std::string>{"second", "first", "second"}));
    EXPECT_TRUE(UnhookWindowsHookEx(second));
    // A handle is good for one removal; a stale or null one gives false.
    EXPECT_FALSE(UnhookWindowsHookEx(second));
    EXPECT_FALSE(UnhookWindowsHookEx(nullptr));
    EXPECT_EQ(SetWindowsHookEx(99, [](int, uintptr_t, intptr_t) -> intptr_t { return 0; }, nullptr, 0), nullptr);
    // The hooks refer to locals of this test, so they must be gone before it returns.
    ResetHooks();
}

// The same key reaches both kinds of hook in different forms: the thread hook gets the general key
// code and packed flag bits, the low-level hook gets a message number and a structure.
TEST(Hooks, KeyEventsAsThreadAndLowLevelHooksSeeThem)
{
    ResetHooks();
    std::vector<std::pair<uintptr_t, uint32_t>> thread;
    std::vector<std::pair<uintptr_t, KBDLLHOOKSTRUCT>> lowLevel;
    SetWindowsHookEx(
        WH_KEYBOARD,
        [&](int, uintptr_t w, intptr_t l) -> intptr_t { thread.emplace_back(w, static_cast<uint32_t>(l)); return 0; },
        nullptr, 0);
    SetWindowsHookEx(
        WH_KEYBOARD_LL,
        [&](int, uintptr_t w, intptr_t l) -> intptr_t {
            // The structure is copied out of the pointer, so the later checks do not depend on it
            // outliving the call.
            lowLevel.emplace_back(w, *reinterpret_cast<const KBDLLHOOKSTRUCT *>(l));
            return 0;
        },
        nullptr, 0);
    // A release of the right Ctrl key: the fourth field false gives the up bit and the fifth true
    // the extended bit in the checks below.
    THookKeyInput rctrl{VK_CONTROL, VK_RCONTROL, 0x1D, false, true, false, false};
    FeedKeyEvent(rctrl);
    THookKeyInput altF{'F', 0, 0x21, true, false, true, false};
    FeedKeyEvent(altF);
    ASSERT_EQ(thread.size(), 2u);
    EXPECT_EQ(thread[0].first, VK_CONTROL);
    EXPECT_TRUE(thread[0].second & KF_EXTENDED_BIT);
    EXPECT_TRUE(thread[0].second & KF_UP_BIT);
    EXPECT_FALSE(thread[1].second & KF_UP_BIT);
    EXPECT_TRUE(thread[1].second & KF_ALTDOWN_BIT);
    ASSERT_EQ(lowLevel.size(), 2u);
    EXPECT_EQ(lowLevel[0].first, WM_KEYUP);
    EXPECT_EQ(lowLevel[0].second.vkCode, VK_RCONTROL);
    EXPECT_EQ(lowLevel[0].second.flags, LLKHF_EXTENDED | LLKHF_UP);
    // A key pressed while Alt is held arrives as the system variant of the key-down message.
    EXPECT_EQ(lowLevel[1].first, WM_SYSKEYDOWN);
    ResetHooks();
}

TEST(Hooks, RegisteredAndPostedMessages)
{
    ResetHooks();
    const uint32_t a = RegisterWindowMessage("WM_ZUL_TEST_A");
    // Registered messages start at 0xC000, above the ranges for system and private window
    // messages.
    EXPECT_GE(a, 0xC000u);
    // Names are compared without regard to case, so both spellings share one number.
    EXPECT_EQ(RegisterWindowMessage("wm_zul_test_a"), a);
    EXPECT_NE(RegisterWindowMessage("WM_ZUL_TEST_B"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);

    // The waker may be called from the posting thread, hence the atomic counter.
    std::atomic<int> wakes{0};
    SetPostedMessageWaker([&] { ++wakes; });
    std::vector<std::string> seen;
    AddAppMessageHook([&](const TMessage &m, bool &handled) {
        seen.push_back("first " + std::to_string(m.wParam));
        handled = true;
    });
    AddAppMessageHook([&](const TMessage &m, bool &handled) {
        seen.push_back("second " + std::to_string(m.wParam) + (handled ? " handled" : ""));
    });
    std::thread poster([&] { PostBroadcastMessage(a, 7, 0); });
    // Joining before the next post fixes the order, 7 and then 8.
    poster.join();
    PostBroadcastMessage(a, 8, 0);
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(seen.empty()) << "nothing runs before the dispatch";
    EXPECT_EQ(DispatchPostedMessages(), 2);
    // Setting handled does not end the round: the second hook still runs and sees the flag. The
    // flag starts clear for each message, or "first 8" would not be followed by a fresh pass in
    // the same form.
    EXPECT_EQ(seen, (std::vector<std::string>{"first 7", "second 7 handled", "first 8", "second 8 handled"}));
    // The first dispatch emptied the queue, so nothing is delivered twice.
    EXPECT_EQ(DispatchPostedMessages(), 0);
    ResetHooks();
}

} // namespace
} // namespace zul
