// The windows and dialogs the client core drives, as small interfaces. The
// application shell implements them with its widgets; core tests use fakes
// that record what was shown. Every operation has a default that shows
// nothing, so a view implements only what it has.
#pragma once

#include "service/clienttypes_chat.h"
#include "service/gameroomoptionpanel.h"
#include "service/zuljovclient.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zul {

// ==========================================================================
// Life cycle, start-up, login, data files, running games, themes
// ==========================================================================
// A window or control the client hands to the presentation operations
// (colours, themes). Every view below is one.
class TZULView {
public:
    virtual ~TZULView() = default;
};

enum TZULModalResult { mrNone, mrOk, mrCancel };
enum TZULMsgDlgType { mtInformation, mtWarning, mtError, mtConfirmation };

// The splash window of the start-up.
class TSplashScreenView : public TZULView {
public:
    virtual void SetVersionLabel(const std::string &text) { (void)text; }
    virtual void Show() {}
    // Shows a status line and repaints at once.
    virtual void SetStatus(const std::string &msg) { (void)msg; }
    virtual void Close() {}
};

// The progress window of an update download.
class TDownloadProgressView : public TZULView {
public:
    virtual void SetCaption(const std::string &text) { (void)text; }
    virtual void Show() {}
    // The label above the bar, repainted at once.
    virtual void SetProgressLabel(const std::string &text) { (void)text; }
    virtual void SetRange(int64_t minimum, int64_t maximum) { (void)minimum, (void)maximum; }
    virtual void SetPosition(int64_t position) { (void)position; }
    virtual void Close() {}
};

// The login dialog. Showing it empties the password edit and clears the
// skip flag; "Continue without logging in" sets the flag and closes it with
// mrOk.
class TLoginView : public TZULView {
public:
    virtual void SetCaption(const std::string &text) { (void)text; }
    virtual void SetUsername(const std::string &text) { (void)text; }
    virtual void SetPassword(const std::string &text) { (void)text; }
    virtual std::string Username() const { return {}; }
    virtual std::string Password() const { return {}; }
    virtual bool RememberMe() const { return false; }
    virtual bool SkipLogin() const { return false; }
    // Without a dialog to show, the prompt counts as cancelled.
    virtual TZULModalResult ShowModal() { return mrCancel; }
};

// A status bar: the main window's (status texts in panel 1) or another
// window's (simple text).
class TStatusBarView : public TZULView {
public:
    virtual void SetPanelText(int panel, const std::string &text) { (void)panel, (void)text; }
    virtual void SetSimpleText(const std::string &text) { (void)text; }
    virtual void Repaint() {}
};

// Size and place of the main window and the height of its lower lobby panel
// (the splitter position).
struct TZULWindowGeometry {
    int Width = 0;
    int Height = 0;
    int Top = 0;
    int Left = 0;
    int SplitterPosition = 0;
};

// What the life cycle needs of the main window.
class TMainWindowLifeView : public TZULView {
public:
    virtual void SetDebugMode(bool on) { (void)on; }
    // Logged-in or offline state of menus, lists, chat input and XP bar.
    virtual void SetOnlineStatus(bool online) { (void)online; }
    // Away or back (the window calls the client's UpdateIdleStatus).
    virtual void UpdateIdleStatus(bool isIdle, bool wasAuto, bool isAsync) { (void)isIdle, (void)wasAuto, (void)isAsync; }
    // The main status bar; null when there is none.
    virtual TStatusBarView *StatusBar() { return nullptr; }
    // The log pages.
    virtual void LoadSystemLog(const std::string &text) { (void)text; }
    virtual void AppendSystemLog(const std::string &line) { (void)line; }
    virtual void AppendGameLog(const std::string &line) { (void)line; }
    virtual void Maximize() {}
    virtual void Show() {}
    // Clicks the exit menu item, which closes the client.
    virtual void ClickExit() {}
    virtual TZULWindowGeometry Geometry() const { return {}; }
    virtual void SetSize(int width, int height) { (void)width, (void)height; }
    virtual void SetMinimumSize(int width, int height) { (void)width, (void)height; }
    virtual void DisplayTrayIcon() {}
    virtual void DeleteTrayIcon() {}
    // The docked friends window; null when there is none.
    virtual TZULView *FriendsWindow() { return nullptr; }
    // The user information label (text and hint) and the XP gauge (0..100).
    virtual void SetUserInfo(const std::string &text, const std::string &hint) { (void)text, (void)hint; }
    virtual void SetXPProgress(int percent) { (void)percent; }
    // The row of a user game in the games list: level and XP columns.
    // Nothing when the row is not listed.
    virtual void SetUserGameXPRow(int userGameId, const std::string &level, const std::string &xp)
    {
        (void)userGameId, (void)level, (void)xp;
    }
};

