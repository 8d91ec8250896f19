// The logged-in user's social lists: friends with their online count, user
// chat rooms (IRC channels named after the room's ID) and the auto-join list
// of channels the client joins by itself after connecting.
//
// Each list is made with the service's limit for it and reports it as
// Limit; the limit is kept as a number only and sizes no allocation.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZLists.h"
#include "service/clienttypes_chat.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zul {

// The IRC channel of a user chat room: "zul-user-" and the 64-bit ID.
std::string MakeIRCChannelName(int64_t id);

// A friend as the list hands it out: a copy, so a reader keeps it however
// the list changes meanwhile.
class TZULUserFriend {
public:
    TZULUserFriend(int id, const std::string &name, bool isOnline, bool isIdle)
        : FID(id), FName(name), FIsOnline(isOnline), FIsIdle(isIdle)
    {
    }

    int ID() const { return FID; }
    const std::string &Name() const { return FName; }
    void SetName(const std::string &name) { FName = name; }
    bool IsOnline() const { return FIsOnline; }
    bool IsIdle() const { return FIsIdle; }

private:
    friend class TZULUserFriends;
    int FID;
    std::string FName;
    bool FIsOnline;
    bool FIsIdle;
};

// The friends list, shared by the IRC reader thread and the GUI thread.
// Every operation takes the list's lock; a caller walking the list holds
// Lock()/Unlock() (or a TKEZListLock) around Count() and Items(). Friends
// are addressed by their user ID, and OnlineCount always equals the number
// of friends in the list that are online.
class TZULUserFriends {
public:
    explicit TZULUserFriends(int limit) : FLimit(limit) {}
    TZULUserFriends(const TZULUserFriends &) = delete;
    TZULUserFriends &operator=(const TZULUserFriends &) = delete;

    void Lock() const { FCS.lock(); }
    void Unlock() const { FCS.unlock(); }

    int Limit() const;
    int OnlineCount() const;

    // Appends the friend; returns its index.
    int Add(const TZULUserFriend &item);
    // Removes the last friend with that ID; nothing when there is none.
    void DeleteByUserID(int id);
    void Clear();

    // A copy of the first friend named so, ignoring case.
    std::optional<TZULUserFriend> GetFriendByName(const std::string &name) const;
    bool IsFriend(const std::string &name) const;
    // Set the state of every friend with that user ID (a friend from
    // GetFriendByName names its own).
    void UpdateIdleStatus(int id, bool isIdle);
    void UpdateIdleStatus(const TZULUserFriend &item, bool isIdle) { UpdateIdleStatus(item.ID(), isIdle); }
    void UpdateOnlineStatus(int id, bool isOnline);
    void UpdateOnlineStatus(const TZULUserFriend &item, bool isOnline) { UpdateOnlineStatus(item.ID(), isOnline); }
    void UpdateName(int id, const std::string &name);

    // Take the lock around these.
    int Count() const { return static_cast<int>(FItems.size()); }
    // A copy of the friend at index; index must be in range.
    TZULUserFriend Items(int index) const;

private:
    mutable std::recursive_mutex FCS;
    std::vector<TZULUserFriend> FItems;
    int FLimit;
    int FOnlineCount = 0;
};

// A chat room that a user made.
class TZULUserChatRoom {
public:
    TZULUserChatRoom(int64_t id, const std::string &owner, const std::string &name, const std::string &topic,
                     bool friendsOnly, bool isYours, bool canEnter);
    // "ID" (64-bit), "Owner", "Name", "Topic", "FriendsOnly", "CanEnter".
    explicit TZULUserChatRoom(TKEZData &data);

    // The answer to entering the room.
    void Update(const std::string &topic, bool friendsOnly);
    // Every key but "ID" again; the room is no longer counted as yours.
    void Update(TKEZData &data);

