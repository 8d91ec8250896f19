// The windows and dialogs the client core drives, as small interfaces. The
// application shell implements them with its widgets; core tests use fakes
// that record what was shown. Every operation has a default that shows
// nothing, so a view implements only what it has.
#pragma once

#include "service/zuljovclient.h"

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
// (rooms views: end)

// ==========================================================================
// User games and profiles, add-on cache, option controls, DOSBox forms
// ==========================================================================
// (games views: end)

} // namespace zul
