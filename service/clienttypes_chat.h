// The client's open chat windows: the lobby, each entered game room, each
// user chat room and each private session, with the users present in each.
//
// The windows and their list-view items belong to the GUI; the records here
// refer to them only through the small view interfaces below and never own
// them. Channels are held through std::shared_ptr, so an event or a user
// chat room that still refers to a channel never sees it freed under it.
#pragma once

#include "foundation/KEZLists.h"
#include "service/clienttypes_games.h"

#include <memory>
#include <string>
#include <vector>

namespace zul {

class TChatUser;

// A window that shows a chat channel: the main window for the lobby, a game
// room window or a chat room window.
class TChatChannelView {
public:
    virtual ~TChatChannelView() = default;
    // Empties the window's user list, whose items point at chat users.
    virtual void ClearUserList() = 0;
};

// One item of a window's user list; it points at its chat user.
class TChatUserItem {
public:
    virtual ~TChatUserItem() = default;
    virtual void SetChatUser(TChatUser *user) = 0;
};

// One user present in a channel, with the user's game-room state while it
// is known (owned).
class TChatUser {
public:
    TZULGameRoomUser *GameRoomUser() const { return FGameRoomUser.get(); }

private:
    friend class TChatUsers;
    std::unique_ptr<TZULGameRoomUser> FGameRoomUser;
};

// The users of a channel by nickname (case-insensitive, not de-duplicated).
// Each operation below takes the list's lock for its whole run; callers
// that walk the list hold Lock()/Unlock() (or a TKEZListLock) around it.
class TChatUsers : public TKEZSyncHashedStringList<TChatUser> {
public:
    // A new user under name; item (may be null) is pointed at it.
    TChatUser *AddUser(const std::string &name, TChatUserItem *item);
    // The user stored under that nickname, or null.
    TChatUser *GetUser(const std::string &name) const;
    // Updates the user's game-room state, creating it when missing.
    void SetGameRoomUser(TChatUser *chatUser, bool audioChatEnabled, bool downloading);
    // Sets Downloading, creating the state with audio chat off when missing.
    void SetGameRoomUserDownloading(TChatUser *chatUser, bool downloading);
    // Frees the user's game-room state (nothing when there is none).
    void RemoveGameRoomUser(TChatUser *chatUser);
};

// One open chat window.
class TChatChannel {
public:
    TChatChannel(TChatChannelView *form, const std::string &name, bool isPrivateSession, const std::string &topic)
        : FForm(form), FName(name), FTopic(topic), FIsPrivateSession(isPrivateSession)
    {
    }
    TChatChannel(const TChatChannel &) = delete;
    TChatChannel &operator=(const TChatChannel &) = delete;

    // The window showing the channel (not owned); null while it has none.
    TChatChannelView *Form() const { return FForm; }
    void SetForm(TChatChannelView *form) { FForm = form; }
    TChatUsers &Users() { return FUsers; }
    const TChatUsers &Users() const { return FUsers; }
    // The name shown for the channel.
    const std::string &Name() const { return FName; }
    const std::string &Topic() const { return FTopic; }
    void SetTopic(const std::string &topic) { FTopic = topic; }
    bool IsPrivateSession() const { return FIsPrivateSession; }

private:
    TChatChannelView *FForm;
    TChatUsers FUsers;
    std::string FName;
    std::string FTopic;
    bool FIsPrivateSession;
};

// The open channels in the order opened, each under its IRC channel name
// without "#", or for a private session under the other user's nickname.
// Channels and private sessions are looked up apart, so a nickname that
// equals a channel's name never finds that channel. Names are compared
// ignoring case. GUI thread only.
class TChatChannels {
public:
    TChatChannels() = default;
    TChatChannels(const TChatChannels &) = delete;
    TChatChannels &operator=(const TChatChannels &) = delete;
    ~TChatChannels();

    // Appends a new channel under name (callers check for one first).
    std::shared_ptr<TChatChannel> AddChannel(const std::string &name, TChatChannelView *form,
                                             const std::string &prettyName, bool isPrivateSession,
                                             const std::string &topic);
    // The channel (not a private session) under that name, or null.
    std::shared_ptr<TChatChannel> GetChannel(const std::string &name) const;
    // The private session with that nickname, or null.
    std::shared_ptr<TChatChannel> GetPrivateSession(const std::string &nick) const;
    // Drops the channel or private session under that name; nothing when
    // there is none. The window's user list is not touched.
    void RemoveChannel(const std::string &name);
    void RemovePrivateSession(const std::string &nick);
    // Drops every channel from the last to the first, emptying each one's
    // window user list first (its items point at the channel's users).
    void Clear();

    int Count() const { return static_cast<int>(FItems.size()); }
    // The key and the channel at a position; "" and null outside the list.
    std::string Strings(int index) const;
    std::shared_ptr<TChatChannel> Objects(int index) const;

private:
    struct TEntry {
        std::string Key;
        std::shared_ptr<TChatChannel> Channel;
    };
    int Find(const std::string &name, bool privateSession) const;
    void Remove(const std::string &name, bool privateSession);

    std::vector<TEntry> FItems;
};

} // namespace zul
