/*
 * Keeps a tree widget of friend rows in step with calls made through the view interfaces, and runs
 * a popup menu on the selected row. Rows are created straight into the tree and carry the friend
 * ID both as a member and as item data, so code that holds a plain QTreeWidgetItem can still read
 * it. Lookup and removal walk the top-level rows by that ID. The popup's commands are refreshed
 * each time it is about to show.
 */
#include "ui/dialogs/friends.h"

#include "ui/dialogs/dialogutils.h"
#include "ui/main.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

namespace zul {

TFriendListItem::TFriendListItem(QTreeWidget *list, int friendId) : TPlayerListItem(list), FFriendID(friendId)
{
    setData(0, kFriendIdRole, friendId);
}

void TFriendListItem::SetCaption(const std::string &caption)
{
    setText(0, QString::fromStdString(caption));
    // The row is already in the list before it gets its text, so the list is sorted again here. A
    // row that is in no tree just keeps the text.
    if (QTreeWidget *list = treeWidget())
        list->sortItems(0, Qt::AscendingOrder);
}

void TFriendListItem::SetImageIndex(int index) { SetStateImage(index); }

void TFriendListItem::SetSubItems(const std::vector<std::string> &subItems)
{
    // One column: further texts have nowhere to go.
    (void)subItems;
}

TFriendsForm::TFriendsForm(TMainForm &mainForm, QWidget *parent) : QWidget(parent), FMainForm(mainForm)
{
    setObjectName("FriendsForm");
    setWindowTitle("Friends");

    FUserListView = new QTreeWidget(this);
    FUserListView->setObjectName("UserListView");
    SetupPlayerList(FUserListView, {"Players"}, {150});
    FUserListView->setHeaderHidden(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FUserListView);

    pmFriends = new QMenu(this);
    pmFriends->setObjectName("pmFriends");
    FCommands = AddPlayerCommands(pmFriends, "GCgcP");
    pmFriends->addSeparator();
    pmiDeleteFriend = AddNamedAction(pmFriends, "&Delete", "pmiDeleteFriend");

    PopupOnContextMenu(FUserListView, pmFriends);
    connect(pmFriends, &QMenu::aboutToShow, this, [this] { UpdatePopup(); });
    ConnectPlayerCommands(this, FCommands, FUserListView, [this] { return &FMainForm; });
    connect(pmiDeleteFriend, &QAction::triggered, this, [this] { FMainForm.DeleteFriend(FUserListView); });
}

TFriendsForm::~TFriendsForm() = default;

void TFriendsForm::Clear() { FUserListView->clear(); }

TZULListItemView *TFriendsForm::AddItem(int friendId) { return new TFriendListItem(FUserListView, friendId); }

TFriendListItem *TFriendsForm::Row(int index) const
{
    return dynamic_cast<TFriendListItem *>(FUserListView->topLevelItem(index));
}

TZULListItemView *TFriendsForm::FindItem(int friendId)
{
    for (int i = FUserListView->topLevelItemCount() - 1; i >= 0; --i)
        if (TFriendListItem *row = Row(i); row && row->FriendID() == friendId)
            return row;
    return nullptr;
}

void TFriendsForm::DeleteItem(int friendId)
{
    // Deleting a row takes it out of the tree and moves later rows down one index, so the walk
    // runs from the end. It does not stop at a match: duplicates of the ID go too, whereas
    // FindItem returns only the last one.
    for (int i = FUserListView->topLevelItemCount() - 1; i >= 0; --i)
        if (TFriendListItem *row = Row(i); row && row->FriendID() == friendId)
            delete row;
}

int TFriendsForm::FriendID(const QTreeWidgetItem *row)
{
    return row ? row->data(0, kFriendIdRole).toInt() : 0;
}

int TFriendsForm::SelectedFriendID() const
{
    QTreeWidgetItem *row = FUserListView->currentItem();
    // Current and selected are separate states in Qt. A row can stay current after its selection
    // is gone, and then the answer is 0.
    return row && row->isSelected() ? FriendID(row) : 0;
}

void TFriendsForm::UpdatePopup()
{
    // Friends are offered only while they show as online or away.
    UpdatePlayerCommands(FCommands, FUserListView, &FMainForm, true);
    QTreeWidgetItem *row = FUserListView->currentItem();
    pmiDeleteFriend->setEnabled(row && row->isSelected());
}

} // namespace zul
