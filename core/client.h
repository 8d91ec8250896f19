// The one client object of the process. It is itself the service API client
// (session, caches and status) and adds the client's life cycle, the chat
// connection and the service's notices, game rooms, servers, user games and
// profiles, the add-on cache and the dialogs it opens.
//
// Presentation is reached through virtual operations and view interfaces
// (core/clientviews.h) whose defaults show nothing; the application shell
// overrides them with its windows, tests with recording fakes.
//
// The class is declared here in one piece; its methods live in one source
// file per family: client.cpp (life cycle, start-up, login, data files,
// running games, themes), client_chat.cpp (chat connection, notices, friends
// and invitations, chat user lists), client_rooms.cpp (game rooms, servers,
// dialogs and web links), client_games.cpp (user games and profiles, add-on
// cache, option controls, DOSBox settings forms, user game view).
#pragma once

#include "core/buildsettings.h"
#include "core/clientconfig.h"
#include "core/clientviews.h"
#include "foundation/KEZIRCCli.h"
#include "foundation/KEZThreadClasses.h"
#include "service/clienttypes_events.h"
#include "service/zuljovclient.h"

#include <atomic>
#include <optional>
#include <set>
#include <string_view>

#include <memory>
#include <string>

namespace zul {

class TZULClient : public TZULJOVClient {
public:
    // protoCmd: the start-up "zul://" link or empty; autoStart: a start
    // with the desktop session. build: where the service is and who the
    // client is; paths: the folders (the user's profile, the program
    // folder); tests pass temporary ones.
    TZULClient(const std::string &protoCmd, bool autoStart, const TZULBuildSettings &build = LoadBuildSettings(),
               const TZULClientConfigPaths &paths = {});
    ~TZULClient() override;
    TZULClient(const TZULClient &) = delete;
    TZULClient &operator=(const TZULClient &) = delete;

    // ======================================================================
    // Life cycle, start-up, login, data files, running games, themes
    // ======================================================================
public:
    TZULClientConfig &Config() { return *FConfig; }
    const TZULBuildSettings &BuildSettings() const { return FBuild; }

private:
    TZULBuildSettings FBuild;
    TZULClientConfigPaths FPaths;
    std::unique_ptr<TZULClientConfig> FConfig;

public:
    // (life cycle: end)

    // ======================================================================
    // Chat connection, notices, friends and invitations, chat user lists
    // ======================================================================
public:
public:
    // The chat connection and its channel list.
    TKEZIRCCli &ChatClient() { return *FChatClientStore; }
    TChatChannels &ChatChannels() { return *FChatChannelsStore; }

    // --- Connection and output ---------------------------------------------
    // Connects to the chat server with the account (nothing without a login).
    void ConnectToChatServer();
    // "*msg*".
    static std::string ChatNotice(const std::string &msg);
    // One line into a window's chat memo (null: nowhere), and with log into
    // the system log whether shown or not.
    void DisplayChatMessage(TZULChatWindowView *memo, const std::string &msg, bool log,
                            TChatMessageType msgType = cmNormal);
    // A notice into the current chat tab's memo, else the lobby's.
    void DisplayChatNotice(const std::string &msg, bool log);
    static bool ChannelIsUserChatRoom(const std::string &channel);
    // The item of a user list that shows chatUser, searched from the last to
    // the first; null when none.
    static TZULChatUserListItem *GetChatRoomUserListItem(TZULChatUserListView *listView, const TChatUser *chatUser);
    TZULListItemView *GetUserChatRoomListItem(const TZULUserChatRoom &room);
    TZULListItemView *GetUserFriendListItem(int friendId);
    void UpdateUserChatRoomItem(const TZULUserChatRoom &room, TZULListItemView *item = nullptr, bool isNew = false);
    bool RefreshUserChatRooms();
    // Asks the main window to leave a chat room (for chat room windows).
    void QueueLeaveChatRoom(const std::shared_ptr<TChatChannel> &chatChannel);
    // The welcome text of a room's game server (launch threads).
    void ServerWelcome(const std::shared_ptr<TZULGameRoom> &room, const std::string &msg);
    void PlayChatAlertSound();
    void PlayGameRoomJoinSound();
    void PlayGameRoomLeftSound();

