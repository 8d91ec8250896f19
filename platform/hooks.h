// Keyboard and mouse hooks with registered, posted messages, as the
// push-to-talk code uses them.
//
// The GUI hands every key and mouse event of its own windows to
// FeedKeyEvent / FeedMouseEvent, and the installed hooks see those events
// the way hooks of the GUI thread would. Low-level hooks (WH_KEYBOARD_LL,
// WH_MOUSE_LL) are system wide: while one is installed and an X display is
// there (also XWayland), a thread watches the display's raw key and button
// events (XInput2) whichever program has the focus, without taking them from
// it, and runs the low-level hooks on them; the GUI's own events then go to
// the thread hooks only. Without a display the low-level hooks see only what
// the GUI feeds.
//
// Hook procedures may post messages (PostBroadcastMessage); posted messages
// wait in a queue until the GUI thread runs DispatchPostedMessages, which
// hands each to every application message hook in order. A waker set by the
// GUI is called whenever a message is posted, so it can schedule the
// dispatch.
//
// Hooks are installed, fed and removed on the GUI thread; posting works
// from any thread. Removing a hook waits until no thread runs it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zul {

// Hook kinds.
enum : int { WH_KEYBOARD = 2, WH_MOUSE = 7, WH_KEYBOARD_LL = 13, WH_MOUSE_LL = 14 };
// Hook codes: HC_ACTION is an event the procedure must look at.
enum : int { HC_ACTION = 0, HC_NOREMOVE = 3 };

// Messages.
enum : uint32_t {
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_SYSKEYDOWN = 0x0104,
    WM_SYSKEYUP = 0x0105,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MOUSEWHEEL = 0x020A,
    WM_XBUTTONDOWN = 0x020B,
    WM_XBUTTONUP = 0x020C,
};

// Virtual-key codes that need a name here; letters and digits are their
// upper-case ASCII codes.
enum : uint32_t {
    VK_RETURN = 0x0D,
    VK_SHIFT = 0x10,
    VK_CONTROL = 0x11,
    VK_MENU = 0x12,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_LSHIFT = 0xA0,
    VK_RSHIFT = 0xA1,
    VK_LCONTROL = 0xA2,
    VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
};

// What a low-level keyboard hook gets in lParam.
struct KBDLLHOOKSTRUCT {
    uint32_t vkCode = 0;
    uint32_t scanCode = 0;
    uint32_t flags = 0;  // LLKHF_*
    uint32_t time = 0;
    uintptr_t dwExtraInfo = 0;
};
inline constexpr uint32_t LLKHF_EXTENDED = 0x01, LLKHF_ALTDOWN = 0x20, LLKHF_UP = 0x80;

// What a mouse hook gets in lParam (both kinds).
struct MSLLHOOKSTRUCT {
    int32_t x = 0, y = 0;
    uint32_t mouseData = 0;
    uint32_t flags = 0;
    uint32_t time = 0;
    uintptr_t dwExtraInfo = 0;
};

// Bits of a keyboard (thread) hook's lParam.
inline constexpr uint32_t KF_EXTENDED_BIT = 1u << 24, KF_ALTDOWN_BIT = 1u << 29, KF_REPEAT_BIT = 1u << 30,
                          KF_UP_BIT = 1u << 31;

struct THookHandle;
using HHOOK = THookHandle *;
// A hook procedure: returns what CallNextHookEx returned to pass the event
// on, non-zero to swallow it.
using THookProc = std::function<intptr_t(int nCode, uintptr_t wParam, intptr_t lParam)>;

// Installs a hook at the head of its kind's chain; null for an unknown kind
// or no procedure. hmod and threadId are kept for the record only.
HHOOK SetWindowsHookEx(int idHook, THookProc proc, void *hmod, uint32_t threadId);
// False for a null or unknown handle.
bool UnhookWindowsHookEx(HHOOK hook);
// Calls the hook after the given one in its chain; 0 at the end of the chain.
intptr_t CallNextHookEx(HHOOK hook, int nCode, uintptr_t wParam, intptr_t lParam);
// The program's module handle, for SetWindowsHookEx.
void *ProgramModuleHandle();

// A key event of the GUI. vkCode is the virtual-key code; llVkCode, when
// non-zero, the code low-level hooks see instead (the left or right variant
// of Shift, Ctrl and Alt). extended: a key Windows would flag as extended
// (right Ctrl and Alt, the separate cursor and editing keys). system: Alt is
// held (low-level hooks see WM_SYSKEYDOWN / WM_SYSKEYUP). repeat: an
// auto-repeat of a held key.
struct THookKeyInput {
    uint32_t vkCode = 0;
    uint32_t llVkCode = 0;
    uint32_t scanCode = 0;
    bool down = true;
    bool extended = false;
    bool system = false;
    bool repeat = false;
};
// Runs the event through the keyboard hooks (thread hooks, then low-level
// hooks). True when a hook swallowed it.
bool FeedKeyEvent(const THookKeyInput &key);
// message: WM_MOUSEMOVE, WM_LBUTTONDOWN, ... ; xButton 1 or 2 for
// WM_XBUTTONDOWN / WM_XBUTTONUP. True when a hook swallowed it.
bool FeedMouseEvent(uint32_t message, int x = 0, int y = 0, int xButton = 0);

// Registered messages: the same name (ignoring ASCII case) always gives the
// same id, 0xC000 or more.
uint32_t RegisterWindowMessage(const std::string &name);

struct TMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};
// Queues a message for every application message hook (HWND_BROADCAST).
bool PostBroadcastMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

// Application message hooks: each sees every dispatched message; handled
// starts false and is shared by the hooks of one message.
using TAppMessageHook = std::function<void(const TMessage &msg, bool &handled)>;
int AddAppMessageHook(TAppMessageHook hook);
void RemoveAppMessageHook(int id);
// Called (from the posting thread) after each post.
void SetPostedMessageWaker(std::function<void()> waker);
bool HasPostedMessageWaker();
// True while a display's raw events reach the low-level hooks.
bool SystemInputWatched();
// Hands the queued messages to the hooks; the number handed on.
int DispatchPostedMessages();
// Drops queued messages, hooks, message hooks and the waker (for tests).
void ResetHooks();

} // namespace zul
