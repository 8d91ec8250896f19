/*
 * Builds the settings tabs and carries values between their controls and the edited copy held by
 * FEditor. A control's handler usually writes the new value into the copy at once and then calls
 * MarkConfigModified, which enables Save and Cancel. LoadConfigPages goes the other way and sets
 * FConfigLoading, so the handlers it triggers do not count as edits. HandleConfigurationShow has
 * to begin a copy before the pages can be loaded or saved; until then EditedConfig gives null and
 * handlers have nowhere to store. Controls are found again by object name, so the names given in
 * the Build methods must match the strings used in the later look-ups.
 */
#include "ui/configpages.h"

#include "core/client.h"
#include "foundation/KEZUtils.h"
#include "ui/audiochatpage.h"
#include "ui/themespage.h"
#include "ui/qtstrings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zul {
namespace {

QWidget *Page(QTabWidget *tabs, const char *name, const char *caption)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    // Constructing the layout with the page as its parent installs it as page->layout(). Add and
    // Finish cast that layout to QVBoxLayout without a check, so the type must stay the same.
    new QVBoxLayout(page);
    tabs->addTab(page, caption);
    return page;
}

void Add(QWidget *page, QWidget *w) { static_cast<QVBoxLayout *>(page->layout())->addWidget(w); }

QLabel *Label(QWidget *page, const char *name, const char *caption)
{
    auto *l = new QLabel(caption);
    l->setObjectName(name);
    Add(page, l);
    return l;
}

// Call this last for a page: the stretch takes up the spare height below the controls, and
// anything added later would land under it.
void Finish(QWidget *page) { static_cast<QVBoxLayout *>(page->layout())->addStretch(); }

} // namespace

