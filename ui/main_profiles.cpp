// The "Game Profiles" tab: the profile editor. Its "Main" page shows a
// profile's own fields, its "DOSBox" page the DOSBox settings every game of
// the profile starts from (the pages the user game dialog has too). Below
// the pages, the profile list and the commands.
#include "ui/main.h"

#include "core/usergamesave.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZUtils.h"
#include "ui/dialogs/dosboxpages.h"
#include "ui/qtstrings.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zul {

namespace {

// The Main page's labels and fields that follow the editor's mode.
const char *const kMainProfileControls[] = {
    "NameLabel",    "NameEdit",     "ConfigTypeLabel", "ConfigTypes",    "BaseGamePathLabel", "BaseGamePath",
    "SelectBaseGamePathBtn", "CDImagePathLabel", "CDImagePath", "SelectCDImagePathBtn", "SyncPortLabel",
    "SyncPortEdit", "UDPPortLabel", "UDPPortEdit",     "ACPortLabel",    "ACPortEdit",        "TrackStats",
    "VirtualCDLabel", "VirtualCD", "CDDeviceNumLabel", "CDDeviceNum",
};

// The profile editor's page controls, shown on their first pages by Add.
const char *const kProfilePageControls[] = {
    "OptionsPageControl",          "DOSBoxPageControl",      "DOSBoxInputPageControl",
    "DOSBoxSoundPageControl",      "DOSBoxViewportCustomPageControl", "DOSBoxFSPageControl",
    "DOSBoxSoundCardsPageControl",
};

// Enables or disables a control with the controls it holds; a nested page
// control is set itself but its pages keep their controls' states.
void SetControlEnabled(QWidget *w, bool enabled)
{
    w->setEnabled(enabled);
    // Comparing meta objects matches plain QWidget containers exactly, where a cast would accept
    // every control. The descent goes on through those and group boxes; a combo box or page
    // control ends it.
    if (w->metaObject() != &QWidget::staticMetaObject && !qobject_cast<QGroupBox *>(w))
        return;
    // Only direct children are taken, as the recursion handles the depth. A search of all
    // descendants would reach into nested page controls and change the states meant to be kept.
    for (QWidget *child : w->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        SetControlEnabled(child, enabled);
}

// Every control on every page of a page control, but the named ones.
void SetSheetControlsEnabled(QTabWidget *pages, bool enabled, std::initializer_list<const char *> except = {})
{
    if (!pages)
        return;
    // The pages themselves are not disabled, just the controls on them, so a read-only profile can
    // still be browsed tab by tab.
    for (int i = 0; i < pages->count(); ++i)
        for (QWidget *c : pages->widget(i)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            bool skip = false;
            for (const char *name : except)
                skip = skip || c->objectName() == QLatin1String(name);
            if (!skip)
                SetControlEnabled(c, enabled);
        }
}

// A port edit's text as a whole number; false when it is none.
bool ReadPort(const std::string &text, int &value)
{
    // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would
    // otherwise make a good number look too large.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // "6000" is read whole and accepted. An empty text fails, and so does "60a", where reading
    // stops at the letter. The int limits matter where long is wider than int. On failure value is
    // left unchanged.
    if (text.empty() || *end || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

int ProfileCount(TZULClient &client)
{
    // Without a user there are no profiles to count, which lets callers use the result while
    // nobody is logged in.
    TZULUser *user = client.User();
    if (!user)
        return 0;
    TKEZListLock lock(user->Profiles());
    return user->Profiles().Count();
}

QLabel *NamedLabel(const char *name, const char *caption)
{
    auto *l = new QLabel(QString::fromUtf8(caption));
    l->setObjectName(name);
    return l;
}

QLineEdit *NamedEdit(const char *name, int maxLength, bool digits)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setMaxLength(maxLength);
    // The validator belongs to the edit and is deleted with it. Its pattern also matches an empty
    // text, so ReadPort still has to reject that case when saving.
    if (digits)
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("\\d*"), e));
    return e;
}

} // namespace

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void TMainForm::BuildGameProfilesSheet(QWidget *sheet)
{
    // Kept so that the tab-change handler below can recognise this page by its widget, whatever
    // its index in the window.
    MainGameProfilesSheet = sheet;
    auto *layout = new QVBoxLayout(sheet);
    auto *options = new QTabWidget(sheet);
    options->setObjectName("OptionsPageControl");
    layout->addWidget(options, 1);

    // "Main": the profile's own fields.
    auto *paths = new QWidget;
    paths->setObjectName("PathsSheet");
    options->addTab(paths, tr("Main"));
    auto *form = new QFormLayout(paths);
    form->addRow(NamedLabel("NameLabel", "Name"), NamedEdit("NameEdit", 32, false));
    auto *types = new QComboBox;
    types->setObjectName("ConfigTypes");
    form->addRow(NamedLabel("ConfigTypeLabel", "Game Config Type"), types);
    // Makes one form row out of an edit and its "..." button. The button does nothing yet; onClick
    // connects it by name further down.
    auto pathRow = [&](const char *label, const char *caption, const char *edit, const char *button) {
        auto *row = new QWidget;
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(NamedEdit(edit, 1024, false), 1);
        auto *b = new QPushButton("...");
        b->setObjectName(button);
        h->addWidget(b);
        form->addRow(NamedLabel(label, caption), row);
    };
    pathRow("BaseGamePathLabel", "Base Game Path", "BaseGamePath", "SelectBaseGamePathBtn");
    pathRow("CDImagePathLabel", "CD Image Path", "CDImagePath", "SelectCDImagePathBtn");
    auto *track = new QCheckBox(tr("Track Stats"));
    track->setObjectName("TrackStats");
    form->addRow(track);
    auto *virtualCD = new QComboBox;
    virtualCD->setObjectName("VirtualCD");
    form->addRow(NamedLabel("VirtualCDLabel", "CD Drive"), virtualCD);
    auto *device = new QComboBox;
    device->setObjectName("CDDeviceNum");
    // Each caption equals its index. Loading and saving use the item index as the device number,
    // so the items must stay in this order, starting at 0.
    device->addItems({"0", "1", "2", "3"});
    form->addRow(NamedLabel("CDDeviceNumLabel", "Device Num"), device);
    auto *ports = new QGroupBox(tr(" Local Server Ports "));
    ports->setObjectName("LocalServerPortsGroup");
    auto *portForm = new QFormLayout(ports);
    // Five characters are enough for the highest port number, 65535.
    portForm->addRow(NamedLabel("SyncPortLabel", "Sync (TCP)"), NamedEdit("SyncPortEdit", 5, true));
    portForm->addRow(NamedLabel("UDPPortLabel", "IPXNet (UDP)"), NamedEdit("UDPPortEdit", 5, true));
    portForm->addRow(NamedLabel("ACPortLabel", "Audio Chat (UDP)"), NamedEdit("ACPortEdit", 5, true));
    form->addRow(ports);
    auto *games = new QListWidget;
    games->setObjectName("Games");
    form->addRow(NamedLabel("GamesLabel", "Games"), games);

    // "DOSBox": the Reset button above the DOSBox pages.
    auto *dosbox = new QWidget;
    dosbox->setObjectName("DOSBoxSheet");
    options->addTab(dosbox, tr("DOSBox"));
    auto *dv = new QVBoxLayout(dosbox);
    QPushButton *reset = DOSBoxButton("btnGameProfilesReset", "Reset");
    // Becomes available through SetProfileCommands, while a profile is being added or edited.
    reset->setEnabled(false);
    dv->addWidget(reset, 0, Qt::AlignLeft);
    TDOSBoxPagesLayout pagesLayout;
    pagesLayout.MemorySizes = {"2", "4", "8", "16", "32"};
    dv->addWidget(BuildDOSBoxPages(pagesLayout), 1);

    // The command panel.
    auto *panel = new QWidget(sheet);
    panel->setObjectName("GameProfilesControlPanel");
    auto *h = new QHBoxLayout(panel);
    h->addWidget(NamedLabel("ProfilesLabel", "Profiles"));
    ProfilesUserProfiles = new QComboBox(panel);
    ProfilesUserProfiles->setObjectName("ProfilesUserProfiles");
    h->addWidget(ProfilesUserProfiles, 1);
    struct TCommand {
        const char *Name, *Caption, *Hint;
        bool Enabled;
        void (TMainForm::*Click)();
    };
    const TCommand commands[] = {
        {"btnGameProfilesSetDefault", "Set as Default", "Set selected profile as thee default", false,
         &TMainForm::btnGameProfilesSetDefaultClick},
        {"btnGameProfilesSwitchTo", "Switch To", "Switch to this game profile", false,
         &TMainForm::btnGameProfilesSwitchToClick},
        {"btnGameProfilesAdd", "Add", "Add new profile", true, &TMainForm::BeginAddGameProfile},
        {"btnGameProfilesEdit", "Edit", "Edit current profile", false, &TMainForm::BeginEditGameProfile},
        {"btnGameProfilesDelete", "Delete", "Delete current profile", false, &TMainForm::btnGameProfilesDeleteClick},
        {"btnGameProfilesSave", "Save", "Add a new profile", false, &TMainForm::btnGameProfilesSaveClick},
        {"btnGameProfilesCancel", "Cancel", "Undo changes to profile", false, &TMainForm::btnGameProfilesCancelClick},
    };
    for (const TCommand &c : commands) {
        QPushButton *b = DOSBoxButton(c.Name, c.Caption, c.Hint);
        b->setEnabled(c.Enabled);
        // The member pointer is copied into the handler, since the command table is a local of
        // this method.
        connect(b, &QPushButton::clicked, this, [this, click = c.Click] { (this->*click)(); });
        h->addWidget(b);
    }
    layout->addWidget(panel);

    // Filled at creation: the configuration types and the drive letters.
    // (The sheet joins the window's tabs after this, so its own controls
    // are reached through it here.)
    {
        // The items keep the order of the client's list, because ProfilesUserProfilesChange and
        // SelectBaseGamePathBtnClick use a position in that list as the item index. Each item also
        // carries its type object, from which BuildGameProfileRecord takes the ID.
        TKEZListLock lock(FClient.GameConfigTypes());
        for (const auto &type : FClient.GameConfigTypes())
            if (type)
                types->addItem(Q(type->Name()), QVariant::fromValue(std::any(type)));
    }
    // Qt makes the first item added to an empty combo the current one; -1 returns it to no choice.
    types->setCurrentIndex(-1);
    for (char c = 'D'; c <= 'Z'; ++c)
        virtualCD->addItem(QString(QChar(c)));
    virtualCD->setCurrentIndex(-1);
    for (const char *name : kMainProfileControls)
        if (QWidget *w = NamedChild<QWidget>(sheet, QString::fromLatin1(name)))
            w->setEnabled(false);

    // The rules of the DOSBox pages, as the user game dialog has them.
    FProfilesNoSettings = std::make_unique<TDOSBoxSettings>(TKEZData());
    FProfileRules = std::make_shared<TDOSBoxPageRules>(FClient, sheet, *this);
    FProfileRules->DeadzoneSelEnd = true;
    // Evaluated at each call, so the rules follow FProfilesPrevProfile as BeginAddGameProfile and
    // BeginEditGameProfile set it.
    FProfileRules->StoredSettings = [this]() -> const TDOSBoxSettings * {
        return FProfilesPrevProfile ? &FProfilesPrevProfile->DOSBoxSettings() : FProfilesNoSettings.get();
    };
    // An assigned OnPickFile takes the place of the file dialog. It is looked up on each use, so
    // it can be set after the page is built.
    FProfileRules->OnPickFile = [this](const std::string &title, const std::string &filter, const std::string &start) {
        return OnPickFile ? OnPickFile(title, filter, start)
                          : QFileDialog::getOpenFileName(this, Q(title), Q(start), Q(filter)).toStdString();
    };
    FProfileRules->Connect(this);
    new TDOSBoxRateKeyFilter(sheet);

    // A name that is not found on the sheet is skipped without an error, so renaming a control
    // here or in the pages silently disconnects it.
    auto onClick = [this, sheet](const char *name, std::function<void()> f) {
        if (auto *b = NamedChild<QAbstractButton>(sheet, QString::fromLatin1(name)))
            connect(b, &QAbstractButton::clicked, this, [f] { f(); });
    };
    // The click goes through RunProfilesHandler, so that clicking the box and running the handler
    // by name have the same effect.
    onClick("KeepAspect", [this] { RunProfilesHandler("KeepAspectClick"); });
    onClick("PCSpeaker", [this] { RunProfilesHandler("PCSpeakerClick"); });
    onClick("SelectBaseGamePathBtn", [this] { SelectBaseGamePathBtnClick(); });
    onClick("SelectCDImagePathBtn", [this] { SelectCDImagePathBtnClick(); });
    connect(reset, &QPushButton::clicked, this, [this] { btnGameProfilesResetClick(); });
    connect(ProfilesUserProfiles, &QComboBox::currentIndexChanged, this, [this] { ProfilesUserProfilesChange(); });
    // The sheet's OnShow.
    connect(MainTabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (MainTabs->widget(index) == MainGameProfilesSheet)
            MainGameProfilesSheetShow();
    });
}

