/*
 * Builds the tabbed pages of DOSBox settings and runs the rules that tie their controls together.
 * BuildDOSBoxPages creates the widgets and gives them object names; the key filter and
 * TDOSBoxPageRules later find them by those names, through NamedChild or the view, so a renamed
 * control drops out of its rules without an error. Connect wires the signals to the rule methods
 * and therefore has to run after the pages exist. A rule reads a list or slider, adjusts the
 * dependent controls and ends in Changed, which tells the owner through OnChange. The Show methods
 * go the other way and spread a stored setting over several controls.
 */
#include "ui/dialogs/dosboxpages.h"

#include "core/client.h"
#include "core/usergamesave.h"
#include "foundation/KEZUtils.h"
#include "ui/qtstrings.h"
#include "ui/controllookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

namespace zul {

namespace {

// The edits that TDOSBoxRateKeyFilter watches. VoodooThreadsCustom also has a digits-only
// validator, so a point that passes the filter is still refused there.
const char *const kRateEdits[] = {"HostRateCustom", "DOSRateCustom", "VoodooThreadsCustom"};
// The custom rates hold up to three digits, a point and three decimals.
constexpr int kRateLength = 7;

// A number as the rate edits show it ("23.000").
std::string Rate(double v) { return fmt::sprintf("%.3f", v); }

// The whole text has to be a number: " 42 " gives 42, while "4x" and an empty text give the
// fallback, because strtol must stop at the very end.
int IntegerOr(const std::string &text, int fallback)
{
    std::string t(TrimBlanks(text));
    char *end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    return t.empty() || *end ? fallback : static_cast<int>(v);
}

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

// A page holding one nested page control.
QTabWidget *NestedTabs(QTabWidget *parent, const char *sheet, const char *caption, const char *name)
{
    auto *page = new QWidget;
    page->setObjectName(sheet);
    parent->addTab(page, caption);
    // The nested tabs fill the page through a plain layout. The inner control is returned, so the
    // caller adds further pages to it and not to the parent.
    QTabWidget *tabs = DOSBoxTabs(name);
    (new QVBoxLayout(page))->addWidget(tabs);
    return tabs;
}

// Display text for the read-only memo on the CPU page; no rule parses it. The lines are padded
// with blanks to equal length, so a new line needs its figure to end in the same column.
const char *const kBallpark[] = {
    " 8088 (4.77 MHz)     300", " 286-8               700", " 286-12             1500", " 386SX-20           3000",
    " 386DX-33           6000", " 386DX-40           8000", " 486DX-33          12000", " 486DX/2-66        25000",
    " Pentium 90        50000", " Pentium MMX-166  100000", " Pentium II 300   200000",
};

} // namespace

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

TDOSBoxPage::TDOSBoxPage(QTabWidget *tabs, const char *name, const char *caption)
{
    FPage = new QWidget;
    FPage->setObjectName(name);
    FForm = new QFormLayout(FPage);
    // The tab widget takes ownership of the page, so the page and its controls live on after the
    // TDOSBoxPage that built them, which BuildDOSBoxPages keeps as a local.
    tabs->addTab(FPage, caption);
}

QCheckBox *TDOSBoxPage::Check(const char *name, const char *caption)
{
    auto *c = new QCheckBox(caption);
    c->setObjectName(name);
    FForm->addRow(c);
    return c;
}

QComboBox *TDOSBoxPage::Combo(const char *name, const char *label, const QStringList &items, const char *labelName)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->addItems(items);
    Row(label, labelName, c);
    return c;
}

QLineEdit *TDOSBoxPage::Edit(const char *name, const char *label, int maxLength, bool digits, bool readOnly,
                             const char *labelName)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    // Zero means no limit of our own. Passing it on would set a maximum of no characters and leave
    // the edit unable to hold text.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    // The pattern also matches an empty text, so the user can clear the field before typing a new
    // number.
    if (digits)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d*"), e));
    e->setReadOnly(readOnly);
    Row(label, labelName, e);
    return e;
}

// Makes a slider with an edit beside it in one row and returns the slider; the edit is reached
// later by its own name. The two are not linked here: Connect and SliderChanged carry values
// between them. A tick or editLength of 0 leaves out the tick marks or the length limit.
QSlider *TDOSBoxPage::Slider(const char *name, const char *label, int min, int max, const char *edit, bool editable,
                             int editLength, int tick)
{
    auto *s = new QSlider(Qt::Horizontal);
    s->setObjectName(name);
    s->setRange(min, max);
    if (tick > 0) {
        s->setTickInterval(tick);
        s->setTickPosition(QSlider::TicksBelow);
    }
    auto *e = new QLineEdit;
    e->setObjectName(edit);
    e->setReadOnly(!editable);
    if (editLength > 0)
        e->setMaxLength(editLength);
    // Read-only edits get no validator; several of them show decimals such as "1.20", which the
    // digits-only pattern does not match.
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

QPushButton *TDOSBoxPage::Button(const char *name, const char *caption, const char *hint)
{
    QPushButton *b = DOSBoxButton(name, caption, hint);
    FForm->addRow(b);
    return b;
}

void TDOSBoxPage::Row(const char *label, const char *labelName, QWidget *w)
{
    // Without a label the control spans the row, and hiding it later leaves no caption behind.
    if (!label) {
        FForm->addRow(w);
        return;
    }
    auto *l = new QLabel(label);
    // QFormLayout keeps a label in view when its field is hidden, so a label that must disappear
    // with its control needs a name by which it can be hidden too.
    if (labelName)
        l->setObjectName(labelName);
    FForm->addRow(l, w);
}

QTabWidget *DOSBoxTabs(const char *name)
{
    auto *t = new QTabWidget;
    t->setObjectName(name);
    return t;
}

QPushButton *DOSBoxButton(const char *name, const char *caption, const char *hint)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    if (hint)
        b->setToolTip(hint);
    return b;
}

