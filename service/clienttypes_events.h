// The events that carry a worker thread's news to the GUI thread through the
// GUI event queue: chat traffic from the IRC reader, the service's channel
// notices, log lines, experience points, voice chat changes, server pings,
// add-on uploads, and a few requests of the main window.
//
// Each event is a data carrier: its constructor stores the handler and the
// data, and the data is read through getters named after it. Strings and
// lists are copies; a server update owns its record. Model objects (game
// rooms, servers, game drivers, chat channels) travel as shared pointers,
// so an object dropped from its list while its event waits stays alive
// until the event has been handled and freed.
//
// Subclasses that add nothing (TZULUserAudioChatEnabledEvent,
// TZULUserDisconnectedEvent, TZULUserAudioChatLeftChannelEvent) take their
// parent's constructor and differ only in their class, so the same arguments
// reach a different handler; EventHandler<T> makes a handler that only acts
// on events of class T.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZGUIUtils.h"
#include "service/talkstatus.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zul {

class TChatChannel;
class TZULGameDriver;
class TZULGameRoom;
namespace clienttypes {
class TZULServer;
}

// A handler for events of class TEvent (or a subclass): f(TEvent &). An
// event of another class is left alone.
template <class TEvent, class F>
TKEZGUIEventHandler EventHandler(F f)
{
    return [f = std::move(f)](TKEZGUIEvent &event) {
        if (auto *e = dynamic_cast<TEvent *>(&event))
            f(*e);
    };
}

// ---------------------------------------------------------------------------
// Chat (IRC reader thread)
// ---------------------------------------------------------------------------

// A channel or private message.
class TZULChatEvent : public TKEZGUIEvent {
public:
    TZULChatEvent(TKEZGUIEventHandler handler, std::string channel, std::string nick, std::string user,
                  std::string userHost, std::string msg)
        : TKEZGUIEvent(std::move(handler)), FChannel(std::move(channel)), FNick(std::move(nick)),
          FUser(std::move(user)), FUserHost(std::move(userHost)), FMessage(std::move(msg))
    {
    }
    const std::string &Channel() const { return FChannel; }
    const std::string &Nick() const { return FNick; }
    const std::string &User() const { return FUser; }
    const std::string &UserHost() const { return FUserHost; }
    const std::string &Message() const { return FMessage; }

protected:
    std::string FChannel;
    std::string FNick;
    std::string FUser;
    std::string FUserHost;
    std::string FMessage;
};

class TZULChatServerWelcomeEvent : public TKEZGUIEvent {
public:
    using TKEZGUIEvent::TKEZGUIEvent;
};

// The topic is the message.
class TZULChatChannelTopicEvent : public TZULChatEvent {
public:
    TZULChatChannelTopicEvent(TKEZGUIEventHandler handler, std::string channel, std::string topic, bool changed)
        : TZULChatEvent(std::move(handler), std::move(channel), {}, {}, {}, std::move(topic)), FChanged(changed)
    {
    }
    bool Changed() const { return FChanged; }

protected:
    bool FChanged;
};

// The user, or someone else, joined a channel (no message).
class TZULChatJoinedChannelEvent : public TZULChatEvent {
public:
    TZULChatJoinedChannelEvent(TKEZGUIEventHandler handler, std::string channel, std::string nick, std::string user,
                               std::string userHost)
        : TZULChatEvent(std::move(handler), std::move(channel), std::move(nick), std::move(user),
                        std::move(userHost), {})
    {
    }
};

// The user, or someone else, left a channel; the reason is the message.
class TZULChatLeftChannelEvent : public TZULChatEvent {
public:
    using TZULChatEvent::TZULChatEvent;  // (handler, channel, nick, user, userHost, reason)
};

// Someone left the chat server; no channel, the reason is the message.
class TZULChatUserQuitEvent : public TZULChatEvent {
public:
    TZULChatUserQuitEvent(TKEZGUIEventHandler handler, std::string nick, std::string user, std::string userHost,
                          std::string reason)
        : TZULChatEvent(std::move(handler), {}, std::move(nick), std::move(user), std::move(userHost),
                        std::move(reason))
    {
    }
};