TConfigPages::TConfigPages(TZULClient &client, QWidget *parent) : QWidget(parent), FClient(client), FEditor(client)
{
    setObjectName("MainConfigurationSheet");
    // A cancelled dialog gives back the path it was opened with, so callers can put the result
    // straight into an edit without testing for cancel.
    PickDirectory = [this](const std::string &initial) {
        QString dir = QFileDialog::getExistingDirectory(this, "Select Directory", Q(initial));
        return dir.isEmpty() ? initial : S(dir);
    };
    ConfControl = new QTabWidget;
    ConfControl->setObjectName("ConfControl");
    // The call order is the tab order. Save and Cancel do not exist until the pages are built, so
    // no control may fire a handler that ends in MarkConfigModified during building:
    // FConfigLoading is still false and the button pointers are unset.
    BuildGeneral();
    BuildLogin();
    BuildInterface();
    BuildChat();
    BuildGames();
    FAudioChatSheet = new QScrollArea;
    FAudioChatSheet->setObjectName("AudioChatSheetScroll");
    AudioChatPage = new TAudioChatPage(client);
    AudioChatPage->OnModified = [this] { MarkConfigModified(); };
    static_cast<QScrollArea *>(FAudioChatSheet)->setWidget(AudioChatPage);
    static_cast<QScrollArea *>(FAudioChatSheet)->setWidgetResizable(true);
    // With five pages added before it, this is index 5. LoadConfigPages puts the sheet back at
    // this index after it has been taken out, so the number must be recorded while the sheet is in
    // its normal place.
    FAudioChatTab = ConfControl->addTab(FAudioChatSheet, "Audio Chat");
    BuildDaemonTools();

    btnConfigSave = new QPushButton("&Save");
    btnConfigSave->setObjectName("btnConfigSave");
    btnConfigSave->setEnabled(false);
    btnConfigCancel = new QPushButton("&Cancel");
    btnConfigCancel->setObjectName("btnConfigCancel");
    btnConfigCancel->setEnabled(false);
    connect(btnConfigSave, &QPushButton::clicked, this, [this] { SaveConfigChanges(); });
    connect(btnConfigCancel, &QPushButton::clicked, this, [this] { CancelConfigChanges(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnConfigSave);
    buttons->addWidget(btnConfigCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(ConfControl);
    layout->addLayout(buttons);
}

// The body runs while the child pages still exist. FEditor is destroyed before the QWidget base
// deletes those children, so the pages have to let go of the copy here, or they would outlive it
// while still attached.
TConfigPages::~TConfigPages()
{
    DiscardEditedConfig();
}

// Binds the box to a bool of the settings through FBindings, which serves both directions:
// BoxClicked stores through it and LoadConfigPages reads through it. A null field leaves the box
// unbound, but ticking it would still mark the settings as modified.
QCheckBox *TConfigPages::Box(QWidget *page, const char *name, const char *caption, bool TZULClientConfig::*field)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(name);
    Add(page, box);
    if (field)
        FBindings[box] = field;
    // The toggled signal also fires when setChecked changes the state from code, so loading a page
    // runs BoxClicked too. It then writes back the value just read, and FConfigLoading keeps the
    // buttons off.
    connect(box, &QCheckBox::toggled, this, [this, box] { BoxClicked(box); });
    return box;
}

// Creates the edit but connects nothing; each caller decides when its text is stored. The digits
// validator limits typing only, accepts an empty text and is not applied to setText, so callers
// that need a number handle the empty case themselves.
QLineEdit *TConfigPages::Edit(QWidget *page, const char *name, int maxLength, bool digitsOnly)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setMaxLength(maxLength);
    if (digitsOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    Add(page, edit);
    return edit;
}

// Typing and picking share one path into the copy: the picker only sets the edit's text, and
// textChanged stores it through the member pointer. Cancelling the default dialog sets the same
// text again, which emits no textChanged and so leaves Save and Cancel as they were.
QLineEdit *TConfigPages::FolderEdit(QWidget *page, const char *name, const char *pickerName,
                                    std::string TZULClientConfig::*field)
{
    QLineEdit *edit = Edit(page, name, 256, false);
    connect(edit, &QLineEdit::textChanged, this, [this, field](const QString &t) {
        if (TZULClientConfig *c = EditedConfig())
            c->*field = S(t);
        MarkConfigModified();
    });
    auto *pick = new QPushButton("...");
    pick->setObjectName(pickerName);
    Add(page, pick);
    connect(pick, &QPushButton::clicked, this, [this, edit, field] {
        TZULClientConfig *c = EditedConfig();
        if (c && PickDirectory)
            edit->setText(Q(PickDirectory(c->*field)));
    });
    return edit;
}

void TConfigPages::BuildGeneral()
{
    QWidget *p = Page(ConfControl, "GeneralSheet", "General");
    using C = TZULClientConfig;
    Box(p, "StartWithWindows", "Start when Windows starts", &C::StartWithWindows);
    Box(p, "StartMinimized", "Start Minimized", &C::StartMinimized)->setEnabled(false);
    Box(p, "StartMaximized", "Start Maximized", &C::StartMaximized);
    Box(p, "MinimizeOnClose", "Minimize on close", &C::MinimizeOnClose);
    Box(p, "EnableSystemTrayIcon", "Enable system tray icon", &C::EnableSystemTrayIcon);
    Box(p, "DisplayNotifications", "Display notifications", &C::DisplayNotifications)->setEnabled(false);
    Label(p, "SystemTrayNotificationsLabel", " System Tray Notifications ");
    Box(p, "DisplayFriendNotifications", "Friend status", &C::DisplayFriendNotifications);
    Box(p, "DisplayChatRoomAlertNotifications", "Chat room alerts", &C::DisplayChatRoomAlertNotifications);
    Box(p, "DisplayChatRoomMessageNotifications", "Chat room messages", &C::DisplayChatRoomMessageNotifications);
    Box(p, "DisplayGameRoomAlertNotifications", "Game room alerts", &C::DisplayGameRoomAlertNotifications);
    Box(p, "DisplayGameRoomMessageNotifications", "Game room messages", &C::DisplayGameRoomMessageNotifications);
    Box(p, "DisableSplashScreen", "Disable splash screen on startup", &C::DisableSplashScreen);
    Box(p, "DisableWhatsNew", "Disable what's new screen on startup", &C::DisableWhatsNew);
    Label(p, "AFKTimeoutLabel", "AFK timeout (minutes)");
    QLineEdit *afk = Edit(p, "AFKTimeout", 3, true);
    // Clearing the edit puts "0" in it, and that setText runs this handler again from inside
    // itself. The inner run sees "0" and stores it, then the outer run reads the same "0" and
    // stores it once more, so the copy never gets a number made from an empty text.
    connect(afk, &QLineEdit::textChanged, this, [this, afk] {
        if (afk->text().isEmpty())
            afk->setText("0");
        if (TZULClientConfig *c = EditedConfig())
            c->AFKTimeout = EditNumber(S(afk->text()), 0);
        MarkConfigModified();
    });
    Box(p, "MaxPlayersForWaitingGames", "Wait for the maximum number of players", &C::MaxPlayersForWaitingGames);
    Box(p, "GameRoomLobbyAnnounce", "Announce new game rooms in the lobby", &C::GameRoomLobbyAnnounce);
    Box(p, "GameRoomDiscordAnnounce", "Announce new game rooms on the community server", &C::GameRoomDiscordAnnounce);
    Box(p, "NoServerPing", "Do not ping servers at startup", &C::NoServerPing);
    Box(p, "DisableAFKInvites", "Disable invites while AFK", &C::DisableAFKInvites);
    Label(p, "DOSBoxNetworkDeviceNameLabel", "DOSBox network device");
    auto *dev = new QComboBox;
    dev->setObjectName("DOSBoxNetworkDeviceName");
    Add(p, dev);
    connect(dev, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, dev](int i) {
        TZULClientConfig *c = EditedConfig();
        if (c && i >= 0)
            c->DOSBoxNetworkDeviceName = S(dev->itemData(i).toString());
        MarkConfigModified();
    });
    auto *reset = new QPushButton("Reset Data Cache");
    reset->setObjectName("btnResetDataCache");
    Add(p, reset);
    // The reset acts at once and does not go through MarkConfigModified, so it leaves Save and
    // Cancel as they were.
    connect(reset, &QPushButton::clicked, this, [this, reset] {
        reset->setEnabled(false);
        FEditor.ResetDataCache();
        reset->setEnabled(true);
    });
    Finish(p);
}

void TConfigPages::BuildLogin()
{
    QWidget *p = Page(ConfControl, "LoginSheet", "Login");
    using C = TZULClientConfig;
    // The object name differs from the field here, as it does for EnableDebugMode and DebugMode.
    // Look-ups through Control need the object name; only the binding uses the field.
    Box(p, "LoginPromptOnStartup", "Prompt for login on startup", &C::LoginPrompt);
    Box(p, "AutoLogin", "Auto Login", &C::AutoLogin);
    Label(p, "UsernameLabel", "Username");
    QLineEdit *user = Edit(p, "UsernameEdit", 32, false);
    Label(p, "PasswordLabel", "Password");
    QLineEdit *pass = Edit(p, "PasswordEdit", 32, false);
    pass->setEchoMode(QLineEdit::Password);
    connect(user, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (TZULClientConfig *c = EditedConfig())
            c->Username = S(t);
        MarkConfigModified();
    });
    connect(pass, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (TZULClientConfig *c = EditedConfig())
            c->Password = S(t);
        MarkConfigModified();
    });
    Box(p, "LoadLastUserProfile", "Load Last User Profile Used", &C::LoadLastUserProfile);
    Box(p, "RestrictToIP", "Only allow your session to be used from this IP address.", &C::RestrictToIP);
    Finish(p);
}

