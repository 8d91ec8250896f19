// Friends, user chat rooms and auto-join rooms of the API client.
#include "service/zuljovclient.h"

#include "foundation/KEZUtils.h"

namespace zul {

// ---------------------------------------------------------------------------
// Friends
// ---------------------------------------------------------------------------

bool TZULJOVClient::createFriend(int userId, std::optional<TZULUserFriend> &friendOut)
{
    // Emptied first, so a failed request cannot leave an earlier friend in the result.
    friendOut.reset();
    TKEZData answer;
    if (!doPost("/api/zul/user/friend", IDRequest(int64_t(userId)).get(), &answer))
        return false;
    // The friend is built from the answer, not from userId, because the name and the online and
    // idle states come from the server. The user's list and the caller each receive this item.
    TZULUserFriend item(answer.GetIntValue("UserID"), answer.GetStringValue("Name"), answer.GetBoolValue("IsOnline"),
                        answer.GetBoolValue("IsIdle"));
    if (FUser)
        FUser->Friends().Add(item);
    friendOut = item;
    return true;
}

bool TZULJOVClient::deleteFriend(int userId)
{
    // The server is asked first, and the local list changes after it has agreed, so a failure
    // leaves both sides as they were. Without a logged-in FUser there is no list to change, and
    // the call still succeeds.
    if (!doDelete(QueryPath("/api/zul/user/friend", {{"id", std::to_string(userId)}}), nullptr))
        return false;
    if (FUser)
        FUser->Friends().DeleteByUserID(userId);
    return true;
}

// ---------------------------------------------------------------------------
// User chat rooms
// ---------------------------------------------------------------------------

bool TZULJOVClient::createChatRoom(const std::string &name, const std::string &topic, bool friendsOnly,
                                   std::shared_ptr<TZULUserChatRoom> &room)
{
    // Cleared before the request, so the caller holds null after a failure.
    room = nullptr;
    // The trimmed texts are used both for the request and for the local room. Sending one form and
    // keeping the other would make the two differ: " Chess " becomes "Chess" in both places.
    const std::string trimmedName = TrimText(name), trimmedTopic = TrimText(topic);
    TKEZData request, answer;
    request.SetStringValue("Name", trimmedName);
    request.SetStringValue("Topic", trimmedTopic);
    request.SetBoolValue("FriendsOnly", friendsOnly);
    if (!doPost("/api/zul/user/chatroom", &request, &answer))
        return false;
    // Only the ID is taken from the answer. The other values are those just sent, with the
    // account's display name as owner. The room goes into the user's own list, not into
    // FUserChatRooms, which getUserChatRooms fills.
    room = std::make_shared<TZULUserChatRoom>(answer.GetInt64Value("ID"), Account().DisplayName(), trimmedName,
                                              trimmedTopic, friendsOnly, true, true);
    if (FUser)
        FUser->ChatRooms().Add(room);
    return true;
}

bool TZULJOVClient::updateUserChatRoom(const TZULUserChatRoom &room)
{
    // The whole room is sent as it stands, so the caller changes the object before calling. The
    // answer is not read and no list is touched.
    TKEZData request(room.AsJSON());
    return doPut("/api/zul/user/chatroom", &request, nullptr);
}

bool TZULJOVClient::deleteUserChatRoom(int64_t id)
{
    if (!doDelete(QueryPath("/api/zul/user/chatroom", {{"id", std::to_string(id)}}), nullptr))
        return false;
    if (FUser)
        if (auto room = getUserChatRoomObject(FUser->ChatRooms(), id))
            FUser->ChatRooms().Remove(room.get());
    return true;
}

bool TZULJOVClient::enterUserChatRoom(int64_t id, int &code)
{
    // Code is 0 after success and carries the status code after a failure, so the caller can tell
    // refusals apart without reading the status.
    code = 0;
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/user/chatroom/enter", {{"id", std::to_string(id)}}), &answer)) {
        code = Status().code;
        return false;
    }
    const int64_t answerId = answer.GetInt64Value("ID");
    const std::string topic = answer.GetStringValue("Topic");
    const bool friendsOnly = answer.GetBoolValue("FriendsOnly");
    // The user's own rooms are searched before the general list, and the first match is the one
    // updated. A room found in neither is no error: the method returns true and nothing is stored.
    std::shared_ptr<TZULUserChatRoom> room = FUser ? getUserChatRoomObject(FUser->ChatRooms(), answerId) : nullptr;
    if (!room)
        room = getUserChatRoomObject(FUserChatRooms, answerId);
    // Entering tells the room's topic and friends-only flag; its name and
    // owner stay as listed.
    if (room)
        room->Update(topic, friendsOnly);
    return true;
}

// Merges the server's list into FUserChatRooms in the same way as getGameRooms, but holds the lock
// for the whole merge. Rooms the answer does not mention stay in the list with Refreshed false.
bool TZULJOVClient::getUserChatRooms()
{
    TKEZData answer;
    if (!doGet("/api/zul/userchatrooms", &answer))
        return false;
    TKEZData *items = answer.GetObjectValue("UserChatRooms");
    TKEZListLock lock(FUserChatRooms);
    const bool hadRooms = !FUserChatRooms.Empty();
    // On the first fill the final size is known, so the space is reserved at once. With five items
    // in the answer, room for five is made before the loop adds them.
    if (!hadRooms)
        FUserChatRooms.SetCapacity(items->Count());
    for (const auto &room : FUserChatRooms)
        room->SetRefreshed(false);
    for (int i = 0; i < items->Count(); ++i) {
        TKEZData *item = items->GetItem(i);
        // An empty list has nothing to match, so the first fill skips the search for each item. It
        // therefore counts on the answer holding no ID twice.
        std::shared_ptr<TZULUserChatRoom> room =
            hadRooms ? getUserChatRoomObject(FUserChatRooms, item->GetInt64Value("ID")) : nullptr;
        if (room) {
            room->Update(*item);
        } else {
            room = std::make_shared<TZULUserChatRoom>(*item);
            FUserChatRooms.Add(room);
        }
        room->SetRefreshed(true);
    }
    // Gives back the spare capacity that adding new rooms to an existing list may have left.
    FUserChatRooms.SetCapacity(FUserChatRooms.Count());
    return true;
}

// ---------------------------------------------------------------------------
// Auto-join rooms
// ---------------------------------------------------------------------------

bool TZULJOVClient::addAutoJoinChatRoom(const std::string &channel, const std::string &name,
                                        const std::shared_ptr<TChatChannel> &chatChannel)
{
    TKEZData request;
    // Just the channel is sent to the server. The name and the channel object are kept in the
    // local entry alone.
    request.SetStringValue("channel", channel);
    if (!doPost("/api/zul/user/autojoinchatroom", &request, nullptr))
        return false;
    // The list takes ownership of the new entry. This happens after the server has accepted the
    // channel, so a refused one does not appear locally.
    if (FUser)
        FUser->AutoJoinChatRooms().Add(std::make_unique<TZULUserAutoJoinChatRoom>(channel, name, chatChannel));
    return true;
}

bool TZULJOVClient::deleteAutoJoinChatRoom(const std::string &channel)
{
    if (!doDelete(QueryPath("/api/zul/user/autojoinchatroom", {{"channel", channel}}), nullptr))
        return false;
    // The channel string is the key on both sides: it is the query parameter above and selects the
    // entry to remove here.
    if (FUser)
        FUser->AutoJoinChatRooms().RemoveRoom(channel);
    return true;
}

} // namespace zul
