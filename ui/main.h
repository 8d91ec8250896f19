// The program's main window: the lobby with its game room and chat pages,
// My Games, the other main tabs, the menus, the status bar and the tray icon.
// The client core drives it through the life-cycle view and the games view;
// the tabs of the rooms, chat, servers, add-ons, leader boards, account and
// configuration parts are pages that their own code fills.
//
// TMainForm lives in ui/main.cpp (the window, menus, status bar, tray, the
// life-cycle view) and one file a part: main_rooms.cpp, main_chat.cpp and
// main_chat_players.cpp (players, invitations, friends, private chats),
// main_mygames.cpp, main_profiles.cpp, main_addons.cpp,
// main_leaderboards.cpp, main_gamelist.cpp and main_servers.cpp.
#pragma once

#include "core/client.h"
#include "core/clientviews.h"
#include "service/clienttypes_events.h"
#include "ui/controllookup.h"
#include "ui/listsort.h"

#include <QIcon>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaType>

#include <any>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// List and combo entries carry the record they stand for.
Q_DECLARE_METATYPE(std::any)

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace zul {

class TAccountPage;
class TConfigPages;
class TDownloadProgressForm;
class TKEZHTTPCli;
class TDOSBoxPageRules;
class TMainForm;
class TChatRoomForm;
class TFriendsForm;
class TChatUserListWidget;
class TUserChatRoomForm;

// The main status bar: panel 0 the active game profile, panel 1 the status
// texts.
class TMainStatusBar : public TStatusBarView {
public:
    explicit TMainStatusBar(QStatusBar *bar);
    void SetPanelText(int panel, const std::string &text) override;
    void SetSimpleText(const std::string &text) override;
    void Repaint() override;
    std::string PanelText(int panel) const;

private:
    QStatusBar *FBar;
    QLabel *FPanels[2];
};

// A line edit the presentation operations can reach as a view (the chat
// input's grey hint).
class TViewLineEdit : public QLineEdit, public TZULView {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
};

class TMainForm : public QMainWindow, public TZULMainView {
    Q_OBJECT

public:
    explicit TMainForm(TZULClient &client, QWidget *parent = nullptr);
    ~TMainForm() override;
    TMainForm(const TMainForm &) = delete;
    TMainForm &operator=(const TMainForm &) = delete;

    // The client's main window when it is one of these; null otherwise.
    static TMainForm *Of(TZULClient &client);

    TZULClient &Client() { return FClient; }

    // --- What the life cycle needs of the window ---------------------------
    void SetDebugMode(bool on) override;
    void SetOnlineStatus(bool online) override;
    void UpdateIdleStatus(bool isIdle, bool wasAuto, bool isAsync) override;
    TStatusBarView *StatusBar() override { return FStatusBarView.get(); }
    void LoadSystemLog(const std::string &text) override;
    void AppendSystemLog(const std::string &line) override;
    void AppendGameLog(const std::string &line) override;
    void Maximize() override;
    void Show() override;
    void ClickExit() override { miExitClick(); }
    TZULWindowGeometry Geometry() const override;
    void SetSize(int width, int height) override;
    void SetMinimumSize(int width, int height) override;
    void DisplayTrayIcon() override;
    void DeleteTrayIcon() override;
    TZULView *FriendsWindow() override;
    void SetUserInfo(const std::string &text, const std::string &hint) override;
    void SetXPProgress(int percent) override;
    void SetUserGameXPRow(int userGameId, const std::string &level, const std::string &xp) override;

    // --- Controls by name (the games view) ----------------------------------
    void SetCaption(const std::string &caption) override;
    void SetChecked(const std::string &name, bool value) override;
    bool Checked(const std::string &name) const override;
    void SetText(const std::string &name, const std::string &text) override;
    std::string Text(const std::string &name) const override;
    void SetItems(const std::string &name, TZULViewItems items) override;
    TZULViewItems Items(const std::string &name) const override;
    void SetItemIndex(const std::string &name, int index) override;
    int ItemIndex(const std::string &name) const override;
    void SetEnabled(const std::string &name, bool value) override;
    bool Enabled(const std::string &name) const override;
    void SetVisible(const std::string &name, bool value) override;
    bool Visible(const std::string &name) const override;
    void RunHandler(const std::string &handler) override;
    std::shared_ptr<TZULUserProfile> CurrentProfile() const override { return FCurrentProfile; }
    void SetCurrentProfile(std::shared_ptr<TZULUserProfile> profile) override;
    std::shared_ptr<TZULUserGame> CurrentUserGame() const override { return FCurrentUserGame; }
    TUserGameInfoType CurrentUserGameInfoType() const override { return FCurrentUserGameInfoType; }
    void SetCurrentUserGameInfoType(TUserGameInfoType type) override { FCurrentUserGameInfoType = type; }

    // --- The lobby's chat side -------------------------------------------------
    void AddChatLine(const std::string &line) override;
    bool Visible() const override { return isVisible(); }
    void SetLobbyControlsEnabled(bool enabled) override;
    void SetAvailableChatRoomsEnabled(bool enabled) override;
    void SetSysOpsChatVisible(bool visible) override;
    void EnterChatLobby() override;
    void ShowBalloonHint(const std::string &title, const std::string &msg) override;

    // --- The window as a whole -----------------------------------------------
    // Empty: clears the user label; otherwise shows the account's display
    // name.
    void SetDisplayName(const std::string &displayName) override;
    // Loads the avatar from the client's avatars folder; empty clears it.
    void SetAvatar(const std::string &avatarFilename);
    // Enables the lobby and shows or hides the tabs that need a login.
    void SetMainTabs(bool enable);
    void SetLobbyStatusToOffline() override;
    void SetStatusPanelMessage(const std::string &msg) override;
    // Copies icon iconIndex of the list into the image label.
    void ChangeIcon(QLabel *image, const std::vector<QIcon> &imageList, int iconIndex);
    // The "Item"/"Value" list of an information panel, filling the panel,
    // with a "&Hide" item (hideName) in its context menu that calls hide.
    QTreeWidget *BuildInfoList(QWidget *panel, const char *name, const char *hideName, void (TMainForm::*hide)());
    void SetUserCountPanelStatus(int count) override;
    void UpdateTotalRoomsPanel(int total, int max) override;
    // Resets the available chat rooms box to its one item.
    void ClearAvailableChatRooms() override;
    // File > Exit and tray > Exit: the next close is a real one.
    void miExitClick();
    // Brings the window back from the tray or the taskbar.
    void RestoreMainWindow();
    // The desktop session ends: closing is not turned into minimising.
    void QueryEndSession();
    void EndSession(bool ending);
    // The machine goes to sleep (true) or wakes up (false).
    void PowerBroadcast(bool suspending);
    // On user input: back from an automatic AFK, or the idle count reset.
    void CheckIdleStatus();
    // The menu items "Active" and "AFK".
    void SetIdleByUser(bool isIdle);
    // Shows a page of the logs tab ("SystemLogSheet", "GameLogSheet").
    void ShowLogs(const std::string &sheet);
    // Makes a main tab the active one, by its sheet name.
    void ShowMainTab(const std::string &sheet);
    // The hint a main tab shows under the mouse at pos of the tab row;
    // empty off the tabs.
    std::string MainTabHintAt(const QPoint &pos) const;
    bool CloseFromMenu() const { return FCloseFromMenu; }
    bool TrayIconShown() const { return FTrayIconShown; }
    bool TaskbarButtonShown() const { return FTaskbarButtonShown; }
    // The image index a status label shows (-1: none).
    static int ImageIndex(const QLabel *image);
    const std::vector<QIcon> &Images() const { return FImages; }
    // The configuration and account tabs.
    TConfigPages *ConfigPages() const { return FConfigPages; }

    // --- My Games ---------------------------------------------------------------
    void UserProfilesChange();
    void FillUserProfilesCombo();
    void ClearUserProfilesCombo();
    void FillMyGamesList();
    void ClearMyGamesList();
    void ShowMyGamesTab();
    bool AddGame(int gameId);
    void EditSelectedGame();
    void DeleteSelectedGame();
    void RefreshSelectedGame();
    void OpenSelectedGameWebsite();
    void ShowSelectedGameCustom();
    void RunGame(bool toPrompt, std::shared_ptr<TZULUserGame> userGame);
    void RunGameSetup(std::shared_ptr<TZULUserGame> userGame, bool mapperMode);
    void LauncherComplete(void *sender, const std::shared_ptr<TZULGameRoom> &room, uint8_t returnCode,
                          const std::string &returnMsg);
    void GameRoomSetupLauncherComplete(void *sender, const std::shared_ptr<TZULGameRoom> &room,
                                       uint8_t returnCode, const std::string &returnMsg);
    // True when the panel was hidden.
    bool ToggleUserGameInfoPanel(TUserGameInfoType infoType);
    void HideUserGameInfo();
    void btnUserGameInfoClick();
    void MyGamesChange();
    void MyGamesColumnClick(int column);
    void MyGamesDblClick();

    // --- Available game list ----------------------------------------------------
    void MainAvailableGameListSheetShow();
    void HandleAvailableGameListShow();
    void FillAvailableGameList(bool clearCache);
    void UpdateAvailableGameList();
    void AddSelectedListedGame();
    void ShowSelectedListedGamePlayers();
    void OpenSelectedListedGameWebsite();
    void GameListViewSelectItem();
    void GameListViewColumnClick(int column);
    void GameListViewDblClick();

    // A widget of the window by its name, or null (a missed name is
    // recorded, see ui/controllookup.h).
    template <class T = QWidget>
    T *Control(const std::string &name) const
    {
        // While the window is being built its pages join it one by one.
        return FBuilt ? NamedChild<T>(this, QString::fromStdString(name))
                      : FindNamedChild<T>(this, QString::fromStdString(name));
    }
    QAction *Action(const std::string &name) const;
    // The control for a name that may be an action's instead: null, with
    // nothing recorded (the callers then ask Action(), which records a name
    // that is neither).
    QWidget *ControlOrNull(const std::string &name) const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // A question with Yes and No; true for Yes.
    virtual bool Confirm(const std::string &text);
    // Whether the desktop shows tray icons (tests replace it).
    virtual bool TrayAvailable() const;
    // Shows the add-on choice of a user game modally (tests replace it).
    virtual void ExecuteUserGameCustomDialog(QDialog &dialog);
    // A question with Yes, No and Cancel: QMessageBox::Yes, No or Cancel.
    virtual int ConfirmYesNoCancel(const std::string &text);
    // Opens a web address in the desktop's browser.
    virtual void OpenURL(const std::string &url);
    void ErrorBox(const std::string &text) { FClient.ShowMessageDlg(text, mtError); }
    void InfoBox(const std::string &text) { FClient.ShowMessageDlg(text, mtInformation); }

private slots:
    void PrepareForSleep(bool start);

private:
    void BuildLayout();
    void BuildUserPanelMenus();
    // A Community menu item for an outside project's web page.
    struct TOutsideLink {
        const char *Name;
        const char *Caption;
        const char *Key;        // in [WebLinks]
        const char *DefaultURL; // without a deployment's own
    };
    static const std::vector<TOutsideLink> &OutsideLinks();
    std::string OutsideLinkURL(const std::string &name);
    void MainTabsChange(int index);
    // Leaving the configuration tab with unsaved changes asks first; false
    // keeps the tab.
    bool LeaveConfigurationTab();
    QWidget *BuildLobbySheet();
    QWidget *BuildGamesSheet();
    QWidget *BuildGameListSheet();
    QWidget *BuildLogsSheet();
    void BuildMenus();
    void BuildTray();
    void UpdateMenus();
    void ApplyWindowSize();
    void ApplicationMinimize();
    void ShowApplicationButtonUnlessTray();
    void UpdateOnlineStatus(bool isIdle);
    void Handle_UpdateOnlineStatus(TKEZGUIEvent &event);
    void RetryLogin();
    void LobbyNotice(const std::string &text);
    void JoinIdleWorker();
    // Queued work that does nothing once the window is gone.
    TKEZGUIEventHandler Guarded(std::function<void(TKEZGUIEvent &)> handler);

    void AddMyGamesItem(const std::shared_ptr<TZULUserGame> &userGame, bool added);
    void WriteMyGamesItem(QTreeWidgetItem *item, const TZULUserGame &userGame, bool added);
    QTreeWidgetItem *SelectedMyGamesItem() const;
    void EnableRunButtons(const TZULUserGame *userGame);
    // A run of a user game (the selected one when null) through start.
    void StartRun(std::shared_ptr<TZULUserGame> userGame,
                  const std::function<bool(const std::shared_ptr<TZULUserGame> &,
                                           const TZULClientLauncherCompleteEvent &)> &start);
    void SortMyGames();
    void SortGameList();

    TZULClient &FClient;
    std::shared_ptr<TMainForm *> FAlive;
    bool FCloseFromMenu = false;
    bool FClosing = false;
    bool FTrayIconShown = false;
    bool FTaskbarButtonShown = true;
    bool FPowerRegistered = false;
    int FSavedSplitterPosition = 0;
    // The profile whose games MyGames lists (0: none).
    int FListedProfileID = 0;
    std::atomic<bool> FUpdatingIdleStatus{false};
    std::thread FIdleWorker;
    std::vector<QIcon> FImages;
    // Set once every page of the window is in place.
    bool FBuilt = false;
    TConfigPages *FConfigPages = nullptr;
    TAccountPage *FAccountPage = nullptr;
    // The main tab shown before the current one (leaving the configuration).
    int FMainTabIndex = 0;

    std::shared_ptr<TZULUserProfile> FCurrentProfile;
    std::shared_ptr<TZULUserGame> FCurrentUserGame;
    TUserGameInfoType FCurrentUserGameInfoType = gitSettings;
    int FCurrentUserGameColumnIndex = 0;
    TKEZListViewSortDirection FCurrentUserGameSortDir = sdAsc;
    int FGameListCurrentColumnIndex = 0;
    TKEZListViewSortDirection FGameListCurrentColumnSortDir = sdAsc;

    QTabWidget *MainTabs = nullptr;
    QTabWidget *RoomControl = nullptr;
    QTabWidget *ChatControl = nullptr;
    QSplitter *MainSplitter = nullptr;
    QWidget *BottomPanel = nullptr;
    QStatusBar *MainStatusBar = nullptr;
    std::unique_ptr<TMainStatusBar> FStatusBarView;
    QSystemTrayIcon *TrayIcon = nullptr;
    QMenu *pmTrayIcon = nullptr;
    QMenu *pmUserStatus = nullptr;
    QMenu *pmUserPanel = nullptr;
    std::map<std::string, std::string> FOutsideLinkURLs;
    QLabel *UserAvatar = nullptr;
    QLabel *OnlineStatusImage = nullptr;
    QLabel *UserInfoLabel = nullptr;
    QProgressBar *UserXPGauge = nullptr;
    QPlainTextEdit *ChatMemo = nullptr;
    TViewLineEdit *ChatInput = nullptr;
    QLabel *RoomStatusImage = nullptr;
    QTreeWidget *UserListView = nullptr;
    QLabel *UserCountPanel = nullptr;
    QLabel *TotalRoomsPanel = nullptr;
    QComboBox *AvailableChatRoomsCombo = nullptr;
    QPlainTextEdit *SystemLogMemo = nullptr;
    QPlainTextEdit *GameLogMemo = nullptr;
    QTabWidget *LogsControl = nullptr;
    QComboBox *UserProfiles = nullptr;
    QTreeWidget *MyGames = nullptr;
    QWidget *UserGameInfoPanel = nullptr;
    QTreeWidget *UserGameInfo = nullptr;
    QCheckBox *DebugMode = nullptr;
    QTreeWidget *GameListView = nullptr;
    QComboBox *GameType = nullptr;
    QComboBox *Genre = nullptr;
    QComboBox *Relay = nullptr;
    QLabel *SupportedCountLabel = nullptr;
    QLabel *NotSupportedCountLabel = nullptr;

    // ======================================================================
    // Lobby "Game Rooms" page, room tabs and entered rooms (main_rooms.cpp)
    // ======================================================================
public:
    // Fills the lobby's "Game Rooms" page (made by the lobby's layout).
    void BuildGameRoomsSheet(QWidget *sheet);
    // A room request handed over by a second start of the program.
    void HandleGameRoomEvent(TZULGameRoomEvent &event);

    // The room list's filter, in the order of its box.
    enum TGameRoomFilter { grfAll = 0, grfAllMyGames = 1, grfAvailable = 2, grfYours = 3, grfYourServers = 4 };

    // --- What the client core reaches (rooms and chat views) ----------------
    TZULListView *GameRoomList() override;
    TZULListView *RoomInfo() override;
    bool RoomInfoPanelVisible() const override;
    void SetRoomInfoButtons(bool info, bool options, bool mods, bool players) override;
    std::vector<std::shared_ptr<TZULGame>> GameFilterGames() const override;
    std::vector<std::shared_ptr<TZULGame>> FilterGames() const override { return GameFilterGames(); }
    std::shared_ptr<TZULGameRoom> CurrentGameRoom() const override { return FCurrentGameRoom; }
    void ShowPage(TZULMainPage page) override;
    // Enters the room (asks to add its game or to switch profiles when the
    // active profile lacks it); an entered room's tab is only activated.
    void EnterGameRoom(const std::shared_ptr<TZULGameRoom> &room, bool doLaunch) override;
    void AddGameRoomToList(const std::shared_ptr<TZULGameRoom> &room) override;
    void UpdateGameRoomItem(const std::shared_ptr<TZULGameRoom> &room) override;
    // room null: the room of the active room tab.
    void LeaveGameRoom(const std::shared_ptr<TZULGameRoom> &room) override;
    void RefreshGameRooms() override { RefreshGameRooms(false); }

    // --- The room list ------------------------------------------------------
    void RefreshGameRooms(bool leaveRooms);
    void FillGameRoomList();
    void ClearGameRoomList();
    void FillGameFilterCombo();
    void GameRoomFilterChange();
    void GameFilterChange();
    void GameRoomListViewChange();
    void GameRoomListViewColumnClick(int column);
    void ToggleGameRoomInfoPanel(TZULClient::TGameRoomInfoType infoType);
    void HideGameRoomInfo();
    void EnterSelectedGameRoom();
    void PingSelectedGameRoom();
    void DeleteSelectedGameRoom(bool noConfirm);
    // After the servers were pinged: the rooms on servers take their pings.
    void UpdateGameRoomPings();
    std::shared_ptr<TZULGameRoom> SelectedGameRoom() const { return FSelectedGameRoom; }
    std::shared_ptr<TZULGame> CurrentGameFilter() const { return FCurrentGameFilter; }
    TZULClient::TGameRoomInfoType CurrentRoomInfoType() const { return FCurrentRoomInfoType; }

    // --- Room tabs ------------------------------------------------------------
    void LeaveCurrentGameRoom();
    void LeaveAllGameRooms(bool toLobby, bool disconnecting);
    // Frees every room tab (and its window) without leaving anything.
    void FreeGameRoomTabs();
    // The window of the room tab for that room ID, or null (the room window,
    // ui/dialogs/gameroom.h).
    class TGameRoomForm *FindGameRoomForm(const std::string &roomId) const;
    void EnterGameLobby();
    // page: 0 the room list, 1 My Games.
    void ShowGameRoomsTab(int page);
    void ActivateGameRoomTab(QWidget *sheet);
    void CheckGameRoomMenuItem(TGameRoomForm *form);
    void RoomControlChange(int index);
    void LaunchCurrentRoomGame();
    void UpdateGameRoomTabButtons();
    // The room filter set as if chosen in its box.
    void SetGameRoomFilterIndex(int index);
    // The logged-in or logged-out state of the room list and the room tabs.
    void SetGameRoomsOnlineStatus(bool online);
    // The room list's panels, enabled once the chat server welcomed us.
    void SetGameRoomPanelsEnabled(bool enabled);
    // The profile switch dialog; with a room, the room is fetched again
    // afterwards.
    void ShowSwitchProfileForm(const std::shared_ptr<TZULGameRoom> &room);
    // The room editor for the game selected in My Games.
    void CreateRoomFromSelectedGame();
    // The launcher's completion of a room launch started in a room window.
    void GameRoomLauncherComplete(void *sender, const std::shared_ptr<TZULGameRoom> &room, uint8_t returnCode,
                                  const std::string &returnMsg);

private:
    class TGameRoomListModel;
    TGameRoomForm *RoomWindowOf(const TZULGameRoom &room) const;
    TGameRoomForm *RoomTabForm(int index) const;
    void WireGameRoomForm(TGameRoomForm &form);
    void AttachGameRoomForm(TGameRoomForm &form, const std::shared_ptr<TZULGameRoom> &room, bool doLaunch);
    // Frees a room tab with its window and menu item; the room forgets it.
    void FreeGameRoomTab(TGameRoomForm *form);
    void DeleteGameRoom(const std::shared_ptr<TZULGameRoom> &room, bool noConfirm);
    void WriteGameRoomRow(QTreeWidgetItem *row, const TZULListItem &item);
    bool PassesGameRoomFilters(const TZULGameRoom &room) const;
    int UserProfileCount() const;

    // The receiver of the page's widget signals: freed with the window's
    // members, before its widgets go.
    std::shared_ptr<QObject> FRoomsContext;
    std::shared_ptr<TGameRoomListModel> FGameRoomList;
    std::shared_ptr<TGameRoomListModel> FRoomInfo;
    std::shared_ptr<TZULGameRoom> FSelectedGameRoom;
    std::shared_ptr<TZULGameRoom> FCurrentGameRoom;
    std::shared_ptr<TZULGame> FCurrentGameFilter;
    TGameRoomFilter FCurrentGameRoomFilter = grfAll;
    TZULClient::TGameRoomInfoType FCurrentRoomInfoType = TZULClient::ritInfo;
    int FCurrentGameRoomColumnIndex = 1;
    TKEZListViewSortDirection FCurrentGameRoomSortDir = sdAsc;
    QTreeWidget *GameRoomListView = nullptr;
    QTreeWidget *RoomInfoList = nullptr;
    QWidget *GameRoomInfoPanel = nullptr;
    QComboBox *GameRoomFilterBox = nullptr;
    QComboBox *GameFilterBox = nullptr;
    QMenu *pmGameRooms = nullptr;
    // The radio group of the rooms' items under Games > "&Entered Rooms".
    QActionGroup *FGameRoomMenuGroup = nullptr;

public:
    // (rooms page: end)

    // ======================================================================
    // Lobby chat, chat room tabs, players, invitations, friends and private
    // chats (main_chat.cpp)
    // ======================================================================
public:
    // Wires the chat side of the lobby once the layout is built.
    void BuildChatSide();

    // --- What the client core drives (the lobby is this window's channel) ---
    TZULChatUserListView *UserList() override;
    void SetRoomStatus(int imageIndex, const std::string &hint) override;
    std::shared_ptr<TChatChannel> CurrentChatChannel() const override { return FCurrentChatChannel; }
    void SetSysOpsChatChannel(const std::shared_ptr<TChatChannel> &channel) override { SysOpsChatChannel = channel; }
    void SetUserChatRoomControls(bool enable) override;
    void RefreshUserChatRooms(bool goToUserChatRooms) override;
    TZULListItemView *UserChatRoomItem(const TZULUserChatRoom &room) override;
    void AddAvailableChatRoom(const std::shared_ptr<TChatChannel> &channel) override;
    void DisableGameRoomChat() override;
    void RejoinGameRoomChat() override;
    void EnterChatRoom(const std::shared_ptr<TChatChannel> &chatChannel, bool switchTo, bool isAutoJoin,
                       const std::string &key, const std::string &invitedBy) override;
    // chatChannel null: the channel of the chat tab shown.
    void LeaveChatRoom(const std::shared_ptr<TChatChannel> &chatChannel, bool notify) override;
    void LeaveAllChatRooms(bool disconnecting) override;
    bool CheckUserInChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &chatChannel) const override;
    bool CheckUserInPrivateChatSession(const std::string &nick) const override;
    TZULChatWindowView *OpenPrivateSessionWindow(const std::string &nick, const std::shared_ptr<TChatChannel> &channel,
                                                 bool switchTo) override;
    void ClosePrivateSessionWindow(const std::string &nick) override;

    // --- Chat tabs, the fixed channels and the user chat rooms ---------------
    void EnterChatHelp();
    void EnterSysOpsChat();
    void EnterUserRooms();
    void ShowUserRoomsTab();
    void LeaveCurrentChatRoom();
    void FillUserChatRoomList();
    void AddUserChatRoomItem(const std::shared_ptr<TZULUserChatRoom> &room);
    void ClearUserChatRoomList();
    void CreateUserChatRoom();
    void EditUserChatRoom(const std::shared_ptr<TZULUserChatRoom> &room);
    void EditCurrentUserChatRoom();
    void DeleteSelectedUserChatRoom();
    void EnterSelectedUserChatRoom();
    bool CheckUserChatRoomIsYourRoom(const std::shared_ptr<TChatChannel> &chatChannel) const;
    // Only pages 0 ("Chat Lobby") and 1 ("User Rooms").
    void ActivateChatLobbyTab(int page);
    void UpdateChatRoomButtons();
    // Frees every chat tab without leaving its channel.
    void FreeChatRoomTabs();
    void UserChatRoomFilterChange(int index);
    void UserChatRoomsColumnClick(int column);
    void UserChatRoomsChange();
    // The lobby chat input's Enter.
    void ChatInputEnter();
    // The chat room windows of the chat tabs, in tab order.
    std::vector<TChatRoomForm *> ChatRoomForms() const;
    TChatRoomForm *ChatRoomFormOf(const std::shared_ptr<TChatChannel> &chatChannel) const;
    std::shared_ptr<TZULUserChatRoom> SelectedUserChatRoom() const { return FSelectedUserChatRoom; }
    // The user chat room dialog, modal; true for OK.
    virtual bool ExecuteUserChatRoomDialog(TUserChatRoomForm &form);

    // The commands on a player list (the lobby's, a room or chat window's,
    // the friends, player search and game users windows). A list's
    // candidate is its current row: the nickname is the row's text of
    // column 0, its state image index (0 offline, 1 online, 2 AFK) the
    // row's kPlayerImageRole data (ui/dialogs/chatuserlist.h).
    // chatChannel / room null: the current chat room / game room.
    bool CheckSelectedUserForChatRoomInvite(QTreeWidget *listView, bool checkOnlineStatus,
                                            std::shared_ptr<TChatChannel> chatChannel = nullptr);
    bool CheckSelectedUserForFriendInvite(QTreeWidget *listView, bool checkOnlineStatus);
    bool CheckSelectedUserForGameRoomInvite(QTreeWidget *listView, bool checkOnlineStatus,
                                            std::shared_ptr<TZULGameRoom> room = nullptr);
    bool CheckSelectedUserForGameRoomInviteMenu(QMenu *menuItem, QTreeWidget *listView, bool checkOnlineStatus);
    bool CheckSelectedUserForKick(QTreeWidget *listView);
    bool CheckSelectedUserForPrivateChat(QTreeWidget *listView, bool checkOnlineStatus);
    bool CheckUserInGameRoom(const std::string &nick, const std::shared_ptr<TZULGameRoom> &room) const;
    void SendGameRoomInvite(QTreeWidget *listView, std::shared_ptr<TZULGameRoom> room = nullptr);
    void SendChatRoomInvite(QTreeWidget *listView, std::shared_ptr<TChatChannel> chatChannel = nullptr);
    void SendFriendInvite(QTreeWidget *listView);
    void StartPrivateChatSession(QTreeWidget *listView);
    // Fills the two invitation sub-menus for the list's current row.
    void SetupInviteSubItems(QMenu *gameMenu, QMenu *chatMenu, QTreeWidget *listView, bool checkOnlineStatus);
    // The lobby player popup, brought up to date as when it opens.
    void UpdateLobbyUsersPopup();
    // Asks, then ends the friendship with the list's current row.
    void DeleteFriend(QTreeWidget *listView);
    void NotifyFriendRemoved(const std::string &nick);
    void LoadFriendList();
    void ClearFriendList();
    // Docks the friends window into a sheet or panel.
    void DockFriendsForm(QWidget *parent);
    void ShowFindPlayersForm();
    // The friends window's list, as the client core fills it; null while
    // there is no friends window.
    TZULFriendsView *FriendsListView();

protected:
    // The chat side's part of going online or offline, and of the window's
    // end (the channels let go of the windows).
    void ChatSetOnlineStatus(bool online);
    void DetachChatWindows();

private:
    class TUserChatRoomItemView;
    void ChatControlChange(int index);
    void ActivateChatRoomTab(TChatRoomForm *form, bool switchTo, bool isAutoJoin);
    void CheckChatRoomMenuItem(TChatRoomForm *form);
    void SetChatPage(int index);
    void WireChatRoomForm(TChatRoomForm &form);
    // Frees a chat tab's window and its menu item; the channel lets go of it.
    void FreeChatRoomTab(TChatRoomForm *form);
    std::string ChannelKeyOf(const std::shared_ptr<TChatChannel> &chatChannel) const;
    std::shared_ptr<TChatChannel> AvailableChatRoomAt(int index) const;
    void ResetAvailableChatRoomIfCurrent(const std::shared_ptr<TChatChannel> &chatChannel);
    QTreeWidgetItem *UserChatRoomRow(int64_t id) const;
    void SortUserChatRooms();
    // The candidate of a player list: false when there is no current row.
    static bool Candidate(QTreeWidget *listView, std::string &nick, int &image);
    bool IsOwnNick(const std::string &nick) const;
    QMenu *EnteredChatRoomsMenu() const;
    // Whether the user may make another chat room of their own.
    bool OwnChatRoomsBelowLimit() const;

    std::shared_ptr<TChatChannel> FCurrentChatChannel;
    std::shared_ptr<TChatChannel> SysOpsChatChannel;
    std::shared_ptr<TZULUserChatRoom> FSelectedUserChatRoom;
    int FCurrentChatRoomFilter = 1;
    int FCurrentChatRoomColumnIndex = 0;
    TKEZListViewSortDirection FCurrentChatRoomSortDir = sdAsc;
    bool FChatTabChanging = false;
    QActionGroup *FChatRoomMenuGroup = nullptr;
    // Shared so the window's destructor needs no complete type.
    std::shared_ptr<TUserChatRoomItemView> FUserChatRoomItemView;
    TChatUserListWidget *FLobbyUsers = nullptr;
    QTreeWidget *UserChatRooms = nullptr;
    QComboBox *UserChatRoomFilter = nullptr;
    QMenu *pmUserChatRooms = nullptr;
    QMenu *pmLobbyUsers = nullptr;
    QMenu *pmiInvitetoGameRoom = nullptr;
    QMenu *pmiInvitetoChatRoom = nullptr;
    QTabWidget *LobbyUsersControl = nullptr;
    // The friends window, docked in the lobby's "Friends" sheet or in the
    // shown chat room window's; it lives as long as this window.
    TFriendsForm *FFriendsForm = nullptr;

public:
    // (chat page: end)

    // ======================================================================
    // "Game Profiles" tab (main_profiles.cpp)
    // ======================================================================
public:
    void BuildGameProfilesSheet(QWidget *sheet);

    // The tab is shown: the filling is queued so the sheet is painted first.
    void MainGameProfilesSheetShow();
    void HandleGameProfilesShow();
    // The profile chosen in "ProfilesUserProfiles" is shown.
    void ProfilesUserProfilesChange();
    void BeginAddGameProfile();
    void BeginEditGameProfile();
    void btnGameProfilesSaveClick();
    void btnGameProfilesCancelClick();
    void btnGameProfilesDeleteClick();
    void btnGameProfilesResetClick();
    void btnGameProfilesSetDefaultClick();
    void btnGameProfilesSwitchToClick();
    // The items "Add" and "Edit" of the My Games profile box's menu.
    void pmiAddUserGameProfileClick();
    void pmiEditUserGameProfileClick();
    // The editing controls of the DOSBox pages follow the mode.
    void UpdateProfileControlStates(bool enabled);
    void ResetProfileDOSBoxSettings();
    void SelectBaseGamePathBtnClick();
    void SelectCDImagePathBtnClick();
    // The first check that refuses a save, as its message; empty when every
    // check passed.
    std::string CheckGameProfile() const;
    // The profile record of the page; false with the message when a port
    // is not a whole number.
    bool BuildGameProfileRecord(TKEZData &rec, std::string &error) const;

    TDataMode ProfilesDataMode() const { return FProfilesDataMode; }
    std::shared_ptr<TZULUserProfile> ProfilesCurrentProfile() const { return FProfilesCurrentProfile; }
    std::shared_ptr<TZULUserProfile> ProfilesSelectedProfile() const { return FProfilesSelectedProfile; }

    // Track bars and the texts the page splits itself.
    void SetPosition(const std::string &name, int position) override;
    int Position(const std::string &name) const override;
    void SetSelEnd(const std::string &name, int position) override;
    void SetProperty(const std::string &name, const std::string &value) override;
    std::string Property(const std::string &name) const override;

    // The folder and file pickers of the page (tests replace them): the
    // chosen path, or the start folder (a folder) or empty (a file) when
    // cancelled.
    std::function<std::string(const std::string &start)> OnPickDirectory;
    std::function<std::string(const std::string &title, const std::string &filter, const std::string &start)>
        OnPickFile;

private:
    // A handler of the page run by name; false when it is none of its.
    bool RunProfilesHandler(const std::string &handler);
    // Picks a folder from start; a folder other than start goes into edit.
    void PickProfileDirectoryInto(const std::string &edit, const std::string &start);
    void SetMainProfileControlsEnabled(bool enabled);
    void SetProfileCommands(bool add, bool edit, bool del, bool save, bool cancel, bool reset);
    // The item of a profile in a profile combo; -1 when not listed.
    static int ProfileItem(QComboBox *combo, const std::shared_ptr<TZULUserProfile> &profile);
    static std::shared_ptr<TZULUserProfile> ProfileAt(QComboBox *combo, int index);
    void AddProfileItem(QComboBox *combo, const std::shared_ptr<TZULUserProfile> &profile);
    void EnableChangeProfileButton();

    TDataMode FProfilesDataMode = dmNone;
    std::shared_ptr<TZULUserProfile> FProfilesCurrentProfile;
    std::shared_ptr<TZULUserProfile> FProfilesPrevProfile;
    std::shared_ptr<TZULUserProfile> FProfilesSelectedProfile;
    bool FProfilesLoading = false;
    // The DOSBox value lists hold their items after the first opening.
    bool FProfilesFilled = false;
    std::unique_ptr<TDOSBoxSettings> FProfilesNoSettings;
    // Shared so the window's destructor needs no complete type.
    std::shared_ptr<TDOSBoxPageRules> FProfileRules;
    QWidget *MainGameProfilesSheet = nullptr;
    QComboBox *ProfilesUserProfiles = nullptr;

public:
    // (profiles page: end)

    // ======================================================================
    // "Game Add-Ons" tab (main_addons.cpp) and "Leader Boards" tab
    // (main_leaderboards.cpp)
    // ======================================================================
public:
    void BuildAddOnsSheet(QWidget *sheet);
    void BuildLeaderBoardsSheet(QWidget *sheet);

    // --- Game add-ons -----------------------------------------------------------
    // How a list row is drawn.
    struct TListItemLook {
        bool Bold = false;
        TColor FontColor = 0;
    };
    // The tab is shown: the game list is built (again) after the page is
    // painted when it is empty, or when the restriction setting or the
    // active profile changed since it was built.
    void MainAddOnsSheetShow();
    void HandleAddOnsShow();
    void HandleAddOnsReload();
    // The catalogue games that take add-ons; each game's add-on list is
    // emptied so that its first selection fetches it again.
    void FillAddOnGameList();
    void ReloadAddOnGameList();
    void GameRefreshBtnClick();
    // Drops the add-on rows whose add-on is gone from the game's list.
    void RemoveStaleAddOnItems();
    void ResetAddOnView(bool disable);
    // Lists the game's add-ons; reload (or an empty list) fetches them.
    void RefreshAddOns(QTreeWidgetItem *gameItem, bool reload);
    void FillAddOnList(TKEZData *customObjects);
    void AddAddOn();
    void EditSelectedAddOn();
    void DeleteSelectedAddOn();
    void DownloadAddOns();
    void DeleteLocalAddOnFiles();
    void RateSelectedAddOn();
    void ShowAddOnReviews();
    void OpenAddOnLocalFolder();
    void ReloadAddOnList();
    void RebuildCacheBtnClick();
    void OnDownloadProgressMax(TKEZHTTPCli &sender);
    void OnDownloadProgress(TKEZHTTPCli &sender, int64_t length);
    void OnCacheBuildProgress(TZULClient &sender, int index, int count, TKEZData &data);
    void GameListSelectItem();
    void GameModsSelectItem();
    void GameModsColumnClick(int column);
    void GameModsDblClick();
    // The looks of a row from the record it carries.
    TListItemLook GameListCustomDrawItem(const TKEZData *record) const;
    TListItemLook GameModsCustomDrawItem(const TKEZData *record) const;
    // The game of the selected "GameList" row, or null.
    std::shared_ptr<TZULGame> SelectedAddOnGame() const;
    // The progress window of a download, a local deletion or a cache
    // rebuild; null otherwise.
    TDownloadProgressForm *ProgressForm() const { return FProgressForm; }
    // Runs with each label the progress window shows (tests and logs).
    std::function<void(const std::string &)> OnProgressLabel;

    // --- Leader boards ----------------------------------------------------------
    void MainLeaderBoardsSheetShow();
    void HandleLeaderboardsShow();
    void FillLeaderboardGameFilter();
    void RefreshLeaderboards();
    void RenumberLeaderboardRanks(QTreeWidget *list);
    void LeaderboardGameFilterChange() { RefreshLeaderboards(); }
    void LeaderboardCountriesChange() { RefreshLeaderboards(); }
    void btnLeaderboardRefreshClick() { RefreshLeaderboards(); }
    void MPStatsColumnClick(int column);
    void SPStatsColumnClick(int column);
    // The My Games toolbar's statistics buttons.
    void btnUserGameSPStatsClick();
    void btnUserGameMPStatsClick();

private:
    void SetAddOnFiltersEnabled(bool enabled);
    void SetAddOnCommandEnabled(const char *button, bool enabled);
    void ShowAddOnProgress(const std::string &caption);
    void SetAddOnProgressLabel(const std::string &text);
    void CloseAddOnProgress();
    bool AddOnPassesFilters(TKEZData &gameMod, const TZULGame &game);
    void SortGameMods();
    // The add-on records of the selected rows, in list order (with
    // downloadedOnly only those marked downloaded, when several are
    // selected).
    std::vector<std::string> SelectedAddOnIDs(bool downloadedOnly) const;
    // The first selected add-on's record in the selected game's list (the
    // game in game), or null.
    TKEZData *SelectedAddOn(std::shared_ptr<TZULGame> &game) const;
    // The My Games panel with the user's statistics of that kind, or closed
    // when it shows them already.
    void ShowUserGameStats(TUserGameInfoType infoType);
    void MarkAddOnItem(const TZULGame &game, const std::string &id, bool downloaded);
    void SortLeaderboard(QTreeWidget *list, bool multiplayer);
    // -1, 0 or 1 (the first row after the second when the sort column's
    // direction is 1).
    int CompareLeaderboardRows(QTreeWidgetItem *item1, QTreeWidgetItem *item2, bool multiplayer);
    void LeaderboardColumnClick(QTreeWidget *list, bool multiplayer, int column);

    bool FGettingMods = false;
    int FModListColumnIndex = 0;
    TKEZListViewSortDirection FModListSortDir = sdAsc;
    bool FModRestrictList = false;
    std::shared_ptr<TZULUserProfile> FModSelectedProfile;
    TDownloadProgressForm *FProgressForm = nullptr;
    QTreeWidget *GameList = nullptr;
    QTreeWidget *GameMods = nullptr;

    int32_t FCurrentMPColumnIndex = -1;
    int32_t FCurrentSPColumnIndex = -1;
    int FCurrentMPSortDir = 1;
    int FCurrentSPSortDir = 1;
    QComboBox *LeaderboardGameFilter = nullptr;
    QComboBox *LeaderboardCountries = nullptr;
    QTreeWidget *MPStats = nullptr;
    QTreeWidget *SPStats = nullptr;

public:
    // (add-ons page: end)

    // ======================================================================
    // "Servers" tab (main_servers.cpp)
    // ======================================================================
public:
    void BuildServersSheet(QWidget *sheet);

    // What the client core drives on this tab.
    TZULListView *ServerList() override;
    TZULListView *ServerInfo() override;
    int CurrentServerFilter() const override { return FCurrentServerFilter; }
    // Shows the filter in the filter box and runs its change.
    void SetServerFilter(int index) override;
    void SetPingButtonsEnabled(bool enabled) override;
    // The per-server buttons and menu items for server (null: none).
    void UpdateServerControls(const std::shared_ptr<clienttypes::TZULServer> &server) override;
    // On the ping thread: they only queue GUI events.
    void PingComplete(const std::shared_ptr<clienttypes::TZULServer> &server) override;
    void PingAllComplete() override;

    // The tab's commands.
    void ServerFilterChange();
    void RefreshServers(bool reload);
    void PingAllServers();
    void PingSelectedServer();
    void RefreshSelectedServer();
    void AddServer();
    void EditSelectedServer();
    // confirmed: the first question was already answered.
    void RestartSelectedServer(bool confirmed);
    void StartSelectedServer();
    void StopSelectedServer();
    // Asks question (unless null), runs change on the selected server's row
    // and shows the server as it then is.
    void ChangeSelectedServer(const char *question, void (TZULClient::*change)(TZULListItem &, TZULListView *));
    void DeleteSelectedServer();
    void ShowSelectedServerStats();
    void CreateGameRoomOnServer();
    void ToggleServerInfo();
    void HideServerInfo();
    void ServerListColumnClick(int column);
    int ServerListCompare(const TZULListItem &a, const TZULListItem &b) const;
    void ServerListSelectItem(TZULListItem *item, bool selected);
    // The GUI-thread ends of the ping completions.
    void HandleServerPingComplete(const std::shared_ptr<clienttypes::TZULServer> &server);
    void HandlePingAllComplete();

private:
    // The selected row and its server; null when none.
    TZULListItem *SelectedServerItem() const;
    std::shared_ptr<clienttypes::TZULServer> SelectedServer() const;
    // Starts the ping thread over the client's servers with this window's
    // completions.
    void StartServerPings();
    // The room list's pings follow the servers' (the rooms page's part).
    void ServersUpdateGameRoomPings();

    // The list widgets over the core's rows (ui/dialogs/listviewwidget.h).
    class TZULListViewWidget *FServerList = nullptr;
    class TZULListViewWidget *FServerInfo = nullptr;
    QWidget *ServerInfoPanel = nullptr;
    QComboBox *ServerFilterBox = nullptr;
    QMenu *pmServers = nullptr;
    QMenu *pmServerInfo = nullptr;
    // The queued ends of the ping completions, made once on the GUI thread
    // so the ping thread only copies them.
    TKEZGUIEventHandler FServerPingedHandler;
    TKEZGUIEventHandler FServersPingedHandler;
    int FCurrentServerFilter = 0;
    int FServersCurrentColumnIndex = 0;
    TKEZListViewSortDirection FServersCurrentSortDir = sdAsc;

public:
    // (servers page: end)
};

} // namespace zul
