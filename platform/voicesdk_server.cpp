// The voice server library: virtual servers on UDP sockets, their channels
// and the clients connected to them.
#include "platform/voicesdk.h"
#include "platform/voicesdk_internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <memory>
#include <sys/time.h>

namespace zul {
namespace {

using namespace voicesdk;

// A token bucket: rate tokens a second, at most burst kept.
struct TBucket {
    // Negative marks a bucket that has not been used: the first Take fills it to burst, so a new
    // source or client starts with its full allowance.
    double tokens = -1;
    int64_t last = 0;
    bool Take(double rate, double burst, int64_t now)
    {
        if (tokens < 0)
            tokens = burst;
        // Refills by the milliseconds elapsed: at rate 10, a gap of 250 ms adds 2.5 tokens.
        // Fractions are kept between calls, and the cap stops a long silence from saving up more
        // than burst.
        tokens = std::min(burst, tokens + double(now - last) * rate / 1000.0);
        // Moves on even when the call is refused. The time up to now is already in tokens, so
        // leaving last behind would credit it twice.
        last = now;
        if (tokens < 1)
            return false;
        tokens -= 1;
        return true;
    }
};

// Limits. Before admission a source may send a few requests a second and the
// server answers a bounded number of them in all; an admitted client may
// send voice at a little more than the 50 frames a second it needs.
constexpr double kSourceRate = 10, kSourceBurst = 20;
// Spent from one bucket per virtual server, TVirtualServer::answers, whatever source the hello
// came from.
constexpr double kAnswerRate = 400, kAnswerBurst = 200;
constexpr double kVoiceRate = 60, kVoiceBurst = 30;
// Bounds TVirtualServer::sources, the state a virtual server keeps for senders that have not been
// admitted.
constexpr size_t kMaxSources = 4096;
// The age at which OnConnect stops accepting a cookie, measured from the time that OnHello put in
// it.
constexpr int64_t kCookieLifeMs = 30000;

// An admitted client. OnConnect creates it and DropClient erases it. It lives by value in a
// std::map, so a pointer from ClientOf stays good while other clients come and go, but not past
// its own erasure.
struct TServerClient {
    anyID id = 0;
    TBucket voice;
    // Random, chosen at admission. Later packets must carry it and come from addr to be matched to
    // this client.
    uint64_t token = 0;
    // Taken from the connect request, so that OnConnect can tell a resent request from a new one.
    uint64_t nonce = 0;
    TAddress addr;
    std::string nickname;
    uint64_t channel = 0;
    // In NowMs time. The packet handlers refresh it, and OnTick drops the client once it is more
    // than kTimeoutMs old.
    int64_t lastSeen = 0;
    // 0 or 1: the last talk status announced to the channel.
    int talk = 0;
};

// rec is the part that is sent to clients. The password stays outside it, so a client learns from
// rec.hasPassword only that there is one.
struct TServerChannel {
    TChannelRecord rec;
    std::string password;
    bool semiPermanent = false;
};

// Changes set on a channel (or on channel 0 for a new one) before a flush.
struct TPendingChannel {
    // Keyed by flag, so setting the same flag again before the flush replaces the earlier value.
    std::map<int, std::string> texts;
    std::map<int, int> numbers;
    bool Empty() const { return texts.empty() && numbers.empty(); }
};

struct TVirtualServer {
    uint64_t id = 0;
    // Owned by the server but not closed by a destructor: StopServer has to hand it to the loop's
    // CloseSocket.
    int fd = -1;
    unsigned int port = 0;
    std::string ip, name, keyPair, welcome, password;
    unsigned int maxClients = 0;
    std::map<uint64_t, TServerChannel> channels;
    std::map<uint64_t, TPendingChannel> pending;  // key 0: the channel being made
    std::map<int, std::string> pendingVars;
    // Starts at 2 because 1 is the default channel and 0 stands for no channel or the root. It
    // only counts up, so the id of a deleted channel is not given out again.
    uint64_t nextChannelId = 2;
    std::map<anyID, TServerClient> clients;
    anyID nextClientId = 1;
    // 32 random bytes made with the server, so a cookie from another virtual server does not pass
    // here.
    std::string cookieSecret;
    std::map<std::string, TBucket> sources;  // by source address (no port)
    TBucket answers;
};

// The address part of a source, without its port.
std::string SourceKey(const TAddress &a)
{
    // Leaving out the port makes all ports of one address share a bucket. IPv4 keys are 4 bytes
    // and IPv6 keys 16, so the two kinds cannot collide in the map.
    if (a.addr.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&a.addr);
        return std::string(reinterpret_cast<const char *>(&v4->sin_addr), sizeof v4->sin_addr);
    }
    const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&a.addr);
    return std::string(reinterpret_cast<const char *>(&v6->sin6_addr), sizeof v6->sin6_addr);
}

// The cookie of a source address at a time: only who receives at that
// address learns it, and the server keeps nothing for it.
std::string CookieOf(const TVirtualServer &vs, const TAddress &from, uint64_t time)
{
    // Covers the whole socket address, port included, unlike SourceKey: a request from another
    // port of the same host needs a cookie of its own.
    std::string data(reinterpret_cast<const char *>(&from.addr), from.len);
    data.append(reinterpret_cast<const char *>(&time), sizeof time);
    return Hmac(vs.cookieSecret, data);
}

