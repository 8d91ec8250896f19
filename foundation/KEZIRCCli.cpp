#include "foundation/KEZIRCCli.h"

#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// Bit i set where p[i] == c, for the 16 bytes at p.
inline unsigned Hits16(const char* p, __m128i pattern)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern)));
}

// The first c in [p, e), or e; [lo, e) may be read, lo <= p. Sixteen bytes
// are looked at in one step, the last ones as the final sixteen of [lo, e).
inline const char* Find(const char* p, const char* e, char c, const char* lo)
{
    const __m128i pattern = _mm_set1_epi8(c);
    while (e - p >= 16) {
        const unsigned hit = Hits16(p, pattern);
        if (hit)
            return p + std::countr_zero(hit);
        p += 16;
    }
    if (p >= e)
        return e;
    if (e - lo >= 16) {
        const char* q = e - 16;
        const unsigned hit = Hits16(q, pattern) >> (p - q);
        return hit ? p + std::countr_zero(hit) : e;
    }
    while (p < e && *p != c)
        ++p;
    return p;
}
#else
// The first c in [p, e), or e. The words of a line are short: eight bytes
// are looked at in one step, without a call.
inline const char* Find(const char* p, const char* e, char c, const char* /*lo*/)
{
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const uint64_t pattern = 0x0101010101010101ull * static_cast<uint8_t>(c);
    while (e - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        w ^= pattern;
        // The high bit of each byte that is now zero.
        const uint64_t hit = ~(((w & kLow7) + kLow7) | w | kLow7);
        if (hit) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(hit) : std::countl_zero(hit);
            return p + bit / 8;
        }
        p += 8;
    }
    while (p < e && *p != c)
        ++p;
    return p;
}

#endif

const char* SkipBlanks(const char* p, const char* e)
{
    while (p < e && *p == ' ')
        ++p;
    return p;
}

// A word of 4 to 8 bytes as one number: its first and its last four bytes,
// each as loaded on a little-endian machine, lower-cased (other bytes change
// too, but never into a letter).
constexpr uint64_t WordKey(std::string_view w)
{
    auto four = [&w](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(static_cast<uint8_t>(w[at + i]) | 0x20) << (8 * i);
        return v;
    };
    return (static_cast<uint64_t>(four(w.size() - 4)) << 32) | four(0);
}

uint64_t LoadWordKey(std::string_view w)
{
    uint32_t lo;
    uint32_t hi;
    std::memcpy(&lo, w.data(), 4);
    std::memcpy(&hi, w.data() + w.size() - 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
    }
    return (static_cast<uint64_t>(hi | 0x20202020u) << 32) | (lo | 0x20202020u);
}

TIRCCommand CommandKind(std::string_view c)
{
    if (c.size() == 3) {
        const bool digits = c[0] >= '0' && c[0] <= '9' && c[1] >= '0' && c[1] <= '9' && c[2] >= '0' && c[2] <= '9';
        return digits ? ircNumeric : ircOther;
    }
    if (c.size() < 4 || c.size() > 7)
        return ircOther;
    const uint64_t k = LoadWordKey(c);
    switch (c.size()) {
    case 4:
        switch (k) {
        case WordKey("PING"): return ircPing;
        case WordKey("JOIN"): return ircJoin;
        case WordKey("PART"): return ircPart;
        case WordKey("QUIT"): return ircQuit;
        case WordKey("KICK"): return ircKick;
        default: return ircOther;
        }
    case 5:
        switch (k) {
        case WordKey("TOPIC"): return ircTopic;
        case WordKey("ERROR"): return ircError;
        default: return ircOther;
        }
    case 6: return k == WordKey("NOTICE") ? ircNotice : ircOther;
    default: return k == WordKey("PRIVMSG") ? ircPrivmsg : ircOther;
    }
}

// Whether the bytes hold a byte above 127.
bool HasHighBytes(const char* p, size_t n)
{
    typedef uint8_t V16 __attribute__((vector_size(16)));
    V16 a = {};
    V16 b = {};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        V16 x;
        V16 y;
        std::memcpy(&x, p + i, 16);
        std::memcpy(&y, p + i + 16, 16);
        a |= x;
        b |= y;
    }
    a |= b;
    uint8_t h = 0;
    for (int k = 0; k < 16; ++k)
        h |= a[k];
    for (; i < n; ++i)
        h |= static_cast<uint8_t>(p[i]);
    return (h & 0x80) != 0;
}

void ParseTrimmed(const char* lo, const char* p, const char* e, TKEZIRCMessage& m);

} // namespace

TKEZIRCMessage ParseIRCLine(std::string_view line)
{
    TKEZIRCMessage m;
    ParseIRCLine(line, m);
    return m;
}