// A combo box whose items carry the ID of the record they show (0: none).
class TComboBoxView : public TZULView {
public:
    virtual void SetSorted(bool sorted) { (void)sorted; }
    virtual void AddItem(const std::string &text, int objectId) { (void)text, (void)objectId; }
    virtual void InsertItem(int index, const std::string &text, int objectId) { (void)index, (void)text, (void)objectId; }
    virtual void SetItemIndex(int index) { (void)index; }
};

// The voice presence part of a game room window: the state image of a
// user's row in its user list.
class TGameRoomVoiceView {
public:
    virtual ~TGameRoomVoiceView() = default;
    // False when the window lists no row for that user.
    virtual bool SetUserStateImage(const std::string &nick, int image) { (void)nick, (void)image; return false; }
};
// (life cycle views: end)

// ==========================================================================
// Chat connection, notices, friends and invitations, chat user lists
// ==========================================================================
// Kinds of chat line.
enum TChatMessageType { cmNormal, cmPlayerConnectivity };

// Kinds of notification; each has its own balloon title and switch.
enum TZULNotificationType { ntFriend, ntChatRoom, ntChatRoomMessage, ntGameRoom, ntGameRoomMessage, ntSystem };

// The user list images shared by the chat windows.
enum TZULChatUserImage {
    uiOffline = 0,
    uiOnline = 1,
    uiIdle = 2,
    uiAudioChatOff = 3,
    uiAudioChatOn = 4,
    uiDownloading = 7,
    uiNoAudioChat = 8
};

// One item of a chat window's user list; it points at its chat user.
class TZULChatUserListItem : public TChatUserItem {
public:
    void SetChatUser(TChatUser *user) override { FChatUser = user; }
    TChatUser *ChatUser() const { return FChatUser; }
    virtual std::string Caption() const { return {}; }
    virtual void SetCaption(const std::string &caption) { (void)caption; }
    virtual int ImageIndex() const { return -1; }
    virtual void SetImageIndex(int index) { (void)index; }

private:
    TChatUser *FChatUser = nullptr;
};

// A chat window's user list. Items are owned by the list.
class TZULChatUserListView {
public:
    virtual ~TZULChatUserListView() = default;
    virtual int Count() const { return 0; }
    // The item at index; null outside the list.
    virtual TZULChatUserListItem *Item(int index) const { (void)index; return nullptr; }
    // A new item at the end; null when the list cannot take one.
    virtual TZULChatUserListItem *AddItem() { return nullptr; }
    // Removes and frees the item.
    virtual void DeleteItem(TZULChatUserListItem *item) { (void)item; }
    virtual void Clear() {}
};

enum TZULChatWindowKind { cwLobby, cwGameRoom, cwChatRoom };

// The chat side of a window that shows a channel: the main window for the
// lobby, a game room window, or a chat room (or private session) window.
class TZULChatWindowView : public TChatChannelView {
public:
    void ClearUserList() override
    {
        if (TZULChatUserListView *list = UserList())
            list->Clear();
    }
    virtual TZULChatWindowKind WindowKind() const { return cwChatRoom; }
    // Appends one line to the chat memo.
    virtual void AddChatLine(const std::string &line) { (void)line; }
    virtual TZULChatUserListView *UserList() { return nullptr; }
    // The room-ready flag of a room window.
    virtual void SetRoomReady(bool ready) { (void)ready; }
    // The status image (an index of the shared icon list) and its hint.
    virtual void SetRoomStatus(int imageIndex, const std::string &hint) { (void)imageIndex; (void)hint; }