// Spends one token of the source's bucket, creating the bucket at first sight. False means the
// datagram is to be dropped without an answer.
bool SourceAllowed(TVirtualServer &vs, const TAddress &from, int64_t now)
{
    const std::string key = SourceKey(from);
    auto it = vs.sources.find(key);
    if (it == vs.sources.end()) {
        // The sweep runs only when a newcomer meets a full table. Forgetting a bucket after 5 s
        // loses nothing: at 10 tokens a second, an empty one is back at its burst of 20 after 2 s,
        // which is what a new bucket starts with.
        if (vs.sources.size() >= kMaxSources) {
            // Forget sources that have been quiet for a while; when all are
            // busy, newcomers wait.
            for (auto i = vs.sources.begin(); i != vs.sources.end();)
                i = now - i->second.last > 5000 ? vs.sources.erase(i) : std::next(i);
            if (vs.sources.size() >= kMaxSources)
                return false;
        }
        it = vs.sources.emplace(key, TBucket{}).first;
    }
    return it->second.Take(kSourceRate, kSourceBurst, now);
}

// The state shared by the API functions and the loop's callbacks. lock is declared before loop
// because loop keeps a reference to it, so the mutex is built first and destroyed last.
struct TServerLib {
    std::mutex lock;
    TLibraryLoop loop{lock};
    ServerLibFunctions callbacks{};
    int logTypes = 0;
    int verbosity = LogLevel_INFO;
    std::map<uint64_t, std::unique_ptr<TVirtualServer>> servers;
    uint64_t nextServerId = 1;
};

// A function-local static is built on first use, and the language makes that safe between threads.
TServerLib &Lib()
{
    static TServerLib lib;
    return lib;
}

// The level is the index into the table, so the order of the names matters. Levels outside 0 to 5
// read as INFO.
const char *LevelName(int level)
{
    static const char *names[] = {"CRITICAL", "ERROR", "WARNING", "DEBUG", "INFO", "DEVEL"};
    return level >= 0 && level <= 5 ? names[level] : "INFO";
}

std::string TimeText()
{
    // Local time with microseconds. tm counts years from 1900 and months from 0, hence the two
    // additions in the format call.
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    tm parts{};
    ::localtime_r(&tv.tv_sec, &parts);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<long>(tv.tv_usec));
    return buf;
}

// Queues a log line for the user-logging callback (lock held).
void Log(TServerLib &lib, int level, const std::string &channel, uint64_t serverId, const std::string &message)
{
    // Higher numbers are more detailed, so a level above the verbosity is dropped here, before any
    // text is built.
    if (!(lib.logTypes & LogType_USERLOGGING) || level > lib.verbosity || !lib.callbacks.onUserLoggingMessageEvent)
        return;
    // Copied so that the queued call keeps this function even if lib.callbacks is replaced or
    // cleared before it runs.
    auto callback = lib.callbacks.onUserLoggingMessageEvent;
    std::string time = TimeText();
    // Fields are joined with bars, as in "time|INFO|VirtualServer|1|virtual server stopped".
    std::string complete = time + "|" + LevelName(level) + "|" + channel + "|" + std::to_string(serverId) + "|" +
                           message;
    // Capturing by value copies the strings behind the reference parameters. The caller's strings
    // may be gone when the queued call runs.
    lib.loop.Queue([=] {
        callback(message.c_str(), level, channel.c_str(), serverId, time.c_str(), complete.c_str());
    });
}

