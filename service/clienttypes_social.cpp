/*
 * Keeps the social side of a user's account in memory: the friends, the chat rooms users own and
 * the rooms to join automatically. The friend and chat room lists do their work under their own
 * list lock, and the friend list also keeps a running count of who is online. The auto-join
 * methods take no lock on their own list and hand out borrowed pointers. UpdateRooms ties the
 * parts together by matching channel names and giving auto-join entries, and the user rooms they
 * name, their open chat channel. Names are compared in folded form throughout.
 */
#include "service/clienttypes_social.h"

#include "service/clienttypes_keys.h"

namespace zul {

namespace {
bool SameText(const std::string &a, const std::string &b)
{
    // Both sides go through the same folding, so two names are equal here exactly when their
    // folded forms are.
    return detail::FoldListKey(a) == detail::FoldListKey(b);
}
} // namespace

std::string MakeIRCChannelName(int64_t id)
{
    // The ID 42 gives "zul-user-42".
    return "zul-user-" + std::to_string(id);
}

// ---------------------------------------------------------------- friends

int TZULUserFriends::Limit() const
{
    TKEZListLock lock(*this);
    return FLimit;
}

int TZULUserFriends::OnlineCount() const
{
    TKEZListLock lock(*this);
    return FOnlineCount;
}

int TZULUserFriends::Add(const TZULUserFriend &item)
{
    // The item and the online count change under one lock, so no reader of OnlineCount sees one
    // without the other. Duplicate IDs are not rejected.
    TKEZListLock lock(*this);
    FItems.push_back(item);
    if (item.IsOnline())
        ++FOnlineCount;
    return Count() - 1;
}

void TZULUserFriends::DeleteByUserID(int id)
{
    TKEZListLock lock(*this);
    for (int i = Count() - 1; i >= 0; --i)
        if (FItems[static_cast<size_t>(i)].ID() == id) {
            // Has to be tested before the erase, while the item still exists. Only one entry is
            // removed, the last with this ID; an unknown ID changes nothing.
            if (FItems[static_cast<size_t>(i)].IsOnline())
                --FOnlineCount;
            FItems.erase(FItems.begin() + i);
            return;
        }
}

void TZULUserFriends::Clear()
{
    TKEZListLock lock(*this);
    FItems.clear();
    FOnlineCount = 0;
}

// Returns a copy, so the result stays usable after the lock is released but does not follow later
// status changes.
std::optional<TZULUserFriend> TZULUserFriends::GetFriendByName(const std::string &name) const
{
    TKEZListLock lock(*this);
    for (const auto &f : FItems)
        if (SameText(f.Name(), name))
            return f;
    return std::nullopt;
}

bool TZULUserFriends::IsFriend(const std::string &name) const
{
    return GetFriendByName(name).has_value();
}

void TZULUserFriends::UpdateIdleStatus(int id, bool isIdle)
{
    TKEZListLock lock(*this);
    for (auto &f : FItems)
        if (f.ID() == id)
            f.FIsIdle = isIdle;
}

void TZULUserFriends::UpdateOnlineStatus(int id, bool isOnline)
{
    TKEZListLock lock(*this);
    // The count moves only on a real change. Without the second test, a repeated online notice for
    // one friend would raise the count from 1 to 2.
    for (auto &f : FItems)
        if (f.ID() == id && f.FIsOnline != isOnline) {
            FOnlineCount += isOnline ? 1 : -1;
            f.FIsOnline = isOnline;
        }
}

void TZULUserFriends::UpdateName(int id, const std::string &name)
{
    TKEZListLock lock(*this);
    for (auto &f : FItems)
        if (f.ID() == id)
            f.FName = name;
}

TZULUserFriend TZULUserFriends::Items(int index) const
{
    TKEZListLock lock(*this);
    // at() throws std::out_of_range for a bad index. A negative one is caught too, since the cast
    // turns -1 into a huge value.
    return FItems.at(static_cast<size_t>(index));
}

// ---------------------------------------------------------------- chat rooms

namespace C = UserChatRoomKeys;

TZULUserChatRoom::TZULUserChatRoom(int64_t id, const std::string &owner, const std::string &name,
                                   const std::string &topic, bool friendsOnly, bool isYours, bool canEnter)
    : FID(id), FOwner(owner), FName(name), FTopic(topic), FFriendsOnly(friendsOnly), FIsYours(isYours),
      FCanEnter(canEnter)
{
}

TZULUserChatRoom::TZULUserChatRoom(TKEZData &data)
{
    // Read here and not in ReadData, so an update cannot change the ID of a room.
    FID = data.GetInt64Value(C::ID);
    ReadData(data);
}

void TZULUserChatRoom::ReadData(TKEZData &data)
{
    FOwner = data.GetStringValue(C::Owner);
    FName = data.GetStringValue(C::Name);
    FTopic = data.GetStringValue(C::Topic);
    FFriendsOnly = data.GetBoolValue(C::FriendsOnly);
    FCanEnter = data.GetBoolValue(C::CanEnter);
    FIsYours = false;
}

void TZULUserChatRoom::Update(const std::string &topic, bool friendsOnly)
{
    FTopic = topic;
    FFriendsOnly = friendsOnly;
}

void TZULUserChatRoom::Update(TKEZData &data)
{
    ReadData(data);
}

std::string TZULUserChatRoom::AsJSON() const
{
    TKEZData out;
    // CanEnter and the ownership flag are left out of the record.
    out.SetInt64Value(C::ID, FID);
    out.SetStringValue(C::Owner, FOwner);
    out.SetStringValue(C::Name, FName);
    out.SetStringValue(C::Topic, FTopic);
    out.SetBoolValue(C::FriendsOnly, FFriendsOnly);
    return out.AsJSON();
}

int TZULUserChatRooms::Limit() const
{
    TKEZListLock lock(*this);
    return FLimit;
}

std::shared_ptr<TZULUserChatRoom> TZULUserChatRooms::GetByChannelName(const std::string &channel) const
{
    // The shared pointer returned keeps the room alive even if the list drops it after the lock is
    // released.
    TKEZListLock lock(*this);
    for (const auto &r : *this)
        if (SameText(r->IRCChannelName(), channel))
            return r;
    return nullptr;
}

bool TZULUserChatRooms::ChannelExists(const TChatChannel *chatChannel) const
{
    // Without this test, null would match any room that has no channel yet and the answer would be
    // true.
    if (!chatChannel)
        return false;
    TKEZListLock lock(*this);
    for (const auto &r : *this)
        if (r->ChatChannel().get() == chatChannel)
            return true;
    return false;
}

// ---------------------------------------------------------------- auto-join

int TZULUserAutoJoinChatRooms::Add(std::unique_ptr<TZULUserAutoJoinChatRoom> room)
{
    FItems.push_back(std::move(room));
    return Count() - 1;
}

TZULUserAutoJoinChatRoom *TZULUserAutoJoinChatRooms::Items(int index) const
{
    // A bad index gives null here, whereas the friend list throws.
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

TZULUserAutoJoinChatRoom *TZULUserAutoJoinChatRooms::Find(const std::string &channel) const
{
    // The entry stays owned by the list, so the pointer is valid only until that entry is removed.
    for (const auto &e : FItems)
        if (SameText(e->ChannelName(), channel))
            return e.get();
    return nullptr;
}

bool TZULUserAutoJoinChatRooms::Exists(const std::string &channel) const
{
    return Find(channel) != nullptr;
}

void TZULUserAutoJoinChatRooms::RemoveRoom(const std::string &channel)
{
    // Removes one entry, searching from the end, while Find searches from the front. If a channel
    // were listed twice, Exists would still be true afterwards.
    for (int i = Count() - 1; i >= 0; --i)
        if (SameText(FItems[static_cast<size_t>(i)]->ChannelName(), channel)) {
            FItems.erase(FItems.begin() + i);
            return;
        }
}

TZULUserAutoJoinChatRoom *TZULUserAutoJoinChatRooms::UpdateRoomName(const std::string &channel,
                                                                    const std::string &name)
{
    TZULUserAutoJoinChatRoom *entry = Find(channel);
    if (entry)
        entry->FName = name;
    return entry;
}

void TZULUserAutoJoinChatRooms::UpdateRooms(TChatChannels &chatChannels, TZULUserChatRooms &userChatRooms)
{
    // The first channel is the lobby.
    for (int i = 1; i < chatChannels.Count(); ++i) {
        auto channel = chatChannels.Objects(i);
        if (channel->IsPrivateSession())
            continue;
        // The first pass only links channels that are already open; it opens none. Channels
        // without an auto-join entry are passed over.
        if (TZULUserAutoJoinChatRoom *entry = Find(chatChannels.Strings(i))) {
            entry->FName = channel->Name();
            entry->FChatChannel = channel;
        }
    }
    // Held for the whole second pass, so the list cannot be refilled during the walk, but others
    // wait while channels are opened.
    TKEZListLock lock(userChatRooms);
    for (const auto &room : userChatRooms) {
        const std::string channelName = room->IRCChannelName();
        // A room named "Doom" becomes "User :: Doom". This replaces the name that the first pass
        // may have given the same entry.
        const std::string prettyName = "User :: " + room->Name();
        // Serves as the filter as well: null means the room is not marked for auto-join, and no
        // channel is opened for it.
        TZULUserAutoJoinChatRoom *entry = UpdateRoomName(channelName, prettyName);
        if (!entry)
            continue;
        // A room whose channel is open already keeps that one.
        auto channel = chatChannels.GetChannel(channelName);
        if (!channel)
            channel = chatChannels.AddChannel(channelName, nullptr, prettyName, false, room->Topic());
        // Room and entry get the same channel object, whether it was found or just added.
        room->SetChatChannel(channel);
        entry->FChatChannel = channel;
    }
}

} // namespace zul
