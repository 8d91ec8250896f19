// The windows and dialogs the client core drives, as small interfaces. The
// application shell implements them with its widgets; core tests use fakes
// that record what was shown. Every operation has a default that shows
// nothing, so a view implements only what it has.
#pragma once

#include "service/clienttypes_chat.h"
#include "service/gameroomoptionpanel.h"

#include <memory>
#include <string>
#include <vector>

namespace zul {

// ==========================================================================
// Life cycle, start-up, login, data files, running games, themes
// ==========================================================================
// (life cycle views: end)

// ==========================================================================
// Chat connection, notices, friends and invitations, chat user lists
// ==========================================================================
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
class TZULGameRoomWindowView : public TChatChannelView {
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
class TZULRoomsMainView {
public:
    virtual ~TZULRoomsMainView() = default;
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
class TZULPasswordPromptView {
public:
    virtual ~TZULPasswordPromptView() = default;
    // True for OK, with the typed text in password (at most 32 characters).
    virtual bool Execute(std::string & /*password*/) { return false; }
};

enum TDataMode { dmNone, dmAdd, dmEdit };

// The room editor.
class TZULGameRoomEditorView {
public:
    virtual ~TZULGameRoomEditorView() = default;
    virtual void SetDataMode(TDataMode /*mode*/) {}
    virtual void SetGames(const std::vector<std::shared_ptr<TZULGame>> & /*games*/) {}
    virtual void SetSelectedGame(const std::shared_ptr<TZULGame> & /*game*/) {}
    virtual void SetGameRoom(const std::shared_ptr<TZULGameRoom> & /*room*/) {}
    virtual void SetServerFilter(int /*filter*/) {}
    virtual void SetCurrentServerID(const std::string & /*id*/) {}
    // Modal; true for OK.
    virtual bool Execute() { return false; }
    // After OK: the created or edited room.
    virtual std::shared_ptr<TZULGameRoom> GameRoom() const { return nullptr; }
};

// "Select Server": the hosting server of a new own server.
class TZULServerSelectView {
public:
    virtual ~TZULServerSelectView() = default;
    virtual bool Execute() { return false; }
    virtual std::shared_ptr<clienttypes::TZULServer> SelectedServer() const { return nullptr; }
};

// Adding or editing an own dedicated server.
class TZULUserServerView {
public:
    virtual ~TZULUserServerView() = default;
    virtual void SetCaption(const std::string & /*caption*/) {}
    virtual void SetDataMode(TDataMode /*mode*/) {}
    virtual void SetUserServer(const std::shared_ptr<clienttypes::TZULServer> & /*server*/) {}
    virtual void SetAdminServer(const std::shared_ptr<clienttypes::TZULServer> & /*server*/) {}
    virtual void SetBackendOnly(bool /*backendOnly*/) {}
    virtual bool Execute() { return false; }
    virtual bool ServerAdded() const { return false; }
    virtual bool ServerUpdated() const { return false; }
    virtual bool CountryChanged() const { return false; }
    // After an add: the new server.
    virtual std::shared_ptr<clienttypes::TZULServer> UserServer() const { return nullptr; }
};

// The server statistics window: shown without waiting; it closes itself.
class TZULServerStatsView {
public:
    virtual ~TZULServerStatsView() = default;
    virtual void SetServer(const std::shared_ptr<clienttypes::TZULServer> & /*server*/, bool /*isUserServer*/) {}
    virtual void Show() {}
};

// The viewers: about, change history, licence, what's new, system
// information.
enum TZULTextDialogKind { tdAbout, tdChangeHistory, tdEULA, tdWhatsNew, tdSystemInfo };

class TZULTextDialogView {
public:
    virtual ~TZULTextDialogView() = default;
    virtual void SetCaption(const std::string & /*caption*/) {}
    // The about box's version label.
    virtual void SetVersionLabel(const std::string & /*text*/) {}
    // The memo's lines.
    virtual void SetLines(const std::vector<std::string> & /*lines*/) {}
    // Modal.
    virtual void Execute() {}
};

class TZULChangeGlobalHandleView {
public:
    virtual ~TZULChangeGlobalHandleView() = default;
    virtual void SetNewHandle(const std::string & /*handle*/) {}
    virtual std::string NewHandle() const { return {}; }
    virtual bool Execute() { return false; }
};

// The login form's fields, as account creation fills them.
class TZULLoginFieldsView {
public:
    virtual ~TZULLoginFieldsView() = default;
    virtual void SetUsernameText(const std::string & /*text*/) {}
    virtual void SetPasswordText(const std::string & /*text*/) {}
};

class TZULAccountView {
public:
    virtual ~TZULAccountView() = default;
    virtual bool Execute() { return false; }
    virtual std::string Username() const { return {}; }
    virtual std::string Password() const { return {}; }
};

enum TReportType { rtBug, rtFeature };

class TZULReportView {
public:
    virtual ~TZULReportView() = default;
    virtual void SetReportType(TReportType /*type*/) {}
    virtual bool Execute() { return false; }
    virtual std::string Summary() const { return {}; }
    virtual std::string Description() const { return {}; }
    virtual std::string Severity() const { return {}; }
    virtual std::string Reproducibility() const { return {}; }
    virtual std::string StepsToReproduce() const { return {}; }
    virtual bool IncludeSystemInfo() const { return false; }
};

class TZULGameUsersView {
public:
    virtual ~TZULGameUsersView() = default;
    virtual void SetGameListing(TZULGameListing & /*listing*/) {}
    virtual void Execute() {}
};

// The find-players window, kept by the client while it lives.
class TZULFindPlayersView {
public:
    virtual ~TZULFindPlayersView() = default;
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
// (games views: end)

} // namespace zul