    // Game room windows only.
    virtual std::shared_ptr<TZULGameRoom> GameRoom() const { return nullptr; }
    // The window's own "Debug" box: player-connectivity lines show.
    virtual bool DebugMode() const { return false; }
    virtual bool LaunchEnabled() const { return false; }
    virtual void SetLaunchEnabled(bool enabled) { (void)enabled; }
    // Opened with a launch request.
    virtual bool AutoLaunch() const { return false; }
    // Presses Launch, as the user's click does.
    virtual void PressLaunch() {}
    // The temporary player maximum box: its item count, -1 without one.
    virtual int TempMaxPlayersCount() const { return -1; }
    virtual bool TempMaxPlayersEnabled() const { return false; }
    // Selects an item; -1 the last.
    virtual void SelectTempMaxPlayers(int index) { (void)index; }
};

// An item of a plain list (user chat rooms, friends).
class TZULListItemView {
public:
    virtual ~TZULListItemView() = default;
    virtual void SetCaption(const std::string &caption) { (void)caption; }
    virtual void SetImageIndex(int index) { (void)index; }
    virtual void SetSubItems(const std::vector<std::string> &subItems) { (void)subItems; }
};

// The friends window: one item per friend, by the friend's user ID.
class TZULFriendsView {
public:
    virtual ~TZULFriendsView() = default;
    virtual void Clear() {}
    // A new item for the friend.
    virtual TZULListItemView *AddItem(int friendId) { (void)friendId; return nullptr; }
    // The friend's item, searched from the last to the first; null when none.
    virtual TZULListItemView *FindItem(int friendId) { (void)friendId; return nullptr; }
    virtual void DeleteItem(int friendId) { (void)friendId; }
};

// What the main window does for the chat: the lobby (it is the lobby's
// window), its chat controls and tabs, the room list, the status bar and
// the tray icon.
class TZULChatMainView : public TZULChatWindowView {
public:
    TZULChatWindowKind WindowKind() const override { return cwLobby; }
    // Whether the window is shown.
    virtual bool Visible() const { return false; }
    // The channel of the chat tab shown, or null.
    virtual std::shared_ptr<TChatChannel> CurrentChatChannel() const { return nullptr; }
    // The game room of the room tab shown, or null.
    virtual std::shared_ptr<TZULGameRoom> CurrentGameRoom() const { return nullptr; }
    // The profile shown as the active game profile, or null.
    virtual std::shared_ptr<TZULUserProfile> CurrentProfile() const { return nullptr; }
    // The games of the game filter box, its "All Games" entry left out.
    virtual std::vector<std::shared_ptr<TZULGame>> FilterGames() const { return {}; }
    virtual void SetSysOpsChatChannel(const std::shared_ptr<TChatChannel> &channel) { (void)channel; }
    // The lobby's control panel and chat panel.
    virtual void SetLobbyControlsEnabled(bool enabled) { (void)enabled; }
    virtual void SetUserChatRoomControls(bool enabled) { (void)enabled; }
    virtual void RefreshUserChatRooms(bool goToUserChatRooms) { (void)goToUserChatRooms; }
    // The item of a user chat room in the user chat room list; null when none.
    virtual TZULListItemView *UserChatRoomItem(const TZULUserChatRoom &room) { (void)room; return nullptr; }
    virtual void AddAvailableChatRoom(const std::shared_ptr<TChatChannel> &channel) { (void)channel; }
    virtual void ClearAvailableChatRooms() {}
    virtual void SetAvailableChatRoomsEnabled(bool enabled) { (void)enabled; }
    virtual void SetSysOpsChatVisible(bool visible) { (void)visible; }
    virtual void SetLobbyStatusToOffline() {}
    virtual void DisableGameRoomChat() {}
    virtual void EnterChatLobby() {}
    virtual void EnterChatRoom(const std::shared_ptr<TChatChannel> &channel, bool switchTo, bool isAutoJoin,
                               const std::string &key, const std::string &invitedBy)
    {
        (void)channel; (void)switchTo; (void)isAutoJoin; (void)key; (void)invitedBy;
    }
    virtual void RejoinGameRoomChat() {}
    virtual void LeaveAllChatRooms(bool disconnecting) { (void)disconnecting; }
    virtual void LeaveChatRoom(const std::shared_ptr<TChatChannel> &channel, bool notify)
    {
        (void)channel; (void)notify;
    }
    virtual void EnterGameRoom(const std::shared_ptr<TZULGameRoom> &room, bool doLaunch) { (void)room; (void)doLaunch; }
    virtual void LeaveGameRoom(const std::shared_ptr<TZULGameRoom> &room) { (void)room; }
    virtual void AddGameRoomToList(const std::shared_ptr<TZULGameRoom> &room) { (void)room; }
    // Whether nick is in the user list of that channel's window.
    virtual bool CheckUserInChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &channel) const
    {
        (void)nick; (void)channel;
        return false;
    }
    // Whether a private session with nick has an open window.
    virtual bool CheckUserInPrivateChatSession(const std::string &nick) const { (void)nick; return false; }
    // Opens the window of a private session (one tab, not yet listing
    // anybody); null when it cannot.
    virtual TZULChatWindowView *OpenPrivateSessionWindow(const std::string &nick,
                                                         const std::shared_ptr<TChatChannel> &channel, bool switchTo)
    {
        (void)nick; (void)channel; (void)switchTo;
        return nullptr;
    }
    // Closes the window of a private session (the channel entry stays).
    virtual void ClosePrivateSessionWindow(const std::string &nick) { (void)nick; }
    virtual void UpdateTotalRoomsPanel(int total, int max) { (void)total; (void)max; }
    virtual void SetUserCountPanelStatus(int count) { (void)count; }
    // The main status bar; empty clears it.
    virtual void SetStatusPanelMessage(const std::string &msg) { (void)msg; }
    // A tray balloon with the information flag.
    virtual void ShowBalloonHint(const std::string &title, const std::string &msg) { (void)title; (void)msg; }
};