void TConfigPages::BuildInterface()
{
    QWidget *p = Page(ConfControl, "InterfaceSheet", "Interface");
    using C = TZULClientConfig;
    Box(p, "SetMainWindowDefaultSize", "Set main window default size", &C::SetMainWindowDefaultSize);
    Label(p, "MainWindowWidthLabel", "Width")->setEnabled(false);
    QLineEdit *w = Edit(p, "MainWindowWidth", 4, true);
    Label(p, "MainWindowHeightLabel", "Height")->setEnabled(false);
    QLineEdit *h = Edit(p, "MainWindowHeight", 4, true);
    w->setEnabled(false);
    h->setEnabled(false);
    auto *set = new QPushButton("Set");
    set->setObjectName("btnSetMainWindowSize");
    set->setEnabled(false);
    Add(p, set);
    // Typing a size only enables the Set button; the copy is not touched until Set is pressed.
    // Filling the edits in LoadConfigPages must not enable it, hence the FConfigLoading test.
    for (QLineEdit *e : {w, h})
        connect(e, &QLineEdit::textChanged, this, [this, e] {
            if (e->text().isEmpty())
                e->setText("0");
            if (!FConfigLoading)
                UpdateMainWindowSizeStates();
        });
    // Both numbers go through MainWindowSizeFromEdit with their minimum and are then written back
    // to the edits, so what is shown is exactly what the copy receives.
    connect(set, &QPushButton::clicked, this, [this, w, h] {
        const int width = MainWindowSizeFromEdit(S(w->text()), kMinMainWindowWidth);
        const int height = MainWindowSizeFromEdit(S(h->text()), kMinMainWindowHeight);
        w->setText(QString::number(width));
        h->setText(QString::number(height));
        if (TZULClientConfig *c = EditedConfig()) {
            c->MainWindowWidth = width;
            c->MainWindowHeight = height;
        }
        MarkConfigModified();
    });
    Box(p, "MainWindowSizeMinimum", "Default size is also the minimum size", &C::MainWindowSizeMinimum);
    Box(p, "MainWindowSave", "Save main window size and position on exit", &C::MainWindowSave);
    ThemesPage = new TThemesPage(FClient);
    ThemesPage->OnModified = [this] { MarkConfigModified(); };
    // The page gets a function rather than a value, so it sees the flag as it stands at the time
    // it asks.
    ThemesPage->IsConfigLoading = [this] { return FConfigLoading; };
    Add(p, ThemesPage);
    Finish(p);
}