bool ValidName(const std::string &name)
{
    // The length is counted in bytes, so a name in a multi-byte encoding reaches the limit with
    // fewer characters.
    if (name.empty() || name.size() > kMaxName)
        return false;
    // The cast keeps bytes of 128 and above, as in UTF-8 text, from counting as negative and being
    // refused as control characters.
    return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

const char kKeyPairPrefix[] = "ZVKP1:";

// Four random 64-bit values give 16 hex digits each, so the text is the prefix plus 64 digits, the
// form ValidKeyPair accepts.
std::string NewKeyPair()
{
    static const char hex[] = "0123456789abcdef";
    std::string pair = kKeyPairPrefix;
    for (int i = 0; i < 4; ++i) {
        uint64_t r = RandomU64();
        for (int j = 0; j < 16; ++j, r >>= 4)
            pair += hex[r & 15];
    }
    return pair;
}

bool ValidKeyPair(const std::string &pair)
{
    // sizeof counts the closing zero, hence the minus one: 6 characters of prefix and 64 digits
    // make 70 in all.
    const size_t prefix = sizeof kKeyPairPrefix - 1;
    if (pair.size() != prefix + 64 || pair.compare(0, prefix, kKeyPairPrefix) != 0)
        return false;
    // Accepts upper-case digits too, though NewKeyPair writes lower case.
    return std::all_of(pair.begin() + prefix, pair.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Null for an unknown id. The pointer belongs to lib.servers and is good only while the lock is
// held, since StopServer may destroy the server afterwards.
TVirtualServer *FindServer(TServerLib &lib, uint64_t id)
{
    auto it = lib.servers.find(id);
    return it == lib.servers.end() ? nullptr : it->second.get();
}

// Never waits: with MSG_DONTWAIT, a datagram that does not fit in the socket's buffer is lost
// instead of holding up the caller, and the result is not looked at.
void SendTo(const TVirtualServer &vs, const TAddress &to, const TWriter &w)
{
    ::sendto(vs.fd, w.Data().data(), w.Data().size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to.addr),
             to.len);
}

// The default of 0 leaves nobody out, because OnConnect does not give out id 0.
void SendAll(const TVirtualServer &vs, const TWriter &w, anyID except = 0)
{
    for (const auto &[id, c] : vs.clients)
        if (id != except)
            SendTo(vs, c.addr, w);
}

// One packet kind serves for entering, moving and leaving: OnConnect passes 0 as the old channel
// and DropClient 0 as the new one. The message is cut to kMaxText bytes.
TWriter MovedPacket(const TServerClient &c, uint64_t from, uint64_t to, int visibility, const std::string &msg)
{
    TWriter w(pkMoved);
    w.U16(c.id).Text(c.nickname).U64(from).U64(to).I32(visibility).Text(msg.substr(0, kMaxText));
    return w;
}

// Tells the clients of a channel that a talking client stopped there.
void EndTalk(TVirtualServer &vs, TServerClient &c)
{
    // Listeners are picked by c.channel, so this has to run before the client's channel changes or
    // its entry is erased.
    if (!c.talk)
        return;
    c.talk = 0;
    TWriter w(pkTalkStatus);
    w.U16(c.id).U8(0);
    for (const auto &[id, other] : vs.clients)
        if (id != c.id && other.channel == c.channel)
            SendTo(vs, other.addr, w);
}

void MoveClient(TVirtualServer &vs, TServerClient &c, uint64_t to, const std::string &msg)
{
    const uint64_t from = c.channel;
    // Done while c.channel is still the old one, so that the listeners left behind hear that the
    // talking ended.
    EndTalk(vs, c);
    c.channel = to;
    SendAll(vs, MovedPacket(c, from, to, RETAIN_VISIBILITY, msg));
}

void DropClient(TServerLib &lib, TVirtualServer &vs, anyID id, const std::string &msg)
{
    auto it = vs.clients.find(id);
    if (it == vs.clients.end())
        return;
    // A copy, because the packet and the log line below still need the client's data after the
    // entry is erased.
    TServerClient c = it->second;
    EndTalk(vs, it->second);
    // Erased before the announcement, so the leaving client is not among those told. Pointers and
    // references to the entry are dead from here on, and callers must not use them again.
    vs.clients.erase(it);
    SendAll(vs, MovedPacket(c, c.channel, 0, LEAVE_VISIBILITY, msg));
    Log(lib, LogLevel_INFO, "VirtualServer", vs.id,
        "client '" + c.nickname + "'(id:" + std::to_string(c.id) + ") left: " + msg);
}

TServerClient *ClientOf(TVirtualServer &vs, const TAddress &from, uint64_t token)
{
    // Both must match: a token arriving from another address or port finds nobody. The search is
    // linear, over at most the 256 clients that createVirtualServer permits.
    for (auto &[id, c] : vs.clients)
        if (c.token == token && c.addr == from)
            return &c;
    return nullptr;
}

uint64_t FindPath(const TVirtualServer &vs, const std::vector<std::string> &path)
{
    // Starts at the root, 0, and goes down one level for each name. With "Games" as channel 2
    // under the root and "Chess" as 5 under it, the path Games, Chess gives 5, while Chess alone
    // gives 0. NameInUse keeps sibling names unique, so a level has at most one match.
    uint64_t parent = 0;
    for (const std::string &name : path) {
        uint64_t found = 0;
        for (const auto &[id, ch] : vs.channels)
            if (ch.rec.parent == parent && ch.rec.name == name)
                found = id;
        if (!found)
            return 0;
        parent = found;
    }
    return parent;
}

// The answer to a connection: the client's id and channel, and the whole
// server as it stands.
TWriter WelcomePacket(const TVirtualServer &vs, const TServerClient &c)
{
    TWriter w(pkWelcome);
    // The nonce ties the answer to the client's request, and the token is what its later packets
    // must carry.
    w.U64(c.nonce).U64(c.token).U16(c.id).U64(c.channel).Text(vs.welcome);
    w.U16(static_cast<uint16_t>(vs.channels.size()));
    // Goes in order of id. A parent must exist before its child is created and ids only grow, so
    // parents come before their children.
    for (const auto &[cid, ch] : vs.channels)
        w.Channel(ch.rec);
    w.U16(static_cast<uint16_t>(vs.clients.size()));
    for (const auto &[oid, o] : vs.clients)
        w.U16(o.id).Text(o.nickname).U64(o.channel);
    return w;
}

// First step of the handshake: returns a cookie that the client must send back in its connect
// request.
void OnHello(TVirtualServer &vs, const TAddress &from, TReader &r, size_t size)
{
    const uint64_t nonce = r.U64();
    r.SkipRest();
    // size is the whole datagram, and whatever follows the nonce is skipped, so a hello can be
    // padded up to kMinHello. The bucket is asked last, so malformed hellos do not use up answers.
    if (!r.Ok() || size < kMinHello || !vs.answers.Take(kAnswerRate, kAnswerBurst, NowMs()))
        return;
    const uint64_t time = static_cast<uint64_t>(NowMs());
    TWriter w(pkCookie);
    // The time goes along in the clear because the server does not remember it. OnConnect
    // recomputes the cookie from the time it gets back, so an altered time no longer fits.
    w.U64(nonce).U64(time).Fixed(CookieOf(vs, from, time).data(), kMacSize);
    SendTo(vs, from, w);
}

// Second step of the handshake. The checks go from silent drops, for malformed requests and bad
// cookies, to answered rejections, and only then is a client created.
void OnConnect(TServerLib &lib, TVirtualServer &vs, const TAddress &from, TReader &r)
{
    const uint64_t nonce = r.U64();
    const uint64_t cookieTime = r.U64();
    const std::string cookie = r.Fixed(kMacSize);
    const std::string identity = r.Text(kMaxText);
    const std::string nickname = r.Text(kMaxName);
    const std::string serverProof = r.Fixed(kMacSize);
    const size_t depth = r.U8();
    std::vector<std::string> path;
    // Reads no more than kMaxPathDepth names whatever the packet claims; a larger depth is then
    // refused below.
    for (size_t i = 0; i < depth && i < kMaxPathDepth; ++i)
        path.push_back(r.Text(kMaxName));
    const std::string channelProof = r.Fixed(kMacSize);
    if (depth > kMaxPathDepth || !r.Done())
        return;
    // Without a fresh cookie of this address nothing is answered or kept.
    const int64_t now = NowMs();
    // A cookie made at 100000 is accepted up to 130000 and refused at 130001. The time is checked
    // first, so the cookie is computed only for requests that are recent.
    if (static_cast<int64_t>(cookieTime) > now || now - static_cast<int64_t>(cookieTime) > kCookieLifeMs ||
        !SameSecret(cookie, CookieOf(vs, from, cookieTime)))
        return;
    // Password proofs are computed over this cookie and nonce, so a proof made for one connection
    // attempt does not fit another.
    std::string challenge = cookie;
    challenge.append(reinterpret_cast<const char *>(&nonce), sizeof nonce);

    // Has to come before the checks below: if the welcome was lost, the client asks again and must
    // get its existing id and token, not a second entry or a rejection because the server is now
    // full.
    for (auto &[id, c] : vs.clients)
        if (c.addr == from && c.nonce == nonce) {
            // A repeat of a request already answered.
            c.lastSeen = now;
            SendTo(vs, from, WelcomePacket(vs, c));
            return;
        }

    auto reject = [&](unsigned int error) {
        TWriter w(pkReject);
        w.U64(nonce).U32(error);
        SendTo(vs, from, w);
    };
    if (identity.empty())
        return reject(ERROR_identity_invalid);
    if (!ValidName(nickname))
        return reject(ERROR_client_nickname_invalid);
    // An empty server password lets everyone in. The label "server" keeps this proof distinct from
    // those for "channel" and "move".
    if (!vs.password.empty() && !SameSecret(serverProof, PasswordProof(vs.password, "server", challenge)))
        return reject(ERROR_server_invalid_password);
    // The fixed bound leaves at least one 16-bit id free, so the search for an id below comes to
    // an end.
    if (vs.clients.size() >= vs.maxClients || vs.clients.size() >= 0xFFFE)
        return reject(ERROR_server_maxclients_reached);

    uint64_t channel = path.empty() ? 0 : FindPath(vs, path);
    // FindPath returned an existing id, so the lookup with [] adds nothing. Unlike a wrong server
    // password, an unknown path or a wrong channel password is no error: the client lands in the
    // default channel, 1.
    if (channel && !vs.channels[channel].password.empty() &&
        !SameSecret(channelProof, PasswordProof(vs.channels[channel].password, "channel", challenge)))
        channel = 0;
    if (!channel)
        channel = 1;

    TServerClient c;
    // Counts on from the last id given, so a freed id is not reused at once. After 65535 the
    // counter wraps to 0, which is skipped, as are ids still in use.
    while (c.id == 0) {
        anyID candidate = vs.nextClientId++;
        if (candidate != 0 && !vs.clients.count(candidate))
            c.id = candidate;
    }
    c.token = RandomU64();
    c.nonce = nonce;
    c.addr = from;
    c.nickname = nickname;
    c.channel = channel;
    c.lastSeen = NowMs();
    // Stored before the welcome is built, so that the newcomer finds itself in the client list.
    vs.clients[c.id] = c;

    SendTo(vs, from, WelcomePacket(vs, c));
    // The newcomer is left out because its welcome already shows it in its channel.
    SendAll(vs, MovedPacket(c, 0, channel, ENTER_VISIBILITY, ""), c.id);
    Log(lib, LogLevel_INFO, "VirtualServer", vs.id,
        "client '" + nickname + "'(id:" + std::to_string(c.id) + ") connected");
}

// Passes a frame on, undecoded, to the other clients of the sender's channel, stamped with the
// sender's id.
void OnVoice(TVirtualServer &vs, TServerClient &c, TReader &r)
{
    const uint32_t seq = r.U32();
    const uint8_t codec = r.U8();
    const std::string frame = r.Bytes(kMaxVoice);
    // Codecs 0 to 2 are the same range that setChannelVariableAsInt accepts for a channel.
    if (!r.Done() || codec > 2 || frame.empty())
        return;
    const int64_t now = NowMs();
    // Set before the rate check, so a client whose frames are being dropped for coming too fast
    // does not time out as well.
    c.lastSeen = now;
    if (!c.voice.Take(kVoiceRate, kVoiceBurst, now) || c.channel == 0)
        return;
    TWriter w(pkVoiceData);
    w.U16(c.id).U32(seq).U8(codec).Bytes(frame);
    // One system call for all the channel's listeners.
    static thread_local std::vector<mmsghdr> msgs;
    static thread_local std::vector<iovec> iov;
    msgs.clear();
    iov.clear();
    // Needed for correctness, not only speed: each message points at its element of iov, and
    // growing the vector would move the elements and leave those pointers dangling.
    iov.reserve(vs.clients.size());
    for (auto &[id, other] : vs.clients)
        if (id != c.id && other.channel == c.channel) {
            // All messages share the bytes of w, which outlives the sending loop. iovec has no
            // const form, and sending only reads them.
            iov.push_back({const_cast<uint8_t *>(w.Data().data()), w.Data().size()});
            mmsghdr m{};
            m.msg_hdr.msg_name = &other.addr.addr;
            m.msg_hdr.msg_namelen = other.addr.len;
            m.msg_hdr.msg_iov = &iov.back();
            m.msg_hdr.msg_iovlen = 1;
            msgs.push_back(m);
        }
    // The system may take only part of the batch: if it sends 3 of 5, the next call starts at
    // index 3 with the remaining 2. When it takes none, the rest of the frame's copies are
    // dropped.
    for (size_t sent = 0; sent < msgs.size();) {
        const int n = ::sendmmsg(vs.fd, msgs.data() + sent, static_cast<unsigned int>(msgs.size() - sent),
                                 MSG_DONTWAIT);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
}

void OnDatagram(TServerLib &lib, TVirtualServer &vs, const TAddress &from, const uint8_t *data, size_t size)
{
    TReader r(data, size);
    if (!r.Ok())
        return;
    if (r.Kind() == pkHello || r.Kind() == pkConnect) {
        // Only hello and connect spend the source's tokens, so clients behind one address share
        // that allowance for joining but not for their voice.
        if (!SourceAllowed(vs, from, NowMs()))
            return;
        if (r.Kind() == pkHello)
            return OnHello(vs, from, r, size);
        return OnConnect(lib, vs, from, r);
    }

    const uint64_t token = r.U64();
    // Packets with an unknown token, or from the wrong address, get no answer at all.
    TServerClient *c = r.Ok() ? ClientOf(vs, from, token) : nullptr;
    if (!c)
        return;
    switch (r.Kind()) {
    case pkVoice:
        OnVoice(vs, *c, r);
        break;
    case pkMove: {
        const uint64_t channel = r.U64();
        const std::string proof = r.Fixed(kMacSize);
        if (!r.Done())
            return;
        c->lastSeen = NowMs();
        auto it = vs.channels.find(channel);
        unsigned int error = ERROR_ok;
        if (it == vs.channels.end())
            error = ERROR_channel_invalid_id;
        else if (!it->second.password.empty()) {
            // The proof covers the client's token and the channel id, so it holds for this client
            // and this channel only and needs no extra round trip for a challenge.
            std::string challenge(reinterpret_cast<const char *>(&token), sizeof token);
            challenge.append(reinterpret_cast<const char *>(&channel), sizeof channel);
            if (!SameSecret(proof, PasswordProof(it->second.password, "move", challenge)))
                error = ERROR_channel_invalid_password;
        }
        // A refusal goes to the asking client alone, and its channel stays as it was.
        if (error) {
            TWriter w(pkFailed);
            w.U32(error);
            SendTo(vs, from, w);
        } else if (channel != c->channel) {
            // The mover learns of its success from the same packet as everyone else, since
            // MoveClient leaves nobody out.
            MoveClient(vs, *c, channel, "");
        }
        break;
    }
    case pkTalk: {
        const int status = r.U8();
        if (!r.Done() || status > 1)
            return;
        c->lastSeen = NowMs();
        // A repeated status refreshes lastSeen but is not passed on.
        if (status == c->talk)
            return;
        c->talk = status;
        TWriter w(pkTalkStatus);
        w.U16(c->id).U8(static_cast<uint8_t>(status));
        for (const auto &[id, other] : vs.clients)
            if (id != c->id && other.channel == c->channel)
                SendTo(vs, other.addr, w);
        break;
    }
    case pkPing:
        if (!r.Done())
            return;
        c->lastSeen = NowMs();
        SendTo(vs, from, TWriter(pkPong));
        break;
    case pkBye: {
        const std::string message = r.Text(kMaxText);
        if (!r.Done())
            return;
        // The client's entry is gone after this call, so c must not be touched again.
        DropClient(lib, vs, c->id, message);
        break;
    }
    default:
        break;
    }
}

void CollectFds(std::vector<int> &fds)
{
    for (const auto &[id, vs] : Lib().servers)
        fds.push_back(vs->fd);
}

void OnReadable(int fd)
{
    TServerLib &lib = Lib();
    TVirtualServer *vs = nullptr;
    // The socket is looked up anew on each call, so one whose server has been stopped in the
    // meantime finds no match and is ignored.
    for (const auto &[id, s] : lib.servers)
        if (s->fd == fd)
            vs = s.get();
    if (!vs)
        return;
    // Larger than any UDP payload, so a datagram is not cut short.
    static thread_local std::vector<uint8_t> buf(65536);
    // Takes at most 256 datagrams in one call, so a busy socket cannot keep the others waiting.
    // What is left stays in the socket for a later call.
    for (int i = 0; i < 256; ++i) {
        TAddress from;
        // recvfrom reads this as the space available and overwrites it with the real length, so it
        // has to be set afresh for each datagram.
        from.len = sizeof from.addr;
        ssize_t n = ::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from.addr),
                               &from.len);
        if (n < 0)
            break;
        OnDatagram(lib, *vs, from, buf.data(), static_cast<size_t>(n));
    }
}

void OnTick()
{
    TServerLib &lib = Lib();
    const int64_t now = NowMs();
    for (auto &[sid, vs] : lib.servers) {
        // Ids are collected first because DropClient erases from the map that the search walks
        // through.
        std::vector<anyID> lost;
        for (const auto &[id, c] : vs->clients)
            if (now - c.lastSeen > kTimeoutMs)
                lost.push_back(id);
        for (anyID id : lost) {
            TWriter w(pkKicked);
            w.Text("connection lost");
            // Sent before DropClient, which erases the address along with the client.
            SendTo(*vs, vs->clients[id].addr, w);
            DropClient(lib, *vs, id, "connection lost");
        }
    }
}

// Stops a virtual server: its clients are told and its socket is closed.
void StopServer(TServerLib &lib, std::unique_lock<std::mutex> &held, uint64_t id)
{
    // The id must exist, as the iterator is used unchecked. Both callers make sure of that.
    auto it = lib.servers.find(id);
    // Taken out of the map but kept alive to the end of this function: FindServer and CollectFds
    // no longer find it, while its clients and socket are still needed for the farewell.
    std::unique_ptr<TVirtualServer> vs = std::move(it->second);
    lib.servers.erase(it);
    TWriter w(pkKicked);
    w.Text("server stopped");
    SendAll(*vs, w);
    Log(lib, LogLevel_INFO, "VirtualServer", id, "virtual server stopped");
    lib.loop.CloseSocket(vs->fd, held);
}

TChannelRecord &ApplyChannel(TServerChannel &ch, const TPendingChannel &p)
{
    // Changes only what was staged. Value ranges were checked at staging, but the callers must
    // still check the resulting name.
    for (const auto &[flag, text] : p.texts) {
        if (flag == CHANNEL_NAME)
            ch.rec.name = text;
        else if (flag == CHANNEL_PASSWORD) {
            ch.password = text;
            // Kept in step with the password: staging an empty one opens the channel again.
            ch.rec.hasPassword = !text.empty();
        }
    }
    for (const auto &[flag, value] : p.numbers) {
        if (flag == CHANNEL_CODEC)
            ch.rec.codec = value;
        else if (flag == CHANNEL_CODEC_QUALITY)
            ch.rec.quality = value;
        else if (flag == CHANNEL_FLAG_SEMI_PERMANENT)
            ch.semiPermanent = value != 0;
    }
    return ch.rec;
}

// Names need to be unique only among channels of the same parent. except leaves out the channel
// being renamed; creation passes 0, which no channel has.
bool NameInUse(const TVirtualServer &vs, uint64_t parent, const std::string &name, uint64_t except)
{
    for (const auto &[id, ch] : vs.channels)
        if (id != except && ch.rec.parent == parent && ch.rec.name == name)
            return true;
    return false;
}

// Runs work on the virtual server under the library's lock: its result, or
// ERROR_server_invalid_id when there is no such server.
template <typename F>
unsigned int WithServer(uint64_t serverID, F work)
{
    // std::mutex is not recursive, so work must not call an API function that takes the lock
    // again.
    std::lock_guard lock(Lib().lock);
    TVirtualServer *vs = FindServer(Lib(), serverID);
    return vs ? work(*vs) : static_cast<unsigned int>(ERROR_server_invalid_id);
}

// Reads one value of a running virtual server into result.
template <typename T, typename F>
unsigned int ReadServer(uint64_t serverID, T *result, F read)
{
    if (!result)
        return ERROR_parameter_invalid;
    // result is written only when the server exists; on an error it keeps its old value.
    return WithServer(serverID, [&](TVirtualServer &vs) -> unsigned int {
        *result = read(vs);
        return ERROR_ok;
    });
}

// Stages a change of a channel (channel 0: the one being made).
template <class TChange>
unsigned int StageChange(uint64_t serverID, uint64_t channelID, TChange change)
{
    return WithServer(serverID, [&](TVirtualServer &vs) -> unsigned int {
        if (channelID != 0 && !vs.channels.count(channelID))
            return ERROR_channel_invalid_id;
        // The first change creates the entry. Clients see nothing of it until the matching flush.
        change(vs.pending[channelID]);
        return ERROR_ok;
    });
}

} // namespace