    int64_t ID() const { return FID; }
    const std::string &Owner() const { return FOwner; }
    const std::string &Name() const { return FName; }
    const std::string &Topic() const { return FTopic; }
    void SetTopic(const std::string &topic) { FTopic = topic; }
    bool FriendsOnly() const { return FFriendsOnly; }
    // The open channel of the room (owned by the channel list); null while
    // it is not open.
    std::shared_ptr<TChatChannel> ChatChannel() const { return FChatChannel.lock(); }
    void SetChatChannel(const std::shared_ptr<TChatChannel> &channel) { FChatChannel = channel; }
    bool IsYours() const { return FIsYours; }
    bool CanEnter() const { return FCanEnter; }
    bool Refreshed() const { return FRefreshed; }
    void SetRefreshed(bool v) { FRefreshed = v; }
    bool Entered() const { return FEntered; }
    void SetEntered(bool v) { FEntered = v; }

    std::string IRCChannelName() const { return MakeIRCChannelName(FID); }
    // {"ID","Owner","Name","Topic","FriendsOnly"} as compact JSON.
    std::string AsJSON() const;

private:
    void ReadData(TKEZData &data);

    int64_t FID = 0;
    std::string FOwner;
    std::string FName;
    std::string FTopic;
    bool FFriendsOnly = false;
    std::weak_ptr<TChatChannel> FChatChannel;
    bool FIsYours = false;
    bool FCanEnter = false;
    bool FRefreshed = false;
    bool FEntered = false;
};

// A locked list of user chat rooms with the service's limit.
class TZULUserChatRooms : public TKEZSyncSharedList<TZULUserChatRoom> {
public:
    explicit TZULUserChatRooms(int limit) : FLimit(limit) {}

    int Limit() const;
    // The first room whose IRC channel name equals channel ignoring case.
    std::shared_ptr<TZULUserChatRoom> GetByChannelName(const std::string &channel) const;
    // Whether a room is bound to that channel.
    bool ChannelExists(const TChatChannel *chatChannel) const;

private:
    int FLimit;
};

// A channel the client joins by itself after connecting.
class TZULUserAutoJoinChatRoom {
public:
    TZULUserAutoJoinChatRoom(const std::string &channelName, const std::string &name,
                             const std::shared_ptr<TChatChannel> &chatChannel)
        : FChannelName(channelName), FName(name), FChatChannel(chatChannel)
    {
    }

    const std::string &ChannelName() const { return FChannelName; }
    const std::string &Name() const { return FName; }
    // The open channel bound to the entry; null while none is.
    std::shared_ptr<TChatChannel> ChatChannel() const { return FChatChannel.lock(); }

private:
    friend class TZULUserAutoJoinChatRooms;
    std::string FChannelName;
    std::string FName;
    std::weak_ptr<TChatChannel> FChatChannel;
};

// The auto-join list. GUI thread only: no lock.
class TZULUserAutoJoinChatRooms {
public:
    explicit TZULUserAutoJoinChatRooms(int limit) : FLimit(limit) {}
    TZULUserAutoJoinChatRooms(const TZULUserAutoJoinChatRooms &) = delete;
    TZULUserAutoJoinChatRooms &operator=(const TZULUserAutoJoinChatRooms &) = delete;

    int Limit() const { return FLimit; }
    int Add(std::unique_ptr<TZULUserAutoJoinChatRoom> room);
    int Count() const { return static_cast<int>(FItems.size()); }
    // The entry at index; null outside the list.
    TZULUserAutoJoinChatRoom *Items(int index) const;
    void Clear() { FItems.clear(); }

    // Whether an entry's channel name equals channel ignoring case.
    bool Exists(const std::string &channel) const;
    // Removes the last entry with that channel name.
    void RemoveRoom(const std::string &channel);
    // Binds the entries to the open channels (the first one, the lobby, and
    // private sessions excepted), then opens a channel, without a window,
    // for each user chat room that has an entry and no open channel yet.
    void UpdateRooms(TChatChannels &chatChannels, TZULUserChatRooms &userChatRooms);

private:
    // The first entry for that channel, renamed to name; null when none.
    TZULUserAutoJoinChatRoom *UpdateRoomName(const std::string &channel, const std::string &name);
    TZULUserAutoJoinChatRoom *Find(const std::string &channel) const;

    std::vector<std::unique_ptr<TZULUserAutoJoinChatRoom>> FItems;
    int FLimit;
};

} // namespace zul
