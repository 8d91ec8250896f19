/*
 * Speaks the client side of IRC over a TCP connection. Calls from the program are turned into
 * command lines that SendCommand sends, while the base client's events bring received bytes
 * through HandleRead, ProcessInput and HandleLines to Dispatch, which raises one event or several
 * per line. Nicknames travel in an encoded form made of characters the protocol accepts, and
 * events carry them decoded. The program's threads and the reader thread share the nickname,
 * guarded by a lock and a version number, and the shutdown flag, which silences most events once a
 * disconnect has begun.
 */
#include "foundation/KEZIRCCli.h"

#include <cctype>

#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace zul {

namespace {

// Folds the 26 ASCII letters only, whatever the locale: 'A' (65) becomes 'a' (97), while brackets,
// digits and bytes from 0x80 up stay as they are.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool IEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

// Tests eight bytes at a time: the mask picks the top bit of each byte, which is set in every byte
// of a multi-byte UTF-8 character. The words are copied out with memcpy because the text may start
// at any address, and the second loop takes the last 0 to 7 bytes.
bool IsAscii(std::string_view s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull)
            return false;
    }
    for (; i < s.size(); ++i) {
        if (p[i] & 0x80)
            return false;
    }
    return true;
}

std::string ChannelParam(const std::string& channel)
{
    return "#" + channel;
}

} // namespace

// ---- TKEZIRCCli ----

TKEZIRCCli::TKEZIRCCli() : TKEZTcpCli(-1, true, tpNormal, 1024)
{
    // The base events are named with their class because this class has events of its own with
    // some of the same names. The handlers capture this, so they hold only while the object stays
    // where it is.
    TKEZTcpCli::OnConnecting = [this](TKEZTcpCli*, TTcpClient*) { HandleConnecting(); };
    TKEZTcpCli::OnConnect = [this](TKEZTcpCli*, TTcpClient*) { HandleConnect(); };
    TKEZTcpCli::OnDisconnecting = [this](TKEZTcpCli*, TTcpClient*) { HandleDisconnecting(); };
    TKEZTcpCli::OnDisconnect = [this](TKEZTcpCli*, TTcpClient*) { HandleDisconnect(); };
    TKEZTcpCli::OnRead = [this](TKEZTcpCli*, TTcpClient* s, TKEZSocketBuffer*, bool& disconnect) {
        HandleRead(s, disconnect);
    };
    FInput.resize(16384);
    // The size of FHeads is the largest number of lines taken apart in one batch. HandleLines
    // compares against it, so it has to be non-zero and stay fixed.
    FHeads.resize(kLineBatch);
}

TKEZIRCCli::~TKEZIRCCli()
{
    // Has to run here and not be left to the base destructor: by then the members that the event
    // handlers use would already be gone.
    Shutdown();
}

std::string TKEZIRCCli::Nickname() const
{
    std::lock_guard lock(FNickLock);
    return FNickname;
}

// Stores the name at once, without waiting for the server's answer, and sends NICK only when
// connected; otherwise HandleConnect sends it later. The version rises under the lock so that
// IsOwnNick sees a name and number that belong together. The lock is released before sending, so a
// slow connection does not hold up readers of the name.
void TKEZIRCCli::SetNickname(const std::string& value)
{
    {
        std::lock_guard lock(FNickLock);
        FNickname = value;
        FNickVersion.fetch_add(1, std::memory_order_release);
    }
    if (Connected())
        SendCommand("NICK", EncodeIRCNick(value));
}

// Takes over a name the server reported, so no NICK is sent back. An unchanged name leaves the
// version alone and spares the reader thread a new copy.
void TKEZIRCCli::StoreNickname(std::string_view wireNick)
{
    const std::string value = DecodeIRCNick(wireNick);
    std::lock_guard lock(FNickLock);
    if (FNickname == value)
        return;
    FNickname = value;
    FNickVersion.fetch_add(1, std::memory_order_release);
}

