// Game rooms: the list, single rooms, create and edit, entering and the
// room state, and launches.
#include "tests/service/zuljovclient_fixture.h"

#include "foundation/KEZSockets.h"

#include <map>

using namespace zul;
using namespace zul::test;

namespace {

// Checks how the client reads, creates, edits, enters, deletes and launches game rooms. The
// fixture loads the catalogue and the servers, then answers each single-room read from the rooms
// map, so a test changes what the service "knows" by changing that map. Creating or editing a room
// makes the client read it back, which means that its entry must be in the map before the call.
// Request bodies are checked in the service's log, and launches in the fake launcher, which
// records their parameters.
std::string Room(const std::string &id, const std::string &more = "")
{
    // The extra text is ready-made JSON members placed after GameID. The comma is added only when
    // there are some, so Room("r1") is valid JSON as well.
    return R"({"ID":")" + id + R"(","Name":"Room )" + id + R"(","GameID":5)" + (more.empty() ? "" : "," + more) + "}";
}

// Adds to the base fixture what rooms depend on: games to refer to, servers with pings, and an
// endpoint for single rooms.
class ZULRoomTest : public ZULClientTest {
protected:
    // The base SetUp has to run first, as it starts the service and makes the client that the
    // loads below use.
    void SetUp() override
    {
        ZULClientTest::SetUp();
        LoadGames();
        LoadServers();
        // Gives s1 a ping that was answered and s2 one that was not. The server mine keeps its
        // initial -1, so tests see all three states.
        client->getServerObj("s1")->SetPingTime(35);
        client->getServerObj("s2")->SetPingTime(9999);
        // GET /api/zul/gameroom?id=... answers from rooms.
        svc.Handle("GET", "/api/zul/gameroom", [this](const TRecordedRequest &r) {
            // The map is searched when a request arrives, so changes made after SetUp take effect
            // at once.
            TScriptedAnswer a;
            auto it = rooms.find(r.Param("id"));
            // An ID that is not in the map is refused with code 2002. Otherwise the stored object
            // loses its opening brace so that the status can be put in front of its members.
            a.Body = it == rooms.end() ? ZulFail(2002, "Game room does not exist.")
                                       : "{\"status\":{\"code\":0}," + it->second.substr(1);
            return a;
        });
    }

    // Puts a room in the map and has the client read it, returning the object held in the client's
    // cache. The ID should be new to the client: a room already cached comes back unchanged, and
    // the extra members would have no effect.
    std::shared_ptr<TZULGameRoom> CachedRoom(const std::string &id, const std::string &more = "")
    {
        rooms[id] = Room(id, more);
        std::shared_ptr<TZULGameRoom> room;
        // EXPECT is used because ASSERT can only stand in a function that returns void.
        EXPECT_TRUE(client->getGameRoom(id, room));
        return room;
    }

    // Builds a user's game by hand, linked to the catalogue object of the same game. It goes
    // straight to the launch calls, so no user has to be logged in.
    std::shared_ptr<TZULUserGame> UserGame(int id = 31, int gameId = 5)
    {
        TKEZData data(R"({"ID":)" + std::to_string(id) + R"(,"GameID":)" + std::to_string(gameId) + R"(,"UseDOSBox":true})");
        return std::make_shared<TZULUserGame>(data, client->getGameObject(gameId));
    }

    // Room ID to the room's JSON object. Each value must begin with its brace, because the handler
    // cuts off the first character.
    std::map<std::string, std::string> rooms;
};

} // namespace

