// The structured notices of the chat connection: the service's events on
// channels and to this client, and the notices clients send each other
// (invitations and their answers, friendships, private sessions, away
// replies). Each is the hexadecimal AES text of a JSON object with an
// integer "ID", keyed by the notice's context.
#include "core/client.h"

#include "core/chatnames.h"
#include "foundation/AESRoutines.h"
#include "foundation/KEZUtils.h"
#include "foundation/rsamd5.h"

#include <fmt/printf.h>

namespace zul {

namespace {

// A channel name that an invitation may carry: one IRC word with no list
// separator or control character in it, so joining it joins exactly that
// channel.
bool ValidInvitedChannel(const std::string &name)
{
    // A name of exactly 200 bytes still passes. The test is on bytes rather than characters, so a
    // multi-byte name reaches the limit sooner.
    if (name.empty() || name.size() > 200)
        return false;
    // The bytes are read as unsigned because a plain char may be signed. A UTF-8 byte such as 0xC3
    // would then be negative, count as <= 0x20, and make every non-ASCII name fail.
    for (unsigned char c : name)
        if (c <= 0x20 || c == ',' || c == 0x7F)
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- format

std::string TZULClient::EncryptNotice(const TKEZData &data, const std::string &context) const
{
    try {
        // The context decides the key: the MD5 hex of the application key, a semicolon and the
        // context string. The reading side has to build the same context byte for byte, so a
        // different order or letter case gives another key.
        return AESEncryptToHex(data.AsJSON(), MD5Hex(FBuild.AppKey + ";" + context), FBuild.PrivateKey);
    } catch (const std::exception &) {
        // An empty result stands for failure. SendUserNoticeData tests for it and sends nothing.
        return {};
    }
}

// Reports failure through the data and not by throwing or returning null. Text that can't be
// decrypted or parsed comes back as data without an "ID", so callers must test KeyExists("ID")
// before they read a field.
std::unique_ptr<TKEZData> TZULClient::DecryptNotice(const std::string &hex, const std::string &context) const
{
    auto data = std::make_unique<TKEZData>();
    try {
        const std::string text =
            AESDecryptFromHex(std::string(TrimBlanks(hex)), MD5Hex(FBuild.AppKey + ";" + context), FBuild.PrivateKey);
        data->SetAsJSON(text);
    } catch (const std::exception &) {
        // Drops whatever a failed parse may have left behind, so a half-read notice is not taken
        // for a valid one.
        data->Clear();
    }
    // Only an object can carry an event code.
    if (data->IsArray())
        data = std::make_unique<TKEZData>();
    return data;
}

// A mismatch does not drop the notice. Both notice callbacks then pass it on as ordinary traffic
// from another client, and its text is not tried with the service's contexts.
bool TZULClient::IsServiceSender(std::string_view nick, std::string_view user)
{
    // The user part of a prefix is the connecting client's own choice: the
    // service is also known by its nickname, which the server keeps unique.
    return user == kServiceUser && nick == kServiceUser;
}

// The codes fall into one range for each kind of invitation: 102 to 107 for game rooms, 111 to 117
// for friends, 126 to 129 for private sessions and 141 to 145 for chat rooms. One reason can
// therefore have several codes, as "not right now" has 103, 111, 129 and 144. A code added inside
// a range needs a text here, because Handle_ChatPrivateNoticeEvent puts the result straight into
// its message.
std::string TZULClient::InviteDeclineReason(int code)
{
    switch (code) {
    case 102: return "Does not have game configured";
    case 103: case 111: case 129: case 144: return "Sorry, not right now";
    case 104: return "Already in a game";
    case 105: return "Game room is no longer available";
    case 106: case 113: case 126: case 141: return "Currently, considering another invite";
    case 107: return "Not accepting game room invites";
    case 112: case 127: case 142: return "Currently in a game";
    case 114: return "Already friends";
    case 115: return "Reached friend limit";
    case 116: return "Failed to create friendship";
    case 117: return "Invalid friend ID";
    case 128: return "Already in a private session with you";
    case 143: return "Already in the chat room";
    case 145: return "Not accepting chat invites";
    default: return {};
    }
}

// ---------------------------------------------------------------- senders

void TZULClient::SendUserNoticeData(const std::string &nick, const TKEZData &data)
{
    TKEZIRCCli &irc = ChatClient();
    if (!irc.Connected() || nick.empty())
        return;
    // The recipient comes first and the sender second. When Ann writes to Bob the context is
    // "Bob;Ann", and Bob rebuilds it from his own nickname and the sender's. The opposite
    // direction uses "Ann;Bob", so the two directions have different keys.
    const std::string text = EncryptNotice(data, nick + ";" + OwnNick());
    if (!text.empty())
        irc.SendUserNotice(nick, text);
}

// Suits the codes that need no other field, since the receiver learns who is meant from the
// sender's nickname. Notices with more data go through SendUserNoticeData directly.
void TZULClient::SendNotice(int noticeId, const std::string &nick)
{
    TKEZData data;
    data.SetIntValue("ID", noticeId);
    SendUserNoticeData(nick, data);
}

void TZULClient::SendInviteDecline(int reason, const std::string &nick)
{
    SendNotice(reason, nick);
    // These four codes are the user's own No, given through AnswerInvitePrompt, and they end the
    // invitation under consideration. The other codes are automatic refusals that can go out while
    // a prompt for someone else is open. Code 106, for example, is sent because of such a prompt,
    // so it must leave the flag set.
    if (reason == 103 || reason == 111 || reason == 129 || reason == 144)
        FConsideringInvite = false;
}

void TZULClient::SendFriendInviteAccepted(const std::string &nick)
{
    // The receiver builds its friend entry from these four fields without asking the service, so
    // their names and types must match what case 118 of Handle_ChatPrivateNoticeEvent reads.
    TKEZData data;
    data.SetIntValue("ID", 118);
    // Without a logged-on user the ID goes out as 0.
    data.SetIntValue("UserID", User() ? User()->ID() : 0);
    data.SetStringValue("Name", OwnNick());
    data.SetBoolValue("IsOnline", true);
    data.SetBoolValue("IsIdle", User() && User()->IsIdle());
    SendUserNoticeData(nick, data);
}

void TZULClient::SendFriendDeleted(const std::string &nick)
{
    // The receiving client answers code 119 with FriendDeletedByPeer.
    SendNotice(119, nick);
}

void TZULClient::SendPrivateChatSessionInviteAccepted(const std::string &nick)
{
    // The other side acts on code 130 only while it still has this nickname among its outgoing
    // private invitations.
    SendNotice(130, nick);
}

void TZULClient::SendPrivateChatSessionLeft(const std::string &nick)
{
    SendNotice(131, nick);
}

// ---------------------------------------------------------------- IRC reader thread

void TZULClient::ChatClientChannelNotice(std::string_view channel, std::string_view nick, std::string_view user,
                                         std::string_view host, std::string_view notice)
{
    // The event is handled later on the GUI thread, when the text behind these views may be gone,
    // so it needs strings of its own.
    std::string ch(channel), n(nick), u(user), h(host);
    if (!IsServiceSender(nick, user)) {
        QueueGUIEvent(std::make_unique<TZULChatChannelNoticeEvent>(
            ChatHandler<TZULChatChannelNoticeEvent>(
                [this](TZULChatChannelNoticeEvent &e) { Handle_ChatChannelNoticeEvent(e); }),
            ch, n, u, h, std::string(notice)));
        return;
    }
    // The channel name is the context, so a notice encrypted for one channel uses a different key
    // from one made for another.
    std::unique_ptr<TKEZData> d = DecryptNotice(std::string(notice), ch);
    if (!d->KeyExists("ID")) {
        SystemLog(fmt::sprintf("Dropped a service notice on %s that could not be read.", ch));
        return;
    }
    const uint16_t id = static_cast<uint16_t>(d->GetIntValue("ID"));
    // The sender of these notices is the service itself, so the user concerned is named inside the
    // data. It takes the place of the message text in the events below, which is why their
    // handlers read the user from Message().
    const std::string about = d->GetStringValue("User");
    std::unique_ptr<TKEZGUIEvent> event;
    switch (id) {
    case 200:
        event = std::make_unique<TZULUserIdleEvent>(
            ChatHandler<TZULUserIdleEvent>([this](TZULUserIdleEvent &e) { Handle_UserIdleEvent(e); }), ch, n, u, h,
            about, d->GetBoolValue("IsIdle"), true);
        break;
    case 201:
        event = std::make_unique<TZULUserGlobalHandleEvent>(
            ChatHandler<TZULUserGlobalHandleEvent>([this](TZULUserGlobalHandleEvent &e) { Handle_UserGlobalHandleEvent(e); }),
            ch, n, u, h, about, d->GetStringValue("NewHandle"));
        break;
    case 202:
        event = std::make_unique<TZULUserConnectedEvent>(
            ChatHandler<TZULUserConnectedEvent>([this](TZULUserConnectedEvent &e) {
                // The audio chat event shares the class: only the real one.
                if (!dynamic_cast<TZULUserAudioChatEnabledEvent *>(&e))
                    Handle_UserConnectedEvent(e);
            }),
            ch, n, u, h, about, d->GetBoolValue("AudioChatEnabled"));
        break;
    case 203:
        event = std::make_unique<TZULUserDisconnectedEvent>(
            ChatHandler<TZULUserDisconnectedEvent>([this](TZULUserDisconnectedEvent &e) { Handle_UserDisconnectedEvent(e); }),
            ch, n, u, h, about);
        break;
    case 204:
        event = std::make_unique<TZULUserAudioChatEnabledEvent>(
            ChatHandler<TZULUserAudioChatEnabledEvent>(
                [this](TZULUserAudioChatEnabledEvent &e) { Handle_UserAudioChatEnabledEvent(e); }),
            ch, n, u, h, about, d->GetBoolValue("AudioChatEnabled"));
        break;
    case 205:
        event = std::make_unique<TZULUserLFGEvent>(
            ChatHandler<TZULUserLFGEvent>([this](TZULUserLFGEvent &e) { Handle_UserLFGEvent(e); }), ch, n, u, h, about,
            d->GetIntValue("LFGOption"), d->GetStringValue("GameName"));
        break;
    case 206:
        event = std::make_unique<TZULUserDownloadEvent>(
            ChatHandler<TZULUserDownloadEvent>([this](TZULUserDownloadEvent &e) { Handle_UserDownloadEvent(e); }), ch, n,
            u, h, about, d->GetBoolValue("Downloading"));
        break;
    case 301:
        event = std::make_unique<TZULClientUpdateEvent>(
            ChatHandler<TZULClientUpdateEvent>([this](TZULClientUpdateEvent &e) { Handle_ClientUpdateEvent(e); }), ch, n,
            u, h, about, d->GetStringValue("ClientVersion"));
        break;
    case 400:
        event = std::make_unique<TZULGameRoomCreatedEvent>(
            ChatHandler<TZULGameRoomCreatedEvent>([this](TZULGameRoomCreatedEvent &e) { Handle_GameRoomCreatedEvent(e); }),
            ch, n, u, h, about, d->GetIntValue("GameID"), d->GetStringValue("GameRoomID"),
            d->GetBoolValue("IsAnnouncement"));
        break;
    case 401:
        event = std::make_unique<TZULGameRoomDeletedEvent>(
            ChatHandler<TZULGameRoomDeletedEvent>([this](TZULGameRoomDeletedEvent &e) { Handle_GameRoomDeletedEvent(e); }),
            ch, n, u, h, about, d->GetStringValue("GameRoomID"));
        break;
    case 402:
        event = std::make_unique<TZULGameRoomUpdatedEvent>(
            ChatHandler<TZULGameRoomUpdatedEvent>([this](TZULGameRoomUpdatedEvent &e) { Handle_GameRoomUpdatedEvent(e); }),
            ch, n, u, h, about, d->GetStringValue("GameRoomID"), d->GetBoolValue("TempMaxPlayersUpdated"),
            d->GetBoolValue("SettingsUpdated"));
        break;
    case 403:
        event = std::make_unique<TZULGameRoomLaunchEvent>(
            ChatHandler<TZULGameRoomLaunchEvent>([this](TZULGameRoomLaunchEvent &e) { Handle_GameRoomLaunchEvent(e); }),
            ch, n, u, h, about, d->GetStringValue("GameRoomID"), d->GetIntValue("GameID"));
        break;
    case 500: {
        // The handler runs after this method has returned and d is destroyed, so the event takes
        // ownership of a full copy.
        std::unique_ptr<TKEZData> copy = d->Clone();
        event = std::make_unique<TZULServerUpdatedEvent>(
            ChatHandler<TZULServerUpdatedEvent>([this](TZULServerUpdatedEvent &e) { Handle_ServerUpdatedEvent(e); }), ch, n, u, h,
            about, d->GetStringValue("ServerID"), d->GetIntValue("UpdateType"), std::move(copy));
        break;
    }
    default:
        SystemLog(fmt::sprintf("Dropped a service notice on %s with the unknown event code %d.", ch, id));
        return;
    }
    // The known service codes all meet here. A new case only has to set event, and leaving it null
    // would queue a null event.
    QueueGUIEvent(std::move(event));
}

void TZULClient::ChatClientPrivateNotice(std::string_view nick, std::string_view user, std::string_view host,
                                         std::string_view notice, bool &disconnect)
{
    // Notices from other clients are queued as they arrived and are decrypted on the GUI thread by
    // Handle_ChatPrivateNoticeEvent.
    if (!IsServiceSender(nick, user)) {
        QueueGUIEvent(std::make_unique<TZULChatPrivateNoticeEvent>(
            ChatHandler<TZULChatPrivateNoticeEvent>(
                [this](TZULChatPrivateNoticeEvent &e) { Handle_ChatPrivateNoticeEvent(e); }),
            std::string(nick), std::string(user), std::string(host), std::string(notice)));
        return;
    }
    // A private service notice has no channel, so its context is the account ID in decimal. The ID
    // is loaded atomically because this runs on the reader thread.
    std::unique_ptr<TKEZData> d = DecryptNotice(std::string(notice), std::to_string(FChatAccountID.load()));
    if (!d->KeyExists("ID") || d->GetIntValue("ID") != 100) {
        SystemLog("Dropped a private service notice that could not be read or is not known.");
        return;
    }
    TKEZIRCCli &irc = ChatClient();
    // Both settings are turned off before the connection is dropped. Otherwise the client could
    // connect again by itself and compete with the session that has just replaced it.
    irc.SetAutoConnectRetry(false);
    irc.SetAutoReconnect(false);
    if (NumGamesRunning() > 0)
        ShutdownRunningGame(false);
    // This reuses the class of ordinary private notices but binds another handler, so the event
    // reaches Handle_LoggedOnElsewhereEvent and its text, already decrypted, is not decrypted
    // again.
    QueueGUIEvent(std::make_unique<TZULChatPrivateNoticeEvent>(
        ChatHandler<TZULChatPrivateNoticeEvent>(
            [this](TZULChatPrivateNoticeEvent &e) { Handle_LoggedOnElsewhereEvent(e); }),
        std::string(nick), std::string(user), std::string(host), d->GetStringValue("Message")));
    // The connection is ended through this output parameter and not by a call from inside the
    // callback. The event is queued by then, so the GUI thread still learns why.
    disconnect = true;
}

// ---------------------------------------------------------------- service events (GUI thread)

void TZULClient::Handle_LoggedOnElsewhereEvent(TZULChatPrivateNoticeEvent &)
{
    // Logging out comes first and the notification second, so the message appears once the session
    // has been taken down.
    Logout(false, "Logged on from another location.");
    DisplayNotification(ntSystem, "You have logged on from another location.");
}

void TZULClient::Handle_UserIdleEvent(TZULUserIdleEvent &e)
{
    const std::string &u = e.Message();
    const bool idle = e.IsIdle();
    // The friend part is skipped for the user's own name, but the icon loop below still runs for
    // it.
    if (e.CouldBeAFriend() && !IsSelf(u)) {
        if (std::optional<TZULUserFriend> fr = FindFriend(u)) {
            if (idle) {
                SetFriendIdle(fr, true);
                if (!Config().DisableFriendStatusNotifications)
                    DisplayChatMessage(MainWindow(), ChatNotice(fmt::sprintf("Your friend %s is now AFK", u)), true);
            } else {
                // A return from idle also marks the friend online, and the notification says so.
                // Only the AFK line depends on DisableFriendStatusNotifications here.
                SetFriendOnline(fr, true);
                SetFriendIdle(fr, false);
                DisplayNotification(ntFriend, fmt::sprintf("Your friend %s is now online", u));
            }
        }
    }
    TChatChannels &channels = ChatChannels();
    // A user can be listed in several channels at once, so each channel is searched. ListedItem
    // gives null where the user has no entry, and such a channel is passed over.
    for (int i = channels.Count() - 1; i >= 0; --i) {
        std::shared_ptr<TChatChannel> ch = channels.Objects(i);
        if (TZULChatUserListItem *item = ch ? ListedItem(*ch, u) : nullptr)
            item->SetImageIndex(idle ? uiIdle : uiOnline);
    }
}

void TZULClient::Handle_UserGlobalHandleEvent(TZULUserGlobalHandleEvent &e)
{
    const std::string &oldName = e.Message();
    const std::string &newName = e.NewHandle();
    // Both names are tested because this client's own nickname may or may not have changed already
    // when the event is handled.
    if (IsSelf(oldName) || IsSelf(newName))
        return;
    if (std::optional<TZULUserFriend> fr = FindFriend(oldName)) {
        // Friends are identified by ID, so a rename replaces only the stored name and the caption,
        // and the entry itself stays in place.
        User()->Friends().UpdateName(fr->ID(), newName);
        if (TZULListItemView *item = GetUserFriendListItem(fr->ID()))
            item->SetCaption(newName);
    }
    DisplayChatMessage(MainWindow(),
                       ChatNotice(fmt::sprintf("%s has changed their Display Name to %s", oldName, newName)), true);
}

namespace {

// The room of a room event, its window and its open channel; false when
// any is missing.
struct TRoomEventTarget {
    // The two shared pointers keep the room and the channel alive for the whole handler, even if a
    // list lets go of them meanwhile. Window is a plain pointer taken from the room's form and
    // keeps nothing alive.
    std::shared_ptr<TZULGameRoom> Room;
    TZULChatWindowView *Window = nullptr;
    std::shared_ptr<TChatChannel> Channel;
};

} // namespace

// This is a macro because it has to return from the handler that uses it, which a function could
// not do. It declares t in the handler's own scope, so it needs a full block and can stand there
// only once for each name. The event's channel serves both as the room's ID and as the name of its
// chat channel.
#define ZUL_ROOM_TARGET(t, e)                                                                              \
    TRoomEventTarget t;                                                                                   \
    t.Room = getGameRoomObject((e).Channel());                                                            \
    t.Window = t.Room ? dynamic_cast<TZULChatWindowView *>(t.Room->RoomForm()) : nullptr;                 \
    t.Channel = ChatChannels().GetChannel((e).Channel());                                                 \
    if (!t.Room || !t.Window || !t.Channel)                                                               \
        return;

void TZULClient::Handle_UserConnectedEvent(TZULUserConnectedEvent &e)
{
    ZUL_ROOM_TARGET(t, e)
    const std::string &u = e.Message();
    // The line is printed before the user is looked up, so it appears even when the user is not,
    // or no longer, in the channel's list.
    DisplayChatMessage(t.Window,
                       ChatNotice(IsSelf(u) ? std::string("You have connected to the server")
                                            : fmt::sprintf("%s has connected to the server", u)),
                       true, cmPlayerConnectivity);
    TChatUser *cu = t.Channel->Users().GetUser(u);
    if (!cu)
        return;
    t.Channel->Users().SetGameRoomUser(cu, e.AudioChatEnabled(), false);
    // The room's setting outranks the event: where audio chat is not allowed the icon is
    // uiNoAudioChat even if the user reports it enabled.
    if (TZULChatUserListItem *item = GetChatRoomUserListItem(t.Window->UserList(), cu))
        item->SetImageIndex(!t.Room->AllowsAudioChat() ? uiNoAudioChat
                                                       : (e.AudioChatEnabled() ? uiAudioChatOn : uiAudioChatOff));
}

void TZULClient::Handle_UserDisconnectedEvent(TZULUserDisconnectedEvent &e)
{
    ZUL_ROOM_TARGET(t, e)
    const std::string &u = e.Message();
    DisplayChatMessage(t.Window,
                       ChatNotice(IsSelf(u) ? std::string("You have disconnected from the server")
                                            : fmt::sprintf("%s has disconnected from the server", u)),
                       true, cmPlayerConnectivity);
    TChatUser *cu = t.Channel->Users().GetUser(u);
    if (!cu)
        return;
    // The icon is reset while cu is still registered as a game room user. Its removal comes last,
    // after the final use of cu.
    if (TZULChatUserListItem *item = GetChatRoomUserListItem(t.Window->UserList(), cu))
        item->SetImageIndex(uiOnline);
    t.Channel->Users().RemoveGameRoomUser(cu);
}

void TZULClient::Handle_UserDownloadEvent(TZULUserDownloadEvent &e)
{
    ZUL_ROOM_TARGET(t, e)
    const std::string &u = e.Message();
    const bool d = e.Downloading();
    std::string line;
    if (IsSelf(u))
        line = d ? "You have started downloading custom objects..." : "You have completed downloading custom objects!";
    else
        line = fmt::sprintf(d ? "%s has started downloading custom objects..." : "%s has compeleted downloading custom objects!", u);
    DisplayChatMessage(t.Window, ChatNotice(line), true, cmPlayerConnectivity);
    TChatUser *cu = t.Channel->Users().GetUser(u);
    if (!cu)
        return;
    t.Channel->Users().SetGameRoomUserDownloading(cu, d);
    // Finishing a download puts the plain online icon back, whatever icon the user had before it
    // started.
    if (TZULChatUserListItem *item = GetChatRoomUserListItem(t.Window->UserList(), cu))
        item->SetImageIndex(d ? uiDownloading : uiOnline);
}

#undef ZUL_ROOM_TARGET

void TZULClient::Handle_UserLFGEvent(TZULUserLFGEvent &e)
{
    const std::string &u = e.Message();
    std::string line;
    if (IsSelf(u)) {
        // Option 1 ends the search, 2 means any game and 3 a named one, so GameName() is read for
        // 3 alone. The two switches differ only in wording and must keep the same options.
        switch (e.LFGOption()) {
        case 1: line = "You are no longer looking to play."; break;
        case 2: line = "You are now looking to play anything."; break;
        case 3: line = fmt::sprintf("You are now looking to play some %s.", e.GameName()); break;
        default: break;
        }
    } else {
        switch (e.LFGOption()) {
        case 1: line = fmt::sprintf("%s is no longer looking to play.", u); break;
        case 2: line = fmt::sprintf("%s is looking to play anything.", u); break;
        case 3: line = fmt::sprintf("%s is looking to play some %s.", u, e.GameName()); break;
        default: break;
        }
    }
    DisplayChatNotice(line, true);
}

void TZULClient::Handle_ClientUpdateEvent(TZULClientUpdateEvent &e)
{
    if (e.ClientVersion() != Version())
        DisplayNotification(ntSystem, fmt::sprintf("Version %s of the ZUL Client is now available!  Use \"Check for "
                                                   "Updates\" from the \"Help\" menu or system tray menu to update.",
                                                   e.ClientVersion()));
}

void TZULClient::Handle_GameRoomCreatedEvent(TZULGameRoomCreatedEvent &e)
{
    // Events wait in a queue, so one can arrive after the user has begun to log out. The room
    // handlers below start with the same test to avoid changing lists that are being taken down.
    if (LoggingOut() || !LoggedIn())
        return;
    std::shared_ptr<TZULGame> game = getGameObject(e.GameID());
    std::shared_ptr<TZULGameRoom> room = getGameRoomObject(e.GameRoomID());
    if (!room) {
        // An ID not yet known locally is fetched with getGameRoom, which fills room. The empty ID
        // is tested first so that no request is made for it.
        if (e.GameRoomID().empty() || !getGameRoom(e.GameRoomID(), room) || !room)
            return;
        if (TZULMainView *main = MainWindow())
            main->AddGameRoomToList(room);
    }
    // The room is listed in any case, and only the announcement is conditional. It needs a known
    // game for its text and is not shown to the user who made it.
    if (e.IsAnnouncement() && !IsSelf(e.Message()) && game) {
        DisplayNotification(ntGameRoom, fmt::sprintf("%s says a game room for the game \"%s\" named \"%s\" is available!",
                                                     e.Message(), game->Name(), room->Name()));
        PlayChatAlertSound();
    }
}

void TZULClient::Handle_GameRoomDeletedEvent(TZULGameRoomDeletedEvent &e)
{
    if (LoggingOut() || !LoggedIn())
        return;
    std::shared_ptr<TZULGameRoom> room = getGameRoomObject(e.GameRoomID());
    // A room already marked as being deleted is left to the code that is deleting it.
    if (!room || room->Deleting())
        return;
    // An entered room is left before it is removed, while it can still be found in the room list.
    // The local shared pointer keeps it valid until the end of this handler.
    if (room->Entered())
        if (TZULMainView *main = MainWindow())
            main->LeaveGameRoom(room);
    RemoveGameRoomListItem(*room);
    GameRooms().Remove(room.get());
}

void TZULClient::Handle_GameRoomLaunchEvent(TZULGameRoomLaunchEvent &e)
{
    if (LoggingOut() || !LoggedIn() || IsSelf(e.Message()))
        return;
    TZULMainView *main = MainWindow();
    std::shared_ptr<TZULUserProfile> profile = main ? main->CurrentProfile() : SelectedProfile();
    std::shared_ptr<TZULGameRoom> room = getGameRoomObject(e.GameRoomID());
    // The room has to be entered and the current profile must contain the game, or there is
    // nothing this client could launch.
    if (!room || !profile || !profile->GetGameByGameID(e.GameID()) || !room->Entered())
        return;
    // The launch goes through the room window, the same control the user would press, so whatever
    // the window does on a press applies here too.
    if (auto *w = dynamic_cast<TZULChatWindowView *>(room->RoomForm()))
        w->PressLaunch();
}

void TZULClient::Handle_GameRoomUpdatedEvent(TZULGameRoomUpdatedEvent &e)
{
    if (LoggingOut() || !LoggedIn())
        return;
    TZULMainView *main = MainWindow();
    std::shared_ptr<TZULGameRoom> room = getGameRoomObject(e.GameRoomID());
    if (!room) {
        // A room first heard of through an update is only listed. The change notices below concern
        // a room whose window is open, and this one can't have been entered yet.
        if (!e.GameRoomID().empty() && getGameRoom(e.GameRoomID(), room) && room && main)
            main->AddGameRoomToList(room);
        return;
    }
    // This call refreshes the existing room object, and what follows reads the new values. On
    // failure only status 2002 changes anything: a room not entered is dropped from the list,
    // while an entered one stays open but loses its launch button unless it is dedicated or this
    // client is its non-dedicated owner.
    if (!getGameRoom(room->ID(), room)) {
        if (Status().code == 2002) {
            if (!room->Entered()) {
                RemoveGameRoomListItem(*room);
                GameRooms().Remove(room.get());
            } else if (!room->IsDedicated() && !room->IsNonDedicatedOwner()) {
                if (auto *w = dynamic_cast<TZULChatWindowView *>(room->RoomForm()))
                    w->SetLaunchEnabled(false);
            }
        }
        return;
    }
    UpdateGameRoomItem(room, nullptr, false);
    UpdateGameRoomInfo(*room, ritInfo);
    if (!room->Entered())
        return;
    auto *w = dynamic_cast<TZULChatWindowView *>(room->RoomForm());
    if (!w)
        return;
    const bool creator = IsRoomCreator(*room);
    const bool settings = e.SettingsUpdated();
    const bool tempMax = e.TempMaxPlayersUpdated();
    auto notice = [&](const std::string &text) { DisplayChatMessage(w, ChatNotice(text), true, cmNormal); };
    if (settings) {
        notice("Game room settings have been changed");
        PrintGameRoomOptions(room);
        if (!room->IsDedicated() && !room->IsP2P() && room->IsNonDedicatedOwner())
            notice("* You must launch the game to start the server *");
        // A negative count means that the window has no box for the temporary limit. Otherwise the
        // choices start at 2 players, so a room for 8 has 7 entries, and a count of 7 plus 1
        // matches MaxNodes().
        const int boxCount = w->TempMaxPlayersCount();
        const bool locked = room->MustWaitForMaxNodes() && !room->AllowMaxNodesChange() && !creator;
        // The options are rebuilt in three cases: the box has the wrong number of entries, the box
        // is absent though the room waits for players and allows more than 2, or its enabled state
        // is wrong. The box should be enabled exactly when locked is false, so finding the two
        // equal means a mismatch.
        if ((boxCount >= 0 && boxCount + 1 != room->MaxNodes()) ||
            (boxCount < 0 && room->MustWaitForMaxNodes() && room->MaxNodes() > 2) ||
            (boxCount >= 0 && room->MustWaitForMaxNodes() && w->TempMaxPlayersEnabled() == locked))
            RebuildGameRoomOptions(room);
        // This comes after the possible rebuild, and the creator's notice below reads the button
        // state set here.
        w->SetLaunchEnabled(CanLaunchGame(*room));
        if (room->AutoLaunch()) {
            if (!creator) {
                notice("The creator of this room will launch the game for everyone when enough players join.");
            } else {
                notice("You will be able to launch the game when enough players join.");
                if (w->LaunchEnabled())
                    notice("You may launch the game now!");
            }
        }
    }
    // An update with neither flag can still mean that enough players are present now. Requiring
    // the button to be disabled beforehand makes the notice appear when launching becomes
    // possible, and not again on each later update.
    if (!settings && !tempMax && !w->LaunchEnabled() && !room->Launched()) {
        w->SetLaunchEnabled(CanLaunchGame(*room));
        if (w->LaunchEnabled() && room->AutoLaunch() && creator)
            notice("You may launch the game now!");
    }
    if (tempMax) {
        const std::string &u = e.Message();
        if (room->TempNodesActive()) {
            const int m = room->TempMaxNodes();
            notice(IsSelf(u) ? fmt::sprintf("You have set the max players temporarily to %d", m)
                             : fmt::sprintf("%s has set the max players temporarily to %d", u, m));
            // The selection is an index into choices that begin at 2, so a temporary limit of 6
            // selects entry 4. The value -1 in the other branch stands for no temporary limit.
            w->SelectTempMaxPlayers(m - 2);
        } else {
            const int m = room->MaxNodes();
            notice(IsSelf(u) ? fmt::sprintf("You have set the max players back to the max of %d", m)
                             : fmt::sprintf("%s has set the max players back to the max of %d", u, m));
            w->SelectTempMaxPlayers(-1);
        }
    }
}

// ---------------------------------------------------------------- notices between clients (GUI thread)

bool TZULClient::ReplyIfAFK(const std::string &nick)
{
    // True means that the invitation may go on to its prompt. A user who is not idle sends no
    // reply, an idle one sends 150 and still gets the prompt, and an idle one who refuses
    // invitations sends 151 and gets none.
    if (!User() || !User()->IsIdle())
        return true;
    if (Config().DisableAFKInvites) {
        SendNotice(151, nick);
        return false;
    }
    SendNotice(150, nick);
    return true;
}

void TZULClient::ShowInvitePrompt(TZULInviteKind kind, const std::string &nick, const std::string &name)
{
    // The captions are indexed by the invitation kind, as are the decline codes in
    // AnswerInvitePrompt, so both tables must follow the order of TZULInviteKind.
    static const char *const kCaptions[] = {"Game Room Invite", "Friend Invite", "Private Chat Session",
                                            "Chat Room Invite"};
    // The flag is set before the prompt is shown because AnswerInvitePrompt does nothing while it
    // is clear, and a prompt that can't be shown is answered at once. FPendingInvite must be
    // filled before this call for the same reason.
    FConsideringInvite = true;
    FInvitePrompt = CreateInvitePromptView();
    // No prompt to show counts as No.
    if (!FInvitePrompt || !FInvitePrompt->Show(kind, kCaptions[kind], nick, name))
        AnswerInvitePrompt(false);
}

void TZULClient::AnswerInvitePrompt(bool yes)
{
    // Only the first answer counts. Once the flag is clear, a second click or a late close has no
    // effect.
    if (!FConsideringInvite)
        return;
    // The invitation is moved to a local and the member reset before anything is done with it, so
    // a later invitation finds no remains of this one.
    TPendingInvite invite = std::move(FPendingInvite);
    FPendingInvite = {};
    if (std::unique_ptr<TZULInvitePromptView> prompt = std::move(FInvitePrompt))
        prompt->Close();
    TZULMainView *main = MainWindow();
    if (!yes) {
        static const int kDeclines[] = {103, 111, 129, 144};
        // A channel that was added only for this invitation is taken away again. One that existed
        // before has AddedChannel false and stays.
        if (invite.Kind == ikChatRoom && invite.AddedChannel && invite.Channel)
            ChatChannels().RemoveChannel(ChannelKey(invite.Channel.get()));
        // With these codes SendInviteDecline also clears FConsideringInvite, so this branch does
        // not do it itself.
        SendInviteDecline(kDeclines[invite.Kind], invite.Nick);
        return;
    }
    FConsideringInvite = false;
    switch (invite.Kind) {
    case ikGameRoom:
        if (main && invite.Room)
            main->EnterGameRoom(invite.Room, false);
        break;
    case ikFriend: {
        std::optional<TZULUserFriend> created;
        // The acceptance is sent only after the friendship has been created. If creation fails the
        // inviter hears nothing and adds no friend on its side.
        if (CreateFriend(invite.UserID, invite.Nick, created) && created) {
            FriendInviteAccepted(*created);
            SendFriendInviteAccepted(invite.Nick);
        }
        break;
    }
    case ikPrivateChat:
        CreatePrivateChatSession(invite.Nick, true);
        break;
    case ikChatRoom:
        if (main && invite.Channel)
            main->EnterChatRoom(invite.Channel, true, false, "", invite.Nick);
        break;
    }
}

void TZULClient::Handle_ChatPrivateNoticeEvent(TZULChatPrivateNoticeEvent &e)
{
    const std::string &s = e.Nick();
    // This is the sender's context as seen from the receiving end: the own nickname first, then
    // the sender's.
    std::unique_ptr<TKEZData> d = DecryptNotice(e.Message(), OwnNick() + ";" + s);
    if (!d->KeyExists("ID")) {
        SystemLog(fmt::sprintf("Dropped a notice from %s that could not be read.", s));
        return;
    }
    const int id = d->GetIntValue("ID");
    const bool isFriend = FindFriend(s).has_value();
    const bool gameRunning = NumGamesRunning() > 0;
    TZULMainView *main = MainWindow();
    TZULClientConfig &cfg = Config();

    if (id >= 102 && id <= 107) {
        DisplayNotification(ntGameRoom,
                            fmt::sprintf("%s declined your game room invite.  %s.", s, InviteDeclineReason(id)));
        return;
    }
    if (id >= 111 && id <= 117) {
        // A refusal also removes the outstanding request, so a later acceptance from the same user
        // is dropped as unasked. The nickname is folded to give the same key as when the request
        // was stored.
        FOutgoingFriendInvites.erase(detail::FoldListKey(s));
        DisplayNotification(ntFriend, fmt::sprintf("%s declined your friend invite.  %s.", s, InviteDeclineReason(id)));
        return;
    }
    if (id >= 126 && id <= 129) {
        FOutgoingPrivateInvites.erase(detail::FoldListKey(s));
        DisplayNotification(ntChatRoom,
                            fmt::sprintf("%s declined your private chat session.  %s.", s, InviteDeclineReason(id)));
        return;
    }
    if (id >= 141 && id <= 145) {
        DisplayNotification(ntChatRoom,
                            fmt::sprintf("%s declined your chat room invite.  %s.", s, InviteDeclineReason(id)));
        return;
    }

    switch (id) {
    case 101: {
        // With invitations disabled, a friend still gets through when the exception for friends is
        // on. With the exception off, the answer is 107 for everyone.
        if (cfg.DisableGameRoomInvites && !(cfg.DisableGameRoomInvitesAllowFriends && isFriend))
            return SendInviteDecline(107, s);
        if (gameRunning)
            return SendInviteDecline(104, s);
        const int gameId = d->GetIntValue("GameID");
        std::shared_ptr<TZULUserProfile> profile = main ? main->CurrentProfile() : SelectedProfile();
        if (!profile || !profile->GetGameByGameID(gameId))
            return SendInviteDecline(102, s);
        const std::string roomId = d->GetStringValue("RoomID");
        std::shared_ptr<TZULGameRoom> room = getGameRoomObject(roomId);
        if (!room) {
            if (roomId.empty() || !getGameRoom(roomId, room) || !room)
                return SendInviteDecline(105, s);
            if (main)
                main->AddGameRoomToList(room);
        }
        // The test for an open prompt comes before ReplyIfAFK, so an inviter who is refused with
        // 106 does not also get an AFK reply.
        if (FConsideringInvite)
            return SendInviteDecline(106, s);
        if (!ReplyIfAFK(s))
            return;
        std::shared_ptr<TZULGame> game = getGameObject(gameId);
        // The room is held in the pending invitation, so it stays valid until the user answers,
        // even if the list drops it meanwhile.
        FPendingInvite = {ikGameRoom, s, room, 0, nullptr, false};
        ShowInvitePrompt(ikGameRoom, s, game ? game->Name() : room->GameName());
        return;
    }
    case 110: {
        if (gameRunning)
            return SendInviteDecline(112, s);
        if (isFriend)
            return SendInviteDecline(114, s);
        if (User()) {
            TZULUserFriends &friends = User()->Friends();
            // The count and the limit are read under one lock so that they belong together. The
            // lock is released before the refusal is sent, so it is not held during network
            // output.
            friends.Lock();
            const bool full = friends.Count() >= friends.Limit();
            friends.Unlock();
            if (full)
                return SendInviteDecline(115, s);
        }
        if (FConsideringInvite)
            return SendInviteDecline(113, s);
        if (!ReplyIfAFK(s))
            return;
        // The inviter's user ID is kept because CreateFriend needs it if the answer is Yes.
        FPendingInvite = {ikFriend, s, nullptr, d->GetIntValue("UserID"), nullptr, false};
        ShowInvitePrompt(ikFriend, s, "");
        return;
    }
    case 118: {
        // Only the answer to a request this client sent makes a friend.
        if (!FOutgoingFriendInvites.erase(detail::FoldListKey(s)) || !User() || isFriend) {
            SystemLog(fmt::sprintf("Dropped a friendship acceptance from %s, who was not asked.", s));
            return;
        }
        TZULUserFriend item(d->GetIntValue("UserID"), d->GetStringValue("Name"), d->GetBoolValue("IsOnline"),
                            d->GetBoolValue("IsIdle"));
        User()->Friends().Add(item);
        FriendInviteAccepted(item);
        return;
    }
    case 119:
        FriendDeletedByPeer(s);
        return;
    case 125: {
        if (cfg.DisableChatInvites && !(cfg.DisableChatInvitesAllowFriends && isFriend))
            return SendInviteDecline(145, s);
        if (main && main->CheckUserInPrivateChatSession(s))
            return SendInviteDecline(128, s);
        if (gameRunning)
            return SendInviteDecline(127, s);
        // Automatic acceptance comes after the refusals above but before the tests for an open
        // prompt and for AFK, so neither holds it back. With AcceptFriendPrivateInvitesOnly set, a
        // stranger falls through to the prompt.
        if (cfg.AcceptPrivateInvites && (!cfg.AcceptFriendPrivateInvitesOnly || isFriend)) {
            CreatePrivateChatSession(s, cfg.SwitchToAutoPrivateInvites &&
                                            (!cfg.SwitchToAutoFriendPrivateInvitesOnly || isFriend));
            return;
        }
        if (FConsideringInvite)
            return SendInviteDecline(126, s);
        if (!ReplyIfAFK(s))
            return;
        FPendingInvite = {ikPrivateChat, s, nullptr, 0, nullptr, false};
        ShowInvitePrompt(ikPrivateChat, s, "");
        return;
    }
    case 130:
        // Only the answer to a session this client asked for opens one.
        if (!FOutgoingPrivateInvites.erase(detail::FoldListKey(s))) {
            SystemLog(fmt::sprintf("Dropped a private session acceptance from %s, who was not asked.", s));
            return;
        }
        // The session's room is added first and the result is handed on for entering.
        EnterPrivateSessionChatRoom(s, AddPrivateSessionChatRoom(s), true);
        return;
    case 131:
        LeavePrivateSessionChatRoom(s);
        return;
    case 140: {
        if (cfg.DisableChatInvites && !(cfg.DisableChatInvitesAllowFriends && isFriend))
            return SendInviteDecline(145, s);
        const std::string channelName = d->GetStringValue("Channel");
        const std::string name = d->GetStringValue("Name");
        // The name comes from another client, so it is checked before it is used to find or add a
        // channel.
        if (!ValidInvitedChannel(channelName)) {
            SystemLog(fmt::sprintf("Dropped a chat room invitation from %s with an unusable channel name.", s));
            return;
        }
        std::shared_ptr<TChatChannel> channel = ChatChannels().GetChannel(channelName);
        if (main && channel && main->CheckUserInChatRoom(s, channel))
            return SendInviteDecline(143, s);
        if (gameRunning)
            return SendInviteDecline(142, s);
        const bool autoAccept = cfg.AcceptChatRoomInvites && (!cfg.AcceptFriendChatRoomInvitesOnly || isFriend);
        // An automatic acceptance shows no prompt, so it may go ahead while another invitation is
        // open and sends no AFK reply.
        if (!autoAccept) {
            if (FConsideringInvite)
                return SendInviteDecline(141, s);
            if (!ReplyIfAFK(s))
                return;
        }
        bool added = false;
        // A channel not yet known is added only if its name is that of a user chat room. For other
        // names channel stays null and the invitation is dropped below.
        if (!channel && ChannelIsUserChatRoom(channelName)) {
            channel = ChatChannels().AddChannel(channelName, nullptr, name, false, "");
            added = true;
        }
        if (!channel) {
            SystemLog(fmt::sprintf("Dropped a chat room invitation from %s to a channel that is not offered.", s));
            return;
        }
        if (autoAccept) {
            if (main)
                main->EnterChatRoom(channel, cfg.SwitchToAutoChatRoomInvites &&
                                                 (!cfg.SwitchToAutoFriendChatRoomInvitesOnly || isFriend),
                                    false, "", s);
            return;
        }
        // The added flag travels with the invitation so that a No removes only a channel created
        // here.
        FPendingInvite = {ikChatRoom, s, nullptr, 0, channel, added};
        ShowInvitePrompt(ikChatRoom, s, name);
        return;
    }
    // Codes 150 and 151 are the two replies ReplyIfAFK sends, seen here from the inviter's side.
    case 150:
        DisplayChatNotice(fmt::sprintf("%s is currently AFK and may not respond right away", s), true);
        return;
    case 151:
        DisplayChatNotice(fmt::sprintf("Sorry, %s does not accept invites while AFK", s), true);
        return;
    default:
        SystemLog(fmt::sprintf("Dropped a notice from %s with the unknown code %d.", s, id));
        return;
    }
}

} // namespace zul
