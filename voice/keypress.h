// Push-to-talk: TZULHooker watches the keyboard and mouse and reports what
// it sees only by posting registered messages; it knows nothing of voice.
// - A detector (made without arguments) reports every key and mouse event
//   of the GUI thread: "WM_ZUL_KEYPRESS" (wParam the virtual-key code,
//   lParam the key flags; keys flagged as extended are not reported) and
//   "WM_ZUL_MOUSEPRESS" (wParam the mouse message).
// - A trigger reports the chosen key or mouse button going down
//   ("WM_ZUL_PTT_START") and up ("WM_ZUL_PTT_STOP"), both with wParam 1 and
//   lParam 2. The kind of hook (key or mouse) is fixed when it is made.
// Events are always passed on: the key or click still reaches its window.
#pragma once

#include "platform/hooks.h"

#include <cstdint>
#include <memory>

namespace zul {

class TTS3Client;

enum TTriggerType { ttNone, ttKey, ttMouse };

// value: a virtual-key code for ttKey; for ttMouse 0 left, 1 right, 2
// middle button.
struct TTrigger {
    uint32_t value = 0;
    TTriggerType _type = ttNone;
};

class TZULHooker {
public:
    // A detector.
    TZULHooker();
    // A trigger; callers pass ProgramModuleHandle() and thread 0.
    TZULHooker(int32_t trigger, TTriggerType triggerType, void *hmod, uint32_t threadId);
    ~TZULHooker();
    TZULHooker(const TZULHooker &) = delete;
    TZULHooker &operator=(const TZULHooker &) = delete;

    // Changes the watched trigger (the last trigger changed wins); nothing on
    // a detector. The installed kind of hook stays.
    void UpdateTrigger(int32_t triggerValue, TTriggerType triggerType);

    const TTrigger &Trigger() const { return FTrigger; }
    bool IsDetector() const { return isDetector; }
    // The kind of hook a trigger installed: ttKey, ttMouse or ttNone.
    TTriggerType HookType() const { return KeyHook && !isDetector ? ttKey : MouseHook && !isDetector ? ttMouse : ttNone; }

private:
    intptr_t KeyboardProc(int code, uintptr_t wParam, intptr_t lParam);
    intptr_t MouseProc(int code, uintptr_t wParam, intptr_t lParam);
    intptr_t LowLevelKeyboardProc(int code, uintptr_t wParam, intptr_t lParam);
    intptr_t LowLevelMouseProc(int code, uintptr_t wParam, intptr_t lParam);

    TTrigger FTrigger;
    HHOOK KeyHook = nullptr;
    HHOOK MouseHook = nullptr;
    bool isDetector = false;
};

// The registered message ids; 0 until the first hooker of their kind (a
// detector for the first two, a trigger for the others) registered them.
uint32_t ZULKeyPressMessage();
uint32_t ZULMousePressMessage();
uint32_t ZULPushToTalkStartMessage();
uint32_t ZULPushToTalkStopMessage();

// A trigger hooker for the push-to-talk settings: the mouse button when
// useMouse, else the key when useKey, else none (null).
std::unique_ptr<TZULHooker> CreatePushToTalkHooker(bool useMouse, int mouse, bool useKey, int key);
// After a change of the settings (mouse first, then key; nothing without
// either): makes the hooker when there is none or when the trigger changed
// between a key and a mouse button (a hooker's kind of hook is fixed),
// otherwise updates its trigger.
void ApplyPushToTalkTrigger(std::unique_ptr<TZULHooker> &hooker, bool useMouse, int mouse, bool useKey, int key);

// How a receiver of the trigger's messages reacts, with push-to-talk on in
// its settings: START opens the voice client's microphone gate when it is
// closed, STOP closes it when it is open; either counts as handled. True
// when the message was handled.
bool HandlePushToTalkMessage(const TMessage &msg, bool pushToTalk, TTS3Client *client);

} // namespace zul