// Refreshing the list merges by ID and removes nothing. Refreshed tells whether a room was in the
// latest answer, except that a room whose game is running keeps the flag.
TEST_F(ZULRoomTest, RoomListIsMergedAndUnlistedRoomsLoseRefreshed)
{
    svc.AnswerJSON("GET", "/api/zul/gamerooms",
                   ZulOk(R"("GameRooms":[)" + Room("r1") + "," + Room("r2") + "," + Room("r3") + "]"));
    ASSERT_TRUE(client->getGameRooms());
    ASSERT_EQ(client->GameRooms().Count(), 3);
    auto r1 = client->getGameRoomObject("r1");
    auto r2 = client->getGameRoomObject("r2");
    auto r3 = client->getGameRoomObject("r3");
    EXPECT_TRUE(r1->Refreshed() && r2->Refreshed() && r3->Refreshed());

    // r3 is gone from the answer, r2 too but its game runs here; r1 is
    // renamed and a dedicated r4 on a server not yet cached arrives.
    r2->SetGameRunning(true);
    rooms.clear();
    // Needed before the list is read: r4 names server s9, which is not cached, so getGameRooms
    // fetches it to link the room.
    svc.AnswerJSON("GET", "/api/zul/server", ZulOk(R"("ID":"s9","Name":"Fetched")"));
    svc.AnswerJSON("GET", "/api/zul/gamerooms",
                   ZulOk(R"("GameRooms":[)" + Room("r4", R"("IsDedicated":true,"ServerID":"s9")") + "," +
                         R"({"ID":"r1","Name":"Renamed","GameID":5}])"));
    ASSERT_TRUE(client->getGameRooms()) << client->Status().description;
    // The three earlier rooms plus r4. Rooms r2 and r3 are missing from the answer but stay in the
    // list.
    ASSERT_EQ(client->GameRooms().Count(), 4);
    EXPECT_EQ(client->getGameRoomObject("r1"), r1);
    EXPECT_EQ(r1->Name(), "Renamed");
    EXPECT_TRUE(r1->Refreshed());
    EXPECT_TRUE(r2->Refreshed());
    // r3 and r2 are both unlisted. Only the running game makes the difference between them.
    EXPECT_FALSE(r3->Refreshed());
    auto r4 = client->getGameRoomObject("r4");
    ASSERT_NE(r4, nullptr);
    EXPECT_EQ(client->GameRooms()[3], r4); // appended
    auto s9 = client->getServerObj("s9");
    ASSERT_NE(s9, nullptr);
    EXPECT_EQ(r4->Server(), s9);
    // No ping was set for s9, so the room is compared with whatever its server holds and not with
    // a fixed number.
    EXPECT_EQ(r4->Ping(), s9->PingTime());

    // A failed refresh touches no flag.
    svc.AnswerJSON("GET", "/api/zul/gamerooms", ZulFail(500, "down"));
    EXPECT_FALSE(client->getGameRooms());
    // Flags are cleared only after a successful answer. Otherwise one failed refresh would make
    // every room look gone.
    EXPECT_TRUE(r1->Refreshed());
    EXPECT_EQ(client->GameRooms().Count(), 4);
}

// The pointer passed to getGameRoom decides what happens: null asks for the cached or a new
// object, while a room already held is updated from the answer.
TEST_F(ZULRoomTest, SingleRoomRead)
{
    // Not cached: made, added, linked to its cached server.
    auto room = CachedRoom("r1", R"("ServerID":"s1","IsDedicated":true)");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(LastCall(), "GET /api/zul/gameroom?id=r1");
    EXPECT_EQ(client->getGameRoomObject("r1"), room);
    EXPECT_EQ(room->Server(), client->getServerObj("s1"));
    // The ping comes from server s1, which was given 35 in SetUp.
    EXPECT_EQ(room->Ping(), 35);

    // Cached and not given: the cached object comes back as it was.
    rooms["r1"] = R"({"ID":"r1","Name":"Changed","GameID":5})";
    // Cleared here so that the true value below must come from the call.
    room->SetRefreshed(false);
    std::shared_ptr<TZULGameRoom> found;
    ASSERT_TRUE(client->getGameRoom("r1", found));
    EXPECT_EQ(found, room);
    // The service already says "Changed", but passing a null pointer leaves the members of the
    // cached room alone.
    EXPECT_EQ(room->Name(), "Room r1");
    EXPECT_TRUE(room->Refreshed());

    // Given: updated from the answer.
    ASSERT_TRUE(client->getGameRoom("r1", room));
    EXPECT_EQ(room->Name(), "Changed");

    // Refused: nothing changes.
    std::shared_ptr<TZULGameRoom> none;
    // "gone" is not in the map, so the handler refuses it with 2002, and neither the pointer nor
    // the list may change.
    EXPECT_FALSE(client->getGameRoom("gone", none));
    EXPECT_EQ(client->Status().code, 2002);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(client->GameRooms().Count(), 1);
}

