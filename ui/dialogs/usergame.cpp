#include "ui/dialogs/usergame.h"

#include "core/client.h"
#include "foundation/KEZUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace zul {

namespace {

QString Q(const std::string &s) { return QString::fromStdString(s); }

const char *kRateEdits[] = {"HostRateCustom", "DOSRateCustom", "VoodooThreadsCustom"};

// Builds the rows of one page.
class TPage {
public:
    TPage(QTabWidget *tabs, const char *name, const char *caption)
    {
        FPage = new QWidget;
        FPage->setObjectName(name);
        FForm = new QFormLayout(FPage);
        tabs->addTab(FPage, caption);
    }
    QWidget *Widget() const { return FPage; }
    QFormLayout *Form() const { return FForm; }

    QCheckBox *Check(const char *name, const char *caption)
    {
        auto *c = new QCheckBox(caption);
        c->setObjectName(name);
        FForm->addRow(c);
        return c;
    }
    QComboBox *Combo(const char *name, const char *label, const QStringList &items = {}, const char *labelName = nullptr)
    {
        auto *c = new QComboBox;
        c->setObjectName(name);
        c->addItems(items);
        Row(label, labelName, c);
        return c;
    }
    QLineEdit *Edit(const char *name, const char *label, int maxLength, bool digits = false, bool readOnly = false,
                    const char *labelName = nullptr)
    {
        auto *e = new QLineEdit;
        e->setObjectName(name);
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        if (digits)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d*"), e));
        e->setReadOnly(readOnly);
        Row(label, labelName, e);
        return e;
    }
    // A slider with its edit beside it.
    QSlider *Slider(const char *name, const char *label, int min, int max, const char *edit, bool editable,
                    int editLength = 0)
    {
        auto *s = new QSlider(Qt::Horizontal);
        s->setObjectName(name);
        s->setRange(min, max);
        auto *e = new QLineEdit;
        e->setObjectName(edit);
        e->setReadOnly(!editable);
        if (editLength > 0)
            e->setMaxLength(editLength);
        if (editable)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d*"), e));
        e->setMaximumWidth(70);
        auto *box = new QWidget;
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(s);
        h->addWidget(e);
        Row(label, nullptr, box);
        return s;
    }
    QPushButton *Button(const char *name, const char *caption)
    {
        auto *b = new QPushButton(caption);
        b->setObjectName(name);
        FForm->addRow(b);
        return b;
    }
    void Row(const char *label, const char *labelName, QWidget *w)
    {
        if (!label) {
            FForm->addRow(w);
            return;
        }
        auto *l = new QLabel(label);
        if (labelName)
            l->setObjectName(labelName);
        FForm->addRow(l, w);
    }

private:
    QWidget *FPage;
    QFormLayout *FForm;
};

QTabWidget *Tabs(const char *name)
{
    auto *t = new QTabWidget;
    t->setObjectName(name);
    return t;
}

QPushButton *Button(const char *name, const char *caption, const char *hint = nullptr)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    if (hint)
        b->setToolTip(hint);
    return b;
}

// A number as the rate edits show it ("%0.3n": "23.000").
std::string Rate(double v) { return fmt::sprintf("%.3f", v); }

int IntegerOr(const std::string &text, int fallback)
{
    std::string t(TrimBlanks(text));
    char *end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    return t.empty() || *end ? fallback : static_cast<int>(v);
}

} // namespace

TUserGameForm::TUserGameForm(TZULClient &client, QWidget *parent)
    : QDialog(parent), TZULNamedControlsView<TZULUserGameFormView>(this), FClient(client)
{
    setObjectName("UserGameForm");
    BuildControls();
    WireHandlers();
    // As created: nothing chosen, no DOSBox, no wrapper page.
    ApplyDOSBoxUse(false, nullptr);
    SetVisible("IPXWrapperSheet", false);
    SetVisible("dgVoodoo2Sheet", false);
}

