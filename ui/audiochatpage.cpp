/*
 * Edits the audio chat settings of a TZULClientConfig that the owner lends to the page with Attach
 * and takes back with Detach. Build creates the widgets and handlers once; Attach makes a
 * TAudioChatEditor for the settings, and Fill copies them into the widgets. From then on a handler
 * writes its change straight to the config or through the editor, and MarkModified tells the
 * owner. While nothing is attached FConfig and FEditor are null, so each handler tests one of them
 * before using it. FLoading keeps the signals raised by Fill from being reported as the user's
 * changes.
 */
#include "ui/audiochatpage.h"

#include "core/client.h"
#include "core/config_ptt.h"
#include "ui/dialogs/config_ptt.h"
#include "ui/qtstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <type_traits>

namespace zul {
namespace {

// Returns its argument, so creating, naming and storing a widget fit in one statement.
template <class T> T *Named(T *w, const char *name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The range is set before any value because QSlider clamps values to it; tick only spaces the
// marks and does not limit which values can be chosen.
QSlider *Bar(const char *name, int lo, int hi, int tick)
{
    auto *s = Named(new QSlider(Qt::Horizontal), name);
    s->setRange(lo, hi);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksBelow);
    return s;
}

// Shows a slider's number beside it. The user cannot type here; the text comes from the slider's
// handler and from Fill.
QLineEdit *ReadOnlyEdit(const char *name)
{
    auto *e = Named(new QLineEdit, name);
    e->setReadOnly(true);
    e->setMaximumWidth(48);
    return e;
}

// Shows list in box (its signals blocked) and the caption of its default
// entry in defaultLabel.
template <class TBox>
void FillList(TBox *box, QLabel *defaultLabel, const TAudioChatList &list)
{
    // Without the block, clear and the first added item would emit selection changes, and the
    // handlers would treat them as the user's choice and act on a half-filled list. The block ends
    // when the function returns.
    QSignalBlocker block(box);
    box->clear();
    for (const std::string &item : list.Items)
        box->addItem(Q(item));
    // The two box types name this call differently. The choice must be made at compile time, as
    // the branch for the other type would not compile. Selected is a position in list.Items, so it
    // is applied only after all items are in.
    if constexpr (std::is_same_v<TBox, QComboBox>)
        box->setCurrentIndex(list.Selected);
    else
        box->setCurrentRow(list.Selected);
    defaultLabel->setText(Q(list.DefaultLabel));
}

} // namespace

// Leaves the page without settings: it can be shown, but its controls change nothing until Attach
// is called.
TAudioChatPage::TAudioChatPage(const std::string &programDir, QWidget *parent) : QWidget(parent), FProgramDir(programDir)
{
    setObjectName("AudioChatSheet");
    Build();
}

// Takes the program folder by dropping the last five characters of the configuration path, so a
// path of 20 characters keeps its first 15. The path must have at least five: with fewer the
// unsigned subtraction wraps round and substr returns the whole path.
TAudioChatPage::TAudioChatPage(TZULClient &client, QWidget *parent)
    : TAudioChatPage(client.GetAppConfPath().substr(0, client.GetAppConfPath().size() - 5), parent)
{
}

TAudioChatPage::~TAudioChatPage() = default;

void TAudioChatPage::Build()
{
    InstallHookFeeder();
    // PPTSetClick asks for the trigger through this member, so another function can take the place
    // of the dialog. It returns false when no trigger was captured.
    RunCapture = [this](TConfigPTT &capture) { return TConfigPTTForm::Capture(capture, this); };

    AudioChat = Named(new QCheckBox("Enabled"), "AudioChat");
    LocalTestModeButton = Named(new QPushButton(kActivateLocalTestText), "LocalTestModeButton");
    RecordingStatusImage = Named(new QLabel, "RecordingStatus");
    RecordingStatusImage->setFixedSize(16, 16);
    Pages = Named(new QTabWidget, "ACPages");

    auto *capture = Named(new QWidget, "ACCaptureSheet");
    CaptureModes = Named(new QComboBox, "CaptureModes");
    DefaultCaptureModeLabel = Named(new QLabel, "DefaultCaptureModeLabel");
    CaptureDevices = Named(new QListWidget, "CaptureDevices");
    DefaultCaptureDeviceLabel = Named(new QLabel, "DefaultCaptureDeviceLabel");
    NoiseSuppression = Named(new QCheckBox("Noise Suppression"), "NoiseSuppression");
    EchoCanceling = Named(new QCheckBox("Echo Canceling"), "EchoCanceling");
    AutomaticGainControl = Named(new QCheckBox("Automatic Gain Control"), "AutomaticGainControl");
    AGCTargetVolumeLabel = Named(new QLabel("Target Volume"), "AGCTargetVolumeLabel");
    AGCTargetVolume = Bar("AGCTargetVolume", 0, 32, 8);
    // The handlers are not connected yet, so this start value does not reach the number field
    // beside the slider; Fill writes that.
    AGCTargetVolume->setValue(16);
    AGCTargetVolumeEdit = ReadOnlyEdit("AGCTargetVolumeEdit");
    AGCMaxGainLabel = Named(new QLabel("Maximum Gain (dB)"), "AGCMaxGainLabel");
    AGCMaxGain = Bar("AGCMaxGain", 0, 60, 10);
    AGCMaxGain->setValue(30);
    AGCMaxGainEdit = ReadOnlyEdit("AGCMaxGainEdit");
    VoiceActivationDetection = Named(new QRadioButton("Voice Activation Detection"), "VoiceActivationDetection");
    VoiceActivationLevelLabel = Named(new QLabel("Detection Level (dB)"), "VoiceActivationLevelLabel");
    VoiceActivationLevel = Bar("VoiceActivationLevel", -50, 50, 10);
    VoiceActivationLevelEdit = ReadOnlyEdit("VoiceActivationLevelEdit");
    VADExtraBufferSizeLabel = Named(new QLabel("Buffer Size"), "VADExtraBufferSizeLabel");
    VADExtraBufferSize = Named(new QComboBox, "VADExtraBufferSize");
    // Entries run from 0 to 8 in order, so the row equals the buffer size. The handler and Fill
    // depend on this and pass the index as the value; inserting or sorting entries would store
    // wrong sizes.
    for (int i = 0; i <= 8; ++i)
        VADExtraBufferSize->addItem(QString::number(i));
    VADExtraBufferSize->setCurrentIndex(2);
    MuteButton = Named(new QPushButton(kMuteText), "MuteButton");
    PushToTalk = Named(new QRadioButton("Push-To-Talk"), "PushToTalk");
    PPTSet = Named(new QPushButton("Set"), "PPTSet");
    PPTClear = Named(new QPushButton("Clear"), "PPTClear");
    PushToTalkKey = Named(new QLabel, "PushToTalkKey");
    PushToTalkKey->setFrameShape(QFrame::Panel);

    auto *cg = new QGridLayout(capture);
    // r is the current grid row. The last widget of each row carries the r++, so a widget added at
    // the end of a row must take over the increment.
    int r = 0;
    cg->addWidget(CaptureModes, r, 0, 1, 2);
    cg->addWidget(DefaultCaptureModeLabel, r++, 2);
    cg->addWidget(CaptureDevices, r, 0, 1, 2);
    cg->addWidget(DefaultCaptureDeviceLabel, r++, 2);
    cg->addWidget(NoiseSuppression, r++, 0, 1, 3);
    cg->addWidget(EchoCanceling, r++, 0, 1, 3);
    cg->addWidget(AutomaticGainControl, r++, 0, 1, 3);
    cg->addWidget(AGCTargetVolumeLabel, r, 0);
    cg->addWidget(AGCTargetVolume, r, 1);
    cg->addWidget(AGCTargetVolumeEdit, r++, 2);
    cg->addWidget(AGCMaxGainLabel, r, 0);
    cg->addWidget(AGCMaxGain, r, 1);
    cg->addWidget(AGCMaxGainEdit, r++, 2);
    cg->addWidget(VoiceActivationDetection, r, 0, 1, 2);
    cg->addWidget(MuteButton, r++, 2);
    cg->addWidget(VoiceActivationLevelLabel, r, 0);
    cg->addWidget(VoiceActivationLevel, r, 1);
    cg->addWidget(VoiceActivationLevelEdit, r++, 2);
    cg->addWidget(VADExtraBufferSizeLabel, r, 0);
    cg->addWidget(VADExtraBufferSize, r++, 1);
    cg->addWidget(PushToTalk, r, 0);
    cg->addWidget(PPTSet, r, 1);
    cg->addWidget(PPTClear, r++, 2);
    cg->addWidget(PushToTalkKey, r++, 0, 1, 3);

    auto *playback = Named(new QWidget, "ACPlaybackSheet");
    PlaybackModes = Named(new QComboBox, "PlaybackModes");
    DefaultPlaybackModeLabel = Named(new QLabel, "DefaultPlaybackModeLabel");
    PlaybackDevices = Named(new QListWidget, "PlaybackDevices");
    DefaultPlaybackDeviceLabel = Named(new QLabel, "DefaultPlaybackDeviceLabel");
    VoiceVolumeModifier = Bar("VoiceVolumeModifier", -15, 15, 5);
    VoiceVolumeModifierEdit = ReadOnlyEdit("VoiceVolumeModifierEdit");
    WaveVolumeReductionFactor = Bar("WaveVolumeReductionFactor", -40, 0, 10);
    WaveVolumeReductionFactorEdit = ReadOnlyEdit("WaveVolumeReductionFactorEdit");
    PlayFileBtn = Named(new QPushButton("Play File"), "PlayFileBtn");
    // Enabled by ShowLocalTestState only while the local test mode is on.
    PlayFileBtn->setEnabled(false);
    auto *pg = new QGridLayout(playback);
    r = 0;
    pg->addWidget(PlaybackModes, r, 0, 1, 2);
    pg->addWidget(DefaultPlaybackModeLabel, r++, 2);
    pg->addWidget(PlaybackDevices, r, 0, 1, 2);
    pg->addWidget(DefaultPlaybackDeviceLabel, r++, 2);
    pg->addWidget(new QLabel("Voice Volume Gain (dB)"), r, 0);
    pg->addWidget(VoiceVolumeModifier, r, 1);
    pg->addWidget(VoiceVolumeModifierEdit, r++, 2);
    pg->addWidget(new QLabel("Wave Volume Reduction (dB)"), r, 0);
    pg->addWidget(WaveVolumeReductionFactor, r, 1);
    pg->addWidget(WaveVolumeReductionFactorEdit, r++, 2);
    pg->addWidget(PlayFileBtn, r++, 0);

    Pages->addTab(capture, "Capture");
    Pages->addTab(playback, "Playback");

    auto *top = new QHBoxLayout;
    top->addWidget(AudioChat);
    top->addStretch();
    top->addWidget(RecordingStatusImage);
    top->addWidget(LocalTestModeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Pages);
    ShowRecordingStatus(0);

    // Handlers: each writes the edited settings, then MarkModified.
    connect(AudioChat, &QCheckBox::toggled, this, [this](bool on) {
        // Signals can arrive while no settings are attached, for example when the user clicks the
        // box on a detached page.
        if (!FConfig)
            return;
        FConfig->AudioChat = on;
        MarkModified();
    });
    connect(CaptureModes, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!FEditor)
            return;
        // A different mode has different devices, so the device list is rebuilt. FillList blocks
        // that list's signals, so the refill does not run the device handler below.
        FillCaptureDevices(TAudioChatEditor::ModeOf(FCaptureModeList, i));
        MarkModified();
    });
    connect(CaptureDevices, &QListWidget::currentRowChanged, this, [this](int i) {
        // The editor decides whether the row is a real change; the settings are reported as
        // modified only when it returns true.
        if (FEditor && FEditor->SelectCaptureDevice(FCaptureDeviceList, i))
            MarkModified();
    });
    connect(PlaybackModes, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!FEditor)
            return;
        FillPlaybackDevices(TAudioChatEditor::ModeOf(FPlaybackModeList, i));
        MarkModified();
    });
    connect(PlaybackDevices, &QListWidget::currentRowChanged, this, [this](int i) {
        if (FEditor && FEditor->SelectPlaybackDevice(FPlaybackDeviceList, i))
            MarkModified();
    });
    // Connects a check box to one setter. With gain set, the box also controls whether the gain
    // sliders are usable. The inner lambda copies set and gain, because it lives on after Build
    // and its locals are gone.
    auto box = [this](QCheckBox *b, std::function<void(TZULClientConfig &, bool)> set, bool gain) {
        connect(b, &QCheckBox::toggled, this, [this, set, gain](bool on) {
            if (!FConfig)
                return;
            set(*FConfig, on);
            if (gain)
                UpdateGainControlStates();
            MarkModified();
        });
    };
    box(NoiseSuppression, [](TZULClientConfig &c, bool v) { c.SetNoiseSuppression(v); }, false);
    box(EchoCanceling, [](TZULClientConfig &c, bool v) { c.SetEchoCanceling(v); }, false);
    box(AutomaticGainControl, [](TZULClientConfig &c, bool v) { c.SetAutomaticGainControl(v); }, true);
    // Connects a slider to its number field and one setter. The pointers and the setter are
    // captured by value, as the connection outlives this helper.
    auto bar = [this](QSlider *s, QLineEdit *edit, std::function<void(TZULClientConfig &, int)> set) {
        connect(s, &QSlider::valueChanged, this, [this, edit, set](int v) {
            // Done before the FConfig test, so the number follows the slider even when no settings
            // are attached.
            edit->setText(QString::number(v));
            if (!FConfig)
                return;
            set(*FConfig, v);
            MarkModified();
        });
    };
    bar(AGCTargetVolume, AGCTargetVolumeEdit, [](TZULClientConfig &c, int v) { c.SetAGCTargetVolume(v); });
    bar(AGCMaxGain, AGCMaxGainEdit, [](TZULClientConfig &c, int v) { c.SetAGCMaxGain(v); });
    bar(VoiceActivationLevel, VoiceActivationLevelEdit, [](TZULClientConfig &c, int v) { c.SetVoiceActivationLevel(v); });
    bar(VoiceVolumeModifier, VoiceVolumeModifierEdit, [](TZULClientConfig &c, int v) { c.SetVoiceVolumeModifier(v); });
    bar(WaveVolumeReductionFactor, WaveVolumeReductionFactorEdit,
        [](TZULClientConfig &c, int v) { c.SetWaveVolumeReductionFactor(v); });
    connect(VADExtraBufferSize, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (!FConfig)
            return;
        FConfig->SetVoiceActivationExtraBufferSize(i);
        MarkModified();
    });
    // Uses clicked, not toggled. setChecked in Fill emits no clicked, so loading does not run
    // RadioClick, and one switch by the user runs it once, where toggled would fire for both
    // buttons.
    connect(VoiceActivationDetection, &QRadioButton::clicked, this, [this] { RadioClick(); });
    connect(PushToTalk, &QRadioButton::clicked, this, [this] { RadioClick(); });
    connect(PPTSet, &QPushButton::clicked, this, [this] { PPTSetClick(); });
    connect(PPTClear, &QPushButton::clicked, this, [this] { PPTClearClick(); });
    // Muting changes the editor's state and the caption it returns, but does not mark the settings
    // as modified.
    connect(MuteButton, &QPushButton::clicked, this, [this] {
        if (FEditor)
            MuteButton->setText(Q(FEditor->ToggleMute()));
    });
    connect(LocalTestModeButton, &QPushButton::clicked, this, [this] { LocalTestModeButtonClick(); });
    connect(PlayFileBtn, &QPushButton::clicked, this, [this] {
        if (FEditor)
            FEditor->PlayTestFile(FProgramDir);
    });
}