// Four boxes share the caption "Friends only" and are told apart by object name alone.
// UpdateInviteOptionStates enables each one according to the option it narrows.
void TConfigPages::BuildChat()
{
    QWidget *p = Page(ConfControl, "ChatSheet", "Chat");
    using C = TZULClientConfig;
    Box(p, "DisableXPNotifications", "Disable XP / level up notifications", &C::DisableXPNotifications);
    Box(p, "DisplayMessageTimestamps", "Display message timestamps", &C::DisplayMessageTimestamps);
    Box(p, "PlayChatAlert", "Play chat alert", &C::PlayChatAlert);
    Box(p, "DisableFriendStatusNotifications", "Disable friend status notifications",
        &C::DisableFriendStatusNotifications);
    Box(p, "AcceptPrivateInvites", "Accept private chat invites", &C::AcceptPrivateInvites);
    Box(p, "AcceptFriendPrivateInvitesOnly", "Friends only", &C::AcceptFriendPrivateInvitesOnly);
    Box(p, "AcceptChatRoomInvites", "Accept chat room invites", &C::AcceptChatRoomInvites);
    Box(p, "AcceptFriendChatRoomInvitesOnly", "Friends only", &C::AcceptFriendChatRoomInvitesOnly);
    Box(p, "SwitchToAutoPrivateInvites", "Switch to accepted private chats", &C::SwitchToAutoPrivateInvites);
    Box(p, "SwitchToAutoFriendPrivateInvitesOnly", "Friends only", &C::SwitchToAutoFriendPrivateInvitesOnly);
    Box(p, "SwitchToAutoChatRoomInvites", "Switch to accepted chat rooms", &C::SwitchToAutoChatRoomInvites);
    Box(p, "SwitchToAutoFriendChatRoomInvitesOnly", "Friends only", &C::SwitchToAutoFriendChatRoomInvitesOnly);
    Box(p, "DisableChatInvites", "Disable chat invites", &C::DisableChatInvites);
    Box(p, "DisableChatInvitesAllowFriends", "Allow friends", &C::DisableChatInvitesAllowFriends);
    Finish(p);
}