unsigned int ts3server_initServerLib(const ServerLibFunctions *functionPointers, int usedLogTypes,
                                     const char * /*logFileFolder*/)
{
    if (!functionPointers)
        return ERROR_parameter_invalid;
    TServerLib &lib = Lib();
    std::unique_lock lock(lib.lock);
    // Initialisation is counted: only the first user installs the loop's callbacks and resets the
    // verbosity, and they are in place before AddUser.
    const bool first = lib.loop.Users() == 0;
    if (first) {
        lib.verbosity = LogLevel_INFO;
        lib.loop.CollectFds = CollectFds;
        lib.loop.OnReadable = OnReadable;
        lib.loop.OnTick = OnTick;
    }
    unsigned int error = lib.loop.AddUser(lock);
    if (error != ERROR_ok)
        return error;
    // Every successful call replaces these for the whole library, so the latest caller's callbacks
    // are the ones in force.
    lib.callbacks = *functionPointers;
    lib.logTypes = usedLogTypes;
    if (first)
        Log(lib, LogLevel_INFO, "ServerLibPriv", 0, "Server library initialized");
    return ERROR_ok;
}

unsigned int ts3server_destroyServerLib()
{
    TServerLib &lib = Lib();
    std::unique_lock lock(lib.lock);
    bool last = false;
    unsigned int error = lib.loop.DropUser(last);
    // Earlier users only lower the count. The servers stop when the last one leaves.
    if (error != ERROR_ok || !last)
        return error;
    // StopServer erases the entry, so the loop takes the first one anew each time.
    while (!lib.servers.empty())
        StopServer(lib, lock, lib.servers.begin()->first);
    // The loop shares this lock, so it is given up for Stop and taken again to change the
    // callbacks.
    lock.unlock();
    lib.loop.Stop();
    lock.lock();
    // Cleared only after the servers are stopped, since Log needs the callback to queue their last
    // lines.
    lib.callbacks = {};
    return ERROR_ok;
}

