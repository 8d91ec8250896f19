// What the client core needs of the voice client: device and mode lists, the
// capture and playback devices, the sound processing values, push-to-talk,
// the local test mode and a test sound. The voice client implements it; the
// settings object and its forms use it through this interface only.
#pragma once

#include "service/talkstatus.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zul {

class ITS3Client {
public:
    virtual ~ITS3Client() = default;

    // Starts the voice library. False with the reason in LastError.
    virtual bool Initialize() = 0;
    virtual std::string LastError() const = 0;

    // Voice switched on (the settings write it).
    virtual bool Enabled() const = 0;
    virtual void SetEnabled(bool value) = 0;
    virtual bool Connected() const = 0;

    // The library's local test mode. When the library refuses a change the
    // mode stays off and LastError says so.
    virtual bool LocalTestMode() const = 0;
    virtual void SetLocalTestMode(bool value) = 0;

    // Modes offered by the library; the defaults are empty on error.
    virtual std::vector<std::string> CaptureModes() const = 0;
    virtual std::vector<std::string> PlaybackModes() const = 0;
    virtual std::string DefaultCaptureMode() = 0;
    virtual std::string DefaultPlaybackMode() = 0;

    // One line per device: its ID, "=", its name.
    virtual std::vector<std::string> GetCaptureDevices(const std::string &mode) = 0;
    virtual std::vector<std::string> GetPlaybackDevices(const std::string &mode) = 0;
    // The name of the mode's default device; empty on error.
    virtual std::string GetDefaultCaptureDevice(const std::string &mode) = 0;
    virtual std::string GetDefaultPlaybackDevice(const std::string &mode) = 0;
    // The ID of the named device of the mode; empty when none matches.
    virtual std::string GetCaptureDeviceId(const std::string &mode, const std::string &name) = 0;
    virtual std::string GetPlaybackDeviceId(const std::string &mode, const std::string &name) = 0;

    // False with the reason in LastError.
    virtual bool OpenCaptureDevice(const std::string &mode, const std::string &id) = 0;
    virtual bool OpenPlaybackDevice(const std::string &mode, const std::string &id) = 0;
    virtual bool CloseCaptureDevice() = 0;
    virtual bool ClosePlaybackDevice() = 0;

    // Sound processing. The client clamps each value to what the library
    // takes (AGC target 0..32768, AGC gain 0..30, activation level -50..50,
    // extra buffer 0..8, volume modifier -30..30).
    virtual void SetNoiseSuppression(bool value) = 0;
    virtual void SetEchoCanceling(bool value) = 0;
    virtual void SetAutomaticGainControl(bool value) = 0;
    virtual void SetVoiceVolumeModifier(double value) = 0;
    virtual void SetWaveVolumeReductionFactor(double value) = 0;
    virtual void SetAGCTargetVolume(int value) = 0;
    virtual void SetAGCMaxGain(int value) = 0;
    virtual void SetVoiceActivationDetection(bool value) = 0;
    virtual void SetVoiceActivationLevel(int value) = 0;
    virtual void SetVoiceActivationExtraBufferSize(int value) = 0;

    // The push-to-talk switch.
    virtual void SetPushToTalkEnabled(bool value) = 0;

    // Plays a wave file through the playback device.
    virtual bool PlayWaveFile(const std::string &fileName) = 0;
};

// Makes a voice client: client name, log types, log folder, resources
// folder. The voice subsystem installs the real one; without one installed
// nothing is made.
using TTS3ClientFactory = std::function<std::unique_ptr<ITS3Client>(
    const std::string &clientName, int logTypes, const std::string &logPath, const std::string &resourcesFolder)>;

inline TTS3ClientFactory &TS3ClientFactory()
{
    static TTS3ClientFactory factory;
    return factory;
}

inline std::unique_ptr<ITS3Client> CreateTS3Client(const std::string &clientName, int logTypes,
                                                   const std::string &logPath, const std::string &resourcesFolder)
{
    const TTS3ClientFactory &factory = TS3ClientFactory();
    return factory ? factory(clientName, logTypes, logPath, resourcesFolder) : nullptr;
}

} // namespace zul