// Compares the complete body as text, so the order of the keys and the form of the values are
// fixed along with their content.
TEST_F(ZULRoomTest, CreateSendsEveryKeyInOrderAndReadsTheNewRoom)
{
    auto doom = client->getGameObject(5);
    // LabelText is sent as Name and SelectedValue as Value, so this option appears in the body as
    // "Fast" with value 1.
    doom->NeedData().GetObjectValue("GameOptions")->SetAsJSON(R"([{"ID":1,"LabelText":"Fast","Type":2,"SelectedValue":1}])");
    TKEZData codecData(R"({"ID":3})"), qualityData(R"({"ID":7})");
    TZULAudioChatCodec codec(codecData);
    TZULAudioChatCodecQuality quality(qualityData);
    TKEZData custom(R"([{"id":"m1"}])");
    svc.AnswerJSON("POST", "/api/zul/gameroom", ZulOk(R"("ID":"new-1")"));
    // The create answer holds just the ID. The client then reads the room, so its entry must be in
    // place before the call.
    rooms["new-1"] = Room("new-1");

    std::shared_ptr<TZULGameRoom> room;
    // With no server given and peer to peer off, the room is hosted here, which sends ServerID
    // "me" with a host and a local address. The spaces around the password are trimmed, so "
    // secret " goes out as "secret".
    ASSERT_TRUE(client->createGameRoom("My room", *doom, 4, nullptr, "host.example", true, true, false, true, true,
                                       &codec, &quality, room, &custom, true, false, false, "  secret ", true));
    auto requests = svc.Requests();
    // Guards the index below, as size() - 2 would wrap round to a huge number with fewer than two
    // requests.
    ASSERT_GE(requests.size(), 2u);
    // The last request is the read of the new room, so the create is the one before it.
    const TRecordedRequest &post = requests[requests.size() - 2];
    EXPECT_EQ(post.Method + " " + post.Path, "POST /api/zul/gameroom");
    // The address differs from machine to machine, so the expected one is taken from the socket
    // layer at run time.
    const std::string local = TTcpClient().LocalHostAddr();
    EXPECT_EQ(post.Body,
              R"({"Name":"My room","GameID":5,"MaxNodes":4,"ServerID":"me","Host":"host.example","LocalAddress":")" +
                  local +
                  R"(","IsPermanent":true,"AllowMaxNodesChange":false,"AutoLaunch":true,"FriendPrivateAccess":true,)"
                  R"("AllowAudioChat":true,"AudioChatCodecID":3,"AudioChatCodecQualityID":7,"AnnounceToLobby":true,)"
                  R"("AnnounceToDiscord":false,"IsP2P":false,"Password":"secret","AllowFriends":true,"Custom":[{"id":"m1"}],)"
                  R"("GameOptions":[{"ID":1,"Name":"Fast","Type":2,"IsConfParam":false,"IsGameExeOption":false,"Selected":false,"Value":1,"Params":""}]})");
    EXPECT_EQ(LastCall(), "GET /api/zul/gameroom?id=new-1");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->ID(), "new-1");
    EXPECT_EQ(client->getGameRoomObject("new-1"), room);

    // The address sent for a room hosted here is the machine's network
    // address as the socket layer reports it, not a loopback one when the
    // machine has another.
    TKEZData probe(post.Body);
    EXPECT_EQ(probe.GetStringValue("LocalAddress"), local);

    // A refused create adds nothing and reads nothing.
    svc.AnswerJSON("POST", "/api/zul/gameroom", ZulFail(2040, "Too many rooms"));
    svc.ClearRequests();
    std::shared_ptr<TZULGameRoom> none;
    EXPECT_FALSE(client->createGameRoom("x", *doom, 2, nullptr, "", false, false, false, false, false, nullptr, nullptr,
                                        none, nullptr, false, false, true, "", false));
    // One request means that the refused create was not followed by a read.
    EXPECT_EQ(svc.RequestCount(), 1u);
    // Only new-1 from the first part is in the list.
    EXPECT_EQ(client->GameRooms().Count(), 1);
}