unsigned int ts3server_getServerLibVersion(char **result)
{
    return LibraryVersion(Lib().lock, Lib().loop, result);
}

unsigned int ts3server_setLogVerbosity(int logVerbosity)
{
    if (logVerbosity < LogLevel_CRITICAL || logVerbosity > LogLevel_DEVEL)
        return ERROR_parameter_invalid;
    std::lock_guard lock(Lib().lock);
    // The first initialisation resets the verbosity to INFO, so this has to be called after it.
    if (Lib().loop.Users() == 0)
        return ERROR_lib_not_initialized;
    Lib().verbosity = logVerbosity;
    return ERROR_ok;
}

unsigned int ts3server_createVirtualServer(unsigned int serverPort, const char *serverIp, const char *serverName,
                                           const char *serverKeyPair, unsigned int serverMaxClients,
                                           uint64_t *result)
{
    if (!result || !serverIp || !serverName || serverPort > 65535 || serverMaxClients == 0 ||
        serverMaxClients > 256 || std::string_view(serverName).size() > kMaxText)
        return ERROR_parameter_invalid;
    TServerLib &lib = Lib();
    std::lock_guard lock(lib.lock);
    if (lib.loop.Users() == 0)
        return ERROR_lib_not_initialized;

    std::string keyPair = serverKeyPair ? serverKeyPair : "";
    // Null and empty both ask for a new pair, which can be read back with getVirtualServerKeyPair.
    if (keyPair.empty())
        keyPair = NewKeyPair();
    else if (!ValidKeyPair(keyPair))
        return ERROR_server_invalid_keypair;

    TAddress address;
    // Both pointers view the same storage. The text is tried as IPv4 first, then as IPv6; a host
    // name is neither and is refused.
    auto *v4 = reinterpret_cast<sockaddr_in *>(&address.addr);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&address.addr);
    if (::inet_pton(AF_INET, serverIp, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(serverPort));
        address.len = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, serverIp, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(serverPort));
        address.len = sizeof(sockaddr_in6);
    } else {
        return ERROR_server_invalid_address;
    }
    int fd = ::socket(address.addr.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return ERROR_server_bind_failed;
    // No server owns the socket yet, so a failure here must close it by hand.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address.addr), address.len) != 0) {
        ::close(fd);
        return ERROR_server_bind_failed;
    }

    // Port 0: the system chooses one.
    if (serverPort == 0) {
        // Reads the chosen port back, so that getVirtualServerPort and the log show the real
        // number instead of 0.
        TAddress bound;
        bound.len = sizeof bound.addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound.addr), &bound.len) == 0)
            serverPort = ntohs(bound.addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in *>(&bound.addr)->sin_port
                                                                : reinterpret_cast<sockaddr_in6 *>(&bound.addr)->sin6_port);
    }

    auto vs = std::make_unique<TVirtualServer>();
    // Ids start at 1, which leaves 0 free to end the list from getVirtualServerList.
    vs->id = lib.nextServerId++;
    vs->fd = fd;
    vs->port = serverPort;
    vs->ip = serverIp;
    vs->name = serverName;
    vs->keyPair = keyPair;
    for (int i = 0; i < 4; ++i) {
        const uint64_t r = RandomU64();
        vs->cookieSecret.append(reinterpret_cast<const char *>(&r), sizeof r);
    }
    vs->maxClients = serverMaxClients;
    // Channel 1 exists as long as the server does: channelDelete refuses it, and OnConnect and
    // forced deletions rely on it as the place to put clients.
    TServerChannel def;
    def.rec.id = 1;
    def.rec.name = "Default Channel";
    vs->channels[1] = def;
    *result = vs->id;
    Log(lib, LogLevel_INFO, "VirtualServer", vs->id,
        "listening on " + vs->ip + ":" + std::to_string(serverPort) + ", max clients " +
            std::to_string(serverMaxClients));
    // std::move is only a cast, so vs->id is still readable here. vs is null once the assignment
    // is done, which is why the log line comes first.
    lib.servers[vs->id] = std::move(vs);
    lib.loop.Wake();
    return ERROR_ok;
}