// Compares in wire form, ignoring ASCII case. Call it on the reader thread only, because
// FReaderNick and its version are used outside the lock.
bool TKEZIRCCli::IsOwnNick(std::string_view nick) const
{
    // The reader thread keeps a copy, taken again after each change.
    if (FNickVersion.load(std::memory_order_acquire) != FReaderNickVersion) {
        std::lock_guard lock(FNickLock);
        FReaderNick = EncodeIRCNick(FNickname);  // as the server knows it
        // A relaxed load is enough here, since the version is raised only under this lock. If the
        // name changed again after the check above, the newer name and its newer number are taken
        // together.
        FReaderNickVersion = FNickVersion.load(std::memory_order_relaxed);
    }
    return IEquals(nick, FReaderNick);
}

bool TKEZIRCCli::Connect()
{
    FShuttingDown = false;
    // The TLS settings have to reach the socket before the base class connects; a change to them
    // later counts from the next call of Connect.
    ClientSocket()->SetTls(FSecure, FTrustedFile);
    return TKEZTcpCli::Connect();
}

void TKEZIRCCli::Disconnect(const std::string& reason)
{
    // Set before QUIT goes out, so that the reader thread stops raising message events while the
    // connection winds down. QUIT in turn has to precede the base Disconnect, because SendCommand
    // refuses to send once the connection is closed.
    FShuttingDown = true;
    if (OnDisconnecting)
        OnDisconnecting(this, reason, false);
    SendCommand("QUIT", reason.empty() ? std::string() : ":" + reason);
    TKEZTcpCli::Disconnect();
}

// Sends one line and returns whether anything went out; without a connection it returns false and
// the command is not queued.
bool TKEZIRCCli::SendCommand(std::string_view command, std::string_view params)
{
    if (!Connected())
        return false;
    std::string text;
    text.reserve(command.size() + params.size() + 1);
    text.append(command).append(" ").append(params);
    // CR and LF end an IRC line, so one inside a parameter would start a second command. They are
    // removed, not replaced: "hi\r\nQUIT" goes out as "hiQUIT". The line's real ending is added by
    // Sendln afterwards.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    const std::string_view t = TrimIRCText(text);
    return ClientSocket()->Sendln(std::string(t), "\r\n") > 0;
}

void TKEZIRCCli::JoinChannel(const std::string& channel, const std::string& key)
{
    SendCommand("JOIN", fmt::sprintf("#%s %s", channel, key));
}

void TKEZIRCCli::LeaveChannel(const std::string& channel, const std::string& reason)
{
    SendCommand("PART", reason.empty() ? ChannelParam(channel) : fmt::sprintf("#%s :%s", channel, reason));
}

namespace {

bool IsNickChar(unsigned char c)
{
    return (c >= 'A' && c <= '}' && c != '^') || (c >= '0' && c <= '9') || c == '-';
}

// A view of the decoded name: nick itself when it holds no "^".
std::string_view DecodedNick(std::string_view nick, std::string& buf)
{
    // The view returned points either into nick or into buf, so both have to outlive it, and a
    // second call with the same buf invalidates the first result.
    if (nick.find('^') == std::string_view::npos) [[likely]]
        return nick;
    buf = DecodeIRCNick(nick);
    return buf;
}

} // namespace

// Writes a name with characters a server accepts in a nickname. "^" is doubled, and any other
// character not allowed becomes its code point in hex between two "^": "é" (C3 A9) gives "^e9^".
// DecodeIRCNick reverses this for valid UTF-8.
std::string EncodeIRCNick(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    size_t i = 0;
    while (i < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '^') {
            out += "^^";
            ++i;
            continue;
        }
        const bool first = out.empty();
        // A digit or "-" may not begin a nickname, so it is encoded there and kept as it is
        // further on: "1a1" becomes "^31^a1".
        if (c < 0x80 && IsNickChar(c) && !(first && ((c >= '0' && c <= '9') || c == '-'))) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // One character: its UTF-8 sequence read as a code point (a stray
        // byte stands for itself).
        uint32_t cp = c;
        size_t len = 1;
        if (c >= 0xC0 && c < 0xF8) {
            len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            // The shift leaves the payload bits of the lead byte. For C3 A9, len is 2, the mask is
            // 0x1F and cp starts as 3; the next byte adds six bits, 3 * 64 + 0x29 = 0xE9.
            cp = c & (0x7F >> len);
            bool ok = i + len <= name.size();
            for (size_t k = 1; ok && k < len; ++k) {
                const unsigned char d = static_cast<unsigned char>(name[i + k]);
                ok = (d & 0xC0) == 0x80;
                cp = (cp << 6) | (d & 0x3F);
            }
            // A sequence that is cut short or has a wrong following byte uses up only its first
            // byte, so the bytes after it are looked at afresh.
            if (!ok) {
                cp = c;
                len = 1;
            }
        }
        out += fmt::sprintf("^%x^", cp);
        i += len;
    }
    return out;
}

