/*
 * Exercises the friend list, the user chat rooms and the list of rooms to join automatically,
 * without a connection or a window. The friend list keeps a running online count that has to stay
 * right through additions, status changes and removals, also when two threads use it. Chat rooms
 * derive their channel name from their ID, and that name links the room, the channel list and the
 * auto-join entries. UpdateRooms() brings the three together, so its test fills channels, rooms
 * and entries before it calls it.
 */
#include "service/clienttypes_social.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zul;

// The count depends on the online flag alone; being idle neither adds to it nor takes from it. It
// starts at 1 for Ann, since Bob is idle but offline.
TEST(FriendsTest, OnlineCountFollowsEveryChange)
{
    TZULUserFriends friends(10);
    EXPECT_EQ(friends.Limit(), 10);
    friends.Add(TZULUserFriend(1, "Ann", true, true)); // online and idle counts
    friends.Add(TZULUserFriend(2, "Bob", false, true));
    friends.Add(TZULUserFriend(3, "Cy", false, false));
    EXPECT_EQ(friends.OnlineCount(), 1);

    // The steps run on one list, so each expected value builds on the step before. The count may
    // only move when the state really changes: a repeated "online" that added one again would give
    // 3 in the second row.
    struct Step {
        int id;
        bool online;
        int expected;
    } steps[] = {
        {2, true, 2},  // an idle friend comes online
        {2, true, 2},  // the same state again changes nothing
        {1, false, 1}, // goes offline
        {1, false, 1},
        {3, true, 2},
        {99, true, 2}, // not a friend
    };
    for (const auto &s : steps) {
        friends.UpdateOnlineStatus(s.id, s.online);
        EXPECT_EQ(friends.OnlineCount(), s.expected) << s.id << s.online;
    }
    friends.UpdateIdleStatus(3, true);
    EXPECT_EQ(friends.OnlineCount(), 2);
    EXPECT_TRUE(friends.GetFriendByName("cy")->IsIdle());

    // An online friend leaving the list takes its count along.
    friends.DeleteByUserID(3);
    EXPECT_EQ(friends.OnlineCount(), 1);
    friends.DeleteByUserID(1); // offline: no change
    EXPECT_EQ(friends.OnlineCount(), 1);
    // Bob is still online at this point, so Clear() has to reset the count together with the
    // entries.
    friends.Clear();
    EXPECT_EQ(friends.OnlineCount(), 0);
    EXPECT_EQ(friends.Count(), 0);
}

TEST(FriendsTest, LookupsAndDeletion)
{
    // The limit is a number the list carries and does not enforce: with 0, both friends are still
    // added. Add() does not reject a second entry with the same ID either.
    TZULUserFriends friends(0);
    friends.Add(TZULUserFriend(7, "Ann", false, false));
    friends.Add(TZULUserFriend(7, "Ann-two", true, false));
    EXPECT_TRUE(friends.IsFriend("ANN"));
    EXPECT_FALSE(friends.IsFriend("Bob"));
    EXPECT_FALSE(friends.GetFriendByName("bob").has_value());

    friends.DeleteByUserID(7); // the later one of the two
    ASSERT_EQ(friends.Count(), 1);
    EXPECT_EQ(friends.Items(0).Name(), "Ann");
    // The deleted entry was the online one, so the count drops to 0. Removing the earlier entry
    // would have left it at 1.
    EXPECT_EQ(friends.OnlineCount(), 0);
    friends.DeleteByUserID(42);
    EXPECT_EQ(friends.Count(), 1);

    friends.UpdateName(7, "Annie");
    EXPECT_TRUE(friends.IsFriend("annie"));
}

