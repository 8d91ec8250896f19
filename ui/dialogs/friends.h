// The user's friends list: docked into the main window for the main
// window's whole life. The client core fills it through TZULFriendsView
// (one row per friend, captioned with the friend's name, with the state
// image); its popup offers the main window's player commands on the
// selected friend.
#pragma once

#include "core/clientviews.h"
#include "ui/dialogs/playerlist.h"

#include <QTreeWidget>
#include <QWidget>

class QAction;
class QMenu;

namespace zul {

class TMainForm;

// Friend rows keep the friend's user ID here (besides the state image in
// kPlayerImageRole, ui/dialogs/chatuserlist.h).
inline constexpr int kFriendIdRole = Qt::UserRole + 2;

// One row of the list; the tree widget owns it.
class TFriendListItem : public TPlayerListItem, public TZULListItemView {
public:
    TFriendListItem(QTreeWidget *list, int friendId);

    int FriendID() const { return FFriendID; }
    void SetCaption(const std::string &caption) override;
    void SetImageIndex(int index) override;
    void SetSubItems(const std::vector<std::string> &subItems) override;

private:
    int FFriendID;
};

class TFriendsForm : public QWidget, public TZULView, public TZULFriendsView {
public:
    // The main window makes the window and docks it; its player commands
    // answer the popup.
    explicit TFriendsForm(TMainForm &mainForm, QWidget *parent = nullptr);
    ~TFriendsForm() override;

    // --- The list, as the client core fills it ---------------------------------
    void Clear() override;
    TZULListItemView *AddItem(int friendId) override;
    TZULListItemView *FindItem(int friendId) override;
    void DeleteItem(int friendId) override;

    QTreeWidget *UserListView() const { return FUserListView; }
    // The friend's user ID of a row; 0 for none.
    static int FriendID(const QTreeWidgetItem *row);
    // The selected friend's user ID; 0 when none is selected.
    int SelectedFriendID() const;

    // The popup, brought up to date as when it opens.
    QMenu *UsersPopup() const { return pmFriends; }
    void UpdatePopup();

private:
    TFriendListItem *Row(int index) const;

    TMainForm &FMainForm;
    QTreeWidget *FUserListView;
    QMenu *pmFriends;
    QAction *pmiDeleteFriend;
    TPlayerCommandItems FCommands;
};

} // namespace zul
