/*
 * Turns hook callbacks into registered messages, and those messages into opening and closing the
 * microphone. A detector's hook procedures broadcast the events they see; a trigger's compare each
 * event with gTrigger and post START or STOP. The posted messages wait until the GUI thread
 * dispatches them, and a receiver then passes them to HandlePushToTalkMessage. The message ids and
 * gTrigger are shared by all hookers, so the ids keep their values after a hooker is gone, and a
 * later trigger also changes what an earlier one reacts to.
 */
#include "voice/keypress.h"

#include "foundation/KEZGUIUtils.h"
#include "voice/ts3client.h"

namespace zul {
namespace {

// Shared by all hookers; written on the GUI thread.
TTrigger gTrigger;
uint32_t gKeyPress = 0;
uint32_t gMousePress = 0;
uint32_t gPTTStart = 0;
uint32_t gPTTStop = 0;

// A trigger's messages are posted from the thread that watches the display;
// the GUI thread hands them to the receivers. The GUI may install a waker
// of its own; without one, the GUI event queue does it, so a launch's
// trigger works from its start.
void EnsureMessageDispatch()
{
    if (HasPostedMessageWaker())
        return;
    SetPostedMessageWaker([] {
        QueueGUIEvent(std::make_unique<TKEZGUIEvent>([](TKEZGUIEvent &) { DispatchPostedMessages(); }));
    });
}

void PostStart() { PostBroadcastMessage(gPTTStart, 1, 2); }
void PostStop() { PostBroadcastMessage(gPTTStop, 1, 2); }

} // namespace

uint32_t ZULKeyPressMessage() { return gKeyPress; }
uint32_t ZULMousePressMessage() { return gMousePress; }
uint32_t ZULPushToTalkStartMessage() { return gPTTStart; }
uint32_t ZULPushToTalkStopMessage() { return gPTTStop; }

TZULHooker::TZULHooker() : isDetector(true)
{
    gKeyPress = RegisterWindowMessage("WM_ZUL_KEYPRESS");
    gMousePress = RegisterWindowMessage("WM_ZUL_MOUSEPRESS");
    KeyHook = SetWindowsHookEx(
        WH_KEYBOARD, [this](int c, uintptr_t w, intptr_t l) { return KeyboardProc(c, w, l); }, nullptr, 0);
    MouseHook = SetWindowsHookEx(
        WH_MOUSE, [this](int c, uintptr_t w, intptr_t l) { return MouseProc(c, w, l); }, nullptr, 0);
}

TZULHooker::TZULHooker(int32_t trigger, TTriggerType triggerType, void *hmod, uint32_t threadId) : isDetector(false)
{
    // isDetector is already false here, so the call takes effect. It comes before the hook is
    // installed, so that the first event is compared with this trigger and not the previous one.
    UpdateTrigger(trigger, triggerType);
    gPTTStart = RegisterWindowMessage("WM_ZUL_PTT_START");
    gPTTStop = RegisterWindowMessage("WM_ZUL_PTT_STOP");
    EnsureMessageDispatch();
    // ttNone installs no hook, and HookType then stays ttNone.
    if (triggerType == ttKey)
        KeyHook = SetWindowsHookEx(
            WH_KEYBOARD_LL, [this](int c, uintptr_t w, intptr_t l) { return LowLevelKeyboardProc(c, w, l); }, hmod,
            threadId);
    else if (triggerType == ttMouse)
        MouseHook = SetWindowsHookEx(
            WH_MOUSE_LL, [this](int c, uintptr_t w, intptr_t l) { return LowLevelMouseProc(c, w, l); }, hmod,
            threadId);
}

TZULHooker::~TZULHooker()
{
    UnhookWindowsHookEx(KeyHook);
    UnhookWindowsHookEx(MouseHook);
}

void TZULHooker::UpdateTrigger(int32_t triggerValue, TTriggerType triggerType)
{
    if (isDetector)
        return;
    FTrigger.value = static_cast<uint32_t>(triggerValue);
    FTrigger._type = triggerType;
    // The hook procedures read this shared copy; FTrigger only records what this hooker was last
    // given.
    gTrigger = FTrigger;
}

intptr_t TZULHooker::KeyboardProc(int code, uintptr_t wParam, intptr_t lParam)
{
    if (code == HC_ACTION && !(static_cast<uint32_t>(lParam) & KF_EXTENDED_BIT))
        PostBroadcastMessage(gKeyPress, wParam, lParam);
    return CallNextHookEx(KeyHook, code, wParam, lParam);
}

intptr_t TZULHooker::MouseProc(int code, uintptr_t wParam, intptr_t lParam)
{
    if (code == HC_ACTION)
        PostBroadcastMessage(gMousePress, wParam, lParam);
    return CallNextHookEx(MouseHook, code, wParam, lParam);
}

intptr_t TZULHooker::LowLevelKeyboardProc(int code, uintptr_t wParam, intptr_t lParam)
{
    // The type is tested as well because the shared trigger may have become a mouse button while
    // this key hook is still installed.
    if (gTrigger._type == ttKey && code == HC_ACTION) {
        const auto *key = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
        if (wParam == WM_KEYUP && key->vkCode == gTrigger.value)
            PostStop();
        else if (wParam == WM_KEYDOWN && key->vkCode == gTrigger.value)
            PostStart();
    }
    return CallNextHookEx(KeyHook, code, wParam, lParam);
}

intptr_t TZULHooker::LowLevelMouseProc(int code, uintptr_t wParam, intptr_t lParam)
{
    if (gTrigger._type == ttMouse && code == HC_ACTION) {
        static const uint32_t down[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
        static const uint32_t up[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
        // The low byte picks the button: 1 matches WM_RBUTTONDOWN and WM_RBUTTONUP. A trigger of
        // -1 is stored as 0xFFFFFFFF, gives 255 here and matches nothing; the bound below also
        // keeps the index inside the three-entry tables.
        const uint32_t button = gTrigger.value & 0xFF;
        if (button <= 2) {
            if (wParam == down[button])
                PostStart();
            else if (wParam == up[button])
                PostStop();
        }
    }
    return CallNextHookEx(MouseHook, code, wParam, lParam);
}

std::unique_ptr<TZULHooker> CreatePushToTalkHooker(bool useMouse, int mouse, bool useKey, int key)
{
    if (useMouse)
        return std::make_unique<TZULHooker>(mouse, ttMouse, ProgramModuleHandle(), 0);
    if (useKey)
        return std::make_unique<TZULHooker>(key, ttKey, ProgramModuleHandle(), 0);
    return nullptr;
}

void ApplyPushToTalkTrigger(std::unique_ptr<TZULHooker> &hooker, bool useMouse, int mouse, bool useKey, int key)
{
    if (!useMouse && !useKey)
        return;
    const TTriggerType wanted = useMouse ? ttMouse : ttKey;
    if (!hooker || hooker->HookType() != wanted) {
        // The old hook is removed before the new one is made; a plain assignment would have both
        // installed for a moment.
        hooker.reset();
        hooker = CreatePushToTalkHooker(useMouse, mouse, useKey, key);
    } else {
        hooker->UpdateTrigger(useMouse ? mouse : key, wanted);
    }
}

bool HandlePushToTalkMessage(const TMessage &msg, bool pushToTalk, TTS3Client *client)
{
    if (!pushToTalk || !client)
        return false;
    // An id of 0 means that no trigger has registered it yet, so a message numbered 0 must not
    // match.
    if (gPTTStart != 0 && msg.message == gPTTStart) {
        // A repeated START while the microphone is already open changes nothing and counts as
        // unhandled.
        if (!client->InputActive()) {
            client->SetInputActive(true);
            return true;
        }
    } else if (gPTTStop != 0 && msg.message == gPTTStop) {
        if (client->InputActive()) {
            client->SetInputActive(false);
            return true;
        }
    }
    return false;
}

} // namespace zul