void ParseIRCLine(std::string_view line, TKEZIRCMessage& m)
{
    const char* p = line.data();
    const char* e = p + line.size();
    while (p < e && IsTrimChar(*p))
        ++p;
    while (e > p && IsTrimChar(e[-1]))
        --e;
    ParseTrimmed(line.data(), p, e, m);
}

namespace {

// Parses the line [p, e), which starts and ends with no blank or control
// character; [lo, e) may be read.
void ParseTrimmed(const char* lo, const char* p, const char* e, TKEZIRCMessage& m)
{
    m.Prefix = m.Nick = m.User = m.UserHost = m.Target = m.Trailing = m.Channel = m.Kicked = {};
    m.ParamCount = 0;
    m.HasTrailing = false;
    m.Numeric = -1;
    auto sv = [](const char* a, const char* b) { return std::string_view(a, static_cast<size_t>(b - a)); };

    if (p < e && *p == ':') {
        const char* pe = Find(p, e, ' ', lo);
        m.Prefix = Trim(sv(p + 1, pe));
        p = pe;
        const char* a = m.Prefix.data();
        const char* ae = a + m.Prefix.size();
        const char* bang = Find(a, ae, '!', lo);
        if (bang < ae) {
            m.Nick = sv(a, bang);
            const char* at = Find(bang + 1, ae, '@', lo);
            m.User = sv(bang + 1, at);
            if (at < ae)
                m.UserHost = sv(at + 1, ae);
        }
    }
    p = SkipBlanks(p, e);
    const char* ce = Find(p, e, ' ', lo);
    m.Command = sv(p, ce);
    m.Kind = CommandKind(m.Command);
    p = SkipBlanks(ce, e);
    m.Rest = sv(p, e);

    while (p < e) {
        if (*p == ':') {
            m.Trailing = sv(p + 1, e);
            m.HasTrailing = true;
            break;
        }
        const char* we = m.ParamCount == TKEZIRCMessage::kMaxParams - 1 ? e : Find(p, e, ' ', lo);
        m.Params[m.ParamCount++] = sv(p, we);
        p = SkipBlanks(we, e);
    }

    if (m.Kind == ircNumeric) {
        const std::string_view c = m.Command;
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
            if (i + 1 < m.ParamCount && m.Kind == ircKick)
                m.Kicked = m.Params[i + 1];
            break;
        }
    }
    if (m.HasTrailing && !m.Trailing.empty() && m.Kind == ircJoin)
        m.Channel = m.Trailing.front() == '#' ? m.Trailing.substr(1) : m.Trailing;
}

} // namespace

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

bool TKEZIRCCli::SendCommand(std::string_view command, std::string_view params)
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

void TKEZIRCCli::ScanInput(const char* data, size_t size)
{
#if defined(__SSE2__)
    if (!FInputHasNul && !FInputHasHigh) {
        // Both in one pass: the smallest byte is zero when there is a NUL,
        // and the bytes or-ed together have the high bit of any byte.
        __m128i low = _mm_set1_epi8(1);
        __m128i any = _mm_setzero_si128();
        size_t i = 0;
        for (; i + 32 <= size; i += 32) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
            low = _mm_min_epu8(low, _mm_min_epu8(v, w));
            any = _mm_or_si128(any, _mm_or_si128(v, w));
        }
        bool nul = _mm_movemask_epi8(_mm_cmpeq_epi8(low, _mm_setzero_si128())) != 0;
        bool high = _mm_movemask_epi8(any) != 0;
        for (; i < size; ++i) {
            nul |= data[i] == 0;
            high |= (static_cast<uint8_t>(data[i]) & 0x80) != 0;
        }
        FInputHasNul = nul;
        FInputHasHigh = high;
        return;
    }
#endif
    if (!FInputHasNul)
        FInputHasNul = std::memchr(data, 0, size) != nullptr;
    if (!FInputHasHigh)
        FInputHasHigh = HasHighBytes(data, size);
}

size_t TKEZIRCCli::HandleLines(const char* b, size_t len, bool& disconnect)
{
    size_t start = 0;
    while (start < len && !disconnect) {
        const char* lf = static_cast<const char*>(std::memchr(b + start, '\n', len - start));
        if (!lf)
            break;
        const size_t end = static_cast<size_t>(lf - b);
        if (FDiscarding)
            FDiscarding = false;  // the end of an overlong line
        else
            HandleLine(std::string_view(b + start, end - start), disconnect);
        start = end + 1;
    }
    return start;
}

void TKEZIRCCli::KeepRest(const char* rest, size_t size)
{
    if (size > kMaxLineLength) {
        FDiscarding = true;
        size = 0;
    }
    if (size > 0 && rest != FInput.data()) {
        if (FInput.size() < size)
            FInput.resize(size);
        std::memmove(FInput.data(), rest, size);
    }
    FInputLen = size;
    if (size == 0) {
        FInputHasNul = false;
        FInputHasHigh = false;
    }
}

