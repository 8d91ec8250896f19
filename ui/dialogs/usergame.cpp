/*
 * Shows and edits the settings of one user's game: paths, CD, DOSBox, IPXWrapper and dgVoodoo2.
 * The constructor builds the controls and then wires them; from there on, code reaches them by
 * object name through FControls and the view's helpers. Choosing a game fills the configuration
 * types, and the chosen type decides which path and CD fields can be used. FRules handles the
 * DOSBox pages and reports edits through DataChange, which enables Apply in edit mode. Apply and
 * OK both save through SaveUserGame, and OK closes the dialog only if that worked.
 */
#include "ui/dialogs/usergame.h"

#include "ui/dialogs/dosboxpages.h"

#include "core/client.h"
#include "foundation/KEZUtils.h"
#include "ui/qtstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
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

// A page of the dialog's own.
using TPage = TDOSBoxPage;

QPushButton *Button(const char *name, const char *caption, const char *hint = nullptr)
{
    return DOSBoxButton(name, caption, hint);
}

} // namespace


TUserGameForm::TUserGameForm(TZULClient &client, QWidget *parent)
    : QDialog(parent), TZULNamedControlsView<TZULUserGameFormView>(this), FClient(client),
      FRules(client, this, *this)
{
    setObjectName("UserGameForm");
    // The controls must exist before WireHandlers runs: it looks them up by name and walks the
    // child widgets once.
    BuildControls();
    WireHandlers();
    // As created: nothing chosen, no DOSBox, no wrapper page.
    ApplyDOSBoxUse(false, nullptr);
    // GamesChange shows the IPXWrapper page when the game uses it; ConfigTypesChange shows the
    // dgVoodoo2 page when the type asks for it.
    SetVisible("IPXWrapperSheet", false);
    SetVisible("dgVoodoo2Sheet", false);
}

void TUserGameForm::BuildControls()
{
    // The object names set below are keys, not decoration: the handlers, FRules and the save code
    // find the controls by them, so a renamed control must be renamed there too. Widgets made
    // without a parent get one when their layout is installed.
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
    // Both buttons start hidden and disabled; a successful save in edit mode enables them but does
    // not show them.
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

    QTabWidget *pages = DOSBoxTabs("UserGamePages");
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
    // The labels are greyed together with their fields; ConfigTypesChange later switches both by
    // name.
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
    TDOSBoxPagesLayout layout;
    layout.MemorySizes = {"2", "4", "8", "16", "32", "64"};
    dv->addWidget(BuildDOSBoxPages(layout));

    TPage ipx(pages, "IPXWrapperSheet", "IPXWrapper");
    ipx.Check("IPXCoalescePackets", "Coalesce packets when saturated");
    ipx.Check("IPXWindows95BroadcastBug", "Enable Windows 95 SO_BROADCAST bug");
    ipx.Combo("IPXRateLimitPackets", "Packet Rate Limit");
    ipx.Combo("IPXRateLimitData", "Data Rate Limit");
    ipx.Check("IPXLogging", "Enable Logging");
    // Logging details stay grey until IPXLogging is ticked, and the WinSock entry also needs
    // IPXLogDebug; IPXLoggingClick keeps that rule.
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
    // An enabled Apply button means there are unsaved changes in edit mode, and ClickOk relies on
    // that.
    apply->setEnabled(false);
    buttons->addWidget(apply);
    top->addLayout(buttons);

    // These fields take typed rates, so their events pass through eventFilter, which can refuse a
    // key. A name that is not found is skipped.
    for (const char *n : {"HostRateCustom", "DOSRateCustom", "VoodooThreadsCustom"})
        if (QWidget *w = FControls.Find(n))
            w->installEventFilter(this);
}