// ServerID, Host and LocalAddress depend on three things: whether a server was chosen, whether the
// room is peer to peer, and, for an edit, whether the room was dedicated before.
TEST_F(ZULRoomTest, WhereARoomIsHosted)
{
    auto duke = client->getGameObject(8); // no options
    TKEZData availableData(R"({"ID":"s1"})");
    TZULAvailableServer s1(availableData);
    auto dedicated = CachedRoom("ded", R"("IsDedicated":true,"ServerID":"s1")");
    // This room is not dedicated and already has a server ID of its own, which an edit has to keep
    // unless a server is chosen.
    auto hosted = CachedRoom("own", R"("IsDedicated":false,"ServerID":"me-77")");
    const std::string local = TTcpClient().LocalHostAddr();
    // Every create is answered with a room that is already in the map and the cache, so the read
    // that follows succeeds.
    svc.AnswerJSON("POST", "/api/zul/gameroom", ZulOk(R"("ID":"ded")"));
    // The edit answers with the edited room's ID.
    svc.Handle("PUT", "/api/zul/gameroom", [](const TRecordedRequest &r) {
        // Edits concern two different rooms, so the ID is taken from the request. The client then
        // reads back the room it has just edited.
        TKEZData body(r.Body);
        TScriptedAnswer a;
        a.Body = ZulOk(R"("ID":")" + body.GetStringValue("ID") + "\"");
        return a;
    });

    // A chosen server gives its ID with empty host and address. Without one, a new or dedicated
    // room becomes "p2p" or "me", while a room that is not dedicated keeps "me-77". Host and
    // address are sent only when hosting here.
    struct {
        const char *what;
        bool create;
        std::shared_ptr<TZULGameRoom> room;
        bool server, p2p;
        std::string serverId, host, localAddress;
    } cases[] = {
        {"create on a server", true, nullptr, true, false, "s1", "", ""},
        {"create peer to peer", true, nullptr, false, true, "p2p", "", ""},
        {"create hosted here", true, nullptr, false, false, "me", "h.example", local},
        {"edit onto a server", false, hosted, true, false, "s1", "", ""},
        {"edit dedicated to peer to peer", false, dedicated, false, true, "p2p", "", ""},
        {"edit peer to peer, not dedicated: stays", false, hosted, false, true, "me-77", "", ""},
        {"edit dedicated to hosted here", false, dedicated, false, false, "me", "h.example", local},
        {"edit hosted here: keeps its server", false, hosted, false, false, "me-77", "h.example", local},
    };
    // The rows do not affect each other: after an edit the room is read back from the map, which
    // still holds its first state, so "own" is on "me-77" again for the next row.
    for (const auto &c : cases) {
        // Leaves the create or edit as the first request of the row, with the read of the room
        // after it.
        svc.ClearRequests();
        // A copy, because the client takes the pointer by reference and the row is const.
        std::shared_ptr<TZULGameRoom> room = c.room;
        // The same host is passed in every row, so an empty Host in the body shows that the client
        // left it out.
        bool ok = c.create ? client->createGameRoom("n", *duke, 2, c.server ? &s1 : nullptr, "h.example", false, false,
                                                    false, false, false, nullptr, nullptr, room, nullptr, false, false,
                                                    c.p2p, "", false)
                           : client->updateGameRoom("n", 2, c.server ? &s1 : nullptr, "h.example", false, false, false,
                                                    false, false, nullptr, nullptr, room, nullptr, c.p2p, "", false);
        ASSERT_TRUE(ok) << c.what << ": " << client->Status().description;
        TKEZData body(svc.Requests().at(0).Body);
        EXPECT_EQ(body.GetStringValue("ServerID"), c.serverId) << c.what;
        EXPECT_EQ(body.GetStringValue("Host"), c.host) << c.what;
        EXPECT_EQ(body.GetStringValue("LocalAddress"), c.localAddress) << c.what;
    }
}

// An option marked SendAsParameter becomes a key of its own at the end of the body, unless the
// body already has a key of that name.
TEST_F(ZULRoomTest, UpdateSendsTheRoomsKeysAndRereadsIt)
{
    auto room = CachedRoom("r1", R"("IsDedicated":true,"ServerID":"s1")");
    // Map has a free name and is sent. The second option is called ID and would replace the ID of
    // the room, so it has to be left out.
    client->getGameObject(5)->NeedData().GetObjectValue("GameOptions")->SetAsJSON(
        R"([{"Name":"Map","SendAsParameter":true,"SelectedValue":"E1M1"},{"Name":"ID","SendAsParameter":true,"SelectedValue":"evil"}])");
    svc.AnswerJSON("PUT", "/api/zul/gameroom", ZulOk(R"("ID":"r1")"));
    // Changed after the room was cached, so the new name can only come from the read that follows
    // the edit.
    rooms["r1"] = R"({"ID":"r1","Name":"Edited","GameID":5,"IsDedicated":true,"ServerID":"s1"})";
    TKEZData availableData(R"({"ID":"s1"})");
    TZULAvailableServer s1(availableData);
    ASSERT_TRUE(client->updateGameRoom("Edited", 6, &s1, "", false, true, true, false, false, nullptr, nullptr, room,
                                       nullptr, false, "", false));
    auto requests = svc.Requests();
    // As with a create, the edit is the request before the last one.
    const TRecordedRequest &put = requests[requests.size() - 2];
    EXPECT_EQ(put.Method + " " + put.Path, "PUT /api/zul/gameroom");
    // The codec keys are present although both codecs are null, and Map comes last, after the
    // fixed keys.
    EXPECT_EQ(KeysOf(put.Body),
              "ID,Name,MaxNodes,ServerID,Host,LocalAddress,IsPermanent,AllowMaxNodesChange,AutoLaunch,"
              "FriendPrivateAccess,AllowAudioChat,AudioChatCodecID,AudioChatCodecQualityID,IsP2P,Password,"
              "AllowFriends,Custom,Map");
    TKEZData body(put.Body);
    EXPECT_EQ(body.GetStringValue("ID"), "r1"); // not the option's value
    EXPECT_EQ(body.GetObjectValue("Custom")->IsArray(), true);
    // No add-on list was passed, yet the key is sent with an empty array.
    EXPECT_EQ(body.GetObjectValue("Custom")->Count(), 0);
    EXPECT_EQ(LastCall(), "GET /api/zul/gameroom?id=r1");
    EXPECT_EQ(room->Name(), "Edited");
}