// Someone was kicked from a channel; the reason is the message.
class TZULChatUserKickedEvent : public TZULChatEvent {
public:
    using TZULChatEvent::TZULChatEvent;  // (handler, channel, nick, user, userHost, reason)
};

// A channel's names list, copied.
class TZULChatChannelNamesEvent : public TZULChatEvent {
public:
    TZULChatChannelNamesEvent(TKEZGUIEventHandler handler, std::string channel, std::vector<std::string> names);
    const std::vector<std::string> &Names() const { return FNames; }

protected:
    std::vector<std::string> FNames;
};

// A notice to the user; no channel, the notice text is the message.
class TZULChatPrivateNoticeEvent : public TZULChatEvent {
public:
    TZULChatPrivateNoticeEvent(TKEZGUIEventHandler handler, std::string nick, std::string user,
                               std::string userHost, std::string notice)
        : TZULChatEvent(std::move(handler), {}, std::move(nick), std::move(user), std::move(userHost),
                        std::move(notice))
    {
    }
};

// A notice to a channel; the notice text is the message. For the service's
// notices below, channel and source are the notice's, and the message is
// the display name of the user the notice is about.
class TZULChatChannelNoticeEvent : public TZULChatEvent {
public:
    using TZULChatEvent::TZULChatEvent;  // (handler, channel, nick, user, userHost, notice)
};

// The lost connection to the chat server.
class TZULChatDisconnectEvent : public TKEZGUIEvent {
public:
    TZULChatDisconnectEvent(TKEZGUIEventHandler handler, std::string reason, bool alreadyDisconnected)
        : TKEZGUIEvent(std::move(handler)), FReason(std::move(reason)), FAlreadyDisconnected(alreadyDisconnected)
    {
    }
    const std::string &Reason() const { return FReason; }
    bool AlreadyDisconnected() const { return FAlreadyDisconnected; }

protected:
    std::string FReason;
    bool FAlreadyDisconnected;
};

// ---------------------------------------------------------------------------
// The service's channel notices. Each takes the five notice arguments
// (channel, nick, user, userHost, notice) and then its own data.
// ---------------------------------------------------------------------------

#define ZUL_NOTICE_ARGS                                                                                  \
    TKEZGUIEventHandler handler, std::string channel, std::string nick, std::string user, std::string userHost, \
        std::string notice
#define ZUL_NOTICE_PASS                                                                                  \
    std::move(handler), std::move(channel), std::move(nick), std::move(user), std::move(userHost), std::move(notice)

// 200: a user went idle or came back.
class TZULUserIdleEvent : public TZULChatChannelNoticeEvent {
public:
    TZULUserIdleEvent(ZUL_NOTICE_ARGS, bool isIdle, bool couldBeAFriend)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FIsIdle(isIdle), FCouldBeAFriend(couldBeAFriend)
    {
    }
    bool IsIdle() const { return FIsIdle; }
    bool CouldBeAFriend() const { return FCouldBeAFriend; }

protected:
    bool FIsIdle;
    bool FCouldBeAFriend;
};

// 201: a user's display name changed.
class TZULUserGlobalHandleEvent : public TZULChatChannelNoticeEvent {
public:
    TZULUserGlobalHandleEvent(ZUL_NOTICE_ARGS, std::string newHandle)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FNewHandle(std::move(newHandle))
    {
    }
    const std::string &NewHandle() const { return FNewHandle; }

protected:
    std::string FNewHandle;
};

// 202: a user came online.
class TZULUserConnectedEvent : public TZULChatChannelNoticeEvent {
public:
    TZULUserConnectedEvent(ZUL_NOTICE_ARGS, bool audioChatEnabled)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FAudioChatEnabled(audioChatEnabled)
    {
    }
    bool AudioChatEnabled() const { return FAudioChatEnabled; }

protected:
    bool FAudioChatEnabled;
};

// 204: a user switched voice chat on or off.
class TZULUserAudioChatEnabledEvent : public TZULUserConnectedEvent {
public:
    using TZULUserConnectedEvent::TZULUserConnectedEvent;
};

// 203: a user went offline.
class TZULUserDisconnectedEvent : public TZULChatChannelNoticeEvent {
public:
    using TZULChatChannelNoticeEvent::TZULChatChannelNoticeEvent;
};

