// The commands on player lists: which invitations, friend requests and
// private sessions are offered for a player, the invitation sub-menus, the
// sending, the friends list and the find-players window.
#include "ui/main.h"

#include "foundation/KEZUtils.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/chatroom.h"
#include "ui/dialogs/chatuserlist.h"
#include "ui/dialogs/friends.h"
#include "ui/dialogs/gameroom.h"

#include <QAction>
#include <QActionGroup>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <fmt/printf.h>

namespace zul {

namespace {

// Rooms with this key get no invitations: the chat invite check compares it with the channel key,
// and the sub-menu builder uses it to look up the channel's name.
const char *const kSysOpsChannel = "zul-sysops";

bool OnlineOrAFK(int image) { return image == uiOnline || image == uiIdle; }

} // namespace

// Works on the tree's current row, which in Qt need not be the highlighted one. It returns false
// for a null list, no current row or an empty name; callers must then ignore both outputs.
bool TMainForm::Candidate(QTreeWidget *listView, std::string &nick, int &image)
{
    QTreeWidgetItem *row = listView ? listView->currentItem() : nullptr;
    if (!row)
        return false;
    nick = row->text(0).toStdString();
    // The player's status travels as an image index stored on the row. A row without that data
    // yields -1 instead of the 0 that toInt() would give for an invalid variant.
    const QVariant data = row->data(0, kPlayerImageRole);
    image = data.isValid() ? data.toInt() : -1;
    return !nick.empty();
}

// A list may show the user under the chat nickname or the account's display name, so a match with
// either one counts as the user.
bool TMainForm::IsOwnNick(const std::string &nick) const
{
    return SameTextAscii(nick, FClient.ChatClient().Nickname()) ||
           SameTextAscii(nick, FClient.Account().DisplayName());
}

// ---------------------------------------------------------------------------
// Checks
// ---------------------------------------------------------------------------

bool TMainForm::CheckSelectedUserForChatRoomInvite(QTreeWidget *listView, bool checkOnlineStatus,
                                                   std::shared_ptr<TChatChannel> chatChannel)
{
    std::string nick;
    int image = -1;
    if (!Candidate(listView, nick, image) || IsOwnNick(nick))
        return false;
    // A null channel means the current one. The sub-menu passes an explicit channel per item
    // instead, so that each item is judged by its own room.
    if (!chatChannel)
        chatChannel = FCurrentChatChannel;
    const std::string key = ChannelKeyOf(chatChannel);
    if (!chatChannel || key.empty() || chatChannel->IsPrivateSession() || SameTextAscii(key, kSysOpsChannel))
        return false;
    if (!CheckUserChatRoomIsYourRoom(chatChannel))
        return false;
    if (checkOnlineStatus && !OnlineOrAFK(image))
        return false;
    // A player already in the room is refused here, and SendChatRoomInvite repeats that test when
    // the command is carried out.
    return !CheckUserInChatRoom(nick, chatChannel);
}

bool TMainForm::CheckSelectedUserForFriendInvite(QTreeWidget *listView, bool checkOnlineStatus)
{
    std::string nick;
    int image = -1;
    TZULUser *user = FClient.User();
    if (!user || !Candidate(listView, nick, image) || IsOwnNick(nick))
        return false;
    TZULUserFriends &friends = user->Friends();
    // Count and limit are read under one lock so that they belong together. With a limit of 50, a
    // count of 50 already refuses the request. SendFriendInvite does not repeat this limit test.
    friends.Lock();
    const bool full = friends.Count() >= friends.Limit();
    friends.Unlock();
    if (full)
        return false;
    if (checkOnlineStatus && !OnlineOrAFK(image))
        return false;
    return !friends.IsFriend(nick);
}

bool TMainForm::CheckSelectedUserForGameRoomInvite(QTreeWidget *listView, bool checkOnlineStatus,
                                                   std::shared_ptr<TZULGameRoom> room)
{
    std::string nick;
    int image = -1;
    if (!Candidate(listView, nick, image) || IsOwnNick(nick))
        return false;
    if (!room)
        room = CurrentGameRoom();
    if (!room)
        return false;
    if (checkOnlineStatus && !OnlineOrAFK(image))
        return false;
    return !CheckUserInGameRoom(nick, room);
}

// Judges a sub-menu as a whole and looks at no particular room, so it serves the chat menu as well
// as the game menu. Because an empty menu is refused, call it after the items have been added.
bool TMainForm::CheckSelectedUserForGameRoomInviteMenu(QMenu *menuItem, QTreeWidget *listView, bool checkOnlineStatus)
{
    std::string nick;
    int image = -1;
    if (!menuItem || menuItem->actions().isEmpty() || !Candidate(listView, nick, image) || IsOwnNick(nick))
        return false;
    return !checkOnlineStatus || OnlineOrAFK(image);
}

// Status plays no part here: an offline or idle row can still pass, and just the user's own row or
// a missing selection is refused.
bool TMainForm::CheckSelectedUserForKick(QTreeWidget *listView)
{
    std::string nick;
    int image = -1;
    return Candidate(listView, nick, image) && !IsOwnNick(nick);
}

bool TMainForm::CheckSelectedUserForPrivateChat(QTreeWidget *listView, bool checkOnlineStatus)
{
    std::string nick;
    int image = -1;
    if (!Candidate(listView, nick, image) || IsOwnNick(nick))
        return false;
    if (checkOnlineStatus && !OnlineOrAFK(image))
        return false;
    return !CheckUserInPrivateChatSession(nick);
}

// Looks through the user lists of the open game room tabs. False therefore means that the player
// was not found there, which is also the answer when the room has no open tab.
bool TMainForm::CheckUserInGameRoom(const std::string &nick, const std::shared_ptr<TZULGameRoom> &room) const
{
    if (!room)
        return false;
    // Game room tabs are searched from index 2; the first two tabs are skipped, as in the sub-menu
    // loops. Rooms are matched by ID, so a different object for the same room still counts.
    for (int i = 2; i < RoomControl->count(); ++i) {
        auto *form = dynamic_cast<TGameRoomForm *>(RoomControl->widget(i));
        if (!form || !form->GameRoom() || form->GameRoom()->ID() != room->ID())
            continue;
        TZULChatUserListView *list = form->UserList();
        // A missing list starts the loop at -1, which skips it. Otherwise it runs backwards: three
        // entries are visited as 2, 1, 0.
        for (int j = list ? list->Count() - 1 : -1; j >= 0; --j)
            if (TZULChatUserListItem *item = list->Item(j); item && SameTextAscii(item->Caption(), nick))
                return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Sending
// ---------------------------------------------------------------------------

void TMainForm::SendGameRoomInvite(QTreeWidget *listView, std::shared_ptr<TZULGameRoom> room)
{
    std::string nick;
    int image = -1;
    if (!Candidate(listView, nick, image))
        return;
    if (!room)
        room = CurrentGameRoom();
    if (!room)
        return;
    // Membership is tested again because the player may have joined after the menu was built. The
    // user then gets a notification and no invitation is sent.
    if (CheckUserInGameRoom(nick, room))
        FClient.DisplayNotification(ntGameRoom, fmt::sprintf("%s is already in the game room.", nick));
    else
        FClient.InviteToGameRoom(nick, *room);
}

void TMainForm::SendChatRoomInvite(QTreeWidget *listView, std::shared_ptr<TChatChannel> chatChannel)
{
    std::string nick;
    int image = -1;
    if (!Candidate(listView, nick, image))
        return;
    if (!chatChannel)
        chatChannel = FCurrentChatChannel;
    if (!chatChannel)
        return;
    if (CheckUserInChatRoom(nick, chatChannel))
        FClient.DisplayNotification(ntChatRoom, fmt::sprintf("%s is already in the chat room.", nick));
    else
        FClient.InviteToChatRoom(nick, chatChannel);
}

// Returns silently without a user or a usable row; an existing friend produces a notification
// instead of a second request.
void TMainForm::SendFriendInvite(QTreeWidget *listView)
{
    std::string nick;
    int image = -1;
    TZULUser *user = FClient.User();
    if (!user || !Candidate(listView, nick, image))
        return;
    if (user->Friends().IsFriend(nick))
        FClient.DisplayNotification(ntFriend, fmt::sprintf("You are already friends with %s.", nick));
    else
        FClient.InviteFriend(nick);
}

void TMainForm::StartPrivateChatSession(QTreeWidget *listView)
{
    std::string nick;
    int image = -1;
    if (!Candidate(listView, nick, image))
        return;
    if (CheckUserInPrivateChatSession(nick))
        FClient.DisplayNotification(ntChatRoom, fmt::sprintf("You are already in a private session with %s.", nick));
    else
        FClient.StartPrivateChatSession(nick);
}

// ---------------------------------------------------------------------------
// The invitation sub-menus and the lobby's player popup
// ---------------------------------------------------------------------------

void TMainForm::SetupInviteSubItems(QMenu *gameMenu, QMenu *chatMenu, QTreeWidget *listView, bool checkOnlineStatus)
{
    for (QMenu *menu : {gameMenu, chatMenu}) {
        if (!menu)
            continue;
        menu->clear();
        // QMenu::clear() removes the actions but not the action groups, which are separate
        // children of the menu. Without this loop each rebuild would leave one more group behind.
        for (QActionGroup *group : menu->findChildren<QActionGroup *>(QString(), Qt::FindDirectChildrenOnly))
            delete group;
    }
    std::string nick;
    int image = -1;
    // When the player does not qualify, both menus stay empty, and the final check then disables
    // them.
    const bool offered = Candidate(listView, nick, image) && !IsOwnNick(nick) &&
                         (!checkOnlineStatus || OnlineOrAFK(image));
    // An item can be triggered after the list has been destroyed. The guarded pointer turns null
    // in that case and the handler does nothing.
    QPointer<QTreeWidget> list(listView);
    if (offered && gameMenu) {
        auto *group = new QActionGroup(gameMenu);
        const std::shared_ptr<TZULGameRoom> current = CurrentGameRoom();
        for (int i = 2; i < RoomControl->count(); ++i) {
            auto *form = dynamic_cast<TGameRoomForm *>(RoomControl->widget(i));
            std::shared_ptr<TZULGameRoom> room = form ? form->GameRoom() : nullptr;
            if (!room)
                continue;
            QAction *item = gameMenu->addAction(RoomControl->tabText(i));
            // A QActionGroup is exclusive by default, so the check mark can sit on one item at a
            // time; it marks the current room.
            item->setCheckable(true);
            group->addAction(item);
            item->setChecked(room == current);
            item->setEnabled(CheckSelectedUserForGameRoomInvite(listView, checkOnlineStatus, room));
            // The handler holds a shared pointer to the room, keeping it alive as long as the
            // action exists. The player is not captured: the send method reads the list's current
            // row at the time of the click.
            connect(item, &QAction::triggered, this, [this, list, room] {
                if (list)
                    SendGameRoomInvite(list, room);
            });
        }
    }
    if (offered && chatMenu) {
        auto *group = new QActionGroup(chatMenu);
        std::shared_ptr<TChatChannel> sysOps = FClient.ChatChannels().GetChannel(kSysOpsChannel);
        for (int i = 2; i < ChatControl->count(); ++i) {
            auto *form = dynamic_cast<TChatRoomForm *>(ChatControl->widget(i));
            std::shared_ptr<TChatChannel> channel = form ? form->ChatChannel() : nullptr;
            if (!channel || channel->IsPrivateSession())
                continue;
            const QString caption = ChatControl->tabText(i);
            // The excluded channel is recognised by its tab caption, ignoring case. If the lookup
            // found no such channel, nothing is skipped here, but the invite check still compares
            // the key.
            if (sysOps && caption.compare(QString::fromStdString(sysOps->Name()), Qt::CaseInsensitive) == 0)
                continue;
            QAction *item = chatMenu->addAction(caption);
            item->setCheckable(true);
            group->addAction(item);
            item->setChecked(channel == FCurrentChatChannel);
            // A room that fails the check is still listed, but greyed out, for instance when the
            // player is already in it.
            item->setEnabled(CheckSelectedUserForChatRoomInvite(listView, checkOnlineStatus, channel));
            connect(item, &QAction::triggered, this, [this, list, channel] {
                if (list)
                    SendChatRoomInvite(list, channel);
            });
        }
    }
    // This must follow the filling above, since the check counts the menu's actions.
    if (gameMenu)
        gameMenu->setEnabled(CheckSelectedUserForGameRoomInviteMenu(gameMenu, listView, checkOnlineStatus));
    if (chatMenu)
        chatMenu->setEnabled(CheckSelectedUserForGameRoomInviteMenu(chatMenu, listView, checkOnlineStatus));
}

// Passes false for the status check throughout, so lobby commands stay available for players who
// are not online or idle. Actions that cannot be found by name are skipped.
void TMainForm::UpdateLobbyUsersPopup()
{
    if (QAction *a = Action("pmiLobbyStartPrivateChatSession"))
        a->setEnabled(CheckSelectedUserForPrivateChat(UserListView, false));
    if (QAction *a = Action("pmiLobbySendFriendRequest"))
        a->setEnabled(CheckSelectedUserForFriendInvite(UserListView, false));
    if (QAction *a = Action("pmiLobbyInviteToCurrentGameRoom"))
        a->setEnabled(CheckSelectedUserForGameRoomInvite(UserListView, false, CurrentGameRoom()));
    SetupInviteSubItems(pmiInvitetoGameRoom, pmiInvitetoChatRoom, UserListView, false);
}

// ---------------------------------------------------------------------------
// Friends
// ---------------------------------------------------------------------------

void TMainForm::DeleteFriend(QTreeWidget *listView)
{
    std::string nick;
    int image = -1;
    TZULUser *user = FClient.User();
    if (!user || !Candidate(listView, nick, image))
        return;
    std::optional<TZULUserFriend> found = user->Friends().GetFriendByName(nick);
    if (!found)
        return;
    const TZULUserFriend friendItem = *found;
    if (!Confirm(fmt::sprintf("Are you sure you no longer want to be friends with %s?", friendItem.Name())))
        return;
    // On failure the row stays in the list and no notice goes out, so the display still matches
    // the friendship that was not removed.
    if (!FClient.DeleteFriend(friendItem.ID())) {
        ErrorBox(FClient.Status().description);
        return;
    }
    if (friendItem.IsOnline())
        FClient.SendFriendDeleted(friendItem.Name());
    // The friends window removes its own entry by ID. For another list the current row is deleted
    // directly; destroying a QTreeWidgetItem also takes it out of its tree.
    if (FFriendsForm && listView == FFriendsForm->UserListView())
        FFriendsForm->DeleteItem(friendItem.ID());
    else
        delete listView->currentItem();
    NotifyFriendRemoved(friendItem.Name());
}

void TMainForm::NotifyFriendRemoved(const std::string &nick)
{
    FClient.DisplayNotification(ntFriend, fmt::sprintf("You are no longer friends with %s", nick));
}

void TMainForm::LoadFriendList() { FClient.LoadFriends(FriendsListView()); }

void TMainForm::ClearFriendList()
{
    if (TZULFriendsView *friends = FriendsListView())
        friends->Clear();
}

// This and FriendsWindow return the same form through two different interfaces. Both give null
// while there is no form, so callers have to test the result.
TZULFriendsView *TMainForm::FriendsListView() { return FFriendsForm; }

TZULView *TMainForm::FriendsWindow() { return FFriendsForm; }

void TMainForm::DockFriendsForm(QWidget *parent)
{
    // Docking into the parent it already has is a no-op, so repeated calls do not add the form to
    // the layout again.
    if (!FFriendsForm || !parent || FFriendsForm->parentWidget() == parent)
        return;
    QLayout *layout = parent->layout();
    if (!layout) {
        // Constructing the layout with a parent also installs it on that widget, so a later call
        // for the same parent finds and reuses it.
        layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    FFriendsForm->setParent(parent);
    layout->addWidget(FFriendsForm);
    // Qt hides a widget when setParent() is called, so without this call the docked form could
    // stay invisible.
    FFriendsForm->show();
}

void TMainForm::ShowFindPlayersForm()
{
    // A room's game is used just when a tab from index 2 on is in front. On the first two tabs, or
    // without a current room, the window opens with game ID 0.
    std::shared_ptr<TZULGameRoom> room = RoomControl->currentIndex() >= 2 ? CurrentGameRoom() : nullptr;
    FClient.ShowFindPlayers(room ? room->GameID() : 0);
}

// The client's friends view is the main window's friends window.
TZULFriendsView *TZULClientVCL::FriendsView()
{
    TMainForm *form = TMainForm::Of(*this);
    return form ? form->FriendsListView() : nullptr;
}

} // namespace zul