void TUserGameForm::BuildControls()
{
    resize(394 * 2, 551);
    auto *top = new QVBoxLayout(this);

    auto *head = new QGridLayout;
    auto *games = new QComboBox;
    games->setObjectName("Games");
    games->hide();
    auto *nameLabel = new QLabel;
    nameLabel->setObjectName("GameNameLabel");
    QFont bold = nameLabel->font();
    bold.setBold(true);
    nameLabel->setFont(bold);
    nameLabel->hide();
    auto *typeLabel = new QLabel("Configuration Type");
    typeLabel->setObjectName("ConfigTypeLabel");
    typeLabel->setEnabled(false);
    auto *types = new QComboBox;
    types->setObjectName("ConfigTypes");
    types->setEnabled(false);
    auto *useDOSBox = new QCheckBox("Use DOSBox");
    useDOSBox->setObjectName("UseDOSBox");
    useDOSBox->setEnabled(false);
    QPushButton *setup = Button("btnConfigGame", "Setup", "Run selected game's setup program");
    QPushButton *play = Button("btnPlayGame", "Play", "Play selected game");
    for (QPushButton *b : {setup, play}) {
        b->hide();
        b->setEnabled(false);
    }
    head->addWidget(games, 0, 0, 1, 3);
    head->addWidget(nameLabel, 1, 0, 1, 3);
    head->addWidget(typeLabel, 2, 0);
    head->addWidget(types, 2, 1);
    head->addWidget(useDOSBox, 2, 2);
    head->addWidget(setup, 3, 1);
    head->addWidget(play, 3, 2);
    top->addLayout(head);

    QTabWidget *pages = Tabs("UserGamePages");
    top->addWidget(pages);

    // General.
    TPage general(pages, "GeneralSheet", "General");
    general.Edit("GamePath", "Local Game Path", 1024)->setEnabled(false);
    general.Button("btnSelectGamePath", "...")->setEnabled(false);
    general.Check("MountCD", "Use CD")->setEnabled(false);
    general.Check("CDisISO", "CD is ISO")->setEnabled(false);
    general.Edit("LocalCDPath", "Local CD Drive / ISO File Path", 1024, false, false, "LocalCDLabel")->setEnabled(false);
    general.Button("btnSelectLocalCDPath", "...")->setEnabled(false);
    general.Combo("VirtualCD", "Virtual CD", {}, "VirtualCDLabel")->setEnabled(false);
    general.Combo("CDDeviceNum", "Device Num", {"0", "1", "2", "3"}, "CDDeviceNumLabel")->setEnabled(false);
    for (const char *n : {"LocalCDLabel", "VirtualCDLabel", "CDDeviceNumLabel"})
        FControls.SetEnabled(n, false);
    auto *specific = new QGroupBox(" Game Specific Options ");
    auto *sv = new QVBoxLayout(specific);
    for (auto [n, c] : {std::pair{"BuildMouseFix", "Build Mouse Fix"}, std::pair{"NoVerticalMouse", "No Vertical Mouse"},
                        std::pair{"AutoRun", "Auto Run"}, std::pair{"Use3DFX", "3DFX"}}) {
        auto *box = new QCheckBox(c);
        box->setObjectName(n);
        box->setEnabled(false);
        sv->addWidget(box);
    }
    general.Form()->addRow(specific);

    // DOSBox, with its own pages.
    auto *dosbox = new QWidget;
    dosbox->setObjectName("DOSBoxSheet");
    pages->addTab(dosbox, "DOSBox");
    auto *dv = new QVBoxLayout(dosbox);
    auto *resets = new QHBoxLayout;
    resets->addWidget(Button("btnResetToProfile", "Reset to Profile"));
    resets->addWidget(Button("btnReset", "Reset to Default"));
    dv->addLayout(resets);
    QTabWidget *inner = Tabs("DOSBoxPages");
    dv->addWidget(inner);

    TPage sdl(inner, "SDLSheet", "SDL");
    sdl.Combo("ScalingEngines", "Scaling");
    sdl.Combo("GraphicModes", "Output");
    sdl.Combo("WindowedRes", "Windowed");
    sdl.Combo("FullscreenRes", "Fullscreen");
    sdl.Check("Fullscreen", "Fullscreen");
    sdl.Check("FullDouble", "Double Buffering")->setEnabled(false);
    sdl.Combo("TextureRenderers", "Texture Renderer");
    sdl.Edit("VSyncSkipEdit", "VSync Skip", 5, true);
    sdl.Combo("DisplayNumber", "Display");
    sdl.Combo("VSync", "VSync");
    sdl.Combo("PresentationMode", "Presentation");
    sdl.Combo("HostRate", "Host Rate");
    sdl.Edit("HostRateCustom", nullptr, 7)->hide();
    sdl.Check("WaitOnError", "Wait to Close on Error");
    sdl.Combo("FocusedPriorities", "Focused");
    sdl.Combo("UnfocusedPriorities", "Unfocused");
    sdl.Check("MuteWhenInactive", "Mute When Inactive");
    sdl.Check("PauseWhenInactive", "Pause When Inactive");
    sdl.Combo("Screensaver", "Screensaver");
    sdl.Check("WindowDecorations", "Window Decorations");
    sdl.Slider("Transparency", "Transparency", 0, 90, "TransparencyEdit", false);
    sdl.Combo("WindowPosition", "Window Position");
    sdl.Edit("WindowPositionTop", "Top", 4, true, false, "WindowPositionTopLabel");
    sdl.Edit("WindowPositionLeft", "Left", 4, true, false, "WindowPositionLeftLabel");
    sdl.Check("KBUseScanCodes", "Use Scan Codes");
    sdl.Check("ApplyGraphicsToAll", "Apply graphic settings to all games in current profile");

    TPage emu(inner, "EmulationSheet", "Emulation");
    emu.Combo("VideoHardware", "Machine");
    emu.Combo("MemorySize", "Memory Size (MB)", {"2", "4", "8", "16", "32", "64"});
    emu.Combo("VideoMemSize", "Video Memory");
    emu.Combo("VesaMode", "VESA Modes");
    emu.Combo("DOSRate", "DOS Rate");
    emu.Edit("DOSRateCustom", nullptr, 4)->hide();
    emu.Check("VGA8DotFont", "VGA 8 Pixel Wide Fonts");

    TPage render(inner, "RenderSheet", "Render");
    render.Check("KeepAspect", "Keep Aspect Ratio");
    render.Combo("Aspect", "Aspect")->setEnabled(false);
    render.Edit("FrameSkipEdit", "Frame Skip", 2, true);
    render.Combo("GLShaders", "GL Shader");
    render.Edit("GLShaderFileEdit", "Shader File", 0, false, true);
    render.Button("SelectGLShaderFileBtn", "...")->setEnabled(false);
    render.Button("GLShadersBtn", "User Shaders");
    render.Combo("IntegerScaling", "Integer Scaling");
    render.Combo("Viewport", "Viewport");
    QTabWidget *viewport = Tabs("DOSBoxViewportCustomPageControl");
    viewport->tabBar()->hide();
    viewport->hide();
    render.Form()->addRow(viewport);
    TPage fixed(viewport, "ViewportFixedSheet", "Fixed");
    fixed.Edit("ViewportWidth", "Width", 4, true);
    fixed.Edit("ViewportHeight", "x", 4, true);
    TPage pcg(viewport, "ViewportPcgSheet", "Pcg");
    pcg.Edit("ViewportPercentage", "%", 4, true);
    TPage rel(viewport, "ViewportRelSheet", "Rel");
    rel.Edit("ViewportHorizontal", "Horizontal %", 4, true);
    rel.Edit("ViewportVertical", "Vertical %", 4, true);

    TPage cpu(inner, "CPUSheet", "CPU");
    cpu.Combo("Cores", "Core");
    cpu.Combo("CPUs", "CPU");
    cpu.Combo("Cycles", "Cycles");
    cpu.Edit("NumCycles", nullptr, 6, true)->hide();
    cpu.Combo("CyclesProtected", "Cycles Protected");
    cpu.Edit("NumCyclesProtected", nullptr, 6, true)->hide();
    cpu.Check("CPUThrottle", "CPU Throttle");
    cpu.Form()->addRow(new QLabel("Ballpark cycles values for common CPUs.  DOSBox does not do cycle-accurate CPU "
                                  "emulation, so treat these as starting points, then fine-tune per game."));
    auto *ballpark = new QPlainTextEdit(
        "8088 (4.77 MHz)\t300\n286-8\t700\n286-12\t1500\n386SX-20\t3000\n386DX-33\t6000\n386DX-40\t8000\n"
        "486DX-33\t12000\n486DX/2-66\t25000\nPentium 90\t50000\nPentium MMX-166\t100000\nPentium II 300\t200000");
    ballpark->setReadOnly(true);
    cpu.Form()->addRow(ballpark);

    auto *soundPage = new QWidget;
    soundPage->setObjectName("SoundSheet");
    inner->addTab(soundPage, "Sound");
    auto *soundLayout = new QVBoxLayout(soundPage);
    QTabWidget *sound = Tabs("DOSBoxSoundPages");
    soundLayout->addWidget(sound);
    TPage mixer(sound, "MixerSheet", "Mixer");
    mixer.Check("Mixer", "Enabled");
    mixer.Combo("MixerRates", "Rate");
    mixer.Combo("MixerBlockSizes", "Block Size");
    mixer.Check("Negotiate", "Negotiate");
    mixer.Check("Compressor", "Compressor");
    mixer.Combo("Reverb", "Reverb");
    mixer.Combo("Chorus", "Chorus");
    mixer.Combo("Crossfeed", "Crossfeed");
    TPage speaker(sound, "SpeakerSheet", "Speaker");
    speaker.Check("PCSpeaker", "Enabled");
    speaker.Combo("PCSpeakerModels", "Model")->setEnabled(false);
    speaker.Combo("PCSpeakerRates", "Rate");
    speaker.Combo("TandyOptions", "Tandy");
    speaker.Combo("TandyRates", "Tandy Rate");
    speaker.Check("DisneySoundSource", "Disney Sound Source");
    speaker.Check("IBMPS1Audio", "IBM PS/1 Audio");
    speaker.Combo("LPTDACs", "Parallel Port DAC");
    TPage midi(sound, "MIDISheet", "MIDI");
    midi.Combo("MPU401Types", "MPU-401");
    midi.Combo("MIDIDevices", "MIDI Device");
    QTabWidget *midiPages = Tabs("DOSBoxMIDIDevicePageControl");
    midiPages->hide();
    midi.Form()->addRow(midiPages);
    auto *fsPage = new QWidget;
    fsPage->setObjectName("FluidSynthSheet");
    midiPages->addTab(fsPage, "FluidSynth");
    auto *fsLayout = new QVBoxLayout(fsPage);
    QTabWidget *fs = Tabs("FluidSynthPages");
    fsLayout->addWidget(fs);
    TPage font(fs, "SoundFontSheet", "SoundFont");
    font.Combo("SoundFonts", "SoundFont", {"Default", "SoundFont File", "User SoundFont File"});
    font.Edit("SoundFontFileEdit", "File", 0, false, true);
    font.Button("SelectSoundFontFileBtn", "...")->setEnabled(false);
    font.Button("SoundFontBtn", "User SoundFonts");
    font.Slider("SoundFontVolumeScale", "Volume Scale", 0, 500, "SoundFontVolumeScaleEdit", true, 3);
    TPage chorus(fs, "ChorusSheet", "Chorus");
    chorus.Combo("FSChorus", "Chorus", {"Auto", "Off", "On", "Custom"});
    chorus.Slider("FSChorusVoices", "Voices", 0, 99, "FSChorusVoicesEdit", true, 2);
    chorus.Slider("FSChorusLevel", "Level", 0, 1000, "FSChorusLevelEdit", false);
    chorus.Slider("FSChorusSpeed", "Speed", 10, 500, "FSChorusSpeedEdit", false);
    chorus.Slider("FSChorusDepth", "Depth", 0, 2100, "FSChorusDepthEdit", false);
    chorus.Combo("FSModulationWave", "Wave", {"Sine", "Triangle"});
    TPage reverb(fs, "ReverbSheet", "Reverb");
    reverb.Combo("FSReverb", "Reverb", {"Auto", "Off", "On", "Custom"});
    reverb.Slider("FSReverbRoomSize", "Room Size", 0, 100, "FSReverbRoomSizeEdit", false);
    reverb.Slider("FSReverbDamping", "Damping", 0, 100, "FSReverbDampingEdit", false);
    reverb.Slider("FSReverbWidth", "Width", 0, 10000, "FSReverbWidthEdit", false);
    reverb.Slider("FSReverbLevel", "Level", 0, 100, "FSReverbLevelEdit", false);
    TPage mt32(midiPages, "MT32Sheet", "MT-32");
    mt32.Combo("MT32Model", "Model");
    TPage cards(sound, "SoundCardsSheet", "Sound Cards");
    cards.Combo("SBTypes", "Sound Blaster");
    cards.Combo("SBBaseAddresses", "Base Address");
    cards.Combo("SBIRQs", "IRQ");
    cards.Combo("SBDMAs", "DMA");
    cards.Combo("SBHighDMAs", "High DMA");
    cards.Combo("SBOPLModes", "OPL Mode");
    cards.Combo("SBOPLEmuTypes", "OPL Emulation");
    cards.Combo("SBOPLRates", "OPL Rate");
    cards.Check("SBModifyMixer", "Adjust Main Mixer");
    cards.Combo("CMSEmulation", "CMS", {"Auto", "Off", "On"});
    cards.Check("GUS", "Enabled");
    cards.Combo("GUSBaseAddresses", "GUS Base Address");
    cards.Combo("GUSIRQs", "GUS IRQ");
    cards.Combo("GUSDMAs", "GUS DMA");
    cards.Combo("GUSRates", "GUS Rate");
    cards.Check("IMFC", "IBM MF Card");
    cards.Combo("IMFCBaseAddresses", "IMFC Base Address");
    cards.Combo("IMFCIRQs", "IMFC IRQ");
    cards.Combo("InnovationSIDModels", "Innovation SID");
    cards.Combo("InnovationSIDClocks", "SID Clock");
    cards.Combo("InnovationSIDPorts", "SID Port");

    TPage input(inner, "InputSheet", "Input");
    input.Slider("MouseSensitivity", "Mouse Sensitivity", 1, 1000, "MouseSensitivityEdit", true, 4);
    input.Check("MouseAutoLock", "Auto Lock");
    input.Check("MouseRawInput", "Raw Input");
    input.Combo("JoystickTypes", "Joystick");
    input.Slider("JSDeadzone", "Deadzone", 0, 100, "JSDeadzoneEdit", true, 3);
    input.Check("JSTimed", "Timed");
    input.Check("JSAutoFire", "Auto Fire");
    input.Check("JSButtonWrap", "Button Wrap");
    input.Check("JSCircularInput", "Circular Input");
    input.Check("JSSwap34", "Swap 3/4");
    FControls.SetPosition("MouseSensitivity", 100);
    FControls.SetPosition("JSDeadzone", 10);
    FControls.SetPosition("FSChorusSpeed", 10);
    FControls.SetPosition("FSReverbWidth", 10);

    TPage dos(inner, "DOSSheet", "DOS");
    dos.Check("XMS", "XMS");
    dos.Check("EMS", "EMS");
    dos.Check("UMB", "UMB");
    dos.Combo("KeyboardLayouts", "Keyboard Layout");
    dos.Combo("DOSVersions", "DOS Version");

    TPage voodoo(inner, "VoodooSheet", "3DFX");
    voodoo.Check("Voodoo", "Enabled");
    voodoo.Combo("VoodooMemSize", "Memory");
    voodoo.Combo("VoodooThreads", "Threads");
    voodoo.Edit("VoodooThreadsCustom", nullptr, 3, true)->hide();
    voodoo.Check("VoodooBilinearFiltering", "Bilinear Filtering");

    TPage ipx(pages, "IPXWrapperSheet", "IPXWrapper");
    ipx.Check("IPXCoalescePackets", "Coalesce packets when saturated");
    ipx.Check("IPXWindows95BroadcastBug", "Enable Windows 95 SO_BROADCAST bug");
    ipx.Combo("IPXRateLimitPackets", "Packet Rate Limit");
    ipx.Combo("IPXRateLimitData", "Data Rate Limit");
    ipx.Check("IPXLogging", "Enable Logging");
    ipx.Check("IPXLogDebug", "Log debugging messages (slow)")->setEnabled(false);
    ipx.Check("IPXLogWinSock", "Log WinSock API calls (even slower!)")->setEnabled(false);
    ipx.Check("IPXLogProfileCounters", "Log profiling counters")->setEnabled(false);

    TPage glide(pages, "dgVoodoo2Sheet", "dgVoodoo2");
    glide.Check("dgVoodoo2Enabled", "Enabled");
    glide.Check("dgVoodoo2DDraw", "DirectDraw")->setEnabled(false);
    glide.Check("dgVoodoo2D3D", "Direct3D")->setEnabled(false);
    glide.Check("dgVoodoo2Glide", "Glide")->setEnabled(false);
    glide.Check("dgVoodoo2GlideNapalm", "Napalm")->setEnabled(false);
    glide.Button("btnDGVoodoo2Config", "Configure")->setEnabled(false);
    glide.Button("btnDGVoodoo2Uninstall", "Uninstall");

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton *ok = Button("btnOk", "&Ok");
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(Button("btnCancel", "Cancel"));
    QPushButton *apply = Button("btnApply", "&Apply");
    apply->setEnabled(false);
    buttons->addWidget(apply);
    top->addLayout(buttons);

    for (const char *n : kRateEdits)
        if (QWidget *w = FControls.Find(n))
            w->installEventFilter(this);
}

