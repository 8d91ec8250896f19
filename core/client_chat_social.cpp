// Friends and their presence, invitations sent to other users, private chat
// sessions, looking for a game, the away state, and notifications.
#include "core/client.h"

#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

namespace zul {

// ---------------------------------------------------------------- invitations

void TZULClient::InviteFriend(const std::string &nick)
{
    TKEZData data;
    data.SetIntValue("ID", 110);
    // Without a signed-in user the notice still goes out, carrying 0 as the UserID.
    data.SetIntValue("UserID", User() ? User()->ID() : 0);
    // The folded nick goes on record before the notice is sent, so the invitation is already known
    // by the time an answer can arrive.
    FOutgoingFriendInvites.insert(detail::FoldListKey(nick));
    SendUserNoticeData(nick, data);
}

void TZULClient::InviteToGameRoom(const std::string &nick, const TZULGameRoom &gameroom)
{
    TKEZData data;
    data.SetIntValue("ID", 101);
    data.SetStringValue("RoomID", gameroom.ID());
    data.SetIntValue("GameID", gameroom.GameID());
    SendUserNoticeData(nick, data);
}

void TZULClient::InviteToChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &chatChannel)
{
    if (!chatChannel)
        return;
    const std::string key = ChannelKey(chatChannel.get());
    TKEZData data;
    data.SetIntValue("ID", 140);
    data.SetStringValue("Channel", key);
    // A user chat room is announced with the inviter's nick added, so a room named Chess offered
    // by Ann arrives as "Chess (Ann)". Other channels go out under their plain name.
    data.SetStringValue("Name", ChannelIsUserChatRoom(key) ? fmt::sprintf("%s (%s)", chatChannel->Name(), OwnNick())
                                                           : chatChannel->Name());
    SendUserNoticeData(nick, data);
}

void TZULClient::StartPrivateChatSession(const std::string &nick)
{
    // LeavePrivateSessionChatRoom erases this record with the same folding, so both places must
    // keep using FoldListKey or the erase will miss.
    FOutgoingPrivateInvites.insert(detail::FoldListKey(nick));
    SendNotice(125, nick);
}

// ---------------------------------------------------------------- friends

std::vector<TZULUserFriend> TZULClient::FriendsCopy() const
{
    std::vector<TZULUserFriend> all;
    if (!User())
        return all;
    const TZULUserFriends &friends = User()->Friends();
    // The items are copied under the lock and handed out after it is released, so callers may loop
    // over the result while SetFriendOnline or SetFriendIdle change the real list. The lock is
    // released by hand: an early return added inside the loop would leave it held.
    friends.Lock();
    for (int i = 0; i < friends.Count(); ++i)
        all.push_back(friends.Items(i));
    friends.Unlock();
    return all;
}

// Status() is read straight after createFriend, before another call can replace it. Three of its
// codes also send the inviting nick a decline with its own notice number, for instance 2025 sends
// 117; other codes send nothing. The return value is createFriend's own result either way.
bool TZULClient::CreateFriend(int userId, const std::string &nick, std::optional<TZULUserFriend> &friendOut)
{
    const bool ok = createFriend(userId, friendOut);
    switch (Status().code) {
    case 2025: SendInviteDecline(117, nick); break;
    case 2027: SendInviteDecline(116, nick); break;
    case 2028: SendInviteDecline(115, nick); break;
    default: break;
    }
    return ok;
}

bool TZULClient::DeleteFriend(int userId)
{
    return deleteFriend(userId);
}

// Removes the entry from the local list by ID and, unlike the overload taking a user ID, makes no
// deleteFriend call. The row in the friends view stays until the caller deletes it, as
// FriendDeletedByPeer does.
void TZULClient::DeleteFriend(const TZULUserFriend &item)
{
    if (User())
        User()->Friends().DeleteByUserID(item.ID());
}

// Idle is tested first, so a friend flagged both idle and online shows as idle.
static int FriendImage(const TZULUserFriend &f)
{
    return f.IsIdle() ? uiIdle : (f.IsOnline() ? uiOnline : uiOffline);
}

void TZULClient::LoadFriends(TZULFriendsView *listView)
{
    if (!listView)
        return;
    listView->Clear();
    for (const TZULUserFriend &f : FriendsCopy()) {
        if (TZULListItemView *item = listView->AddItem(f.ID())) {
            item->SetCaption(f.Name());
            item->SetImageIndex(FriendImage(f));
        }
    }
}

// Changes the list entry first, then the row if there is one. The image set here takes no account
// of idleness, so the chat handlers call SetFriendIdle right afterwards, which chooses the image
// again.
void TZULClient::SetFriendOnline(const std::optional<TZULUserFriend> &item, bool isOnline)
{
    if (!item || !User())
        return;
    User()->Friends().UpdateOnlineStatus(*item, isOnline);
    if (TZULListItemView *li = GetUserFriendListItem(item->ID()))
        li->SetImageIndex(isOnline ? uiOnline : uiOffline);
}