// 205: a user is looking for a game.
class TZULUserLFGEvent : public TZULChatChannelNoticeEvent {
public:
    TZULUserLFGEvent(ZUL_NOTICE_ARGS, int32_t lfgOption, std::string gameName)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FLFGOption(lfgOption), FGameName(std::move(gameName))
    {
    }
    int32_t LFGOption() const { return FLFGOption; }
    const std::string &GameName() const { return FGameName; }

protected:
    int32_t FLFGOption;
    std::string FGameName;
};

// 206: a user started or finished a download.
class TZULUserDownloadEvent : public TZULChatChannelNoticeEvent {
public:
    TZULUserDownloadEvent(ZUL_NOTICE_ARGS, bool downloading)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FDownloading(downloading)
    {
    }
    bool Downloading() const { return FDownloading; }

protected:
    bool FDownloading;
};

// 301: a new client version is out.
class TZULClientUpdateEvent : public TZULChatChannelNoticeEvent {
public:
    TZULClientUpdateEvent(ZUL_NOTICE_ARGS, std::string clientVersion)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FClientVersion(std::move(clientVersion))
    {
    }
    const std::string &ClientVersion() const { return FClientVersion; }

protected:
    std::string FClientVersion;
};

// 400: a game room was created.
class TZULGameRoomCreatedEvent : public TZULChatChannelNoticeEvent {
public:
    TZULGameRoomCreatedEvent(ZUL_NOTICE_ARGS, int32_t gameId, std::string gameRoomId, bool isAnnouncement)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FGameRoomID(std::move(gameRoomId)), FGameID(gameId),
          FIsAnnouncement(isAnnouncement)
    {
    }
    const std::string &GameRoomID() const { return FGameRoomID; }
    int32_t GameID() const { return FGameID; }
    bool IsAnnouncement() const { return FIsAnnouncement; }

protected:
    std::string FGameRoomID;
    int32_t FGameID;
    bool FIsAnnouncement;
};

// 401: a game room was deleted.
class TZULGameRoomDeletedEvent : public TZULChatChannelNoticeEvent {
public:
    TZULGameRoomDeletedEvent(ZUL_NOTICE_ARGS, std::string gameRoomId)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FGameRoomID(std::move(gameRoomId))
    {
    }
    const std::string &GameRoomID() const { return FGameRoomID; }

protected:
    std::string FGameRoomID;
};

// 402: a game room changed.
class TZULGameRoomUpdatedEvent : public TZULChatChannelNoticeEvent {
public:
    TZULGameRoomUpdatedEvent(ZUL_NOTICE_ARGS, std::string gameRoomId, bool tempMaxPlayersUpdated,
                             bool settingsUpdated)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FGameRoomID(std::move(gameRoomId)),
          FTempMaxPlayersUpdated(tempMaxPlayersUpdated), FSettingsUpdated(settingsUpdated)
    {
    }
    const std::string &GameRoomID() const { return FGameRoomID; }
    bool TempMaxPlayersUpdated() const { return FTempMaxPlayersUpdated; }
    bool SettingsUpdated() const { return FSettingsUpdated; }

protected:
    std::string FGameRoomID;
    bool FTempMaxPlayersUpdated;
    bool FSettingsUpdated;
};

// 403: a game room's game was launched.
class TZULGameRoomLaunchEvent : public TZULChatChannelNoticeEvent {
public:
    TZULGameRoomLaunchEvent(ZUL_NOTICE_ARGS, std::string gameRoomId, int32_t gameId)
        : TZULChatChannelNoticeEvent(ZUL_NOTICE_PASS), FGameRoomID(std::move(gameRoomId)), FGameID(gameId)
    {
    }
    const std::string &GameRoomID() const { return FGameRoomID; }
    int32_t GameID() const { return FGameID; }

protected:
    std::string FGameRoomID;
    int32_t FGameID;
};