void TUserGameForm::WireHandlers()
{
    // Handlers reach the dialog by two routes: registered by name here, so that they can be run
    // without a signal, and connected to Qt signals further down. Both routes must lead to the
    // same method.
    auto combo = [this](const char *name, void (TUserGameForm::*handler)()) {
        FControls.AddHandler(std::string(name), [this, handler] { (this->*handler)(); });
    };
    combo("ConfigTypesChange", &TUserGameForm::ConfigTypesChange);
    combo("GamesChange", &TUserGameForm::GamesChange);
    // These names all go to FRules; each lambda keeps its own copy of the name, so one RunHandler
    // call serves them all.
    for (const char *name : {"CyclesChange", "CyclesProtectedChange", "DOSRateChange", "HostRateChange",
                             "VoodooThreadsChange", "WindowPositionChange", "ViewportChange", "MIDIDevicesChange",
                             "SoundFontsChange", "GLShadersChange"})
        FControls.AddHandler(name, [this, n = std::string(name)] { FRules.RunHandler(n); });
    FControls.AddHandler("UseDOSBoxClick", [this] { ApplyDOSBoxUse(Checked("UseDOSBox"), CurrentGame()); });

    // currentIndexChanged also fires when code changes the index, not only when the user does, so
    // the handlers must cope with being run during a fill. A missing control is skipped.
    auto onCombo = [this](const char *name, std::function<void()> f) {
        if (auto *c = FControls.Get<QComboBox>(name))
            connect(c, &QComboBox::currentIndexChanged, this, [f] { f(); });
    };
    // clicked fires for the user's action but not for setChecked. Code that ticks a box must
    // therefore run the follow-up itself, as GamesChange does with ApplyDOSBoxUse.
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
    // Looked up on each call, so FRules sees the game held at that moment. The pointer leads into
    // FUserGame and must not outlive it; it is null while no user game is held.
    FRules.StoredSettings = [this]() -> const TDOSBoxSettings * {
        return FUserGame ? &FUserGame->DOSBoxSettings() : nullptr;
    };
    FRules.OnChange = [this] { DataChange(); };
    // OnPickFile is tested when a file is picked, not here, so it can be set after construction.
    // An empty result means that the user cancelled.
    FRules.OnPickFile = [this](const std::string &title, const std::string &filter, const std::string &start) {
        return OnPickFile ? OnPickFile(title, filter, start)
                          : QFileDialog::getOpenFileName(this, Q(title), Q(start), Q(filter)).toStdString();
    };
    FRules.Connect(this);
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
        // Ticking 3DFX also ticks Voodoo; unticking it leaves Voodoo as it is.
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

    // Every other edit and choice counts as a change.
    for (QComboBox *c : findChildren<QComboBox *>())
        connect(c, &QComboBox::currentIndexChanged, this, [this] { DataChange(); });
    // textEdited fires for typing, not for setText, which is why the folder and file buttons call
    // DataChange themselves.
    for (QLineEdit *e : findChildren<QLineEdit *>())
        connect(e, &QLineEdit::textEdited, this, [this] { DataChange(); });
    for (QCheckBox *c : findChildren<QCheckBox *>()) {
        static const std::set<std::string> own = {"KeepAspect", "PCSpeaker", "Use3DFX", "IPXLogging", "IPXLogDebug",
                                                   "dgVoodoo2Glide", "UseDOSBox"};
        // MountCD and dgVoodoo2Enabled are not in the set although their handlers call DataChange;
        // the second call merely enables Apply again.
        if (!own.count(c->objectName().toStdString()))
            connect(c, &QCheckBox::clicked, this, [this] { DataChange(); });
    }

    onClick("btnSelectGamePath", [this] { btnSelectGamePathClick(); });
    onClick("btnSelectLocalCDPath", [this] { btnSelectLocalCDPathClick(); });
    onClick("btnDGVoodoo2Config", [this] { btnDGVoodoo2ConfigClick(); });
    onClick("btnDGVoodoo2Uninstall", [this] { btnDGVoodoo2UninstallClick(); });
    onClick("btnReset", [this] { ResetClick(false); });
    onClick("btnResetToProfile", [this] { ResetClick(true); });
    // Setup and Play only pass the user game on; without a hook the click does nothing.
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

// Blocks until the dialog ends. 1 stands for OK; Cancel, Escape and closing the window all give 2.
int TUserGameForm::ShowModal() { return exec() == QDialog::Accepted ? 1 : 2; }

void TUserGameForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Ends the loading phase. While FLoading is set, DataChange ignores changes and
    // dgVoodoo2EnabledClick installs nothing, so filling the controls before the window shows
    // neither enables Apply nor touches the game folder.
    FLoading = false;
}

bool TUserGameForm::Message(const std::string &msg, TZULMsgDlgType type)
{
    // A hook replaces the message box completely, its answer included. Without one, only a
    // confirmation can return false; the other kinds return true once they are dismissed.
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
    // As with the file picker, an empty string means cancelled, and callers must check for it
    // before they overwrite a field.
    if (OnPickDirectory)
        return OnPickDirectory(start);
    return QFileDialog::getExistingDirectory(this, "Select Directory", Q(start)).toStdString();
}