enum TZULInviteKind { ikGameRoom, ikFriend, ikPrivateChat, ikChatRoom };

// The invitation prompt: not modal, one at a time. Its Yes and No answer
// through TZULClient::AnswerInvitePrompt.
class TZULInvitePromptView {
public:
    virtual ~TZULInvitePromptView() = default;
    // Shows the prompt; false when it cannot (the invitation then counts as
    // declined). nick: the inviter; name: the room, game or channel shown.
    virtual bool Show(TZULInviteKind kind, const std::string &caption, const std::string &nick,
                      const std::string &name)
    {
        (void)kind; (void)caption; (void)nick; (void)name;
        return false;
    }
    virtual void Close() {}
};

// The looking-for-game dialog.
class TZULLFGView {
public:
    virtual ~TZULLFGView() = default;
    virtual void SetGames(const std::vector<std::shared_ptr<TZULGame>> &games) { (void)games; }
    virtual void SetCurrent(TLFGOption option, const std::shared_ptr<TZULGame> &game) { (void)option; (void)game; }
    // Modal; true for OK.
    virtual bool Execute() { return false; }
    virtual TLFGOption SelectedOption() const { return lfgNone; }
    virtual std::shared_ptr<TZULGame> SelectedGame() const { return nullptr; }
};

// (chat views: end)

// ==========================================================================
// Game rooms, servers, dialogs and web links
// ==========================================================================
// Rows of a list view the core fills (room list, server list, information
// lists). The rows live here; the widget shows them and is told of changes.
struct TZULListItem {
    std::string Caption;
    std::vector<std::string> SubItems;
    // -1: no image.
    int ImageIndex = -1;
    // The record the row shows (a room or a server), shared with its list.
    std::shared_ptr<void> Data;
};

class TZULListView {
public:
    virtual ~TZULListView() = default;

    std::vector<std::string> Columns;
    // Whether rows show the window's status images.
    bool UseImages = true;
    std::vector<std::unique_ptr<TZULListItem>> Items;
    // The selected row, -1 for none.
    int Selected = -1;

    int Count() const { return static_cast<int>(Items.size()); }
    TZULListItem *Add();
    void Delete(int index);
    void Clear();
    int IndexOf(const TZULListItem *item) const;
    TZULListItem *SelectedItem() const;

    // Redrawing is held between BeginUpdate and EndUpdate.
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
    // A row was rewritten in place.
    virtual void ItemChanged(TZULListItem & /*item*/) {}
    // Rows were added or removed, or the columns changed.
    virtual void ListChanged() {}
};