void TConfigPages::BuildGames()
{
    QWidget *p = Page(ConfControl, "ConfigGamesSheet", "Games");
    using C = TZULClientConfig;
    Box(p, "RunGameSetupWindowed", "Run game setup windowed", &C::RunGameSetupWindowed);
    Box(p, "AskGameSetup", "Ask to run game setup program after adding a game", &C::AskGameSetup);
    Box(p, "DisableStatTracking", "Disable tracking stats regardless of game profile setting",
        &C::DisableStatTracking);
    Label(p, "GameCustomPathLabel", "Game mods && maps download location");
    FolderEdit(p, "GameCustomPath", "SelectGameModBtn", &TZULClientConfig::GameCustomPath);
    Label(p, "GameConfigTypesLabel", "Game configuration type");
    auto *types = new QComboBox;
    types->setObjectName("GameConfigTypes");
    Add(p, types);
    connect(types, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { GameConfigTypesChange(); });
    Label(p, "ConfigBaseGamePathLabel", "Base game path");
    // Only the picker changes it: a typed path would never reach the type.
    QLineEdit *base = Edit(p, "ConfigBaseGamePath", 256, false);
    base->setReadOnly(true);
    auto *pickBase = new QPushButton("...");
    pickBase->setObjectName("ConfigSelectBaseGamePathBtn");
    Add(p, pickBase);
    connect(pickBase, &QPushButton::clicked, this, [this] { ConfigSelectBaseGamePathBtnClick(); });
    Label(p, "DefaultGameRoomNameLabel", "Default game room name");
    QLineEdit *room = Edit(p, "DefaultGameRoomName", 64, false);
    connect(room, &QLineEdit::textChanged, this, [this](const QString &t) {
        if (TZULClientConfig *c = EditedConfig())
            c->DefaultGameRoomName = S(t);
        MarkConfigModified();
    });
    // The filters the room list and the servers tab start with.
    auto filterBox = [this, p](const char *name, const char *caption, const QStringList &items,
                               int TZULClientConfig::*field) {
        // The label's name is the box's name plus "Label", such as DefaultServerFilterLabel. The
        // temporary string lives until the call returns, and Label has copied it into a QString by
        // then.
        Label(p, (std::string(name) + "Label").c_str(), caption);
        auto *box = new QComboBox;
        box->setObjectName(name);
        // The items go in before the signal is connected. The first one moves the index from -1 to
        // 0, and a connected handler would call MarkConfigModified before the Save button exists.
        box->addItems(items);
        Add(p, box);
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, [this, field](int index) {
            if (TZULClientConfig *c = EditedConfig(); c && index >= 0)
                c->*field = index;
            MarkConfigModified();
        });
    };
    // The copy keeps the position in this list, so "My Rooms" is stored as 3. Reordering the items
    // or inserting one in the middle would change the meaning of settings already saved; the same
    // holds for the server filter.
    filterBox("DefaultGameRoomFilter", "Default game room filter",
              {"All Rooms", "All for My Games", "Available Rooms", "My Rooms", "Rooms on My Servers"},
              &C::DefaultGameRoomFilter);
    filterBox("DefaultServerFilter", "Default server filter", {"All Servers", "Available Servers", "My Servers"},
              &C::DefaultServerFilter);
    Box(p, "DefaultAllowAudioChatOn", "Allow audio chat in new game rooms", &C::DefaultAllowAudioChatOn);
    Box(p, "DisableGameRoomInvites", "Disable game room invites", &C::DisableGameRoomInvites);
    Box(p, "DisableGameRoomInvitesAllowFriends", "Allow friends", &C::DisableGameRoomInvitesAllowFriends);
    Box(p, "EnableDebugMode", "Enable Debug Mode", &C::DebugMode);
    Box(p, "NoRemindGameSetup", "Do not remind to run game setup", &C::NoRemindGameSetup);
    Box(p, "UseP2PPort", "Use this port for P2P game rooms", &C::UseP2PPort);
    QLineEdit *port = Edit(p, "P2PPortEdit", 5, true);
    port->setEnabled(false);
    Label(p, "P2PPortLabel", "UDP (1024 - 65535)")->setEnabled(false);
    // The port is not copied while it is typed; SaveConfigChanges reads the text and passes it to
    // FEditor.Save. Five digits still admit 70000, which is above the label's 65535, so the
    // validator alone does not keep the range.
    connect(port, &QLineEdit::textChanged, this, [this] { MarkConfigModified(); });
    Box(p, "RestrictGameAddOnList", "Restrict game add-on list to configured games", &C::RestrictGameAddOnList);
    Finish(p);
}

// Reads the type's ID from the current item's data and searches the client's list for it, so a
// type that has left the list since the box was filled gives null. The returned shared_ptr keeps
// the type alive after the list lock is released.
std::shared_ptr<TZULGameConfigType> TConfigPages::SelectedGameConfigType() const
{
    QComboBox *types = Control<QComboBox>("GameConfigTypes");
    if (!types || types->currentIndex() < 0)
        return nullptr;
    const int id = types->currentData().toInt();
    TZULGameConfigTypes &list = FClient.GameConfigTypes();
    TKEZListLock lock(list);
    for (const auto &type : list)
        if (type && type->ID() == id)
            return type;
    return nullptr;
}

// Shows the chosen type's path, or blanks and disables the edit and its picker when nothing is
// chosen. The edit has no textChanged handler, so changing its text here does not mark the
// settings as modified.
void TConfigPages::GameConfigTypesChange()
{
    const std::shared_ptr<TZULGameConfigType> type = SelectedGameConfigType();
    QLineEdit *base = Control<QLineEdit>("ConfigBaseGamePath");
    base->setText(type ? Q(type->BaseGamePath()) : QString());
    base->setEnabled(type != nullptr);
    Control<QPushButton>("ConfigSelectBaseGamePathBtn")->setEnabled(type != nullptr);
}

