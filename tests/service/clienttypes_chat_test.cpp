/*
 * Tests the chat lists: TChatChannels, which finds channels and private sessions by name, and
 * TChatUsers, which holds a channel's users and their game room state. Channels are handed out as
 * shared pointers, so a caller can keep one past its removal, while views, items and users are
 * passed as raw pointers. FakeView and FakeItem stand in for the window side and record what the
 * lists tell them, which makes the order of clearing visible.
 */
#include "service/clienttypes_chat.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zul;

namespace {

// A window that records when its user list is emptied and how many users
// its channel still had then.
class FakeView : public TChatChannelView {
public:
    void ClearUserList() override
    {
        // Locked only for this call; -1 records that the channel was already gone.
        auto channel = Channel.lock();
        UsersAtClear.push_back(channel ? channel->Users().Count() : -1);
    }
    // Weak, so the view does not keep the channel alive and expired() can show whether the list
    // let go of it.
    std::weak_ptr<TChatChannel> Channel;
    // One number per call, so the size is also the number of times the window was emptied.
    std::vector<int> UsersAtClear;
};

// Keeps the last user it was given, to show that AddUser ties the item to the new user.
class FakeItem : public TChatUserItem {
public:
    void SetChatUser(TChatUser *user) override { User = user; }
    TChatUser *User = nullptr;
};

} // namespace

TEST(ChatChannelsTest, LookupsIgnoreCaseAndUnknownNamesGiveNull)
{
    TChatChannels channels;
    auto lobby = channels.AddChannel("zul-lobby", nullptr, "Lobby", false, "Welcome");
    EXPECT_EQ(channels.GetChannel("ZUL-Lobby"), lobby);
    EXPECT_EQ(lobby->Name(), "Lobby");
    EXPECT_EQ(lobby->Topic(), "Welcome");
    EXPECT_FALSE(lobby->IsPrivateSession());
    EXPECT_EQ(channels.GetChannel("zul-other"), nullptr);
    // Removing a name that is not there must leave the list as it was.
    channels.RemoveChannel("zul-other");
    EXPECT_EQ(channels.Count(), 1);
    EXPECT_EQ(channels.Strings(0), "zul-lobby");
    // Index 1 is just past the single entry and must give null.
    EXPECT_EQ(channels.Objects(1), nullptr);
    channels.RemoveChannel("ZUL-LOBBY");
    EXPECT_EQ(channels.Count(), 0);
}

// A user whose nickname is a channel's name gets a private session of its
// own; its messages never reach the channel's window.
TEST(ChatChannelsTest, ChannelsAndPrivateSessionsAreLookedUpApart)
{
    TChatChannels channels;
    auto lobby = channels.AddChannel("zul-lobby", nullptr, "Lobby", false, "");
    EXPECT_EQ(channels.GetPrivateSession("zul-lobby"), nullptr);
    // The name differs only in case from the channel's, so a lookup that mixed up the two kinds
    // would find the wrong one.
    auto session = channels.AddChannel("Zul-Lobby", nullptr, "Zul-Lobby", true, "");
    EXPECT_EQ(channels.GetChannel("zul-lobby"), lobby);
    EXPECT_EQ(channels.GetPrivateSession("zul-lobby"), session);
    // Removal has to respect the kind too: the channel of the same name must survive.
    channels.RemovePrivateSession("ZUL-LOBBY");
    EXPECT_EQ(channels.GetChannel("zul-lobby"), lobby);
    EXPECT_EQ(channels.GetPrivateSession("zul-lobby"), nullptr);
    channels.RemoveChannel("zul-lobby");
    EXPECT_EQ(channels.Count(), 0);
}

