// The main window: layout, creation and destruction, closing and the tray,
// the online and AFK display, the menus, the status bar, the log pages and
// the controls the core reaches by name.
#include "ui/main.h"

#include "ui/desktopnotify.h"

#include "ui/accountpage.h"
#include "ui/clientvcl.h"
#include "ui/configpages.h"

#include "core/client_games_util.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZUtils.h"
#include "platform/ini.h"
#include "service/clienttypes_events.h"
#include "ui/dialogs/chatuserlist.h"
#include "ui/qtstrings.h"
#include "ui/controllookup.h"
#include "ui/dialogs/dialogutils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

namespace zul {

namespace {

constexpr const char *kAppTitle = "Zulmara";
// The lines the logs and the lobby chat keep: a flood drops the oldest.
constexpr int kMaxMemoLines = 5000;


// A null hint leaves the button without a tooltip. The parent owns the button, but the caller
// still has to put it into a layout.
QPushButton *Button(QWidget *parent, const char *name, const char *caption, const char *hint, bool enabled)
{
    auto *b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    if (hint)
        b->setToolTip(QString::fromUtf8(hint));
    b->setEnabled(enabled);
    return b;
}

// A page others fill: named, with nothing on it yet.
QWidget *Page(const char *name)
{
    // Made without a parent: the tab widget that receives the page through addTab becomes its
    // owner.
    auto *w = new QWidget;
    w->setObjectName(name);
    return w;
}

// Set near the end of the constructor. The destructor clears it only if it still points to the
// window being destroyed, so a newer window's entry survives the end of an older one.
TMainForm *GMainForm = nullptr;

} // namespace

// ---------------------------------------------------------------------------
// Status bar
// ---------------------------------------------------------------------------

TMainStatusBar::TMainStatusBar(QStatusBar *bar) : FBar(bar)
{
    // The labels get the names MainStatusBarPanel0 and MainStatusBarPanel1, and the index is also
    // the panel number that SetPanelText and PanelText take.
    for (int i = 0; i < 2; ++i) {
        FPanels[i] = new QLabel(bar);
        FPanels[i]->setObjectName(QStringLiteral("MainStatusBarPanel%1").arg(i));
    }
    FPanels[0]->setAlignment(Qt::AlignCenter);
    FPanels[0]->setFixedWidth(200);
    FPanels[1]->setMinimumWidth(50);
    bar->addWidget(FPanels[0]);
    bar->addWidget(FPanels[1], 1);
}

void TMainStatusBar::SetPanelText(int panel, const std::string &text)
{
    // A panel number other than 0 or 1 is ignored; PanelText answers such a number with an empty
    // string.
    if (panel >= 0 && panel < 2)
        FPanels[panel]->setText(Q(text));
}

// Qt shows this message in place of the two panel labels. Without a timeout it stays until another
// message replaces it or it is cleared.
void TMainStatusBar::SetSimpleText(const std::string &text) { FBar->showMessage(Q(text)); }

void TMainStatusBar::Repaint() { FBar->repaint(); }

std::string TMainStatusBar::PanelText(int panel) const
{
    return panel >= 0 && panel < 2 ? S(FPanels[panel]->text()) : std::string();
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

TMainForm::TMainForm(TZULClient &client, QWidget *parent)
    : QMainWindow(parent), FClient(client), FAlive(std::make_shared<TMainForm *>(this))
{
    setObjectName(QStringLiteral("MainForm"));
    // The positions matter, because ChangeIcon is called with fixed numbers: 0 is the grey dot for
    // offline, 1 the green one for online, 2 the amber one for AFK and for a chat room that is not
    // ready. The tray icon takes entry 1, so the list must be filled before BuildTray.
    FImages = {TChatUserListWidget::DotIcon(QColor(128, 128, 128), 12), TChatUserListWidget::DotIcon(QColor(0, 170, 0), 12),
               TChatUserListWidget::DotIcon(QColor(230, 160, 0), 12)};
    // The layout comes first: BuildMenus ends by attaching popup menus to the avatar, the status
    // icon and the name label, which BuildLobbySheet creates. FBuilt is set after the three steps
    // and switches the lookup that Action uses.
    BuildLayout();
    BuildMenus();
    BuildTray();
    FBuilt = true;

    // Needs the finished layout, since restoring a saved window also sets the sizes of
    // MainSplitter.
    ApplyWindowSize();
    setWindowTitle(QString::fromUtf8(kAppTitle));
    TrayIcon->setToolTip(windowTitle());

    // Sleep and wake-up of the machine come from the login manager; without
    // a system bus there are none.
    FPowerRegistered = QDBusConnection::systemBus().isConnected() &&
                       QDBusConnection::systemBus().connect(
                           QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                           QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                           this, SLOT(PrepareForSleep(bool)));
    // The desktop session ending asks the application to save first.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { QueryEndSession(); });

    if (FClient.Config().EnableSystemTrayIcon)
        DisplayTrayIcon();

    MainTabs->setCurrentIndex(0);
    RoomControl->setCurrentIndex(0);
    ChatControl->setCurrentIndex(0);
    LogsControl->setCurrentIndex(0);
    FCurrentUserGameInfoType = gitSettings;

    FClient.SetupChatInputControl(ChatInput);
    // Installed on the application, so eventFilter sees the events of other windows and dialogs
    // too, and typing in a dialog counts as activity.
    qApp->installEventFilter(this);
    GMainForm = this;
    // A second start of the program hands its request to this window.
    if (TZULClientVCLWin *win = dynamic_cast<TZULClientVCLWin *>(&FClient)) {
        // These callbacks capture the bare window pointer, which is why the destructor sets both
        // back to null.
        win->OnGameRoomEvent = [this](TZULGameRoomEvent &event) { HandleGameRoomEvent(event); };
        win->OnRestoreMainWindow = [this] { RestoreMainWindow(); };
    }
    // The client puts a new window into its state; a window made while
    // logged in waits for that, so the user's stored experience stays.
    if (!FClient.LoggedIn())
        SetOnlineStatus(false);
}

TMainForm::~TMainForm()
{
    // Another window may have taken the entry over in the meantime; it is left alone then.
    if (GMainForm == this)
        GMainForm = nullptr;
    if (TZULClientVCLWin *win = dynamic_cast<TZULClientVCLWin *>(&FClient)) {
        win->OnGameRoomEvent = nullptr;
        win->OnRestoreMainWindow = nullptr;
    }
    // qApp is null once the application object is gone, and the filter went with it.
    if (qApp)
        qApp->removeEventFilter(this);
    // Expires the weak pointers held by handlers from Guarded, so an event still waiting in the
    // queue finds the window gone and does nothing.
    FAlive.reset();
    DetachChatWindows();
    // The worker uses this window's members, so it has to end before they are destroyed.
    // Destroying a std::thread that is still joinable would also end the program.
    JoinIdleWorker();
    DeleteTrayIcon();
    if (FPowerRegistered)
        QDBusConnection::systemBus().disconnect(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
            SLOT(PrepareForSleep(bool)));
}

// Gives null when the client has no main window or when that window is of another type, so callers
// have to allow for it.
TMainForm *TMainForm::Of(TZULClient &client) { return dynamic_cast<TMainForm *>(client.MainWindow()); }

TKEZGUIEventHandler TMainForm::Guarded(std::function<void(TKEZGUIEvent &)> handler)
{
    // The returned handler keeps a weak pointer and not the window itself. It tests whether the
    // window still exists at the moment the event arrives, but does not keep it alive while the
    // handler runs. Use it for handlers that capture this and go through the event queue.
    std::weak_ptr<TMainForm *> alive = FAlive;
    return [alive, handler = std::move(handler)](TKEZGUIEvent &event) {
        if (alive.lock())
            handler(event);
    };
}

void TMainForm::ApplyWindowSize()
{
    // Sizes are applied in steps: the fixed minimum of 800 by 550, then the configured default,
    // then the saved size and place. Without a saved place the window is centred on the primary
    // screen.
    TZULClientConfig &cfg = FClient.Config();
    setMinimumSize(800, 550);
    if (cfg.SetMainWindowDefaultSize) {
        if (cfg.MainWindowSizeMinimum)
            setMinimumSize(cfg.MainWindowWidth, cfg.MainWindowHeight);
        // The configured size can only enlarge the window here: a current width of 800 and a
        // configured one of 700 leave 800.
        resize(std::max(width(), static_cast<int>(cfg.MainWindowWidth)),
               std::max(height(), static_cast<int>(cfg.MainWindowHeight)));
    }
    if (cfg.MainWindowSave) {
        // The configured size is a lower bound for the saved one, even when
        // SetMainWindowDefaultSize is off. A saved width of 900 with a configured 1000 gives 1000.
        resize(std::max(static_cast<int>(cfg.MainWindowSavedWidth), static_cast<int>(cfg.MainWindowWidth)),
               std::max(static_cast<int>(cfg.MainWindowSavedHeight), static_cast<int>(cfg.MainWindowHeight)));
        move(cfg.MainWindowSavedLeft, cfg.MainWindowSavedTop);
        if (cfg.MainSplitterPosition > 0) {
            // The stored position is the height of the lower pane. With a total of 700 and a
            // position of 250 the panes get 450 and 250. A position above the total leaves the
            // upper pane the value 1, so it never gets zero or a negative size, and Qt then fits
            // both to the space there is.
            const int total = std::max(MainSplitter->height(), height());
            MainSplitter->setSizes({std::max(total - cfg.MainSplitterPosition, 1), cfg.MainSplitterPosition});
            // Kept for Geometry, which reports this value while the window is hidden.
            FSavedSplitterPosition = cfg.MainSplitterPosition;
        }
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half the window's size is taken off the centre of the usable area. On an area of 1920 by
        // 1040 at the origin, whose centre Qt gives as 959, 519, a window of 1000 by 600 lands at
        // 459, 219.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

void TMainForm::BuildLayout()
{
    MainTabs = new QTabWidget(this);
    MainTabs->setObjectName(QStringLiteral("MainTabs"));
    struct TSheet {
        const char *Name;
        const char *Hint;
        QStyle::StandardPixmap Icon;
    };
    // The order of this table is the tab order, and other methods rely on the numbers: 0 is the
    // lobby, 1 to 6 are the pages SetMainTabs hides when logged out, and 7 and 8, the logs and the
    // configuration, stay reachable. A page added or moved here needs SetMainTabs and the tests
    // for index 0 checked as well.
    static const TSheet sheets[] = {
        {"MainLobbySheet", "Lobby", QStyle::SP_ComputerIcon},
        {"MainServersSheet", "Servers", QStyle::SP_DriveNetIcon},
        {"MainLeaderBoardsSheet", "Leader Boards", QStyle::SP_ArrowUp},
        {"MainAddOnsSheet", "Game Add-Ons", QStyle::SP_DirOpenIcon},
        {"MainAvailableGameListSheet", "Available Game List", QStyle::SP_FileDialogListView},
        {"MainGameProfilesSheet", "Game Profiles", QStyle::SP_FileDialogContentsView},
        {"MainAccountSheet", "Account", QStyle::SP_DirHomeIcon},
        {"MainLogsSheet", "Logs", QStyle::SP_FileIcon},
        {"MainConfigurationSheet", "Configuration", QStyle::SP_FileDialogDetailedView},
    };
    for (const TSheet &s : sheets) {
        QWidget *page = nullptr;
        const std::string name = s.Name;
        if (name == "MainLobbySheet")
            page = BuildLobbySheet();
        else if (name == "MainAvailableGameListSheet")
            page = BuildGameListSheet();
        else if (name == "MainLogsSheet")
            page = BuildLogsSheet();
        else if (name == "MainAccountSheet")
            page = FAccountPage = new TAccountPage(FClient);
        else if (name == "MainConfigurationSheet")
            page = FConfigPages = new TConfigPages(FClient);
        else
            page = new QWidget;
        // The object name is how ShowMainTab and SetText find a page later. Pages made as plain
        // widgets are filled just below, after they have their name.
        page->setObjectName(s.Name);
        if (name == "MainServersSheet")
            BuildServersSheet(page);
        else if (name == "MainLeaderBoardsSheet")
            BuildLeaderBoardsSheet(page);
        else if (name == "MainAddOnsSheet")
            BuildAddOnsSheet(page);
        else if (name == "MainGameProfilesSheet")
            BuildGameProfilesSheet(page);
        // Each tab its own icon, its name as caption and hint.
        const int index = MainTabs->addTab(page, style()->standardIcon(s.Icon), QString::fromUtf8(s.Hint));
        MainTabs->setTabToolTip(index, QString::fromUtf8(s.Hint));
    }
    MainTabs->tabBar()->setElideMode(Qt::ElideNone);
    MainTabs->tabBar()->setUsesScrollButtons(true);
    // The pages report changes back through these callbacks, so the avatar and name in the lobby
    // and the debug box follow without the pages knowing this window.
    FAccountPage->OnSetAvatar = [this](const std::string &file) { SetAvatar(file); };
    FAccountPage->OnSetDisplayName = [this](const std::string &name) { SetDisplayName(name); };
    FConfigPages->OnSetDebugBox = [this](bool on) {
        if (DebugMode)
            DebugMode->setChecked(on);
    };
    // Connected after the tabs were added; adding the first tab makes it current, and
    // MainTabsChange would otherwise run on a half-built window.
    connect(MainTabs, &QTabWidget::currentChanged, this, &TMainForm::MainTabsChange);
    setCentralWidget(MainTabs);

    MainStatusBar = new QStatusBar(this);
    MainStatusBar->setObjectName(QStringLiteral("MainStatusBar"));
    setStatusBar(MainStatusBar);
    FStatusBarView = std::make_unique<TMainStatusBar>(MainStatusBar);
}

void TMainForm::MainTabsChange(int index)
{
    // Qt reports a tab change after it has happened. FMainTabIndex still holds the tab that was
    // left, and this is what makes it possible to ask about unsaved configuration and go back.
    QWidget *page = MainTabs->widget(index);
    QWidget *previous = MainTabs->widget(FMainTabIndex);
    if (previous == FConfigPages && page != FConfigPages) {
        if (!LeaveConfigurationTab()) {
            // Going back is itself a tab change; with the signal blocked it does not run this
            // method again. FMainTabIndex is left as it was, since the configuration page is still
            // the current one.
            QSignalBlocker block(MainTabs);
            MainTabs->setCurrentIndex(FMainTabIndex);
            return;
        }
    }
    FMainTabIndex = index;
    // The index is -1 when there is no current tab, and widget then gives null.
    if (!page)
        return;
    if (page == FConfigPages)
        FConfigPages->MainConfigurationSheetShow();
    else if (page->objectName() == QLatin1String("MainAvailableGameListSheet"))
        MainAvailableGameListSheetShow();
}

bool TMainForm::LeaveConfigurationTab()
{
    // An enabled Save button stands for unsaved changes. Returning false tells MainTabsChange to
    // stay on the configuration tab. That happens when the user picks Cancel, closes the question
    // or has a value refused; Yes and No let the change of tab go on.
    if (FConfigPages->btnConfigSave->isEnabled()) {
        switch (ConfirmYesNoCancel("Save configuration changes?")) {
        case QMessageBox::Yes:
            // A value the pages refuse keeps the tab, with its message shown.
            if (!FConfigPages->SaveConfigChanges())
                return false;
            break;
        case QMessageBox::No:
            FConfigPages->CancelConfigChanges();
            break;
        default:
            return false;
        }
    }
    // Reached with nothing to save as well as after Yes or No; an edit that is still open is
    // dropped before the tab is left.
    if (FConfigPages->Editing())
        FConfigPages->DiscardEditedConfig();
    return true;
}

QWidget *TMainForm::BuildLobbySheet()
{
    auto *sheet = new QWidget;
    MainSplitter = new QSplitter(Qt::Vertical, sheet);
    MainSplitter->setObjectName(QStringLiteral("MainSplitter"));
    (new QVBoxLayout(sheet))->addWidget(MainSplitter);

    // Children join the splitter in the order they are created: the rooms become pane 0 on top and
    // BottomPanel pane 1 below. ApplyWindowSize, Geometry and the stretch factors count on this
    // order.
    RoomControl = new QTabWidget(MainSplitter);
    RoomControl->setObjectName(QStringLiteral("RoomControl"));
    QWidget *roomsSheet = Page("LobbySheet");
    RoomControl->addTab(roomsSheet, tr("Game Rooms"));
    BuildGameRoomsSheet(roomsSheet);
    // Game Rooms and My Games are the fixed tabs 0 and 1. UpdateMenus takes a higher index for an
    // entered room, so a further fixed tab would have to be reflected there.
    RoomControl->addTab(BuildGamesSheet(), tr("My Games"));

    BottomPanel = new QWidget(MainSplitter);
    BottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    ChatControl = new QTabWidget(BottomPanel);
    ChatControl->setObjectName(QStringLiteral("ChatControl"));
    (new QVBoxLayout(BottomPanel))->addWidget(ChatControl);

    // The chat lobby: the user panel, the chat, the players.
    auto *global = new QWidget;
    global->setObjectName(QStringLiteral("GlobalChat"));
    auto *globalLayout = new QVBoxLayout(global);
    auto *userPanel = new QHBoxLayout;
    UserAvatar = new QLabel(global);
    UserAvatar->setObjectName(QStringLiteral("UserAvatar"));
    UserAvatar->setFixedSize(48, 48);
    OnlineStatusImage = new QLabel(global);
    OnlineStatusImage->setObjectName(QStringLiteral("OnlineStatusImage"));
    UserInfoLabel = new QLabel(global);
    UserInfoLabel->setObjectName(QStringLiteral("UserInfoLabel"));
    UserXPGauge = new QProgressBar(global);
    UserXPGauge->setObjectName(QStringLiteral("UserXPGauge"));
    // The gauge shows a percentage; SetXPProgress clamps its values to the same range.
    UserXPGauge->setRange(0, 100);
    UserXPGauge->setValue(0);
    userPanel->addWidget(UserAvatar);
    userPanel->addWidget(OnlineStatusImage);
    userPanel->addWidget(UserInfoLabel, 1);
    userPanel->addWidget(UserXPGauge, 1);
    globalLayout->addLayout(userPanel);

    auto *chatRow = new QHBoxLayout;
    auto *chatColumn = new QVBoxLayout;
    ChatMemo = new QPlainTextEdit(global);
    ChatMemo->setObjectName(QStringLiteral("ChatMemo"));
    ChatMemo->setReadOnly(true);
    ChatMemo->setMaximumBlockCount(kMaxMemoLines);
    auto *inputRow = new QHBoxLayout;
    ChatInput = new TViewLineEdit(global);
    ChatInput->setObjectName(QStringLiteral("ChatInput"));
    RoomStatusImage = new QLabel(global);
    RoomStatusImage->setObjectName(QStringLiteral("RoomStatusImage"));
    inputRow->addWidget(ChatInput, 1);
    inputRow->addWidget(RoomStatusImage);
    chatColumn->addWidget(ChatMemo, 1);
    chatColumn->addLayout(inputRow);
    chatRow->addLayout(chatColumn, 3);

    auto *usersColumn = new QVBoxLayout;
    auto *usersControl = new QTabWidget(global);
    usersControl->setObjectName(QStringLiteral("UsersControl"));
    auto *lobbyUsers = Page("LobbyUsersSheet");
    UserListView = new TChatUserListWidget(lobbyUsers);
    (new QVBoxLayout(lobbyUsers))->addWidget(UserListView);
    usersControl->addTab(lobbyUsers, tr("Players"));
    usersControl->addTab(Page("LobbyFriendsSheet"), tr("Friends"));
    usersColumn->addWidget(usersControl, 1);
    auto *lobbyButtons = new QHBoxLayout;
    // The four buttons start disabled. SetOnlineStatus and SetLobbyControlsEnabled switch Players,
    // Friends and Help by their object names, while Leave All is not in either list.
    lobbyButtons->addWidget(Button(global, "btnLobbyRoomUsers", "Players", "View players", false));
    lobbyButtons->addWidget(Button(global, "btnLobbyFriends", "Friends", "Friends", false));
    lobbyButtons->addWidget(Button(global, "btnLeaveAllChatRooms", "Leave All", "Leave all chat rooms", false));
    lobbyButtons->addWidget(Button(global, "btnHelpChatroom", "Help", "Help", false));
    usersColumn->addLayout(lobbyButtons);
    auto *panels = new QHBoxLayout;
    UserCountPanel = new QLabel(global);
    UserCountPanel->setObjectName(QStringLiteral("UserCountPanel"));
    TotalRoomsPanel = new QLabel(global);
    TotalRoomsPanel->setObjectName(QStringLiteral("TotalRoomsPanel"));
    TotalRoomsPanel->setToolTip(tr("Number of Game and Chat rooms entered"));
    AvailableChatRoomsCombo = new QComboBox(global);
    AvailableChatRoomsCombo->setObjectName(QStringLiteral("AvailableChatRoomsCombo"));
    AvailableChatRoomsCombo->setToolTip(tr("Available Chat Rooms"));
    panels->addWidget(UserCountPanel);
    panels->addWidget(TotalRoomsPanel);
    panels->addWidget(AvailableChatRoomsCombo, 1);
    usersColumn->addLayout(panels);
    chatRow->addLayout(usersColumn, 1);
    globalLayout->addLayout(chatRow, 1);

    // The lobby and the user rooms are the fixed tabs 0 and 1 here too; UpdateMenus treats tabs
    // from index 2 on as entered chat rooms.
    ChatControl->addTab(global, tr("Chat Lobby"));
    ChatControl->addTab(Page("UserChat"), tr("User Rooms"));
    MainSplitter->setStretchFactor(0, 3);
    MainSplitter->setStretchFactor(1, 2);
    // Runs last, when the chat controls created above exist.
    BuildChatSide();
    return sheet;
}

QWidget *TMainForm::BuildLogsSheet()
{
    auto *sheet = new QWidget;
    LogsControl = new QTabWidget(sheet);
    LogsControl->setObjectName(QStringLiteral("LogsControl"));
    (new QVBoxLayout(sheet))->addWidget(LogsControl);
    const QFont mono(QStringLiteral("Courier New"));
    // Builds one log page and stores its memo in the member passed by reference, so SystemLogMemo
    // and GameLogMemo are set as a side effect. The sheet name given here is what ShowLogs has to
    // be called with to bring that page to the front.
    auto addLog = [&](const char *sheetName, const char *caption, const char *memoName, const char *buttonName,
                      QPlainTextEdit *&memo) {
        QWidget *page = Page(sheetName);
        auto *layout = new QVBoxLayout(page);
        memo = new QPlainTextEdit(page);
        memo->setObjectName(memoName);
        memo->setReadOnly(true);
        memo->setMaximumBlockCount(kMaxMemoLines);
        memo->setFont(mono);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        layout->addWidget(memo, 1);
        QPushButton *clear = Button(page, buttonName, "&Clear", nullptr, true);
        // A copy of the pointer under its own name; the connection goes straight to the memo and
        // ends when the memo is destroyed.
        QPlainTextEdit *target = memo;
        connect(clear, &QPushButton::clicked, target, &QPlainTextEdit::clear);
        layout->addWidget(clear, 0, Qt::AlignRight);
        LogsControl->addTab(page, QString::fromUtf8(caption));
    };
    addLog("SystemLogSheet", "System", "SystemLogMemo", "btnClearSystemLog", SystemLogMemo);
    addLog("GameLogSheet", "Game", "GameLogMemo", "btnClearGameLog", GameLogMemo);
    return sheet;
}

void TMainForm::BuildTray()
{
    // The icon is created in any case but stays hidden until DisplayTrayIcon is called, which the
    // constructor does when the configuration asks for a tray icon.
    TrayIcon = new QSystemTrayIcon(FImages[1], this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    pmTrayIcon = new QMenu(this);
    pmTrayIcon->setObjectName(QStringLiteral("pmTrayIcon"));
    // The command is moved into the connection. This window is the connection's context object, so
    // the command cannot run after the window has been destroyed.
    auto add = [this](const char *name, const char *caption, std::function<void()> command) {
        QAction *a = pmTrayIcon->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [command = std::move(command)] { command(); });
        return a;
    };
    add("pmiTrayOpen", "&Open", [this] {
        FTaskbarButtonShown = true;
        RestoreMainWindow();
    });
    add("pmiTrayCheckForUpdates", "Check for &Updates...", [this] { FClient.DoUpdateCheck(false); });
    add("pmiTrayReinstallLatest", "Reinstall Latest...", [this] { FClient.DoUpdateCheck(true); });
    add("pmiTrayLeaderBoards", "Leader &Boards", [this] { FClient.ShowLeaderBoard(); });
    add("pmiTrayGameList", "&Game List", [this] { FClient.ShowGameList(); });
    add("pmiTrayServers", "&Servers", [this] { FClient.ShowServers(); });
    add("pmiTrayDonate", "Donate...", [this] { FClient.ShowDonatationSite(); });
    add("pmiTrayAbout", "&About Zulmara", [this] { FClient.ShowAbout(); });
    pmTrayIcon->addSeparator();
    add("pmiTrayExit", "E&xit", [this] { miExitClick(); });
    // The items are enabled or disabled just before the menu opens, from the state at that moment.
    connect(pmTrayIcon, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
    TrayIcon->setContextMenu(pmTrayIcon);
    connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a plain click on the icon; other kinds of activation do nothing here, and the
        // context menu is opened by Qt.
        if (reason == QSystemTrayIcon::Trigger)
            RestoreMainWindow();
    });
}

QAction *TMainForm::Action(const std::string &name) const
{
    // Calls made while the window is being built go through FindNamedChild; once the constructor
    // has set FBuilt, NamedChild is used instead. Callers test the result for null where an action
    // may be missing.
    return FBuilt ? NamedChild<QAction>(this, Q(name)) : FindNamedChild<QAction>(this, Q(name));
}

QWidget *TMainForm::ControlOrNull(const std::string &name) const { return FindNamedChild<QWidget>(this, Q(name)); }

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

void TMainForm::BuildMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Opening a menu refreshes the state of the items through UpdateMenus, so code that changes
    // the login, the profile or the tabs does not have to push the change into the menus for them
    // to be right when opened.
    auto menu = [&](const char *name, const char *caption) {
        QMenu *m = bar->addMenu(QString::fromUtf8(caption));
        m->setObjectName(name);
        connect(m, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
        return m;
    };
    // The object name is the key by which UpdateMenus, SetEnabled and SetVisible reach the item,
    // so a renamed item has to be renamed there too. An empty command makes an item that does
    // nothing when clicked.
    auto item = [this](QMenu *m, const char *name, const char *caption, std::function<void()> command) {
        QAction *a = m->addAction(QString::fromUtf8(caption));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [command = std::move(command)] {
            if (command)
                command();
        });
        return a;
    };

    QMenu *file = menu("miFile", "&File");
    item(file, "miLogin", "Log&in", [this] {
        // The window goes online only if Login succeeds and the client reports a session.
        // SetOnlineStatus comes before the default profile is loaded, because it fills the profile
        // combo box.
        if (FClient.Login("", "", true) && FClient.LoggedIn()) {
            SetOnlineStatus(true);
            FClient.LoadDefaultUserProfile();
        }
    });
    item(file, "miLogout", "L&ogout", [this] { FClient.Logout(false, "Logged out."); });
    item(file, "miSwitchUser", "Switch User", [this] {
        // The conditions run from left to right: if the logout fails, no login is started, and the
        // window is not switched to online.
        if (FClient.Logout(false, "Logged out.  Switching users.") && FClient.Login("", "", true) &&
            FClient.LoggedIn()) {
            SetOnlineStatus(true);
            FClient.LoadDefaultUserProfile();
        }
    });
    item(file, "miChangePassword", "Change &Password", [this] { FClient.ShowChangePassword(); });
    item(file, "miChangeDisplayName", "Change &Display Name", [this] { FClient.ShowChangeGlobalHandle(); });
    item(file, "miCreateAccount", "Create New &Account", [this] { FClient.ShowCreateAccount(false, nullptr); });
    item(file, "miBugReport", "&Bug Report", [this] { FClient.ShowReport(rtBug); });
    item(file, "miFeatureRequest", "&Feature Request", [this] { FClient.ShowReport(rtFeature); });
    item(file, "miViewSystemLog", "View System &Log", [this] { FClient.ShowLogs(mpSystemLog); });
    file->addSeparator();
    item(file, "miExit", "E&xit", [this] { miExitClick(); });

    QMenu *edit = menu("miEdit", "&Edit");
    item(edit, "miMyAccount", "My Account", [this] { FClient.ShowEditAccount(); });
    item(edit, "miMyGameProfiles", "My Game Profiles", [this] { FClient.ShowUserProfiles(); });
    item(edit, "miMyGames", "My Games", [this] { ShowMyGamesTab(); });
    item(edit, "miMyServers", "My Servers", [this] { FClient.ShowUserServers(); });
    item(edit, "miMyGameRooms", "My Game Rooms", [this] {
        // The filter is set first, so the lobby is entered with the user's own rooms selected.
        SetGameRoomFilterIndex(grfYours);
        EnterGameLobby();
    });
    item(edit, "miMyChatRooms", "My Chat Rooms", [this] {
        if (UserChatRoomFilter)
            UserChatRoomFilter->setCurrentIndex(2);
        ShowUserRoomsTab();
    });
    QMenu *lfg = edit->addMenu(tr("Looking for Game"));
    lfg->setObjectName(QStringLiteral("miLFG"));
    item(lfg, "miLFGClear", "Clear", [this] { FClient.ClearLFG(); });
    item(lfg, "miLFGAnything", "Anything", [this] { FClient.LFGAnything(); });
    item(lfg, "miLFGSelectGame", "Select Game", [this] { FClient.ChangeLFG(true); });
    QMenu *status = edit->addMenu(tr("Online Status"));
    status->setObjectName(QStringLiteral("miOnlineStatus"));
    // Qt flips the tick of a checkable item on a click, even when SetIdleByUser then finds nothing
    // to do. UpdateMenus sets the tick from the user's real state the next time a menu opens.
    item(status, "miActive", "&Active", [this] { SetIdleByUser(false); })->setCheckable(true);
    item(status, "miAFK", "AF&K", [this] { SetIdleByUser(true); })->setCheckable(true);
    item(edit, "miConfiguration", "&Configuration", [this] { FClient.ShowConfig(); });

    QMenu *games = menu("miGames", "&Games");
    item(games, "miLobby", "Room Browser", [this] { EnterGameLobby(); });
    QMenu *enteredRooms = games->addMenu(tr("&Entered Rooms"));
    enteredRooms->setObjectName(QStringLiteral("miEnteredGameRooms"));
    item(games, "miCreateGameRoom", "&Create Game Room",
         [this] { FClient.ShowCreateGameRoom(CurrentGameFilter(), GameFilterGames(), nullptr); });
    item(games, "miLeaveAllGameRooms", "Leave All Rooms", [this] { LeaveAllGameRooms(false, false); });
    item(games, "miLaunchGame", "Launch &Game", [this] { LaunchCurrentRoomGame(); });
    item(games, "miLeaveGameRoom", "&Leave", [this] { LeaveCurrentGameRoom(); });
    item(games, "miFindPlayers", "&Find Players", [this] { ShowFindPlayersForm(); });
    item(games, "miLeaderBoards", "Leader &Boards", [this] { FClient.ShowLeaderBoard(); });
    item(games, "miRefreshGameRooms", "&Refresh Game Rooms", [this] { RefreshGameRooms(false); });
    item(games, "miUpdateGameList", "&Update Available Game List", [this] { UpdateAvailableGameList(); });
    item(games, "miAvailableGameList", "&Available Game List", [this] { FClient.ShowGameList(); });
    item(games, "miAddOns", "Add-&Ons", [this] { FClient.ShowGameModsList(); });
    item(games, "miServers", "&Servers", [this] { FClient.ShowServers(); });
    item(games, "miViewGameLog", "&View Game Log", [this] { FClient.ShowLogs(mpGameLog); });

    QMenu *chat = menu("miChat", "&Chat");
    item(chat, "miChatLobby", "Chat Lobby", [this] {
        MainTabs->setCurrentIndex(0);
        EnterChatLobby();
    });
    QMenu *enteredChats = chat->addMenu(tr("&Entered Rooms"));
    enteredChats->setObjectName(QStringLiteral("miEnteredChatRooms"));
    item(chat, "miCreateChatRoom", "&Create Chat Room", [this] { CreateUserChatRoom(); });
    item(chat, "miUserRooms", "&User Rooms", [this] { EnterUserRooms(); });
    item(chat, "miHelpChat", "&Help", [this] { EnterChatHelp(); });
    item(chat, "miSysOpsChat", "&SysOps", [this] { EnterSysOpsChat(); });
    item(chat, "miLeaveAllChatRooms", "Leave &All Rooms", [this] { LeaveAllChatRooms(false); });
    item(chat, "miLeaveChatRoom", "&Leave", [this] { LeaveCurrentChatRoom(); });

    QMenu *community = menu("miCommunity", "Community");
    item(community, "miDiscordJoin", "Join Us On Discord", [this] { FClient.ShowDiscordJoin(); });
    item(community, "miWebsite", "ZUL Website", [this] { FClient.ShowWebsite(); });
    // The item keeps its own copy of the link's name and looks the address up when clicked. An
    // empty address opens nothing.
    for (const TOutsideLink &link : OutsideLinks())
        item(community, link.Name, link.Caption, [this, name = std::string(link.Name)] {
            const std::string url = OutsideLinkURL(name);
            if (!url.empty())
                OpenURL(url);
        });

    QMenu *help = menu("miHelp", "&Help");
    item(help, "miHelpChatRoom", "Chat Room", [this] { EnterChatHelp(); });
    item(help, "miDiscordHelp", "Discord Help Channel", [this] { FClient.ShowDiscordHelp(); });
    item(help, "miOnlineHelp", "Online Help", [this] { FClient.ShowHelp(); });
    item(help, "miCheckForUpdates", "Check for Updates...", [this] { FClient.DoUpdateCheck(false); });
    item(help, "miReinstallLatest", "Reinstall Latest...", [this] { FClient.DoUpdateCheck(true); });
    item(help, "miWhatsNew", "What's New", [this] { FClient.ShowWhatsNew(false); });
    item(help, "miChangeHistory", "Change History", [this] { FClient.ShowChangeHistory(); });
    item(help, "miEULA", "End-User License Agreement", [this] { FClient.ShowEULA(); });
    item(help, "miDonate", "Donate...", [this] { FClient.ShowDonatationSite(); });
    item(help, "miSystemInformation", "System Information", [this] { FClient.ShowSystemInfo(); });
    item(help, "miAbout", "About Zulmara", [this] { FClient.ShowAbout(); });

    BuildUserPanelMenus();
}

// BuildMenus, OutsideLinkURL and UpdateMenus walk this one list, so a new entry gets its menu
// item, its address and its enabled state without further code. Name is the item's object name and
// Key the entry read from the file. The first link has no default, so its item stays disabled
// unless the deployment names an address.
const std::vector<TMainForm::TOutsideLink> &TMainForm::OutsideLinks()
{
    // The outside projects' pages; a deployment may point them elsewhere in
    // [WebLinks] of conf/deployment.ini, or empty them to disable them.
    static const std::vector<TOutsideLink> links = {
        {"miDOSBoxDeathmatchClub", "DOSBox Deathmatch Club", "DOSBoxDeathmatchClub", ""},
        {"miDOSBoxWebsite", "DOSBox Website", "DOSBox", "https://www.dosbox.com/"},
        {"miDOSBoxStagingWebsite", "DOSBox Staging Website", "DOSBoxStaging", "https://www.dosbox-staging.org/"},
        {"miIPXWrapper", "IPXWrapper", "IPXWrapper", "https://www.solemnwarning.net/ipxwrapper/"},
        {"miDgVoodoo2", "dgVoodoo2", "dgVoodoo2", "http://dege.freeweb.hu/dgVoodoo2/"},
        {"miTeamSpeakWebsite", "TeamSpeak Website", "TeamSpeak", "https://www.teamspeak.com/"},
    };
    return links;
}

std::string TMainForm::OutsideLinkURL(const std::string &name)
{
    // Read on the first request and kept for the life of the window; a later edit of the file has
    // no effect on an open window. The program folder comes from the client when it is a
    // TZULClientVCL, otherwise from AppDir.
    if (FOutsideLinkURLs.empty()) {
        const auto *vcl = dynamic_cast<const TZULClientVCL *>(&FClient);
        TMemIniFile deployment((vcl ? vcl->ProgramDir() : AppDir()) + "conf/deployment.ini");
        for (const TOutsideLink &link : OutsideLinks())
            FOutsideLinkURLs[link.Name] =
                std::string(TrimBlanks(deployment.ReadString("WebLinks", link.Key, link.DefaultURL)));
    }
    // A name that is not in the list gives an empty string, the same answer as for a disabled
    // link.
    auto it = FOutsideLinkURLs.find(name);
    return it == FOutsideLinkURLs.end() ? std::string() : it->second;
}

void TMainForm::BuildUserPanelMenus()
{
    // On the avatar and the status icon: the AFK state.
    pmUserStatus = new QMenu(this);
    pmUserStatus->setObjectName(QStringLiteral("pmUserStatus"));
    QAction *active = pmUserStatus->addAction(tr("&Active"));
    // The names with pmi differ from those of the items in the menu bar, because Action finds an
    // item by name and UpdateMenus has to set both.
    active->setObjectName(QStringLiteral("pmiUserStatusActive"));
    active->setCheckable(true);
    connect(active, &QAction::triggered, this, [this] { SetIdleByUser(false); });
    QAction *afk = pmUserStatus->addAction(tr("AF&K"));
    afk->setObjectName(QStringLiteral("pmiUserStatusAFK"));
    afk->setCheckable(true);
    connect(afk, &QAction::triggered, this, [this] { SetIdleByUser(true); });
    connect(pmUserStatus, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
    // On the display name: its change.
    pmUserPanel = new QMenu(this);
    pmUserPanel->setObjectName(QStringLiteral("pmUserPanel"));
    QAction *handle = pmUserPanel->addAction(tr("Change &Display Name"));
    handle->setObjectName(QStringLiteral("pmiChangeDisplayName"));
    connect(handle, &QAction::triggered, this, [this] { FClient.ShowChangeGlobalHandle(); });
    connect(pmUserPanel, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
    // With this policy Qt reports a right click on the widget as a signal instead of handling it
    // in the widget, which lets a shared menu be attached from outside. The avatar and the status
    // icon use the same menu.
    auto popup = [](QWidget *w, QMenu *menu) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        PopupOnContextMenu(w, menu);
    };
    popup(UserAvatar, pmUserStatus);
    popup(OnlineStatusImage, pmUserStatus);
    popup(UserInfoLabel, pmUserPanel);
}

void TMainForm::UpdateMenus()
{
    // Recomputes the state of the items from the client, the current profile and the visible tabs,
    // and keeps nothing between calls. It runs whenever a menu is about to open and at the end of
    // SetOnlineStatus. A new item that depends on the login needs its rule here.
    const bool in = FClient.LoggedIn();
    TZULUser *user = FClient.User();
    const bool chatUp = FClient.ChatClient().Connected();
    int profileCount = 0;
    // There is no user while logged out; the count then stays 0 and the idle state false.
    if (user) {
        TKEZListLock lock(user->Profiles());
        profileCount = user->Profiles().Count();
    }
    const bool profileGames = FCurrentProfile && FCurrentProfile->GameCount() > 0;
    const bool idle = user && user->IsIdle();
    // An item that cannot be found is skipped, so a name missing from the menus does no harm.
    auto set = [this](const char *name, bool enabled) {
        if (QAction *a = Action(name))
            a->setEnabled(enabled);
    };
    set("miLogin", !in);
    set("miLogout", in);
    // These items depend on nothing but the login; items with a further condition have their own
    // line.
    for (const char *name : {"miSwitchUser", "miChangePassword", "miChangeDisplayName", "miBugReport",
                             "miFeatureRequest", "miMyAccount", "miMyGameProfiles", "miMyServers",
                             "miFindPlayers", "miLeaderBoards", "miRefreshGameRooms", "miUpdateGameList",
                             "miAvailableGameList", "miAddOns", "miServers", "pmiTrayLeaderBoards",
                             "pmiTrayGameList", "pmiTrayServers"})
        set(name, in);
    set("miMyGames", in && profileCount > 0 && FCurrentProfile);
    set("miMyGameRooms", in);
    set("miMyChatRooms", in && chatUp);
    if (auto *lfg = NamedChild<QMenu>(this, QStringLiteral("miLFG")))
        lfg->setEnabled(in && profileGames);
    set("miLFGClear", FClient.CurrentLFGOption() != lfgNone);
    set("miLFGAnything", FClient.CurrentLFGOption() != lfgAny);
    if (auto *status = NamedChild<QMenu>(this, QStringLiteral("miOnlineStatus")))
        status->setEnabled(in);
    set("miActive", idle);
    set("miAFK", !idle);
    // The tick shows the present state and only the other state can be clicked: for a user who is
    // AFK, the AFK item is ticked and greyed while Active can be chosen. The tray of the status
    // icon repeats the pattern below with the login as an extra condition.
    if (QAction *a = Action("miActive"))
        a->setChecked(!idle);
    if (QAction *a = Action("miAFK"))
        a->setChecked(idle);
    // The room browser item is offered unless the room list is already in view, which takes tab 0
    // of both the main and the room tabs.
    const bool showingRoomList = MainTabs->currentIndex() == 0 && RoomControl->currentIndex() == 0;
    set("miLobby", in && !showingRoomList);
    if (auto *entered = NamedChild<QMenu>(this, QStringLiteral("miEnteredGameRooms")))
        entered->setEnabled(!entered->actions().isEmpty());
    if (auto *entered = NamedChild<QMenu>(this, QStringLiteral("miEnteredChatRooms")))
        entered->setEnabled(!entered->actions().isEmpty());
    set("miCreateGameRoom", in && profileGames);
    set("miLeaveAllGameRooms", RoomControl->count() > 2);
    // Tabs 0 and 1 are fixed, so a current index above 1 is an entered room. With one room entered
    // there are three tabs: its index is 2, and the count above 2 enables Leave All Rooms even
    // while another tab is in front.
    const bool roomTab = MainTabs->currentIndex() == 0 && RoomControl->currentIndex() > 1;
    set("miLaunchGame", roomTab);
    set("miLeaveGameRoom", roomTab);
    const bool showingChatLobby = MainTabs->currentIndex() == 0 && ChatControl->currentIndex() == 0;
    set("miChatLobby", in && !showingChatLobby);
    set("miCreateChatRoom", in && chatUp && OwnChatRoomsBelowLimit());
    set("miHelpChat", FCurrentChatChannel != FClient.ChatChannels().GetChannel("zul-help"));
    set("miUserRooms", in && ChatControl->currentIndex() != 1);
    set("miLeaveAllChatRooms", ChatControl->count() > 2);
    set("miLeaveChatRoom", MainTabs->currentIndex() == 0 && ChatControl->currentIndex() > 1);
    set("miHelpChatRoom", chatUp);
    set("pmiUserStatusActive", in && idle);
    set("pmiUserStatusAFK", in && !idle);
    if (QAction *a = Action("pmiUserStatusActive"))
        a->setChecked(in && !idle);
    if (QAction *a = Action("pmiUserStatusAFK"))
        a->setChecked(in && idle);
    set("pmiChangeDisplayName", in);
    // A web page the deployment names no address for stays disabled.
    const TZULClient::TZULWebLinks &links = FClient.WebLinks();
    set("miDiscordJoin", !links.DiscordJoin.empty());
    set("miWebsite", !links.Website.empty());
    set("miDiscordHelp", !links.DiscordHelp.empty());
    set("miOnlineHelp", !links.Help.empty());
    set("miDonate", !links.Donation.empty());
    set("pmiTrayDonate", !links.Donation.empty());
    // Asks for the addresses through OutsideLinkURL, so the first call of UpdateMenus is also what
    // reads the deployment file.
    for (const TOutsideLink &link : OutsideLinks())
        set(link.Name, !OutsideLinkURL(link.Name).empty());
}

// ---------------------------------------------------------------------------
// Showing, hiding, closing, the tray
// ---------------------------------------------------------------------------

void TMainForm::Show()
{
    show();
    ShowApplicationButtonUnlessTray();
}

// The flag is added to the present state, so the other state flags are kept.
void TMainForm::Maximize() { setWindowState(windowState() | Qt::WindowMaximized); }

void TMainForm::ShowApplicationButtonUnlessTray()
{
    // Started minimised with a tray icon configured, the program does not mark its taskbar button
    // as shown; RestoreMainWindow does that when the window is opened from the tray.
    if (FClient.StartMinimized() && FClient.Config().EnableSystemTrayIcon)
        return;
    FTaskbarButtonShown = true;
}

void TMainForm::ApplicationMinimize()
{
    // With the tray icon the window leaves the taskbar; the icon brings it
    // back. A desktop without a tray keeps the minimised window, or the
    // player would have no way back to a running client.
    if (FClient.Config().EnableSystemTrayIcon && TrayAvailable()) {
        FTaskbarButtonShown = false;
        hide();
    }
}

void TMainForm::RestoreMainWindow()
{
    FTaskbarButtonShown = true;
    // Only the minimised flag is removed, so a window that was maximised comes back maximised. The
    // window may also be hidden by ApplicationMinimize, which is why show follows.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Minimising by the user and the minimising done in closeEvent both arrive here, so both end
    // up in the tray when one is in use.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
        ApplicationMinimize();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    const TZULClientConfig &cfg = FClient.Config();
    // With MinimizeOnClose set, a click on the title bar's close button only minimises the window.
    // The exit commands and the end of the desktop session set FCloseFromMenu first, and that
    // makes the close a real one.
    const bool real = !cfg.MinimizeOnClose || FCloseFromMenu;
    if (!real) {
        event->ignore();
        setWindowState(windowState() | Qt::WindowMinimized);
        return;
    }
    if (FClient.NumGamesRunning() > 0) {
        if (!Confirm("A game is running.  Are you sure you want to exit?")) {
            event->ignore();
            // The user stayed, so the exit request is forgotten; otherwise the next click on the
            // close button would count as an exit in spite of MinimizeOnClose.
            FCloseFromMenu = false;
            return;
        }
        FClient.ShutdownRunningGame(true);
    }
    event->accept();
    // A further close event is accepted but does not log out and terminate a second time.
    if (FClosing)
        return;
    FClosing = true;
    FClient.Logout(true, "Shutdown.");
    // The message loop ends; the client core saves the window's place.
    FClient.Terminate();
}

void TMainForm::miExitClick()
{
    FCloseFromMenu = true;
    // close gives false when closeEvent ignored the event, for example because the user kept a
    // running game. The flag is then taken back.
    if (!close())
        FCloseFromMenu = false;
}

// Marks the close that follows as real. Without it, a window with MinimizeOnClose would ignore the
// close and minimise itself while the session is ending.
void TMainForm::QueryEndSession() { FCloseFromMenu = true; }

bool TMainForm::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Passing false withdraws the mark when the session does not end after all, and the close button
// minimises again.
void TMainForm::EndSession(bool ending) { FCloseFromMenu = ending; }

void TMainForm::DisplayTrayIcon()
{
    TrayIcon->setToolTip(QString::fromUtf8(kAppTitle));
    TrayIcon->show();
    FTrayIconShown = true;
}

void TMainForm::DeleteTrayIcon()
{
    if (TrayIcon)
        TrayIcon->hide();
    FTrayIconShown = false;
}

bool TMainForm::Confirm(const std::string &text)
{
    // Escape or closing the box counts as No, so the answer is true only for an explicit Yes.
    return QMessageBox::question(this, windowTitle(), Q(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TMainForm::ExecuteUserGameCustomDialog(QDialog &dialog) { dialog.exec(); }

int TMainForm::ConfirmYesNoCancel(const std::string &text)
{
    // Cancel is the preset button and also the result when the box is closed, so an answer given
    // by accident changes nothing in LeaveConfigurationTab.
    return QMessageBox::question(this, windowTitle(), Q(text),
                                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
}

void TMainForm::OpenURL(const std::string &url) { OpenURLInDesktop(url); }

// ---------------------------------------------------------------------------
// Size and place
// ---------------------------------------------------------------------------

TZULWindowGeometry TMainForm::Geometry() const
{
    TZULWindowGeometry g;
    // For a maximised or minimised window this is the place it returns to, which is the one worth
    // saving. Where Qt has no valid normal geometry the current one is used.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    g.Width = r.width();
    g.Height = r.height();
    g.Top = r.top();
    g.Left = r.left();
    // Measured as the height of the lower pane, the same quantity that ApplyWindowSize passes back
    // to the splitter.
    g.SplitterPosition = BottomPanel->height();
    // The panes of a hidden window may not have been laid out, so the position loaded at the start
    // is reported in place of their present height.
    if (!isVisible() && FSavedSplitterPosition > 0)
        g.SplitterPosition = FSavedSplitterPosition;
    return g;
}

void TMainForm::SetSize(int width, int height) { resize(width, height); }

void TMainForm::SetMinimumSize(int width, int height) { setMinimumSize(width, height); }

// ---------------------------------------------------------------------------
// Logs, user panel, status panels
// ---------------------------------------------------------------------------

void TMainForm::SetDebugMode(bool on)
{
    if (DebugMode)
        DebugMode->setChecked(on);
}

// Replaces what the page shows, while AppendSystemLog adds to it. The line limit holds here too:
// of a text with 6000 lines the last 5000 stay.
void TMainForm::LoadSystemLog(const std::string &text) { SystemLogMemo->setPlainText(Q(text)); }

void TMainForm::AppendSystemLog(const std::string &line) { AppendLineFollowing(SystemLogMemo, Q(line)); }

void TMainForm::AppendGameLog(const std::string &line) { AppendLineFollowing(GameLogMemo, Q(line)); }

void TMainForm::ShowLogs(const std::string &sheet)
{
    // Brings the outer page to the front first, then the log inside it. If the sheet is not found,
    // the log page last shown stays in view.
    ShowMainTab("MainLogsSheet");
    if (QWidget *page = Control(sheet))
        LogsControl->setCurrentWidget(page);
}

void TMainForm::ShowMainTab(const std::string &sheet)
{
    if (QWidget *page = Control(sheet)) {
        // The index is -1 for a control that is not a main page. Hidden tabs are refused as well,
        // so a request for the Servers page does nothing while SetMainTabs has it hidden.
        const int index = MainTabs->indexOf(page);
        if (index >= 0 && MainTabs->isTabVisible(index))
            MainTabs->setCurrentIndex(index);
    }
}

std::string TMainForm::MainTabHintAt(const QPoint &pos) const
{
    // The position is in the tab bar's own coordinates; beside the tabs the index is -1 and the
    // hint empty.
    const int index = MainTabs->tabBar()->tabAt(pos);
    return index >= 0 ? S(MainTabs->tabToolTip(index)) : std::string();
}

void TMainForm::SetUserInfo(const std::string &text, const std::string &hint)
{
    UserInfoLabel->setText(Q(text));
    UserInfoLabel->setToolTip(Q(hint));
}

// Values outside the gauge's range are drawn to its ends: 130 shows 100 and -5 shows 0.
void TMainForm::SetXPProgress(int percent) { UserXPGauge->setValue(std::clamp(percent, 0, 100)); }

void TMainForm::SetDisplayName(const std::string &displayName)
{
    // The argument decides only whether a name is shown; the text itself is read from the client's
    // account, which therefore has to hold the new name before this is called.
    UserInfoLabel->setText(displayName.empty() ? QString() : Q(FClient.Account().DisplayName()));
}

void TMainForm::SetAvatar(const std::string &avatarFilename)
{
    // The old picture goes first, so it does not stay on display when the new file cannot be
    // loaded. An empty name just clears it, which is how SetOnlineStatus uses it after a logout.
    UserAvatar->clear();
    if (avatarFilename.empty())
        return;
    // The name comes from the service: one file inside the avatars folder.
    QPixmap picture;
    // A name with a slash, such as a/b.png, is not looked up at all and ends in the same message
    // as a file that cannot be read.
    const bool plainName = avatarFilename.find('/') == std::string::npos && avatarFilename != "." &&
                           avatarFilename != "..";
    if (!plainName || !picture.load(Q(FClient.AvatarsPath() + avatarFilename))) {
        ErrorBox("Avatar image appears to be corrupt.\nPlease correct the image or select a different image.");
        return;
    }
    // The picture is fitted into the 48 by 48 label without distortion: one of 96 by 48 becomes 48
    // by 24.
    UserAvatar->setPixmap(picture.scaled(UserAvatar->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TMainForm::SetMainTabs(bool enable)
{
    // Read before the tabs change, because Qt may move the current index as soon as the current
    // tab is disabled or hidden.
    const int shown = MainTabs->currentIndex();
    MainTabs->setTabEnabled(0, enable);
    // These are the pages from Servers to Account in the table of BuildLayout. The lobby at 0 is
    // disabled but stays visible, and the logs and the configuration are not touched.
    for (int i = 1; i <= 6; ++i)
        MainTabs->setTabVisible(i, enable);
    // Disabling or hiding the current tab makes the tab row pick another
    // one: logged out, a window that showed a tab of the session shows the
    // lobby.
    if (!enable && shown <= 6)
        MainTabs->setCurrentIndex(0);
}

int TMainForm::ImageIndex(const QLabel *image)
{
    // Reads back the number that ChangeIcon stored on the label; -1 means no label or no icon set
    // through ChangeIcon yet.
    const QVariant v = image ? image->property("imageIndex") : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

QTreeWidget *TMainForm::BuildInfoList(QWidget *panel, const char *name, const char *hideName,
                                      void (TMainForm::*hide)())
{
    auto *list = new QTreeWidget(panel);
    list->setObjectName(QString::fromUtf8(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({tr("Item"), tr("Value")});
    list->setColumnWidth(0, 85);
    list->setColumnWidth(1, 100);
    // With this policy Qt builds the list's context menu from the actions added to the list, so
    // adding the Hide action below is enough. The method to call is passed as a member pointer and
    // run on this window.
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *hideItem = new QAction(tr("&Hide"), list);
    hideItem->setObjectName(QString::fromUtf8(hideName));
    connect(hideItem, &QAction::triggered, this, [this, hide] { (this->*hide)(); });
    list->addAction(hideItem);
    (new QVBoxLayout(panel))->addWidget(list);
    return list;
}

void TMainForm::ChangeIcon(QLabel *image, const std::vector<QIcon> &imageList, int iconIndex)
{
    // A number outside the list leaves the present icon and its stored number as they are.
    if (!image || iconIndex < 0 || static_cast<size_t>(iconIndex) >= imageList.size())
        return;
    image->setPixmap(imageList[static_cast<size_t>(iconIndex)].pixmap(16, 16));
    // A pixmap does not tell which icon it came from, so the number is kept on the label for
    // ImageIndex.
    image->setProperty("imageIndex", iconIndex);
}

void TMainForm::SetLobbyStatusToOffline()
{
    ChangeIcon(RoomStatusImage, FImages, 2);
    RoomStatusImage->setToolTip(tr("Chat room is not ready"));
}

void TMainForm::SetStatusPanelMessage(const std::string &msg) { FClient.UpdateStatus(msg, StatusBar()); }

void TMainForm::SetUserCountPanelStatus(int count)
{
    // Zero and negative counts leave the panel empty instead of showing a number; SetOnlineStatus
    // passes 0 to clear it.
    if (count == 1)
        UserCountPanel->setText(tr("1 Online"));
    else if (count > 1)
        UserCountPanel->setText(Q(FormatCount(count) + " Online"));
    else
        UserCountPanel->clear();
    // Draws the panel at once instead of waiting for the event loop to come round.
    UserCountPanel->repaint();
}

void TMainForm::UpdateTotalRoomsPanel(int total, int max)
{
    // The core counts its channels less the lobby; none joined is 0, not -1.
    TotalRoomsPanel->setText(Q(fmt::sprintf("%d / %d", std::max(total, 0), std::max(max, 0))));
    TotalRoomsPanel->repaint();
}

void TMainForm::ClearAvailableChatRooms()
{
    AvailableChatRoomsCombo->clear();
    // Entry 0 is a caption and not a room. The box stays disabled until
    // SetAvailableChatRoomsEnabled switches it on.
    AvailableChatRoomsCombo->addItem(tr("[Chat Rooms]"));
    AvailableChatRoomsCombo->setCurrentIndex(0);
    AvailableChatRoomsCombo->setEnabled(false);
}

void TMainForm::LobbyNotice(const std::string &text)
{
    FClient.DisplayChatMessage(this, TZULClient::ChatNotice(text), true, cmNormal);
}

void TMainForm::AddChatLine(const std::string &line) { AppendLineFollowing(ChatMemo, Q(line)); }

void TMainForm::SetLobbyControlsEnabled(bool enabled)
{
    SetGameRoomPanelsEnabled(enabled);
    ChatInput->setEnabled(enabled);
    for (const char *name : {"btnLobbyRoomUsers", "btnLobbyFriends", "btnHelpChatroom"})
        if (QWidget *w = Control(name))
            w->setEnabled(enabled);
}

void TMainForm::SetAvailableChatRoomsEnabled(bool enabled) { AvailableChatRoomsCombo->setEnabled(enabled); }

void TMainForm::SetSysOpsChatVisible(bool visible)
{
    if (QAction *sysops = Action("miSysOpsChat"))
        sysops->setVisible(visible);
}

void TMainForm::ShowBalloonHint(const std::string &title, const std::string &msg)
{
    // Without a tray the desktop's notification service shows it.
    if (FTrayIconShown && TrayAvailable())
        TrayIcon->showMessage(Q(title), Q(msg), QSystemTrayIcon::Information);
    else
        ShowDesktopNotification(Q(title), Q(msg));
}

// ---------------------------------------------------------------------------
// Online and offline
// ---------------------------------------------------------------------------

void TMainForm::SetOnlineStatus(bool online)
{
    // Hidden on both changes of state; after a login it has to be shown again through
    // SetSysOpsChatVisible.
    if (QAction *sysops = Action("miSysOpsChat"))
        sysops->setVisible(false);
    ClearAvailableChatRooms();
    SetLobbyStatusToOffline();
    // When going offline this also brings the lobby to the front if a page of the session was
    // open.
    SetMainTabs(online);
    ChatSetOnlineStatus(online);

    auto enable = [this](const char *name, bool value) {
        if (QWidget *w = Control(name))
            w->setEnabled(value);
    };
    if (online) {
        SetDisplayName(FClient.Account().DisplayName());
        SetAvatar(FClient.Account().AvatarFilename());
        // Login and Logout exclude each other. The two actions are used without a null test, so
        // BuildMenus must have run before this method is called.
        Action("miLogin")->setEnabled(false);
        Action("miLogout")->setEnabled(true);
        ChangeIcon(OnlineStatusImage, FImages, 1);
        OnlineStatusImage->setToolTip(tr("Online"));
        FillUserProfilesCombo();
        int profileCount = 0;
        if (TZULUser *user = FClient.User()) {
            TKEZListLock lock(user->Profiles());
            profileCount = user->Profiles().Count();
        }
        // One profile is enough to enable the combo box, but changing needs a second one: with a
        // count of 1 the box is enabled and btnChangeProfile is not.
        UserProfiles->setEnabled(profileCount > 0);
        enable("btnChangeProfile", profileCount > 1);
        // After a wake-up the flag is still set, so the chat with the notices about sleep and
        // resume is kept. An ordinary login starts with an empty chat.
        if (!FClient.SuspendedLoggedIn())
            ChatMemo->clear();
        ChatInput->clear();
        ChatInput->setEnabled(true);
        for (const char *name : {"btnLobbyRoomUsers", "btnLobbyFriends", "btnHelpChatroom"})
            enable(name, true);
        if (TZULUser *user = FClient.User())
            FClient.UpdateUserXP(nullptr, user->Level(), user->XP(), user->XPLow(), user->XPHigh(), true);
        ChatControl->setCurrentIndex(0);
        // No chat connection is started from here while the client is still loading.
        if (!FClient.Loading())
            FClient.ConnectToChatServer();
    } else {
        SetDisplayName("");
        SetAvatar("");
        Action("miLogin")->setEnabled(true);
        Action("miLogout")->setEnabled(false);
        ChangeIcon(OnlineStatusImage, FImages, 0);
        OnlineStatusImage->setToolTip(tr("Offline"));
        ClearUserProfilesCombo();
        ClearMyGamesList();
        UserProfiles->setEnabled(false);
        enable("btnChangeProfile", false);
        // Dropped before UpdateMenus runs below, so the items that need a profile with games are
        // disabled.
        FCurrentProfile.reset();
        FStatusBarView->SetPanelText(0, "");
        ChatInput->clear();
        ChatInput->setEnabled(false);
        SetUserCountPanelStatus(0);
        FClient.UpdateUserXP(nullptr, -1, 0, 0, 0, true);
        TotalRoomsPanel->clear();
        for (const char *name : {"btnLobbyRoomUsers", "btnLobbyFriends", "btnHelpChatroom"})
            enable(name, false);
        ChatControl->setCurrentIndex(0);
    }
    // Shared by both branches: the server filter follows the login directly.
    for (const char *name : {"ServerFilterLabel", "ServerFilter"})
        enable(name, online);
    SetGameRoomsOnlineStatus(online);
    // Comes last because the rules read the login, the profile and the tabs that were changed
    // above.
    UpdateMenus();
}

// ---------------------------------------------------------------------------
// AFK
// ---------------------------------------------------------------------------

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonDblClick:
        // The filter sees double clicks on other widgets too, so the target is compared first. The
        // avatar label has no click signal of its own, which is why this is done here.
        if (watched == UserAvatar && FClient.LoggedIn())
            FClient.ShowEditAccount();
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        // Input reaches several objects on its way; count it once, at its
        // window.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            CheckIdleStatus();
        break;
    default:
        break;
    }
    // The event is passed on after it has been looked at, so counting activity does not take input
    // away from its target.
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::JoinIdleWorker()
{
    // A finished thread is still joinable until it is joined, and assigning to or destroying a
    // joinable std::thread ends the program. Hence this runs before a new worker is started and in
    // the destructor.
    if (FIdleWorker.joinable())
        FIdleWorker.join();
}

void TMainForm::CheckIdleStatus()
{
    if (!FClient.LoggedIn())
        return;
    TZULUser *user = FClient.User();
    // Input ends an AFK state only if it was set automatically; one the user chose stays until
    // Active is chosen. FUpdatingIdleStatus keeps further key presses from starting another worker
    // while the first change is still under way.
    if (user && user->IsIdle() && user->WasAutoIdled() && !FUpdatingIdleStatus) {
        FUpdatingIdleStatus = true;
        // FIdleWorker may still hold the thread of an earlier change and has to be joined before
        // it is assigned.
        JoinIdleWorker();
        // Runs on its own thread, so the key press or click does not wait for the client's update.
        // The last argument tells UpdateIdleStatus that it is not on the GUI thread.
        FIdleWorker = std::thread([this] { UpdateIdleStatus(false, true, true); });
        return;
    }
    // Also reached while a change is under way or the user is AFK by choice; the input then just
    // restarts the idle count.
    FClient.IdleTimeout().ResetCounter();
}

void TMainForm::UpdateIdleStatus(bool isIdle, bool wasAuto, bool isAsync)
{
    // The client decides first; if it returns false, the icon and the chat stay as they are.
    if (!FClient.UpdateIdleStatus(isIdle, wasAuto))
        return;
    // Qt widgets may be touched only on the GUI thread, so the worker queues an event that carries
    // the new state. Guarded covers the case that the window is gone when the event arrives. Calls
    // from the GUI thread update the display directly.
    if (isAsync)
        QueueGUIEvent(std::make_unique<TZULUpdateOnlineStatusEvent>(
            Guarded([this](TKEZGUIEvent &event) { Handle_UpdateOnlineStatus(event); }), isIdle));
    else
        UpdateOnlineStatus(isIdle);
}

void TMainForm::Handle_UpdateOnlineStatus(TKEZGUIEvent &event)
{
    // The cast relies on UpdateIdleStatus, which pairs this handler with a
    // TZULUpdateOnlineStatusEvent. The handler must not be given to an event of another type.
    UpdateOnlineStatus(static_cast<TZULUpdateOnlineStatusEvent &>(event).IsIdle());
}

void TMainForm::UpdateOnlineStatus(bool isIdle)
{
    if (isIdle) {
        ChangeIcon(OnlineStatusImage, FImages, 2);
        OnlineStatusImage->setToolTip(tr("AFK"));
        LobbyNotice("You are now AFK");
    } else {
        ChangeIcon(OnlineStatusImage, FImages, 1);
        OnlineStatusImage->setToolTip(tr("Online"));
        LobbyNotice("You are no longer AFK");
    }
    // Cleared once the display matches the new state; from here on CheckIdleStatus may start
    // another worker.
    FUpdatingIdleStatus = false;
}

void TMainForm::SetIdleByUser(bool isIdle)
{
    TZULUser *user = FClient.User();
    // Choosing the state the user is already in does nothing and writes no second notice. The
    // first false marks the state as the user's own choice, so CheckIdleStatus does not lift an
    // AFK set here on the next key press.
    if (user && user->IsIdle() != isIdle)
        UpdateIdleStatus(isIdle, false, false);
}

// ---------------------------------------------------------------------------
// Sleep and wake-up
// ---------------------------------------------------------------------------

void TMainForm::PrepareForSleep(bool start) { PowerBroadcast(start); }

void TMainForm::PowerBroadcast(bool suspending)
{
    if (suspending) {
        // A user who was logged out before the sleep is not marked, so no login is tried on
        // waking.
        if (!FClient.LoggedIn())
            return;
        // The mark has to be set while still logged in: after the logout below it is what tells a
        // wake-up that a session was interrupted.
        FClient.SetSuspendedLoggedIn(true);
        LobbyNotice("Your PC has suspended, logging out...");
        FClient.Logout(false, "PC went to sleep.");
        return;
    }
    // Both conditions are needed: a session that exists already is left alone, and without the
    // mark there was none to restore.
    if (!FClient.LoggedIn() && FClient.SuspendedLoggedIn()) {
        LobbyNotice("Your PC has resumed, logging in...");
        const std::string username = FClient.Account().Username();
        const std::string password = FClient.Account().Password();
        try {
            // SetOnlineStatus runs in here while the mark is still set, and that is how it knows
            // to keep the chat.
            if (FClient.Login(username, password, true) && FClient.LoggedIn()) {
                SetOnlineStatus(true);
                FClient.LoadDefaultUserProfile();
            }
        } catch (const std::exception &e) {
            LobbyNotice(e.what());
            // The failed login is reported in the lobby and the second attempt is queued as an
            // event, so it does not run inside this exception handler. Guarded drops it if the
            // window is gone by then.
            QueueGUIEvent(std::make_unique<TKEZGUIEvent>(Guarded([this](TKEZGUIEvent &) { RetryLogin(); })));
        }
    }
    // Cleared only after the login attempt, because SetOnlineStatus reads it during that attempt.
    FClient.SetSuspendedLoggedIn(false);
}

void TMainForm::RetryLogin()
{
    try {
        // Uses the stored user name with an empty password, unlike the first attempt, which passes
        // the stored password. A second failure ends as a notice in the lobby and is not retried.
        if (FClient.Login(FClient.Account().Username(), "", true) && FClient.LoggedIn()) {
            SetOnlineStatus(true);
            FClient.LoadDefaultUserProfile();
        }
    } catch (const std::exception &e) {
        LobbyNotice(e.what());
    }
}

// ---------------------------------------------------------------------------
// Controls by name
// ---------------------------------------------------------------------------

void TMainForm::SetCaption(const std::string &caption) { setWindowTitle(Q(caption)); }

void TMainForm::SetChecked(const std::string &name, bool value)
{
    if (auto *box = Control<QCheckBox>(name)) {
        // A value set by the program must not run the handlers meant for a click by the user.
        QSignalBlocker block(box);
        box->setChecked(value);
    }
}

bool TMainForm::Checked(const std::string &name) const
{
    auto *box = Control<QCheckBox>(name);
    // A check box that is not found counts as unchecked.
    return box && box->isChecked();
}

void TMainForm::SetText(const std::string &name, const std::string &text)
{
    // Handled apart so that the rule of ShowMainTab applies and a hidden tab is not brought to the
    // front.
    if (name == "MainTabs") {
        ShowMainTab(text);
        return;
    }
    QWidget *w = Control(name);
    // The kind of control decides what the text means. For a tab widget it is the object name of
    // the page to show, and for the others it is the content.
    if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        if (QWidget *page = Control(text))
            tabs->setCurrentWidget(page);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        edit->setText(Q(text));
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        label->setText(Q(text));
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        memo->setPlainText(Q(text));
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // findText gives -1 when no entry matches, so an unknown text leaves the combo box without
        // a selection.
        combo->setCurrentIndex(combo->findText(Q(text)));
    }
}

std::string TMainForm::Text(const std::string &name) const
{
    QWidget *w = Control(name);
    // The counterpart of SetText: for tabs it returns the object name of the current page and not
    // its caption, so the result can be passed back to SetText.
    if (auto *tabs = qobject_cast<QTabWidget *>(w))
        return tabs->currentWidget() ? S(tabs->currentWidget()->objectName()) : std::string();
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return S(edit->text());
    if (auto *label = qobject_cast<QLabel *>(w))
        return S(label->text());
    if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
        return S(memo->toPlainText());
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return S(combo->currentText());
    return {};
}

void TMainForm::SetItems(const std::string &name, TZULViewItems items)
{
    QWidget *w = Control(name);
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // Clearing and filling would otherwise report a change of selection for steps in between.
        // Since signals are blocked, the caller has to run the matching handler if one is needed,
        // for example through RunHandler.
        QSignalBlocker block(combo);
        combo->clear();
        // The items were passed by value, so their objects can be moved into the control without
        // touching the caller's list.
        for (TZULViewItem &item : items)
            combo->addItem(Q(item.Text), QVariant::fromValue(std::move(item.Object)));
        combo->setCurrentIndex(-1);
    } else if (auto *list = qobject_cast<QTreeWidget *>(w)) {
        QSignalBlocker block(list);
        list->clear();
        for (TZULViewItem &item : items) {
            auto *row = new QTreeWidgetItem(list);
            row->setText(0, Q(item.Text));
            // Column 0 holds the main text, so the sub items are shifted by one: SubItems[0] goes
            // to column 1.
            for (size_t i = 0; i < item.SubItems.size(); ++i)
                row->setText(static_cast<int>(i) + 1, Q(item.SubItems[i]));
            // Stored in column 0 under UserRole, the place from which Items reads it.
            row->setData(0, Qt::UserRole, QVariant::fromValue(std::move(item.Object)));
            row->setSelected(item.Selected);
        }
        list->setCurrentItem(nullptr);
    }
}

TZULViewItems TMainForm::Items(const std::string &name) const
{
    TZULViewItems out;
    QWidget *w = Control(name);
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        for (int i = 0; i < combo->count(); ++i)
            out.push_back({S(combo->itemText(i)), {}, combo->itemData(i).value<std::any>()});
    } else if (auto *list = qobject_cast<QTreeWidget *>(w)) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = list->topLevelItem(i);
            TZULViewItem item{S(row->text(0)), {}, row->data(0, Qt::UserRole).value<std::any>()};
            // Read up to the number of columns and not up to the number of sub items given. A row
            // filled with one sub item in a list of four columns comes back with three, the last
            // two empty.
            for (int c = 1; c < list->columnCount(); ++c)
                item.SubItems.push_back(S(row->text(c)));
            item.Selected = row->isSelected();
            out.push_back(std::move(item));
        }
    }
    return out;
}

void TMainForm::SetItemIndex(const std::string &name, int index)
{
    QWidget *w = Control(name);
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        QSignalBlocker block(combo);
        // An index outside the entries, for example 5 in a box of 3, clears the selection.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    } else if (auto *list = qobject_cast<QTreeWidget *>(w)) {
        QSignalBlocker block(list);
        list->clearSelection();
        // topLevelItem gives null past the end, so an index that is too large clears the selection
        // just like a negative one.
        QTreeWidgetItem *row = index >= 0 ? list->topLevelItem(index) : nullptr;
        list->setCurrentItem(row);
        if (row)
            row->setSelected(true);
    } else if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
        // Signals are not blocked for tabs, unlike the two cases above, so handlers such as
        // MainTabsChange run as they do for a click.
        tabs->setCurrentIndex(index);
    }
}

int TMainForm::ItemIndex(const std::string &name) const
{
    QWidget *w = Control(name);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return combo->currentIndex();
    if (auto *list = qobject_cast<QTreeWidget *>(w)) {
        const QList<QTreeWidgetItem *> selected = list->selectedItems();
        // Goes by the selected rows and not by the current one; with several selected, the first
        // in Qt's list counts, and with none the result is -1.
        return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
    }
    if (auto *tabs = qobject_cast<QTabWidget *>(w))
        return tabs->currentIndex();
    return -1;
}

void TMainForm::SetEnabled(const std::string &name, bool value)
{
    // Widgets are tried before menu actions, so a widget wins if both have the name. A QMenu is
    // itself a widget, so names such as miLFG are found by the first test. An unknown name is
    // ignored.
    if (QWidget *w = ControlOrNull(name))
        w->setEnabled(value);
    else if (QAction *a = Action(name))
        a->setEnabled(value);
}

bool TMainForm::Enabled(const std::string &name) const
{
    // Qt also reports a widget as disabled when a parent is, so this can be false right after
    // SetEnabled set the control itself to true.
    if (QWidget *w = ControlOrNull(name))
        return w->isEnabled();
    if (QAction *a = Action(name))
        return a->isEnabled();
    return false;
}

void TMainForm::SetVisible(const std::string &name, bool value)
{
    // Uses the same order of lookup as SetEnabled. Showing a control inside a hidden page makes it
    // visible once that page is shown.
    if (QWidget *w = ControlOrNull(name))
        w->setVisible(value);
    else if (QAction *a = Action(name))
        a->setVisible(value);
}

bool TMainForm::Visible(const std::string &name) const
{
    // Whether the control itself is shown, whatever its window does.
    if (QWidget *w = ControlOrNull(name))
        return !w->isHidden();
    if (QAction *a = Action(name))
        return a->isVisible();
    return false;
}

void TMainForm::RunHandler(const std::string &handler)
{
    // Lets a handler be run by name, for instance after SetItems or SetItemIndex, which change a
    // control with its signals blocked. Names not listed here are passed to RunProfilesHandler.
    if (handler == "UserProfilesChange")
        UserProfilesChange();
    else if (handler == "MyGamesChange")
        MyGamesChange();
    else if (handler == "GameListViewSelectItem")
        GameListViewSelectItem();
    else if (handler == "GameModsSelectItem")
        GameModsSelectItem();
    else
        RunProfilesHandler(handler);
}

// Only stores the profile; the menus and lists that depend on it are not refreshed here.
void TMainForm::SetCurrentProfile(std::shared_ptr<TZULUserProfile> profile) { FCurrentProfile = std::move(profile); }

} // namespace zul