// Creates the pages with their starting state, before any rule is connected. The returned tab
// control has no parent, so the caller has to place it in a layout or own it. Object names, the
// order of the nested pages and the order of fixed list items are all relied on by
// TDOSBoxPageRules; change them only together with the rule that reads them.
QTabWidget *BuildDOSBoxPages(const TDOSBoxPagesLayout &layout)
{
    QTabWidget *inner = DOSBoxTabs("DOSBoxPageControl");

    TDOSBoxPage sdl(inner, "SDLSheet", "SDL");
    sdl.Combo("GraphicModes", "Output");
    sdl.Combo("ScalingEngines", "Scaling Engine", {}, "ScalingEngineLabel");
    sdl.Combo("WindowedRes", "Windowed Resolution");
    sdl.Combo("FullscreenRes", "Fullscreen Resolution");
    sdl.Check("Fullscreen", "Fullscreen");
    sdl.Check("FullDouble", "Double Buffering")->setEnabled(false);
    sdl.Combo("TextureRenderers", "Texture Renderer");
    sdl.Edit("VSyncSkipEdit", "VSync Skip", 5, true);
    sdl.Combo("DisplayNumber", "Display");
    sdl.Combo("VSync", "VSync");
    sdl.Combo("PresentationMode", "Presentation Mode");
    sdl.Combo("HostRate", "Host Rate");
    // Hidden until HostRateChange finds the custom item chosen. The other custom edits that have
    // no label start hidden in the same way.
    sdl.Edit("HostRateCustom", nullptr, kRateLength)->hide();
    sdl.Check("KBUseScanCodes", "Use Scan Codes");
    sdl.Check("WaitOnError", "Wait to Close on Error");
    sdl.Combo("FocusedPriorities", "Focused Priority");
    sdl.Combo("UnfocusedPriorities", "Unfocused Priority");
    sdl.Combo("Screensaver", "Screensaver");
    sdl.Check("WindowDecorations", "Window Decorations");
    sdl.Slider("Transparency", "Transparency", 0, 90, "TransparencyEdit", false, 4, 10);
    sdl.Combo("WindowPosition", "Window Position");
    sdl.Edit("WindowPositionTop", "Top", 4, true, false, "WindowPositionTopLabel");
    sdl.Edit("WindowPositionLeft", "Left", 4, true, false, "WindowPositionLeftLabel");
    sdl.Check("MuteWhenInactive", "Mute When Inactive");
    sdl.Check("PauseWhenInactive", "Pause When Inactive");
    sdl.Check("ApplyGraphicsToAll", "Apply graphic settings to all games in current profile");
    // These edits have labels, so edit and label are hidden as separate widgets.
    // WindowPositionChange repeats the four names to show them again, and both lists have to
    // agree.
    for (const char *n : {"WindowPositionTop", "WindowPositionLeft", "WindowPositionTopLabel", "WindowPositionLeftLabel"})
        if (auto *w = NamedChild<QWidget>(sdl.Widget(), n))
            w->hide();

    TDOSBoxPage emu(inner, "EmulationSheet", "Emulation");
    emu.Combo("VideoHardware", "Machine");
    // The memory sizes are the one list whose items come from the layout argument.
    emu.Combo("MemorySize", "Memory Size (MB)", layout.MemorySizes);
    emu.Combo("VideoMemSize", "Video Memory");
    emu.Combo("VesaMode", "VESA Modes");
    emu.Combo("DOSRate", "DOS Rate");
    emu.Edit("DOSRateCustom", nullptr, kRateLength)->hide();
    emu.Check("VGA8DotFont", "VGA 8 Pixel Wide Fonts");

    TDOSBoxPage render(inner, "RenderSheet", "Render");
    render.Check("KeepAspect", "Keep Aspect Ratio");
    render.Combo("Aspect", "Aspect")->setEnabled(false);
    render.Edit("FrameSkipEdit", "Frame Skip", 2, true, false, "FrameSkipLabel");
    render.Combo("GLShaders", "GL Shader");
    render.Edit("GLShaderFileEdit", "Shader File", 0, false, true);
    render.Button("SelectGLShaderFileBtn", "...", "Select custom GL Shader file")->setEnabled(false);
    render.Button("GLShadersBtn", "User Shaders");
    render.Combo("IntegerScaling", "Integer Scaling");
    render.Combo("Viewport", "Viewport");
    QTabWidget *viewport = DOSBoxTabs("DOSBoxViewportCustomPageControl");
    // The Viewport list picks the page, so the tabs themselves stay out of sight. ViewportChange
    // maps items 1 to 3 to pages 0 to 2, which fixes the order Fixed, Pcg, Rel below.
    viewport->tabBar()->hide();
    viewport->hide();
    render.Form()->addRow(viewport);
    TDOSBoxPage fixed(viewport, "ViewportFixedSheet", "Fixed");
    fixed.Edit("ViewportWidth", "Width", 4, true);
    fixed.Edit("ViewportHeight", "x", 4, true);
    TDOSBoxPage pcg(viewport, "ViewportPcgSheet", "Pcg");
    pcg.Edit("ViewportPercentage", "%", 4, true);
    TDOSBoxPage rel(viewport, "ViewportRelSheet", "Rel");
    rel.Edit("ViewportHorizontal", "Horizontal %", 4, true);
    rel.Edit("ViewportVertical", "Vertical %", 4, true);

    TDOSBoxPage cpu(inner, "CPUSheet", "CPU");
    cpu.Combo("Cores", "Core");
    cpu.Combo("CPUs", "CPU");
    cpu.Combo("Cycles", "Cycles");
    // Six digits at most, so the largest number that can be typed is 999999. CyclesChange shows
    // this edit and fills it when it is empty or "0".
    cpu.Edit("NumCycles", nullptr, 6, true)->hide();
    cpu.Combo("CyclesProtected", "Cycles Protected");
    cpu.Edit("NumCyclesProtected", nullptr, 6, true)->hide();
    cpu.Check("CPUThrottle", "CPU Throttle");
    auto *note = new QLabel("Ballpark cycles values for common CPUs.  DOSBox does not do cycle-accurate CPU "
                            "emulation, so treat these as starting points, then fine-tune per game.");
    note->setWordWrap(true);
    cpu.Form()->addRow(note);
    QStringList ballpark;
    for (const char *line : kBallpark)
        ballpark << line;
    auto *memo = new QPlainTextEdit(ballpark.join('\n'));
    memo->setObjectName("CPUCyclesMemo");
    memo->setReadOnly(true);
    cpu.Form()->addRow(memo);

    QTabWidget *sound = NestedTabs(inner, "SoundSheet", "Sound", "DOSBoxSoundPageControl");
    TDOSBoxPage mixer(sound, "MixerSheet", "Mixer");
    mixer.Check("Mixer", "Enabled");
    mixer.Combo("MixerRates", "Rate");
    mixer.Combo("MixerBlockSizes", "Block Size");
    mixer.Check("Negotiate", "Negotiate");
    mixer.Check("Compressor", "Compressor");
    mixer.Combo("Crossfeed", "Crossfeed");
    mixer.Combo("Reverb", "Reverb");
    mixer.Combo("Chorus", "Chorus");
    TDOSBoxPage speaker(sound, "SpeakerSheet", "Speaker");
    speaker.Check("PCSpeaker", "Enabled");
    speaker.Combo("PCSpeakerRates", "Rate", {}, "PCSpeakerRateLabel");
    speaker.Combo("PCSpeakerModels", "Model")->setEnabled(false);
    speaker.Combo("TandyOptions", "Tandy");
    speaker.Combo("TandyRates", "Rate", {}, "TandyRateLabel");
    speaker.Check("DisneySoundSource", "Disney Sound Source");
    speaker.Check("IBMPS1Audio", "IBM PS/1 Audio");
    speaker.Combo("LPTDACs", "Parallel Port DAC");
    TDOSBoxPage midi(sound, "MIDISheet", "MIDI");
    midi.Combo("MPU401Types", "MPU-401 Type");
    midi.Combo("MIDIDevices", "Device");
    // MIDIDevicesChange turns item 2 into page 0 and item 3 into page 1, so FluidSynth has to be
    // added before MT-32. The control stays hidden for the other devices.
    QTabWidget *midiPages = DOSBoxTabs("DOSBoxMIDIDevicePageControl");
    midiPages->hide();
    midi.Form()->addRow(midiPages);
    QTabWidget *fs = NestedTabs(midiPages, "FluidSynthSheet", "FluidSynth", "DOSBoxFSPageControl");
    TDOSBoxPage font(fs, "SoundFontSheet", "SoundFont");
    // SoundFontsChange and the file button go by the index of these items: 1 is a file anywhere, 2
    // a file of the user's SoundFont folder. Reordering them would change what is stored.
    font.Combo("SoundFonts", "SoundFont", {"Default", "SoundFont File", "User SoundFont File"});
    font.Edit("SoundFontFileEdit", "File", 0, false, true);
    font.Button("SelectSoundFontFileBtn", "...")->setEnabled(false);
    font.Button("SoundFontBtn", "User SoundFonts");
    font.Slider("SoundFontVolumeScale", "SoundFont Volume Scale", 0, 500, "SoundFontVolumeScaleEdit", true, 3, 25);
    TDOSBoxPage chorus(fs, "ChorusSheet", "Chorus");
    chorus.Combo("FSChorus", "Chorus", {"Auto", "Off", "On", "Custom"});
    chorus.Slider("FSChorusVoices", "Voices", 0, 99, "FSChorusVoicesEdit", true, 2, 10);
    // Level, speed and depth are held in hundredths because a QSlider knows whole numbers only:
    // speed runs from 10 to 500, shown as 0.10 to 5.00. Voices above is a plain count.
    // ShowChorusSetting and SliderChanged convert with the same factor of 100.
    chorus.Slider("FSChorusLevel", "Level", 0, 1000, "FSChorusLevelEdit", false, 4, 100);
    chorus.Slider("FSChorusSpeed", "Speed", 10, 500, "FSChorusSpeedEdit", false, 4, 50);
    chorus.Slider("FSChorusDepth", "Depth", 0, 2100, "FSChorusDepthEdit", false, 4, 200);
    chorus.Combo("FSModulationWave", "Modulation Wave ", {"Sine", "Triangle"});
    TDOSBoxPage reverb(fs, "ReverbSheet", "Reverb");
    reverb.Combo("FSReverb", "Reverb", {"Auto", "Off", "On", "Custom"});
    reverb.Slider("FSReverbRoomSize", "Room Size", 0, 100, "FSReverbRoomSizeEdit", false, 0, 10);
    reverb.Slider("FSReverbDamping", "Damping", 0, 100, "FSReverbDampingEdit", false, 0, 10);
    // The reverb sliders are in hundredths as well, so the width of 0 to 10000 stands for 0.00 to
    // 100.00.
    reverb.Slider("FSReverbWidth", "Width", 0, 10000, "FSReverbWidthEdit", false, 0, 1000);
    reverb.Slider("FSReverbLevel", "Level", 0, 100, "FSReverbLevelEdit", false, 0, 10);
    TDOSBoxPage mt32(midiPages, "MT32Sheet", "MT-32");
    mt32.Combo("MT32Model", "Model");

    QTabWidget *cards = NestedTabs(sound, "SoundCardsSheet", "Sound Cards", "DOSBoxSoundCardsPageControl");
    TDOSBoxPage sb(cards, "SoundBlasterSheet", "Sound Blaster");
    sb.Combo("SBTypes", "Type");
    sb.Combo("SBBaseAddresses", "Address");
    sb.Combo("SBIRQs", "IRQ");
    sb.Combo("SBDMAs", "DMA");
    sb.Combo("SBHighDMAs", "High DMA");
    sb.Combo("SBOPLModes", "OPL Mode");
    sb.Combo("SBOPLEmuTypes", "OPL Emulation", {}, "SBOPLEmuLabel");
    sb.Combo("SBOPLRates", "OPL Rate", {}, "SBOPLRateLabel");
    sb.Check("SBModifyMixer", "Adjust Main Mixer");
    sb.Combo("CMSEmulation", "CMS Emulation", {"Auto", "Off", "On"});
    TDOSBoxPage gus(cards, "GUSSheet", "Gravis Ultra Sound");
    gus.Check("GUS", "Enabled");
    gus.Combo("GUSBaseAddresses", "Address");
    gus.Combo("GUSIRQs", "IRQ");
    gus.Combo("GUSDMAs", "DMA");
    gus.Combo("GUSRates", "Rate", {}, "GUSRateLabel");
    TDOSBoxPage imfc(cards, "IMFCSheet", "IBM MF Card");
    imfc.Check("IMFC", "Enabled");
    imfc.Combo("IMFCBaseAddresses", "Address");
    imfc.Combo("IMFCIRQs", "IRQ");
    TDOSBoxPage innovation(cards, "InnovationSheet", "Innovation");
    innovation.Combo("InnovationSIDModels", "SID Model");
    innovation.Combo("InnovationSIDClocks", "SID Clock");
    innovation.Combo("InnovationSIDPorts", "SID Port");

    QTabWidget *input = NestedTabs(inner, "InputSheet", "Input", "DOSBoxInputPageControl");
    TDOSBoxPage mouse(input, "MouseSheet", "Mouse");
    // The start value is set before Connect, so no rule runs and the edit beside the slider is not
    // filled by it.
    mouse.Slider("MouseSensitivity", "Sensitivity", 1, 1000, "MouseSensitivityEdit", true, 4, 100)->setValue(100);
    mouse.Check("MouseAutoLock", "Auto Lock");
    mouse.Check("MouseRawInput", "Raw Input");
    TDOSBoxPage joystick(input, "JoystickSheet", "Joystick");
    joystick.Combo("JoystickTypes", "Type");
    joystick.Check("JSTimed", "Timed");
    joystick.Check("JSButtonWrap", "Wrap Buttons");
    joystick.Slider("JSDeadzone", "Deadzone", 0, 100, "JSDeadzoneEdit", true, 3, 10)->setValue(10);
    joystick.Check("JSAutoFire", "Auto Fire");
    joystick.Check("JSCircularInput", "Circular Input");
    // The doubled ampersand shows as a single one; alone it would mark a shortcut key.
    joystick.Check("JSSwap34", "Swap 3rd && 4th Axis");

    TDOSBoxPage dos(inner, "DOSSheet", "DOS");
    dos.Check("XMS", "XMS");
    dos.Check("EMS", "EMS");
    dos.Check("UMB", "UMB");
    dos.Combo("KeyboardLayouts", "Keyboard Layout");
    dos.Combo("DOSVersions", "Version");

    TDOSBoxPage voodoo(inner, "VoodooSheet", "3DFX");
    voodoo.Check("Voodoo", "Enabled");
    voodoo.Combo("VoodooMemSize", "Memory Size");
    voodoo.Combo("VoodooThreads", "Threads");
    voodoo.Edit("VoodooThreadsCustom", nullptr, 3, true)->hide();
    voodoo.Check("VoodooBilinearFiltering", "Bilinear Filtering");

    // Positions are in hundredths, so 10 stands for 0.10, which is also the lowest position of the
    // speed slider.
    for (auto [slider, position] : {std::pair{"FSChorusSpeed", 10}, std::pair{"FSReverbWidth", 10}})
        if (auto *s = NamedChild<QSlider>(inner, slider))
            s->setValue(position);
    return inner;
}