std::string DecodeIRCNick(std::string_view nick)
{
    std::string out;
    out.reserve(nick.size());
    size_t i = 0;
    while (i < nick.size()) {
        if (nick[i] != '^') {
            out += nick[i++];
            continue;
        }
        if (i + 1 < nick.size() && nick[i + 1] == '^') {
            out += '^';
            i += 2;
            continue;
        }
        // "^" hex digits "^": a code point up to U+10FFFF.
        size_t j = i + 1;
        uint32_t cp = 0;
        // At most seven digits are read, so cp cannot overflow its 32 bits; the range check below
        // then refuses what is above U+10FFFF.
        while (j < nick.size() && j - i <= 7 && std::isxdigit(static_cast<unsigned char>(nick[j]))) {
            const char h = static_cast<char>(std::tolower(static_cast<unsigned char>(nick[j])));
            cp = cp * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : h - 'a' + 10);
            ++j;
        }
        // Refuses an empty, unclosed or too large number, and the surrogates, which UTF-8 cannot
        // carry. Only the "^" itself is then copied, and scanning resumes right behind it:
        // "^zz^41^" decodes to "^zzA".
        if (j == i + 1 || j >= nick.size() || nick[j] != '^' || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += nick[i++];  // no encoding: kept as it is
            continue;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        i = j + 1;
    }
    return out;
}

// The pieces are views into text, which has to outlive them; joined in order they give the text
// again. An empty text yields one empty piece, so an empty message still goes out as a line.
std::vector<std::string_view> SplitIRCText(std::string_view text, size_t maxBytes)
{
    std::vector<std::string_view> pieces;
    maxBytes = std::max<size_t>(maxBytes, 4);  // room for any one character
    while (text.size() > maxBytes) {
        size_t cut = maxBytes;
        // Never inside a character: back up over UTF-8 continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        // A blank in the last quarter makes a nicer place to break.
        const size_t blank = text.substr(0, cut).rfind(' ');
        // With a cut at 400, a blank at 300 to 399 is taken. It stays at the end of the earlier
        // piece, and an earlier blank is passed over because it would make the line too short.
        if (blank != std::string_view::npos && blank >= cut - cut / 4 && blank > 0)
            cut = blank + 1;
        pieces.push_back(text.substr(0, cut));
        text.remove_prefix(cut);
    }
    pieces.push_back(text);
    return pieces;
}

void TKEZIRCCli::SendText(std::string_view command, const std::string& target, const std::string& text)
{
    // A server takes lines of 512 bytes with CR LF, and relays ours with
    // ":nick!user@host " in front: each line keeps room for that, so a long
    // text goes out as several lines instead of being cut or refused.
    const std::string head = fmt::sprintf("%s :", target);
    // The nickname is counted in its encoded form, as relayed. For nickname "bob" and user name
    // "joe" this is 1 + 3 + 2 + 3 + 1 + 1 = 11 bytes besides the longest host name.
    const size_t prefix = 1 + EncodeIRCNick(Nickname()).size() + 2 + FUsername.size() + 1 + kMaxIRCHostName + 1;
    const size_t used = command.size() + 1 + head.size() + prefix;
    // Guards the unsigned subtraction against wrapping round. With no room left, SplitIRCText
    // still makes pieces of up to four bytes.
    const size_t room = used < kMaxIRCLine ? kMaxIRCLine - used : 0;
    // The pieces of one text stay together when several threads send.
    std::lock_guard lock(FTextLock);
    for (std::string_view piece : SplitIRCText(text, room))
        SendCommand(command, head + std::string(piece));
}

void TKEZIRCCli::SendChannelMessage(const std::string& channel, const std::string& msg)
{
    SendText("PRIVMSG", "#" + channel, msg);
}

