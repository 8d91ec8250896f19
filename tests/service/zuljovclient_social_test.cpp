// Friends, user chat rooms and auto-join rooms.
#include "tests/service/zuljovclient_fixture.h"

using namespace zul;
using namespace zul::test;

// Both calls are tried with a refusal first and a success second, so the counts show that the
// cached list changes only after the service agrees. The reference is taken once and read to the
// end, which requires the client to edit this list in place and not swap it for another.
TEST_F(ZULClientTest, Friends)
{
    LoginAndGetUser();
    TZULUserFriends &friends = client->User()->Friends();
    std::optional<TZULUserFriend> added;

    svc.AnswerJSON("POST", "/api/zul/user/friend", ZulFail(2027, "Already friends"));
    EXPECT_FALSE(client->createFriend(42, added));
    EXPECT_EQ(client->Status().code, 2027);
    EXPECT_FALSE(added.has_value());
    EXPECT_EQ(friends.Count(), 2);

    // The request carries nothing but the ID, so the name and both flags of the new friend can
    // only come from this answer. The same entry must reach the caller through the optional and
    // the list at index 2.
    svc.AnswerJSON("POST", "/api/zul/user/friend", ZulOk(R"("UserID":42,"Name":"Ola","IsOnline":true,"IsIdle":true)"));
    ASSERT_TRUE(client->createFriend(42, added));
    EXPECT_EQ(LastCall(), "POST /api/zul/user/friend");
    EXPECT_EQ(svc.LastRequest().Body, R"({"ID":42})");
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->ID(), 42);
    EXPECT_EQ(added->Name(), "Ola");
    ASSERT_EQ(friends.Count(), 3);
    EXPECT_EQ(friends.Items(2).Name(), "Ola");
    EXPECT_TRUE(friends.Items(2).IsOnline());
    EXPECT_TRUE(friends.Items(2).IsIdle());

    svc.AnswerJSON("DELETE", "/api/zul/user/friend", ZulFail(500, "down"));
    EXPECT_FALSE(client->deleteFriend(40));
    EXPECT_EQ(friends.Count(), 3);
    svc.AnswerJSON("DELETE", "/api/zul/user/friend", ZulOk());
    ASSERT_TRUE(client->deleteFriend(40));
    EXPECT_EQ(LastCall(), "DELETE /api/zul/user/friend?id=40");
    ASSERT_EQ(friends.Count(), 2);
    EXPECT_EQ(friends.Items(0).Name(), "Mia");
}

TEST_F(ZULClientTest, OwnChatRooms)
{
    LoginAndGetUser();
    TZULUserChatRooms &own = client->User()->ChatRooms();
    std::shared_ptr<TZULUserChatRoom> room;

    svc.AnswerJSON("POST", "/api/zul/user/chatroom", ZulFail(2030, "Limit reached"));
    EXPECT_FALSE(client->createChatRoom("x", "y", false, room));
    EXPECT_EQ(room, nullptr);
    EXPECT_EQ(own.Count(), 1);

    // Only the ID is answered. The client fills in the rest itself: the owner from the logged-in
    // user, the name and topic from the trimmed arguments. The ID is above 4294967295, so a 32-bit
    // field anywhere on the way would change it.
    svc.AnswerJSON("POST", "/api/zul/user/chatroom", ZulOk(R"("ID":9000000002)"));
    ASSERT_TRUE(client->createChatRoom("  Night owls ", " Late games  ", true, room));
    EXPECT_EQ(svc.LastRequest().Body, R"({"Name":"Night owls","Topic":"Late games","FriendsOnly":true})");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->ID(), 9000000002LL);
    EXPECT_EQ(room->Owner(), "Zoë");
    EXPECT_EQ(room->Name(), "Night owls");
    EXPECT_EQ(room->Topic(), "Late games");
    EXPECT_TRUE(room->IsYours());
    EXPECT_TRUE(room->CanEnter());
    ASSERT_EQ(own.Count(), 2);
    // Compares pointers, not contents: the caller and the list share one object, so a change made
    // through either is seen by both.
    EXPECT_EQ(own[1], room);

    ASSERT_TRUE(client->updateUserChatRoom(*room));
    EXPECT_EQ(LastCall(), "PUT /api/zul/user/chatroom");
    EXPECT_EQ(svc.LastRequest().Body, room->AsJSON());
    // CanEnter and IsYours are true on this room yet are not sent; the update holds just these
    // five fields.
    EXPECT_EQ(KeysOf(svc.LastRequest().Body), "ID,Owner,Name,Topic,FriendsOnly");

    svc.AnswerJSON("DELETE", "/api/zul/user/chatroom", ZulFail(500, "down"));
    EXPECT_FALSE(client->deleteUserChatRoom(9000000002LL));
    EXPECT_EQ(own.Count(), 2);
    // A canned answer stays in force until it is replaced, so this one also serves the delete of
    // ID 123 below.
    svc.AnswerJSON("DELETE", "/api/zul/user/chatroom", ZulOk());
    ASSERT_TRUE(client->deleteUserChatRoom(9000000002LL));
    EXPECT_EQ(LastCall(), "DELETE /api/zul/user/chatroom?id=9000000002");
    EXPECT_EQ(own.Count(), 1);
    EXPECT_TRUE(client->deleteUserChatRoom(123)); // none of that ID: nothing to remove
    EXPECT_EQ(own.Count(), 1);
}