// ---------------------------------------------------------------------------
// The rate key filter
// ---------------------------------------------------------------------------

bool DOSBoxRateKeyRefused(QLineEdit *edit, QEvent *event)
{
    // True tells the caller to swallow the key. A null edit and events other than key presses are
    // let through, so the filter can pass on whatever it receives.
    if (!edit || event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    QString ch = key->text();
    if (key->key() == Qt::Key_Backspace)
        return false;
    // Moving the cursor and the like carry no text.
    if (ch.isEmpty() || !ch[0].isPrint())
        return false;
    // The text is complete with one to three digits, a point and three decimals. "23.00" still
    // takes a digit; once it reads "23.000" further printable keys are refused until something is
    // deleted.
    static const QRegularExpression full("^\\d{1,3}\\.\\d{3}$");
    if (full.match(edit->text()).hasMatch())
        return true;
    // One point is enough: it is accepted in "23" and refused in "23.".
    if (ch == ".")
        return edit->text().contains('.');
    // isDigit() also accepts digits of other scripts, so the code is limited to the ASCII range as
    // well.
    return !(ch.size() == 1 && ch[0].isDigit() && ch[0].unicode() < 128);
}

// The root owns the filter. The edits are looked up once, here, so the filter has to be created
// after the pages; a name that is not found under root is skipped.
TDOSBoxRateKeyFilter::TDOSBoxRateKeyFilter(QWidget *root) : QObject(root)
{
    for (const char *n : kRateEdits)
        if (auto *e = NamedChild<QLineEdit>(root, n))
            e->installEventFilter(this);
}

bool TDOSBoxRateKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    // For an object that is not a line edit the cast gives null, which DOSBoxRateKeyRefused
    // answers with false.
    if (DOSBoxRateKeyRefused(qobject_cast<QLineEdit *>(watched), event))
        return true;
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// The rules
// ---------------------------------------------------------------------------

TDOSBoxPageRules::TDOSBoxPageRules(TZULClient &client, QWidget *root, TZULControlsView &view)
    : FClient(client), FRoot(root), FView(view)
{
}

// OnChange may be unset. It can run several times for one action: ShowChorusSetting and
// ShowReverbSetting reach it four times through SliderChanged, so a handler has to cope with
// repeated calls.
void TDOSBoxPageRules::Changed()
{
    if (OnChange)
        OnChange();
}

// Runs a rule by its name, for callers that hold the name as text. The spelling has to match
// exactly, case included. False means that no such rule exists; true says only that the rule ran,
// not that it altered something.
bool TDOSBoxPageRules::RunHandler(const std::string &name)
{
    static const std::map<std::string, void (TDOSBoxPageRules::*)()> handlers = {
        {"CyclesChange", &TDOSBoxPageRules::CyclesChange},
        {"CyclesProtectedChange", &TDOSBoxPageRules::CyclesProtectedChange},
        {"DOSRateChange", &TDOSBoxPageRules::DOSRateChange},
        {"HostRateChange", &TDOSBoxPageRules::HostRateChange},
        {"VoodooThreadsChange", &TDOSBoxPageRules::VoodooThreadsChange},
        {"WindowPositionChange", &TDOSBoxPageRules::WindowPositionChange},
        {"ViewportChange", &TDOSBoxPageRules::ViewportChange},
        {"MIDIDevicesChange", &TDOSBoxPageRules::MIDIDevicesChange},
        {"SoundFontsChange", &TDOSBoxPageRules::SoundFontsChange},
        {"GLShadersChange", &TDOSBoxPageRules::GLShadersChange},
    };
    auto it = handlers.find(name);
    if (it == handlers.end())
        return false;
    (this->*(it->second))();
    return true;
}

// The connections last as long as context and the controls do, and their lambdas hold a plain
// pointer to this object, so it has to outlive them. Call it once for a set of pages: a second
// call would connect the signals again and run each rule twice per change.
void TDOSBoxPageRules::Connect(QObject *context)
{
    auto onCombo = [this, context](const char *name, void (TDOSBoxPageRules::*rule)()) {
        // Adding the first item to an empty combo box moves its index from -1 to 0, so filling a
        // list after Connect runs its rule as well.
        if (auto *c = NamedChild<QComboBox>(FRoot, name))
            QObject::connect(c, &QComboBox::currentIndexChanged, context, [this, rule] { (this->*rule)(); });
    };
    onCombo("Cycles", &TDOSBoxPageRules::CyclesChange);
    onCombo("CyclesProtected", &TDOSBoxPageRules::CyclesProtectedChange);
    // A borrowed rule still reads its own list: a change of IntegerScaling checks the DOSRate edit
    // again and reports the change. VideoMemSize and VesaMode use HostRateChange in the same way.
    for (const char *n : {"DOSRate", "IntegerScaling"})
        onCombo(n, &TDOSBoxPageRules::DOSRateChange);
    for (const char *n : {"HostRate", "VideoMemSize", "VesaMode"})
        onCombo(n, &TDOSBoxPageRules::HostRateChange);
    onCombo("VoodooThreads", &TDOSBoxPageRules::VoodooThreadsChange);
    onCombo("WindowPosition", &TDOSBoxPageRules::WindowPositionChange);
    onCombo("Viewport", &TDOSBoxPageRules::ViewportChange);
    onCombo("MIDIDevices", &TDOSBoxPageRules::MIDIDevicesChange);
    onCombo("SoundFonts", &TDOSBoxPageRules::SoundFontsChange);
    onCombo("GLShaders", &TDOSBoxPageRules::GLShadersChange);

    // Sliders and their edits.
    for (const char *s : {"FSChorusLevel", "FSChorusSpeed", "FSChorusDepth", "FSReverbRoomSize", "FSReverbDamping",
                          "FSReverbWidth", "FSReverbLevel", "FSChorusVoices", "SoundFontVolumeScale", "Transparency",
                          "MouseSensitivity", "JSDeadzone"}) {
        if (auto *slider = NamedChild<QSlider>(FRoot, s))
            QObject::connect(slider, &QSlider::valueChanged, context,
                             [this, name = std::string(s)] { SliderChanged(name); });
    }
    // The way back from typing to slider, for the four edits that accept it. The last value is
    // used when the text is no number; it is 1 for the mouse sensitivity because that slider
    // starts at 1.
    for (auto [edit, slider, fallback] :
         {std::tuple{"FSChorusVoicesEdit", "FSChorusVoices", 0},
          std::tuple{"SoundFontVolumeScaleEdit", "SoundFontVolumeScale", 0},
          std::tuple{"MouseSensitivityEdit", "MouseSensitivity", 1}, std::tuple{"JSDeadzoneEdit", "JSDeadzone", 0}}) {
        // textEdited fires for the user's typing and not for setText, so text written by
        // SliderChanged does not come back here. setValue holds the number to the slider's range:
        // 2000 typed as sensitivity moves it to 1000.
        if (auto *e = NamedChild<QLineEdit>(FRoot, edit))
            QObject::connect(e, &QLineEdit::textEdited, context,
                             [this, s = std::string(slider), fb = fallback](const QString &t) {
                                 if (auto *w = NamedChild<QSlider>(FRoot, Q(s)))
                                     w->setValue(IntegerOr(t.toStdString(), fb));
                             });
    }

    auto onClick = [this, context](const char *name, std::function<void()> f) {
        if (auto *b = NamedChild<QPushButton>(FRoot, name))
            QObject::connect(b, &QPushButton::clicked, context, [f] { f(); });
    };
    onClick("SelectSoundFontFileBtn", [this] { SelectSoundFontFileBtnClick(); });
    onClick("SelectGLShaderFileBtn", [this] { SelectGLShaderFileBtnClick(); });
    onClick("SoundFontBtn", [this] { FClient.OpenSoundFontsFolder(); });
    onClick("GLShadersBtn", [this] { FClient.OpenUserGLShadersFolder(); });
}

// A list that shows its custom edit for one item and fills an empty edit
// with a default, whether the edit shows or not.
void TDOSBoxPageRules::CustomEditRule(const char *list, int item, const char *edit, const std::string &fill,
                                      bool zeroToo, bool trim)
{
    // With no item chosen the index is -1, which matches none of the custom items, so the edit is
    // hidden.
    FView.SetVisible(edit, FView.ItemIndex(list) == item);
    std::string text = FView.Text(edit);
    if (trim)
        text = TrimBlanks(text);
    // Trimming serves this test only; text that passes it stays in the edit with its blanks. The
    // zero test compares text, so "0" is replaced where zeroToo is set, but "00" is not.
    if (text.empty() || (zeroToo && text == "0"))
        FView.SetText(edit, fill);
    Changed();
}

// Item 1 shows the edit. An empty text or "0" becomes "3000"; a number such as "4500" is kept,
// even while another item hides it.
void TDOSBoxPageRules::CyclesChange() { CustomEditRule("Cycles", 1, "NumCycles", "3000", true, true); }

void TDOSBoxPageRules::CyclesProtectedChange()
{
    CustomEditRule("CyclesProtected", 1, "NumCyclesProtected", "60000", true, true);
}

// Item 2 is the custom rate here, while HostRateChange uses item 3. The fill reads "24.000", which
// the key filter takes as complete, so a digit has to be deleted before another can be typed.
void TDOSBoxPageRules::DOSRateChange() { CustomEditRule("DOSRate", 2, "DOSRateCustom", Rate(24), false, true); }

void TDOSBoxPageRules::HostRateChange() { CustomEditRule("HostRate", 3, "HostRateCustom", Rate(23), false, true); }

void TDOSBoxPageRules::VoodooThreadsChange()
{
    // Unlike the cycles, a "0" is kept here; only an empty edit gets "1".
    CustomEditRule("VoodooThreads", 1, "VoodooThreadsCustom", "1", false, false);
}

void TDOSBoxPageRules::WindowPositionChange()
{
    // Item 1 is the one that uses the two coordinates. Their text is left alone when they are
    // hidden, so it is there again when the item comes back.
    bool on = FView.ItemIndex("WindowPosition") == 1;
    for (const char *n : {"WindowPositionTop", "WindowPositionLeft", "WindowPositionTopLabel", "WindowPositionLeftLabel"})
        FView.SetVisible(n, on);
    Changed();
}

void TDOSBoxPageRules::ViewportChange()
{
    int item = FView.ItemIndex("Viewport");
    // Item 0 and an empty choice of -1 have no page. Item 2, for example, opens page 1, the
    // percentage page.
    bool on = item >= 1 && item <= 3;
    if (auto *pages = NamedChild<QTabWidget>(FRoot, "DOSBoxViewportCustomPageControl")) {
        pages->setVisible(on);
        if (on)
            pages->setCurrentIndex(item - 1);
    }
    Changed();
}

void TDOSBoxPageRules::MIDIDevicesChange()
{
    int item = FView.ItemIndex("MIDIDevices");
    bool on = item == 2 || item == 3;
    if (auto *pages = NamedChild<QTabWidget>(FRoot, "DOSBoxMIDIDevicePageControl")) {
        pages->setVisible(on);
        if (on) {
            // Only the tab of the chosen device stays visible: item 3 shows tab 1, MT-32, and
            // hides tab 0. The current page is set after this loop because Qt may move the
            // selection when the current tab is hidden.
            for (int i = 0; i < pages->count(); ++i)
                pages->setTabVisible(i, i == item - 2);
            pages->setCurrentIndex(item - 2);
        }
    }
    Changed();
}

// Switching to one of the two file modes brings back the stored file and scale and so replaces
// what the controls held. StoredSettings may be unset or return null; the file is then empty and
// the scale 0. Other modes show "default.sf2" with scale 0 and disable the button, slider and
// edit.
void TDOSBoxPageRules::SoundFontsChange()
{
    int mode = FView.ItemIndex("SoundFonts");
    const TDOSBoxSettings *stored = StoredSettings ? StoredSettings() : nullptr;
    bool file = mode == 1 || mode == 2;
    int scale = 0;
    if (file) {
        FView.SetText("SoundFontFileEdit", stored ? stored->GetString(DOSBOX_SETTING_SoundFontFile) : std::string());
        scale = stored ? stored->GetInteger(DOSBOX_SETTING_SoundFontVolumeScale) : 0;
    } else {
        FView.SetText("SoundFontFileEdit", "default.sf2");
    }
    FView.SetPosition("SoundFontVolumeScale", scale);
    // The position is read back instead of writing scale, so the edit shows the value the slider
    // really took.
    FView.SetText("SoundFontVolumeScaleEdit", std::to_string(FView.Position("SoundFontVolumeScale")));
    for (const char *n : {"SelectSoundFontFileBtn", "SoundFontVolumeScale", "SoundFontVolumeScaleEdit"})
        FView.SetEnabled(n, file);
    Changed();
}

void TDOSBoxPageRules::GLShadersChange()
{
    // The choice is compared by its text, since BuildDOSBoxPages gives this list no items and thus
    // no fixed indexes.
    std::string value = TZULUserGameSave::ChosenValue(FView, "GLShaders");
    if (SameTextAscii(value, "Shader File") || SameTextAscii(value, "User Shader File")) {
        // Without stored settings the edit keeps its present text, but the button is enabled all
        // the same.
        if (const TDOSBoxSettings *stored = StoredSettings ? StoredSettings() : nullptr)
            FView.SetText("GLShaderFileEdit", stored->GetString(DOSBOX_SETTING_GLShaderFile));
        FView.SetEnabled("SelectGLShaderFileBtn", true);
    } else {
        FView.SetText("GLShaderFileEdit", "");
        FView.SetEnabled("SelectGLShaderFileBtn", false);
    }
    Changed();
}

// Takes five words in the order voices, level, speed, depth and wave. "3 1.20 0.50 8.00 triangle"
// gives the positions 3, 120, 50 and 800 and wave item 1. With another number of words the sliders
// are sent to 0 and the wave to item 0, while FChorusCustom still keeps the text as it came.
void TDOSBoxPageRules::ShowChorusSetting(const std::string &text)
{
    FChorusCustom = text;
    std::vector<std::string> w = Words(text);
    if (w.size() == 5) {
        FView.SetPosition("FSChorusVoices", IntegerOr(w[0], 0));
        FView.SetPosition("FSChorusLevel", Hundredths(w[1], 0));
        FView.SetPosition("FSChorusSpeed", Hundredths(w[2], 10));
        FView.SetPosition("FSChorusDepth", Hundredths(w[3], 0));
        FView.SetItemIndex("FSModulationWave", SameTextAscii(w[4], "triangle") ? 1 : 0);
    } else {
        for (const char *n : {"FSChorusVoices", "FSChorusLevel", "FSChorusSpeed", "FSChorusDepth"})
            FView.SetPosition(n, 0);
        FView.SetItemIndex("FSModulationWave", 0);
    }
    // Called directly because a slider set to the position it already has emits no valueChanged,
    // and its edit would then keep an old text.
    for (const char *n : {"FSChorusVoices", "FSChorusLevel", "FSChorusSpeed", "FSChorusDepth"})
        SliderChanged(n);
}

// Takes four words in the order of the sliders array: "0.50 0.25 2.00 0.75" gives the positions
// 50, 25, 200 and 75. Another number of words sends the four sliders to 0. The edits are refreshed
// directly afterwards, as for the chorus.
void TDOSBoxPageRules::ShowReverbSetting(const std::string &text)
{
    FReverbCustom = text;
    std::vector<std::string> w = Words(text);
    const char *sliders[] = {"FSReverbRoomSize", "FSReverbDamping", "FSReverbWidth", "FSReverbLevel"};
    for (size_t i = 0; i < 4; ++i)
        FView.SetPosition(sliders[i], w.size() == 4 ? Hundredths(w[i], i == 2 ? 10 : 0) : 0);
    for (const char *n : sliders)
        SliderChanged(n);
}

// The Viewport list has to be set before this call, because its item decides which edits receive
// the words. Item 0 fills none of them, and the text is then kept only in FViewportCustom.
void TDOSBoxPageRules::ShowViewportSetting(const std::string &text)
{
    FViewportCustom = text;
    QString t = Q(text);
    // Reduces the forms to words parted by blanks: "640x480" becomes "640 480", and "relative 50%
    // 80%" becomes "50 80". The x is matched in lower case only.
    t.replace("x", " ");
    t.remove("%");
    t.remove("relative");
    std::vector<std::string> w;
    for (const QString &part : t.trimmed().split(' ', Qt::SkipEmptyParts))
        w.push_back(part.toStdString());
    // A missing word gives an empty text, so a setting with one number clears the second edit
    // instead of reading past the end.
    auto word = [&](size_t i) { return i < w.size() ? w[i] : std::string(); };
    switch (FView.ItemIndex("Viewport")) {
    case 1:
        FView.SetText("ViewportWidth", word(0));
        FView.SetText("ViewportHeight", word(1));
        break;
    case 2: FView.SetText("ViewportPercentage", word(0)); break;
    case 3:
        FView.SetText("ViewportHorizontal", word(0));
        FView.SetText("ViewportVertical", word(1));
        break;
    default: break;
    }
}

// Writes a slider's position into its edit. The flag in the table marks sliders in hundredths:
// position 120 shows as "1.20", while a transparency of 30 shows as "30". A new slider needs an
// entry here and in Connect; a name without an entry returns before Changed is called.
void TDOSBoxPageRules::SliderChanged(const std::string &slider)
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
    int position = FView.Position(slider);
    std::string text = it->second.second ? fmt::sprintf("%.2f", position / 100.0) : std::to_string(position);
    // An edit being typed into keeps its text.
    auto *edit = NamedChild<QLineEdit>(FRoot, it->second.first);
    // Otherwise typing would be overwritten halfway: emptying JSDeadzoneEdit moves the slider to
    // 0, and a "0" would appear at once. A read-only edit is updated even while it has the focus.
    if (edit && !(edit->hasFocus() && !edit->isReadOnly()))
        FView.SetText(it->second.first, text);
    // The selection end follows the position; for JSDeadzone this depends on DeadzoneSelEnd.
    if (slider != "JSDeadzone" || DeadzoneSelEnd)
        FView.SetSelEnd(slider, position);
    Changed();
}