bool TKEZIRCCli::ProcessInput(const char* data, size_t size)
{
    bool disconnect = false;
    if (!data) {
        // Received straight behind the bytes of the unfinished line.
        ScanInput(FInput.data() + FInputLen, size);
        FInputLen += size;
        const size_t used = HandleLines(FInput.data(), FInputLen, disconnect);
        KeepRest(FInput.data() + used, disconnect ? 0 : FInputLen - used);
        return disconnect;
    }
    ScanInput(data, size);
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
        HandleLines(FInput.data(), FInputLen, disconnect);
        FInputLen = 0;
        data += head;
        size -= head;
    }
    const size_t used = disconnect ? size : HandleLines(data, size, disconnect);
    KeepRest(data + used, disconnect ? 0 : size - used);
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
    if (FInputHasHigh && !IsAscii(line) && !IsValidUtf8(line)) {
        std::string clean = Utf16ToUtf8(Utf8ToUtf16(line));
        FCleanLine = std::move(clean);
        line = FCleanLine;
    }
    const std::string_view text = Trim(line);
    ParseTrimmed(text.data(), text.data(), text.data() + text.size(), FMessage);
    Dispatch(FMessage, line, disconnect);
}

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
    FShuttingDown = true;
    RaiseDisconnected();
}

void TKEZIRCCli::Dispatch(const TKEZIRCMessage& m, std::string_view line, bool& disconnect)
{
    const bool sd = FShuttingDown;
    const bool haveChannel = !m.Channel.empty();
    const bool haveNick = !m.Nick.empty();

    switch (m.Kind) {
    case ircNumeric: {
        const int code = m.Numeric;
        if (code == 1) {
            FWelcomed = true;
            if (!sd && OnWelcomeMessage)
                OnWelcomeMessage(this, m.Trailing);
            if (!sd && OnServerWelcome)
                OnServerWelcome(this);
        } else if (code == 332) {
            if (!sd && OnChannelTopic)
                OnChannelTopic(this, m.Channel, m.Trailing, false);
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
                // The list is handed over and emptied afterwards, keeping its
                // room for the next one.
                struct TClear {
                    std::vector<std::string>& Names;
                    ~TClear() { Names.clear(); }
                } clear{FNames};
                OnChannelNames(this, m.Channel, FNames);
            }
        } else if (code == 433) {
            if (!sd && OnNickInUse)
                OnNickInUse(this, disconnect);
        }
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
        if (!sd) {
            if (haveChannel && OnChannelMessage)
                OnChannelMessage(this, m.Channel, m.Nick, m.User, m.UserHost, m.Trailing);
            else if (OnPrivateMessage && IsOwnNick(m.FirstParam()))
                OnPrivateMessage(this, m.Nick, m.User, m.UserHost, m.Trailing);
        }
        break;
    case ircNotice:
        if (haveChannel && haveNick && OnChannelNotice)
            OnChannelNotice(this, m.Channel, m.Nick, m.User, m.UserHost, m.Trailing);
        else if (haveChannel && !haveNick && OnServerChannelNotice)
            OnServerChannelNotice(this, m.Channel, m.Trailing);
        else if (!haveChannel && haveNick && OnPrivateNotice && IsOwnNick(m.FirstParam()))
            OnPrivateNotice(this, m.Nick, m.User, m.UserHost, m.Trailing, disconnect);
        else if (OnServerNotice)
            OnServerNotice(this, m.Trailing, disconnect);
        break;
    case ircJoin: {
        if (sd)
            break;
        const auto& ev = IsOwnNick(m.Nick) ? OnJoinedChannel : OnUserJoinedChannel;
        if (ev)
            ev(this, m.Channel, m.Nick, m.User, m.UserHost);
        break;
    }
    case ircPart: {
        if (sd)
            break;
        const auto& ev = IsOwnNick(m.Nick) ? OnLeftChannel : OnUserLeftChannel;
        if (ev)
            ev(this, m.Channel, m.Nick, m.User, m.UserHost, m.Trailing);
        break;
    }
    case ircQuit:
        if (OnUserQuit)
            OnUserQuit(this, m.Nick, m.User, m.UserHost, m.Trailing);
        break;
    case ircKick:
        if (OnUserKicked)
            OnUserKicked(this, m.Channel, m.Kicked, m.User, m.UserHost, m.Trailing);
        break;
    case ircTopic:
        if (!sd && OnChannelTopic)
            OnChannelTopic(this, m.Channel, m.Trailing, true);
        break;
    case ircError:
        ServerError(0, m.Trailing);
        // Refused before the welcome: the registration failed (a server
        // may send a wrong password only this way).
        if (!FWelcomed && !FShuttingDown && OnRegistrationFailed)
            OnRegistrationFailed(this, 0, m.Trailing, disconnect);
        break;
    case ircOther:
        break;
    }

    if (!FShuttingDown && OnMessage)
        OnMessage(this, line);
}

} // namespace zul