void TConfigPages::ConfigSelectBaseGamePathBtnClick()
{
    QLineEdit *base = Control<QLineEdit>("ConfigBaseGamePath");
    if (PickDirectory)
        base->setText(Q(PickDirectory(S(base->text()))));
    if (const std::shared_ptr<TZULGameConfigType> type = SelectedGameConfigType()) {
        const std::string text = S(base->text());
        // The comparison has to come before SetBaseGamePath. Afterwards both sides would hold the
        // same text and the change would never enable Save.
        if (!SameTextAscii(text, type->BaseGamePath()))
            MarkConfigModified();
        // The client's own type changes at once; saving writes every type.
        type->SetBaseGamePath(text);
    }
}

void TConfigPages::BuildDaemonTools()
{
    QWidget *p = Page(ConfControl, "DaemonToolsSheet", "DAEMON Tools");
    QLabel *note = Label(p, "DaemonToolsNote", kDaemonToolsNoteText);
    note->setWordWrap(true);
    Label(p, "DaemonToolsInstallPathLabel", "Install path");
    FolderEdit(p, "DaemonToolsInstallPath", "SelectDaemonToolsInstallPathBtn",
               &TZULClientConfig::DaemonToolsInstallPath);
    Box(p, "DaemonToolsPromptInstall", "Prompt to install if not installed", &TZULClientConfig::DaemonToolsPromptInstall);
    Finish(p);
}

// The value is stored before the dependent states are refreshed, because UpdateInviteOptionStates
// reads the copy and not the boxes. Ticking AcceptPrivateInvites first sets the field, and only
// then can AcceptFriendPrivateInvitesOnly become enabled.
void TConfigPages::BoxClicked(QCheckBox *box)
{
    TZULClientConfig *c = EditedConfig();
    auto it = FBindings.find(box);
    if (c && it != FBindings.end())
        c->*(it->second) = box->isChecked();
    UpdateDependentStates();
    MarkConfigModified();
}

// Changes only whether controls are enabled; a disabled box keeps its tick and a disabled edit its
// text. The look-up results are used without a null test, so every page must be built and every
// name must match.
void TConfigPages::UpdateDependentStates()
{
    Control<QCheckBox>("StartMinimized")->setEnabled(Control<QCheckBox>("StartWithWindows")->isChecked());
    const bool size = Control<QCheckBox>("SetMainWindowDefaultSize")->isChecked();
    // The list mixes edits, labels and a check box, so they are looked up by their common base,
    // QWidget.
    for (const char *n : {"MainWindowWidth", "MainWindowHeight", "MainWindowWidthLabel", "MainWindowHeightLabel",
                          "MainWindowSizeMinimum"})
        Control<QWidget>(n)->setEnabled(size);
    QLineEdit *port = Control<QLineEdit>("P2PPortEdit");
    port->setEnabled(Control<QCheckBox>("UseP2PPort")->isChecked());
    Control<QLabel>("P2PPortLabel")->setEnabled(port->isEnabled());
    UpdateNotificationStates();
    UpdateInviteOptionStates();
}

// The states form a chain of two steps: the tray icon enables DisplayNotifications, and both
// together enable the five kinds of notification. With the tray icon off the five are disabled
// even if DisplayNotifications is still ticked.
void TConfigPages::UpdateNotificationStates()
{
    const bool tray = Control<QCheckBox>("EnableSystemTrayIcon")->isChecked();
    QCheckBox *display = Control<QCheckBox>("DisplayNotifications");
    display->setEnabled(tray);
    const bool boxes = tray && display->isChecked();
    for (const char *n : {"DisplayFriendNotifications", "DisplayChatRoomAlertNotifications",
                          "DisplayChatRoomMessageNotifications", "DisplayGameRoomAlertNotifications",
                          "DisplayGameRoomMessageNotifications"})
        Control<QCheckBox>(n)->setEnabled(boxes);
}

// Takes the parent options from the copy, so with no copy open all four boxes are disabled.
void TConfigPages::UpdateInviteOptionStates()
{
    TZULClientConfig *c = EditedConfig();
    auto follow = [this](const char *child, bool on) { Control<QCheckBox>(child)->setEnabled(on); };
    follow("AcceptFriendChatRoomInvitesOnly", c && c->AcceptChatRoomInvites);
    follow("AcceptFriendPrivateInvitesOnly", c && c->AcceptPrivateInvites);
    follow("SwitchToAutoFriendChatRoomInvitesOnly", c && c->SwitchToAutoChatRoomInvites);
    follow("SwitchToAutoFriendPrivateInvitesOnly", c && c->SwitchToAutoPrivateInvites);
}