// ---------------------------------------------------------------------------
// Controls by name
// ---------------------------------------------------------------------------

void TMainForm::SetPosition(const std::string &name, int position)
{
    // Signals are blocked so that setting a value from code does not set off the handlers meant
    // for the user's dragging. A name that matches no slider is ignored.
    if (auto *slider = Control<QSlider>(name)) {
        QSignalBlocker block(slider);
        slider->setValue(position);
    }
}

int TMainForm::Position(const std::string &name) const
{
    auto *slider = Control<QSlider>(name);
    return slider ? slider->value() : 0;
}

void TMainForm::SetSelEnd(const std::string &name, int position)
{
    // Qt's sliders show no selection range; the value is kept for readers.
    if (QWidget *w = Control(name))
        w->setProperty("selEnd", position);
}

void TMainForm::SetProperty(const std::string &name, const std::string &value)
{
    // There are no rules until BuildGameProfilesSheet has run; until then writes are dropped and
    // Property answers an empty text.
    if (!FProfileRules)
        return;
    // These three names are settings held by the page rules rather than properties of a control.
    // Other names are ignored, and Property reads back the same three.
    if (name == "ProfilesFSChorusCustom")
        FProfileRules->ShowChorusSetting(value);
    else if (name == "ProfilesFSREverbCustom")
        FProfileRules->ShowReverbSetting(value);
    else if (name == "ProfilesViewportCustom")
        FProfileRules->ShowViewportSetting(value);
}