    // --- Notices between clients -------------------------------------------
    bool ConsideringInvite() const { return FConsideringInvite; }
    void SendNotice(int noticeId, const std::string &nick);
    void SendInviteDecline(int reason, const std::string &nick);
    void SendFriendInviteAccepted(const std::string &nick);
    void SendFriendDeleted(const std::string &nick);
    void SendPrivateChatSessionInviteAccepted(const std::string &nick);
    void SendPrivateChatSessionLeft(const std::string &nick);
    // The open invitation prompt's answer.
    void AnswerInvitePrompt(bool yes);
    // The reason shown to an inviter for a decline code; "" for others.
    static std::string InviteDeclineReason(int code);

    // --- Friends, invitations, looking for game, away -------------------------
    void InviteFriend(const std::string &nick);
    void InviteToGameRoom(const std::string &nick, const TZULGameRoom &gameroom);
    void InviteToChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &chatChannel);
    void StartPrivateChatSession(const std::string &nick);
    bool CreateFriend(int userId, const std::string &nick, std::optional<TZULUserFriend> &friendOut);
    bool DeleteFriend(int userId);
    void DeleteFriend(const TZULUserFriend &item);
    void LoadFriends(TZULFriendsView *listView);
    void SetFriendOnline(const std::optional<TZULUserFriend> &item, bool isOnline);
    void SetFriendIdle(const std::optional<TZULUserFriend> &item, bool isIdle);
    std::shared_ptr<TChatChannel> AddPrivateSessionChatRoom(const std::string &nick);
    bool UpdateLookingForGame(TLFGOption option, const std::shared_ptr<TZULGame> &game);
    void LFGAnything();
    void ClearLFG();
    void ChangeLFG(bool setLFGGame);
    TLFGOption CurrentLFGOption() const { return FCurrentLFGOption; }
    const std::shared_ptr<TZULGame> &CurrentLFGGame() const { return FCurrentLFGGame; }
    bool UpdateIdleStatus(bool isIdle, bool wasAuto);
    void DisplayNotification(TZULNotificationType type, const std::string &msg);
    // The main window's side of a friendship or a private session.
    void FriendInviteAccepted(const TZULUserFriend &item);
    void FriendDeletedByPeer(const std::string &nick);
    void CreatePrivateChatSession(const std::string &nick, bool switchTo);
    void EnterPrivateSessionChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &channel,
                                     bool switchTo);
    void LeavePrivateSessionChatRoom(const std::string &nick);
    // The online users of the lobby, fetched on a worker thread.
    void FetchOnlineUsers();

