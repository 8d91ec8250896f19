// What the player lists of the friends, player search and game users windows
// share: rows that sort by their texts ignoring letter case and show the
// player's state image (kPlayerImageRole, ui/dialogs/chatuserlist.h), and
// the set-up of such a list, and the player commands of their popups.
#pragma once

#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QStatusBar;

namespace zul {

class TMainForm;

class TPlayerListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &other) const override;
    // 0 offline, 1 online, 2 AFK.
    void SetStateImage(int index);
};

// The state image of a listed player: 2 AFK, else 1 online, else 0.
int PlayerStateImage(bool isOnline, bool isIdle);

// A read-only report view with one selected row at a time, sorted by its
// first column, with a popup on request. widths: -1 leaves a column as it
// is; centred: the columns whose texts are centred.
void SetupPlayerList(QTreeWidget *list, const QStringList &columns, const std::vector<int> &widths,
                     const std::vector<int> &centred = {});

// The player commands of a list's popup; an item a window does not offer
// stays null.
struct TPlayerCommandItems {
    QAction *InviteToCurrentGameRoom = nullptr;
    QAction *InviteToCurrentChatRoom = nullptr;
    QMenu *InvitetoGameRoom = nullptr;
    QMenu *InvitetoChatRoom = nullptr;
    QAction *StartPrivateChatSession = nullptr;
    QAction *SendFriendRequest = nullptr;
};

// Adds the player commands to menu in the order of layout: 'G' invite to
// the current game room, 'g' the game room sub-menu, 'C' and 'c' the same
// for chat rooms, 'P' a private chat session, 'F' a friend request, '-' a
// separator.
TPlayerCommandItems AddPlayerCommands(QMenu *menu, const char *layout);

// The main window whose commands answer; null: none (nothing happens).
using TMainFormSource = std::function<TMainForm *()>;

// Clicks on the items run the main window's commands on the list's
// current row (the current rooms for the "Invite to Current" items).
void ConnectPlayerCommands(QObject *context, const TPlayerCommandItems &items, QTreeWidget *list,
                           TMainFormSource mainForm);
// Enables the items by the main window's checks and fills the invitation
// sub-menus. checkOnlineStatus: the player must show as online or away.
void UpdatePlayerCommands(const TPlayerCommandItems &items, QTreeWidget *list, TMainForm *mainForm,
                          bool checkOnlineStatus);

// A menu item, or a sub-menu, with its object name.
QAction *AddNamedAction(QMenu *menu, const char *caption, const char *name);
QMenu *AddNamedMenu(QMenu *menu, const char *caption, const char *name);

// A status bar for a window's simple status text.
QStatusBar *MakeStatusBar(QWidget *parent);
// A status line shown at once (the web calls that follow block the GUI);
// empty clears it.
void ShowStatusNow(QStatusBar *bar, const std::string &text);

} // namespace zul