// 500: a server changed; the event owns the record it is given (the
// producer hands over a copy of the notice's document).
class TZULServerUpdatedEvent : public TZULChatChannelNoticeEvent {
public:
    TZULServerUpdatedEvent(ZUL_NOTICE_ARGS, std::string serverId, int32_t updateType,
                           std::unique_ptr<TKEZData> data);
    const std::string &ServerID() const { return FServerID; }
    int32_t UpdateType() const { return FUpdateType; }
    // Never null: an empty record when none was given.
    TKEZData &Data() const { return *FData; }

protected:
    std::string FServerID;
    int32_t FUpdateType;
    std::unique_ptr<TKEZData> FData;
};

#undef ZUL_NOTICE_ARGS
#undef ZUL_NOTICE_PASS

// ---------------------------------------------------------------------------
// Log lines, experience points, running games, voice chat
// ---------------------------------------------------------------------------

// A line of the system log or a game's log (logger threads).
class TZULLogEvent : public TKEZGUIEvent {
public:
    TZULLogEvent(TKEZGUIEventHandler handler, std::string message)
        : TKEZGUIEvent(std::move(handler)), FMessage(std::move(message))
    {
    }
    const std::string &Message() const { return FMessage; }

protected:
    std::string FMessage;
};

// The user's level and experience after a statistics upload.
class TZULUserXPEvent : public TKEZGUIEvent {
public:
    TZULUserXPEvent(TKEZGUIEventHandler handler, std::shared_ptr<TZULGameDriver> gameDriver, int32_t level,
                    int64_t xp, int64_t xpLow, int64_t xpHigh, bool isMultiplayer)
        : TKEZGUIEvent(std::move(handler)), FGameDriver(std::move(gameDriver)), FLevel(level), FXP(xp),
          FXPLow(xpLow), FXPHigh(xpHigh), FIsMultiplayer(isMultiplayer)
    {
    }
    const std::shared_ptr<TZULGameDriver> &GameDriver() const { return FGameDriver; }
    int32_t Level() const { return FLevel; }
    int64_t XP() const { return FXP; }
    int64_t XPLow() const { return FXPLow; }
    int64_t XPHigh() const { return FXPHigh; }
    bool IsMultiplayer() const { return FIsMultiplayer; }

protected:
    std::shared_ptr<TZULGameDriver> FGameDriver;
    int32_t FLevel;
    int64_t FXP;
    int64_t FXPLow;
    int64_t FXPHigh;
    bool FIsMultiplayer;
};

// The user's level and experience in one game after a statistics upload.
class TZULUserGameXPEvent : public TKEZGUIEvent {
public:
    TZULUserGameXPEvent(TKEZGUIEventHandler handler, std::shared_ptr<TZULGameDriver> gameDriver, int32_t gameId,
                        int32_t level, int64_t xp, bool isMultiplayer)
        : TKEZGUIEvent(std::move(handler)), FGameDriver(std::move(gameDriver)), FGameID(gameId), FLevel(level),
          FXP(xp), FIsMultiplayer(isMultiplayer)
    {
    }
    const std::shared_ptr<TZULGameDriver> &GameDriver() const { return FGameDriver; }
    int32_t GameID() const { return FGameID; }
    int32_t Level() const { return FLevel; }
    int64_t XP() const { return FXP; }
    bool IsMultiplayer() const { return FIsMultiplayer; }

protected:
    std::shared_ptr<TZULGameDriver> FGameDriver;
    int32_t FGameID;
    int32_t FLevel;
    int64_t FXP;
    bool FIsMultiplayer;
};

// The greeting of a room's game server (launch thread).
class TZULServerWelcomeEvent : public TKEZGUIEvent {
public:
    TZULServerWelcomeEvent(TKEZGUIEventHandler handler, std::string message, std::shared_ptr<TZULGameRoom> gameRoom)
        : TKEZGUIEvent(std::move(handler)), FMessage(std::move(message)), FGameRoom(std::move(gameRoom))
    {
    }
    const std::string &Message() const { return FMessage; }
    const std::shared_ptr<TZULGameRoom> &GameRoom() const { return FGameRoom; }

protected:
    std::string FMessage;
    std::shared_ptr<TZULGameRoom> FGameRoom;
};