// A game room window (docked in a tab of the main window).
class TZULGameRoomWindowView : public TChatChannelView, public TZULView {
public:
    void ClearUserList() override {}
    // A plain line in the room's chat, not copied to the system log.
    virtual void AddChatLine(const std::string & /*line*/) {}
    virtual void SetLaunchEnabled(bool /*enabled*/) {}
    virtual std::string TabCaption() const { return {}; }
    virtual void SetTabCaption(const std::string & /*caption*/) {}
    virtual void SetMenuItemCaption(const std::string & /*caption*/) {}

    // The room shown.
    std::shared_ptr<TZULGameRoom> GameRoom;
    // The room's chat channel is joined.
    bool RoomReady = false;
    // The window was opened with a launch request.
    bool AutoLaunch = false;
    // The "Max Players" list while the room has one, else null.
    TGameRoomOptionControl *TempMaxPlayers = nullptr;
    // The parent of the option panels.
    TGameRoomOptionArea OptionsPanel;
};

// The pages of the main window the client switches to.
enum TZULMainPage {
    mpServers,
    mpConfiguration,
    mpAvailableGameList,
    mpAddOns,
    mpLeaderBoards,
    mpAccountDetails,
    mpAccountPassword,
    mpSystemLog,
    mpGameLog,
};

// What the rooms, servers and dialogs of the client need of the main window.
class TZULRoomsMainView : public TZULView {
public:
    virtual bool Visible() const { return false; }
    // The status bar's message panel; "" clears it.
    virtual void SetStatusPanelMessage(const std::string & /*msg*/) {}
    virtual void ShowPage(TZULMainPage /*page*/) {}
    virtual void SetDisplayName(const std::string & /*name*/) {}
    virtual void SetOnlineStatus(bool /*online*/) {}

    // Game rooms page.
    virtual TZULListView *GameRoomList() { return nullptr; }
    virtual TZULListView *RoomInfo() { return nullptr; }
    virtual bool RoomInfoPanelVisible() const { return false; }
    virtual void SetRoomInfoButtons(bool /*info*/, bool /*options*/, bool /*mods*/, bool /*players*/) {}
    // The games of the game filter, without its first item "All Games".
    virtual std::vector<std::shared_ptr<TZULGame>> GameFilterGames() const { return {}; }
    // Enters a room from the list, a link or a notice.
    virtual void EnterGameRoom(const std::shared_ptr<TZULGameRoom> & /*room*/, bool /*doLaunch*/) {}
    virtual void AddGameRoomToList(const std::shared_ptr<TZULGameRoom> & /*room*/) {}
    virtual void UpdateGameRoomItem(const std::shared_ptr<TZULGameRoom> & /*room*/) {}
    virtual void LeaveGameRoom(const std::shared_ptr<TZULGameRoom> & /*room*/) {}
    // Reloads the room list (without leaving the rooms).
    virtual void RefreshGameRooms() {}

    // Servers page.
    virtual TZULListView *ServerList() { return nullptr; }
    virtual TZULListView *ServerInfo() { return nullptr; }
    // The server filter's index (0 all, 1 available, 2 the user's).
    virtual int CurrentServerFilter() const { return 0; }
    // Selects the filter and runs its change.
    virtual void SetServerFilter(int /*index*/) {}
    // Refresh All, Ping All and Ping.
    virtual void SetPingButtonsEnabled(bool /*enabled*/) {}
    virtual void UpdateServerControls(const std::shared_ptr<clienttypes::TZULServer> & /*server*/) {}
    // The completion methods of the pings of the whole list: they run on the
    // ping thread and only queue GUI events.
    virtual void PingComplete(const std::shared_ptr<clienttypes::TZULServer> & /*server*/) {}
    virtual void PingAllComplete() {}
};

// The modal prompt for a room or server password.
class TZULPasswordPromptView : public TZULView {
public:
    // True for OK, with the typed text in password (at most 32 characters).
    virtual bool Execute(std::string & /*password*/) { return false; }
};

// "Select Server": the hosting server of a new own server.
class TZULServerSelectView : public TZULView {
public:
    virtual bool Execute() { return false; }
    virtual std::shared_ptr<clienttypes::TZULServer> SelectedServer() const { return nullptr; }
};

// The server statistics window: shown without waiting; it closes itself.
class TZULServerStatsView : public TZULView {
public:
    virtual void SetServer(const std::shared_ptr<clienttypes::TZULServer> & /*server*/, bool /*isUserServer*/) {}
    virtual void Show() {}
};