void TKEZIRCCli::SendUserMessage(const std::string& user, const std::string& msg)
{
    SendText("PRIVMSG", EncodeIRCNick(user), msg);
}

void TKEZIRCCli::SendChannelNotice(const std::string& channel, const std::string& notice)
{
    SendText("NOTICE", "#" + channel, notice);
}

void TKEZIRCCli::SendUserNotice(const std::string& user, const std::string& notice)
{
    SendText("NOTICE", EncodeIRCNick(user), notice);
}

void TKEZIRCCli::SetChannelModes(const std::string& channel, const std::string& modes)
{
    SendCommand("MODE", fmt::sprintf("#%s %s", channel, modes));
}

void TKEZIRCCli::SetChannelTopic(const std::string& channel, const std::string& topic)
{
    SendCommand("TOPIC", fmt::sprintf("#%s :%s", channel, topic));
}

// ---- connection events of the TCP client (reader thread) ----

void TKEZIRCCli::HandleConnecting()
{
    // Everything left from an earlier connection is reset before the first byte arrives: half a
    // line, a discard in progress or a partial name list would otherwise mix with the new server's
    // data. Clearing FDisconnectedRaised lets OnDisconnected be raised once more.
    FShuttingDown = false;
    FDisconnectedRaised = false;
    FWelcomed = false;
    FInputLen = 0;
    FDiscarding = false;
    FNames.clear();
    if (OnConnecting)
        OnConnecting(this);
}

void TKEZIRCCli::HandleConnect()
{
    // The protocol wants PASS before NICK and USER, which complete the registration. OnConnected
    // follows at once and does not mean that the server has accepted us; OnServerWelcome tells
    // that.
    if (!FPassword.empty())
        SendCommand("PASS", ":" + FPassword);
    SendCommand("NICK", EncodeIRCNick(Nickname()));
    SendCommand("USER", fmt::sprintf("%s \"%s\" \"%s\" :%s", FUsername, ClientSocket()->LocalHostAddr(),
                                     ClientSocket()->RemoteHost(), FRealName));
    if (!FShuttingDown && OnConnected)
        OnConnected(this);
}

void TKEZIRCCli::HandleDisconnecting()
{
    FShuttingDown = true;
    if (OnDisconnecting)
        OnDisconnecting(this, "", Connected());
}

void TKEZIRCCli::HandleDisconnect()
{
    FInputLen = 0;
    RaiseDisconnected();
}

void TKEZIRCCli::RaiseDisconnected()
{
    // The exchange makes the event come at most once per connection, whether ServerError or the
    // socket's own disconnect gets here first.
    if (!FDisconnectedRaised.exchange(true) && OnDisconnected)
        OnDisconnected(this);
}

// ---- reading ----

void TKEZIRCCli::HandleRead(TTcpClient* socket, bool& disconnect)
{
    constexpr size_t kChunk = 8192;
    // The buffer only grows. Receiving straight behind the unfinished line spares a copy, and the
    // null pointer passed to ProcessInput below says that the bytes are already in place.
    if (FInput.size() < FInputLen + kChunk)
        FInput.resize(FInputLen + kChunk);
    const int n = socket->ReceiveBuf(FInput.data() + FInputLen, static_cast<int>(kChunk));
    if (n <= 0) {
        // Closed by the server or broken: the automatic switches decide
        // what follows.
        disconnect = true;
        return;
    }
    // True means that an event handler asked to disconnect. Both automatic switches go off, so
    // that the client does not come straight back; after a lost connection, above, they keep their
    // settings.
    if (ProcessInput(nullptr, static_cast<size_t>(n))) {
        disconnect = true;
        SetAutoConnectRetry(false);
        SetAutoReconnect(false);
    }
}