// Keeps a pointer to config, not a copy, so config must stay alive until Detach or the next
// Attach. Detaching first drops an earlier editor before the new one is made, and the status
// callback is in place before Fill makes the editor apply anything.
void TAudioChatPage::Attach(TZULClientConfig &config)
{
    Detach();
    FConfig = &config;
    FEditor = std::make_unique<TAudioChatEditor>(config);
    FEditor->OnRecordingStatus = [this](int icon) { ShowRecordingStatus(icon); };
    Fill();
}

// The editor goes first, as it was built on the settings that FConfig points to. The two Show
// calls come after that and find no editor, so the page falls back to test mode off and "Idle".
// Calling it with nothing attached is harmless.
void TAudioChatPage::Detach()
{
    FEditor.reset();
    FConfig = nullptr;
    ShowLocalTestState();
    ShowRecordingStatus(0);
}

void TAudioChatPage::MarkModified()
{
    // Handlers call this without asking who caused the change; changes made by Fill are filtered
    // out here.
    if (!FLoading && OnModified)
        OnModified();
}

void TAudioChatPage::Fill()
{
    if (!FConfig)
        return;
    // Both flags must cover the whole fill: FLoading silences MarkModified, and FormLoading tells
    // the config that its setters are being called by the form. They are cleared together at the
    // end.
    FLoading = true;
    FConfig->FormLoading = true;
    {
        // Keeps the toggled handler from assigning the value just read back to the config. The
        // inner scope ends the block before the other controls are filled.
        QSignalBlocker b(AudioChat);
        AudioChat->setChecked(FConfig->AudioChat);
    }
    // The mode boxes are filled with their signals blocked, so their handlers do not load the
    // devices; each device list needs its own call with the mode from the settings.
    FillCaptureModes();
    FillCaptureDevices(FConfig->CaptureMode());
    FillPlaybackModes();
    FillPlaybackDevices(FConfig->PlaybackMode());
    NoiseSuppression->setChecked(FConfig->NoiseSuppression());
    EchoCanceling->setChecked(FConfig->EchoCanceling());
    AutomaticGainControl->setChecked(FConfig->AutomaticGainControl());
    // The slider holds whole numbers, so the fraction is cut towards zero: 4.9 shows as 4 and -2.7
    // as -2.
    VoiceVolumeModifier->setValue(static_cast<int>(std::trunc(FConfig->VoiceVolumeModifier())));
    WaveVolumeReductionFactor->setValue(static_cast<int>(std::trunc(FConfig->WaveVolumeReductionFactor())));
    AGCTargetVolume->setValue(FConfig->AGCTargetVolume());
    AGCMaxGain->setValue(FConfig->AGCMaxGain());
    // The two radio buttons share a parent and exclude each other. Qt ignores setChecked(false) on
    // the one that is checked; it goes off when the other is checked. Going from voice activation
    // to push-to-talk, this line therefore has no effect and the setChecked(true) on PushToTalk
    // makes the switch.
    VoiceActivationDetection->setChecked(FConfig->VoiceActivationDetection());
    VoiceActivationLevel->setValue(FConfig->VoiceActivationLevel());
    VADExtraBufferSize->setCurrentIndex(FConfig->VoiceActivationExtraBufferSize());
    PushToTalk->setChecked(FConfig->PushToTalk());
    // A slider emits valueChanged only for a new value. With AGCTargetVolume at 16 from Build and
    // 16 in the settings no signal comes, and its field would stay empty, so all five are written
    // here.
    for (auto [s, e] : {std::pair{AGCTargetVolume, AGCTargetVolumeEdit}, std::pair{AGCMaxGain, AGCMaxGainEdit},
                        std::pair{VoiceActivationLevel, VoiceActivationLevelEdit},
                        std::pair{VoiceVolumeModifier, VoiceVolumeModifierEdit},
                        std::pair{WaveVolumeReductionFactor, WaveVolumeReductionFactorEdit}})
        e->setText(QString::number(s->value()));
    // Called directly for the same reason: a check box whose state did not change emits nothing.
    // The Apply calls are needed because setChecked does not run RadioClick.
    UpdateGainControlStates();
    ApplyVoiceActivation();
    ApplyPushToTalk();
    ShowPushToTalkTrigger();
    ShowLocalTestState();
    FConfig->FormLoading = false;
    FLoading = false;
}