unsigned int ts3server_getVirtualServerKeyPair(uint64_t serverID, char **result)
{
    return ReadServer(serverID, result, [](const TVirtualServer &vs) { return DupText(vs.keyPair); });
}

unsigned int ts3server_getVirtualServerPort(uint64_t serverID, unsigned int *result)
{
    return ReadServer(serverID, result, [](const TVirtualServer &vs) { return vs.port; });
}

unsigned int ts3server_stopVirtualServer(uint64_t serverID)
{
    TServerLib &lib = Lib();
    std::unique_lock lock(lib.lock);
    // StopServer does not check the id itself.
    if (!FindServer(lib, serverID))
        return ERROR_server_invalid_id;
    StopServer(lib, lock, serverID);
    return ERROR_ok;
}

unsigned int ts3server_getVirtualServerList(uint64_t **result)
{
    if (!result)
        return ERROR_parameter_invalid;
    TServerLib &lib = Lib();
    std::lock_guard lock(lib.lock);
    if (lib.loop.Users() == 0)
        return ERROR_lib_not_initialized;
    // One slot more than there are servers, for the closing 0: three servers take four slots, and
    // none gives a list holding just 0. The caller owns the memory.
    auto *list = static_cast<uint64_t *>(std::malloc((lib.servers.size() + 1) * sizeof(uint64_t)));
    if (!list)
        return ERROR_undefined;
    size_t i = 0;
    for (const auto &[id, vs] : lib.servers)
        list[i++] = id;
    list[i] = 0;
    *result = list;
    return ERROR_ok;
}