// The first answer lists rooms 1, 2 and 3, the second 4 and 1. Room 1 is updated where it stands,
// 4 goes to the end, and 2 and 3 stay although they are no longer listed, which gives four rooms.
// Refreshed then tells which of them the latest good answer contained.
TEST_F(ZULClientTest, PublicChatRoomsAreMerged)
{
    LoginAndGetUser();
    svc.AnswerJSON("GET", "/api/zul/userchatrooms",
                   ZulOk(R"("UserChatRooms":[{"ID":1,"Owner":"Kai","Name":"A"},{"ID":2,"Owner":"Mia","Name":"B"},)"
                         R"({"ID":3,"Owner":"Ola","Name":"C"}])"));
    ASSERT_TRUE(client->getUserChatRooms());
    EXPECT_EQ(LastCall(), "GET /api/zul/userchatrooms");
    TZULUserChatRooms &rooms = client->UserChatRooms();
    ASSERT_EQ(rooms.Count(), 3);
    EXPECT_EQ(rooms.Capacity(), 3);
    auto a = rooms[0], c = rooms[2];
    EXPECT_TRUE(a->Refreshed() && c->Refreshed());

    svc.AnswerJSON("GET", "/api/zul/userchatrooms",
                   ZulOk(R"("UserChatRooms":[{"ID":4,"Owner":"Eve","Name":"D"},{"ID":1,"Owner":"Kai","Name":"A2"}])"));
    ASSERT_TRUE(client->getUserChatRooms());
    ASSERT_EQ(rooms.Count(), 4);
    EXPECT_EQ(rooms[0], a);
    EXPECT_EQ(a->Name(), "A2");
    EXPECT_TRUE(a->Refreshed());
    EXPECT_FALSE(c->Refreshed());
    EXPECT_EQ(rooms[3]->ID(), 4);
    EXPECT_TRUE(rooms[3]->Refreshed());

    // A failed fetch must leave the marks alone as well as the rooms. Clearing Refreshed before
    // the answer is known to be good would break the check on room 1.
    svc.AnswerJSON("GET", "/api/zul/userchatrooms", ZulFail(500, "down"));
    EXPECT_FALSE(client->getUserChatRooms());
    EXPECT_TRUE(a->Refreshed());
    EXPECT_EQ(rooms.Count(), 4);
}