void TUserGameForm::WireHandlers()
{
    auto combo = [this](const char *name, void (TUserGameForm::*handler)()) {
        FControls.AddHandler(std::string(name), [this, handler] { (this->*handler)(); });
    };
    combo("ConfigTypesChange", &TUserGameForm::ConfigTypesChange);
    combo("GamesChange", &TUserGameForm::GamesChange);
    combo("CyclesChange", &TUserGameForm::CyclesChange);
    combo("CyclesProtectedChange", &TUserGameForm::CyclesProtectedChange);
    combo("DOSRateChange", &TUserGameForm::DOSRateChange);
    combo("HostRateChange", &TUserGameForm::HostRateChange);
    combo("VoodooThreadsChange", &TUserGameForm::VoodooThreadsChange);
    combo("WindowPositionChange", &TUserGameForm::WindowPositionChange);
    combo("ViewportChange", &TUserGameForm::ViewportChange);
    combo("MIDIDevicesChange", &TUserGameForm::MIDIDevicesChange);
    combo("SoundFontsChange", &TUserGameForm::SoundFontsChange);
    combo("GLShadersChange", &TUserGameForm::GLShadersChange);
    FControls.AddHandler("UseDOSBoxClick", [this] { ApplyDOSBoxUse(Checked("UseDOSBox"), CurrentGame()); });

    auto onCombo = [this](const char *name, std::function<void()> f) {
        if (auto *c = FControls.Get<QComboBox>(name))
            connect(c, &QComboBox::currentIndexChanged, this, [f] { f(); });
    };
    auto onCheck = [this](const char *name, std::function<void()> f) {
        if (auto *c = FControls.Get<QAbstractButton>(name))
            connect(c, &QAbstractButton::clicked, this, [f] { f(); });
    };
    auto onClick = [this](const char *name, std::function<void()> f) {
        if (auto *b = FControls.Get<QAbstractButton>(name))
            connect(b, &QAbstractButton::clicked, this, [f] { f(); });
    };

    onCombo("ConfigTypes", [this] { ConfigTypesChange(); });
    onCombo("Games", [this] { GamesChange(); });
    onCombo("Cycles", [this] { CyclesChange(); });
    onCombo("CyclesProtected", [this] { CyclesProtectedChange(); });
    for (const char *n : {"DOSRate", "IntegerScaling"})
        onCombo(n, [this] { DOSRateChange(); });
    for (const char *n : {"HostRate", "VideoMemSize", "VesaMode"})
        onCombo(n, [this] { HostRateChange(); });
    onCombo("VoodooThreads", [this] { VoodooThreadsChange(); });
    onCombo("WindowPosition", [this] { WindowPositionChange(); });
    onCombo("Viewport", [this] { ViewportChange(); });
    onCombo("MIDIDevices", [this] { MIDIDevicesChange(); });
    onCombo("SoundFonts", [this] { SoundFontsChange(); });
    onCombo("GLShaders", [this] { GLShadersChange(); });
    onCheck("UseDOSBox", [this] { ApplyDOSBoxUse(Checked("UseDOSBox"), CurrentGame()); });

    // Check-box rules.
    onCheck("KeepAspect", [this] {
        SetEnabled("Aspect", Checked("KeepAspect"));
        DataChange();
    });
    onCheck("PCSpeaker", [this] {
        SetEnabled("PCSpeakerModels", Checked("PCSpeaker"));
        DataChange();
    });
    onCheck("Use3DFX", [this] {
        if (Checked("Use3DFX"))
            SetChecked("Voodoo", true);
        DataChange();
    });
    onCheck("IPXLogging", [this] { IPXLoggingClick(); });
    onCheck("IPXLogDebug", [this] {
        SetEnabled("IPXLogWinSock", Checked("IPXLogDebug"));
        DataChange();
    });
    onCheck("dgVoodoo2Glide", [this] {
        SetEnabled("dgVoodoo2GlideNapalm", Checked("dgVoodoo2Glide"));
        DataChange();
    });
    onCheck("MountCD", [this] { MountCDClick(); });
    onCheck("dgVoodoo2Enabled", [this] { dgVoodoo2EnabledClick(); });

    // Sliders and their edits.
    for (const char *s : {"FSChorusLevel", "FSChorusSpeed", "FSChorusDepth", "FSReverbRoomSize", "FSReverbDamping",
                          "FSReverbWidth", "FSReverbLevel", "FSChorusVoices", "SoundFontVolumeScale", "Transparency",
                          "MouseSensitivity", "JSDeadzone"}) {
        if (auto *slider = FControls.Get<QSlider>(s))
            connect(slider, &QSlider::valueChanged, this, [this, name = std::string(s)] { SliderChanged(name); });
    }
    for (auto [edit, slider, fallback] :
         {std::tuple{"FSChorusVoicesEdit", "FSChorusVoices", 0}, std::tuple{"SoundFontVolumeScaleEdit", "SoundFontVolumeScale", 0},
          std::tuple{"MouseSensitivityEdit", "MouseSensitivity", 1}, std::tuple{"JSDeadzoneEdit", "JSDeadzone", 0}}) {
        if (auto *e = FControls.Get<QLineEdit>(edit))
            connect(e, &QLineEdit::textEdited, this, [this, s = std::string(slider), fb = fallback](const QString &t) {
                if (auto *w = FControls.Get<QSlider>(s))
                    w->setValue(IntegerOr(t.toStdString(), fb));
            });
    }

    // Every other edit and choice counts as a change.
    for (QComboBox *c : findChildren<QComboBox *>())
        connect(c, &QComboBox::currentIndexChanged, this, [this] { DataChange(); });
    for (QLineEdit *e : findChildren<QLineEdit *>())
        connect(e, &QLineEdit::textEdited, this, [this] { DataChange(); });
    for (QCheckBox *c : findChildren<QCheckBox *>()) {
        static const std::set<std::string> own = {"KeepAspect", "PCSpeaker", "Use3DFX", "IPXLogging", "IPXLogDebug",
                                                   "dgVoodoo2Glide", "UseDOSBox"};
        if (!own.count(c->objectName().toStdString()))
            connect(c, &QCheckBox::clicked, this, [this] { DataChange(); });
    }

    onClick("btnSelectGamePath", [this] { btnSelectGamePathClick(); });
    onClick("btnSelectLocalCDPath", [this] { btnSelectLocalCDPathClick(); });
    onClick("SelectSoundFontFileBtn", [this] { SelectSoundFontFileBtnClick(); });
    onClick("SelectGLShaderFileBtn", [this] { SelectGLShaderFileBtnClick(); });
    onClick("SoundFontBtn", [this] { FClient.OpenSoundFontsFolder(); });
    onClick("GLShadersBtn", [this] { FClient.OpenUserGLShadersFolder(); });
    onClick("btnDGVoodoo2Config", [this] { btnDGVoodoo2ConfigClick(); });
    onClick("btnDGVoodoo2Uninstall", [this] { btnDGVoodoo2UninstallClick(); });
    onClick("btnReset", [this] { ResetClick(false); });
    onClick("btnResetToProfile", [this] { ResetClick(true); });
    onClick("btnConfigGame", [this] {
        if (OnRunGameSetup)
            OnRunGameSetup(FUserGame);
    });
    onClick("btnPlayGame", [this] {
        if (OnRunGame)
            OnRunGame(FUserGame);
    });
    onClick("btnApply", [this] { ClickApply(); });
    onClick("btnOk", [this] { ClickOk(); });
    onClick("btnCancel", [this] { reject(); });
}

