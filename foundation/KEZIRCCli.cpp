#include "foundation/KEZIRCCli.h"

#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstring>

namespace zul {

namespace {

bool IsTrimChar(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsTrimChar(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsTrimChar(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view SkipBlanks(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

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

TKEZIRCMessage ParseIRCLine(std::string_view line)
{
    TKEZIRCMessage m;
    const char* p = line.data();
    const char* e = p + line.size();
    auto sv = [](const char* a, const char* b) { return std::string_view(a, static_cast<size_t>(b - a)); };
    auto wordEnd = [&e](const char* q) {
        while (q < e && *q != ' ')
            ++q;
        return q;
    };
    auto skipBlanks = [&e](const char* q) {
        while (q < e && *q == ' ')
            ++q;
        return q;
    };
    while (p < e && IsTrimChar(*p))
        ++p;
    while (e > p && IsTrimChar(e[-1]))
        --e;

    if (p < e && *p == ':') {
        const char* pe = wordEnd(p);
        m.Prefix = Trim(sv(p + 1, pe));
        p = pe < e ? pe + 1 : e;
        const size_t bang = m.Prefix.find('!');
        if (bang != std::string_view::npos) {
            m.Nick = m.Prefix.substr(0, bang);
            const std::string_view rest = m.Prefix.substr(bang + 1);
            const size_t at = rest.find('@');
            m.User = rest.substr(0, at);
            if (at != std::string_view::npos)
                m.UserHost = rest.substr(at + 1);
        }
    }
    p = skipBlanks(p);
    const char* ce = wordEnd(p);
    m.Command = sv(p, ce);
    p = skipBlanks(ce < e ? ce + 1 : e);
    m.Rest = sv(p, e);

    while (p < e) {
        if (*p == ':') {
            m.Trailing = sv(p + 1, e);
            m.HasTrailing = true;
            break;
        }
        const char* we = m.ParamCount == TKEZIRCMessage::kMaxParams - 1 ? e : wordEnd(p);
        m.Params[m.ParamCount++] = sv(p, we);
        p = skipBlanks(we);
    }

    const std::string_view c = m.Command;
    if (c.size() == 3 && c[0] >= '0' && c[0] <= '9' && c[1] >= '0' && c[1] <= '9' && c[2] >= '0' && c[2] <= '9') {
        m.Numeric = (c[0] - '0') * 100 + (c[1] - '0') * 10 + (c[2] - '0');
        if (m.ParamCount > 0) {
            m.Target = m.Params[0];
            std::copy(m.Params + 1, m.Params + m.ParamCount, m.Params);
            --m.ParamCount;
        }
    }

    for (int i = 0; i < m.ParamCount; ++i) {
        if (!m.Params[i].empty() && m.Params[i].front() == '#') {
            m.Channel = m.Params[i].substr(1);
            if (i + 1 < m.ParamCount && IEquals(c, "KICK"))
                m.Kicked = m.Params[i + 1];
            break;
        }
    }
    if (m.HasTrailing && !m.Trailing.empty() && IEquals(c, "JOIN"))
        m.Channel = m.Trailing.front() == '#' ? m.Trailing.substr(1) : m.Trailing;
    return m;
}

// ---- TKEZIRCCli ----

TKEZIRCCli::TKEZIRCCli() : TKEZTcpCli(-1, true, tpNormal, 1024)
{
    TKEZTcpCli::OnConnecting = [this](TKEZTcpCli*, TTcpClient*) { HandleConnecting(); };
    TKEZTcpCli::OnConnect = [this](TKEZTcpCli*, TTcpClient*) { HandleConnect(); };
    TKEZTcpCli::OnDisconnecting = [this](TKEZTcpCli*, TTcpClient*) { HandleDisconnecting(); };
    TKEZTcpCli::OnDisconnect = [this](TKEZTcpCli*, TTcpClient*) { HandleDisconnect(); };
    TKEZTcpCli::OnRead = [this](TKEZTcpCli*, TTcpClient* s, TKEZSocketBuffer*, bool& disconnect) {
        HandleRead(s, disconnect);
    };
    FInput.resize(16384);
}

TKEZIRCCli::~TKEZIRCCli()
{
    Shutdown();
}

std::string TKEZIRCCli::Nickname() const
{
    std::lock_guard lock(FNickLock);
    return FNickname;
}

void TKEZIRCCli::SetNickname(const std::string& value)
{
    {
        std::lock_guard lock(FNickLock);
        FNickname = value;
    }
    if (Connected())
        SendCommand("NICK", value);
}

bool TKEZIRCCli::IsOwnNick(std::string_view nick) const
{
    std::lock_guard lock(FNickLock);
    return IEquals(nick, FNickname);
}

bool TKEZIRCCli::Connect()
{
    FShuttingDown = false;
    return TKEZTcpCli::Connect();
}

void TKEZIRCCli::Disconnect(const std::string& reason)
{
    FShuttingDown = true;
    if (OnDisconnecting)
        OnDisconnecting(this, reason, false);
    SendCommand("QUIT", reason.empty() ? std::string() : ":" + reason);
    TKEZTcpCli::Disconnect();
}

bool TKEZIRCCli::SendCommand(const std::string& command, const std::string& params)
{
    if (!Connected())
        return false;
    std::string text;
    text.reserve(command.size() + params.size() + 1);
    text.append(command).append(" ").append(params);
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
    const std::string_view t = Trim(text);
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

void TKEZIRCCli::SendChannelMessage(const std::string& channel, const std::string& msg)
{
    SendCommand("PRIVMSG", fmt::sprintf("#%s :%s", channel, msg));
}

void TKEZIRCCli::SendUserMessage(const std::string& user, const std::string& msg)
{
    SendCommand("PRIVMSG", fmt::sprintf("%s :%s", user, msg));
}

void TKEZIRCCli::SendChannelNotice(const std::string& channel, const std::string& notice)
{
    SendCommand("NOTICE", fmt::sprintf("#%s :%s", channel, notice));
}

void TKEZIRCCli::SendUserNotice(const std::string& user, const std::string& notice)
{
    SendCommand("NOTICE", fmt::sprintf("%s :%s", user, notice));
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
    FShuttingDown = false;
    FDisconnectedRaised = false;
    FWelcomed = false;
    FInputLen = 0;
    FInputHasNul = false;
    FDiscarding = false;
    FNames.clear();
    if (OnConnecting)
        OnConnecting(this);
}

void TKEZIRCCli::HandleConnect()
{
    if (!FPassword.empty())
        SendCommand("PASS", ":" + FPassword);
    SendCommand("NICK", Nickname());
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
    FInputHasNul = false;
    RaiseDisconnected();
}

void TKEZIRCCli::RaiseDisconnected()
{
    if (!FDisconnectedRaised.exchange(true) && OnDisconnected)
        OnDisconnected(this);
}

// ---- reading ----

void TKEZIRCCli::HandleRead(TTcpClient* socket, bool& disconnect)
{
    constexpr size_t kChunk = 8192;
    if (FInput.size() < FInputLen + kChunk)
        FInput.resize(FInputLen + kChunk);
    const int n = socket->ReceiveBuf(FInput.data() + FInputLen, static_cast<int>(kChunk));
    if (n <= 0) {
        // Closed by the server or broken: the automatic switches decide
        // what follows.
        disconnect = true;
        return;
    }
    if (ProcessInput(nullptr, static_cast<size_t>(n))) {
        disconnect = true;
        SetAutoConnectRetry(false);
        SetAutoReconnect(false);
    }
}

bool TKEZIRCCli::ProcessInput(const char* data, size_t size)
{
    if (data) {
        if (FInput.size() < FInputLen + size)
            FInput.resize(FInputLen + size);
        std::memcpy(FInput.data() + FInputLen, data, size);
    }
    if (!FInputHasNul)
        FInputHasNul = std::memchr(FInput.data() + FInputLen, 0, size) != nullptr;
    FInputLen += size;

    bool disconnect = false;
    char* b = FInput.data();
    size_t start = 0;
    while (start < FInputLen && !disconnect) {
        const char* lf = static_cast<const char*>(std::memchr(b + start, '\n', FInputLen - start));
        if (!lf)
            break;
        const size_t end = static_cast<size_t>(lf - b);
        if (FDiscarding)
            FDiscarding = false;  // the end of an overlong line
        else
            HandleLine(std::string_view(b + start, end - start), disconnect);
        start = end + 1;
    }
    size_t remaining = disconnect ? 0 : FInputLen - start;
    if (remaining > kMaxLineLength) {
        FDiscarding = true;
        remaining = 0;
    }
    if (remaining > 0 && start > 0)
        std::memmove(b, b + start, remaining);
    FInputLen = remaining;
    if (remaining == 0)
        FInputHasNul = false;
    return disconnect;
}

void TKEZIRCCli::HandleLine(std::string_view line, bool& disconnect)
{
    if (FInputHasNul && std::memchr(line.data(), 0, line.size())) {
        FCleanLine.assign(line);
        std::erase(FCleanLine, '\0');
        line = FCleanLine;
    }
    line = Trim(line);
    if (line.empty())
        return;
    if (!IsAscii(line) && !IsValidUtf8(line)) {
        std::string clean = Utf16ToUtf8(Utf8ToUtf16(line));
        FCleanLine = std::move(clean);
        line = FCleanLine;
    }
    Dispatch(ParseIRCLine(line), line, disconnect);
}

const std::string& TKEZIRCCli::Arg(int i, std::string_view v)
{
    FArgs[i].assign(v.data(), v.size());
    return FArgs[i];
}

void TKEZIRCCli::ServerError(int code, std::string_view text)
{
    if (!FShuttingDown && OnServerError)
        OnServerError(this, code, Arg(0, text));
    if (code != 0)
        return;
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    if (lower.find("closing") == std::string::npos && lower.find("shutdown") == std::string::npos)
        return;
    if (!FShuttingDown && OnDisconnecting)
        OnDisconnecting(this, "Server shutdown.", true);
    FShuttingDown = true;
    RaiseDisconnected();
}

void TKEZIRCCli::Dispatch(const TKEZIRCMessage& m, std::string_view line, bool& disconnect)
{
    const bool sd = FShuttingDown;
    const std::string_view cmd = m.Command;
    const bool haveChannel = !m.Channel.empty();
    const bool haveNick = !m.Nick.empty();

    if (m.Numeric >= 0) {
        const int code = m.Numeric;
        if (code == 1) {
            FWelcomed = true;
            if (!sd && OnWelcomeMessage)
                OnWelcomeMessage(this, Arg(0, m.Trailing));
            if (!sd && OnServerWelcome)
                OnServerWelcome(this);
        } else if (code == 332) {
            if (!sd && OnChannelTopic)
                OnChannelTopic(this, Arg(0, m.Channel), Arg(1, m.Trailing), false);
        } else if (code == 353) {
            if (!sd && OnChannelNames) {
                std::string_view t = m.Trailing;
                while (!(t = SkipBlanks(t)).empty()) {
                    const size_t e = t.find(' ');
                    FNames.emplace_back(Trim(t.substr(0, e)));
                    t = e == std::string_view::npos ? std::string_view() : t.substr(e);
                }
            }
        } else if (code == 366) {
            if (!sd && OnChannelNames) {
                std::vector<std::string> names;
                names.swap(FNames);
                OnChannelNames(this, Arg(0, m.Channel), names);
            }
        } else if (code == 433) {
            if (!sd && OnNickInUse)
                OnNickInUse(this, disconnect);
        }
        if (code >= 437 && code <= 502)
            ServerError(code, m.Trailing);
        if ((code == 431 || code == 432 || code == 436 || code == 464 || code == 465) && !FShuttingDown &&
            OnRegistrationFailed)
            OnRegistrationFailed(this, code, Arg(0, m.Trailing), disconnect);
    } else if (IEquals(cmd, "PING")) {
        // Answered at once, and nothing else happens for this line.
        SendCommand("PONG", std::string(m.Rest));
        return;
    } else if (IEquals(cmd, "PRIVMSG")) {
        if (!sd) {
            if (haveChannel && OnChannelMessage)
                OnChannelMessage(this, Arg(0, m.Channel), Arg(1, m.Nick), Arg(2, m.User), Arg(3, m.UserHost),
                                 Arg(4, m.Trailing));
            else if (OnPrivateMessage && IsOwnNick(m.FirstParam()))
                OnPrivateMessage(this, Arg(1, m.Nick), Arg(2, m.User), Arg(3, m.UserHost), Arg(4, m.Trailing));
        }
    } else if (IEquals(cmd, "NOTICE")) {
        if (haveChannel && haveNick && OnChannelNotice)
            OnChannelNotice(this, Arg(0, m.Channel), Arg(1, m.Nick), Arg(2, m.User), Arg(3, m.UserHost),
                            Arg(4, m.Trailing));
        else if (haveChannel && !haveNick && OnServerChannelNotice)
            OnServerChannelNotice(this, Arg(0, m.Channel), Arg(4, m.Trailing));
        else if (!haveChannel && haveNick && OnPrivateNotice && IsOwnNick(m.FirstParam()))
            OnPrivateNotice(this, Arg(1, m.Nick), Arg(2, m.User), Arg(3, m.UserHost), Arg(4, m.Trailing), disconnect);
        else if (OnServerNotice)
            OnServerNotice(this, Arg(4, m.Trailing), disconnect);
    } else if (IEquals(cmd, "JOIN")) {
        const auto& ev = IsOwnNick(m.Nick) ? OnJoinedChannel : OnUserJoinedChannel;
        if (!sd && ev)
            ev(this, Arg(0, m.Channel), Arg(1, m.Nick), Arg(2, m.User), Arg(3, m.UserHost));
    } else if (IEquals(cmd, "PART")) {
        const auto& ev = IsOwnNick(m.Nick) ? OnLeftChannel : OnUserLeftChannel;
        if (!sd && ev)
            ev(this, Arg(0, m.Channel), Arg(1, m.Nick), Arg(2, m.User), Arg(3, m.UserHost), Arg(4, m.Trailing));
    } else if (IEquals(cmd, "QUIT")) {
        if (OnUserQuit)
            OnUserQuit(this, Arg(1, m.Nick), Arg(2, m.User), Arg(3, m.UserHost), Arg(4, m.Trailing));
    } else if (IEquals(cmd, "KICK")) {
        if (OnUserKicked)
            OnUserKicked(this, Arg(0, m.Channel), Arg(1, m.Kicked), Arg(2, m.User), Arg(3, m.UserHost),
                         Arg(4, m.Trailing));
    } else if (IEquals(cmd, "TOPIC")) {
        if (!sd && OnChannelTopic)
            OnChannelTopic(this, Arg(0, m.Channel), Arg(1, m.Trailing), true);
    } else if (IEquals(cmd, "ERROR")) {
        ServerError(0, m.Trailing);
        // Refused before the welcome: the registration failed (a server
        // may send a wrong password only this way).
        if (!FWelcomed && !FShuttingDown && OnRegistrationFailed)
            OnRegistrationFailed(this, 0, Arg(0, m.Trailing), disconnect);
    }

    if (!FShuttingDown && OnMessage)
        OnMessage(this, Arg(5, line));
}

} // namespace zul