void TZULClient::SetFriendIdle(const std::optional<TZULUserFriend> &item, bool isIdle)
{
    if (!item || !User())
        return;
    TZULUserFriends &friends = User()->Friends();
    friends.UpdateIdleStatus(*item, isIdle);
    // The item passed in may have been fetched before SetFriendOnline changed the list, so the
    // online flag is read again by ID; the item's own flag counts only if the friend is not in the
    // list. When a friend stored as offline joins the lobby, the item still says offline but the
    // list says online, and the row gets uiOnline.
    bool online = item->IsOnline();
    friends.Lock();
    for (int i = 0; i < friends.Count(); ++i)
        if (friends.Items(i).ID() == item->ID())
            online = friends.Items(i).IsOnline();
    friends.Unlock();
    if (TZULListItemView *li = GetUserFriendListItem(item->ID()))
        li->SetImageIndex(isIdle ? uiIdle : (online ? uiOnline : uiOffline));
}

// Adds the row and shows the notification; the entry in User()->Friends() is not touched here.
void TZULClient::FriendInviteAccepted(const TZULUserFriend &item)
{
    if (TZULFriendsView *friends = FriendsView()) {
        if (TZULListItemView *li = friends->AddItem(item.ID())) {
            li->SetCaption(item.Name());
            li->SetImageIndex(FriendImage(item));
        }
    }
    DisplayNotification(ntFriend, fmt::sprintf("You are now friends with %s.", item.Name()));
}

void TZULClient::FriendDeletedByPeer(const std::string &nick)
{
    std::optional<TZULUserFriend> fr = FindFriend(nick);
    if (!fr)
        return;
    // The friend was fetched by value, so its ID is still at hand to delete the row once the list
    // entry is gone.
    DeleteFriend(*fr);
    if (TZULFriendsView *friends = FriendsView())
        friends->DeleteItem(fr->ID());
    DisplayNotification(ntFriend, fmt::sprintf("You are no longer friends with %s", nick));
}

// ---------------------------------------------------------------- private sessions

std::shared_ptr<TChatChannel> TZULClient::AddPrivateSessionChatRoom(const std::string &nick)
{
    // One channel per peer: a session that exists is handed back, so calling this again does not
    // add a second.
    if (std::shared_ptr<TChatChannel> existing = ChatChannels().GetPrivateSession(nick))
        return existing;
    return ChatChannels().AddChannel(nick, nullptr, fmt::sprintf("Private :: %s", nick), true, "");
}

// The channel and its window are set up on this side before the acceptance is sent to the peer.
void TZULClient::CreatePrivateChatSession(const std::string &nick, bool switchTo)
{
    std::shared_ptr<TChatChannel> channel = AddPrivateSessionChatRoom(nick);
    EnterPrivateSessionChatRoom(nick, channel, switchTo);
    SendPrivateChatSessionInviteAccepted(nick);
}

void TZULClient::EnterPrivateSessionChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &channel,
                                             bool switchTo)
{
    TZULMainView *main = MainWindow();
    if (!main || !channel)
        return;
    TZULChatWindowView *w = ChannelWindow(channel.get());
    // Entering again reuses the open window. A new one is tied to the channel with SetForm, and
    // LeavePrivateSessionChatRoom later tests Form() to learn whether there was a window to close.
    if (!w) {
        w = main->OpenPrivateSessionWindow(nick, channel, switchTo);
        if (!w)
            return;
        channel->SetForm(w);
    }
    // Both users are listed: the user and the peer.
    auto list = [&](const std::string &name, bool idle) {
        bool isNew = false;
        if (TZULChatUserListItem *item = FindOrAddItem(*channel, name, isNew)) {
            item->SetCaption(name);
            // A row that was found already has its user entry, so only a new row needs one.
            if (isNew)
                channel->Users().AddUser(name, item);
            item->SetImageIndex(idle ? uiIdle : uiOnline);
        }
    };
    list(OwnNick(), User() && User()->IsIdle());
    std::optional<TZULUserFriend> fr = FindFriend(nick);
    // A friend's own idle flag decides; for anyone else the lobby's image does. A peer missing
    // from the lobby counts as online, because LobbyImageOf then returns uiOnline.
    list(nick, fr ? fr->IsIdle() : LobbyImageOf(nick) == uiIdle);
    DisplayChatMessage(w, ChatNotice("Chat room is ready"), true);
    w->SetRoomReady(true);
    w->SetRoomStatus(1, "Chat room is ready");
}

void TZULClient::LeavePrivateSessionChatRoom(const std::string &nick)
{
    // This comes before the channel check so that an invitation that never became a session is
    // forgotten too.
    FOutgoingPrivateInvites.erase(detail::FoldListKey(nick));
    std::shared_ptr<TChatChannel> channel = ChatChannels().GetPrivateSession(nick);
    if (!channel)
        return;
    // Must be read before the window is closed and the form cleared below, as the final
    // notification depends on it.
    const bool hadWindow = channel->Form() != nullptr;
    if (TZULMainView *main = MainWindow(); main && hadWindow)
        main->ClosePrivateSessionWindow(nick);
    if (TZULChatWindowView *w = ChannelWindow(channel.get()))
        w->ClearUserList();
    channel->SetForm(nullptr);
    ChatChannels().RemovePrivateSession(nick);
    if (hadWindow)
        DisplayNotification(ntChatRoom, fmt::sprintf("%s has left your private chat session.", nick));
}