TEST(ChatChannelsTest, ClearEmptiesEachWindowBeforeItsUsersGo)
{
    FakeView lobbyView, roomView;
    // Held by pointer so that the test can destroy the list at a moment of its choosing.
    auto channels = std::make_unique<TChatChannels>();
    auto lobby = channels->AddChannel("zul-lobby", &lobbyView, "Lobby", false, "");
    auto room = channels->AddChannel("room-1", &roomView, "Room", false, "");
    // A channel with a user but no view: Clear must cope with the null.
    channels->AddChannel("zul-user-7", nullptr, "User :: seven", false, "")->Users().AddUser("x", nullptr);
    lobbyView.Channel = lobby;
    roomView.Channel = room;
    room->Users().AddUser("ann", nullptr);
    room->Users().AddUser("bob", nullptr);
    // Drops the test's own references; otherwise roomView.Channel could not expire below.
    lobby = room = nullptr;

    channels->Clear();
    EXPECT_EQ(channels->Count(), 0);
    // Both users were still present when the window was emptied. A 0 would mean they went first, a
    // -1 that the channel did, and a second number that the window was emptied twice.
    EXPECT_EQ(roomView.UsersAtClear, std::vector<int>{2});
    EXPECT_EQ(lobbyView.UsersAtClear, std::vector<int>{0});
    EXPECT_TRUE(roomView.Channel.expired());

    // Destroying the list empties the windows as well; removing one does not.
    FakeView view;
    // Both channels share one view, so a call made for either of them would be recorded.
    channels->AddChannel("a", &view, "A", false, "");
    channels->AddChannel("b", &view, "B", false, "");
    channels->RemoveChannel("b");
    EXPECT_TRUE(view.UsersAtClear.empty());
    // Must run while view still exists, because the list empties the window through a plain
    // pointer.
    channels.reset();
    EXPECT_EQ(view.UsersAtClear.size(), 1u);
}

// A queued event still holding a channel keeps it, and its users, alive
// after the chat connection ended and the list was cleared.
TEST(ChatChannelsTest, HeldChannelOutlivesClear)
{
    // The test's own shared pointer plays the part of the queued event.
    TChatChannels channels;
    auto held = channels.AddChannel("zul-lobby", nullptr, "Lobby", false, "");
    held->Users().AddUser("ann", nullptr);
    channels.Clear();
    EXPECT_EQ(held->Name(), "Lobby");
    EXPECT_NE(held->Users().GetUser("ann"), nullptr);
}

TEST(ChatUsersTest, UsersAndTheirGameRoomState)
{
    TChatUsers users;
    FakeItem item;
    TChatUser *ann = users.AddUser("Ann", &item);
    EXPECT_EQ(item.User, ann);
    EXPECT_EQ(users.GetUser("ANN"), ann);
    EXPECT_EQ(users.GetUser("bob"), nullptr);
    EXPECT_EQ(ann->GameRoomUser(), nullptr);

    // Creates the missing state, with audio chat off.
    users.SetGameRoomUserDownloading(ann, true);
    ASSERT_NE(ann->GameRoomUser(), nullptr);
    EXPECT_TRUE(ann->GameRoomUser()->Downloading());
    EXPECT_FALSE(ann->GameRoomUser()->AudioChatEnabled());

    TZULGameRoomUser *state = ann->GameRoomUser();
    // SetGameRoomUser takes no mute value, so an update must carry this one over; a replaced state
    // would lose it.
    state->SetIsMuted(true);
    // The first flag is audio chat and the second downloading, as the checks below show.
    users.SetGameRoomUser(ann, true, false);
    EXPECT_EQ(ann->GameRoomUser(), state); // updated, not replaced
    EXPECT_TRUE(state->AudioChatEnabled());
    EXPECT_FALSE(state->Downloading());
    EXPECT_TRUE(state->IsMuted());

    users.RemoveGameRoomUser(ann);
    EXPECT_EQ(ann->GameRoomUser(), nullptr);
    // A second removal has nothing to remove and must do no harm.
    users.RemoveGameRoomUser(ann);
    users.SetGameRoomUser(ann, false, true);
    ASSERT_NE(ann->GameRoomUser(), nullptr);
    EXPECT_TRUE(ann->GameRoomUser()->Downloading());

    TChatUser *twin = users.AddUser("ann", nullptr); // not de-duplicated
    // With two users of one name, the lookup gives the one added first.
    EXPECT_EQ(users.GetUser("ann"), ann);
    // Deletes by pointer, not by name, so the twin stays and is found from now on.
    users.DeleteByObject(ann);
    EXPECT_EQ(users.GetUser("ann"), twin);
}