// Handles the complete lines in the len bytes at b and returns how many bytes are used up; the
// caller keeps the rest. After a disconnect request it returns len, as nothing more is to be
// handled. The pointer hi marks the end of the buffer, which may lie beyond the data.
size_t TKEZIRCCli::HandleLines(const char* b, size_t len, const char* hi, bool& disconnect)
{
    const char* p = b;
    const char* const end = b + len;
    if (FDiscarding) {
        // The end of an overlong line.
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', len));
        if (!lf)
            return len;
        FDiscarding = false;
        p = lf + 1;
    }
    // The plain lines are taken apart a batch at a time before their events
    // are raised; an unusual one is cleaned and handled on its own.
    while (p < end) {
        const char* next;
        const char* unusualEnd;
        const size_t n = ParseIRCLines(p, end, hi, FHeads.data(), FHeads.size(), next, unusualEnd);
        for (size_t i = 0; i < n; ++i) {
            Dispatch(FHeads[i], FHeads[i].Line, hi, disconnect);
            if (disconnect)
                return len;  // the rest is dropped
        }
        p = next;
        if (unusualEnd) {
            HandleUnusualLine(std::string_view(p, static_cast<size_t>(unusualEnd - p)), hi, disconnect);
            if (disconnect)
                return len;
            // Steps over the byte that ended the line and goes on with a new batch. A full batch
            // also goes round again, since more complete lines may follow it.
            p = unusualEnd + 1;
        } else if (n < FHeads.size()) {
            break;  // the line at p is not complete
        }
    }
    return static_cast<size_t>(p - b);
}

// Moves the unfinished line to the front of FInput. If 12 bytes "PING x\r\nPRIV" were received, 8
// are used and "PRIV" is kept with FInputLen 4. A line beyond kMaxLineLength is dropped, and
// FDiscarding makes HandleLines skip its remainder up to the next LF.
void TKEZIRCCli::KeepRest(const char* rest, size_t size)
{
    if (size > kMaxLineLength) {
        FDiscarding = true;
        size = 0;
    }
    if (size > 0 && rest != FInput.data()) {
        if (FInput.size() < size)
            FInput.resize(size);
        // The rest may lie in FInput itself and overlap its new place, hence memmove. In that case
        // it already fits, so the resize above does not run and leave the pointer dangling.
        std::memmove(FInput.data(), rest, size);
    }
    FInputLen = size;
}

// Takes size new bytes, either already in FInput (data is null) or in the caller's memory, and
// returns true when a handler wants to disconnect. Unfinished bytes are kept for the next call.
bool TKEZIRCCli::ProcessInput(const char* data, size_t size)
{
    bool disconnect = false;
    if (!data) {
        // Received straight behind the bytes of the unfinished line.
        FInputLen += size;
        const size_t used = HandleLines(FInput.data(), FInputLen, FInput.data() + FInput.size(), disconnect);
        KeepRest(FInput.data() + used, disconnect ? 0 : FInputLen - used);
        return disconnect;
    }
    if (FInputLen > 0) {
        // Finish the pending line first; the lines after it are handled
        // where they stand.
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', size));
        const size_t head = lf ? static_cast<size_t>(lf - data) + 1 : size;
        if (FInput.size() < FInputLen + head)
            FInput.resize(FInputLen + head);
        std::memcpy(FInput.data() + FInputLen, data, head);
        FInputLen += head;
        if (!lf) {
            KeepRest(FInput.data(), FInputLen);
            return false;
        }
        // The buffer holds exactly one line with its LF here, so nothing can be left over and the
        // result is not needed.
        HandleLines(FInput.data(), FInputLen, FInput.data() + FInput.size(), disconnect);
        FInputLen = 0;
        data += head;
        size -= head;
    }
    // After a disconnect request the remaining bytes count as used, so none of their lines raises
    // an event.
    const size_t used = disconnect ? size : HandleLines(data, size, data + size, disconnect);
    KeepRest(data + used, disconnect ? 0 : size - used);
    return disconnect;
}

void TKEZIRCCli::HandleUnusualLine(std::string_view line, const char* hi, bool& disconnect)
{
    // A NUL byte is dropped, bad UTF-8 repaired; such a line is parsed from
    // its cleaned copy.
    if (std::memchr(line.data(), 0, line.size())) {
        FCleanLine.assign(line);
        std::erase(FCleanLine, '\0');
        line = FCleanLine;
        // The line now lives in FCleanLine, so the end of the readable memory has to move with it;
        // the old hi belongs to another buffer.
        hi = line.data() + line.size();
    }
    line = TrimIRCText(line);
    if (line.empty())
        return;
    std::string_view text = line;
    if (!IsAscii(line) && !IsValidUtf8(line)) {
        // The repaired text is built apart first, because line may already be a view into
        // FCleanLine. The way through UTF-16 and back yields valid UTF-8.
        std::string clean = Utf16ToUtf8(Utf8ToUtf16(line));
        FCleanLine = std::move(clean);
        line = FCleanLine;
        text = TrimIRCText(line);
        hi = line.data() + line.size();
    }
    ParseIRCLineHead(text, FHead, hi);
    Dispatch(FHead, line, hi, disconnect);
}