unsigned int ts3server_setChannelVariableAsString(uint64_t serverID, uint64_t channelID, int flag, const char *value)
{
    // Only the length is checked here. Whether a name is usable and free is decided at the flush.
    if (!value || (flag != CHANNEL_NAME && flag != CHANNEL_PASSWORD) || std::string_view(value).size() > kMaxText)
        return ERROR_parameter_invalid;
    return StageChange(serverID, channelID, [&](TPendingChannel &pending) { pending.texts[flag] = value; });
}

unsigned int ts3server_setChannelVariableAsInt(uint64_t serverID, uint64_t channelID, int flag, int value)
{
    const bool valid = (flag == CHANNEL_CODEC && value >= 0 && value <= 2) ||
                       (flag == CHANNEL_CODEC_QUALITY && value >= 0 && value <= 10) ||
                       (flag == CHANNEL_FLAG_SEMI_PERMANENT && (value == 0 || value == 1));
    if (!valid)
        return ERROR_parameter_invalid;
    return StageChange(serverID, channelID, [&](TPendingChannel &pending) { pending.numbers[flag] = value; });
}

unsigned int ts3server_flushChannelCreation(uint64_t serverID, uint64_t channelParentID, uint64_t *result)
{
    if (!result)
        return ERROR_parameter_invalid;
    std::lock_guard lock(Lib().lock);
    TVirtualServer *vs = FindServer(Lib(), serverID);
    if (!vs)
        return ERROR_server_invalid_id;
    // The staged values are taken before the checks below, so a refused creation discards them and
    // the caller has to set them again.
    TPendingChannel p = std::move(vs->pending[0]);
    vs->pending.erase(0);
    if (channelParentID != 0 && !vs->channels.count(channelParentID))
        return ERROR_channel_invalid_id;
    TServerChannel ch;
    ch.rec.parent = channelParentID;
    ApplyChannel(ch, p);
    if (!ValidName(ch.rec.name))
        return ERROR_parameter_invalid;
    if (NameInUse(*vs, channelParentID, ch.rec.name, 0))
        return ERROR_channel_name_inuse;
    if (vs->channels.size() >= kMaxChannels)
        return ERROR_channel_limit_reached;
    // Taken after all the checks, so a refused creation uses up no id.
    ch.rec.id = vs->nextChannelId++;
    vs->channels[ch.rec.id] = ch;
    *result = ch.rec.id;
    TWriter w(pkChannel);
    w.Channel(ch.rec);
    SendAll(*vs, w);
    return ERROR_ok;
}