TEST_F(ZULClientTest, EnteringAChatRoomUpdatesOnlyItsTopicAndFlag)
{
    LoginAndGetUser();
    svc.AnswerJSON("GET", "/api/zul/userchatrooms",
                   ZulOk(R"("UserChatRooms":[{"ID":5,"Owner":"Kai","Name":"Kai's","Topic":"old","CanEnter":true}])"));
    ASSERT_TRUE(client->getUserChatRooms());
    auto listed = client->UserChatRooms()[0];
    auto mine = client->User()->ChatRooms()[0];

    struct {
        int64_t id;
        std::string answer;
        bool ok;
        int code;
    } cases[] = {
        {5, ZulOk(R"("ID":5,"Topic":"new topic","FriendsOnly":true)"), true, 0},
        {9000000001LL, ZulOk(R"("ID":9000000001,"Topic":"mine now","FriendsOnly":false)"), true, 0},
        {77, ZulFail(2035, "User chat room no longer exists."), false, 2035},
    };
    for (const auto &c : cases) {
        svc.AnswerJSON("GET", "/api/zul/user/chatroom/enter", c.answer);
        // A value that no case expects, so that a 0 afterwards shows that the call really wrote
        // the code.
        int code = -99;
        EXPECT_EQ(client->enterUserChatRoom(c.id, code), c.ok);
        EXPECT_EQ(LastCall(), "GET /api/zul/user/chatroom/enter?id=" + std::to_string(c.id));
        EXPECT_EQ(code, c.code);
    }
    // The public room keeps its name and owner.
    EXPECT_EQ(listed->Topic(), "new topic");
    EXPECT_TRUE(listed->FriendsOnly());
    EXPECT_EQ(listed->Name(), "Kai's");
    EXPECT_EQ(listed->Owner(), "Kai");
    // The enter answer has no CanEnter, Name or Owner key. Reading a missing key as a default
    // would turn this flag off and blank the names.
    EXPECT_TRUE(listed->CanEnter());
    // The own room too, and it stays the user's.
    EXPECT_EQ(mine->Topic(), "mine now");
    EXPECT_FALSE(mine->FriendsOnly());
    EXPECT_EQ(mine->Name(), "Mine");
    EXPECT_TRUE(mine->IsYours());
}

TEST_F(ZULClientTest, AutoJoinRooms)
{
    LoginAndGetUser();
    TZULUserAutoJoinChatRooms &list = client->User()->AutoJoinChatRooms();

    svc.AnswerJSON("POST", "/api/zul/user/autojoinchatroom", ZulFail(2040, "Limit reached"));
    EXPECT_FALSE(client->addAutoJoinChatRoom("zul-user-5", "Kai's", nullptr));
    EXPECT_EQ(list.Count(), 2);

    svc.AnswerJSON("POST", "/api/zul/user/autojoinchatroom", ZulOk());
    // Only the channel goes to the service; the display name is kept on the client's side, in the
    // new list entry.
    ASSERT_TRUE(client->addAutoJoinChatRoom("zul-user-5", "Kai's", nullptr));
    EXPECT_EQ(svc.LastRequest().Body, R"({"channel":"zul-user-5"})");
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Items(2)->ChannelName(), "zul-user-5");
    EXPECT_EQ(list.Items(2)->Name(), "Kai's");

    ASSERT_TRUE(client->deleteAutoJoinChatRoom("lobby2"));
    EXPECT_EQ(LastCall(), "DELETE /api/zul/user/autojoinchatroom?channel=lobby2");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_FALSE(list.Exists("lobby2"));

    // A channel name is one query value, whatever it holds.
    ASSERT_TRUE(client->deleteAutoJoinChatRoom("a&id=1"));
    // Unescaped, the value would split into channel=a and a second parameter id=1. The raw query
    // shows the escaping, and Param shows that it decodes back to the original.
    EXPECT_EQ(svc.LastRequest().Query, "channel=a%26id%3D1");
    EXPECT_EQ(svc.LastRequest().Param("channel"), "a&id=1");

    svc.AnswerJSON("DELETE", "/api/zul/user/autojoinchatroom", ZulFail(500, "down"));
    EXPECT_FALSE(client->deleteAutoJoinChatRoom("zul-user-5"));
    EXPECT_TRUE(list.Exists("zul-user-5"));
}
