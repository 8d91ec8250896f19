// The chat connection: set-up, connecting, the IRC events turned into GUI
// events, the connection's own events on the GUI thread (registration, the
// lobby and the channel list, own joins and leaves, topics, disconnection)
// and the chat output every other chat handler uses.
#include "core/client.h"

#include "core/chatnames.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <chrono>
#include <ctime>
#include <thread>

namespace zul {

namespace {

// Names of the fixed channels that the server welcome handler adds beside the lobby. The first two
// are offered to every user, the third only to a SysOp, and the third name also decides which
// auto-join entry is entered with a key.
const char *const kHelpChannel = "zul-help";
const char *const kGamesChannel = "zul-games";
const char *const kSysOpsChannel = "zul-sysops";
const char *const kServiceName = "Zulmara";

// "yyyy-mm-dd hh:mm:ss.zzz AMPM" of the local time, 12-hour clock.
std::string ChatTimestamp()
{
    using namespace std::chrono;
    // The clock is read once, and both the whole seconds and the milliseconds come from that
    // reading, so the two parts belong to the same instant.
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    // localtime_r writes into the caller's own struct, so a call on another thread cannot
    // overwrite the fields while they are being formatted.
    localtime_r(&secs, &tm);
    // The remainder is 0 at both midnight and noon, and a 12-hour clock shows 12 there. Hour 0
    // prints as 12 AM, hour 12 as 12 PM and hour 15 as 03 PM.
    int hour = tm.tm_hour % 12;
    if (hour == 0)
        hour = 12;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01. AM or PM is taken
    // from the 24-hour value, because the reduced hour no longer tells the halves of the day
    // apart.
    return fmt::sprintf("%04d-%02d-%02d %02d:%02d:%02d.%03d %s", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, hour,
                        tm.tm_min, tm.tm_sec, ms, tm.tm_hour < 12 ? "AM" : "PM");
}

// The result owns its characters, so it stays valid after the string it was trimmed from is gone.
std::string TrimCopy(const std::string &s)
{
    return std::string(TrimBlanks(s));
}

} // namespace

// ---------------------------------------------------------------- set-up

void TZULClient::InitChat()
{
    // The number in this pointer has no meaning; what counts is whether the pointer is set.
    // DisplayChatLine tests it, DoneChat drops it, and the weak copy expires with it. It is made
    // before the events are wired, so it exists by the time a callback can run.
    FChatAlive = std::make_shared<int>(0);
    FChatAliveWeak = FChatAlive;
    WireChatEvents();
}

// Returns false only when chat is not set up or already shut down. A null window stands for the
// main window. With no chat window to write to, the line still goes to the system log and the
// result is still true.
bool TZULClient::DisplayChatLine(TChatChannelView *window, const std::string &msg)
{
    if (!FChatAlive)
        return false;
    TZULChatWindowView *w = window ? dynamic_cast<TZULChatWindowView *>(window) : MainWindow();
    DisplayChatMessage(w, msg, true);
    return true;
}

// Gives null when there is no main window, when it has no current game room, or when that room has
// no window, so callers must test the result.
TChatChannelView *TZULClient::CurrentGameRoomWindow()
{
    TZULMainView *main = MainWindow();
    std::shared_ptr<TZULGameRoom> room = main ? main->CurrentGameRoom() : nullptr;
    return room ? room->RoomForm() : nullptr;
}

// Shuts chat down in a fixed order: first the token that marks this object as alive, then the
// connection, then the helpers, and last the links from channels to windows.
void TZULClient::DoneChat()
{
    // Nothing queued from here on reaches a handler of this object.
    FChatAlive.reset();
    // Disconnecting comes after the token is dropped, so events raised by the disconnection itself
    // also fall under the rule above.
    if (FChatClient)
        FChatClient->Disconnect();
    FFetchUsersThread.reset();
    if (FInvitePrompt)
        FInvitePrompt->Close();
    FInvitePrompt.reset();
    // The windows may be gone before the client: the channels let go of
    // them without touching them.
    if (FChatChannels) {
        // The channel objects stay in the list; only their window pointers are cleared, so later
        // code that asks a channel for its window finds null instead of a stale pointer.
        for (int i = 0; i < FChatChannels->Count(); ++i)
            if (std::shared_ptr<TChatChannel> ch = FChatChannels->Objects(i))
                ch->SetForm(nullptr);
    }
}

// Sets the connection's callbacks. Most of them copy their arguments into an event and queue it,
// and the matching Handle_ method does the work later. Window and channel state therefore belongs
// in the handlers, not in the callbacks.
void TZULClient::WireChatEvents()
{
    TKEZIRCCli &irc = ChatClient();
    using S = std::string_view;
    // Wraps a handler without arguments in a general event. The callbacks below capture this
    // lambda by value, so it remains usable after this method has returned.
    auto plain = [this](void (TZULClient::*handler)()) {
        QueueGUIEvent(std::make_unique<TKEZGUIEvent>(ChatHandler<TKEZGUIEvent>([this, handler](TKEZGUIEvent &) {
            (this->*handler)();
        })));
    };
    // The arguments are views of text owned by the caller. The handler runs after the callback has
    // returned, so each queued text needs a copy of its own.
    auto str = [](S s) { return std::string(s); };

    irc.OnConnected = [plain](TKEZIRCCli *) { plain(&TZULClient::Handle_ChatConnected); };
    irc.TKEZTcpCli::OnConnectFailed = [this](TKEZTcpCli *, TTcpClient *socket) {
        // Why a secure connection failed (the certificate, the handshake)
        // is said in the lobby; a plain connect failure keeps its text.
        std::string why = socket->TlsError();
        // The reason was read from the socket inside the callback and travels as a copied string,
        // so the handler does not need the socket any more.
        QueueGUIEvent(std::make_unique<TKEZGUIEvent>(ChatHandler<TKEZGUIEvent>([this, why](TKEZGUIEvent &) {
            if (why.empty())
                Handle_ChatConnectFailed();
            else
                DisplayChatMessage(MainWindow(),
                                   fmt::sprintf("Failed to connect to global chat system: %s.", why), true);
        })));
    };
    irc.OnDisconnected = [plain](TKEZIRCCli *) { plain(&TZULClient::Handle_ChatDisconnected); };
    irc.OnDisconnecting = [this, str](TKEZIRCCli *, S reason, bool alreadyDisconnected) {
        QueueGUIEvent(std::make_unique<TZULChatDisconnectEvent>(
            ChatHandler<TZULChatDisconnectEvent>([this](TZULChatDisconnectEvent &e) { Handle_ChatDisconnectEvent(e); }),
            str(reason), alreadyDisconnected));
    };
    // The bool argument is left untouched, so this callback only announces the reconnection and
    // does not influence it.
    irc.TKEZTcpCli::OnBeforeReconnect = [plain](TKEZTcpCli *, bool &) {
        plain(&TZULClient::Handle_ChatBeforeReconnect);
    };
    irc.OnServerWelcome = [this](TKEZIRCCli *) {
        QueueGUIEvent(std::make_unique<TZULChatServerWelcomeEvent>(
            ChatHandler<TZULChatServerWelcomeEvent>([this](TZULChatServerWelcomeEvent &) {
                Handle_ChatServerWelcomeEvent();
            })));
    };
    // This callback and the next build the same event type and differ only in the handler: this
    // one is for the user's own join, the next for somebody else's. The two leave callbacks
    // further down are paired in the same way.
    irc.OnJoinedChannel = [this, str](TKEZIRCCli *, S channel, S nick, S user, S host) {
        QueueGUIEvent(std::make_unique<TZULChatJoinedChannelEvent>(
            ChatHandler<TZULChatJoinedChannelEvent>(
                [this](TZULChatJoinedChannelEvent &e) { Handle_ChatJoinedChannelEvent(e); }),
            str(channel), str(nick), str(user), str(host)));
    };
    irc.OnUserJoinedChannel = [this, str](TKEZIRCCli *, S channel, S nick, S user, S host) {
        QueueGUIEvent(std::make_unique<TZULChatJoinedChannelEvent>(
            ChatHandler<TZULChatJoinedChannelEvent>(
                [this](TZULChatJoinedChannelEvent &e) { Handle_ChatUserJoinedChannelEvent(e); }),
            str(channel), str(nick), str(user), str(host)));
    };
    irc.OnLeftChannel = [this, str](TKEZIRCCli *, S channel, S nick, S user, S host, S reason) {
        QueueGUIEvent(std::make_unique<TZULChatLeftChannelEvent>(
            ChatHandler<TZULChatLeftChannelEvent>([this](TZULChatLeftChannelEvent &e) { Handle_ChatLeftChannelEvent(e); }),
            str(channel), str(nick), str(user), str(host), str(reason)));
    };
    irc.OnUserLeftChannel = [this, str](TKEZIRCCli *, S channel, S nick, S user, S host, S reason) {
        QueueGUIEvent(std::make_unique<TZULChatLeftChannelEvent>(
            ChatHandler<TZULChatLeftChannelEvent>(
                [this](TZULChatLeftChannelEvent &e) { Handle_ChatUserLeftChannelEvent(e); }),
            str(channel), str(nick), str(user), str(host), str(reason)));
    };
    irc.OnChannelTopic = [this, str](TKEZIRCCli *, S channel, S topic, bool changed) {
        QueueGUIEvent(std::make_unique<TZULChatChannelTopicEvent>(
            ChatHandler<TZULChatChannelTopicEvent>(
                [this](TZULChatChannelTopicEvent &e) { Handle_ChatChannelTopicEvent(e); }),
            str(channel), str(topic), changed));
    };
    irc.OnChannelMessage = [this, str](TKEZIRCCli *, S channel, S nick, S user, S host, S msg) {
        QueueGUIEvent(std::make_unique<TZULChatEvent>(
            ChatHandler<TZULChatEvent>([this](TZULChatEvent &e) { Handle_ChatEvent(e, false); }), str(channel), str(nick),
            str(user), str(host), str(msg)));
    };
    // A private message has no channel, so the sender's nickname fills that place as well: a
    // message from "ann" arrives with "ann" as both channel and nick. The true flag tells
    // Handle_ChatEvent that it is private.
    irc.OnPrivateMessage = [this, str](TKEZIRCCli *, S nick, S user, S host, S msg) {
        QueueGUIEvent(std::make_unique<TZULChatEvent>(
            ChatHandler<TZULChatEvent>([this](TZULChatEvent &e) { Handle_ChatEvent(e, true); }), str(nick), str(nick),
            str(user), str(host), str(msg)));
    };
    irc.OnChannelNames = [this, str](TKEZIRCCli *, S channel, const std::vector<std::string> &names) {
        QueueGUIEvent(std::make_unique<TZULChatChannelNamesEvent>(
            ChatHandler<TZULChatChannelNamesEvent>(
                [this](TZULChatChannelNamesEvent &e) { Handle_ChatChannelNamesEvent(e); }),
            str(channel), names));
    };
    irc.OnUserKicked = [this, str](TKEZIRCCli *, S channel, S nick, S user, S host, S reason) {
        QueueGUIEvent(std::make_unique<TZULChatUserKickedEvent>(
            ChatHandler<TZULChatUserKickedEvent>([this](TZULChatUserKickedEvent &e) { Handle_ChatUserKickedEvent(e); }),
            str(channel), str(nick), str(user), str(host), str(reason)));
    };
    irc.OnUserQuit = [this, str](TKEZIRCCli *, S nick, S user, S host, S reason) {
        QueueGUIEvent(std::make_unique<TZULChatUserQuitEvent>(
            ChatHandler<TZULChatUserQuitEvent>([this](TZULChatUserQuitEvent &e) { Handle_ChatUserQuitEvent(e); }),
            str(nick), str(user), str(host), str(reason)));
    };
    // Notices are not queued here but passed straight on within the callback, still as views, so
    // the receiving method must copy whatever it wants to keep.
    irc.OnChannelNotice = [this](TKEZIRCCli *, S channel, S nick, S user, S host, S notice) {
        ChatClientChannelNotice(channel, nick, user, host, notice);
    };
    // The call is direct because disconnect is a reference that has to be answered before the
    // callback returns; a queued handler would be too late to set it.
    irc.OnPrivateNotice = [this](TKEZIRCCli *, S nick, S user, S host, S notice, bool &disconnect) {
        ChatClientPrivateNotice(nick, user, host, notice, disconnect);
    };
    // Server notices are deliberately given empty callbacks: nothing is shown or logged for them
    // here.
    irc.OnServerNotice = [](TKEZIRCCli *, S, bool &) {};
    irc.OnServerChannelNotice = [](TKEZIRCCli *, S, S) {};
    // A nickname already in use ends the connection; no other nickname is tried.
    irc.OnNickInUse = [](TKEZIRCCli *, bool &disconnect) { disconnect = true; };
    // A refused registration (wrong password, banned, a nickname the server
    // does not take, any ERROR before the welcome) would be refused again on
    // every reconnection: the connection ends for good, and the lobby says
    // why.
    irc.OnRegistrationFailed = [this, str](TKEZIRCCli *, int code, S msg, bool &disconnect) {
        // Set at once, since the reference belongs to the running callback. Only the explanation
        // for the user is queued.
        disconnect = true;
        // The general chat event serves as a carrier: its first four texts are unused, the
        // server's message goes in the last one, and the numeric code travels in the lambda's
        // capture.
        QueueGUIEvent(std::make_unique<TZULChatEvent>(
            ChatHandler<TZULChatEvent>([this, code](TZULChatEvent &e) { Handle_ChatRegistrationFailed(code, e.Message()); }),
            "", "", "", "", str(msg)));
    };
}

// ---------------------------------------------------------------- connecting

void TZULClient::ConnectToChatServer()
{
    TZULMainView *main = MainWindow();
    // During loading the progress goes to the splash screen; otherwise it goes to the main
    // window's chat and the log.
    if (!Loading()) {
        DisplayChatMessage(main, "Connecting to global chat system...", true);
    } else if (LoggedIn()) {
        SetSplashScreenStatus("Connnecting to global chat system...");
        // This blocks the calling thread for half a second while the new splash status is set.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    if (!LoggedIn())
        return;
    TKEZIRCCli &irc = ChatClient();
    // Records which account this connection is opened for, taken at the same moment as the
    // credentials below.
    FChatAccountID = Account().ID();
    irc.SetNickname(Account().DisplayName());
    irc.SetPassword(Account().Password());
    irc.SetUsername(Account().Username());
    // Identity and retry settings are all given before Connect, so they already hold for the first
    // attempt. With both settings on, a refused login has to end the connection explicitly, as the
    // registration callback does.
    irc.SetAutoConnectRetry(true);
    irc.SetAutoReconnect(true);
    irc.Connect();
}

// ---------------------------------------------------------------- output

std::string TZULClient::ChatNotice(const std::string &msg)
{
    // Only formats and displays nothing: "Game room is ready" becomes "*Game room is ready*".
    return fmt::sprintf("*%s*", msg);
}

// Showing and logging are decided separately. A message hidden because of its type, or one without
// a window, is still logged when log is true, and the log gets the text without the chat
// timestamp.
void TZULClient::DisplayChatMessage(TZULChatWindowView *memo, const std::string &msg, bool log,
                                    TChatMessageType msgType)
{
    // Normal messages are shown everywhere. Other types need the global debug setting, or a game
    // room window whose own debug mode is on.
    bool show = msgType == cmNormal || Config().DebugMode ||
                (memo && memo->WindowKind() == cwGameRoom && memo->DebugMode());
    const std::string text = TrimCopy(msg);
    if (show && memo) {
        // An empty text gets no timestamp, so the blank lines that callers send as spacing stay
        // blank.
        if (Config().DisplayMessageTimestamps && !text.empty())
            memo->AddChatLine(fmt::sprintf("[%s] %s", ChatTimestamp(), text));
        else
            memo->AddChatLine(text);
    }
    if (log)
        SystemLog(text);
}

// The notice goes to the window of the channel the user is currently in, and falls back to the
// main window when there is no current channel or it has no chat window.
void TZULClient::DisplayChatNotice(const std::string &msg, bool log)
{
    TZULMainView *main = MainWindow();
    TZULChatWindowView *memo = main;
    if (main) {
        if (std::shared_ptr<TChatChannel> current = main->CurrentChatChannel())
            if (TZULChatWindowView *w = ChannelWindow(current.get()))
                memo = w;
    }
    DisplayChatMessage(memo, ChatNotice(msg), log, cmNormal);
}

// The test is on the prefix alone and is case-sensitive: "zul-user-ann" passes, "Zul-User-ann"
// does not.
bool TZULClient::ChannelIsUserChatRoom(const std::string &channel)
{
    return channel.starts_with("zul-user-");
}

// Entries are matched by the address of the user object, not by name, so a different object with
// the same nickname is not found. Null arguments and empty entries are tolerated.
TZULChatUserListItem *TZULClient::GetChatRoomUserListItem(TZULChatUserListView *listView, const TChatUser *chatUser)
{
    if (!listView || !chatUser)
        return nullptr;
    for (int i = listView->Count() - 1; i >= 0; --i)
        if (TZULChatUserListItem *item = listView->Item(i); item && item->ChatUser() == chatUser)
            return item;
    return nullptr;
}

TZULListItemView *TZULClient::GetUserChatRoomListItem(const TZULUserChatRoom &room)
{
    TZULMainView *main = MainWindow();
    return main ? main->UserChatRoomItem(room) : nullptr;
}

TZULListItemView *TZULClient::GetUserFriendListItem(int friendId)
{
    TZULFriendsView *friends = FriendsView();
    return friends ? friends->FindItem(friendId) : nullptr;
}

// A caller that already has the row passes it; null means look it up. A room without a row is
// ignored, so this may be called for rooms that are not listed.
void TZULClient::UpdateUserChatRoomItem(const TZULUserChatRoom &room, TZULListItemView *item, bool isNew)
{
    (void)isNew; // sub-items are set whole either way
    if (!item)
        item = GetUserChatRoomListItem(room);
    if (!item)
        return;
    item->SetCaption(room.Name());
    item->SetImageIndex(room.CanEnter() ? -1 : 0);
    item->SetSubItems({room.Topic(), room.FriendsOnly() ? "Yes" : "No", room.Owner()});
}

bool TZULClient::RefreshUserChatRooms()
{
    return getUserChatRooms();
}

void TZULClient::QueueLeaveChatRoom(const std::shared_ptr<TChatChannel> &chatChannel)
{
    QueueGUIEvent(std::make_unique<TZULChatRoomLeaveEvent>(
        ChatHandler<TZULChatRoomLeaveEvent>([this](TZULChatRoomLeaveEvent &e) {
            // The main window is looked up when the event runs, not when it is queued, because it
            // may have closed in between.
            if (TZULMainView *main = MainWindow(); main && e.ChatChannel())
                main->LeaveChatRoom(e.ChatChannel(), e.Notify());
        }),
        chatChannel, true));
}

void TZULClient::ServerWelcome(const std::shared_ptr<TZULGameRoom> &room, const std::string &msg)
{
    QueueGUIEvent(std::make_unique<TZULServerWelcomeEvent>(
        ChatHandler<TZULServerWelcomeEvent>([this](TZULServerWelcomeEvent &e) { Handle_ServerWelcomeEvent(e); }), msg,
        room));
}

void TZULClient::Handle_ServerWelcomeEvent(TZULServerWelcomeEvent &e)
{
    // The room's window may be gone by now: then there is nowhere to write.
    if (!e.GameRoom())
        return;
    // The cast gives null for a missing window as well as for one that is not a chat window, and
    // the message is then dropped without being logged.
    if (auto *w = dynamic_cast<TZULChatWindowView *>(e.GameRoom()->RoomForm()))
        DisplayChatMessage(w, e.Message(), true, cmNormal);
}

void TZULClient::PlayChatAlertSound()
{
    // The alert stays silent while a game is running, even when it is switched on.
    if (Config().PlayChatAlert && NumGamesRunning() <= 0)
        PlaySound(ChatSoundFile("chat_alert.wav"));
}

void TZULClient::PlayGameRoomJoinSound()
{
    PlaySound(ChatSoundFile("gameroom-join.wav"));
}

void TZULClient::PlayGameRoomLeftSound()
{
    PlaySound(ChatSoundFile("gameroom-left.wav"));
}

// ---------------------------------------------------------------- helpers

std::string TZULClient::ChatSoundFile(const std::string &name) const
{
    // No separator is inserted after the program directory, so FProgramDir must already end with
    // one: "/opt/zul/" gives "/opt/zul/sounds/chat_alert.wav".
    return FProgramDir + "sounds/" + name;
}

// Finds the name under which a channel is stored by searching the list for the same object. An
// unknown channel gives an empty string. The channel list must already exist, because it is
// dereferenced straight away.
std::string TZULClient::ChannelKey(const TChatChannel *channel) const
{
    TChatChannels &channels = *FChatChannels;
    for (int i = 0; i < channels.Count(); ++i)
        if (channels.Objects(i).get() == channel)
            return channels.Strings(i);
    return {};
}

// Null covers three cases: no channel, a channel without a window, and a window that is not a chat
// window. Callers only need the one test.
TZULChatWindowView *TZULClient::ChannelWindow(const TChatChannel *channel) const
{
    return channel ? dynamic_cast<TZULChatWindowView *>(channel->Form()) : nullptr;
}

// This is the nickname held by the connection, empty before a client exists, whereas IsSelf
// compares with the account's display name. ConnectToChatServer sets the first from the second.
std::string TZULClient::OwnNick() const
{
    return FChatClient ? FChatClient->Nickname() : std::string();
}

bool TZULClient::IsSelf(const std::string &name) const
{
    return SameTextAscii(name, const_cast<TZULClient *>(this)->Account().DisplayName());
}

// Without a logged-in user there is no friends list to search, so the answer is the same as for a
// name that is not a friend.
std::optional<TZULUserFriend> TZULClient::FindFriend(const std::string &name) const
{
    if (!User())
        return std::nullopt;
    return User()->Friends().GetFriendByName(name);
}

// The user's own rooms are searched first and the general list only when that finds nothing. A
// channel in neither list is ignored.
void TZULClient::MarkUserChatRoomEntered(const std::string &channel, bool entered)
{
    std::shared_ptr<TZULUserChatRoom> room;
    if (User())
        room = User()->ChatRooms().GetByChannelName(channel);
    if (!room)
        room = UserChatRooms().GetByChannelName(channel);
    if (room)
        room->SetEntered(entered);
}

void TZULClient::ShowTotalChannels()
{
    // The lobby is counted like any other joined channel but is not shown as a room, so one is
    // taken off both numbers: the lobby and two rooms make a count of 3 and display as 2.
    if (TZULMainView *main = MainWindow())
        main->UpdateTotalRoomsPanel(FTotalChannels - 1, MaxChannels() - 1);
}

// The request gets a local copy of the pointer, so the caller's own pointer keeps referring to the
// same room whatever happens to the copy. A null room is ignored.
void TZULClient::RefreshRoom(const std::shared_ptr<TZULGameRoom> &room)
{
    // A failed refresh leaves the cached room as it was.
    std::shared_ptr<TZULGameRoom> r = room;
    if (r)
        getGameRoom(r->ID(), r);
}

bool TZULClient::IsRoomCreator(const TZULGameRoom &room) const
{
    return IsSelf(room.Creator());
}

// ---------------------------------------------------------------- connection events

void TZULClient::Handle_ChatConnected()
{
    updateOnlineStatus(true);
}

void TZULClient::Handle_ChatConnectFailed()
{
    DisplayChatMessage(MainWindow(), "Failed to connect to global chat system.", true);
}

void TZULClient::Handle_ChatBeforeReconnect()
{
    // The interval is in milliseconds and the text in seconds, so 30000 is announced as 30.
    DisplayChatMessage(MainWindow(),
                       fmt::sprintf("Will try to reconnect in %d seconds.", ChatClient().ReconnectInterval() / 1000),
                       true);
}

// The code and the untrimmed server text go only to the log; the lobby gets a plain sentence. The
// display call passes false for logging so that the refusal is not logged twice.
void TZULClient::Handle_ChatRegistrationFailed(int code, const std::string &msg)
{
    SystemLog(fmt::sprintf("Chat server refused the registration (%d): %s", code, msg));
    const std::string why = TrimCopy(msg);
    DisplayChatMessage(MainWindow(),
                       why.empty() ? std::string("The chat server refused the login.")
                                   : fmt::sprintf("The chat server refused the login: %s", why),
                       false);
}

// The rooms are left while the channel list is still filled, then the lobby, and only then is the
// list cleared. Clearing it first would take away the channels the leaving steps work with.
// Without a main window, the lobby and the list are still dealt with.
void TZULClient::Handle_ChatDisconnectEvent(TZULChatDisconnectEvent &e)
{
    TZULMainView *main = MainWindow();
    if (main)
        main->LeaveAllChatRooms(e.AlreadyDisconnected());
    ChatClient().LeaveChannel(kLobbyChannel, e.Reason());
    ChatChannels().Clear();
    if (main) {
        main->DisableGameRoomChat();
        main->SetUserChatRoomControls(false);
    }
}

void TZULClient::Handle_ChatDisconnected()
{
    // A disconnection that arrives while already offline changes nothing and prints no second
    // message.
    if (!IsOnline())
        return;
    if (LoggedIn())
        updateOnlineStatus(false);
    // Counting starts again from zero, since every channel joined after a reconnection adds one
    // anew.
    FTotalChannels = 0;
    TZULMainView *main = MainWindow();
    if (main) {
        // The zero is passed directly because ShowTotalChannels would take the lobby off an empty
        // count and show -1.
        main->UpdateTotalRoomsPanel(0, MaxChannels() - 1);
        main->SetUserCountPanelStatus(0);
        main->ClearAvailableChatRooms();
        main->SetLobbyStatusToOffline();
    }
    DisplayChatMessage(main, "Disconnected from global chat system.", true);
}

// Fills the channel list once the server has accepted the login: the lobby, the fixed channels,
// the SysOps channel if allowed, then the user's own rooms. Only after that are the auto-join
// rooms entered, since they need those channels to exist.
void TZULClient::Handle_ChatServerWelcomeEvent()
{
    TZULMainView *main = MainWindow();
    TChatChannels &channels = ChatChannels();
    TZULUser *user = User();
    if (main) {
        main->SetLobbyControlsEnabled(true);
        main->SetUserChatRoomControls(true);
    }
    DisplayChatMessage(main, fmt::sprintf("Welcome to %s!", kServiceName), true);
    DisplayChatMessage(main, "", false);
    DisplayChatMessage(main, ChatNotice(fmt::sprintf("Your public IP address is %s", RemoteAddress())), true);
    if (main)
        main->RefreshUserChatRooms(false);
    // Without a user the count is 0, which prints the plural sentence and skips the joining step
    // below.
    const int autoJoins = user ? user->AutoJoinChatRooms().Count() : 0;
    DisplayChatMessage(main,
                       ChatNotice(autoJoins == 1 ? std::string("You are auto-joining 1 chat room")
                                                 : fmt::sprintf("You are auto-joining %d chat rooms", autoJoins)),
                       true);

    // Returns the channel already stored under the name, or adds it. An existing channel keeps its
    // window, title and topic, and the values passed in are then ignored, so running this handler
    // again does not add duplicates.
    auto addChannel = [&](const std::string &name, TChatChannelView *form, const std::string &prettyName,
                          const std::string &topic) {
        if (std::shared_ptr<TChatChannel> existing = channels.GetChannel(name))
            return existing;
        return channels.AddChannel(name, form, prettyName, false, topic);
    };
    // The lobby is the one channel added with a window, the main window itself. The others start
    // with none.
    addChannel(kLobbyChannel, main, "", "");
    ChatClient().JoinChannel(kLobbyChannel, "");
    if (main) {
        main->RejoinGameRoomChat();
        // Cleared first and set again below only for a SysOp, so a channel from an earlier login
        // does not stay behind.
        main->SetSysOpsChatChannel(nullptr);
    }
    for (auto [name, pretty] : {std::pair{kHelpChannel, "Help"}, std::pair{kGamesChannel, "Games Discussion"}}) {
        std::shared_ptr<TChatChannel> ch = addChannel(name, nullptr, pretty, "");
        if (main)
            main->AddAvailableChatRoom(ch);
    }
    const bool sysOp = user && user->IsSysOp();
    if (sysOp) {
        std::shared_ptr<TChatChannel> ch = addChannel(kSysOpsChannel, nullptr, "SysOps", "");
        if (main) {
            main->SetSysOpsChatChannel(ch);
            main->AddAvailableChatRoom(ch);
        }
    }
    if (user) {
        std::vector<std::shared_ptr<TZULUserChatRoom>> rooms;
        {
            // The list is locked only while it is copied. The loop then works on the copy without
            // holding the lock during the window calls, and the shared pointers keep each room
            // alive meanwhile.
            TKEZListLock lock(user->ChatRooms());
            rooms.assign(user->ChatRooms().begin(), user->ChatRooms().end());
        }
        for (const auto &room : rooms) {
            std::shared_ptr<TChatChannel> ch =
                addChannel(room->IRCChannelName(), nullptr, fmt::sprintf("User :: %s", room->Name()), room->Topic());
            // The room is given its channel object, so the two can be related later without a
            // search by name.
            room->SetChatChannel(ch);
            if (main)
                main->AddAvailableChatRoom(ch);
        }
    }
    if (main) {
        main->SetSysOpsChatVisible(sysOp);
        main->SetAvailableChatRoomsEnabled(true);
    }
    if (user && autoJoins > 0) {
        TZULUserAutoJoinChatRooms &autoJoin = user->AutoJoinChatRooms();
        // This takes the channel list as it stands, so it has to follow all the additions above;
        // the entries are asked for their channels right afterwards.
        autoJoin.UpdateRooms(channels, UserChatRooms());
        for (int i = 0; i < autoJoin.Count(); ++i) {
            TZULUserAutoJoinChatRoom *entry = autoJoin.Items(i);
            std::shared_ptr<TChatChannel> ch = entry ? entry->ChatChannel() : nullptr;
            // An entry no open channel matches has nothing to enter.
            if (!ch || !main)
                continue;
            // Only the SysOps channel is entered with a key; every other entry gets an empty one.
            const std::string key =
                SameTextAscii(entry->ChannelName(), kSysOpsChannel) ? user->SysOpsChannelKey() : std::string();
            main->EnterChatRoom(ch, true, true, key, "");
        }
    }
    // The lobby is entered last, after the auto-joined rooms.
    if (main)
        main->EnterChatLobby();
}

// What happens depends on the window: a game room just prints the text, a chat room also stores
// it, and anything else gets the lobby greeting. Topics for channels not in the list are ignored.
void TZULClient::Handle_ChatChannelTopicEvent(TZULChatChannelTopicEvent &e)
{
    std::shared_ptr<TChatChannel> channel = ChatChannels().GetChannel(e.Channel());
    if (!channel)
        return;
    TZULChatWindowView *w = ChannelWindow(channel.get());
    const std::string &topic = e.Message();
    if (w && w->WindowKind() == cwGameRoom) {
        DisplayChatMessage(w, topic, false);
        DisplayChatMessage(w, "", false);
    } else if (w && w->WindowKind() == cwChatRoom) {
        // A differing topic is stored in the channel, the room record and the list row, then
        // printed. An identical one, such as "Chess" sent again on re-entering, is only printed,
        // and an identical empty one prints nothing.
        if (topic != channel->Topic()) {
            channel->SetTopic(topic);
            std::shared_ptr<TZULUserChatRoom> room;
            if (User())
                room = User()->ChatRooms().GetByChannelName(e.Channel());
            if (!room)
                room = UserChatRooms().GetByChannelName(e.Channel());
            // The room found may have no row on screen; the null item makes the update look for
            // one and give up quietly.
            if (room) {
                room->SetTopic(topic);
                UpdateUserChatRoomItem(*room, nullptr, false);
            }
            DisplayChatMessage(w,
                               ChatNotice(e.Changed() ? fmt::sprintf("The topic has been changed to: %s", topic)
                                                      : fmt::sprintf("Topic: %s", topic)),
                               false);
            DisplayChatMessage(w, "", false);
        } else if (!topic.empty()) {
            DisplayChatMessage(w, ChatNotice(fmt::sprintf("Topic: %s", topic)), false);
            DisplayChatMessage(w, "", false);
        }
    } else {
        // The lobby's own topic text is not shown.
        TZULChatWindowView *lobby = w ? w : MainWindow();
        DisplayChatMessage(lobby, "You have entered the lobby.", true);
        DisplayChatMessage(lobby, "", false);
    }
}

void TZULClient::Handle_ChatJoinedChannelEvent(TZULChatJoinedChannelEvent &e)
{
    std::shared_ptr<TChatChannel> channel = ChatChannels().GetChannel(e.Channel());
    TZULMainView *main = MainWindow();
    TZULChatWindowView *w = channel ? ChannelWindow(channel.get()) : nullptr;
    if (w && w->WindowKind() == cwGameRoom) {
        std::shared_ptr<TZULGameRoom> room = w->GameRoom();
        if (room) {
            // The room is refreshed before its flags are read, so the creator, launch and player
            // checks below work on what the refresh left in it.
            RefreshRoom(room);
            const bool creator = IsRoomCreator(*room);
            w->SetLaunchEnabled(CanLaunchGame(*room));
            w->SetRoomReady(true);
            if (main)
                main->SetStatusPanelMessage("");
            w->SetRoomStatus(1, "Game room is ready");
            PrintGameRoomOptions(room);
            DisplayChatMessage(w, ChatNotice("Game room is ready"), true);
            if (room->AutoLaunch()) {
                if (creator) {
                    DisplayChatMessage(w, ChatNotice("You will be able to launch the game when enough players join."),
                                       true);
                    // This reads the state set from CanLaunchGame a few steps earlier, so the
                    // button must be updated before this message is chosen.
                    if (w->LaunchEnabled())
                        DisplayChatMessage(w, ChatNotice("You may launch the game now!"), true);
                } else {
                    DisplayChatMessage(
                        w,
                        ChatNotice("The creator of this room will launch the game for everyone when enough players join."),
                        true);
                }
            }
            if (room->IsNonDedicatedOwner() && !room->IsP2P())
                DisplayChatMessage(w, ChatNotice("* You must launch the game to start the server *"), true);
            if (room->MustWaitForMaxNodes()) {
                // The hint is limited to rooms for more than two players that do not launch by
                // themselves, and to the listed hosting kinds.
                if (room->MaxNodes() > 2 && !room->AutoLaunch() &&
                    (room->IsDedicated() || room->IsNonDedicatedOwner() || room->IsP2P()))
                    DisplayChatMessage(w, ChatNotice("You may change the max number of players to wait for"), true);
                // With the limit temporarily lowered from 8 to 3, the notice appears when exactly
                // 3 players are in the room.
                if (room->TempNodesActive() && room->CurNodes() == room->TempMaxNodes())
                    DisplayChatMessage(w,
                                       ChatNotice("Game in progress with temporarily lowered max players.  You will "
                                                  "have to wait until players exit the game."),
                                       true);
            }
            // Launching comes last, after the window is marked ready and the options and notices
            // are printed.
            if (w->AutoLaunch())
                w->PressLaunch();
        }
    } else if (w && w->WindowKind() == cwChatRoom) {
        DisplayChatMessage(w, ChatNotice("Chat room is ready"), true);
        w->SetRoomReady(true);
        if (main)
            main->SetStatusPanelMessage("");
        w->SetRoomStatus(1, "Chat room is ready");
        if (ChannelIsUserChatRoom(e.Channel()))
            MarkUserChatRoomEntered(e.Channel(), true);
    } else if (w && SameTextAscii(e.Channel(), kLobbyChannel)) {
        w->SetRoomStatus(1, "Chat room is ready");
    }
    // Counts every joined channel, including the lobby and channels without a window. The leave
    // handler takes off one in the same unconditional way, so the two must stay paired.
    ++FTotalChannels;
    ShowTotalChannels();
}

void TZULClient::Handle_ChatLeftChannelEvent(TZULChatLeftChannelEvent &e)
{
    // The entered mark is removed only while the channel is still in the list, whereas the count
    // below goes down in either case.
    if (ChatChannels().GetChannel(e.Channel()) && ChannelIsUserChatRoom(e.Channel()))
        MarkUserChatRoomEntered(e.Channel(), false);
    --FTotalChannels;
    ShowTotalChannels();
}

// The room families' parts of a room window: its options printed in its
// chat, and its "Max Players" list and option panels built again.
void TZULClient::PrintGameRoomOptions(const std::shared_ptr<TZULGameRoom> &room)
{
    if (!room)
        return;
    // Only a game room window can print options; a room with no window, or another kind, is passed
    // over.
    if (auto *form = dynamic_cast<TZULGameRoomWindowView *>(room->RoomForm()))
        DisplayGameRoomOptions(*form);
}

void TZULClient::RebuildGameRoomOptions(const std::shared_ptr<TZULGameRoom> &room)
{
    if (!room)
        return;
    // This step needs only the room, so it is done even when no window is open. The panel below is
    // rebuilt only if there is one.
    SetTempMaxNodesGameRoomOption(*room);
    if (auto *form = dynamic_cast<TZULGameRoomWindowView *>(room->RoomForm())) {
        // The old controls are removed before new ones are created; otherwise both sets would end
        // up in the same panel.
        ClearGameRoomOptionControls(form->OptionsPanel);
        CreateGameOptionControls(room->Data(), nullptr, form->OptionsPanel, true, form);
    }
}

} // namespace zul