void TConfigPages::UpdateMainWindowSizeStates()
{
    Control<QPushButton>("btnSetMainWindowSize")->setEnabled(true);
}

void TConfigPages::MarkConfigModified()
{
    if (FConfigLoading)
        return;
    btnConfigSave->setEnabled(true);
    btnConfigCancel->setEnabled(true);
}

void TConfigPages::MainConfigurationSheetShow()
{
    // An open copy is left alone, so unsaved edits survive leaving the tab and coming back.
    // FShowQueued stops a second show from queuing another fill while one is waiting.
    if (FEditor.Editing() || FShowQueued)
        return;
    ConfControl->setEnabled(false);
    repaint();
    FShowQueued = true;
    // The repaint above draws the disabled pages at once, and the queued call fills them after
    // control returns to the event loop. Using this as the context drops the call if the widget is
    // destroyed first.
    QMetaObject::invokeMethod(this, [this] { HandleConfigurationShow(); }, Qt::QueuedConnection);
}

void TConfigPages::HandleConfigurationShow()
{
    FShowQueued = false;
    // Tested again because a copy may have been begun between queuing and running. Begin must come
    // first: LoadConfigPages returns without filling anything when there is no copy.
    if (!FEditor.Editing()) {
        FEditor.Begin();
        LoadConfigPages();
    }
    ConfControl->setEnabled(true);
}

void TConfigPages::LoadConfigPages()
{
    TZULClientConfig *c = EditedConfig();
    if (!c)
        return;
    // Handlers still run and write to the copy during the fill; the flag only keeps
    // MarkConfigModified from enabling the buttons. There must be no return between here and the
    // end, or the flag would stay set and later edits would never enable Save.
    FConfigLoading = true;
    c->FormLoading = true;
    for (auto &[box, field] : FBindings) {
        // This box is not set from the copy; DebugMode goes to OnSetDebugBox further down instead.
        if (box->objectName() == "EnableDebugMode")
            continue;
        box->setChecked(c->*field);
    }
    Control<QLineEdit>("AFKTimeout")->setText(QString::number(c->AFKTimeout));
    Control<QLineEdit>("P2PPortEdit")->setText(QString::number(c->P2PPort()));
    Control<QLineEdit>("UsernameEdit")->setText(Q(c->Username));
    Control<QLineEdit>("PasswordEdit")->setText(Q(c->Password));
    Control<QLineEdit>("GameCustomPath")->setText(Q(c->GameCustomPath));
    Control<QLineEdit>("DefaultGameRoomName")->setText(Q(c->DefaultGameRoomName));
    for (auto [name, value] : {std::pair{"DefaultGameRoomFilter", c->DefaultGameRoomFilter},
                               std::pair{"DefaultServerFilter", c->DefaultServerFilter}}) {
        QComboBox *box = Control<QComboBox>(name);
        // A value outside the list selects the first item: with three server filters, both 3 and
        // -1 show index 0.
        box->setCurrentIndex(value >= 0 && value < box->count() ? value : 0);
    }
    // The handlers of these two edits do not store anything, so a shown size that differs from the
    // stored one leaves the copy unchanged.
    Control<QLineEdit>("MainWindowWidth")->setText(QString::number(MainWindowSizeShown(c->MainWindowWidth, kMinMainWindowWidth)));
    Control<QLineEdit>("MainWindowHeight")->setText(QString::number(MainWindowSizeShown(c->MainWindowHeight, kMinMainWindowHeight)));
    ThemesPage->Attach(c);
    ThemesPage->FillThemeControls(false);
    // The loop above visits the boxes in pointer order, and a box whose state does not change
    // emits no signal. The states worked out on the way may therefore be stale or missing, and
    // this call settles them once all values are in.
    UpdateDependentStates();

    FEditor.Fill();
    // The index is -1 while the sheet is out of the tab widget. removeTab does not delete the
    // sheet, so the same page can be inserted again by a later load.
    const int tab = ConfControl->indexOf(FAudioChatSheet);
    if (FEditor.AudioChatShown()) {
        if (tab < 0)
            ConfControl->insertTab(FAudioChatTab, FAudioChatSheet, "Audio Chat");
        // Addresses are compared, not contents: a page already bound to this very copy is only
        // refilled, while one bound to another copy or to none is attached.
        if (AudioChatPage->Editor() && &AudioChatPage->Editor()->Config() == c)
            AudioChatPage->Fill();
        else
            AudioChatPage->Attach(*c);
    } else {
        AudioChatPage->Detach();
        if (tab >= 0)
            ConfControl->removeTab(tab);
    }
    if (OnSetDebugBox)
        OnSetDebugBox(c->DebugMode);

    Control<QLineEdit>("DaemonToolsInstallPath")->setText(Q(c->DaemonToolsInstallPath));
    // The loop over FBindings has already set this box from the copy. Unticking it with signals on
    // would reach BoxClicked and write false over the stored choice.
    QCheckBox *prompt = Control<QCheckBox>("DaemonToolsPromptInstall");
    {
        // Shown unticked, but the stored choice stays in the copy.
        QSignalBlocker block(prompt);
        prompt->setChecked(false);
    }
    prompt->setEnabled(false);

    QComboBox *types = Control<QComboBox>("GameConfigTypes");
    {
        // Clearing and filling the box would otherwise call GameConfigTypesChange, which looks the
        // type up under the same list lock this block holds.
        QSignalBlocker block(types);
        types->clear();
        TZULGameConfigTypes &list = FClient.GameConfigTypes();
        TKEZListLock lock(list);
        for (const auto &type : list)
            if (type)
                types->addItem(Q(type->Name()), type->ID());
        // The first item added to an empty box becomes the current one, so the choice is taken
        // back to none. Signals are blocked, which is why GameConfigTypesChange is called by hand
        // afterwards.
        types->setCurrentIndex(-1);
    }
    GameConfigTypesChange();

    QComboBox *dev = Control<QComboBox>("DOSBoxNetworkDeviceName");
    dev->clear();
    TNetworkAdapters adapters;
    adapters.LoadAdapters(false, true);
    for (const std::string &name : adapters.Names()) {
        // The user sees the description, or the name when there is none. The item's data holds the
        // name, and that is what the handler stores.
        std::string text = NameValue(adapters.Descriptions(), name);
        dev->addItem(Q(text.empty() ? name : text), Q(name));
    }
    dev->setCurrentIndex(dev->findData(Q(c->DOSBoxNetworkDeviceName)));

    FConfigLoading = false;
    c->FormLoading = false;
    FEditor.EndLoading();
}

