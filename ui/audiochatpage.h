// The audio chat controls: devices, voice pre-processing, volumes, voice
// activation or push-to-talk, mute and the local test. The configuration
// tab shows them as its "Audio Chat" page; the audio chat settings dialog
// of a running game holds the same controls. They work on an edited
// settings object and its voice client; each change is live on the client
// at once and is announced through OnModified.
#pragma once

#include "core/audiochat.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace zul {

class TZULClient;

class TAudioChatPage : public QWidget {
    Q_OBJECT

public:
    // programDir: the program folder (the test sound is in its sounds/).
    TAudioChatPage(const std::string &programDir, QWidget *parent = nullptr);
    // For the configuration tab: the program folder of the client.
    TAudioChatPage(TZULClient &client, QWidget *parent = nullptr);
    ~TAudioChatPage() override;

    // Works on config from now on and fills the controls from it (with
    // push-to-talk stored on this closes the microphone gate and makes the
    // trigger hooker).
    void Attach(TZULClientConfig &config);
    // Ends the local test, gives the talk handler back and frees the
    // hooker; the controls stay as they are.
    void Detach();
    // Fills the controls from the settings again.
    void Fill();
    TAudioChatEditor *Editor() const { return FEditor.get(); }

    // A control changed a setting (not while filling).
    std::function<void()> OnModified;
    // Shows the key capture window; true when it was shown and closed.
    // Tests replace it.
    std::function<bool(TConfigPTT &capture)> RunCapture;

    // The icon the recording status shows: 0 idle, 1 talking.
    int RecordingStatus() const { return FRecordingStatus; }

    // Controls, named as their objectName.
    QCheckBox *AudioChat;
    QPushButton *LocalTestModeButton;
    QLabel *RecordingStatusImage;
    QTabWidget *Pages;
    QComboBox *CaptureModes;
    QLabel *DefaultCaptureModeLabel;
    QListWidget *CaptureDevices;
    QLabel *DefaultCaptureDeviceLabel;
    QCheckBox *NoiseSuppression;
    QCheckBox *EchoCanceling;
    QCheckBox *AutomaticGainControl;
    QLabel *AGCTargetVolumeLabel;
    QSlider *AGCTargetVolume;
    QLineEdit *AGCTargetVolumeEdit;
    QLabel *AGCMaxGainLabel;
    QSlider *AGCMaxGain;
    QLineEdit *AGCMaxGainEdit;
    QRadioButton *VoiceActivationDetection;
    QLabel *VoiceActivationLevelLabel;
    QSlider *VoiceActivationLevel;
    QLineEdit *VoiceActivationLevelEdit;
    QLabel *VADExtraBufferSizeLabel;
    QComboBox *VADExtraBufferSize;
    QPushButton *MuteButton;
    QRadioButton *PushToTalk;
    QPushButton *PPTSet;
    QPushButton *PPTClear;
    QLabel *PushToTalkKey;
    QComboBox *PlaybackModes;
    QLabel *DefaultPlaybackModeLabel;
    QListWidget *PlaybackDevices;
    QLabel *DefaultPlaybackDeviceLabel;
    QSlider *VoiceVolumeModifier;
    QLineEdit *VoiceVolumeModifierEdit;
    QSlider *WaveVolumeReductionFactor;
    QLineEdit *WaveVolumeReductionFactorEdit;
    QPushButton *PlayFileBtn;

private:
    void Build();
    void MarkModified();
    void FillCaptureModes();
    void FillCaptureDevices(const std::string &mode);
    void FillPlaybackModes();
    void FillPlaybackDevices(const std::string &mode);
    void UpdateGainControlStates();
    void ApplyVoiceActivation();
    void ApplyPushToTalk();
    void ShowPushToTalkTrigger();
    void ShowRecordingStatus(int index);
    void ShowLocalTestState();
    void RadioClick();
    void PPTSetClick();
    void PPTClearClick();
    void LocalTestModeButtonClick();

    std::string FProgramDir;
    TZULClientConfig *FConfig = nullptr;
    std::unique_ptr<TAudioChatEditor> FEditor;
    bool FLoading = false;
    int FRecordingStatus = 0;
    TAudioChatList FCaptureModeList, FCaptureDeviceList, FPlaybackModeList, FPlaybackDeviceList;
};

} // namespace zul
