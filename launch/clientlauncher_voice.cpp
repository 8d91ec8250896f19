// The voice session of a multiplayer launch: the local voice server of a
// hosting user, the voice client that joins the game network's channel,
// its events and push-to-talk. Voice failures are logged; they never change
// the launch's result.
#include "launch/clientlauncher.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZUtils.h"
#include "service/clienttypes_events.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_users.h"
#include "service/zuljovclient.h"

#include <algorithm>
#include <chrono>
#include <fmt/printf.h>

namespace zul {

void TZULClientLauncher::CreateLocalVoiceServer()
{
    FACServer = FHost.CreateVoiceServer(FUserConfPath + "zulclient.conf");
    // The logging callback is attached before Initialize so that messages raised during start-up
    // reach the log as well.
    if (FACServer)
        FACServer->OnUserLoggingMessage = [this](const std::string &msg) { Log("Audio Chat: " + msg); };
    if (!FACServer || !FACServer->Initialize()) {
        Log("Failed to initialize audio chat server!", true);
        return;
    }
    // The key is derived from the network ID, and StartVoiceSession derives its own from the same
    // field, so server and client agree without the key being passed between them.
    FACServer->SetAdmissionKey(VoiceAdmissionKey(FNetworkID));
    std::shared_ptr<TZULUserProfile> profile = FHost.WebClient().SelectedProfile();
    // Without a selected profile the port passed on is 0, and the server name then ends in "-0".
    uint16_t port = static_cast<uint16_t>(profile ? profile->ACPort() : 0);
    std::string name =
        fmt::sprintf("ZULLocalAudioChatServer-%s-%d", FHost.WebClient().Account().Username(), static_cast<int>(port));
    try {
        // An exception stops here and leaves FACVirtualServer null, which keeps a voice failure
        // from ending the launch.
        FACVirtualServer = FACServer->CreateVirtualServer(port, "", name, "AudioChat", 32);
    } catch (const std::exception &e) {
        Log(fmt::sprintf("Audio Chat: %s", e.what()), true);
        FACVirtualServer = nullptr;
        return;
    }
    if (!FACVirtualServer)
        return;
    Log(fmt::sprintf("Audio chat server is initialized on port: %d.", static_cast<int>(port)));
    Log(fmt::sprintf("Audio chat server max connections: %d.", FGameRoom ? FGameRoom->MaxNodes() : 0));
}

// Builds the client in a fixed order: callbacks, Initialize, ownership, settings, devices, and the
// connection last. A frame that cannot be read, or one that arrives while a client is already
// held, is ignored, so a running session is not replaced.
void TZULClientLauncher::StartVoiceSession(TKEZBuffer &frame)
{
    TServerAudioChatChannelMessage msg;
    if (!ReadAudioChatChannelMessage(frame, msg) || FACClient)
        return;
    // Channel and port are stored before the client exists because its callbacks read these fields
    // later, not the local message.
    acChannelId = msg.channelId;
    FACPort = msg.port;
    std::unique_ptr<TZULLaunchVoiceClient> client =
        FHost.CreateVoiceClient(Utf8ToCp1252(FUserDisplayName), Utf8ToCp1252(FClientPath));
    if (!client) {
        Log(fmt::sprintf("Audio Chat: %s", "voice chat is not available."));
        return;
    }
    // The callbacks and the code below use this plain pointer. It stays valid when ownership moves
    // to FACClient, since moving a unique_ptr does not move the object.
    TZULLaunchVoiceClient *c = client.get();
    c->OnConnecting = [this] {
        Log(fmt::sprintf("Connecting to ZUL audio chat server: %s:%d...", FACHost, static_cast<int>(FACPort.load())));
    };
    c->OnConnected = [this] { Log("Connected."); };
    // Takes the client away from the room first, then sets the flag under the lock that
    // EndVoiceSession waits with, so the wake-up cannot slip in between its check and its wait.
    c->OnDisconnected = [this] {
        FHost.SetRoomAudioChatClient(FGameRoom, nullptr);
        Log("Disconnected from ZUL audio chat server.");
        {
            std::lock_guard<std::mutex> g(FACClientWaitLock);
            FACClientWaitSet = true;
        }
        FACClientWaitEvent.notify_all();
    };
    c->OnConnectionEstablishing = [this] { Log("Establishing connection to audio chat server..."); };
    // Joining takes two steps: the channel move can be asked for only once the connection stands,
    // and the second "Connected." is logged only if that move is accepted.
    c->OnConnectionEstablished = [this, c] {
        Log("Established.");
        Log(fmt::sprintf("Connecting to audio chat channel #%d...", static_cast<long long>(acChannelId.load())));
        if (c->MoveToChannel(acChannelId, ""))
            Log("Connected.");
    };
    c->OnMove = [this](uint16_t clientID, uint64_t oldChannel, uint64_t newChannel, int, const std::string &,
                       const std::string &name) { VoiceClientMoved(clientID, oldChannel, newChannel, name); };
    c->OnTalkStatusChange = [this](TTS3TalkStatus status, bool, uint16_t clientID, const std::string &name) {
        VoiceTalkStatusChanged(status, clientID, name);
    };
    c->OnPushToTalkChanged = [this] { VoicePushToTalkChanged(); };
    // On failure the local unique_ptr destroys the client and FACClient stays null, so a later
    // channel message can try again.
    if (!c->Initialize()) {
        Log(fmt::sprintf("Audio Chat: %s", c->LastError()));
        return;
    }
    {
        std::lock_guard<std::mutex> g(FACClientWaitLock);
        // Cleared before Connect, so that a signal left from an earlier disconnect cannot cut
        // short the wait in EndVoiceSession.
        FACClientWaitSet = false;
    }
    // Ownership must be in place before the settings are applied: enabling push-to-talk leads to
    // ApplyPushToTalk, which finds the client through FACClient and would skip it while that is
    // null.
    FACClient = std::move(client);
    FHost.SetRoomAudioChatClient(FGameRoom, c);

    TZULLaunchVoiceSettings v = FHost.VoiceSettings();
    // Each mode is settled before its device, because the default device is looked up for the mode
    // actually in use.
    std::string captureMode = v.CaptureMode.empty() ? c->DefaultCaptureMode() : v.CaptureMode;
    std::string captureDevice = v.CaptureDevice.empty() ? c->GetDefaultCaptureDevice(captureMode) : v.CaptureDevice;
    std::string playbackMode = v.PlaybackMode.empty() ? c->DefaultPlaybackMode() : v.PlaybackMode;
    std::string playbackDevice =
        v.PlaybackDevice.empty() ? c->GetDefaultPlaybackDevice(playbackMode) : v.PlaybackDevice;
    c->SetEnabled(v.AudioChat);
    c->SetNoiseSuppression(v.NoiseSuppression);
    c->SetEchoCanceling(v.EchoCanceling);
    c->SetAutomaticGainControl(v.AutomaticGainControl);
    c->SetVoiceVolumeModifier(v.VoiceVolumeModifier);
    c->SetWaveVolumeReductionFactor(v.WaveVolumeReductionFactor);
    // The setting is scaled by a thousand for the client: 8 is passed as 8000.
    c->SetAGCTargetVolume(v.AGCTargetVolume * 1000);
    c->SetAGCMaxGain(v.AGCMaxGain);
    c->SetVoiceActivationDetection(v.VoiceActivationDetection);
    c->SetVoiceActivationLevel(v.VoiceActivationLevel);
    c->SetVoiceActivationExtraBufferSize(v.VoiceActivationExtraBufferSize);
    // Fires OnPushToTalkChanged, which decides voice activation and input.
    c->SetPushToTalkEnabled(v.PushToTalk);
    // A device that cannot be opened is only logged. The connection below is attempted either way,
    // even with audio chat disabled, so the user still joins the channel and sees who comes and
    // goes.
    if (c->Enabled()) {
        Log("Audio chat is enabled.");
        Log("Opening capture device...");
        if (c->OpenCaptureDevice(captureMode, c->GetCaptureDeviceId(captureMode, captureDevice)))
            Log(fmt::sprintf("Capture mode=[%s], device=[%s]", captureMode, captureDevice));
        else
            Log(c->LastError());
        Log("Opening playback device...");
        if (c->OpenPlaybackDevice(playbackMode, c->GetPlaybackDeviceId(playbackMode, playbackDevice)))
            Log(fmt::sprintf("Playback mode=[%s], device=[%s]", playbackMode, playbackDevice));
        else
            Log(c->LastError());
    } else {
        Log("Audio chat is disabled.  Not opening capture and playback devices.");
    }
    if (!c->Connect(Utf8ToCp1252(FACHost), FACPort, VoiceAdmissionKey(FNetworkID), "", ""))
        Log(c->LastError());
}

// Sorts moves by who moved and whether the game's channel is involved. With channel 7, another
// client going from 0 to 7 has joined and one going from 7 to 0 has left, while 7 to 9 is ignored,
// as is the user's own departure.
void TZULClientLauncher::VoiceClientMoved(uint16_t clientID, uint64_t oldChannelID, uint64_t newChannelID,
                                          const std::string &name)
{
    TZULLaunchVoiceClient *c = FACClient.get();
    if (!c)
        return;
    // The queued handlers capture the host pointer instead of this, so they touch nothing of the
    // launcher when they run later.
    TZULLauncherHost *host = &FHost;
    const uint64_t channel = acChannelId;
    if (clientID == c->ID() && newChannelID == channel) {
        Log(fmt::sprintf("Moved to channel %d.", static_cast<long long>(newChannelID)));
        std::string codec;
        int quality = 0;
        c->GetChannelCodec(newChannelID, codec, quality);
        Log(fmt::sprintf("Codec=[Name: %s, Quality: %d]", codec, quality));
    } else if (clientID != c->ID() && newChannelID == channel) {
        c->PlayWaveFile(AudiChatSoundsPath + "newplayer.wav");
    } else if (clientID != c->ID() && oldChannelID == channel && newChannelID == 0) {
        c->PlayWaveFile(AudiChatSoundsPath + "playerleft.wav");
        QueueGUIEvent(std::make_unique<TZULUserAudioChatLeftChannelEvent>(
            [host](TKEZGUIEvent &e) {
                host->Handle_UserAudioChatLeftChannelEvent(static_cast<TZULUserAudioChatLeftChannelEvent &>(e));
            },
            FGameRoom, clientID, name, oldChannelID, newChannelID));
        // Returns here because the code below queues the joined event, which the two arrival cases
        // share.
        return;
    } else {
        return;
    }
    QueueGUIEvent(std::make_unique<TZULUserAudioChatJoinedChannelEvent>(
        [host](TKEZGUIEvent &e) {
            host->Handle_UserAudioChatJoinedChannelEvent(static_cast<TZULUserAudioChatJoinedChannelEvent &>(e));
        },
        FGameRoom, clientID, name, oldChannelID, newChannelID));
}

void TZULClientLauncher::VoiceTalkStatusChanged(TTS3TalkStatus status, uint16_t clientID, const std::string &name)
{
    TZULLaunchVoiceClient *c = FACClient.get();
    // Without a client the speaker counts as somebody else, and the event is still queued.
    bool isYou = c && clientID == c->ID();
    TZULLauncherHost *host = &FHost;
    QueueGUIEvent(std::make_unique<TZULUserAudioChatTalkChangeEvent>(
        [host](TKEZGUIEvent &e) {
            host->Handle_UserAudioChatTalkChangeEvent(static_cast<TZULUserAudioChatTalkChangeEvent &>(e));
        },
        FGameRoom, clientID, name, status, isYou));
}

void TZULClientLauncher::VoicePushToTalkChanged()
{
    // The hook is released before the new state is applied. With push-to-talk still on, an
    // existing hook is kept together with the key or button it was made for.
    if (!FHost.VoiceSettings().PushToTalk)
        FreePushToTalkHook();
    ApplyPushToTalk();
}

// Brings hook and microphone in line with the current settings. With push-to-talk the input stays
// closed until PushToTalkTrigger opens it; otherwise it is open and voice detection decides. If
// neither mouse nor key is chosen, no hook is made.
void TZULClientLauncher::ApplyPushToTalk()
{
    TZULLaunchVoiceClient *c = FACClient.get();
    TZULLaunchVoiceSettings v = FHost.VoiceSettings();
    if (v.PushToTalk) {
        bool haveHook;
        {
            // The lock covers the check alone and is not held during Synchronize, where code that
            // also needed FHookLock would otherwise deadlock.
            std::lock_guard<std::mutex> g(FHookLock);
            haveHook = FHooker != nullptr;
        }
        if (!haveHook && (v.PushToTalkUseMouse || v.PushToTalkUseKey)) {
            bool useMouse = v.PushToTalkUseMouse;
            // The mouse button wins when both mouse and key are switched on.
            int code = useMouse ? v.PushToTalkMouse : v.PushToTalkKey;
            std::unique_ptr<TZULLaunchPushToTalkHook> hook;
            // The lambda fills the local hook by reference, so this relies on Synchronize
            // returning only after the lambda has run.
            FHost.Synchronize(
                [&] { hook = FHost.CreatePushToTalkHooker(useMouse, code, [this](bool start) { PushToTalkTrigger(start); }); });
            std::lock_guard<std::mutex> g(FHookLock);
            FHooker = std::move(hook);
        }
        if (c) {
            c->SetVoiceActivationDetection(false);
            c->SetInputActive(false);
        }
    } else if (c) {
        c->SetVoiceActivationDetection(true);
        c->SetInputActive(true);
    }
}

void TZULClientLauncher::PushToTalkTrigger(bool start)
{
    TZULLaunchVoiceClient *c = FACClient.get();
    if (!c)
        return;
    // The present state is compared first, so repeated start signals from a held key do not set
    // the input again.
    if (start && !c->InputActive())
        c->SetInputActive(true);
    else if (!start && c->InputActive())
        c->SetInputActive(false);
}

// Moves the hook out under the lock and destroys it outside, within Synchronize, as it was
// created. A second call finds nothing and does no harm.
void TZULClientLauncher::FreePushToTalkHook()
{
    std::unique_ptr<TZULLaunchPushToTalkHook> hook;
    {
        std::lock_guard<std::mutex> g(FHookLock);
        hook = std::move(FHooker);
    }
    if (hook)
        FHost.Synchronize([&] { hook.reset(); });
    // Does nothing once the lambda has run; it matters only if Synchronize returned without
    // running it.
    hook.reset();
}

void TZULClientLauncher::EndVoiceSession()
{
    TZULLaunchVoiceClient *c = FACClient.get();
    if (!c)
        return;
    c->CloseCaptureDevice();
    c->ClosePlaybackDevice();
    if (c->Disconnect("Game ended.")) {
        // The server's goodbye is waited for a few seconds at most: a
        // server that went away must not hold the end of the launch.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Taken only after Disconnect, because OnDisconnected needs the same lock and would block
        // if it ran inside that call. If it has already fired, the flag ends the loop before any
        // wait.
        std::unique_lock<std::mutex> lock(FACClientWaitLock);
        // Wakes at least about once a second to check Connected again, in case the connection
        // drops without a signal. The last wait is cut to the deadline: at 4.3 seconds it lasts
        // 0.7, not a full second.
        while (!FACClientWaitSet && c->Connected() && std::chrono::steady_clock::now() < until)
            FACClientWaitEvent.wait_until(lock, std::min(until, std::chrono::steady_clock::now() +
                                                                    std::chrono::milliseconds(1000)));
    }
}

} // namespace zul
