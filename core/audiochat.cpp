/*
 * Applies the choices of the audio chat page to the settings and the voice client, and shows the
 * user's own talking during a local test. A mode row goes through ModeOf to CaptureDevices or
 * PlaybackDevices, and a row of the list they return goes to the matching Select method. App
 * messages reach HandleMessage through a hook held from constructor to destructor. The local test
 * borrows the client's talk handler: its events start on the voice library's thread, are queued,
 * and end in HandleTalkChange, and the former handler has to be put back afterwards.
 */
#include "core/audiochat.h"

#include "core/config_ptt.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZUtils.h"
#include "service/clienttypes_events.h"

#include <fmt/printf.h>


namespace zul {
namespace {

// "Default" and the texts; the last one equal to stored is selected.
TAudioChatList MakeList(const std::vector<std::string> &texts, const std::string &stored, const std::string &def)
{
    TAudioChatList list;
    list.Items.push_back(kDefaultListItem);
    for (const std::string &t : texts)
        list.Items.push_back(t);
    // Starts behind "Default" and runs to the end without a break. With "A" and "B" listed, a
    // stored "b" selects row 2; a stored text no longer in the list leaves row 0.
    for (size_t i = 1; i < list.Items.size(); ++i)
        if (SameTextAscii(list.Items[i], stored))
            list.Selected = static_cast<int>(i);
    list.DefaultLabel = fmt::sprintf("(%s)", def);
    return list;
}

// The name part of "id=name" device lines.
std::vector<std::string> DeviceNames(const std::vector<std::string> &lines)
{
    std::vector<std::string> names;
    for (const std::string &line : lines) {
        // Cuts at the first "=", so a name may hold one itself: "2=Mic=1" gives "Mic=1". A line
        // without "=" is taken whole.
        const size_t eq = line.find('=');
        names.push_back(eq == std::string::npos ? line : line.substr(eq + 1));
    }
    return names;
}

// Row 0 and an index outside the list both give an empty text, which stands for "Default" in the
// settings.
std::string RowText(const TAudioChatList &list, int index)
{
    if (index <= 0 || index >= static_cast<int>(list.Items.size()))
        return "";
    return list.Items[static_cast<size_t>(index)];
}

} // namespace

// The hook keeps a bare this, so the destructor must remove it. FAlive serves the callbacks that
// can outlast the editor: they hold it weakly and find it empty afterwards.
TAudioChatEditor::TAudioChatEditor(TZULClientConfig &config)
    : FConfig(config), FAlive(std::make_shared<TAudioChatEditor *>(this))
{
    FMessageHook = AddAppMessageHook([this](const TMessage &msg, bool &handled) { HandleMessage(msg, handled); });
}

// The message hook goes first, so that no message arrives while the rest is taken down. The talk
// handler is handed back next, while the editor is still whole.
TAudioChatEditor::~TAudioChatEditor()
{
    RemoveAppMessageHook(FMessageHook);
    EndLocalTest();
    FHooker.reset();
    FAlive.reset();
}

// Null both without a client and with one of another type, so callers test the result before use.
TTS3Client *TAudioChatEditor::Client() const
{
    return dynamic_cast<TTS3Client *>(FConfig.TSClient());
}

TAudioChatList TAudioChatEditor::CaptureModes() const
{
    return MakeList(FConfig.CaptureModes(), FConfig.CaptureMode(), FConfig.DefaultCaptureMode());
}

TAudioChatList TAudioChatEditor::PlaybackModes() const
{
    return MakeList(FConfig.PlaybackModes(), FConfig.PlaybackMode(), FConfig.DefaultPlaybackMode());
}

TAudioChatList TAudioChatEditor::CaptureDevices(const std::string &mode)
{
    FConfig.SetCaptureMode(mode);
    return MakeList(DeviceNames(FConfig.GetCaptureDevices(mode)), FConfig.CaptureDevice(),
                    FConfig.GetDefaultCaptureDevice(mode));
}

TAudioChatList TAudioChatEditor::PlaybackDevices(const std::string &mode)
{
    FConfig.SetPlaybackMode(mode);
    return MakeList(DeviceNames(FConfig.GetPlaybackDevices(mode)), FConfig.PlaybackDevice(),
                    FConfig.GetDefaultPlaybackDevice(mode));
}

// An unchanged device is not stored again. An index of -1, no row selected, reads like "Default"
// and clears the stored device.
bool TAudioChatEditor::SelectCaptureDevice(const TAudioChatList &list, int index)
{
    const std::string device = RowText(list, index);
    if (device == FConfig.CaptureDevice())
        return false;
    FConfig.SetCaptureDevice(device);
    return true;
}

bool TAudioChatEditor::SelectPlaybackDevice(const TAudioChatList &list, int index)
{
    const std::string device = RowText(list, index);
    if (device == FConfig.PlaybackDevice())
        return false;
    FConfig.SetPlaybackDevice(device);
    return true;
}

std::string TAudioChatEditor::ModeOf(const TAudioChatList &list, int index)
{
    return RowText(list, index);
}

// With push-to-talk off nothing else would open the microphone, so the input is made active and a
// mute is lifted. With it on, the input is left to the trigger.
void TAudioChatEditor::ApplyVoiceActivation(bool voiceActivation, bool pushToTalk)
{
    FConfig.SetVoiceActivationDetection(voiceActivation);
    if (!pushToTalk)
        if (TTS3Client *client = Client()) {
            client->SetInputActive(true);
            client->SetInputMuted(false);
        }
}

// Switching on closes the input until the trigger opens it, and lifts a mute that would keep it
// silent even then. Switching off only drops the hooker; the input is opened again by
// ApplyVoiceActivation called with pushToTalk false.
void TAudioChatEditor::ApplyPushToTalk(bool pushToTalk)
{
    FConfig.SetPushToTalk(pushToTalk);
    if (pushToTalk) {
        if (TTS3Client *client = Client()) {
            client->SetInputActive(false);
            client->SetInputMuted(false);
        }
        ApplyPushToTalkTrigger();
    } else {
        FHooker.reset();
    }
}

void TAudioChatEditor::ApplyPushToTalkTrigger()
{
    // The zul:: is needed: the method of the same name hides the free function. This one takes
    // mouse before key, whereas PushToTalkTriggerText takes the two use flags first and key before
    // mouse.
    zul::ApplyPushToTalkTrigger(FHooker, FConfig.PushToTalkUseMouse, FConfig.PushToTalkMouse,
                                FConfig.PushToTalkUseKey, FConfig.PushToTalkKey);
}

void TAudioChatEditor::SetTrigger(const TConfigPTT &capture)
{
    capture.CopyTo(FConfig);
    ApplyPushToTalkTrigger();
}

// With the trigger gone nothing could open or close the input, so with push-to-talk on it is
// closed and not left in its last state.
void TAudioChatEditor::ClearTrigger(bool pushToTalk)
{
    FHooker.reset();
    FConfig.ClearPushToTalk();
    if (pushToTalk)
        if (TTS3Client *client = Client())
            client->SetInputActive(false);
}

std::string TAudioChatEditor::TriggerText() const
{
    return PushToTalkTriggerText(FConfig.PushToTalkUseKey, FConfig.PushToTalkUseMouse, FConfig.PushToTalkKey,
                                 FConfig.PushToTalkMouse);
}

std::string TAudioChatEditor::ToggleMute()
{
    if (TTS3Client *client = Client())
        client->SetInputMuted(!client->InputMuted());
    return MuteCaption();
}

// The caption names what the next click does, so a muted microphone shows "Unmute". Without a
// client it stays "Mute".
std::string TAudioChatEditor::MuteCaption() const
{
    TTS3Client *client = Client();
    return client && client->InputMuted() ? kUnmuteText : kMuteText;
}

// The setting is switched even without a voice client; only the exchange of the talk handler needs
// one.
bool TAudioChatEditor::ToggleLocalTest()
{
    TTS3Client *client = Client();
    FConfig.SetLocalTestMode(!FConfig.LocalTestMode());
    // Set to idle on each switch, since a talking icon might otherwise stay on when no further
    // event comes.
    if (OnRecordingStatus)
        OnRecordingStatus(0);
    const bool on = FConfig.LocalTestMode();
    if (!client)
        return on;
    if (on) {
        // Kept once only. Saving again while the test's own handler is installed would lose the
        // client's former one.
        if (!FKeptHandler && client->OnTalkStatusChange) {
            FTempTSClientTalkStatusChange = client->OnTalkStatusChange;
            FKeptHandler = true;
        }
        // The client can outlive the editor, so its handler holds the weak side and does nothing
        // once the editor is gone.
        std::weak_ptr<TAudioChatEditor *> alive = FAlive;
        client->OnTalkStatusChange = [alive](TTS3Client *sender, int status, int whisper, anyID id,
                                             const std::string &name) {
            if (auto self = alive.lock())
                (*self)->OnUserTalkChange(sender, status, whisper, id, name);
        };
    } else {
        client->OnTalkStatusChange = FKeptHandler ? FTempTSClientTalkStatusChange : nullptr;
        FTempTSClientTalkStatusChange = nullptr;
        FKeptHandler = false;
    }
    return on;
}

// May be called repeatedly: after the first call neither condition holds and the handler is left
// alone. The second branch covers a test setting that was turned off elsewhere while the former
// handler was still kept here.
void TAudioChatEditor::EndLocalTest()
{
    TTS3Client *client = Client();
    if (!client)
        return;
    if (FConfig.LocalTestMode()) {
        FConfig.SetLocalTestMode(false);
        client->OnTalkStatusChange = FKeptHandler ? FTempTSClientTalkStatusChange : nullptr;
    } else if (FKeptHandler) {
        client->OnTalkStatusChange = FTempTSClientTalkStatusChange;
    }
    FTempTSClientTalkStatusChange = nullptr;
    FKeptHandler = false;
}

// On the voice library's thread: only queues the event.
void TAudioChatEditor::OnUserTalkChange(TTS3Client *, int status, int, anyID clientID, const std::string &name)
{
    std::weak_ptr<TAudioChatEditor *> alive = FAlive;
    // The editor can vanish between queuing and delivery, so the event locks the weak side again
    // when it is handled.
    QueueGUIEvent(std::make_unique<TZULUserAudioChatTalkChangeEvent>(
        [alive](TKEZGUIEvent &event) {
            if (auto self = alive.lock())
                (*self)->HandleTalkChange(static_cast<TZULUserAudioChatTalkChangeEvent &>(event));
        },
        nullptr, clientID, name, static_cast<TTS3TalkStatus>(status), true));
}

void TAudioChatEditor::HandleTalkChange(const TZULUserAudioChatTalkChangeEvent &event)
{
    TTS3Client *client = Client();
    // Events of other speakers are dropped by their client id, so the icon follows the own
    // microphone alone. A status not named below leaves the icon as it is.
    if (!client || event.ClientID() != client->ID())
        return;
    if (!OnRecordingStatus)
        return;
    // Talking while the gate is closed (push-to-talk released, muted) sends
    // nothing: the icon shows idle then, not the talk before the release.
    if (event.TalkStatus() == tsNotTalking || event.TalkStatus() == tsTalkingWhileDisabled)
        OnRecordingStatus(0);
    else if (event.TalkStatus() == tsTalking)
        OnRecordingStatus(1);
}

void TAudioChatEditor::HandleMessage(const TMessage &msg, bool &handled)
{
    // Sets handled but does not clear it, so a true set before this call is kept.
    if (HandlePushToTalkMessage(msg, FConfig.PushToTalk(), Client()))
        handled = true;
}

bool TAudioChatEditor::PlayTestFile(const std::string &programDir)
{
    std::string dir = programDir;
    // Adds the slash only where it is missing: "/opt/app" and "/opt/app/" both lead to
    // "/opt/app/sounds/contact.wav". An empty folder leaves the path relative.
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return FConfig.TestFile(dir + kTestSoundFile);
}

} // namespace zul