// Deleting is set even when the service refuses, and it is not taken back. The room leaves the
// cache only after a success.
TEST_F(ZULRoomTest, DeleteMarksTheRoomAndRemovesItOnSuccess)
{
    // The ID contains a space, an ampersand and an equals sign, which would break the query if
    // they were sent as they are.
    auto room = CachedRoom("r 1&x=2");
    svc.AnswerJSON("DELETE", "/api/zul/gameroom", ZulFail(2005, "Not yours"));
    EXPECT_FALSE(client->deleteGameRoom("r 1&x=2"));
    EXPECT_TRUE(room->Deleting());
    EXPECT_EQ(client->getGameRoomObject("r 1&x=2"), room);
    // The ID travels as one encoded value.
    EXPECT_EQ(svc.LastRequest().Query, "id=r%201%26x%3D2");
    // Encoded, the space is %20, & is %26 and = is %3D. Without that the service would see the ID
    // "r 1" and a second parameter x.
    EXPECT_EQ(svc.LastRequest().Param("id"), "r 1&x=2");

    svc.AnswerJSON("DELETE", "/api/zul/gameroom", ZulOk());
    ASSERT_TRUE(client->deleteGameRoom("r 1&x=2"));
    EXPECT_EQ(client->getGameRoomObject("r 1&x=2"), nullptr);
    EXPECT_EQ(client->GameRooms().Count(), 0);
    // The result follows the service's answer and not the cache, so an ID that is not cached can
    // succeed too.
    EXPECT_TRUE(client->deleteGameRoom("unknown")); // sent all the same
    EXPECT_EQ(LastCall(), "DELETE /api/zul/gameroom?id=unknown");
}

// The service proposes servers, and the client keeps those that it has cached and whose ping was
// answered.
TEST_F(ZULRoomTest, AvailableServers)
{
    // The serverid parameter is added only when there is an ID, and its value is encoded, so "a&b"
    // becomes a%26b.
    struct {
        std::string serverId, call;
    } paths[] = {
        {"", "GET /api/zul/gameroom/availableServers?gameId=5&maxnodes=8"},
        {"abc", "GET /api/zul/gameroom/availableServers?gameId=5&maxnodes=8&serverid=abc"},
        {"a&b", "GET /api/zul/gameroom/availableServers?gameId=5&maxnodes=8&serverid=a%26b"},
    };
    svc.AnswerJSON("GET", "/api/zul/gameroom/availableServers",
                   ZulOk(R"("LocalServer":{"Enabled":true,"Host":"me.example"},)"
                         R"("Servers":[{"ID":"s1","Name":"Relay 1"},{"ID":"s2"},{"ID":"zz"},{"ID":"mine"}])"));
    for (const auto &p : paths) {
        ASSERT_TRUE(client->getAvailableServers(5, 8, p.serverId));
        EXPECT_EQ(LastCall(), p.call);
    }
    EXPECT_TRUE(client->LocalServerEnabled());
    EXPECT_EQ(client->LocalServerHost(), "me.example");
    // s2's ping went unanswered (9999) and zz is not cached.
    ASSERT_EQ(client->AvailableServers().Count(), 2);
    // Three calls were made and two servers are listed, so each answer replaces the list and does
    // not add to it.
    EXPECT_EQ(client->AvailableServers()[0]->ID(), "s1");
    // The ping of mine is still -1. A server without a measured ping is kept, and only the
    // unanswered 9999 excludes one.
    EXPECT_EQ(client->AvailableServers()[1]->ID(), "mine");

    svc.AnswerJSON("GET", "/api/zul/gameroom/availableServers", ZulFail(500, "down"));
    EXPECT_FALSE(client->getAvailableServers(5, 8, ""));
    // A failed request leaves the earlier list and the local server setting in use.
    EXPECT_EQ(client->AvailableServers().Count(), 2);
    EXPECT_TRUE(client->LocalServerEnabled());
}