// A user already in a room the user entered.
class TZULConnectedGameRoomUserEvent : public TKEZGUIEvent {
public:
    TZULConnectedGameRoomUserEvent(TKEZGUIEventHandler handler, std::shared_ptr<TZULGameRoom> gameRoom,
                                   std::string name, bool audioChatEnabled, bool downloading)
        : TKEZGUIEvent(std::move(handler)), FGameRoom(std::move(gameRoom)), FName(std::move(name)),
          FAudioChatEnabled(audioChatEnabled), FDownloading(downloading)
    {
    }
    const std::shared_ptr<TZULGameRoom> &GameRoom() const { return FGameRoom; }
    const std::string &Name() const { return FName; }
    bool AudioChatEnabled() const { return FAudioChatEnabled; }
    bool Downloading() const { return FDownloading; }

protected:
    std::shared_ptr<TZULGameRoom> FGameRoom;
    std::string FName;
    bool FAudioChatEnabled;
    bool FDownloading;
};

enum TZULGameRoomEventType { retEnter, retEnterAndLaunch };

// A "zul://" request to enter a room, and perhaps launch its game.
class TZULGameRoomEvent : public TKEZGUIEvent {
public:
    TZULGameRoomEvent(TKEZGUIEventHandler handler, std::string roomId, TZULGameRoomEventType eventType)
        : TKEZGUIEvent(std::move(handler)), FRoomID(std::move(roomId)), FEventType(eventType)
    {
    }
    const std::string &RoomID() const { return FRoomID; }
    TZULGameRoomEventType EventType() const { return FEventType; }

protected:
    std::string FRoomID;
    TZULGameRoomEventType FEventType;
};

// Leave a game room (main window).
class TZULGameRoomLeaveEvent : public TKEZGUIEvent {
public:
    TZULGameRoomLeaveEvent(TKEZGUIEventHandler handler, std::shared_ptr<TZULGameRoom> gameRoom)
        : TKEZGUIEvent(std::move(handler)), FGameRoom(std::move(gameRoom))
    {
    }
    const std::shared_ptr<TZULGameRoom> &GameRoom() const { return FGameRoom; }

protected:
    std::shared_ptr<TZULGameRoom> FGameRoom;
};

// Leave a chat room (main window).
class TZULChatRoomLeaveEvent : public TKEZGUIEvent {
public:
    TZULChatRoomLeaveEvent(TKEZGUIEventHandler handler, std::shared_ptr<TChatChannel> chatChannel, bool notify)
        : TKEZGUIEvent(std::move(handler)), FChatChannel(std::move(chatChannel)), FNotify(notify)
    {
    }
    const std::shared_ptr<TChatChannel> &ChatChannel() const { return FChatChannel; }
    bool Notify() const { return FNotify; }

protected:
    std::shared_ptr<TChatChannel> FChatChannel;
    bool FNotify;
};

// A launcher line for the room's chat.
class TZULGameRoomChatEvent : public TKEZGUIEvent {
public:
    TZULGameRoomChatEvent(TKEZGUIEventHandler handler, std::shared_ptr<TZULGameRoom> gameRoom, std::string msg)
        : TKEZGUIEvent(std::move(handler)), FGameRoom(std::move(gameRoom)), FMsg(std::move(msg))
    {
    }
    const std::shared_ptr<TZULGameRoom> &GameRoom() const { return FGameRoom; }
    const std::string &Msg() const { return FMsg; }

protected:
    std::shared_ptr<TZULGameRoom> FGameRoom;
    std::string FMsg;
};

// Report the user's idle state (main window).
class TZULUpdateOnlineStatusEvent : public TKEZGUIEvent {
public:
    TZULUpdateOnlineStatusEvent(TKEZGUIEventHandler handler, bool isIdle)
        : TKEZGUIEvent(std::move(handler)), FIsIdle(isIdle)
    {
    }
    bool IsIdle() const { return FIsIdle; }

protected:
    bool FIsIdle;
};

// A server's ping finished (server ping thread).
class TZULServerPingCompleteGUIEvent : public TKEZGUIEvent {
public:
    TZULServerPingCompleteGUIEvent(TKEZGUIEventHandler handler, std::shared_ptr<clienttypes::TZULServer> server)
        : TKEZGUIEvent(std::move(handler)), FServer(std::move(server))
    {
    }
    const std::shared_ptr<clienttypes::TZULServer> &Server() const { return FServer; }

protected:
    std::shared_ptr<clienttypes::TZULServer> FServer;
};