protected:
    // The windows the chat drives; null while there is none.
    virtual TZULChatMainView *ChatMainView() { return nullptr; }
    virtual TZULFriendsView *FriendsView() { return nullptr; }
    virtual std::unique_ptr<TZULInvitePromptView> CreateInvitePromptView() { return nullptr; }
    virtual std::unique_ptr<TZULLFGView> CreateLFGView() { return nullptr; }

    // What the chat needs of the other families; each does nothing (or
    // answers "no") until that family provides it.
    virtual void HookSystemLog(const std::string &msg) { (void)msg; }
    virtual void HookPlaySound(const std::string &filename) { (void)filename; }
    virtual void HookSplashStatus(const std::string &msg) { (void)msg; }
    virtual bool HookLoading() const { return false; }
    virtual bool HookLoggingOut() const { return false; }
    virtual void HookLogout(const std::string &reason) { (void)reason; }
    virtual int HookNumGamesRunning() const { return 0; }
    virtual void HookShutdownRunningGame(bool prompt) { (void)prompt; }
    virtual void HookResetIdleCounter() {}
    virtual std::string HookProgramVersion() const { return ClientVersion(); }
    virtual void HookUserAudioChatEnabled(TZULUserAudioChatEnabledEvent &event) { (void)event; }
    virtual void HookServerUpdated(TZULServerUpdatedEvent &event) { (void)event; }
    virtual bool HookCanLaunchGame(const std::shared_ptr<TZULGameRoom> &room) { (void)room; return false; }
    virtual void HookPrintGameRoomOptions(const std::shared_ptr<TZULGameRoom> &room) { (void)room; }
    virtual void HookUpdateGameRoomItem(const std::shared_ptr<TZULGameRoom> &room) { (void)room; }
    virtual void HookUpdateGameRoomInfo(const std::shared_ptr<TZULGameRoom> &room) { (void)room; }
    virtual void HookRemoveGameRoomListItem(const std::shared_ptr<TZULGameRoom> &room) { (void)room; }
    virtual void HookRebuildGameRoomOptions(const std::shared_ptr<TZULGameRoom> &room) { (void)room; }
    virtual void HookShowWhatsNew() {}
    virtual void HookRunStartupCommand() {}

    // The notice format: the compact JSON of data, encrypted for context,
    // as lower-case hexadecimal; and back (an empty record for anything
    // that does not decrypt to a JSON object).
    std::string EncryptNotice(const TKEZData &data, const std::string &context) const;
    std::unique_ptr<TKEZData> DecryptNotice(const std::string &hex, const std::string &context) const;

private:
    // The service's own IRC user.
    static bool IsServiceSender(std::string_view nick, std::string_view user);
    // A handler that runs only while this client is alive.
    template <class TEvent, class F> TKEZGUIEventHandler ChatHandler(F f)
    {
        std::weak_ptr<int> alive = FChatAlive;
        return EventHandler<TEvent>([alive, f = std::move(f)](TEvent &e) {
            if (!alive.expired())
                f(e);
        });
    }
    std::string ChatSoundFile(const std::string &name) const;
    void WireChatEvents();
    std::string ChannelKey(const TChatChannel *channel) const;
    TZULChatWindowView *ChannelWindow(const TChatChannel *channel) const;
    std::string OwnNick() const;
    bool IsSelf(const std::string &name) const;
    std::optional<TZULUserFriend> FindFriend(const std::string &name) const;
    void SendUserNoticeData(const std::string &nick, const TKEZData &data);
    void MarkUserChatRoomEntered(const std::string &channel, bool entered);
    void ShowTotalChannels();
    void UpdateLobbyUserCount();
    // The item of a user in a channel's window, or null.
    TZULChatUserListItem *ListedItem(TChatChannel &channel, const std::string &nick);
    TZULChatUserListItem *FindOrAddItem(TChatChannel &channel, const std::string &nick, bool &isNew);
    int LobbyImageOf(const std::string &nick);
    void RefreshRoom(const std::shared_ptr<TZULGameRoom> &room);
    bool IsRoomCreator(const TZULGameRoom &room) const;
    // Away check before an invitation prompt: false when the invitation is
    // dropped.
    bool ReplyIfAFK(const std::string &nick);
    void ShowInvitePrompt(TZULInviteKind kind, const std::string &nick, const std::string &name);

    // IRC reader thread.
    void ChatClientChannelNotice(std::string_view channel, std::string_view nick, std::string_view user,
                                 std::string_view host, std::string_view notice);
    void ChatClientPrivateNotice(std::string_view nick, std::string_view user, std::string_view host,
                                 std::string_view notice, bool &disconnect);

    // GUI thread.
    void Handle_ChatConnected();
    void Handle_ChatConnectFailed();
    void Handle_ChatDisconnected();
    void Handle_ChatDisconnectEvent(TZULChatDisconnectEvent &e);
    void Handle_ChatBeforeReconnect();
    void Handle_ChatRegistrationFailed(int code, const std::string &msg);
    void Handle_ChatServerWelcomeEvent();
    void Handle_ChatJoinedChannelEvent(TZULChatJoinedChannelEvent &e);
    void Handle_ChatLeftChannelEvent(TZULChatLeftChannelEvent &e);
    void Handle_ChatChannelTopicEvent(TZULChatChannelTopicEvent &e);
    void Handle_ServerWelcomeEvent(TZULServerWelcomeEvent &e);
    void Handle_ChatUserJoinedChannelEvent(TZULChatJoinedChannelEvent &e);
    void Handle_ChatUserLeftChannelEvent(TZULChatLeftChannelEvent &e);
    void Handle_ChatUserKickedEvent(TZULChatUserKickedEvent &e);
    void Handle_ChatUserQuitEvent(TZULChatUserQuitEvent &e);
    void Handle_ChatChannelNamesEvent(TZULChatChannelNamesEvent &e);
    void Handle_ChatEvent(TZULChatEvent &e, bool isPrivate);
    void Handle_ChatChannelNoticeEvent(TZULChatChannelNoticeEvent &e);
    void Handle_ChatPrivateNoticeEvent(TZULChatPrivateNoticeEvent &e);
    void Handle_LoggedOnElsewhereEvent(TZULChatPrivateNoticeEvent &e);
    void Handle_UserIdleEvent(TZULUserIdleEvent &e);
    void Handle_UserGlobalHandleEvent(TZULUserGlobalHandleEvent &e);
    void Handle_UserConnectedEvent(TZULUserConnectedEvent &e);
    void Handle_UserDisconnectedEvent(TZULUserDisconnectedEvent &e);
    void Handle_UserDownloadEvent(TZULUserDownloadEvent &e);
    void Handle_UserLFGEvent(TZULUserLFGEvent &e);
    void Handle_ClientUpdateEvent(TZULClientUpdateEvent &e);
    void Handle_GameRoomCreatedEvent(TZULGameRoomCreatedEvent &e);
    void Handle_GameRoomDeletedEvent(TZULGameRoomDeletedEvent &e);
    void Handle_GameRoomUpdatedEvent(TZULGameRoomUpdatedEvent &e);
    void Handle_GameRoomLaunchEvent(TZULGameRoomLaunchEvent &e);

