// The users' own chat rooms: created, changed and deleted by their owner,
// listed for everybody, and entered by anybody unless a room is for its
// owner's friends only; and each user's list of rooms to join at login.
#include "localservice/world.h"

#include "tests/support/standin_zulapi.h"

#include <cstdlib>

namespace zul::localservice {

using zul::test::TRecordedRequest;
using zul::test::ZulFail;
using zul::test::ZulOk;

namespace {

constexpr size_t kChatRoomLimit = 5; // as the user document says

} // namespace

std::string TWorld::ChatRoomsJSON(const TAccount &caller, bool ownOnly) const
{
    TKEZData list;
    list.Add(true);
    for (const auto &[id, room] : FChatRooms) {
        if (ownOnly && room.Owner != caller.ID)
            continue;
        // AccountByID gives null when no account has this ID; the room is still listed, with an
        // empty owner name.
        const TAccount *owner = AccountByID(room.Owner);
        auto friends = FFriends.find(room.Owner);
        const bool friendOfOwner = friends != FFriends.end() && friends->second.count(caller.ID);
        TKEZData *item = list.Add();
        item->SetInt64Value("ID", id);
        item->SetStringValue("Owner", owner ? owner->DisplayName : "");
        item->SetStringValue("Name", room.Name);
        item->SetStringValue("Topic", room.Topic);
        item->SetBoolValue("FriendsOnly", room.FriendsOnly);
        // The same rule the enter request applies, so the two have to change together. For a
        // friends-only room of account 3, caller 7 gets true only when 7 is in the friends of 3.
        item->SetBoolValue("CanEnter", !room.FriendsOnly || room.Owner == caller.ID || friendOfOwner);
    }
    return list.AsJSON();
}

// Builds the array by hand. Each channel name passes through a one-member TKEZData object, so that
// the quoting and escaping are those of AsJSON.
std::string TWorld::AutoJoinJSON(const TAccount &a) const
{
    std::string out = "[";
    auto it = FAutoJoin.find(a.ID);
    if (it != FAutoJoin.end())
        for (const std::string &channel : it->second) {
            TKEZData quoted;
            quoted.SetStringValue("c", channel);
            const std::string json = quoted.AsJSON(); // {"c":"..."}
            // The text before the value is five characters long and one brace follows it:
            // {"c":"abc"} has 11 characters, and substr(5, 5) leaves "abc" with its quotes. This
            // relies on AsJSON writing no spaces. A comma goes in front once out holds more than
            // the opening bracket.
            out += (out.size() > 1 ? "," : "") + json.substr(5, json.size() - 6);
        }
    return out + "]";
}

void TWorld::ServeChatRooms(zul::test::TStandinService &svc)
{
    HandleSignedIn(svc, "GET", "/api/zul/userchatrooms", [this](const TAccount &a, const TRecordedRequest &) {
        // Friends-only rooms are listed for everybody too; CanEnter tells the caller which ones
        // are closed to them.
        return JSON(ZulOk(R"("UserChatRooms":)" + ChatRoomsJSON(a, false)));
    });
    HandleSignedIn(svc, "POST", "/api/zul/user/chatroom", [this](const TAccount &a, const TRecordedRequest &r) {
        TKEZData body(r.Body);
        const std::string name = body.GetStringValue("Name");
        if (name.empty())
            return JSON(ZulFail(2100, "A chat room needs a name."));
        // Each room of the caller adds one, so the fifth room is still made and a sixth is
        // refused. Names are not compared: rooms are told apart by ID alone.
        size_t own = 0;
        for (const auto &[id, room] : FChatRooms)
            own += room.Owner == a.ID;
        if (own >= kChatRoomLimit)
            return JSON(ZulFail(2101, "You have reached your chat room limit."));
        // Taken after the checks, so a refused request uses up no number.
        const int64_t id = FNextChatRoom++;
        FChatRooms[id] = {a.ID, name, body.GetStringValue("Topic"), body.GetBoolValue("FriendsOnly")};
        return JSON(ZulOk(R"("ID":)" + std::to_string(id)));
    });
    HandleSignedIn(svc, "PUT", "/api/zul/user/chatroom", [this](const TAccount &a, const TRecordedRequest &r) {
        TKEZData body(r.Body);
        auto it = FChatRooms.find(body.GetInt64Value("ID"));
        // An unknown room and somebody else's room get the same answer.
        if (it == FChatRooms.end() || it->second.Owner != a.ID)
            return JSON(ZulFail(2102, "Only the chat room's owner can change it."));
        // Both values are overwritten whatever the body carries, so a client changing one has to
        // send the other as well. The name stays as it was created.
        it->second.Topic = body.GetStringValue("Topic");
        it->second.FriendsOnly = body.GetBoolValue("FriendsOnly");
        return JSON(ZulOk());
    });
    HandleSignedIn(svc, "DELETE", "/api/zul/user/chatroom", [this](const TAccount &a, const TRecordedRequest &r) {
        auto it = FChatRooms.find(std::atoll(r.Param("id").c_str()));
        if (it == FChatRooms.end() || it->second.Owner != a.ID)
            return JSON(ZulFail(2102, "Only the chat room's owner can delete it."));
        FChatRooms.erase(it);
        return JSON(ZulOk());
    });
    HandleSignedIn(svc, "GET", "/api/zul/user/chatroom/enter", [this](const TAccount &a, const TRecordedRequest &r) {
        const int64_t id = std::atoll(r.Param("id").c_str());
        auto it = FChatRooms.find(id);
        if (it == FChatRooms.end())
            return JSON(ZulFail(2103, "The chat room is not available."));
        auto friends = FFriends.find(it->second.Owner);
        // The owner passes without being in any friends list, and an owner with no entry in
        // FFriends has no friends.
        if (it->second.FriendsOnly && it->second.Owner != a.ID &&
            !(friends != FFriends.end() && friends->second.count(a.ID)))
            return JSON(ZulFail(2104, "This chat room is for its owner's friends only."));
        TKEZData answer;
        answer.SetInt64Value("ID", id);
        answer.SetStringValue("Topic", it->second.Topic);
        answer.SetBoolValue("FriendsOnly", it->second.FriendsOnly);
        return JSON(ZulOk(Members(answer)));
    });
    HandleSignedIn(svc, "POST", "/api/zul/user/autojoinchatroom", [this](const TAccount &a, const TRecordedRequest &r) {
        TKEZData body(r.Body);
        const std::string channel = body.GetStringValue("channel");
        if (channel.empty())
            return JSON(ZulFail(2105, "No channel."));
        // The channel is kept as sent and not looked up in FChatRooms.
        FAutoJoin[a.ID].insert(channel);
        return JSON(ZulOk());
    });
    HandleSignedIn(svc, "DELETE", "/api/zul/user/autojoinchatroom", [this](const TAccount &a, const TRecordedRequest &r) {
        // Removing a channel that is not in the list also succeeds.
        FAutoJoin[a.ID].erase(r.Param("channel"));
        return JSON(ZulOk());
    });
}

} // namespace zul::localservice
