// The voice client: one server connection of the voice library with its
// sound devices, voice values, connection, channel moves, muting and the
// push-to-talk gate. The library's callbacks become events of the object
// they belong to; TTS3Clients is the process-wide list through which a
// callback finds its object.
//
// Events run on the voice library's thread. Handlers must not touch windows:
// they queue GUI events. Everything else is driven by one thread at a time.
#pragma once

#include "platform/voicesdk.h"
#include "voice/ts3client_iface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zul {

class TTS3Client;

// A channel's codec: the library's codec number, its name and quality 0..10.
struct TCodec {
    int32_t id = 0;
    std::string name;
    int32_t quality = 0;
};

enum TTS3CodecType { ctSpeexNarrowband, ctSpeexWideband, ctSpeexUltraWideband };

using TTS3ClientEvent = std::function<void(TTS3Client *Sender)>;
using TTS3ClientMoveEvent =
    std::function<void(TTS3Client *Sender, anyID clientID, uint64_t oldChannelID, uint64_t newChannelID,
                       int visibility, const std::string &moveMessage, const std::string &name)>;
using TTS3ClientMoveSubscriptionEvent = std::function<void(TTS3Client *Sender, anyID clientID, uint64_t oldChannelID,
                                                           uint64_t newChannelID, int visibility)>;
// status: a TTS3TalkStatus value.
using TTS3ClientTalkStatusChangeEvent =
    std::function<void(TTS3Client *Sender, int status, int isReceivedWhisper, anyID clientID, const std::string &name)>;
using TTS3ClientPushToTalkChanged = std::function<void(TTS3Client *Sender, bool enabled)>;

class TTS3Client : public ITS3Client {
public:
    // logTypes: the library's log-type values, or-ed together; an empty
    // logPath means no log folder. Does not touch the library.
    TTS3Client(const std::string &clientName, const std::string &logPath, const std::vector<int> &logTypes,
               const std::string &resourcesFolder);
    ~TTS3Client() override;
    TTS3Client(const TTS3Client &) = delete;
    TTS3Client &operator=(const TTS3Client &) = delete;

    // Starts the library and this client's server connection. Called once
    // before anything else that uses the library.
    bool Initialize() override;

    std::string LastError() const override { return FLastError; }
    const std::string &Version() const { return FVersion; }
    // The own client id on the server; 0 while not connected.
    int ID() const { return FClientID; }
    bool Connected() const override { return FConnected; }
    uint64_t ServerConnctionHandlerID() const { return FSCHandlerID; }

    // The user's "voice enabled" choice; the client itself never acts on it.
    bool Enabled() const override { return FEnabled; }
    void SetEnabled(bool value) override { FEnabled = value; }
    bool PushToTalkEnabled() const { return FPushToTalkEnabled; }
    // Stores the flag and fires OnPushToTalkChanged.
    void SetPushToTalkEnabled(bool value) override;
    bool LocalTestMode() const override { return FLocalTestMode; }
    void SetLocalTestMode(bool value) override;

    // Connection. defaultChannel is a "/"-separated channel path (empty:
    // the server's default channel). Progress arrives through the events.
    bool Connect(const std::string &host, int port, const std::string &serverPassword,
                 const std::string &defaultChannel, const std::string &defaultChannelPassword);
    bool Disconnect(const std::string &reason);
    bool MoveToChannel(uint64_t channelId, const std::string &password);

    // Lines "nickname=id" of the clients in the channel; nothing on failure.
    std::optional<std::vector<std::string>> GetChannelClients(uint64_t channelId);
    TCodec GetChannelCodec(int32_t channelId);
    bool MuteClient(anyID clientId);
    bool UnmuteClient(anyID clientId);

    // Modes and devices; empty on failure. Device lines are "id=name".
    std::vector<std::string> CaptureModes() const override;
    std::vector<std::string> PlaybackModes() const override;
    std::string DefaultCaptureMode() override;
    std::string DefaultPlaybackMode() override;
    std::string CurrentCaptureMode();
    std::string CurrentPlaybackMode();
    std::string CurrentCaptureDeviceId();
    std::string CurrentPlaybackDeviceId();
    std::vector<std::string> GetCaptureDevices(const std::string &mode) override;
    std::vector<std::string> GetPlaybackDevices(const std::string &mode) override;
    std::string GetDefaultCaptureDevice(const std::string &mode) override;
    std::string GetDefaultPlaybackDevice(const std::string &mode) override;
    // The id of the first device of the mode whose name matches ignoring
    // ASCII case; empty when none does.
    std::string GetCaptureDeviceId(const std::string &mode, const std::string &deviceName) override;
    std::string GetPlaybackDeviceId(const std::string &mode, const std::string &deviceName) override;
    bool OpenCaptureDevice(const std::string &mode, const std::string &deviceId) override;
    bool OpenPlaybackDevice(const std::string &mode, const std::string &deviceId) override;
    bool CloseCaptureDevice() override;
    bool ClosePlaybackDevice() override;
    bool PlayWaveFile(const std::string &fileName) override;