unsigned int ts3server_flushChannelVariable(uint64_t serverID, uint64_t channelID)
{
    std::lock_guard lock(Lib().lock);
    TVirtualServer *vs = FindServer(Lib(), serverID);
    if (!vs)
        return ERROR_server_invalid_id;
    auto it = vs->channels.find(channelID);
    if (it == vs->channels.end())
        return ERROR_channel_invalid_id;
    TPendingChannel p = std::move(vs->pending[channelID]);
    vs->pending.erase(channelID);
    // Works on a copy, so a refused change leaves the channel as it was. The staged values are
    // gone either way.
    TServerChannel changed = it->second;
    ApplyChannel(changed, p);
    if (!ValidName(changed.rec.name))
        return ERROR_parameter_invalid;
    if (NameInUse(*vs, changed.rec.parent, changed.rec.name, channelID))
        return ERROR_channel_name_inuse;
    // A new password matters only for later joins and moves; clients already in the channel stay.
    it->second = changed;
    TWriter w(pkChannel);
    w.Channel(changed.rec);
    SendAll(*vs, w);
    return ERROR_ok;
}

unsigned int ts3server_channelDelete(uint64_t serverID, uint64_t channelID, int force)
{
    TServerLib &lib = Lib();
    std::lock_guard lock(lib.lock);
    TVirtualServer *vs = FindServer(lib, serverID);
    if (!vs)
        return ERROR_server_invalid_id;
    if (!vs->channels.count(channelID))
        return ERROR_channel_invalid_id;
    if (channelID == 1)
        return ERROR_channel_is_default;
    // The channel and every channel below it, children before parents.
    std::vector<uint64_t> doomed{channelID};
    // Walks the list while it grows, by index because push_back may move the elements. With 3 and
    // 4 under 2, and 5 under 3, it goes from 2 to 2, 3, 4 and then 2, 3, 4, 5, which is reversed
    // to 5, 4, 3, 2.
    for (size_t i = 0; i < doomed.size(); ++i)
        for (const auto &[id, ch] : vs->channels)
            if (ch.rec.parent == doomed[i])
                doomed.push_back(id);
    std::reverse(doomed.begin(), doomed.end());
    // Looks at all clients before moving any, so a refusal changes nothing.
    for (const auto &[id, c] : vs->clients)
        if (std::find(doomed.begin(), doomed.end(), c.channel) != doomed.end() && !force)
            return ERROR_channel_not_empty;
    // Clients are moved before the channels go, so none is ever in a channel that no longer
    // exists, and EndTalk can still reach the old listeners.
    for (auto &[id, c] : vs->clients)
        if (std::find(doomed.begin(), doomed.end(), c.channel) != doomed.end())
            MoveClient(*vs, c, 1, "channel deleted");
    for (uint64_t id : doomed) {
        vs->channels.erase(id);
        // Staged changes go with their channel.
        vs->pending.erase(id);
        TWriter w(pkChannelGone);
        w.U64(id);
        SendAll(*vs, w);
    }
    return ERROR_ok;
}

unsigned int ts3server_setVirtualServerVariableAsString(uint64_t serverID, int flag, const char *value)
{
    if (!value || (flag != VIRTUALSERVER_WELCOMEMESSAGE && flag != VIRTUALSERVER_PASSWORD) ||
        std::string_view(value).size() > kMaxText)
        return ERROR_parameter_invalid;
    std::lock_guard lock(Lib().lock);
    TVirtualServer *vs = FindServer(Lib(), serverID);
    if (!vs)
        return ERROR_server_invalid_id;
    vs->pendingVars[flag] = value;
    return ERROR_ok;
}

unsigned int ts3server_flushVirtualServerVariable(uint64_t serverID)
{
    std::lock_guard lock(Lib().lock);
    TVirtualServer *vs = FindServer(Lib(), serverID);
    if (!vs)
        return ERROR_server_invalid_id;
    // Staging admits only two flags, so whatever is not the password is the welcome message. Both
    // are read when a client connects, so those already admitted notice nothing.
    for (const auto &[flag, value] : vs->pendingVars)
        (flag == VIRTUALSERVER_PASSWORD ? vs->password : vs->welcome) = value;
    vs->pendingVars.clear();
    return ERROR_ok;
}

} // namespace zul