// The viewers: about, change history, licence, what's new, system
// information.
enum TZULTextDialogKind { tdAbout, tdChangeHistory, tdEULA, tdWhatsNew, tdSystemInfo };

class TZULTextDialogView : public TZULView {
public:
    virtual void SetCaption(const std::string & /*caption*/) {}
    // The about box's version label.
    virtual void SetVersionLabel(const std::string & /*text*/) {}
    // The memo's lines.
    virtual void SetLines(const std::vector<std::string> & /*lines*/) {}
    // Modal.
    virtual void Execute() {}
};

class TZULChangeGlobalHandleView : public TZULView {
public:
    virtual void SetNewHandle(const std::string & /*handle*/) {}
    virtual std::string NewHandle() const { return {}; }
    virtual bool Execute() { return false; }
};

// The login form's fields, as account creation fills them.
class TZULLoginFieldsView : public TZULView {
public:
    virtual void SetUsernameText(const std::string & /*text*/) {}
    virtual void SetPasswordText(const std::string & /*text*/) {}
};

class TZULAccountView : public TZULView {
public:
    virtual bool Execute() { return false; }
    virtual std::string Username() const { return {}; }
    virtual std::string Password() const { return {}; }
};

enum TReportType { rtBug, rtFeature };

class TZULReportView : public TZULView {
public:
    virtual void SetReportType(TReportType /*type*/) {}
    virtual bool Execute() { return false; }
    virtual std::string Summary() const { return {}; }
    virtual std::string Description() const { return {}; }
    virtual std::string Severity() const { return {}; }
    virtual std::string Reproducibility() const { return {}; }
    virtual std::string StepsToReproduce() const { return {}; }
    virtual bool IncludeSystemInfo() const { return false; }
};

class TZULGameUsersView : public TZULView {
public:
    virtual void SetGameListing(TZULGameListing & /*listing*/) {}
    virtual void Execute() {}
};

// The find-players window, kept by the client while it lives.
class TZULFindPlayersView : public TZULView {
public:
    virtual void SetGameFilter(const std::vector<std::shared_ptr<TZULGame>> & /*games*/) {}
    // Below 1: "All Games".
    virtual void SetGameID(int /*id*/) {}
    virtual bool Visible() const { return false; }
    // Shown without waiting.
    virtual void Show() {}
};
// (rooms views: end)

// ==========================================================================
// User games and profiles, add-on cache, option controls, DOSBox forms
// ==========================================================================
class TKEZData;
class TZULUserGame;
class TZULUserProfile;

// The mode of an add or edit dialog.
enum TDataMode { dmNone, dmAdd, dmEdit };

// What the information list beside the user's games shows.
enum TUserGameInfoType { gitSettings = 0, gitSPStats = 1, gitMPStats = 2 };

// One entry of a combo box or a row of a list view: its text, the texts of
// its further columns, and the model object it stands for:
// std::shared_ptr<TZULGame>, std::shared_ptr<TZULUserProfile>,
// std::shared_ptr<TZULUserGame>, std::shared_ptr<TZULGameConfigType> or a
// TZULGameGameConfigType (a copy of the game's link) for configuration
// types, TKEZData * for a DOSBox option (a node of the options file), or
// std::shared_ptr<TKEZData> for an add-on row's record.
struct TZULViewItem {
    std::string Text;
    std::vector<std::string> SubItems;
    std::any Object;
    // A row marked in a list view that allows several marked rows.
    bool Selected = false;
};
using TZULViewItems = std::vector<TZULViewItem>;

// A window or dialog whose controls the core reaches by their names (the
// widgets' object names) as plain values. Names are those of the forms:
// "Fullscreen", "GraphicModes", "VirtualCD", "MyGames". A name the view
// does not have is ignored and reads as empty, unticked, -1 or 0.
class TZULControlsView : public TZULView {
public:

