// The chat connection: a small IRC client on the asynchronous TCP client.
// It connects over TLS when asked (see SetSecure), registers (PASS, NICK,
// USER), answers PING, cuts the received bytes into
// lines, parses each line and raises one typed event per recognised message,
// all on the reader thread. Commands go out as single UTF-8 lines ending in
// CR LF. Channel names cross this interface without their leading "#".
#pragma once

#include "foundation/KEZIRCLine.h"
#include "foundation/KEZTcpCli.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zul {

// The longest line a server takes, without its CR LF, and the longest host
// name it may put in the prefix of a line it relays.
constexpr size_t kMaxIRCLine = 510;
constexpr size_t kMaxIRCHostName = 63;

// Splits text into pieces of at most maxBytes bytes, never inside a UTF-8
// character (and at a blank where one is near the end of a piece).
std::vector<std::string_view> SplitIRCText(std::string_view text, size_t maxBytes);

// A chat server takes nicknames of ASCII letters, digits and -[]\`^{|}_
// only, not starting with a digit or "-". A name with other characters (a
// display name with accents, say) goes by an encoded nickname: each such
// character becomes "^" + its code point in hexadecimal + "^", and "^"
// itself "^^". Names that are already nicknames are unchanged.
std::string EncodeIRCNick(std::string_view name);
// The name behind an encoded nickname; text that is no encoding is kept.
std::string DecodeIRCNick(std::string_view nick);

class TKEZIRCCli : public TKEZTcpCli {
public:
    // Longest line kept from the server; a longer one is dropped whole.
    static constexpr size_t kMaxLineLength = 65536;

    // Texts handed to the events view the line being handled: they are valid
    // for the duration of the call only, so a handler that keeps one copies
    // it. The names list of OnChannelNames is likewise the client's own.
    using S = std::string_view;
    using TNotifyEvent = std::function<void(TKEZIRCCli* Sender)>;
    using TMessageEvent = std::function<void(TKEZIRCCli* Sender, S msg)>;
    using TChannelJoinEvent = std::function<void(TKEZIRCCli* Sender, S channel, S nick, S user, S userHost)>;
    using TChannelLeftEvent =
        std::function<void(TKEZIRCCli* Sender, S channel, S nick, S user, S userHost, S reason)>;
    using TChannelTopicEvent = std::function<void(TKEZIRCCli* Sender, S channel, S topic, bool changed)>;
    using TChannelMessageEvent = TChannelLeftEvent;  // ..., msg
    using TPrivateMessageEvent = std::function<void(TKEZIRCCli* Sender, S nick, S user, S userHost, S msg)>;
    using TChannelNamesEvent =
        std::function<void(TKEZIRCCli* Sender, S channel, const std::vector<std::string>& names)>;
    using TDisconnectingEvent = std::function<void(TKEZIRCCli* Sender, S reason, bool alreadyDisconnected)>;
    using TUserKickedEvent = TChannelLeftEvent;  // channel, kicked nick, kicker's user and host, reason
    using TServerNoticeEvent = std::function<void(TKEZIRCCli* Sender, S notice, bool& disconnect)>;
    using TServerChannelNoticeEvent = std::function<void(TKEZIRCCli* Sender, S channel, S notice)>;
    using TPrivateNoticeEvent =
        std::function<void(TKEZIRCCli* Sender, S nick, S user, S userHost, S notice, bool& disconnect)>;
    using TChannelNoticeEvent = TChannelLeftEvent;  // ..., notice
    using TUserQuitEvent = TPrivateMessageEvent;    // nick, user, userHost, reason
    using TNickInUseEvent = std::function<void(TKEZIRCCli* Sender, bool& disconnect)>;
    using TServerErrorEvent = std::function<void(TKEZIRCCli* Sender, int code, S msg)>;
    using TRegistrationFailedEvent = std::function<void(TKEZIRCCli* Sender, int code, S msg, bool& disconnect)>;

    TKEZIRCCli();
    ~TKEZIRCCli() override;

