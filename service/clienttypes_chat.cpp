/*
 * Keeps the users present in a chat channel and the list of open channels. The user operations run
 * under the user list's own lock, and a user's game-room state is a separate object, made on the
 * first update and freed apart from the user. Channels sit in a plain vector in opening order,
 * without a lock; lookups and removals by name share one linear search that tells channels from
 * private sessions.
 */
#include "service/clienttypes_chat.h"

namespace zul {

// ---------------------------------------------------------------- users

TChatUser *TChatUsers::AddUser(const std::string &name, TChatUserItem *item)
{
    TKEZListLock lock(*this);
    auto user = std::make_unique<TChatUser>();
    TChatUser *raw = user.get();
    if (item)
        item->SetChatUser(raw);
    // The list owns the user from here on; the raw pointer was taken before the move, which leaves
    // the unique_ptr null.
    AddObject(name, std::move(user));
    return raw;
}

TChatUser *TChatUsers::GetUser(const std::string &name) const
{
    TKEZListLock lock(*this);
    return ObjectOf(name);
}

void TChatUsers::SetGameRoomUser(TChatUser *chatUser, bool audioChatEnabled, bool downloading)
{
    if (!chatUser)
        return;
    TKEZListLock lock(*this);
    // An existing state is changed in place, so a pointer obtained from GameRoomUser() stays valid
    // across updates.
    if (auto *state = chatUser->FGameRoomUser.get()) {
        state->SetDownloading(downloading);
        state->SetAudioChatEnabled(audioChatEnabled);
    } else {
        chatUser->FGameRoomUser = std::make_unique<TZULGameRoomUser>(audioChatEnabled, downloading);
    }
}

void TChatUsers::SetGameRoomUserDownloading(TChatUser *chatUser, bool downloading)
{
    if (!chatUser)
        return;
    TKEZListLock lock(*this);
    // A state that is already there keeps its audio-chat flag.
    if (auto *state = chatUser->FGameRoomUser.get())
        state->SetDownloading(downloading);
    else
        chatUser->FGameRoomUser = std::make_unique<TZULGameRoomUser>(false, downloading);
}

void TChatUsers::RemoveGameRoomUser(TChatUser *chatUser)
{
    if (!chatUser)
        return;
    TKEZListLock lock(*this);
    chatUser->FGameRoomUser.reset();
}

// ---------------------------------------------------------------- channels

TChatChannels::~TChatChannels()
{
    Clear();
}

std::shared_ptr<TChatChannel> TChatChannels::AddChannel(const std::string &name, TChatChannelView *form,
                                                        const std::string &prettyName, bool isPrivateSession,
                                                        const std::string &topic)
{
    auto channel = std::make_shared<TChatChannel>(form, prettyName, isPrivateSession, topic);
    FItems.push_back({name, channel});
    return channel;
}

int TChatChannels::Find(const std::string &name, bool privateSession) const
{
    // Stored keys keep the spelling given to AddChannel and are folded just for the comparison. If
    // a name was added twice, the channel opened first is found.
    const std::string key = detail::FoldListKey(name);
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Channel->IsPrivateSession() == privateSession && detail::FoldListKey(FItems[i].Key) == key)
            return static_cast<int>(i);
    return -1;
}

std::shared_ptr<TChatChannel> TChatChannels::GetChannel(const std::string &name) const
{
    int i = Find(name, false);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].Channel;
}

std::shared_ptr<TChatChannel> TChatChannels::GetPrivateSession(const std::string &nick) const
{
    int i = Find(nick, true);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].Channel;
}

void TChatChannels::Remove(const std::string &name, bool privateSession)
{
    int i = Find(name, privateSession);
    if (i >= 0)
        FItems.erase(FItems.begin() + i);
}

void TChatChannels::RemoveChannel(const std::string &name)
{
    Remove(name, false);
}

void TChatChannels::RemovePrivateSession(const std::string &nick)
{
    Remove(nick, true);
}

void TChatChannels::Clear()
{
    while (!FItems.empty()) {
        // The entry leaves the list before the window is called, while this local pointer keeps
        // the channel and its users alive until ClearUserList has dropped the items that point at
        // them.
        std::shared_ptr<TChatChannel> channel = std::move(FItems.back().Channel);
        FItems.pop_back();
        if (TChatChannelView *form = channel->Form())
            form->ClearUserList();
    }
}

std::string TChatChannels::Strings(int index) const
{
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].Key : std::string();
}

std::shared_ptr<TChatChannel> TChatChannels::Objects(int index) const
{
    return index >= 0 && index < Count() ? FItems[static_cast<size_t>(index)].Channel : nullptr;
}

} // namespace zul