void TUserGameForm::DataChange()
{
    // In add mode Apply stays disabled, as there is no stored game to update; ClickOk saves there
    // without looking at the button.
    if (!FLoading && FDataMode == dmEdit)
        SetEnabled("btnApply", true);
}

const TZULGame *TUserGameForm::CurrentGame() const
{
    // The stored game wins; the Games list counts only in add mode. The raw pointer does not keep
    // the game alive, so use it at once and do not store it. The result is null when nothing is
    // chosen.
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
    // Three settings have no plain control behind them, so FRules keeps them. Other names are
    // ignored here, and Property returns an empty string for them; a new setting needs a branch in
    // both methods.
    if (name == "FSChorusCustom")
        FRules.ShowChorusSetting(value);
    else if (name == "FSREverbCustom")
        FRules.ShowReverbSetting(value);
    else if (name == "ViewportCustom")
        FRules.ShowViewportSetting(value);
}

std::string TUserGameForm::Property(const std::string &name) const
{
    if (name == "FSChorusCustom")
        return FRules.ChorusCustom();
    if (name == "FSREverbCustom")
        return FRules.ReverbCustom();
    if (name == "ViewportCustom")
        return FRules.ViewportCustom();
    return {};
}

// ---------------------------------------------------------------------------
// Handlers the core runs
// ---------------------------------------------------------------------------

void TUserGameForm::ConfigTypesChange()
{
    // ChosenConfigType returns the type and also reports through this flag whether it uses
    // dgVoodoo2.
    bool useDGVoodoo2 = false;
    std::shared_ptr<TZULGameConfigType> type = TZULUserGameSave::ChosenConfigType(*this, &useDGVoodoo2);
    const char *cd[] = {"MountCD", "CDisISO", "LocalCDLabel", "LocalCDPath", "btnSelectLocalCDPath",
                        "VirtualCDLabel", "VirtualCD"};
    // Without a type there is nothing to configure, so the path, CD and device fields are all
    // disabled.
    if (!type) {
        for (const char *n : {"GamePath", "btnSelectGamePath", "CDDeviceNumLabel", "CDDeviceNum"})
            SetEnabled(n, false);
        for (const char *n : cd)
            SetEnabled(n, false);
    } else {
        SetEnabled("GamePath", true);
        SetEnabled("btnSelectGamePath", true);
        // The game path is open for every type, but the CD fields only for types that require a
        // game configuration.
        for (const char *n : cd)
            SetEnabled(n, type->RequireGameConfig());
        // The device number stays disabled in both branches, and ApplyDOSBoxUse disables it too.
        SetEnabled("CDDeviceNumLabel", false);
        SetEnabled("CDDeviceNum", false);
        SetVisible("dgVoodoo2Sheet", useDGVoodoo2);
    }
    DataChange();
}

void TUserGameForm::GamesChange()
{
    std::shared_ptr<TZULGame> game = TZULUserGameSave::ChosenGame(*this);
    // The lists are rebuilt only while a game is being added. In edit mode a change of the list
    // counts as an ordinary edit and leaves the other controls alone.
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
        // A default of 1 lets all linked types through; another value keeps only the type with
        // that ID. For a game with types 2, 3 and 5, a default of 3 gives one entry and a default
        // of 1 gives three.
        if (defaultType == 1 || link->GameConfigType()->ID() == defaultType)
            types.push_back({link->GameConfigType()->Name(), {}, *link});
    }
    // Both flags must be read before SetItems, because the move leaves the vector without
    // dependable contents.
    bool many = types.size() > 1;
    bool any = !types.empty();
    SetItems("ConfigTypes", std::move(types));
    SetItemIndex("ConfigTypes", any ? 0 : -1);
    // Called directly, since setting an index that is already current sends no signal and the path
    // fields would keep the state of the previous game.
    ConfigTypesChange();
    // With a single type there is nothing to choose, so the list shows it but stays disabled.
    SetEnabled("ConfigTypes", many);
    SetEnabled("ConfigTypeLabel", many);
    SetEnabled("BuildMouseFix", game->AllowBuildMouseFix());
    SetEnabled("NoVerticalMouse", game->AllowNoVerticalMouse());
    SetEnabled("AutoRun", game->AllowAutoRun());
    SetEnabled("Use3DFX", game->Allow3DFX());
    bool useDOSBox = game->Platforms().DOSBox();
    SetChecked("UseDOSBox", useDOSBox);
    // The game is passed along because the drive letters depend on its configuration file type as
    // well as on the box.
    ApplyDOSBoxUse(useDOSBox, game.get());
    SetVisible("IPXWrapperSheet", game->UseIPXWrapper());
}