public:
    // The lobby users' idle states (see FetchOnlineUsers); GUI thread.
    void Handle_ConnectedGameRoomUserEvent(TZULConnectedGameRoomUserEvent &e);

private:
    // Until the life cycle's own members land.
    std::unique_ptr<TKEZIRCCli> FChatClientStore;
    std::unique_ptr<TChatChannels> FChatChannelsStore;
    // Handlers queued by the chat check this before they run.
    std::shared_ptr<int> FChatAlive;
    std::atomic<int> FChatAccountID{0};
    int FTotalChannels = 0;
    bool FConsideringInvite = false;
    TLFGOption FCurrentLFGOption = lfgNone;
    std::shared_ptr<TZULGame> FCurrentLFGGame;
    // The invitation the open prompt is about.
    struct TPendingInvite {
        TZULInviteKind Kind = ikGameRoom;
        std::string Nick;
        std::shared_ptr<TZULGameRoom> Room;
        int UserID = 0;
        std::shared_ptr<TChatChannel> Channel;
        bool AddedChannel = false;
    };
    TPendingInvite FPendingInvite;
    std::unique_ptr<TZULInvitePromptView> FInvitePrompt;
    std::unique_ptr<TKEZObjectProcThread> FFetchUsersThread;
    // Nicknames (folded) this client sent a friend request or a private
    // session invitation to, so only their answers are taken.
    std::set<std::string> FOutgoingFriendInvites;
    std::set<std::string> FOutgoingPrivateInvites;

public:
    // (chat: end)

    // ======================================================================
    // Game rooms, servers, dialogs and web links
    // ======================================================================
public:
    // (rooms: end)

    // ======================================================================
    // User games and profiles, add-on cache, option controls, DOSBox forms
    // ======================================================================
public:
    // (games: end)

private:
    // Set-up and tear-down of each family, called by the constructor and the
    // destructor (client.cpp) in this order; each family's file defines its
    // own pair.
    void InitChat();
    void DoneChat();
    void InitRooms();
    void DoneRooms();
    void InitGames();
    void DoneGames();
};

} // namespace zul