// ---------------------------------------------------------------- looking for game, away

bool TZULClient::UpdateLookingForGame(TLFGOption option, const std::shared_ptr<TZULGame> &game)
{
    // The stored option and game change only after the call succeeds, so a failure leaves the
    // earlier state standing. A game counts only with lfgGame; for other options null is both sent
    // and stored.
    if (!updateLookingForGame(option, option == lfgGame ? game.get() : nullptr))
        return false;
    FCurrentLFGOption = option;
    FCurrentLFGGame = option == lfgGame ? game : nullptr;
    return true;
}

void TZULClient::LFGAnything()
{
    if (FCurrentLFGOption != lfgAny)
        UpdateLookingForGame(lfgAny, nullptr);
}

void TZULClient::ClearLFG()
{
    if (FCurrentLFGOption != lfgNone)
        UpdateLookingForGame(lfgNone, nullptr);
}

void TZULClient::ChangeLFG(bool setLFGGame)
{
    std::unique_ptr<TZULLFGView> form = CreateLFGView();
    if (!form)
        return;
    TZULMainView *main = MainWindow();
    form->SetGames(main ? main->FilterGames() : std::vector<std::shared_ptr<TZULGame>>{});
    // With setLFGGame the form opens on lfgGame with no game picked, unless that option is already
    // current; then the current game is kept, as when the flag is off.
    if (setLFGGame && FCurrentLFGOption != lfgGame)
        form->SetCurrent(lfgGame, nullptr);
    else
        form->SetCurrent(FCurrentLFGOption, FCurrentLFGGame);
    if (!form->Execute())
        return;
    const TLFGOption option = form->SelectedOption();
    std::shared_ptr<TZULGame> game = form->SelectedGame();
    // Choosing another game under the same option must still count as a change. With game 7
    // current, picking lfgGame and game 9 gives an equal option but different IDs, so the update
    // goes ahead; picking 7 again returns below. No game compares as ID 0.
    const bool gameChanged =
        FCurrentLFGOption == lfgGame && (game ? game->ID() : 0) != (FCurrentLFGGame ? FCurrentLFGGame->ID() : 0);
    if (option == FCurrentLFGOption && !gameChanged)
        return;
    if (main)
        main->SetStatusPanelMessage("Updating LFG status...");
    UpdateLookingForGame(option, game);
    if (main)
        main->SetStatusPanelMessage("");
}

// The user's flags follow only after the call succeeds. WasAutoIdled is raised when idling was
// automatic and cleared on any return from idle; going idle by hand leaves it as it was. An
// automatic return also restarts the idle counter.
bool TZULClient::UpdateIdleStatus(bool isIdle, bool wasAuto)
{
    if (!updateIdleStatus(isIdle))
        return false;
    if (TZULUser *user = User()) {
        user->SetIsIdle(isIdle);
        if (isIdle && wasAuto)
            user->SetWasAutoIdled(true);
        if (!isIdle) {
            user->SetWasAutoIdled(false);
            if (wasAuto)
                IdleTimeout().ResetCounter();
        }
    }
    return true;
}

// ---------------------------------------------------------------- notifications

void TZULClient::DisplayNotification(TZULNotificationType type, const std::string &msg)
{
    TZULClientConfig &cfg = Config();
    // Room messages are left out because Handle_ChatEvent has already written them to the room's
    // window. Friend notices can be silenced here by their own setting, which does not stop the
    // balloon below.
    if (type != ntChatRoomMessage && type != ntGameRoomMessage &&
        !(type == ntFriend && cfg.DisableFriendStatusNotifications))
        DisplayChatNotice(msg, true);
    // Both general settings must be on before the setting for the single type is looked at. System
    // alerts have no setting of their own, so they pass whenever these two are on.
    if (!cfg.EnableSystemTrayIcon || !cfg.DisplayNotifications)
        return;
    bool enabled = false;
    const char *title = "";
    switch (type) {
    case ntFriend: enabled = cfg.DisplayFriendNotifications; title = "Friend Status"; break;
    case ntChatRoom: enabled = cfg.DisplayChatRoomAlertNotifications; title = "Chat Room Alert"; break;
    case ntChatRoomMessage: enabled = cfg.DisplayChatRoomMessageNotifications; title = "Chat Room Message"; break;
    case ntGameRoom: enabled = cfg.DisplayGameRoomAlertNotifications; title = "Game Room Alert"; break;
    case ntGameRoomMessage: enabled = cfg.DisplayGameRoomMessageNotifications; title = "Game Room Message"; break;
    case ntSystem: enabled = true; title = "System Alert"; break;
    }
    if (enabled)
        if (TZULMainView *main = MainWindow())
            main->ShowBalloonHint(title, msg);
}

} // namespace zul