// Entering copies the answer's state to the room and starts its data afresh, with the options that
// the user saved for the game.
TEST_F(ZULRoomTest, EnteringSetsTheRoomAndLoadsTheUsersOptions)
{
    auto room = CachedRoom("r1");
    // A leftover member, there to show that the old data is discarded on entry.
    room->NeedData().SetStringValue("Old", "x");
    // The name comes from the game's OptionsFilename "doom", with an ending that keeps it apart
    // from the catalogue's own options file.
    WriteProgramFile("conf/games/doom.options_user.json", R"([{"ID":1,"Selected":true}])");
    svc.AnswerJSON("PUT", "/api/zul/gameroom/enter",
                   ZulOk(R"("ServerID":"s2","HasServerPassword":true,"ServerPasswordValid":false,"HasPassword":true,)"
                         R"("PasswordValid":true,"IsNonDedicatedOwner":true,"isOnline":true,"TempNodesActive":true,)"
                         R"("TempMaxNodes":3,"AllowsAudioChat":true,"ConnectedUsers":["Kai"])"));
    // Receives the service's answer, so a caller can use members that are not stored on the room,
    // such as ConnectedUsers here.
    TKEZData dataIn;
    ASSERT_TRUE(client->enterGameRoom(*room, dataIn));
    EXPECT_EQ(LastCall(), "PUT /api/zul/gameroom/enter");
    EXPECT_EQ(svc.LastRequest().Body, R"({"ID":"r1"})");
    EXPECT_EQ(dataIn.GetObjectValue("ConnectedUsers")->Count(), 1);
    EXPECT_EQ(room->ServerID(), "s2");
    EXPECT_TRUE(room->HasServerPassword());
    // The answer mixes true and false, so a value taken from the wrong key, here the one for the
    // room's own password, would show.
    EXPECT_FALSE(room->ServerPasswordValid());
    EXPECT_TRUE(room->HasPassword());
    EXPECT_TRUE(room->PasswordValid());
    EXPECT_TRUE(room->IsNonDedicatedOwner());
    EXPECT_TRUE(room->IsOnline());
    EXPECT_TRUE(room->TempNodesActive());
    EXPECT_EQ(room->TempMaxNodes(), 3);
    EXPECT_TRUE(room->AllowsAudioChat());
    ASSERT_NE(room->Data(), nullptr);
    EXPECT_FALSE(room->Data()->KeyExists("Old"));
    // The data is exactly the saved options: "Old" is gone and no other member was added.
    EXPECT_EQ(room->Data()->AsJSON(), R"({"GameOptions":[{"ID":1,"Selected":true}]})");

    // A refused entry changes nothing.
    svc.AnswerJSON("PUT", "/api/zul/gameroom/enter", ZulFail(2063, "Not available"));
    TKEZData refused;
    EXPECT_FALSE(client->enterGameRoom(*room, refused));
    EXPECT_EQ(room->ServerID(), "s2");
    // The data is reset only once entry is granted, so a refusal does not cost the user the loaded
    // options.
    EXPECT_EQ(room->Data()->GetObjectValue("GameOptions")->Count(), 1);
}

TEST_F(ZULRoomTest, RoomStateCalls)
{
    // Both rooms start at 2 and differ in whether they wait for their player maximum, which
    // decides what the disconnect answer does to them.
    auto room = CachedRoom("r1", R"("MustWaitForMaxNodes":true,"TempMaxNodes":2)");
    auto plain = CachedRoom("r2", R"("TempMaxNodes":2)");

    // No answer is scripted here, so the fixture's default success applies. The cached room is
    // updated without being read again.
    ASSERT_TRUE(client->updateGameRoomTempMaxNodes("r1", 5));
    EXPECT_EQ(svc.LastRequest().Body, R"({"ID":"r1","TempMaxNodes":5})");
    EXPECT_EQ(room->TempMaxNodes(), 5);
    svc.AnswerJSON("PUT", "/api/zul/gameroom/updateTempMaxNodes", ZulFail(2001, "no"));
    EXPECT_FALSE(client->updateGameRoomTempMaxNodes("r1", 7));
    // The refused 7 is not stored, so the room keeps the 5 that the service accepted.
    EXPECT_EQ(room->TempMaxNodes(), 5);

    // The disconnect answer's TempMaxNodes (6) counts only for a room that
    // waits for its player maximum.
    ASSERT_TRUE(client->gameRoomDisconnect(*room));
    EXPECT_EQ(LastCall(), "PUT /api/zul/gameroom/disconnect");
    EXPECT_EQ(svc.LastRequest().Body, R"({"ID":"r1"})");
    // This room waits for its maximum, so it takes the 6 in place of 5.
    EXPECT_EQ(room->TempMaxNodes(), 6);
    ASSERT_TRUE(client->gameRoomDisconnect(*plain));
    // The same answer leaves this room at 2.
    EXPECT_EQ(plain->TempMaxNodes(), 2);

    ASSERT_TRUE(client->announceGameRoom(*room));
    EXPECT_EQ(LastCall(), "PUT /api/zul/gameroom/announce");
    EXPECT_EQ(svc.LastRequest().Body, R"({"ID":"r1"})");
}