void TUserGameForm::ApplyDOSBoxUse(bool useDOSBox, const TZULGame *game)
{
    SetEnabled("CDDeviceNumLabel", false);
    SetEnabled("CDDeviceNum", false);
    // Refits the page to the DOSBox choice: the label, the drive letters on offer and the DOSBox
    // page. It may run repeatedly, because the letters are changed only when the first entry does
    // not already fit.
    SetText("VirtualCDLabel", useDOSBox ? "Virtual CD" : "CD Drive");
    TZULViewItems letters = Items("VirtualCD");
    int index = ItemIndex("VirtualCD");
    // The choice is remembered as text, since adding or removing D at the front shifts each index
    // by one.
    std::string chosen = index >= 0 ? letters[static_cast<size_t>(index)].Text : std::string();
    bool changed = false;
    // A DOSBox game with configuration file type 6 loses the letter D. In the other cases, a null
    // game included, D is put back in front; an empty list stays empty.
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
        // Finds the earlier choice in the new list. With D, E, F and E chosen (index 1), removing
        // D leaves E, F and the index becomes 0. If D itself was chosen, nothing matches and the
        // list ends up with no choice.
        int again = -1;
        for (size_t i = 0; i < letters.size(); ++i)
            if (!chosen.empty() && letters[i].Text == chosen)
                again = static_cast<int>(i);
        SetItems("VirtualCD", std::move(letters));
        SetItemIndex("VirtualCD", again);
    }
    SetVisible("DOSBoxSheet", useDOSBox);
}

void TUserGameForm::IPXLoggingClick()
{
    bool on = Checked("IPXLogging");
    SetEnabled("IPXLogDebug", on);
    SetEnabled("IPXLogProfileCounters", on);
    // This entry needs both boxes. Switching logging off greys it but leaves the ticks, so
    // switching it on again brings back the earlier state.
    SetEnabled("IPXLogWinSock", on && Checked("IPXLogDebug"));
    DataChange();
}

void TUserGameForm::MountCDClick()
{
    if (Checked("MountCD")) {
        // A letter that is already chosen is kept. Otherwise the profile's CD drive is searched
        // for in the list, and the first entry serves when there is no profile, no drive or no
        // match.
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
        // Clearing the choice means that the next tick starts from the profile's drive again.
        SetItemIndex("VirtualCD", -1);
    }
    DataChange();
}