// Code 0 stands for an ERROR line, other codes for numeric replies, which only raise
// OnServerError. An ERROR that mentions closing or shutdown, in any case, ends the session here,
// before the socket reports it.
void TKEZIRCCli::ServerError(int code, std::string_view text)
{
    if (!FShuttingDown && OnServerError)
        OnServerError(this, code, text);
    if (code != 0)
        return;
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    if (lower.find("closing") == std::string::npos && lower.find("shutdown") == std::string::npos)
        return;
    if (!FShuttingDown && OnDisconnecting)
        OnDisconnecting(this, "Server shutdown.", true);
    // Set after OnDisconnecting, which would otherwise be held back, and before OnDisconnected, so
    // that handlers of later lines see the session as over.
    FShuttingDown = true;
    RaiseDisconnected();
}

// (Inlined into the line loops: it runs for every line.)
__attribute__((always_inline)) inline void TKEZIRCCli::Dispatch(const TKEZIRCLineHead& m, std::string_view line, const char* hi,
                                                                 bool& disconnect)
{
    // Taken once, so a handler that disconnects in the middle of a line does not change the
    // choices that use sd. The places that read FShuttingDown again notice such a change.
    const bool sd = FShuttingDown;
    const bool haveChannel = !m.Channel.empty();
    const bool haveNick = !m.Nick.empty();
    // Events carry names; the line carries nicknames (see EncodeIRCNick).
    const std::string_view nick = DecodedNick(m.Nick, FNickBuf);

    // Most lines are messages: they are told apart before the other kinds.
    if (m.Kind == ircPrivmsg) [[likely]] {
        if (!sd) {
            if (haveChannel && OnChannelMessage)
                OnChannelMessage(this, m.Channel, nick, m.User, m.UserHost, m.Trailing);
            else if (OnPrivateMessage && IsOwnNick(m.FirstParam()))
                OnPrivateMessage(this, nick, m.User, m.UserHost, m.Trailing);
        }
    } else switch (m.Kind) {
    case ircNumeric: {
        const int code = m.Numeric;
        if (code == 1) {
            FWelcomed = true;
            // The welcome is addressed to the nickname the server gave us,
            // which may differ from the one asked for (shortened, say).
            const std::string_view rest = m.Rest;
            // For a rest of "bob :Welcome" the target is "bob". It is stored before the welcome
            // events, so their handlers already get the right name from Nickname().
            const std::string_view target = rest.substr(0, rest.find(' '));
            if (!target.empty() && target.front() != ':')
                StoreNickname(target);
            if (!sd && OnWelcomeMessage)
                OnWelcomeMessage(this, m.Trailing);
            if (!sd && OnServerWelcome)
                OnServerWelcome(this);
        } else if (code == 332) {
            if (!sd && OnChannelTopic)
                OnChannelTopic(this, m.Channel, m.Trailing, false);
        } else if (code == 353) {
            if (!sd && OnChannelNames) {
                // A long list comes in several 353 lines, and each adds its names to FNames until
                // 366 closes the list. Only the words added now are decoded: decoding a name twice
                // could change it.
                const size_t from = FNames.size();
                SplitIRCWords(m.Trailing, FNames, hi);
                for (size_t i = from; i < FNames.size(); ++i)
                    if (FNames[i].find('^') != std::string::npos) [[unlikely]]
                        FNames[i] = DecodeIRCNick(FNames[i]);
            }
        } else if (code == 366) {
            if (!sd && OnChannelNames) {
                // The list is handed over and emptied afterwards, keeping its
                // room for the next one.
                struct TClear {
                    // Emptied by a destructor, so the list is cleared even when the handler throws
                    // and its names cannot turn up in the next channel's list.
                    std::vector<std::string>& Names;
                    ~TClear() { Names.clear(); }
                } clear{FNames};
                OnChannelNames(this, m.Channel, FNames);
            }
        } else if (code == 433) {
            if (!sd && OnNickInUse)
                OnNickInUse(this, disconnect);
        }
        // Codes 464 and 465 lie in this range and raise both events, OnServerError first. Its
        // handler may have disconnected, which is why the flag is read again below.
        if (code >= 437 && code <= 502)
            ServerError(code, m.Trailing);
        if ((code == 431 || code == 432 || code == 436 || code == 464 || code == 465) && !FShuttingDown &&
            OnRegistrationFailed)
            OnRegistrationFailed(this, code, m.Trailing, disconnect);
        break;
    }
    case ircPing:
        // Answered at once, and nothing else happens for this line.
        SendCommand("PONG", m.Rest);
        return;
    case ircPrivmsg:
        break;
    case ircNotice:
        // A notice goes to the first event that fits and has a handler. OnServerNotice gets what
        // is left, including a private notice when OnPrivateNotice is not set.
        if (haveChannel && haveNick && OnChannelNotice)
            OnChannelNotice(this, m.Channel, nick, m.User, m.UserHost, m.Trailing);
        else if (haveChannel && !haveNick && OnServerChannelNotice)
            OnServerChannelNotice(this, m.Channel, m.Trailing);
        else if (!haveChannel && haveNick && OnPrivateNotice && IsOwnNick(m.FirstParam()))
            OnPrivateNotice(this, nick, m.User, m.UserHost, m.Trailing, disconnect);
        else if (OnServerNotice)
            OnServerNotice(this, m.Trailing, disconnect);
        break;
    case ircJoin: {
        if (sd)
            break;
        // The comparison needs the nickname as it came over the wire; nick is already decoded and
        // would not match a name with encoded characters.
        const auto& ev = IsOwnNick(m.Nick) ? OnJoinedChannel : OnUserJoinedChannel;
        if (ev)
            ev(this, m.Channel, nick, m.User, m.UserHost);
        break;
    }
    case ircPart: {
        if (sd)
            break;
        const auto& ev = IsOwnNick(m.Nick) ? OnLeftChannel : OnUserLeftChannel;
        if (ev)
            ev(this, m.Channel, nick, m.User, m.UserHost, m.Trailing);
        break;
    }
    case ircQuit:
        if (OnUserQuit)
            OnUserQuit(this, nick, m.User, m.UserHost, m.Trailing);
        break;
    case ircKick:
        // The two names use separate buffers because both views have to be valid during the same
        // call.
        if (OnUserKicked)
            OnUserKicked(this, m.Channel, DecodedNick(m.Kicked, FKickedBuf), m.User, m.UserHost, m.Trailing);
        break;
    case ircTopic:
        if (!sd && OnChannelTopic)
            OnChannelTopic(this, m.Channel, m.Trailing, true);
        break;
    case ircError:
        if (FWelcomed) {
            ServerError(0, m.Trailing);
            break;
        }
        // Refused before the welcome: the registration failed, whatever the
        // text says (a server may send a wrong password or a ban only this
        // way, and its "Closing link" is no shutdown of the server).
        if (!sd && OnServerError)
            OnServerError(this, 0, m.Trailing);
        if (!sd && OnRegistrationFailed)
            OnRegistrationFailed(this, 0, m.Trailing, disconnect);
        break;
    case ircNick:
        // Our own nickname changed (the server's answer to NICK, or its own
        // doing): the new one tells our messages and joins from now on.
        if (IsOwnNick(m.Nick)) {
            // This nick hides the decoded one above and is in wire form, as StoreNickname expects.
            // The new name may come as ":rob" or as plain "rob"; the second case is read from the
            // first word of the rest.
            std::string_view nick = m.Trailing;
            if (nick.empty()) {
                const std::string_view rest = m.Rest;
                nick = rest.substr(0, rest.find(' '));
            }
            if (!nick.empty())
                StoreNickname(nick);
        }
        break;
    case ircOther:
        break;
    }

    // Raised after the particular events for every kind but PING, with nicknames still encoded.
    // The flag is read afresh, so a line that ended the session does not get here.
    if (!FShuttingDown && OnMessage)
        OnMessage(this, line);
}

} // namespace zul
