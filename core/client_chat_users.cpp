// The user lists of the lobby, the game room windows and the chat room
// windows, kept in step with the chat server; the chat messages and plain
// notices; and friends' presence as the lobby shows it.
#include "core/client.h"

#include "core/chatnames.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

namespace zul {

namespace {

bool IsLobby(const std::string &channel)
{
    return SameTextAscii(channel, kLobbyChannel);
}

} // namespace

// ---------------------------------------------------------------- helpers

TZULChatUserListItem *TZULClient::ListedItem(TChatChannel &channel, const std::string &nick)
{
    // Needs both an open window and a user entry; null means that one of them, or the row itself,
    // was not found.
    TZULChatWindowView *w = ChannelWindow(&channel);
    TChatUser *cu = channel.Users().GetUser(nick);
    return w && cu ? GetChatRoomUserListItem(w->UserList(), cu) : nullptr;
}

// Returns the user's row, or a blank new one with isNew set. A new row has neither caption nor
// user entry, so the caller must set the caption and call AddUser, or the next lookup will not
// find it and will add another. Null means the channel has no window or list.
TZULChatUserListItem *TZULClient::FindOrAddItem(TChatChannel &channel, const std::string &nick, bool &isNew)
{
    isNew = false;
    if (TZULChatUserListItem *item = ListedItem(channel, nick))
        return item;
    TZULChatWindowView *w = ChannelWindow(&channel);
    TZULChatUserListView *list = w ? w->UserList() : nullptr;
    if (!list)
        return nullptr;
    isNew = true;
    return list->AddItem();
}

// Lets other windows borrow the state the lobby shows for a user. Without a lobby or a row there,
// the answer is uiOnline.
int TZULClient::LobbyImageOf(const std::string &nick)
{
    std::shared_ptr<TChatChannel> lobby = ChatChannels().GetChannel(kLobbyChannel);
    TZULChatUserListItem *item = lobby ? ListedItem(*lobby, nick) : nullptr;
    return item ? item->ImageIndex() : uiOnline;
}

void TZULClient::UpdateLobbyUserCount()
{
    std::shared_ptr<TChatChannel> lobby = ChatChannels().GetChannel(kLobbyChannel);
    TZULMainView *main = MainWindow();
    if (!lobby || !main)
        return;
    TChatUsers &users = lobby->Users();
    // The lock covers just the reading of the count; the panel is updated after it is released.
    users.Lock();
    const int count = users.Count();
    users.Unlock();
    main->SetUserCountPanelStatus(count);
}

// Removes a listed user's item and entry; false when the user is not listed.
static bool RemoveListedUser(TChatChannel &channel, TZULChatWindowView *w, const std::string &nick)
{
    TChatUser *cu = channel.Users().GetUser(nick);
    if (!cu)
        return false;
    TZULChatUserListView *list = w ? w->UserList() : nullptr;
    // The row is looked up through the user entry, so it has to go before the entry does.
    if (TZULChatUserListItem *item = TZULClient::GetChatRoomUserListItem(list, cu))
        list->DeleteItem(item);
    channel.Users().DeleteByObject(cu);
    return true;
}

// ---------------------------------------------------------------- joins, leaves, kicks, quits

void TZULClient::Handle_ChatUserJoinedChannelEvent(TZULChatJoinedChannelEvent &e)
{
    const std::string &n = e.Nick();
    std::shared_ptr<TChatChannel> ch = ChatChannels().GetChannel(e.Channel());
    // The service user is not shown in the lists, and events for channels that are not open here
    // are dropped.
    if (SameTextAscii(n, kServiceUser) || !ch)
        return;
    const bool lobby = IsLobby(e.Channel());
    std::optional<TZULUserFriend> fr = FindFriend(n);
    bool isNew = false;
    if (TZULChatUserListItem *item = FindOrAddItem(*ch, n, isNew)) {
        item->SetCaption(n);
        if (isNew)
            ch->Users().AddUser(n, item);
        // Joining the lobby means just arrived, so the image is online whatever was known before.
        // In other rooms the user may have been idle for a while, so the state comes from the
        // friend entry or, for others, from the lobby's row.
        if (lobby)
            item->SetImageIndex(uiOnline);
        else if (fr)
            item->SetImageIndex(fr->IsIdle() ? uiIdle : uiOnline);
        else
            item->SetImageIndex(LobbyImageOf(n));
    }
    TZULChatWindowView *w = ChannelWindow(ch.get());
    if (w && w->WindowKind() == cwChatRoom) {
        DisplayChatMessage(w, ChatNotice(fmt::sprintf("%s has joined the chat room", n)), true);
    } else if (w && w->WindowKind() == cwGameRoom) {
        DisplayChatMessage(w, ChatNotice(fmt::sprintf("%s has joined the game room", n)), true, cmPlayerConnectivity);
        std::shared_ptr<TZULGameRoom> room = w->GameRoom();
        // The room is refreshed before CanLaunchGame judges it, so the answer takes the newcomer
        // into account.
        RefreshRoom(room);
        PlayGameRoomJoinSound();
        // A join can turn launching on but not off. Testing for the disabled state first means the
        // message appears once, at the moment it becomes possible, and not again with each further
        // player.
        if (room && !w->LaunchEnabled()) {
            w->SetLaunchEnabled(CanLaunchGame(*room));
            if (w->LaunchEnabled())
                DisplayChatMessage(w, ChatNotice("You may launch the game now!"), true);
        }
    }
    if (lobby) {
        UpdateLobbyUserCount();
        if (fr) {
            // Presence follows the lobby: joining it is what brings a friend online. The online
            // flag is set first because SetFriendIdle reads it back from the list to choose the
            // image.
            SetFriendOnline(fr, true);
            SetFriendIdle(fr, false);
            DisplayNotification(ntFriend, fmt::sprintf("Your friend %s is now online", n));
        }
    }
}

void TZULClient::Handle_ChatUserLeftChannelEvent(TZULChatLeftChannelEvent &e)
{
    const std::string &n = e.Nick();
    std::shared_ptr<TChatChannel> ch = ChatChannels().GetChannel(e.Channel());
    if (SameTextAscii(n, kServiceUser) || !ch)
        return;
    TZULChatWindowView *w = ChannelWindow(ch.get());
    // Done before the lobby count is updated below, so that the count no longer includes the user.
    RemoveListedUser(*ch, w, n);
    if (w && w->WindowKind() == cwChatRoom) {
        DisplayChatMessage(w, ChatNotice(fmt::sprintf("%s has left the chat room", n)), true);
    } else if (w && w->WindowKind() == cwGameRoom) {
        std::shared_ptr<TZULGameRoom> room = w->GameRoom();
        RefreshRoom(room);
        PlayGameRoomLeftSound();
        DisplayChatMessage(w, ChatNotice(fmt::sprintf("%s has left the game room", n)), true, cmPlayerConnectivity);
        if (room) {
            // Unlike a join, a departure sets the flag either way, since the room may now be short
            // of players. The hint that follows is for the creator of an auto-launch room and
            // appears only while launching is disabled.
            w->SetLaunchEnabled(CanLaunchGame(*room));
            if (IsRoomCreator(*room) && room->AutoLaunch() && !w->LaunchEnabled())
                DisplayChatMessage(w, ChatNotice("You will be able to launch the game when enough players join."),
                                   true);
        }
    } else if (IsLobby(e.Channel())) {
        UpdateLobbyUserCount();
        // Leaving the lobby takes a friend offline, even if other rooms still list the nick.
        if (std::optional<TZULUserFriend> fr = FindFriend(n)) {
            SetFriendOnline(fr, false);
            SetFriendIdle(fr, false);
            DisplayNotification(ntFriend, fmt::sprintf("Your friend %s has gone offline", n));
        }
    }
}

void TZULClient::Handle_ChatUserKickedEvent(TZULChatUserKickedEvent &e)
{
    const std::string &n = e.Nick();
    std::shared_ptr<TChatChannel> ch = ChatChannels().GetChannel(e.Channel());
    if (!ch || ch->IsPrivateSession() || IsLobby(e.Channel()))
        return;
    TZULChatWindowView *w = ChannelWindow(ch.get());
    // The removal happens inside this test. A nick that is not listed, for instance when the same
    // kick arrives twice, ends here without a message.
    if (!w || !RemoveListedUser(*ch, w, n))
        return;
    const bool gameRoom = w->WindowKind() == cwGameRoom;
    TZULMainView *main = MainWindow();
    // For another user a line in the room is enough. When the kick concerns this user, the room is
    // left first and the message goes to the main window, as the room's own window is no longer
    // the place to read it.
    if (!IsSelf(n)) {
        DisplayChatMessage(w,
                           ChatNotice(fmt::sprintf(gameRoom ? "%s has been kicked from the game room"
                                                            : "%s has been kicked from the chat room",
                                                   n)),
                           true);
        return;
    }
    if (gameRoom) {
        if (std::shared_ptr<TZULGameRoom> room = getGameRoomObject(e.Channel()); room && main)
            main->LeaveGameRoom(room);
        DisplayChatMessage(main, ChatNotice("You have been kicked from the game room!"), true);
    } else {
        if (main)
            main->LeaveChatRoom(ch, false);
        DisplayChatMessage(main, ChatNotice("You have been kicked from the chat room!"), true);
    }
}

// A quit names no channel, so every open channel is searched for the nick, and each one that
// listed it is updated according to its kind.
void TZULClient::Handle_ChatUserQuitEvent(TZULChatUserQuitEvent &e)
{
    const std::string &n = e.Nick();
    const std::string &reason = e.Message();
    TChatChannels &channels = ChatChannels();
    // Runs from the end because LeavePrivateSessionChatRoom removes a channel during the loop.
    // Removing index 2 leaves 1 and 0 where they are; counting upwards, the channel after the
    // removed one would slide into its place and be skipped.
    for (int i = channels.Count() - 1; i >= 0; --i) {
        std::shared_ptr<TChatChannel> ch = channels.Objects(i);
        if (!ch)
            continue;
        const std::string key = channels.Strings(i);
        TZULChatWindowView *w = ChannelWindow(ch.get());
        if (ch->IsPrivateSession()) {
            // A private session is stored under the peer's nick, so comparing the key is enough.
            // It is left only if it has a window; the shared pointer held here keeps the channel
            // alive while it is removed.
            if (w && SameTextAscii(key, n))
                LeavePrivateSessionChatRoom(n);
            continue;
        }
        // Channels that did not list the user get no message, sound or refresh.
        if (!RemoveListedUser(*ch, w, n))
            continue;
        const bool lobby = IsLobby(key);
        if (lobby)
            UpdateLobbyUserCount();
        if (w && !lobby && (w->WindowKind() == cwGameRoom || w->WindowKind() == cwChatRoom)) {
            DisplayChatMessage(w,
                               ChatNotice(reason.empty() ? fmt::sprintf("%s has left", n)
                                                         : fmt::sprintf("%s has left (%s)", n, reason)),
                               true);
        } else if (lobby) {
            // In the lobby a quit that gives a reason adds no line; the friend handling below runs
            // in both cases.
            if (reason.empty())
                DisplayChatMessage(w, ChatNotice(fmt::sprintf("%s has quit", n)), true);
            if (std::optional<TZULUserFriend> fr = FindFriend(n)) {
                SetFriendOnline(fr, false);
                SetFriendIdle(fr, false);
                DisplayNotification(ntFriend, fmt::sprintf("Your friend %s has gone offline", n));
            }
        }
        if (w && w->WindowKind() == cwGameRoom) {
            std::shared_ptr<TZULGameRoom> room = w->GameRoom();
            // Rooms not yet entered are passed over: no sound, refresh or change to the launch
            // state.
            if (room && room->Entered()) {
                PlayGameRoomLeftSound();
                RefreshRoom(room);
                w->SetLaunchEnabled(CanLaunchGame(*room));
                if (IsRoomCreator(*room) && room->AutoLaunch() && !w->LaunchEnabled())
                    DisplayChatMessage(
                        w, ChatNotice("You will be able to launch the game when enough players join."), true);
            }
        }
    }
}

// ---------------------------------------------------------------- names

void TZULClient::Handle_ChatChannelNamesEvent(TZULChatChannelNamesEvent &e)
{
    const std::string &c = e.Channel();
    std::shared_ptr<TChatChannel> ch = ChatChannels().GetChannel(c);
    if (!ch)
        return;
    const bool lobby = IsLobby(c);
    TZULChatWindowView *w = ChannelWindow(ch.get());
    const std::string own = OwnNick();
    for (const std::string &entry : e.Names()) {
        if (SameTextAscii(entry, std::string("!") + kServiceUser))
            continue;
        std::string name = entry;
        // IRC marks a channel operator with a leading "@". "@ann" gives op true and the name
        // "ann", which then matches the plain nick used everywhere else; a lone "@" leaves an
        // empty name and is skipped.
        const bool op = !name.empty() && name[0] == '@';
        if (op)
            name.erase(0, 1);
        if (name.empty())
            continue;
        bool isNew = false;
        TZULChatUserListItem *item = FindOrAddItem(*ch, name, isNew);
        // Being operator in the list means this client may set the channel up, so modes and topic
        // are sent from here. For a game room the n mode is lifted, which lets messages in from
        // users outside the channel.
        if (op && SameTextAscii(name, own)) {
            TKEZIRCCli &irc = ChatClient();
            // "z" lets only secure connections in: on a plain link it would
            // lock every other user out of the channel.
            irc.SetChannelModes(c, irc.Secure() ? "+sz" : "+s");
            if (w && w->WindowKind() == cwGameRoom)
                irc.SetChannelModes(c, "-n");
            if (ChannelIsUserChatRoom(c) && !ch->Topic().empty())
                irc.SetChannelTopic(c, ch->Topic());
        }
        std::optional<TZULUserFriend> fr = FindFriend(name);
        if (item) {
            item->SetCaption(name);
            // The list can arrive for users who already have a row. An existing entry must not be
            // added twice, and in most cases its image is kept too, so that a state set since,
            // such as downloading, is not lost. In the lobby, users who are neither friends nor
            // this user go back to online.
            const bool bound = item->ChatUser() != nullptr;
            if (!bound)
                ch->Users().AddUser(name, item);
            if (IsSelf(name) || SameTextAscii(name, own)) {
                if (!bound)
                    item->SetImageIndex(User() && User()->IsIdle() ? uiIdle : uiOnline);
            } else if (fr) {
                if (!bound)
                    item->SetImageIndex(fr->IsIdle() ? uiIdle : uiOnline);
            } else if (lobby) {
                item->SetImageIndex(uiOnline);
            } else if (!bound) {
                item->SetImageIndex(LobbyImageOf(name));
            }
        }
        // Only friends still marked offline are changed; one already online keeps the idle state
        // it has.
        if (lobby && fr && !fr->IsOnline()) {
            SetFriendOnline(fr, true);
            SetFriendIdle(fr, false);
        }
    }
    if (!lobby)
        return;
    // The count once for the whole list.
    UpdateLobbyUserCount();
    if (TZULUser *user = User()) {
        // The loop changes the friend list through SetFriendOnline and SetFriendIdle, so it walks
        // a copy.
        const std::vector<TZULUserFriend> all = FriendsCopy();
        for (const TZULUserFriend &f : all) {
            // Relies on the loop above having entered the names: a friend without an entry by now
            // is not in the lobby and is marked offline.
            if (!ch->Users().GetUser(f.Name())) {
                SetFriendOnline(f, false);
                SetFriendIdle(f, false);
            }
        }
        if (!all.empty()) {
            // Counted after the corrections above, so it matches the list just received. One gives
            // "You have 1 friend online", zero gives "You have 0 friends online"; a user without
            // friends sees no line.
            const int online = user->Friends().OnlineCount();
            DisplayChatMessage(w,
                               ChatNotice(online == 1 ? std::string("You have 1 friend online")
                                                      : fmt::sprintf("You have %d friends online", online)),
                               true);
        }
    }
    // Comes after the rows are built, so the idle states that arrive from the fetch have rows to
    // apply to.
    FetchOnlineUsers();
    if (TZULMainView *main = MainWindow(); main && main->Visible() && !ProtocolUsed())
        ShowWhatsNew(true);
    ProcessProtocolMessage();
}

void TZULClient::FetchOnlineUsers()
{
    // One fetch at a time: a new one waits for the last to end.
    FFetchUsersThread.reset();
    // Copied into the thread by value, so the check at its start does not have to go through the
    // client, which may be gone by then.
    std::weak_ptr<int> alive = FChatAliveWeak;
    FFetchUsersThread = std::make_unique<TKEZObjectProcThread>([this, alive] {
        if (alive.expired())
            return;
        // getUsers runs on the worker thread, so each user it reports is queued as an event
        // instead of being applied to the lists directly; Handle_UserIdleEvent does that when the
        // event is handled.
        getUsers([this](const std::string &name, bool isIdle) {
            QueueGUIEvent(std::make_unique<TZULUserIdleEvent>(
                ChatHandler<TZULUserIdleEvent>([this](TZULUserIdleEvent &e) { Handle_UserIdleEvent(e); }),
                kLobbyChannel, "", "", "", name, isIdle, false));
        });
    });
}

// ---------------------------------------------------------------- messages and notices

void TZULClient::Handle_ChatEvent(TZULChatEvent &e, bool isPrivate)
{
    // For a private message the channel name is the peer's nick, the key under which the session
    // was added. A message for a channel without an open window is dropped.
    std::shared_ptr<TChatChannel> ch =
        isPrivate ? ChatChannels().GetPrivateSession(e.Channel()) : ChatChannels().GetChannel(e.Channel());
    TZULChatWindowView *w = ch ? ChannelWindow(ch.get()) : nullptr;
    if (!w)
        return;
    const std::string &n = e.Nick();
    const std::string &t = e.Message();
    DisplayChatMessage(w, fmt::sprintf("<%s> %s", n, t), false);
    TZULMainView *main = MainWindow();
    if (w->WindowKind() == cwGameRoom) {
        std::shared_ptr<TZULGameRoom> room = w->GameRoom();
        // A notification is raised only if the room is not the one in front. With Ann writing hi
        // in Bob's Chess room it reads "<Ann> says in Chess [Bob]:" with hi on the next line.
        // Private sessions match neither branch and get just the sound.
        if (room && (!main || main->CurrentGameRoom() != room))
            DisplayNotification(ntGameRoomMessage,
                                fmt::sprintf("<%s> says in %s:%s%s", n,
                                             fmt::sprintf("%s [%s]", room->GameName(), room->Creator()), "\r\n", t));
    } else if (w->WindowKind() == cwChatRoom) {
        if (!main || main->CurrentChatChannel() != ch)
            DisplayNotification(ntChatRoomMessage, fmt::sprintf("<%s> says in %s:%s%s", n, ch->Name(), "\r\n", t));
    }
    PlayChatAlertSound();
}

void TZULClient::Handle_ChatChannelNoticeEvent(TZULChatChannelNoticeEvent &e)
{
    std::shared_ptr<TChatChannel> ch = ChatChannels().GetChannel(e.Channel());
    TZULChatWindowView *w = ch ? ChannelWindow(ch.get()) : nullptr;
    if (!w)
        return;
    // The line takes the form "Ann [text]". In a game room it is classed with the join and leave
    // messages.
    DisplayChatMessage(w, ChatNotice(fmt::sprintf("%s [%s]", e.Nick(), e.Message())), true,
                       w->WindowKind() == cwGameRoom ? cmPlayerConnectivity : cmNormal);
}

void TZULClient::Handle_ConnectedGameRoomUserEvent(TZULConnectedGameRoomUserEvent &e)
{
    std::shared_ptr<TZULGameRoom> room = e.GameRoom();
    // A game room's chat channel is keyed by the room's ID.
    std::shared_ptr<TChatChannel> ch = room ? ChatChannels().GetChannel(room->ID()) : nullptr;
    if (!ch)
        return;
    TZULChatWindowView *w = ChannelWindow(ch.get());
    TZULChatUserListView *list = w ? w->UserList() : nullptr;
    TChatUser *cu = ch->Users().GetUser(e.Name());
    TZULChatUserListItem *item = cu ? GetChatRoomUserListItem(list, cu) : nullptr;
    // This event can come before the chat server has listed the user, so the entry is created here
    // if needed. Without a window it is added with a null row.
    if (!cu) {
        item = list ? list->AddItem() : nullptr;
        if (item)
            item->SetCaption(e.Name());
        cu = ch->Users().AddUser(e.Name(), item);
    }
    // Game room data is attached once; a repeated event for the same user changes neither the data
    // nor the image.
    if (cu->GameRoomUser())
        return;
    ch->Users().SetGameRoomUser(cu, e.AudioChatEnabled(), e.Downloading());
    // Downloading outranks the audio state. Otherwise a room without audio chat shows
    // uiNoAudioChat whatever the user's own setting, and a room with it shows that setting as on
    // or off.
    if (item)
        item->SetImageIndex(e.Downloading() ? uiDownloading
                                            : (room->AllowsAudioChat() ? (e.AudioChatEnabled() ? uiAudioChatOn
                                                                                                : uiAudioChatOff)
                                                                       : uiNoAudioChat));
}

} // namespace zul
