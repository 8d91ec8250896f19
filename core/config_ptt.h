// What the push-to-talk capture window ("Configure Push-To-Talk") does: it
// runs a detector hooker and takes the first key or the first left, right or
// middle mouse button the user presses. The window shows "Press any key or
// mouse button." and closes as soon as HandleMessage says it captured one.
#pragma once

#include "platform/hooks.h"
#include "voice/keypress.h"

#include <memory>
#include <string>

namespace zul {

class TZULClientConfig;

class TConfigPTT {
public:
    // Starts the detector.
    TConfigPTT();
    ~TConfigPTT();

    // The window's message hook: true when msg captured a key or a mouse
    // button (the message is then handled and the window closes).
    bool HandleMessage(const TMessage &msg);
    // The window closed: the detector goes.
    void Close();

    int Key() const { return FKey; }
    int MouseButton() const { return FMouseButton; }
    bool WasKey() const { return FWasKey; }
    bool WasMouse() const { return FWasMouse; }

    // Copies the capture into the settings being edited ([PushToTalk] UseKey,
    // UseMouse, Key, Mouse).
    void CopyTo(TZULClientConfig &config) const;

private:
    std::unique_ptr<TZULHooker> FDetector;
    int FKey = -1;
    int FMouseButton = -1;
    bool FWasKey = false;
    bool FWasMouse = false;
};

// The trigger as the settings pages show it: "Left Mouse Button", "Right
// Mouse Button", "Middle Mouse Button", "Key = %d", or nothing.
std::string PushToTalkTriggerText(bool useKey, bool useMouse, int key, int mouse);

} // namespace zul