std::string TMainForm::Property(const std::string &name) const
{
    if (!FProfileRules)
        return {};
    if (name == "ProfilesFSChorusCustom")
        return FProfileRules->ChorusCustom();
    if (name == "ProfilesFSREverbCustom")
        return FProfileRules->ReverbCustom();
    if (name == "ProfilesViewportCustom")
        return FProfileRules->ViewportCustom();
    return {};
}

bool TMainForm::RunProfilesHandler(const std::string &handler)
{
    if (!FProfileRules)
        return false;
    // The shared DOSBox rules get the first try; the names below are the ones this editor handles
    // itself. False tells the caller that the handler is unknown, as opposed to one that had
    // nothing to do.
    if (FProfileRules->RunHandler(handler))
        return true;
    if (handler == "KeepAspectClick") {
        // While FProfilesLoading is set, as in the first part of HandleGameProfilesShow, the box
        // leaves the state of Aspect alone.
        if (!FProfilesLoading)
            SetEnabled("Aspect", Checked("KeepAspect"));
    } else if (handler == "PCSpeakerClick") {
        if (!FProfilesLoading)
            SetEnabled("PCSpeakerModels", Checked("PCSpeaker"));
    } else if (handler == "FullscreenClick") {
        // Nothing depends on the full-screen box.
    } else if (handler == "ProfilesUserProfilesChange") {
        ProfilesUserProfilesChange();
    } else {
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void TMainForm::SetMainProfileControlsEnabled(bool enabled)
{
    for (const char *name : kMainProfileControls)
        SetEnabled(name, enabled);
}

// Sets the six editing commands together. The callers use three patterns: Add alone with no
// profile shown; Add, Edit and Delete with one shown; Save, Cancel and Reset while adding or
// editing. "Set as Default" and "Switch To" depend on the profile and are set separately.
void TMainForm::SetProfileCommands(bool add, bool edit, bool del, bool save, bool cancel, bool reset)
{
    SetEnabled("btnGameProfilesAdd", add);
    SetEnabled("btnGameProfilesEdit", edit);
    SetEnabled("btnGameProfilesDelete", del);
    SetEnabled("btnGameProfilesSave", save);
    SetEnabled("btnGameProfilesCancel", cancel);
    SetEnabled("btnGameProfilesReset", reset);
}

// Answers null for a missing combo, for an index out of range, including the -1 of an empty
// choice, and for an item that holds no profile.
std::shared_ptr<TZULUserProfile> TMainForm::ProfileAt(QComboBox *combo, int index)
{
    if (!combo || index < 0 || index >= combo->count())
        return nullptr;
    const std::any object = combo->itemData(index).value<std::any>();
    const auto *profile = std::any_cast<std::shared_ptr<TZULUserProfile>>(&object);
    return profile ? *profile : nullptr;
}

// Finds a profile by object or by ID, since a combo may hold another object for the same profile.
// IDs count only above 0, so two unsaved profiles with ID 0 do not match each other. The -1 for
// "not found" can go straight to setCurrentIndex, which then shows no choice.
int TMainForm::ProfileItem(QComboBox *combo, const std::shared_ptr<TZULUserProfile> &profile)
{
    if (!combo || !profile)
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        std::shared_ptr<TZULUserProfile> p = ProfileAt(combo, i);
        if (p && (p == profile || (profile->ID() > 0 && p->ID() == profile->ID())))
            return i;
    }
    return -1;
}

// Adds a profile in sorted order without changing the choice. The chosen profile is remembered as
// an object because sorting shifts the indexes: with "Beta" chosen at 0, adding "Alpha" moves it
// to 1. With nothing chosen, ProfileItem gives -1, which also undoes Qt's selection of the first
// item added.
void TMainForm::AddProfileItem(QComboBox *combo, const std::shared_ptr<TZULUserProfile> &profile)
{
    QSignalBlocker block(combo);
    const std::shared_ptr<TZULUserProfile> chosen = ProfileAt(combo, combo->currentIndex());
    combo->addItem(Q(profile->Name()), QVariant::fromValue(std::any(profile)));
    combo->model()->sort(0);
    combo->setCurrentIndex(ProfileItem(combo, chosen));
}

void TMainForm::EnableChangeProfileButton()
{
    // Changing profile needs a second one to change to.
    SetEnabled("btnChangeProfile", ProfileCount(FClient) > 1);
}

void TMainForm::PickProfileDirectoryInto(const std::string &edit, const std::string &start)
{
    std::string chosen = OnPickDirectory ? OnPickDirectory(start)
                                         : QFileDialog::getExistingDirectory(this, tr("Select Directory"), Q(start))
                                               .toStdString();
    // A cancelled picker answers its start folder.
    if (chosen.empty())
        chosen = start;
    // The edit is written only when the folder differs from the start. If the start came from the
    // configuration type because the edit was empty, a cancelled picker therefore leaves the edit
    // empty.
    if (!SameTextAscii(chosen, start))
        SetText(edit, chosen);
}

// ---------------------------------------------------------------------------
// Opening and choosing
// ---------------------------------------------------------------------------

void TMainForm::MainGameProfilesSheetShow()
{
    // The client's active profile is a default only; one already set, for example by
    // pmiEditUserGameProfileClick, is kept.
    if (!FProfilesSelectedProfile) {
        if (MainGameProfilesSheet)
            MainGameProfilesSheet->repaint();
        FProfilesSelectedProfile = FClient.SelectedProfile();
    }
    // The page is filled from a queued event and not inside the tab-change signal, so a mode set
    // just before the tab is shown is read in HandleGameProfilesShow.
    QueueGUIEvent(std::make_unique<TKEZGUIEvent>(Guarded([this](TKEZGUIEvent &) { HandleGameProfilesShow(); })));
}

// Fills the page in a fixed order: the profile list, the selected profile, the DOSBox value lists,
// and last any add or edit mode requested before the page was shown.
void TMainForm::HandleGameProfilesShow()
{
    FProfilesLoading = true;
    {
        QSignalBlocker block(ProfilesUserProfiles);
        FClient.AddUserProfilesToComboBox(*this, "ProfilesUserProfiles");
        ProfilesUserProfiles->model()->sort(0);
    }
    if (FProfilesSelectedProfile && FProfilesSelectedProfile->ID() > 0) {
        {
            QSignalBlocker block(ProfilesUserProfiles);
            ProfilesUserProfiles->setCurrentIndex(ProfileItem(ProfilesUserProfiles, FProfilesSelectedProfile));
        }
        // Called directly because the signal is blocked, and because setting an index that is
        // already current would not emit one.
        ProfilesUserProfilesChange();
    }
    FProfilesLoading = false;
    if (FProfilesSelectedProfile) {
        // The flag is false on the first show, when the value lists still need their items, and
        // true afterwards. ProfilesUserProfilesChange passes true, so this call is the one that
        // fills them.
        FClient.SetUserProfileFormDOSBoxSettings(*this, *FProfilesSelectedProfile, FProfilesFilled);
        FProfilesFilled = true;
    } else if (!FProfilesFilled) {
        // With no profile to show, the value lists still get their items,
        // so that a profile added now starts from the lists' defaults.
        TKEZData none;
        TZULUserProfile blank(none);
        FClient.SetUserProfileFormDOSBoxSettings(*this, blank, false);
        FProfilesFilled = true;
    }
    // Comes last because both modes work on a filled page, and editing needs the
    // FProfilesCurrentProfile set by ProfilesUserProfilesChange above.
    if (FProfilesDataMode == dmAdd)
        BeginAddGameProfile();
    else if (FProfilesDataMode == dmEdit)
        BeginEditGameProfile();
}

// Shows the profile chosen in the editor's combo with its controls locked; BeginEditGameProfile
// unlocks them. It runs from the combo's signal, and directly wherever that signal was blocked.
void TMainForm::ProfilesUserProfilesChange()
{
    const std::shared_ptr<TZULUserProfile> p = ProfileAt(ProfilesUserProfiles, ProfilesUserProfiles->currentIndex());
    if (!p) {
        // Nothing is shown now: choosing the same profile again shows it.
        FProfilesCurrentProfile.reset();
        for (const char *name : {"NameEdit", "SyncPortEdit", "UDPPortEdit", "ACPortEdit"})
            SetText(name, "");
        SetMainProfileControlsEnabled(false);
        SetEnabled("ApplyGraphicsToAll", false);
        SetProfileCommands(true, false, false, false, false, false);
        SetEnabled("btnGameProfilesSwitchTo", false);
        UpdateProfileControlStates(false);
        return;
    }
    const std::shared_ptr<TZULUserProfile> active = FClient.SelectedProfile();
    // Set before the early return below, as the active profile can change while the same profile
    // stays on show.
    SetEnabled("btnGameProfilesSwitchTo", !active || active->ID() != p->ID());
    // The same object is already on show. Saving and cancelling still refresh the page, because
    // both modes empty FProfilesCurrentProfile when they begin.
    if (p == FProfilesCurrentProfile)
        return;
    FProfilesCurrentProfile = p;
    SetMainProfileControlsEnabled(false);
    SetEnabled("ApplyGraphicsToAll", false);
    UpdateProfileControlStates(false);
    SetProfileCommands(true, true, true, false, false, false);

    // A profile may be listed before its details have been fetched. The combo is disabled during
    // the request so that the choice stays the same until the fields are filled.
    if (!p->Loaded()) {
        FClient.UpdateStatus("Retrieving profile information...", StatusBar());
        ProfilesUserProfiles->setEnabled(false);
        FClient.getProfile(p->ID(), true);
        ProfilesUserProfiles->setEnabled(true);
        FClient.UpdateStatus("", StatusBar());
    }

    SetText("NameEdit", p->Name());
    {
        TKEZListLock lock(FClient.GameConfigTypes());
        // Counts through the client's list, whose order the combo's items follow, so the position
        // can serve as the item index.
        int position = 0;
        for (const auto &type : FClient.GameConfigTypes()) {
            if (type && type->ID() == p->DefaultGameConfigTypeID()) {
                SetItemIndex("ConfigTypes", position);
                break;
            }
            ++position;
        }
    }
    // The drive is stored as text and looked up among the items: "F" gives index 2, after D and E.
    // An empty or unlisted drive leaves -1, no choice.
    int drive = -1;
    TZULViewItems letters = Items("VirtualCD");
    for (size_t i = 0; i < letters.size(); ++i)
        if (!p->CDDrive().empty() && letters[i].Text == p->CDDrive())
            drive = static_cast<int>(i);
    SetItemIndex("VirtualCD", drive);
    SetItemIndex("CDDeviceNum", p->CDDeviceNum());
    SetText("BaseGamePath", p->BaseGamePath());
    SetText("CDImagePath", p->CDImagePath());
    SetText("SyncPortEdit", std::to_string(p->SyncPort()));
    SetText("UDPPortEdit", std::to_string(p->UDPPort()));
    SetText("ACPortEdit", std::to_string(p->ACPort()));
    SetChecked("TrackStats", p->StatTracking());
    SetEnabled("btnGameProfilesSetDefault", !p->IsDefault());

    if (auto *games = Control<QListWidget>("Games")) {
        // Filled after the loading step above, so that a profile fetched just now shows its games
        // as well.
        games->clear();
        TKEZListLock lock(p->Games());
        for (const auto &userGame : p->Games())
            if (userGame && userGame->Game())
                games->addItem(Q(userGame->Game()->Name()));
    }
    FClient.SetUserProfileFormDOSBoxSettings(*this, *p, true);
}

// ---------------------------------------------------------------------------
// Modes
// ---------------------------------------------------------------------------

void TMainForm::BeginAddGameProfile()
{
    FProfilesDataMode = dmAdd;
    // Kept so that Cancel can return to this profile and StoredSettings can read its settings.
    // Emptying the current one makes the next ProfilesUserProfilesChange fill the page again.
    FProfilesPrevProfile = FProfilesCurrentProfile;
    FProfilesCurrentProfile.reset();
    {
        // Unblocked, the empty choice would run ProfilesUserProfilesChange, whose branch for no
        // profile locks the page.
        QSignalBlocker block(ProfilesUserProfiles);
        ProfilesUserProfiles->setCurrentIndex(-1);
    }
    ProfilesUserProfiles->setEnabled(false);
    SetProfileCommands(false, false, false, true, true, true);
    SetMainProfileControlsEnabled(true);
    // A new profile starts without a CD drive, so the device number that goes with it is off and
    // set to 0 below.
    SetEnabled("CDDeviceNumLabel", false);
    SetEnabled("CDDeviceNum", false);

    for (const char *name : {"NameEdit", "BaseGamePath", "CDImagePath"})
        SetText(name, "");
    SetItemIndex("ConfigTypes", 0);
    // Sync and IPXNet can share 6000 because one uses TCP and the other UDP, which number their
    // ports separately. Audio chat is UDP too and so needs a different port from IPXNet.
    SetText("SyncPortEdit", "6000");
    SetText("UDPPortEdit", "6000");
    SetText("ACPortEdit", "9987");
    SetChecked("TrackStats", true);
    if (auto *games = Control<QListWidget>("Games"))
        games->clear();
    // Returns every page control, nested ones included, to its first page, so that adding starts
    // from the same view each time.
    for (const char *pages : kProfilePageControls)
        if (auto *tabs = Control<QTabWidget>(pages))
            tabs->setCurrentIndex(0);

    UpdateProfileControlStates(true);
    ResetProfileDOSBoxSettings();
    // Set after UpdateProfileControlStates, which enables page controls in bulk. Applying graphics
    // to all games is part of saving an existing profile; a new one is saved without it.
    SetEnabled("ApplyGraphicsToAll", false);
    FClient.DisableUserProfileDOSBoxControls(*this);
    // No drive is chosen, which BuildGameProfileRecord stores as an empty text.
    SetItemIndex("VirtualCD", -1);
    SetItemIndex("CDDeviceNum", 0);
    Control<QTabWidget>("OptionsPageControl")->setCurrentIndex(0);
    Control("NameEdit")->setFocus();
}

void TMainForm::BeginEditGameProfile()
{
    // Nothing shown, nothing to edit.
    if (!FProfilesCurrentProfile) {
        // Also drops an edit request made from the menu, so that it does not take effect on a
        // later show of the page.
        FProfilesDataMode = dmNone;
        return;
    }
    FProfilesDataMode = dmEdit;
    // The edited profile moves here, where Save and Cancel find it. The current one is emptied so
    // that ProfilesUserProfilesChange reloads the fields afterwards.
    FProfilesPrevProfile = FProfilesCurrentProfile;
    FProfilesCurrentProfile.reset();
    ProfilesUserProfiles->setEnabled(false);
    SetProfileCommands(false, false, false, true, true, true);
    SetEnabled("ApplyGraphicsToAll", true);
    SetMainProfileControlsEnabled(true);
    UpdateProfileControlStates(true);
}

void TMainForm::UpdateProfileControlStates(bool enabled)
{
    // Starts at page 1, as the Main page belongs to SetMainProfileControlsEnabled. The DOSBox page
    // control and its panel are left out because disabling a container also disables everything in
    // it, the tabs included.
    if (auto *options = Control<QTabWidget>("OptionsPageControl"))
        for (int i = 1; i < options->count(); ++i)
            for (QWidget *c : options->widget(i)->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                if (c->objectName() != QLatin1String("DOSBoxPageControlPanel") &&
                    c->objectName() != QLatin1String("DOSBoxPageControl"))
                    SetControlEnabled(c, enabled);
    // The sound and input containers are skipped here for the same reason. The calls below go into
    // them level by level, so each nested tab stays open to browsing while its controls are
    // locked.
    SetSheetControlsEnabled(Control<QTabWidget>("DOSBoxPageControl"), enabled,
                            {"DOSBoxSoundPanel", "DOSBoxSoundPageControl", "DOSBoxInputPanel",
                             "DOSBoxInputPageControl"});
    SetSheetControlsEnabled(Control<QTabWidget>("DOSBoxSoundPageControl"), enabled,
                            {"DOSBoxSoundCardsPanel", "DOSBoxSoundCardsPageControl"});
    for (const char *pages : {"DOSBoxFSPageControl", "DOSBoxSoundCardsPageControl", "DOSBoxInputPageControl"})
        SetSheetControlsEnabled(Control<QTabWidget>(pages), enabled);
    // The bulk enabling above takes no account of how controls depend on each other, so these
    // states are worked out again from the current choices.
    if (enabled) {
        RunProfilesHandler("FullscreenClick");
        // The file button is meant for the two entries that name a shader file; any other choice
        // turns it off, and with no choice it is left as it is.
        if (ItemIndex("GLShaders") >= 0) {
            std::string shader = TZULUserGameSave::ChosenValue(*this, "GLShaders");
            SetEnabled("SelectGLShaderFileBtn",
                       SameTextAscii(shader, "Shader File") || SameTextAscii(shader, "User Shader File"));
        }
        // The font file button and the volume controls are on for items 1 and 2 and off for the
        // others, item 0 included.
        if (int font = ItemIndex("SoundFonts"); font >= 0)
            for (const char *name : {"SelectSoundFontFileBtn", "SoundFontVolumeScale", "SoundFontVolumeScaleEdit"})
                SetEnabled(name, font == 1 || font == 2);
    }
    // Has to stay last: enabling in bulk would turn on again whatever this call disables.
    FClient.DisableUserProfileDOSBoxControls(*this);
}

void TMainForm::ResetProfileDOSBoxSettings()
{
    // Changes the form only, not the stored profile. The calls after it bring the controls' states
    // in line with the new values.
    FClient.SetUserProfileFormDOSBoxSettingsToDefault(*this);
    RunProfilesHandler("FullscreenClick");
    FClient.DisableUserProfileDOSBoxControls(*this);
}

// ---------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------

std::string TMainForm::CheckGameProfile() const
{
    // An empty result means that the settings passed; otherwise it is the message to show. The
    // form is checked through its controls, so what counts is what is on the page now.
    std::string msg;
    return TZULUserGameSave::CheckDOSBoxSettings(*this, msg) ? std::string() : msg;
}

bool TMainForm::BuildGameProfileRecord(TKEZData &rec, std::string &error) const
{
    // Copies the page into a record, without an ID, which the caller adds. A bad port stops the
    // work with false and a message, leaving the record partly filled, so the caller must not use
    // it then.
    rec.SetStringValue("Name", Text("NameEdit"));
    // Stays 0 when no configuration type is chosen or the item holds none.
    int type = 0;
    const int typeIndex = ItemIndex("ConfigTypes");
    TZULViewItems types = Items("ConfigTypes");
    if (typeIndex >= 0 && static_cast<size_t>(typeIndex) < types.size())
        if (auto *t = std::any_cast<std::shared_ptr<TZULGameConfigType>>(&types[static_cast<size_t>(typeIndex)].Object))
            type = *t ? (*t)->ID() : 0;
    rec.SetIntValue("DefaultGameConfigTypeID", type);
    rec.SetStringValue("BaseGamePath", Text("BaseGamePath"));
    rec.SetStringValue("CDImagePath", Text("CDImagePath"));
    rec.SetBoolValue("StatTracking", Checked("TrackStats"));
    // No choice is stored as an empty text, which ProfilesUserProfilesChange turns back into no
    // drive.
    rec.SetStringValue("CDDrive", ItemIndex("VirtualCD") >= 0 ? Text("VirtualCD") : std::string());
    rec.SetIntValue("CDDeviceNum", ItemIndex("CDDeviceNum"));
    for (auto [key, edit] : {std::pair{"SyncPort", "SyncPortEdit"}, std::pair{"UDPPort", "UDPPortEdit"},
                             std::pair{"ACPort", "ACPortEdit"}}) {
        int port = 0;
        const std::string text = Text(edit);
        // The digit validator lets an edit be emptied, so this is where a cleared port is caught:
        // the message then quotes an empty text.
        if (!ReadPort(text, port)) {
            error = fmt::sprintf("'%s' is not a valid integer value", text);
            return false;
        }
        rec.SetIntValue(key, port);
    }
    // The DOSBox keys are those of a user game's record, read from the same
    // controls.
    FClient.StoreUserProfileFormDOSBoxSettings(*this, rec);
    return true;
}

// Checks the page, builds a record and stores it as a new or a changed profile. A failed check
// returns before the mode is touched, so the user can correct the value and save again.
void TMainForm::btnGameProfilesSaveClick()
{
    std::string msg = CheckGameProfile();
    if (!msg.empty()) {
        ErrorBox(msg);
        return;
    }
    TKEZData rec;
    if (!BuildGameProfileRecord(rec, msg)) {
        ErrorBox(msg);
        return;
    }
    if (FProfilesDataMode == dmAdd) {
        // An ID of 0 goes with a profile that is not stored yet, matching ProfileItem, which does
        // not compare IDs of 0.
        rec.SetIntValue("ID", 0);
        auto profile = std::make_shared<TZULUserProfile>(rec);
        if (FClient.saveUserProfile(profile, true, false)) {
            AddProfileItem(ProfilesUserProfiles, profile);
            {
                QSignalBlocker block(ProfilesUserProfiles);
                // AddProfileItem keeps the old choice, so the new profile is selected here and
                // then shown by the direct call below.
                ProfilesUserProfiles->setCurrentIndex(ProfileItem(ProfilesUserProfiles, profile));
            }
            ProfilesUserProfilesChange();
            // The main window's combo gets the profile too, but its choice, and with it the active
            // profile, stays.
            AddProfileItem(UserProfiles, profile);
            EnableChangeProfileButton();
        } else {
            ErrorBox(FClient.Status().description);
        }
    } else if (FProfilesDataMode == dmEdit && FProfilesPrevProfile) {
        const std::shared_ptr<TZULUserProfile> profile = FProfilesPrevProfile;
        // The page has no controls for these; the profile keeps them.
        rec.SetBoolValue("DisableMouseAcceleration", profile->DisableMouseAcceleration());
        rec.SetBoolValue("EnableVDMSound", profile->EnableVDMSound());
        rec.SetBoolValue("BlasterParameters", profile->BlasterParameters());
        // The service gets the edited values first; the profile takes them
        // only once it has accepted them, so a refusal leaves it as it was.
        rec.SetIntValue("ID", profile->ID());
        const auto edited = std::make_shared<TZULUserProfile>(rec);
        const bool applyToAll = Checked("ApplyGraphicsToAll");
        if (FClient.saveUserProfile(edited, false, applyToAll)) {
            // Updates the shared object in place, so that both combos and other holders of this
            // profile see the new values without being given a new pointer.
            profile->Update(rec);
            if (applyToAll)
                profile->ApplyDOSBoxGraphicsToAll(nullptr);
            for (QComboBox *combo : {ProfilesUserProfiles, UserProfiles}) {
                QSignalBlocker block(combo);
                // A new name can move the item when the combo is sorted, so the choice is
                // remembered as a profile and looked up again. The editor's combo goes to the
                // saved profile; the main window's keeps its own choice.
                const std::shared_ptr<TZULUserProfile> chosen = ProfileAt(combo, combo->currentIndex());
                int item = ProfileItem(combo, profile);
                if (item >= 0)
                    combo->setItemText(item, Q(profile->Name()));
                combo->model()->sort(0);
                combo->setCurrentIndex(ProfileItem(combo, combo == ProfilesUserProfiles ? profile : chosen));
            }
            ProfilesUserProfilesChange();
        } else {
            ErrorBox(FClient.Status().description);
        }
    }
    ProfilesUserProfiles->setEnabled(true);
    FProfilesDataMode = dmNone;
}

// ---------------------------------------------------------------------------
// The other commands
// ---------------------------------------------------------------------------

void TMainForm::btnGameProfilesCancelClick()
{
    FProfilesDataMode = dmNone;
    {
        QSignalBlocker block(ProfilesUserProfiles);
        // If no profile was shown before, ProfileItem answers -1, and ProfilesUserProfilesChange
        // then clears and locks the page.
        ProfilesUserProfiles->setCurrentIndex(ProfileItem(ProfilesUserProfiles, FProfilesPrevProfile));
    }
    ProfilesUserProfiles->setEnabled(true);
    // Puts the stored values back over the user's changes. This works because the current profile
    // was emptied when the mode began, so the profile does not count as already shown.
    ProfilesUserProfilesChange();
}

void TMainForm::btnGameProfilesDeleteClick()
{
    // A copy of its own, because FProfilesCurrentProfile is reset below while the profile is still
    // needed for comparison.
    const std::shared_ptr<TZULUserProfile> profile = FProfilesCurrentProfile;
    if (!profile ||
        !Confirm(fmt::sprintf("Are you sure you want to delete the profile \"%s\"?", profile->Name())))
        return;
    const std::shared_ptr<TZULUserProfile> active = FClient.SelectedProfile();
    // Worked out before the deletion, which may change the client's selected profile.
    const bool wasActive = active && active->ID() == profile->ID();
    if (!FClient.deleteUserProfile(profile))
        return;
    const int count = ProfileCount(FClient);
    for (QComboBox *combo : {ProfilesUserProfiles, UserProfiles}) {
        QSignalBlocker block(combo);
        // Repeats until no match is left, looking the index up again each time because a removal
        // shifts the items after it.
        for (int item = ProfileItem(combo, profile); item >= 0; item = ProfileItem(combo, profile))
            combo->removeItem(item);
        // With profiles left, the editor's combo moves to the first one. The main window's does so
        // only if its active profile was deleted; otherwise its choice is not touched.
        if (count == 0)
            combo->setCurrentIndex(-1);
        else if (combo == ProfilesUserProfiles || wasActive)
            combo->setCurrentIndex(0);
    }
    FProfilesCurrentProfile.reset();
    if (FProfilesSelectedProfile == profile)
        FProfilesSelectedProfile.reset();
    // Both handlers are called directly since the combos' signals were blocked. The second makes
    // the client change profile when the active one was deleted.
    ProfilesUserProfilesChange();
    UserProfilesChange();
    EnableChangeProfileButton();
}

void TMainForm::btnGameProfilesResetClick()
{
    // Only the controls on the page change; the profile keeps its settings until Save.
    if (Confirm("Are you sure you want to reset DOSBox settings to the defaults?"))
        ResetProfileDOSBoxSettings();
}

void TMainForm::btnGameProfilesSetDefaultClick()
{
    const std::shared_ptr<TZULUserProfile> profile = FProfilesCurrentProfile;
    if (!profile ||
        !Confirm(fmt::sprintf("Are you sure you want to set \"%s\" as the default profile?", profile->Name())))
        return;
    FClient.SetDefaultUserProfile(profile);
    SetEnabled("btnGameProfilesSetDefault", false);
}

void TMainForm::btnGameProfilesSwitchToClick()
{
    if (!FProfilesCurrentProfile)
        return;
    FClient.SwitchToUserProfile(FProfilesCurrentProfile);
    // The profile on show is now the requested one; ProfilesUserProfilesChange works out the
    // button's state again at the next choice.
    SetEnabled("btnGameProfilesSwitchTo", false);
}

void TMainForm::pmiAddUserGameProfileClick()
{
    // The mode must be set first: showing the page queues HandleGameProfilesShow, which reads it
    // and starts the add.
    FProfilesDataMode = dmAdd;
    FClient.ShowUserProfiles();
}

void TMainForm::pmiEditUserGameProfileClick()
{
    // Replaces the editor's remembered profile, so that editing from the main window's combo opens
    // the active profile and not the one selected in the editor before.
    FProfilesSelectedProfile = FClient.SelectedProfile();
    FProfilesDataMode = dmEdit;
    Control<QTabWidget>("OptionsPageControl")->setCurrentIndex(0);
    FClient.ShowUserProfiles();
}

// ---------------------------------------------------------------------------
// Folder pickers
// ---------------------------------------------------------------------------

void TMainForm::SelectBaseGamePathBtnClick()
{
    std::string start(TrimBlanks(Text("BaseGamePath")));
    if (start.empty()) {
        // An empty edit borrows the base path of the chosen configuration type as the picker's
        // start. The index is checked against the count while the list is locked, and no choice
        // leaves the start empty.
        const int index = ItemIndex("ConfigTypes");
        TKEZListLock lock(FClient.GameConfigTypes());
        if (index >= 0 && index < FClient.GameConfigTypes().Count())
            if (const auto type = FClient.GameConfigTypes()[index])
                start = type->BaseGamePath();
    }
    PickProfileDirectoryInto("BaseGamePath", start);
}

void TMainForm::SelectCDImagePathBtnClick()
{
    // There is no fallback folder here: an empty edit starts the picker with an empty path.
    PickProfileDirectoryInto("CDImagePath", std::string(TrimBlanks(Text("CDImagePath"))));
}

} // namespace zul