// A launch first asks the service, then passes its answer and the caller's objects to the
// launcher. The fake launcher starts nothing and lets the test read what it was given.
TEST_F(ZULRoomTest, LaunchHandsTheAnswerToANewLaunch)
{
    auto room = CachedRoom("r1", R"("MustWaitForMaxNodes":true)");
    room->NeedData().GetObjectValue("GameOptions")->SetAsJSON(R"([{"ID":2,"LabelText":"Skill","Type":2,"SelectedValue":4}])");
    auto userGame = UserGame();
    svc.AnswerJSON("POST", "/api/zul/gameroom/launchGame",
                   ZulOk(R"("token":"tk","ID":"net-9","TempMaxNodes":4,"Game":{"ID":5},"DOSBox":{},"User":{"Name":"Kai"})"));
    int completed = 0;
    // Counts its calls, which shows below that the launcher was given this very callback.
    TZULClientLauncherCompleteEvent done = [&](void *, const std::shared_ptr<TZULGameRoom> &, uint8_t,
                                               const std::string &) { ++completed; };
    // Only its address matters: it has to arrive unchanged as Client.
    int parent = 0;
    ASSERT_TRUE(client->launchGame(room, userGame, done, &parent, true));
    EXPECT_EQ(LastCall(), "POST /api/zul/gameroom/launchGame");
    // The version is the one given to the client's constructor, UseDOSBox comes from the user's
    // game, and the option comes from the room's data, not from the catalogue.
    EXPECT_EQ(svc.LastRequest().Body,
              R"({"ID":"r1","Version":"3.1.0","UseDOSBox":true,"GameOptions":[{"ID":2,"Name":"Skill","Type":2,)"
              R"("IsConfParam":false,"IsGameExeOption":false,"Selected":false,"Value":4,"Params":""}]})");
    EXPECT_EQ(room->TempMaxNodes(), 4);

    ASSERT_EQ(launcher.Count(), 1u);
    TZULClientLauncherParams &p = launcher.Launch(0);
    EXPECT_EQ(p.Mode, cmMultiplayer);
    EXPECT_EQ(p.GameRoom, room);
    EXPECT_EQ(p.UserGame, userGame);
    EXPECT_EQ(p.Client, &parent);
    EXPECT_FALSE(p.ToPrompt);
    EXPECT_TRUE(p.DebugMode);
    EXPECT_FALSE(p.MapperMode);
    ASSERT_NE(p.Conf, nullptr);
    EXPECT_EQ(p.Conf->GetStringValue("ID"), "net-9");
    EXPECT_EQ(p.Conf->GetObjectValue("User")->GetStringValue("Name"), "Kai");
    EXPECT_EQ(p.Conf->GetObjectValue("status")->GetIntValue("code"), 0);
    // The answer contained a token, but the launcher's configuration does not. The status, checked
    // just above, does stay in it.
    EXPECT_FALSE(p.Conf->KeyExists("token"));
    ASSERT_TRUE(p.OnComplete);
    // Called by the test in the launcher's place, as nothing really runs that could finish.
    p.OnComplete(nullptr, room, 0, "");
    EXPECT_EQ(completed, 1);
}