    virtual void SetCaption(const std::string &) {}
    // Check boxes.
    virtual void SetChecked(const std::string &, bool) {}
    virtual bool Checked(const std::string &) const { return false; }
    // Edits, labels and memos; for a page control, the name of its active
    // sheet.
    virtual void SetText(const std::string &, const std::string &) {}
    virtual std::string Text(const std::string &) const { return {}; }
    // Combo boxes and list views: the entries and the selected one (-1:
    // none). Setting the entries selects none.
    virtual void SetItems(const std::string &, TZULViewItems) {}
    virtual TZULViewItems Items(const std::string &) const { return {}; }
    virtual void SetItemIndex(const std::string &, int) {}
    virtual int ItemIndex(const std::string &) const { return -1; }
    // Track bars: the position and the end of the selection.
    virtual void SetPosition(const std::string &, int) {}
    virtual int Position(const std::string &) const { return 0; }
    virtual void SetSelEnd(const std::string &, int) {}
    virtual void SetEnabled(const std::string &, bool) {}
    virtual bool Enabled(const std::string &) const { return false; }
    virtual void SetVisible(const std::string &, bool) {}
    virtual bool Visible(const std::string &) const { return false; }
    // Text properties the form splits into sub-controls itself
    // ("FSChorusCustom", "ProfilesViewportCustom").
    virtual void SetProperty(const std::string &, const std::string &) {}
    virtual std::string Property(const std::string &) const { return {}; }
    // Runs one of the form's own handlers ("HostRateChange",
    // "GamesChange", "UserProfilesChange") so the controls that depend on
    // what was filled show.
    virtual void RunHandler(const std::string &) {}
    // Shows a dialog modally; the modal result (1 OK, 2 Cancel). A view
    // that is not a dialog answers 2.
    virtual int ShowModal() { return 2; }
};

// The user game dialog. Its own OK and Apply validate, save the user game
// through the service and, in add mode, leave the new one in UserGame.
class TZULUserGameFormView : public TZULControlsView {
public:
    virtual void SetDataMode(TDataMode) {}
    virtual void SetUserGame(std::shared_ptr<TZULUserGame>) {}
    virtual std::shared_ptr<TZULUserGame> UserGame() const { return nullptr; }
};

// The games and profiles parts of the main window: the profile combo
// "UserProfiles", the game list "MyGames" (items carry the user games), the
// information list "UserGameInfo" in "UserGameInfoPanel", the page control
// "MainTabs" and the profile editor's DOSBox controls.
class TZULGamesMainView : public TZULControlsView {
public:
    virtual std::shared_ptr<TZULUserProfile> CurrentProfile() const { return nullptr; }
    virtual void SetCurrentProfile(std::shared_ptr<TZULUserProfile>) {}
    // The user game selected in "MyGames", or null.
    virtual std::shared_ptr<TZULUserGame> CurrentUserGame() const { return nullptr; }
    virtual TUserGameInfoType CurrentUserGameInfoType() const { return gitSettings; }
    virtual void SetCurrentUserGameInfoType(TUserGameInfoType) {}
};

// The main window, as the client holds it (TZULClient::MainWindow()): what
// the life cycle, the chat, the rooms and servers, and the games and profiles
// need of it. The operations more than one of them names are declared once
// here, so each has one answer.
class TZULMainView : public TMainWindowLifeView,
                     public TZULChatMainView,
                     public TZULRoomsMainView,
                     public TZULGamesMainView {
public:
    using TZULGamesMainView::Visible;
    bool Visible() const override { return false; }
    void SetOnlineStatus(bool online) override { (void)online; }
    void SetStatusPanelMessage(const std::string &msg) override { (void)msg; }
    std::shared_ptr<TZULUserProfile> CurrentProfile() const override { return nullptr; }
    void EnterGameRoom(const std::shared_ptr<TZULGameRoom> &room, bool doLaunch) override
    {
        (void)room;
        (void)doLaunch;
    }
    void AddGameRoomToList(const std::shared_ptr<TZULGameRoom> &room) override { (void)room; }
    void LeaveGameRoom(const std::shared_ptr<TZULGameRoom> &room) override { (void)room; }
    // The window as the presentation operations (colours, themes) take it.
    TZULView *View() { return static_cast<TMainWindowLifeView *>(this); }
};

// The add-on reviews dialog ("Reviews - %s").
class TZULModReviewsView : public TZULControlsView {
public:
    virtual void SetGameMod(TKEZData &) {}
    virtual void SetReviews(TKEZData &) {}
};

// The add-on rating dialog: track bar "Rating", memo "Comments".
class TZULModRateView : public TZULControlsView {
public:
    virtual void SetGameMod(TKEZData &) {}
};
// (games views: end)

} // namespace zul