// Returns false with no copy open or when FEditor.Save refuses; the buttons then keep their state
// and the controls their contents, so the user can correct the input and try again.
bool TConfigPages::SaveConfigChanges()
{
    if (!FEditor.Editing())
        return false;
    std::string error;
    // The port is checked ahead of saving so that a refused one, reported as a negative result,
    // leaves a running voice test alone.
    if (ValidateP2PPort(S(Control<QLineEdit>("P2PPortEdit")->text()), error) >= 0 && AudioChatPage->Editor()) {
        // Saving ends a local voice test: give the talk handler back first.
        AudioChatPage->Editor()->EndLocalTest();
    }
    if (!FEditor.Save(S(Control<QLineEdit>("P2PPortEdit")->text())))
        return false;
    if (AudioChatPage->Editor()) {
        // The refill may report changes through OnModified, and the flag keeps those from counting
        // as new edits.
        FConfigLoading = true;
        AudioChatPage->Fill();
        FConfigLoading = false;
    }
    btnConfigSave->setEnabled(false);
    btnConfigCancel->setEnabled(false);
    return true;
}

// The buttons are turned off even without a copy. The reload leaves them off because it runs with
// FConfigLoading set.
void TConfigPages::CancelConfigChanges()
{
    btnConfigSave->setEnabled(false);
    btnConfigCancel->setEnabled(false);
    if (!FEditor.Editing())
        return;
    FEditor.Cancel();
    LoadConfigPages();
}

// Both pages are detached before the copy is discarded, so neither is left holding a copy that
// FEditor has dropped.
void TConfigPages::DiscardEditedConfig()
{
    AudioChatPage->Detach();
    ThemesPage->Attach(nullptr);
    FEditor.Discard();
    btnConfigSave->setEnabled(false);
    btnConfigCancel->setEnabled(false);
}

} // namespace zul