void TUserGameForm::dgVoodoo2EnabledClick()
{
    bool on = Checked("dgVoodoo2Enabled");
    for (const char *n : {"dgVoodoo2DDraw", "dgVoodoo2D3D", "dgVoodoo2Glide", "btnDGVoodoo2Config"})
        SetEnabled(n, on);
    // Napalm belongs to Glide, so it needs both boxes; the handler of dgVoodoo2Glide applies the
    // same rule while the page is enabled.
    SetEnabled("dgVoodoo2GlideNapalm", on && Checked("dgVoodoo2Glide"));
    // Only a tick made after loading may install files. Filling the form with stored values must
    // not write to the game folder or ask questions.
    if (!FLoading && on) {
        // The files go into the game folder, so a path is required; a path of blanks counts as
        // empty.
        std::string path(TrimBlanks(Text("GamePath")));
        if (path.empty()) {
            SetChecked("dgVoodoo2Enabled", false);
            Message("You must configure a game path first.", mtInformation);
        } else {
            std::string folder = NormalizePath(path, true);
            // Files that are already there are left alone, without a question. After a fresh
            // install the user is asked, and the control panel starts only on Yes, because &&
            // stops at a No.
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
    // The error_code form does not throw. An error here is taken to mean that there was no
    // configuration file yet.
    auto before = std::filesystem::last_write_time(conf, ec);
    bool hadConf = !ec;
    // The button is disabled so that the panel cannot be started twice, and repaint shows this
    // before the call below takes over the thread.
    SetEnabled("btnDGVoodoo2Config", false);
    repaint();
    if (TZULDGVoodoo2Files::RunControlPanel(folder, true)) {
        auto after = std::filesystem::last_write_time(conf, ec);
        // Play is enabled only if the panel left a configuration: the file must be readable now,
        // and be either new or newer than before. A file with an unchanged time disables Play. The
        // second last_write_time call has reset ec, so it speaks for the later check alone.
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
    // Works on the folder now in the path field, even if that path has not been saved.
    TZULDGVoodoo2Files::UninstallFiles(NormalizePath(TrimBlanks(Text("GamePath")), true));
    for (const char *n : {"dgVoodoo2GlideNapalm", "dgVoodoo2Glide", "dgVoodoo2D3D", "dgVoodoo2DDraw", "dgVoodoo2Enabled"})
        SetChecked(n, false);
    Message("dgVoodoo2 files have been uninstalled.", mtInformation);
}

void TUserGameForm::btnSelectGamePathClick()
{
    if (FDataMode == dmEdit) {
        // For a stored game the picker starts at its present path, and cancelling puts that same
        // path back.
        std::string start = Text("GamePath");
        std::string chosen = PickDirectory(start);
        SetText("GamePath", chosen.empty() ? start : chosen);
    } else {
        // For a new game the picker starts at the profile's base folder or, if that is blank, at
        // the base folder of the chosen type.
        std::shared_ptr<TZULUserProfile> profile = FClient.SelectedProfile();
        std::string start(profile ? std::string(TrimBlanks(profile->BaseGamePath())) : std::string());
        if (start.empty())
            if (std::shared_ptr<TZULGameConfigType> type = TZULUserGameSave::ChosenConfigType(*this))
                start = type->BaseGamePath();
        std::string chosen = PickDirectory(start);
        // Picking the start folder itself counts as no choice, because it is the base folder for
        // games and not one game's own. Case is ignored: with a start of C:\Games, picking
        // c:\games leaves the field unchanged.
        if (!chosen.empty() && !SameTextAscii(chosen, start))
            SetText("GamePath", chosen);
    }
    DataChange();
}

void TUserGameForm::btnSelectLocalCDPathClick()
{
    std::string current = Text("LocalCDPath");
    std::string chosen;
    // An image is picked as a file, a drive as a folder, so CDisISO decides the dialog. Cancelling
    // either one keeps the present text.
    if (Checked("CDisISO")) {
        std::string start = current;
        // Only an empty field falls back to the profile's image folder; otherwise the picker opens
        // at the present image.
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

void TUserGameForm::ResetClick(bool toProfile)
{
    const char *question = toProfile ? "Are you sure you want to reset DOSBox settings to the profile defaults?"
                                     : "Are you sure you want to reset DOSBox settings to the defaults?";
    if (!Message(question, mtConfirmation))
        return;
    // Writes the defaults, or the profile's values when toProfile is set, into this form's
    // controls.
    FClient.SetUserGameFormDOSBoxSettingsToDefault(*this, true, toProfile);
    // Enabled directly so that the reset can be saved even if no control reported a change.
    if (FDataMode == dmEdit)
        SetEnabled("btnApply", true);
}

bool TUserGameForm::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the event, so a refused key does not reach the field; other events
    // take the normal path.
    if (DOSBoxRateKeyRefused(qobject_cast<QLineEdit *>(watched), event))
        return true;
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

bool TUserGameForm::SaveUserGame()
{
    // FUserGame is handed over together with the mode, and Save reports its problems through
    // Message. The lambda drops the answer, so Save cannot ask a question this way.
    bool ok = TZULUserGameSave::Save(FClient, *this, FDataMode, FUserGame,
                                     [this](const std::string &msg, TZULMsgDlgType type) { Message(msg, type); });
    if (ok) {
        if (FDataMode == dmEdit) {
            // After a save in edit mode the game can be set up and played with the stored
            // settings.
            SetEnabled("btnConfigGame", true);
            SetEnabled("btnPlayGame", true);
        }
        // Nothing is unsaved now; the next DataChange enables Apply again. After a failed save the
        // button keeps its state, so the user can correct the input and retry.
        SetEnabled("btnApply", false);
    }
    return ok;
}

// The result is not needed: the dialog stays open either way, and Message has shown what Save
// reported.
void TUserGameForm::ClickApply() { SaveUserGame(); }

void TUserGameForm::ClickOk()
{
    // A new game is saved on every OK, an edited one only while Apply is enabled. OK without
    // changes thus closes the dialog without a save, and a failed save keeps it open with the
    // input intact.
    if (FDataMode == dmAdd || (FDataMode == dmEdit && Enabled("btnApply"))) {
        if (!SaveUserGame())
            return;
    }
    accept();
}

} // namespace zul