    // The name the client goes by (decoded: see EncodeIRCNick); events
    // carry names the same way, and user targets are encoded on sending.
    std::string Nickname() const;
    // Stores the nickname and, while connected, sends NICK.
    void SetNickname(const std::string& value);
    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& value) { FUsername = value; }
    const std::string& RealName() const { return FRealName; }
    void SetRealName(const std::string& value) { FRealName = value; }
    // The server password; PASS is sent only when it is not empty.
    void SetPassword(const std::string& value) { FPassword = value; }
    bool HasPassword() const { return !FPassword.empty(); }
    // Whether the next connection speaks TLS, the server's certificate
    // verified against the system's store and the trusted file (PEM; empty:
    // the system's store only). A failed handshake is a failed connect.
    bool Secure() const { return FSecure; }
    void SetSecure(bool value) { FSecure = value; }
    const std::string& TrustedFile() const { return FTrustedFile; }
    void SetTrustedFile(const std::string& value) { FTrustedFile = value; }
    bool ShuttingDown() const { return FShuttingDown.load(); }

    // Starts the reader thread, which connects and registers.
    bool Connect();
    // Sends QUIT (with ":reason" when given) and ends the connection for
    // good.
    void Disconnect(const std::string& reason = "");

    void JoinChannel(const std::string& channel, const std::string& key = "");
    void LeaveChannel(const std::string& channel, const std::string& reason = "");
    void SendChannelMessage(const std::string& channel, const std::string& msg);
    void SendUserMessage(const std::string& user, const std::string& msg);
    void SendChannelNotice(const std::string& channel, const std::string& notice);
    void SendUserNotice(const std::string& user, const std::string& notice);
    void SetChannelModes(const std::string& channel, const std::string& modes);
    void SetChannelTopic(const std::string& channel, const std::string& topic);
    // Sends "command params" as one line while connected; CR, LF and NUL
    // are taken out first, so no text can add a line of its own. False
    // when not connected or the send failed.
    bool SendCommand(std::string_view command, std::string_view params);

    // Hands received bytes to the line splitter as if they came from the
    // connection; true when a handler asked to disconnect.
    bool ProcessInput(const char* data, size_t size);

    TMessageEvent OnMessage;
    TNotifyEvent OnDisconnected;
    TChannelJoinEvent OnUserJoinedChannel;
    TChannelJoinEvent OnJoinedChannel;
    TChannelLeftEvent OnLeftChannel;
    TChannelLeftEvent OnUserLeftChannel;
    TNotifyEvent OnServerWelcome;
    TChannelTopicEvent OnChannelTopic;
    TChannelMessageEvent OnChannelMessage;
    TPrivateMessageEvent OnPrivateMessage;
    TChannelNamesEvent OnChannelNames;
    TChannelNoticeEvent OnChannelNotice;
    TPrivateNoticeEvent OnPrivateNotice;
    TServerNoticeEvent OnServerNotice;
    TServerChannelNoticeEvent OnServerChannelNotice;
    TUserQuitEvent OnUserQuit;
    TNickInUseEvent OnNickInUse;
    TUserKickedEvent OnUserKicked;
    TNotifyEvent OnConnected;
    TServerErrorEvent OnServerError;
    TDisconnectingEvent OnDisconnecting;
    TNotifyEvent OnConnecting;
    TMessageEvent OnWelcomeMessage;
    // The server refused the registration: 431 (no nickname), 432
    // (erroneous nickname), 436 (nickname collision), 464 (wrong password),
    // 465 (banned), and an ERROR before the welcome (code 0). Setting
    // disconnect ends the connection for good.
    TRegistrationFailedEvent OnRegistrationFailed;

private:
    void HandleConnecting();
    void HandleConnect();
    void HandleDisconnecting();
    void HandleDisconnect();
    void HandleRead(TTcpClient* socket, bool& disconnect);
    // Handles the complete lines in [b, b + len); returns the offset after
    // the last line end handled. Bytes up to hi (>= b + len) may be read.
    size_t HandleLines(const char* b, size_t len, const char* hi, bool& disconnect);
    // A line that holds a NUL or a byte above 127 (or may).
    void HandleUnusualLine(std::string_view line, const char* hi, bool& disconnect);
    // Keeps the bytes of an unfinished line for the next read (an overlong
    // one is dropped up to its end).
    void KeepRest(const char* rest, size_t size);
    // [line.data(), hi) may be read.
    void Dispatch(const TKEZIRCLineHead& m, std::string_view line, const char* hi, bool& disconnect);
    void ServerError(int code, std::string_view text);
    // Sends "command target :text", as several lines when it is too long
    // for one.
    void SendText(std::string_view command, const std::string& target, const std::string& text);
    void RaiseDisconnected();
    bool IsOwnNick(std::string_view nick) const;
    // Takes the nickname the server confirmed, without sending NICK.
    void StoreNickname(std::string_view value);

    std::string FNickname;  // the name, as given (not encoded)
    mutable std::mutex FNickLock;
    // Reader thread only: decoded names of the line being dispatched.
    std::string FNickBuf;
    std::string FKickedBuf;
    std::mutex FTextLock;
    std::atomic<unsigned> FNickVersion{0};  // counts the changes of FNickname
    // The reader thread's copy of the nickname and the version it copied.
    mutable std::string FReaderNick;
    mutable unsigned FReaderNickVersion = ~0u;
    std::string FUsername;
    std::string FRealName;
    std::string FPassword;
    bool FSecure = false;
    std::string FTrustedFile;
    std::atomic<bool> FShuttingDown{false};
    std::atomic<bool> FDisconnectedRaised{false};

    // Reader thread only: the bytes of the line being received, the names
    // being collected, and a line cleaned of NUL bytes or bad UTF-8.
    std::vector<char> FInput;
    size_t FInputLen = 0;
    bool FDiscarding = false;
    bool FWelcomed = false;
    std::vector<std::string> FNames;
    std::string FCleanLine;
    TKEZIRCLineHead FHead;
    // Lines taken apart before their events are raised.
    static constexpr size_t kLineBatch = 64;
    std::vector<TKEZIRCLineHead> FHeads;
};

} // namespace zul
