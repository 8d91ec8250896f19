// What a launch needs of the voice subsystem: the voice client that joins
// the room's voice channel, the local voice server of a hosting launch, and
// the push-to-talk hook. The voice subsystem provides them through the
// launcher's host; without them a launch runs without voice.
#pragma once

#include "netplay/server.h"
#include "voice/ts3client_iface.h"

#include <cstdint>
#include <functional>
#include <string>

namespace zul {

// The voice client of a launch: the settings' interface plus the
// connection, the channel move and the events a launch handles. Events come
// on the voice library's threads.
class TZULLaunchVoiceClient : public ITS3Client {
public:
    // The own client's ID on the voice server.
    virtual uint16_t ID() const = 0;
    virtual bool Connect(const std::string &host, uint16_t port, const std::string &serverPassword,
                         const std::string &defaultChannel, const std::string &channelPassword) = 0;
    // Asks the server to end the connection; OnDisconnected follows.
    virtual bool Disconnect(const std::string &message) = 0;
    virtual bool MoveToChannel(uint64_t channelId, const std::string &password) = 0;
    // The channel's codec name and quality; false when unknown.
    virtual bool GetChannelCodec(uint64_t channelId, std::string &name, int &quality) = 0;
    // The microphone is sending.
    virtual bool InputActive() const = 0;
    virtual void SetInputActive(bool value) = 0;

    std::function<void()> OnConnecting;
    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    std::function<void()> OnConnectionEstablishing;
    std::function<void()> OnConnectionEstablished;
    std::function<void(uint16_t clientID, uint64_t oldChannelID, uint64_t newChannelID, int visibility,
                       const std::string &moveMessage, const std::string &name)>
        OnMove;
    std::function<void(TTS3TalkStatus status, bool isWhisper, uint16_t clientID, const std::string &name)>
        OnTalkStatusChange;
    // Fired by every SetPushToTalkEnabled, also when the value stays.
    std::function<void()> OnPushToTalkChanged;
};

// The local voice server of a hosting launch.
class TZULLaunchVoiceServer {
public:
    virtual ~TZULLaunchVoiceServer() = default;
    virtual bool Initialize() = 0;
    virtual std::string LastError() const = 0;
    // Makes the virtual server (owned by this object) that the relay gives
    // each game network a channel on. Raises when it cannot be made.
    virtual IServerAudioChat *CreateVirtualServer(uint16_t port, const std::string &address, const std::string &name,
                                                  const std::string &keyPairSection, int maxClients) = 0;
    // Only clients that know this key are let in to the virtual servers made
    // afterwards; it never crosses the network itself.
    virtual void SetAdmissionKey(const std::string & /*key*/) {}
    // The voice library's user log lines.
    std::function<void(const std::string &message)> OnUserLoggingMessage;
};

// The key that admits a room's players to its host's voice server: made
// from the game network's ID, which the launch document of every player of
// the room carries and the voice server's port does not give away.
std::string VoiceAdmissionKey(const std::string &networkId);

// The push-to-talk hook; freeing it removes the hook.
class TZULLaunchPushToTalkHook {
public:
    virtual ~TZULLaunchPushToTalkHook() = default;
};

// The voice settings a launch reads; read again whenever push-to-talk changes.
struct TZULLaunchVoiceSettings {
    bool AudioChat = false;
    std::string CaptureMode, CaptureDevice, PlaybackMode, PlaybackDevice;
    bool NoiseSuppression = false;
    bool EchoCanceling = false;
    bool AutomaticGainControl = true;
    double VoiceVolumeModifier = 0;
    double WaveVolumeReductionFactor = 0;
    int AGCTargetVolume = 16;
    int AGCMaxGain = 30;
    bool VoiceActivationDetection = true;
    int VoiceActivationLevel = 0;
    int VoiceActivationExtraBufferSize = 2;
    bool PushToTalk = false;
    bool PushToTalkUseMouse = false;
    int PushToTalkMouse = -1;
    bool PushToTalkUseKey = false;
    int PushToTalkKey = -1;
};

} // namespace zul
