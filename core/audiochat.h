// What the audio chat settings (the dialog of a running game and the
// configuration tab's page) decide, apart from their widgets: the mode and
// device lists, the voice activation and push-to-talk rules with the trigger
// hooker, the microphone mute, the local test with its talking indicator,
// and the push-to-talk messages. It works on an edited settings object and
// its voice client; every change is live on that client at once.
#pragma once

#include "core/clientconfig.h"
#include "platform/hooks.h"
#include "voice/keypress.h"
#include "voice/ts3client.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zul {

class TConfigPTT;
class TZULUserAudioChatTalkChangeEvent;

inline constexpr const char *kDefaultListItem = "Default";
inline constexpr const char *kActivateLocalTestText = "Activate Local Test Mode";
inline constexpr const char *kDeactivateLocalTestText = "Deactivate Local Test Mode";
inline constexpr const char *kMuteText = "Mute";
inline constexpr const char *kUnmuteText = "Unmute";
// The sound "Play File" plays, in the program folder.
inline constexpr const char *kTestSoundFile = "sounds/contact.wav";

// A list as the page shows it: "Default" first, the selected row, and the
// "(%s)" label beside it.
struct TAudioChatList {
    std::vector<std::string> Items;
    int Selected = 0;
    std::string DefaultLabel;
};

class TAudioChatEditor {
public:
    // config: the edited settings (not owned; it outlives this object).
    explicit TAudioChatEditor(TZULClientConfig &config);
    // Ends a local test still on, gives the talk handler back and frees the
    // trigger hooker.
    ~TAudioChatEditor();
    TAudioChatEditor(const TAudioChatEditor &) = delete;
    TAudioChatEditor &operator=(const TAudioChatEditor &) = delete;

    TZULClientConfig &Config() { return FConfig; }
    // The settings' voice client as the full voice client; null without one.
    TTS3Client *Client() const;

    // "Default" and the modes; the last row equal to the stored mode
    // (ignoring case) is selected.
    TAudioChatList CaptureModes() const;
    TAudioChatList PlaybackModes() const;
    // Stores mode (empty for "Default") as the stored mode (the device is
    // reopened when live) and lists its devices, the stored one selected.
    TAudioChatList CaptureDevices(const std::string &mode);
    TAudioChatList PlaybackDevices(const std::string &mode);
    // Row index of a device list: row 0 ("Default") stores an empty
    // device. True when the stored device changed.
    bool SelectCaptureDevice(const TAudioChatList &list, int index);
    bool SelectPlaybackDevice(const TAudioChatList &list, int index);
    // The mode a mode-list row stands for (row 0, "Default": empty).
    static std::string ModeOf(const TAudioChatList &list, int index);

    // Radio rules. voiceActivation / pushToTalk: the radios' states.
    void ApplyVoiceActivation(bool voiceActivation, bool pushToTalk);
    void ApplyPushToTalk(bool pushToTalk);
    // Makes or updates the trigger hooker from the stored trigger.
    void ApplyPushToTalkTrigger();
    // Copies a capture into the stored trigger and applies it.
    void SetTrigger(const TConfigPTT &capture);
    // "Clear": no hooker, no trigger; the gate closes with push-to-talk on.
    void ClearTrigger(bool pushToTalk);
    std::string TriggerText() const;
    TZULHooker *Hooker() const { return FHooker.get(); }

    // Toggles the microphone mute; the button's new caption.
    std::string ToggleMute();
    std::string MuteCaption() const;

    // Switches the local test; true when it is now on.
    bool ToggleLocalTest();
    bool LocalTestMode() const { return FConfig.LocalTestMode(); }
    // Ends a local test and gives the voice client its talk handler back.
    void EndLocalTest();
    // The talking indicator: icon 0 idle, 1 talking.
    std::function<void(int icon)> OnRecordingStatus;
    // The GUI handler of the queued talk event: only the own client's
    // statuses 0 and 1 change the indicator.
    void HandleTalkChange(const TZULUserAudioChatTalkChangeEvent &event);

    // Plays the test sound of the program folder.
    bool PlayTestFile(const std::string &programDir);

private:
    void OnUserTalkChange(TTS3Client *sender, int status, int isReceivedWhisper, anyID clientID,
                          const std::string &name);
    void HandleMessage(const TMessage &msg, bool &handled);

    TZULClientConfig &FConfig;
    std::unique_ptr<TZULHooker> FHooker;
    TTS3ClientTalkStatusChangeEvent FTempTSClientTalkStatusChange;
    bool FKeptHandler = false;
    int FMessageHook = 0;
    // Queued talk events hold the weak side; they do nothing once this
    // object is gone.
    std::shared_ptr<TAudioChatEditor *> FAlive;
};

} // namespace zul
