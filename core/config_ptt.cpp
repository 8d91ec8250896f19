/*
 * Turns key and mouse messages into one push-to-talk trigger and words that trigger for display.
 * HandleMessage records either a key or a button and resets the other pair to -1 and false, so
 * CopyTo hands over one trigger at most. After Close it captures nothing more.
 */
#include "core/config_ptt.h"

#include "core/clientconfig.h"

#include <fmt/printf.h>

namespace zul {

TConfigPTT::TConfigPTT() : FDetector(std::make_unique<TZULHooker>()) {}

TConfigPTT::~TConfigPTT() = default;

bool TConfigPTT::HandleMessage(const TMessage &msg)
{
    if (!FDetector)
        return false;
    if (msg.message == ZULKeyPressMessage()) {
        FKey = static_cast<int>(msg.wParam);
        FWasKey = true;
        FWasMouse = false;
        FMouseButton = -1;
        return true;
    }
    if (msg.message == ZULMousePressMessage()) {
        int button = -1;
        switch (msg.wParam) {
        case WM_LBUTTONDOWN: button = 0; break;
        case WM_RBUTTONDOWN: button = 1; break;
        case WM_MBUTTONDOWN: button = 2; break;
        // Other mouse messages stay unhandled and leave an earlier capture as it was.
        default: return false;
        }
        FMouseButton = button;
        FWasMouse = true;
        FKey = -1;
        FWasKey = false;
        return true;
    }
    return false;
}

void TConfigPTT::Close()
{
    FDetector.reset();
}

void TConfigPTT::CopyTo(TZULClientConfig &config) const
{
    config.PushToTalkUseKey = FWasKey;
    config.PushToTalkUseMouse = FWasMouse;
    config.PushToTalkKey = FKey;
    config.PushToTalkMouse = FMouseButton;
}

std::string PushToTalkTriggerText(bool useKey, bool useMouse, int key, int mouse)
{
    // The mouse wins when both flags are set; an unknown button falls through to the key text.
    if (useMouse) {
        switch (mouse) {
        case 0: return "Left Mouse Button";
        case 1: return "Right Mouse Button";
        case 2: return "Middle Mouse Button";
        default: break;
        }
    }
    if (useKey)
        return fmt::sprintf("Key = %d", key);
    return "";
}

} // namespace zul
