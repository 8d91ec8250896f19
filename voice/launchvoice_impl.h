// The voice subsystem as a launch uses it: the voice client, the local voice
// server and the push-to-talk hook behind the launcher's voice interfaces.
#pragma once

#include "voice/launchvoice.h"
#include "voice/keypress.h"
#include "voice/ts3client.h"
#include "voice/ts3server.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zul {

// A TTS3Client as a launch's voice client; its events become the launch's.
// Names travel through the voice server in the Windows code page, as the
// launch hands its own name over; the events give them back in UTF-8.
class TTS3LaunchVoiceClient : public TZULLaunchVoiceClient {
public:
    TTS3LaunchVoiceClient(const std::string &clientName, const std::string &resourcesFolder);
    ~TTS3LaunchVoiceClient() override;

    TTS3Client &Client() { return *FClient; }

    bool Initialize() override { return FClient->Initialize(); }
    std::string LastError() const override { return FClient->LastError(); }
    bool Enabled() const override { return FClient->Enabled(); }
    void SetEnabled(bool value) override { FClient->SetEnabled(value); }
    bool Connected() const override { return FClient->Connected(); }
    bool LocalTestMode() const override { return FClient->LocalTestMode(); }
    void SetLocalTestMode(bool value) override { FClient->SetLocalTestMode(value); }
    std::vector<std::string> CaptureModes() const override { return FClient->CaptureModes(); }
    std::vector<std::string> PlaybackModes() const override { return FClient->PlaybackModes(); }
    std::string DefaultCaptureMode() override { return FClient->DefaultCaptureMode(); }
    std::string DefaultPlaybackMode() override { return FClient->DefaultPlaybackMode(); }
    std::vector<std::string> GetCaptureDevices(const std::string &mode) override
    {
        return FClient->GetCaptureDevices(mode);
    }
    std::vector<std::string> GetPlaybackDevices(const std::string &mode) override
    {
        return FClient->GetPlaybackDevices(mode);
    }
    std::string GetDefaultCaptureDevice(const std::string &mode) override
    {
        return FClient->GetDefaultCaptureDevice(mode);
    }
    std::string GetDefaultPlaybackDevice(const std::string &mode) override
    {
        return FClient->GetDefaultPlaybackDevice(mode);
    }
    std::string GetCaptureDeviceId(const std::string &mode, const std::string &name) override
    {
        return FClient->GetCaptureDeviceId(mode, name);
    }
    std::string GetPlaybackDeviceId(const std::string &mode, const std::string &name) override
    {
        return FClient->GetPlaybackDeviceId(mode, name);
    }
    bool OpenCaptureDevice(const std::string &mode, const std::string &id) override
    {
        return FClient->OpenCaptureDevice(mode, id);
    }
    bool OpenPlaybackDevice(const std::string &mode, const std::string &id) override
    {
        return FClient->OpenPlaybackDevice(mode, id);
    }
    bool CloseCaptureDevice() override { return FClient->CloseCaptureDevice(); }
    bool ClosePlaybackDevice() override { return FClient->ClosePlaybackDevice(); }
    void SetNoiseSuppression(bool value) override { FClient->SetNoiseSuppression(value); }
    void SetEchoCanceling(bool value) override { FClient->SetEchoCanceling(value); }
    void SetAutomaticGainControl(bool value) override { FClient->SetAutomaticGainControl(value); }
    void SetVoiceVolumeModifier(double value) override { FClient->SetVoiceVolumeModifier(value); }
    void SetWaveVolumeReductionFactor(double value) override { FClient->SetWaveVolumeReductionFactor(value); }
    void SetAGCTargetVolume(int value) override { FClient->SetAGCTargetVolume(value); }
    void SetAGCMaxGain(int value) override { FClient->SetAGCMaxGain(value); }
    void SetVoiceActivationDetection(bool value) override { FClient->SetVoiceActivationDetection(value); }
    void SetVoiceActivationLevel(int value) override { FClient->SetVoiceActivationLevel(value); }
    void SetVoiceActivationExtraBufferSize(int value) override { FClient->SetVoiceActivationExtraBufferSize(value); }
    void SetPushToTalkEnabled(bool value) override { FClient->SetPushToTalkEnabled(value); }
    bool PlayWaveFile(const std::string &fileName) override { return FClient->PlayWaveFile(fileName); }

    uint16_t ID() const override { return static_cast<uint16_t>(FClient->ID()); }
    bool Connect(const std::string &host, uint16_t port, const std::string &serverPassword,
                 const std::string &defaultChannel, const std::string &channelPassword) override
    {
        return FClient->Connect(host, port, serverPassword, defaultChannel, channelPassword);
    }
    bool Disconnect(const std::string &message) override { return FClient->Disconnect(message); }
    bool MoveToChannel(uint64_t channelId, const std::string &password) override
    {
        return FClient->MoveToChannel(channelId, password);
    }
    bool GetChannelCodec(uint64_t channelId, std::string &name, int &quality) override;
    bool InputActive() const override { return FClient->InputActive(); }
    void SetInputActive(bool value) override { FClient->SetInputActive(value); }

private:
    std::unique_ptr<TTS3Client> FClient;
};

// The TTS3Client behind a launch's voice client; null for none or another
// kind.
TTS3Client *LaunchVoiceTS3Client(TZULLaunchVoiceClient *client);

// The voice server library as a hosting launch's voice server. The virtual
// servers it makes are handed out as the relay's voice server.
class TTS3LaunchVoiceServer : public TZULLaunchVoiceServer {
public:
    // settingsFile keeps the virtual servers' key pairs; storeKeyPair (see
    // TTS3Server::StoreKeyPair) writes a new one into it.
    explicit TTS3LaunchVoiceServer(const std::string &settingsFile,
                                   std::function<bool(const std::string &section, const std::string &keyPair)>
                                       storeKeyPair = {});
    ~TTS3LaunchVoiceServer() override;

    bool Initialize() override { return FServer.Initialize(); }
    std::string LastError() const override { return FServer.LastError(); }
    IServerAudioChat *CreateVirtualServer(uint16_t port, const std::string &address, const std::string &name,
                                          const std::string &keyPairSection, int maxClients) override;
    void SetAdmissionKey(const std::string &key) override { FAdmissionKey = key; }
    TTS3Server &Server() { return FServer; }

private:
    TTS3Server FServer;
    std::string FAdmissionKey;
    // Declared after the server: freed before its virtual servers.
    std::vector<std::unique_ptr<IServerAudioChat>> FRelays;
};

// A push-to-talk trigger hook whose start and stop messages call onTrigger
// on the GUI thread (when the posted messages are dispatched).
class TZULLaunchPushToTalk : public TZULLaunchPushToTalkHook {
public:
    TZULLaunchPushToTalk(std::unique_ptr<TZULHooker> hooker, std::function<void(bool)> onTrigger);
    ~TZULLaunchPushToTalk() override;

private:
    std::unique_ptr<TZULHooker> FHooker;
    std::function<void(bool)> FOnTrigger;
    int FMessageHook = 0;
};

// Null when the trigger code is not a key or mouse button (code < 0).
std::unique_ptr<TZULLaunchPushToTalkHook> CreateLaunchPushToTalkHook(bool useMouse, int code,
                                                                     std::function<void(bool)> onTrigger);

} // namespace zul