int TUserGameForm::ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

void TUserGameForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FLoading = false;
}

bool TUserGameForm::Message(const std::string &msg, TZULMsgDlgType type)
{
    if (OnMessage)
        return OnMessage(msg, type);
    switch (type) {
    case mtConfirmation:
        return QMessageBox::question(this, windowTitle(), Q(msg), QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    case mtError: QMessageBox::critical(this, windowTitle(), Q(msg)); break;
    case mtWarning: QMessageBox::warning(this, windowTitle(), Q(msg)); break;
    default: QMessageBox::information(this, windowTitle(), Q(msg)); break;
    }
    return true;
}

std::string TUserGameForm::PickDirectory(const std::string &start)
{
    if (OnPickDirectory)
        return OnPickDirectory(start);
    return QFileDialog::getExistingDirectory(this, "Select Directory", Q(start)).toStdString();
}

void TUserGameForm::DataChange()
{
    if (!FLoading && FDataMode == dmEdit)
        SetEnabled("btnApply", true);
}

const TZULGame *TUserGameForm::CurrentGame() const
{
    if (FUserGame && FUserGame->Game())
        return FUserGame->Game().get();
    if (FDataMode == dmAdd) {
        std::shared_ptr<TZULGame> g = TZULUserGameSave::ChosenGame(*this);
        return g.get();
    }
    return nullptr;
}

void TUserGameForm::SetProperty(const std::string &name, const std::string &value)
{
    if (name == "FSChorusCustom")
        ShowChorusSetting(value);
    else if (name == "FSREverbCustom")
        ShowReverbSetting(value);
    else if (name == "ViewportCustom")
        ShowViewportSetting(value);
}

std::string TUserGameForm::Property(const std::string &name) const
{
    if (name == "FSChorusCustom")
        return FFSChorusCustom;
    if (name == "FSREverbCustom")
        return FFSReverbCustom;
    if (name == "ViewportCustom")
        return FViewportCustom;
    return {};
}

// ---------------------------------------------------------------------------
// Handlers the core runs
// ---------------------------------------------------------------------------

void TUserGameForm::ConfigTypesChange()
{
    bool useDGVoodoo2 = false;
    std::shared_ptr<TZULGameConfigType> type = TZULUserGameSave::ChosenConfigType(*this, &useDGVoodoo2);
    const char *cd[] = {"MountCD", "CDisISO", "LocalCDLabel", "LocalCDPath", "btnSelectLocalCDPath",
                        "VirtualCDLabel", "VirtualCD"};
    if (!type) {
        for (const char *n : {"GamePath", "btnSelectGamePath", "CDDeviceNumLabel", "CDDeviceNum"})
            SetEnabled(n, false);
        for (const char *n : cd)
            SetEnabled(n, false);
    } else {
        SetEnabled("GamePath", true);
        SetEnabled("btnSelectGamePath", true);
        for (const char *n : cd)
            SetEnabled(n, type->RequireGameConfig());
        SetEnabled("CDDeviceNumLabel", false);
        SetEnabled("CDDeviceNum", false);
        SetVisible("dgVoodoo2Sheet", useDGVoodoo2);
    }
    DataChange();
}

void TUserGameForm::GamesChange()
{
    std::shared_ptr<TZULGame> game = TZULUserGameSave::ChosenGame(*this);
    if (FDataMode != dmAdd || !game) {
        DataChange();
        return;
    }
    std::shared_ptr<TZULUserProfile> profile = FClient.SelectedProfile();
    int defaultType = profile ? profile->DefaultGameConfigTypeID() : 0;
    TZULViewItems types;
    for (int i = 0; i < game->ConfigTypeCount(); ++i) {
        TZULGameGameConfigType *link = game->GetConfigType(i);
        if (!link || !link->GameConfigType())
            continue;
        if (defaultType == 1 || link->GameConfigType()->ID() == defaultType)
            types.push_back({link->GameConfigType()->Name(), {}, *link});
    }
    bool many = types.size() > 1;
    bool any = !types.empty();
    SetItems("ConfigTypes", std::move(types));
    SetItemIndex("ConfigTypes", any ? 0 : -1);
    ConfigTypesChange();
    SetEnabled("ConfigTypes", many);
    SetEnabled("ConfigTypeLabel", many);
    SetEnabled("BuildMouseFix", game->AllowBuildMouseFix());
    SetEnabled("NoVerticalMouse", game->AllowNoVerticalMouse());
    SetEnabled("AutoRun", game->AllowAutoRun());
    SetEnabled("Use3DFX", game->Allow3DFX());
    bool useDOSBox = game->Platforms().DOSBox();
    SetChecked("UseDOSBox", useDOSBox);
    ApplyDOSBoxUse(useDOSBox, game.get());
    SetVisible("IPXWrapperSheet", game->UseIPXWrapper());
}

void TUserGameForm::ApplyDOSBoxUse(bool useDOSBox, const TZULGame *game)
{
    SetEnabled("CDDeviceNumLabel", false);
    SetEnabled("CDDeviceNum", false);
    SetText("VirtualCDLabel", useDOSBox ? "Virtual CD" : "CD Drive");
    TZULViewItems letters = Items("VirtualCD");
    int index = ItemIndex("VirtualCD");
    std::string chosen = index >= 0 ? letters[static_cast<size_t>(index)].Text : std::string();
    bool changed = false;
    if (useDOSBox && game && game->ConfigFileType() == 6) {
        if (!letters.empty() && letters.front().Text == "D") {
            letters.erase(letters.begin());
            changed = true;
        }
    } else if (!letters.empty() && letters.front().Text != "D") {
        letters.insert(letters.begin(), TZULViewItem{"D", {}, {}});
        changed = true;
    }
    if (changed) {
        int again = -1;
        for (size_t i = 0; i < letters.size(); ++i)
            if (!chosen.empty() && letters[i].Text == chosen)
                again = static_cast<int>(i);
        SetItems("VirtualCD", std::move(letters));
        SetItemIndex("VirtualCD", again);
    }
    SetVisible("DOSBoxSheet", useDOSBox);
}

void TUserGameForm::CyclesChange()
{
    SetVisible("NumCycles", ItemIndex("Cycles") == 1);
    std::string t = Text("NumCycles");
    if (t.empty() || t == "0")
        SetText("NumCycles", "3000");
    DataChange();
}

void TUserGameForm::CyclesProtectedChange()
{
    SetVisible("NumCyclesProtected", ItemIndex("CyclesProtected") == 1);
    std::string t = Text("NumCyclesProtected");
    if (t.empty() || t == "0")
        SetText("NumCyclesProtected", "60000");
    DataChange();
}

void TUserGameForm::DOSRateChange()
{
    SetVisible("DOSRateCustom", ItemIndex("DOSRate") == 2);
    if (Text("DOSRateCustom").empty())
        SetText("DOSRateCustom", Rate(24));
    DataChange();
}

void TUserGameForm::HostRateChange()
{
    SetVisible("HostRateCustom", ItemIndex("HostRate") == 3);
    if (Text("HostRateCustom").empty())
        SetText("HostRateCustom", Rate(23));
    DataChange();
}

void TUserGameForm::VoodooThreadsChange()
{
    SetVisible("VoodooThreadsCustom", ItemIndex("VoodooThreads") == 1);
    if (Text("VoodooThreadsCustom").empty())
        SetText("VoodooThreadsCustom", "1");
    DataChange();
}

void TUserGameForm::WindowPositionChange()
{
    bool on = ItemIndex("WindowPosition") == 1;
    for (const char *n : {"WindowPositionTop", "WindowPositionLeft", "WindowPositionTopLabel", "WindowPositionLeftLabel"})
        SetVisible(n, on);
    DataChange();
}

void TUserGameForm::ViewportChange()
{
    int item = ItemIndex("Viewport");
    bool on = item >= 1 && item <= 3;
    SetVisible("DOSBoxViewportCustomPageControl", on);
    if (on)
        FControls.SetItemIndex("DOSBoxViewportCustomPageControl", item - 1);
    DataChange();
}

void TUserGameForm::MIDIDevicesChange()
{
    int item = ItemIndex("MIDIDevices");
    auto *pages = FControls.Get<QTabWidget>("DOSBoxMIDIDevicePageControl");
    bool on = item == 2 || item == 3;
    if (pages) {
        pages->setVisible(on);
        if (on) {
            for (int i = 0; i < pages->count(); ++i)
                pages->setTabVisible(i, i == item - 2);
            pages->setCurrentIndex(item - 2);
        }
    }
    DataChange();
}

void TUserGameForm::SoundFontsChange()
{
    int mode = ItemIndex("SoundFonts");
    if (mode == 1 || mode == 2) {
        SetText("SoundFontFileEdit", FUserGame ? FUserGame->DOSBoxSettings().GetString(DOSBOX_SETTING_SoundFontFile)
                                               : std::string());
        int scale = FUserGame ? FUserGame->DOSBoxSettings().GetInteger(DOSBOX_SETTING_SoundFontVolumeScale) : 0;
        SetPosition("SoundFontVolumeScale", scale);
        SetText("SoundFontVolumeScaleEdit", std::to_string(scale));
        SetEnabled("SelectSoundFontFileBtn", true);
        SetEnabled("SoundFontVolumeScale", true);
        SetEnabled("SoundFontVolumeScaleEdit", true);
    } else {
        SetText("SoundFontFileEdit", "default.sf2");
        SetEnabled("SelectSoundFontFileBtn", false);
        SetEnabled("SoundFontVolumeScale", false);
        SetEnabled("SoundFontVolumeScaleEdit", false);
        SetPosition("SoundFontVolumeScale", 0);
        SetText("SoundFontVolumeScaleEdit", "0");
    }
    DataChange();
}

void TUserGameForm::GLShadersChange()
{
    std::string value = TZULUserGameSave::ChosenValue(*this, "GLShaders");
    if (SameTextAscii(value, "Shader File") || SameTextAscii(value, "User Shader File")) {
        if (FUserGame)
            SetText("GLShaderFileEdit", FUserGame->DOSBoxSettings().GetString(DOSBOX_SETTING_GLShaderFile));
        SetEnabled("SelectGLShaderFileBtn", true);
    } else {
        SetText("GLShaderFileEdit", "");
        SetEnabled("SelectGLShaderFileBtn", false);
    }
    DataChange();
}

namespace {

std::vector<std::string> Words(const std::string &text)
{
    std::vector<std::string> words;
    SplitText(' ', text, words);
    return words;
}

// A word as hundredths: "1.2" -> 120; fallback when unreadable.
int Hundredths(const std::string &word, double fallback)
{
    double v = 0;
    if (!TZULUserGameSave::ReadDecimal(word, v))
        v = fallback;
    return static_cast<int>(std::trunc(v * 100));
}

} // namespace

void TUserGameForm::ShowChorusSetting(const std::string &text)
{
    FFSChorusCustom = text;
    std::vector<std::string> w = Words(text);
    if (w.size() == 5) {
        SetPosition("FSChorusVoices", IntegerOr(w[0], 0));
        SetPosition("FSChorusLevel", Hundredths(w[1], 0));
        SetPosition("FSChorusSpeed", Hundredths(w[2], 10));
        SetPosition("FSChorusDepth", Hundredths(w[3], 0));
        SetItemIndex("FSModulationWave", SameTextAscii(w[4], "triangle") ? 1 : 0);
    } else {
        for (const char *n : {"FSChorusVoices", "FSChorusLevel", "FSChorusSpeed", "FSChorusDepth"})
            SetPosition(n, 0);
        SetItemIndex("FSModulationWave", 0);
    }
    for (const char *n : {"FSChorusVoices", "FSChorusLevel", "FSChorusSpeed", "FSChorusDepth"})
        SliderChanged(n);
}

void TUserGameForm::ShowReverbSetting(const std::string &text)
{
    FFSReverbCustom = text;
    std::vector<std::string> w = Words(text);
    const char *sliders[] = {"FSReverbRoomSize", "FSReverbDamping", "FSReverbWidth", "FSReverbLevel"};
    for (size_t i = 0; i < 4; ++i)
        SetPosition(sliders[i], w.size() == 4 ? Hundredths(w[i], i == 2 ? 10 : 0) : 0);
    for (const char *n : sliders)
        SliderChanged(n);
}

void TUserGameForm::ShowViewportSetting(const std::string &text)
{
    FViewportCustom = text;
    QString t = Q(text);
    t.replace("x", " ");
    t.remove("%");
    t.remove("relative");
    std::vector<std::string> w;
    for (const QString &part : t.trimmed().split(' ', Qt::SkipEmptyParts))
        w.push_back(part.toStdString());
    auto word = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    switch (ItemIndex("Viewport")) {
    case 1:
        SetText("ViewportWidth", word(0));
        SetText("ViewportHeight", word(1));
        break;
    case 2: SetText("ViewportPercentage", word(0)); break;
    case 3:
        SetText("ViewportHorizontal", word(0));
        SetText("ViewportVertical", word(1));
        break;
    default: break;
    }
}

void TUserGameForm::SliderChanged(const std::string &slider)
{
    static const std::map<std::string, std::pair<const char *, bool>> edits = {
        {"FSChorusLevel", {"FSChorusLevelEdit", true}},       {"FSChorusSpeed", {"FSChorusSpeedEdit", true}},
        {"FSChorusDepth", {"FSChorusDepthEdit", true}},       {"FSReverbRoomSize", {"FSReverbRoomSizeEdit", true}},
        {"FSReverbDamping", {"FSReverbDampingEdit", true}},   {"FSReverbWidth", {"FSReverbWidthEdit", true}},
        {"FSReverbLevel", {"FSReverbLevelEdit", true}},       {"FSChorusVoices", {"FSChorusVoicesEdit", false}},
        {"SoundFontVolumeScale", {"SoundFontVolumeScaleEdit", false}}, {"Transparency", {"TransparencyEdit", false}},
        {"MouseSensitivity", {"MouseSensitivityEdit", false}}, {"JSDeadzone", {"JSDeadzoneEdit", false}},
    };
    auto it = edits.find(slider);
    if (it == edits.end())
        return;
    int position = Position(slider);
    std::string text = it->second.second ? fmt::sprintf("%.2f", position / 100.0) : std::to_string(position);
    // An edit being typed into keeps its text.
    auto *edit = FControls.Get<QLineEdit>(it->second.first);
    if (edit && !(edit->hasFocus() && !edit->isReadOnly()))
        SetText(it->second.first, text);
    if (slider != "JSDeadzone")
        SetSelEnd(slider, position);
    DataChange();
}

void TUserGameForm::IPXLoggingClick()
{
    bool on = Checked("IPXLogging");
    SetEnabled("IPXLogDebug", on);
    SetEnabled("IPXLogProfileCounters", on);
    SetEnabled("IPXLogWinSock", on && Checked("IPXLogDebug"));
    DataChange();
}

void TUserGameForm::MountCDClick()
{
    if (Checked("MountCD")) {
        if (ItemIndex("VirtualCD") < 0) {
            std::shared_ptr<TZULUserProfile> profile = FClient.SelectedProfile();
            std::string drive = profile ? profile->CDDrive() : std::string();
            int index = 0;
            TZULViewItems letters = Items("VirtualCD");
            if (!drive.empty())
                for (size_t i = 0; i < letters.size(); ++i)
                    if (letters[i].Text == drive)
                        index = static_cast<int>(i);
            SetItemIndex("VirtualCD", index);
        }
    } else {
        SetItemIndex("VirtualCD", -1);
    }
    DataChange();
}

void TUserGameForm::dgVoodoo2EnabledClick()
{
    bool on = Checked("dgVoodoo2Enabled");
    for (const char *n : {"dgVoodoo2DDraw", "dgVoodoo2D3D", "dgVoodoo2Glide", "btnDGVoodoo2Config"})
        SetEnabled(n, on);
    SetEnabled("dgVoodoo2GlideNapalm", on && Checked("dgVoodoo2Glide"));
    if (!FLoading && on) {
        std::string path(TrimBlanks(Text("GamePath")));
        if (path.empty()) {
            SetChecked("dgVoodoo2Enabled", false);
            Message("You must configure a game path first.", mtInformation);
        } else {
            std::string folder = NormalizePath(path, true);
            if (!TZULDGVoodoo2Files::BaseFilesInstalled(folder)) {
                if (!TZULDGVoodoo2Files::InstallBaseFiles(folder))
                    Message("Failed to install dgVoodoo2 base files.", mtError);
                else if (Message("You have not configured dgVoodoo2, would you like to now?", mtConfirmation) &&
                         !TZULDGVoodoo2Files::RunControlPanel(folder, false))
                    Message("Failed to run dgVoodoo2 control panel.", mtError);
            }
        }
    }
    DataChange();
}

void TUserGameForm::btnDGVoodoo2ConfigClick()
{
    std::string folder = NormalizePath(TrimBlanks(Text("GamePath")), true);
    std::error_code ec;
    std::filesystem::path conf = std::filesystem::path(folder) / "dgVoodoo.conf";
    auto before = std::filesystem::last_write_time(conf, ec);
    bool hadConf = !ec;
    SetEnabled("btnDGVoodoo2Config", false);
    repaint();
    if (TZULDGVoodoo2Files::RunControlPanel(folder, true)) {
        auto after = std::filesystem::last_write_time(conf, ec);
        SetEnabled("btnPlayGame", !ec && (!hadConf || after > before));
    } else {
        Message("Failed to run dgVoodoo2 control panel.", mtError);
    }
    SetEnabled("btnDGVoodoo2Config", true);
}

void TUserGameForm::btnDGVoodoo2UninstallClick()
{
    if (!Message("Uninstall dgVoodoo2 files from game folder?", mtConfirmation))
        return;
    TZULDGVoodoo2Files::UninstallFiles(NormalizePath(TrimBlanks(Text("GamePath")), true));
    for (const char *n : {"dgVoodoo2GlideNapalm", "dgVoodoo2Glide", "dgVoodoo2D3D", "dgVoodoo2DDraw", "dgVoodoo2Enabled"})
        SetChecked(n, false);
    Message("dgVoodoo2 files have been uninstalled.", mtInformation);
}

void TUserGameForm::btnSelectGamePathClick()
{
    if (FDataMode == dmEdit) {
        std::string start = Text("GamePath");
        std::string chosen = PickDirectory(start);
        SetText("GamePath", chosen.empty() ? start : chosen);
    } else {
        std::shared_ptr<TZULUserProfile> profile = FClient.SelectedProfile();
        std::string start(profile ? std::string(TrimBlanks(profile->BaseGamePath())) : std::string());
        if (start.empty())
            if (std::shared_ptr<TZULGameConfigType> type = TZULUserGameSave::ChosenConfigType(*this))
                start = type->BaseGamePath();
        std::string chosen = PickDirectory(start);
        if (!chosen.empty() && !SameTextAscii(chosen, start))
            SetText("GamePath", chosen);
    }
    DataChange();
}

void TUserGameForm::btnSelectLocalCDPathClick()
{
    std::string current = Text("LocalCDPath");
    std::string chosen;
    if (Checked("CDisISO")) {
        std::string start = current;
        if (start.empty())
            if (std::shared_ptr<TZULUserProfile> profile = FClient.SelectedProfile())
                start = profile->CDImagePath();
        const char *filter = "CD Image Files (*.img);;CD ISO Image Files (*.iso);;CD CUE Files (*.cue);;All Files (*)";
        chosen = OnPickFile ? OnPickFile("Select CD Image File", filter, start)
                            : QFileDialog::getOpenFileName(this, "Select CD Image File", Q(start), filter).toStdString();
    } else {
        chosen = PickDirectory(current);
        if (chosen.empty())
            chosen = current;
    }
    if (!chosen.empty())
        SetText("LocalCDPath", chosen);
    DataChange();
}

void TUserGameForm::SelectSoundFontFileBtnClick()
{
    int mode = ItemIndex("SoundFonts");
    if (mode != 1 && mode != 2)
        return;
    std::string start = mode == 1 ? UserProfileDir() : FClient.DOSBoxUserFolder("soundfonts");
    const char *filter = "SoundFont Files (*.sf2)";
    std::string chosen = OnPickFile ? OnPickFile("Select SoundFont File", filter, start)
                                    : QFileDialog::getOpenFileName(this, "Select SoundFont File", Q(start), filter)
                                          .toStdString();
    if (chosen.empty())
        return;
    SetText("SoundFontFileEdit", mode == 1 ? chosen : std::filesystem::path(chosen).filename().string());
    DataChange();
}

void TUserGameForm::SelectGLShaderFileBtnClick()
{
    std::string value = TZULUserGameSave::ChosenValue(*this, "GLShaders");
    bool own = SameTextAscii(value, "Shader File");
    if (!own && !SameTextAscii(value, "User Shader File"))
        return;
    std::string start = own ? UserProfileDir() : FClient.DOSBoxUserFolder("glshaders");
    const char *filter = "GL Shader Files (*.glsl)";
    std::string chosen = OnPickFile ? OnPickFile("Select GL Shader File", filter, start)
                                    : QFileDialog::getOpenFileName(this, "Select GL Shader File", Q(start), filter)
                                          .toStdString();
    if (chosen.empty())
        return;
    if (!own) {
        QString name = Q(std::filesystem::path(chosen).filename().string());
        int at = name.indexOf(".glsl", 0, Qt::CaseInsensitive);
        if (at >= 0)
            name.remove(at, 5);
        chosen = name.toStdString();
    }
    SetText("GLShaderFileEdit", chosen);
    DataChange();
}

void TUserGameForm::ResetClick(bool toProfile)
{
    const char *question = toProfile ? "Are you sure you want to reset DOSBox settings to the profile defaults?"
                                     : "Are you sure you want to reset DOSBox settings to the defaults?";
    if (!Message(question, mtConfirmation))
        return;
    FClient.SetUserGameFormDOSBoxSettingsToDefault(*this, true, toProfile);
    if (FDataMode == dmEdit)
        SetEnabled("btnApply", true);
}

bool TUserGameForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *edit = qobject_cast<QLineEdit *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (edit) {
            QString ch = key->text();
            if (key->key() == Qt::Key_Backspace)
                return false;
            // Moving the cursor and the like carry no text.
            if (ch.isEmpty() || !ch[0].isPrint())
                return false;
            static const QRegularExpression full("^\\d{1,3}\\.\\d{3}$");
            if (full.match(edit->text()).hasMatch())
                return true;
            if (ch == ".")
                return edit->text().contains('.');
            return !(ch.size() == 1 && ch[0].isDigit() && ch[0].unicode() < 128);
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

bool TUserGameForm::SaveUserGame()
{
    bool ok = TZULUserGameSave::Save(FClient, *this, FDataMode, FUserGame,
                                     [this](const std::string &msg, TZULMsgDlgType type) { Message(msg, type); });
    if (ok) {
        if (FDataMode == dmEdit) {
            SetEnabled("btnConfigGame", true);
            SetEnabled("btnPlayGame", true);
        }
        SetEnabled("btnApply", false);
    }
    return ok;
}

void TUserGameForm::ClickApply() { SaveUserGame(); }

void TUserGameForm::ClickOk()
{
    if (FDataMode == dmAdd || (FDataMode == dmEdit && Enabled("btnApply"))) {
        if (!SaveUserGame())
            return;
    }
    accept();
}

} // namespace zul