// The GUI keeps a friend it looked up while the IRC thread changes and
// empties the list.
TEST(FriendsTest, LookedUpFriendIsACopy)
{
    TZULUserFriends friends(0);
    friends.Add(TZULUserFriend(1, "Ann", true, false));
    auto ann = friends.GetFriendByName("ann");
    ASSERT_TRUE(ann.has_value());

    // Neither thread takes a lock, so the list has to guard itself. Each round ends with Ann added
    // as online, which is why the final state is known once the thread has been joined.
    std::thread irc([&friends] {
        for (int i = 0; i < 200; ++i) {
            friends.UpdateOnlineStatus(1, i % 2 == 0);
            friends.Clear();
            friends.Add(TZULUserFriend(1, "Ann", true, false));
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Between Clear() and Add() in the other thread the list is empty, so finding nobody is a
        // valid outcome here and must not fail the test.
        if (auto f = friends.GetFriendByName("Ann")) {
            EXPECT_EQ(f->ID(), 1);
        }
    }
    irc.join();

    // Renaming the looked-up friend must not reach the list. Changes to the list itself go through
    // methods such as UpdateName().
    ann->SetName("changed");
    EXPECT_EQ(ann->Name(), "changed");
    EXPECT_TRUE(friends.IsFriend("Ann"));
    EXPECT_EQ(friends.OnlineCount(), 1);
}

TEST(UserChatRoomTest, ReadsKeysAndWritesItsRecord)
{
    EXPECT_EQ(MakeIRCChannelName(7), "zul-user-7");
    // The ID is 2 to the power of 32. Cut down to 32 bits it would become 0, and the channel name
    // would be wrong.
    EXPECT_EQ(MakeIRCChannelName(4294967296LL), "zul-user-4294967296");

    TKEZData d(R"({"ID":4294967296,"Owner":"ann","Name":"Talk","Topic":"t","FriendsOnly":true,"CanEnter":true})");
    TZULUserChatRoom r(d);
    EXPECT_EQ(r.ID(), 4294967296LL);
    EXPECT_EQ(r.IRCChannelName(), "zul-user-4294967296");
    EXPECT_TRUE(r.CanEnter());
    EXPECT_FALSE(r.IsYours());
    EXPECT_FALSE(r.Refreshed());
    EXPECT_FALSE(r.Entered());
    EXPECT_EQ(r.ChatChannel(), nullptr);
    // CanEnter was read from the data but is not written back, and neither is the state kept on
    // this side, such as Entered().
    EXPECT_EQ(r.AsJSON(), R"({"ID":4294967296,"Owner":"ann","Name":"Talk","Topic":"t","FriendsOnly":true})");

    r.Update("new topic", false);
    EXPECT_EQ(r.Topic(), "new topic");
    EXPECT_FALSE(r.FriendsOnly());

    TZULUserChatRoom mine(5, "me", "Mine", "", false, true, true);
    EXPECT_TRUE(mine.IsYours());
    TKEZData u(R"({"ID":6,"Owner":"me","Name":"Renamed"})");
    // The room keeps ID 5 although the data says 6, so its channel name stays the same. IsYours()
    // and CanEnter() were true and fall to false, because the data does not grant them again.
    mine.Update(u);
    EXPECT_EQ(mine.ID(), 5);
    EXPECT_EQ(mine.Name(), "Renamed");
    EXPECT_FALSE(mine.IsYours());
    EXPECT_FALSE(mine.CanEnter());
}

TEST(UserChatRoomsTest, LookupsByChannel)
{
    TZULUserChatRooms rooms(3);
    EXPECT_EQ(rooms.Limit(), 3);
    auto seven = std::make_shared<TZULUserChatRoom>(7, "ann", "Seven", "", false, false, true);
    rooms.Add(seven);
    EXPECT_EQ(rooms.GetByChannelName("ZUL-USER-7"), seven);
    EXPECT_EQ(rooms.GetByChannelName("zul-user-8"), nullptr);

    TChatChannels channels;
    auto channel = channels.AddChannel("zul-user-7", nullptr, "User :: Seven", false, "");
    // A matching name is not enough: the room counts as having the channel only after
    // SetChatChannel().
    EXPECT_FALSE(rooms.ChannelExists(channel.get()));
    seven->SetChatChannel(channel);
    EXPECT_TRUE(rooms.ChannelExists(channel.get()));
    EXPECT_FALSE(rooms.ChannelExists(nullptr));
    // The room only refers to the channel: closing it leaves none behind.
    channel = nullptr;
    // This drops the last owner, as the local reference was cleared just before. With that
    // reference still set, the channel would live on and the room would go on returning it.
    channels.RemoveChannel("zul-user-7");
    EXPECT_EQ(seven->ChatChannel(), nullptr);
}

TEST(AutoJoinTest, ExistsAndRemoveRoom)
{
    TZULUserAutoJoinChatRooms list(5);
    list.Add(std::make_unique<TZULUserAutoJoinChatRoom>("zul-user-1", "", nullptr));
    list.Add(std::make_unique<TZULUserAutoJoinChatRoom>("zul-user-1", "second", nullptr));
    EXPECT_TRUE(list.Exists("ZUL-USER-1"));
    EXPECT_FALSE(list.Exists("zul-user-2"));
    // Names are compared without regard to case. Of two entries with the same name only the later
    // one goes; the one left has the empty name of the first.
    list.RemoveRoom("Zul-User-1");
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->Name(), "");
    list.RemoveRoom("zul-user-2");
    EXPECT_EQ(list.Count(), 1);
}

TEST(AutoJoinTest, UpdateRoomsBindsChannelsAndOpensEachRoomOnce)
{
    TChatChannels channels;
    // The lobby is added first because the checks below count on its place being passed over.
    auto lobby = channels.AddChannel("zul-lobby", nullptr, "Lobby", false, "");
    auto games = channels.AddChannel("zul-games", nullptr, "Games talk", false, "");
    channels.AddChannel("zul-help", nullptr, "Help", true, ""); // a private session with "zul-help"

    TZULUserChatRooms rooms(0);
    auto seven = std::make_shared<TZULUserChatRoom>(7, "ann", "Seven", "topic 7", false, false, true);
    auto eight = std::make_shared<TZULUserChatRoom>(8, "bob", "Eight", "", false, false, true);
    rooms.Add(seven);
    rooms.Add(eight);

    TZULUserAutoJoinChatRooms list(0);
    for (const char *name : {"zul-lobby", "ZUL-GAMES", "zul-help", "zul-user-7"})
        list.Add(std::make_unique<TZULUserAutoJoinChatRoom>(name, "", nullptr));

    // This call binds entries to channels that already exist and opens a channel for a listed user
    // room that has none. It does not touch room eight, which has no entry. The three channels
    // from above and the new one make four.
    list.UpdateRooms(channels, rooms);
    EXPECT_EQ(list.Items(0)->ChatChannel(), nullptr); // the lobby's place is skipped
    EXPECT_EQ(list.Items(1)->ChatChannel(), games);
    EXPECT_EQ(list.Items(1)->Name(), "Games talk");
    EXPECT_EQ(list.Items(2)->ChatChannel(), nullptr); // private sessions are skipped

    auto opened = channels.GetChannel("zul-user-7");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Name(), "User :: Seven");
    EXPECT_EQ(opened->Topic(), "topic 7");
    // The channel is opened without a form, so code that uses Form() has to expect null.
    EXPECT_EQ(opened->Form(), nullptr);
    EXPECT_FALSE(opened->IsPrivateSession());
    EXPECT_EQ(seven->ChatChannel(), opened);
    EXPECT_EQ(list.Items(3)->ChatChannel(), opened);
    EXPECT_EQ(list.Items(3)->Name(), "User :: Seven");
    EXPECT_EQ(channels.GetChannel("zul-user-8"), nullptr); // no entry, no channel
    EXPECT_EQ(channels.Count(), 4);

    // Again (the next welcome after a reconnect): no second channel.
    list.UpdateRooms(channels, rooms);
    EXPECT_EQ(channels.Count(), 4);
    EXPECT_EQ(seven->ChatChannel(), opened);
    (void)lobby;
}