void TAudioChatPage::FillCaptureModes()
{
    // The list is kept after it is shown, because the handler later needs it to turn the chosen
    // row back into a mode.
    FCaptureModeList = FEditor->CaptureModes();
    FillList(CaptureModes, DefaultCaptureModeLabel, FCaptureModeList);
}

void TAudioChatPage::FillCaptureDevices(const std::string &mode)
{
    // Kept in step with the rows on screen: the device handler passes this list and the row number
    // to the editor, so both must come from the same fill.
    FCaptureDeviceList = FEditor->CaptureDevices(mode);
    FillList(CaptureDevices, DefaultCaptureDeviceLabel, FCaptureDeviceList);
}

void TAudioChatPage::FillPlaybackModes()
{
    FPlaybackModeList = FEditor->PlaybackModes();
    FillList(PlaybackModes, DefaultPlaybackModeLabel, FPlaybackModeList);
}

void TAudioChatPage::FillPlaybackDevices(const std::string &mode)
{
    FPlaybackDeviceList = FEditor->PlaybackDevices(mode);
    FillList(PlaybackDevices, DefaultPlaybackDeviceLabel, FPlaybackDeviceList);
}

void TAudioChatPage::UpdateGainControlStates()
{
    // Reads the check box, not the settings, so it gives the right result in the handler as well
    // as in Fill.
    const bool on = AutomaticGainControl->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{AGCTargetVolumeLabel, AGCTargetVolume, AGCTargetVolumeEdit,
                                                       AGCMaxGainLabel, AGCMaxGain, AGCMaxGainEdit})
        w->setEnabled(on);
}