// A failed launch sets all four flags from the error code: the matching one becomes true and the
// others false. Codes 2004 and 2021 both mean full, and 500 matches none, so it clears them all.
TEST_F(ZULRoomTest, FailedLaunchSetsTheRoomFlagsFromTheCode)
{
    auto room = CachedRoom("r1", R"("MustWaitForMaxNodes":true,"TempMaxNodes":2)");
    auto userGame = UserGame();
    struct {
        int code;
        bool notAvailable, full, needsUpdate, expired;
    } cases[] = {
        {2063, true, false, false, false}, {2004, false, true, false, false}, {2021, false, true, false, false},
        {2053, false, false, true, false}, {2064, false, false, false, true}, {500, false, false, false, false},
    };
    for (const auto &c : cases) {
        // Every flag set first, so each is seen to be set or cleared.
        room->SetNotAvailable(true);
        room->SetIsFull(true);
        room->SetClientNeedsUpdate(true);
        room->SetIsExpired(true);
        svc.AnswerJSON("POST", "/api/zul/gameroom/launchGame", ZulFail(c.code, "refused"));
        // The callback and the parent may be null, as they are in these calls.
        EXPECT_FALSE(client->launchGame(room, userGame, nullptr, nullptr, false));
        EXPECT_EQ(client->Status().code, c.code);
        EXPECT_EQ(room->NotAvailable(), c.notAvailable) << c.code;
        EXPECT_EQ(room->IsFull(), c.full) << c.code;
        EXPECT_EQ(room->ClientNeedsUpdate(), c.needsUpdate) << c.code;
        EXPECT_EQ(room->IsExpired(), c.expired) << c.code;
    }
    // None of the six refusals reached the launcher.
    EXPECT_EQ(launcher.Count(), 0u);
    EXPECT_EQ(room->TempMaxNodes(), 2);

    // A success leaves the flags as they are.
    svc.AnswerJSON("POST", "/api/zul/gameroom/launchGame", ZulOk(R"("ID":"n")"));
    // The last row cleared every flag, so this one is set again to see whether a successful launch
    // touches it.
    room->SetIsFull(true);
    ASSERT_TRUE(client->launchGame(room, userGame, nullptr, nullptr, false));
    EXPECT_TRUE(room->IsFull());
}

// Both kinds of launch ask their own endpoint with the ID of the user's game and then go to the
// same launcher, told apart by their mode.
TEST_F(ZULRoomTest, SinglePlayerAndSetupLaunches)
{
    auto userGame = UserGame(31);
    auto room = CachedRoom("r1");
    svc.AnswerJSON("GET", "/api/zul/user/profile/game/runSinglePlayer", ZulOk(R"("ID":"sp-1")"));
    svc.AnswerJSON("GET", "/api/zul/user/profile/game/runSetup", ZulOk(R"("ID":"setup-1")"));

    ASSERT_TRUE(client->runGame(userGame, nullptr, nullptr, true, false));
    EXPECT_EQ(LastCall(), "GET /api/zul/user/profile/game/runSinglePlayer?id=31");
    // Setup takes a room as well and can run in mapper mode. Single player has neither, so its
    // room must be null and its mapper flag false.
    ASSERT_TRUE(client->runGameSetup(userGame, nullptr, nullptr, room, true, true));
    EXPECT_EQ(LastCall(), "GET /api/zul/user/profile/game/runSetup?id=31");
    ASSERT_EQ(launcher.Count(), 2u);
    struct {
        TZULClientLauncherMode mode;
        std::shared_ptr<TZULGameRoom> room;
        bool toPrompt, debug, mapper;
        const char *id;
    } expected[] = {{cmSinglePlayer, nullptr, true, false, false, "sp-1"}, {cmSetup, room, false, true, true, "setup-1"}};
    // Launches are recorded in the order of the calls, so the single player one is first.
    for (size_t i = 0; i < 2; ++i) {
        TZULClientLauncherParams &p = launcher.Launch(i);
        EXPECT_EQ(p.Mode, expected[i].mode);
        EXPECT_EQ(p.GameRoom, expected[i].room);
        EXPECT_EQ(p.ToPrompt, expected[i].toPrompt);
        EXPECT_EQ(p.DebugMode, expected[i].debug);
        EXPECT_EQ(p.MapperMode, expected[i].mapper);
        EXPECT_EQ(p.UserGame, userGame);
        EXPECT_EQ(p.Conf->GetStringValue("ID"), expected[i].id);
    }

    // Refused: no launch.
    svc.AnswerJSON("GET", "/api/zul/user/profile/game/runSinglePlayer", ZulFail(2070, "Unknown user game"));
    EXPECT_FALSE(client->runGame(userGame, nullptr, nullptr, false, false));
    // The count is still the two earlier launches.
    EXPECT_EQ(launcher.Count(), 2u);

    // Without a launcher nothing is asked of the service.
    client->SetLauncherFactory(nullptr);
    // The launcher is taken away last, since the launches before need it. The log is cleared so
    // that a single request would be noticed.
    svc.ClearRequests();
    EXPECT_FALSE(client->runGame(userGame, nullptr, nullptr, false, false));
    // Nothing was sent, so this code comes from the client itself and not from the service.
    EXPECT_EQ(client->Status().code, -1);
    EXPECT_EQ(svc.RequestCount(), 0u);
}