// OnPickFile, when set, replaces the file dialog. An empty result means that nothing was picked,
// as Qt returns for a cancelled dialog, and both callers then leave the settings untouched.
std::string TDOSBoxPageRules::PickFile(const std::string &title, const std::string &filter, const std::string &start)
{
    if (OnPickFile)
        return OnPickFile(title, filter, start);
    return QFileDialog::getOpenFileName(FRoot, Q(title), Q(start), Q(filter)).toStdString();
}

void TDOSBoxPageRules::SelectSoundFontFileBtnClick()
{
    int mode = FView.ItemIndex("SoundFonts");
    // The default SoundFont has no file to pick.
    if (mode != 1 && mode != 2)
        return;
    std::string start = mode == 1 ? UserProfileDir() : FClient.DOSBoxUserFolder("soundfonts");
    std::string chosen = PickFile("Select SoundFont File", "SoundFont Files (*.sf2)", start);
    if (chosen.empty())
        return;
    // Mode 1 keeps the full path; mode 2 keeps the bare file name, so "soundfonts/gm.sf2" is
    // stored as "gm.sf2".
    FView.SetText("SoundFontFileEdit", mode == 1 ? chosen : std::filesystem::path(chosen).filename().string());
    Changed();
}

void TDOSBoxPageRules::SelectGLShaderFileBtnClick()
{
    std::string value = TZULUserGameSave::ChosenValue(FView, "GLShaders");
    bool own = SameTextAscii(value, "Shader File");
    // Built-in shaders and an empty choice have no file to pick. The button is disabled for them
    // by GLShadersChange, and the check also covers a direct call.
    if (!own && !SameTextAscii(value, "User Shader File"))
        return;
    std::string start = own ? UserProfileDir() : FClient.DOSBoxUserFolder("glshaders");
    std::string chosen = PickFile("Select GL Shader File", "GL Shader Files (*.glsl)", start);
    if (chosen.empty())
        return;
    // A user shader is kept by name without folder and extension: "glshaders/crt.GLSL" becomes
    // "crt". The 5 is the length of ".glsl". A file chosen under "Shader File" keeps its full path
    // and extension.
    if (!own) {
        QString name = Q(std::filesystem::path(chosen).filename().string());
        int at = name.indexOf(".glsl", 0, Qt::CaseInsensitive);
        if (at >= 0)
            name.remove(at, 5);
        chosen = name.toStdString();
    }
    FView.SetText("GLShaderFileEdit", chosen);
    Changed();
}

} // namespace zul