// Needs an editor; both callers make sure of that. It reads the radio buttons, so they must be set
// before the call.
void TAudioChatPage::ApplyVoiceActivation()
{
    const bool vad = VoiceActivationDetection->isChecked();
    FEditor->ApplyVoiceActivation(vad, PushToTalk->isChecked());
    for (QWidget *w : std::initializer_list<QWidget *>{MuteButton, VoiceActivationLevelLabel, VoiceActivationLevel,
                                                       VoiceActivationLevelEdit, VADExtraBufferSizeLabel,
                                                       VADExtraBufferSize})
        w->setEnabled(vad);
    // Asked for after the editor has applied the mode, so the caption shows the mute state that
    // results from it.
    MuteButton->setText(Q(FEditor->MuteCaption()));
}

void TAudioChatPage::ApplyPushToTalk()
{
    // The caption is fetched again, since this second step can follow a change that
    // ApplyVoiceActivation has already shown.
    FEditor->ApplyPushToTalk(PushToTalk->isChecked());
    MuteButton->setText(Q(FEditor->MuteCaption()));
}

void TAudioChatPage::RadioClick()
{
    if (!FEditor)
        return;
    // Runs both steps whichever button was clicked, because choosing one mode also turns the other
    // off. The order is the same as in Fill.
    ApplyVoiceActivation();
    ApplyPushToTalk();
    MarkModified();
}