    // Voice values. Setters clamp to what the library takes; failures of
    // setters are not reported.
    bool NoiseSuppression();
    void SetNoiseSuppression(bool value) override;
    bool EchoCanceling();
    void SetEchoCanceling(bool value) override;
    bool AutomaticGainControl();
    void SetAutomaticGainControl(bool value) override;
    bool VoiceActivationDetection();
    void SetVoiceActivationDetection(bool value) override;
    int AGCTargetVolume();
    void SetAGCTargetVolume(int value) override;  // 0..32768
    int AGCMaxGain();
    void SetAGCMaxGain(int value) override;  // 0..30
    int VoiceActivationLevel();
    void SetVoiceActivationLevel(int value) override;  // -50..50
    int VoiceActivationExtraBufferSize();
    void SetVoiceActivationExtraBufferSize(int value) override;  // 0..8
    double VoiceVolumeModifier();
    void SetVoiceVolumeModifier(double value) override;  // -30..30
    double WaveVolumeReductionFactor();
    void SetWaveVolumeReductionFactor(double value) override;  // not clamped

    // The microphone gate (push-to-talk) and the microphone mute.
    bool InputActive();
    void SetInputActive(bool value);
    bool InputMuted();
    void SetInputMuted(bool value);

    TTS3ClientEvent OnConnectionEstablishing;
    TTS3ClientEvent OnConnecting;
    TTS3ClientEvent OnDisconnected;
    TTS3ClientEvent OnConnectionEstablished;
    TTS3ClientEvent OnConnected;
    TTS3ClientMoveEvent OnMove;
    TTS3ClientMoveSubscriptionEvent OnMoveSubscription;
    TTS3ClientTalkStatusChangeEvent OnTalkStatusChange;
    TTS3ClientPushToTalkChanged OnPushToTalkChanged;

private:
    friend void TS3ClientConnectStatusCallback(uint64_t, int, unsigned int);

    // Mutes (or unmutes) the client for this connection; false with
    // LastError on failure.
    bool RequestMute(anyID clientId, bool mute);
    void SetPreProcessorValue(const char *name, const std::string &value);
    std::string GetPreProcessorValue(const char *name);
    void SetPlaybackValue(const char *name, double value);
    double GetPlaybackValue(const char *name);
    std::string ErrorMessage(unsigned int code, const std::string &fallback) const;
    std::vector<std::string> DeviceLines(const std::string &mode, bool capture);
    std::string DefaultDevice(const std::string &mode, bool capture);
    std::string DeviceId(const std::string &mode, const std::string &deviceName, bool capture);

    ClientUIFunctions FCallbacks{};
    std::string FClientName;
    uint64_t FSCHandlerID = 0;
    std::string FIdentity;
    std::string FLastError;
    std::string FVersion;
    std::atomic<int> FClientID{0};
    bool FLocalTestMode = false;
    int FUsedLogTypes = 0;
    std::string FLogPath;
    std::string FResourcesFolder;
    std::atomic<bool> FConnected{false};
    bool FEnabled = false;
    bool FPushToTalkEnabled = false;
    bool FLibInitialized = false;
};

// The live voice clients of the process. There is one list while any voice
// client lives (Instance() is null otherwise).
class TTS3Clients {
public:
    int Add(TTS3Client *client);
    int Remove(TTS3Client *client);
    // The client of that server connection, or null.
    TTS3Client *Get(uint64_t serverConnctionHandlerID);
    int Count();
    static TTS3Clients *Instance();

private:
    std::mutex cs;
    std::vector<TTS3Client *> FItems;
};

// The library's four callbacks, shared by all voice clients.
void TS3ClientConnectStatusCallback(uint64_t serverConnectionHandlerID, int newStatus, unsigned int errorNumber);
void TS3ClientMoveCallback(uint64_t serverConnectionHandlerID, anyID clientID, uint64_t oldChannelID,
                           uint64_t newChannelID, int visibility, const char *moveMessage);
void TS3ClientMoveSubscriptionCallback(uint64_t serverConnectionHandlerID, anyID clientID, uint64_t oldChannelID,
                                       uint64_t newChannelID, int visibility);
void TS3ClientTalkStatusCallback(uint64_t serverConnectionHandlerID, int status, int isReceivedWhisper,
                                 anyID clientID);

// Text of the voice library's configuration values.
std::string BoolToConfigText(bool value);
bool ConfigTextToBool(const std::string &text);

// Makes TTS3Client the voice client the settings create (TS3ClientFactory).
// The program calls it once at start.
void InstallTS3ClientFactory();

} // namespace zul