// A voice client started or stopped talking (voice callbacks, or a local
// voice test).
class TZULUserAudioChatTalkChangeEvent : public TKEZGUIEvent {
public:
    TZULUserAudioChatTalkChangeEvent(TKEZGUIEventHandler handler, std::shared_ptr<TZULGameRoom> gameRoom,
                                     uint16_t clientId, std::string name, TTS3TalkStatus talkStatus, bool isYou)
        : TKEZGUIEvent(std::move(handler)), FGameRoom(std::move(gameRoom)), FClientID(clientId),
          FName(std::move(name)), FTalkStatus(talkStatus), FIsYou(isYou)
    {
    }
    const std::shared_ptr<TZULGameRoom> &GameRoom() const { return FGameRoom; }
    uint16_t ClientID() const { return FClientID; }
    const std::string &Name() const { return FName; }
    TTS3TalkStatus TalkStatus() const { return FTalkStatus; }
    bool IsYou() const { return FIsYou; }

protected:
    std::shared_ptr<TZULGameRoom> FGameRoom;
    uint16_t FClientID;
    std::string FName;
    TTS3TalkStatus FTalkStatus;
    bool FIsYou;
};

// A voice client moved into a voice channel (voice callbacks).
class TZULUserAudioChatJoinedChannelEvent : public TKEZGUIEvent {
public:
    TZULUserAudioChatJoinedChannelEvent(TKEZGUIEventHandler handler, std::shared_ptr<TZULGameRoom> gameRoom,
                                        uint16_t clientId, std::string name, uint64_t oldChannelId,
                                        uint64_t newChannelId)
        : TKEZGUIEvent(std::move(handler)), FGameRoom(std::move(gameRoom)), FClientID(clientId),
          FName(std::move(name)), FOldChannelID(oldChannelId), FNewChannelID(newChannelId)
    {
    }
    const std::shared_ptr<TZULGameRoom> &GameRoom() const { return FGameRoom; }
    uint16_t ClientID() const { return FClientID; }
    const std::string &Name() const { return FName; }
    uint64_t OldChannelID() const { return FOldChannelID; }
    uint64_t NewChannelID() const { return FNewChannelID; }

protected:
    std::shared_ptr<TZULGameRoom> FGameRoom;
    uint16_t FClientID;
    std::string FName;
    uint64_t FOldChannelID;
    uint64_t FNewChannelID;
};

// A voice client left a voice channel.
class TZULUserAudioChatLeftChannelEvent : public TZULUserAudioChatJoinedChannelEvent {
public:
    using TZULUserAudioChatJoinedChannelEvent::TZULUserAudioChatJoinedChannelEvent;
};

// ---------------------------------------------------------------------------
// Add-ons (the add-on dialog's threads)
// ---------------------------------------------------------------------------

// An add-on upload finished; oldFileHash is the replaced file's hash on an
// update, empty on an add.
class TZULUploadCustomObjectEvent : public TKEZGUIEvent {
public:
    TZULUploadCustomObjectEvent(TKEZGUIEventHandler handler, bool uploadOK, std::string oldFileHash)
        : TKEZGUIEvent(std::move(handler)), FUploadOK(uploadOK), FOldFileHash(std::move(oldFileHash))
    {
    }
    bool UploadOK() const { return FUploadOK; }
    const std::string &OldFileHash() const { return FOldFileHash; }

protected:
    bool FUploadOK;
    std::string FOldFileHash;
};

// Copying an add-on into the cache finished.
class TZULCopyCustomObjectToCacheEvent : public TKEZGUIEvent {
public:
    TZULCopyCustomObjectToCacheEvent(TKEZGUIEventHandler handler, bool ok, std::string errorMessage)
        : TKEZGUIEvent(std::move(handler)), FOK(ok), FErrorMessage(std::move(errorMessage))
    {
    }
    bool OK() const { return FOK; }
    const std::string &ErrorMessage() const { return FErrorMessage; }

protected:
    bool FOK;
    std::string FErrorMessage;
};

} // namespace zul