void TAudioChatPage::ShowPushToTalkTrigger()
{
    PushToTalkKey->setText(Q(FEditor->TriggerText()));
}

void TAudioChatPage::PPTSetClick()
{
    if (!FEditor || !RunCapture)
        return;
    TConfigPTT capture;
    // When the capture returns false, the old trigger stays and nothing is marked as modified.
    if (!RunCapture(capture))
        return;
    FEditor->SetTrigger(capture);
    ShowPushToTalkTrigger();
    MarkModified();
}

void TAudioChatPage::PPTClearClick()
{
    if (!FEditor)
        return;
    // The editor is told whether push-to-talk is the chosen mode at this moment; the radio buttons
    // themselves are not changed by clearing the key.
    FEditor->ClearTrigger(PushToTalk->isChecked());
    ShowPushToTalkTrigger();
    MarkModified();
}

void TAudioChatPage::LocalTestModeButtonClick()
{
    if (!FEditor)
        return;
    // The page keeps no test flag of its own: the editor toggles its state and the next call reads
    // it back. The settings are not marked as modified.
    FEditor->ToggleLocalTest();
    ShowLocalTestState();
}

void TAudioChatPage::ShowLocalTestState()
{
    // No editor counts as off, which lets Detach use this to reset the button text and disable
    // PlayFileBtn.
    const bool on = FEditor && FEditor->LocalTestMode();
    LocalTestModeButton->setText(on ? kDeactivateLocalTestText : kActivateLocalTestText);
    PlayFileBtn->setEnabled(on);
}

// Zero means idle and any other index talking. The label is 16x16 pixels, so a corner radius of 8,
// half its side, turns the coloured square into a round lamp.
void TAudioChatPage::ShowRecordingStatus(int index)
{
    FRecordingStatus = index;
    RecordingStatusImage->setToolTip(index ? "Talking" : "Idle");
    RecordingStatusImage->setStyleSheet(index ? "background-color: #2ecc40; border-radius: 8px;"
                                              : "background-color: #888888; border-radius: 8px;");
}

} // namespace zul
