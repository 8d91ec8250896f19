// A voice client for tests: modes and devices from tables, every call that
// changes something recorded as a line ("OpenCapture mode id",
// "AGCTargetVolume 16000", ...).
#pragma once

#include "voice/ts3client_iface.h"

#include <string>
#include <utility>
#include <vector>

namespace zul::test {

// Plays the voice client from plain public members: a test fills the tables and flags, hands the
// object to the code under test, then compares Calls with the lines it expects. Setters and device
// calls append one line each, while queries answer from the tables and leave no trace. No audio
// device is touched, and there is no lock, so calls and reads must not overlap between threads.
class TFakeTS3Client : public ITS3Client {
public:
    // Lines stay in call order and nothing here empties the list, so a test that checks one step
    // clears it beforehand.
    std::vector<std::string> Calls;
    bool FEnabled = false;
    // No method changes this; a test sets it to choose what Connected answers.
    bool FConnected = false;
    bool FLocalTestMode = false;
    // Drives both Initialize and LastError: false makes the first fail and the second answer
    // "cannot start".
    bool InitializeResult = true;
    // The first entry is the default mode; an empty list gives an empty default.
    std::vector<std::string> FCaptureModes = {"Default", "Pulse"};
    std::vector<std::string> FPlaybackModes = {"Default", "Pulse"};
    // "id=name" per device, the same for every mode.
    std::vector<std::string> CaptureDevices = {"mic0=Built-in Microphone", "mic1=Headset"};
    // The first entry is the default device. "Headset" is in both device lists on purpose of
    // lookup: it gives mic1 for capture and spk1 for playback.
    std::vector<std::string> PlaybackDevices = {"spk0=Speakers", "spk1=Headset"};

    bool Initialize() override { return InitializeResult; }
    std::string LastError() const override { return InitializeResult ? "" : "cannot start"; }
    bool Enabled() const override { return FEnabled; }
    // A line is added even when the value stays the same, so repeated calls show up in Calls.
    void SetEnabled(bool v) override { FEnabled = v; Record("Enabled", v); }
    bool Connected() const override { return FConnected; }
    bool LocalTestMode() const override { return FLocalTestMode; }
    void SetLocalTestMode(bool v) override { FLocalTestMode = v; Record("LocalTestMode", v); }
    std::vector<std::string> CaptureModes() const override { return FCaptureModes; }
    std::vector<std::string> PlaybackModes() const override { return FPlaybackModes; }
    std::string DefaultCaptureMode() override { return FCaptureModes.empty() ? "" : FCaptureModes[0]; }
    std::string DefaultPlaybackMode() override { return FPlaybackModes.empty() ? "" : FPlaybackModes[0]; }
    // Returns whole "id=name" entries, whereas the default device getters return the name alone,
    // such as "Built-in Microphone".
    std::vector<std::string> GetCaptureDevices(const std::string &) override { return CaptureDevices; }
    std::vector<std::string> GetPlaybackDevices(const std::string &) override { return PlaybackDevices; }
    std::string GetDefaultCaptureDevice(const std::string &) override { return NameOf(CaptureDevices, 0); }
    std::string GetDefaultPlaybackDevice(const std::string &) override { return NameOf(PlaybackDevices, 0); }
    std::string GetCaptureDeviceId(const std::string &, const std::string &name) override
    {
        return IdOf(CaptureDevices, name);
    }
    std::string GetPlaybackDeviceId(const std::string &, const std::string &name) override
    {
        return IdOf(PlaybackDevices, name);
    }
    // Succeeds for any mode and id, even empty ones, and does not look at the tables. "Pulse" with
    // "mic1" records "OpenCapture Pulse mic1".
    bool OpenCaptureDevice(const std::string &mode, const std::string &id) override
    {
        Calls.push_back("OpenCapture " + mode + " " + id);
        return true;
    }
    bool OpenPlaybackDevice(const std::string &mode, const std::string &id) override
    {
        Calls.push_back("OpenPlayback " + mode + " " + id);
        return true;
    }
    bool CloseCaptureDevice() override { Calls.push_back("CloseCapture"); return true; }
    bool ClosePlaybackDevice() override { Calls.push_back("ClosePlayback"); return true; }
    void SetNoiseSuppression(bool v) override { Record("NoiseSuppression", v); }
    void SetEchoCanceling(bool v) override { Record("EchoCanceling", v); }
    void SetAutomaticGainControl(bool v) override { Record("AutomaticGainControl", v); }
    void SetVoiceVolumeModifier(double v) override { Calls.push_back("VoiceVolumeModifier " + Num(v)); }
    void SetWaveVolumeReductionFactor(double v) override { Calls.push_back("WaveVolumeReductionFactor " + Num(v)); }
    void SetAGCTargetVolume(int v) override { Calls.push_back("AGCTargetVolume " + std::to_string(v)); }
    void SetAGCMaxGain(int v) override { Calls.push_back("AGCMaxGain " + std::to_string(v)); }
    void SetVoiceActivationDetection(bool v) override { Record("VoiceActivationDetection", v); }
    void SetVoiceActivationLevel(int v) override { Calls.push_back("VoiceActivationLevel " + std::to_string(v)); }
    void SetVoiceActivationExtraBufferSize(int v) override
    {
        Calls.push_back("VoiceActivationExtraBufferSize " + std::to_string(v));
    }
    // The recorded word is "PushToTalk", shorter than the method's name; tests have to match the
    // recorded text.
    void SetPushToTalkEnabled(bool v) override { Record("PushToTalk", v); }
    bool PlayWaveFile(const std::string &fileName) override
    {
        Calls.push_back("PlayWaveFile " + fileName);
        return true;
    }

private:
    void Record(const char *what, bool v) { Calls.push_back(std::string(what) + (v ? " 1" : " 0")); }
    // Strips the padding of to_string's six decimals: 0.5 goes from "0.500000" to "0.5", and 2
    // from "2.000000" through "2." to "2". The decimal point stops the stripping, so 100 keeps its
    // zeros.
    static std::string Num(double v)
    {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.')
            s.pop_back();
        return s;
    }
    // An index past the end gives an empty name. An entry without '=' is returned whole, because
    // npos + 1 wraps to 0.
    static std::string NameOf(const std::vector<std::string> &list, size_t i)
    {
        return i < list.size() ? list[i].substr(list[i].find('=') + 1) : "";
    }
    // The first entry with exactly this name wins, so a duplicate name hides later ids; an unknown
    // name gives an empty id.
    static std::string IdOf(const std::vector<std::string> &list, const std::string &name)
    {
        for (const std::string &line : list) {
            size_t eq = line.find('=');
            if (line.substr(eq + 1) == name)
                return line.substr(0, eq);
        }
        return "";
    }
};

} // namespace zul::test
