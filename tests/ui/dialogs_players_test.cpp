// The player windows: the docked friends list, the player search and the
// players of a listed game, over a client logged in to the stand-in
// service.
#include "tests/ui/mainwindow_fixture.h"

#include "service/clienttypes_social.h"
#include "ui/dialogs/chatuserlist.h"
#include "ui/dialogs/friends.h"

#include <QAction>
#include <QMenu>

using namespace zul;
using namespace zul::test;

namespace {

std::vector<std::string> Captions(QTreeWidget *list, int column = 0)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->text(column).toStdString());
    return out;
}

std::vector<int> Images(QTreeWidget *list)
{
    std::vector<int> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->data(0, kPlayerImageRole).toInt());
    return out;
}

void SelectRow(QTreeWidget *list, const std::string &caption)
{
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).toStdString() == caption) {
            list->setCurrentItem(list->topLevelItem(i));
            list->topLevelItem(i)->setSelected(true);
        }
}

std::vector<std::string> MenuTexts(QMenu *menu)
{
    std::vector<std::string> out;
    for (QAction *a : menu->actions())
        out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
}

} // namespace

class PlayerWindows : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MakeApp();
        ASSERT_TRUE(app->LoadGames(false));
        ASSERT_TRUE(app->LoadCountries());
        ASSERT_TRUE(app->Login("zoe", "pw", true));
    }
    void AddFriend(int id, const std::string &name, bool online, bool idle)
    {
        app->User()->Friends().Add(TZULUserFriend(id, name, online, idle));
    }
};

TEST_F(PlayerWindows, FriendsListShowsEachFriendWithItsStateAndFollowsTheCore)
{
    TFriendsForm friends(MakeForm());
    QTreeWidget *list = friends.UserListView();
    EXPECT_EQ(list->objectName(), "UserListView");
    EXPECT_TRUE(list->isHeaderHidden());

    AddFriend(21, "kai", true, false);
    AddFriend(22, "Bea", false, false);
    AddFriend(23, "ann", true, true);
    app->LoadFriends(&friends);
    // Sorted by name ignoring case; the image is the state: AFK before
    // online before offline.
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "Bea", "kai"}));
    EXPECT_EQ(Images(list), (std::vector<int>{uiIdle, uiOffline, uiOnline}));
    EXPECT_EQ(TFriendsForm::FriendID(list->topLevelItem(1)), 22);

    // The core reaches a friend's row by the friend's ID.
    ASSERT_NE(friends.FindItem(22), nullptr);
    friends.FindItem(22)->SetImageIndex(uiOnline);
    EXPECT_EQ(Images(list), (std::vector<int>{uiIdle, uiOnline, uiOnline}));
    EXPECT_EQ(friends.FindItem(99), nullptr);

    // A friend made later is sorted in; an ended friendship drops the row.
    TZULListItemView *added = friends.AddItem(24);
    added->SetCaption("Ben");
    added->SetImageIndex(uiOffline);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "Bea", "Ben", "kai"}));
    friends.DeleteItem(21);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "Bea", "Ben"}));
    EXPECT_EQ(friends.FindItem(21), nullptr);

    // Reloading replaces the rows rather than adding to them.
    app->LoadFriends(&friends);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "Bea", "kai"}));
    friends.Clear();
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(PlayerWindows, FriendsPopupOffersTheCommandsAndDeleteOnlyWithASelection)
{
    TFriendsForm friends(MakeForm());
    AddFriend(21, "kai", true, false);
    app->LoadFriends(&friends);
    QMenu *popup = friends.UsersPopup();
    EXPECT_EQ(MenuTexts(popup),
              (std::vector<std::string>{"Invite to Current &Game Room", "Invite to Current &Chat Room",
                                        "Invite to Game Room", "Invite to Chat Room", "Start &Private Chat Session",
                                        "-", "&Delete"}));
    auto *remove = popup->findChild<QAction *>("pmiDeleteFriend");
    ASSERT_NE(remove, nullptr);
    friends.UpdatePopup();
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(friends.SelectedFriendID(), 0);
    SelectRow(friends.UserListView(), "kai");
    friends.UpdatePopup();
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(friends.SelectedFriendID(), 21);
}
