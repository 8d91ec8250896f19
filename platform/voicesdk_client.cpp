// The voice client library: server connection handlers with their sound
// devices, voice values and connections to virtual servers.
#include "platform/voicesdk.h"
#include "platform/voicesdk_audio.h"
#include "platform/voicesdk_internal.h"

#include <netdb.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace zul {
namespace {

using namespace voicesdk;

// The name of the mode without a sound server. The id strings below are what the device functions
// hand out and what OpenDevice accepts in this mode, so list, default and open have to use the
// same constants.
const char kNullMode[] = "null";
const char kCaptureName[] = "Null Microphone";
const char kCaptureId[] = "null:capture";
const char kPlaybackName[] = "Null Speakers";
const char kPlaybackId[] = "null:playback";
// Leads each identity made by ts3client_createIdentity; ts3client_startConnection turns away an
// identity that does not begin with it.
const char kIdentityPrefix[] = "ZVID1:";

// OnTick repeats the current handshake packet at this interval, since a datagram may be lost. With
// the 5000 ms limit below, that is at most about 20 sends before the attempt is given up.
constexpr int kConnectRetryMs = 250;
constexpr int kConnectTimeoutMs = 5000;

// What is known of one client on the server, keyed by its id in THandler::clients. Filled from the
// welcome and kept current by OnMoved.
struct TRemoteClient {
    std::string nickname;
    uint64_t channel = 0;
    bool gone = false;  // left; kept until its move callback has run
};

// An open capture device of the sound server: the stream's thread feeds the
// pre-processor, which it alone uses. The stream goes first.
struct TCapture {
    // Members are destroyed in reverse order, so with stream declared last its thread is finished
    // before pre is freed. Swapping the two lines would let the thread process a frame with a dead
    // pre-processor.
    TPreProcessor pre;
    std::unique_ptr<TSoundStream> stream;
};

// The state of one connection handler, guarded by the library's lock. The exceptions are the
// inside of capture, which belongs to the stream's thread, and the mixer, which has its own lock.
struct THandler {
    uint64_t id = 0;
    // Sound. The null mode has no streams: what its microphone hears is told
    // by voicesdk_SetCaptureSpeaking.
    bool captureOpen = false, playbackOpen = false;
    // Null while closed and also while the null device is open, so captureOpen, not this pointer,
    // tells whether a device is open. OnCaptured compares the address to recognise frames of a
    // device that has been replaced.
    std::unique_ptr<TCapture> capture;
    std::unique_ptr<TSoundStream> playback;
    // Shared, because the playback stream's callback and a running OnCaptured hold their own
    // reference and use the mixer without the library's lock.
    std::shared_ptr<TMixer> mixer = std::make_shared<TMixer>();
    // Made by OnCaptured when the first voice frame is sent, and again when the channel's codec or
    // quality differs from the encoder's.
    std::unique_ptr<TSpeexEncoder> encoder;
    // Counts the voice frames sent, not the frames captured, so silence leaves no gap that would
    // look like a loss to the receiver.
    uint32_t voiceSeq = 0;
    std::string captureMode, captureDevice, playbackMode, playbackDevice;
    bool localTest = false;
    // Whether the microphone hears voice, before muting and connection state are considered.
    // OnCaptured sets it for a real device, voicesdk_SetCaptureSpeaking for the null one.
    bool speaking = false;
    int talk = STATUS_NOT_TALKING;  // as last reported for the own client
    int sentTalk = 0;               // as last told to the server
    // The keys here are the whole set the configuration functions accept; an unknown key is
    // refused, not added. Values stay text, and ValuesOf turns them into numbers and flags for
    // each captured frame.
    std::map<std::string, std::string> preProcessor = {
        {"denoise", "true"},     {"vad", "true"},       {"voiceactivation_level", "-10"},
        {"vad_extrabuffersize", "2"}, {"agc", "true"},  {"agc_level", "16000"},
        {"agc_max_gain", "30"},  {"echo_canceling", "false"},
    };
    std::map<std::string, std::string> playbackValues = {{"volume_modifier", "0"}, {"volume_factor_wave", "0"}};
    // The values in force. New ones wait in pendingSelf until ts3client_flushClientSelfUpdates
    // moves them here.
    int inputMuted = 0, inputDeactivated = 0;
    std::map<size_t, int> pendingSelf;
    // Clients whose voice is dropped on arrival. The server is not told, and the set is emptied
    // when the connection ends.
    std::set<anyID> muted;
    // Counts the wave files accepted for playing, on the null device as well.
    int played = 0;
    // Connection.
    int state = STATUS_DISCONNECTED;
    int fd = -1;
    // The nonce is drawn anew for each connection attempt and ties the server's handshake answers
    // to it. The token comes with the welcome and goes into the packets sent afterwards.
    uint64_t nonce = 0, token = 0;
    anyID ownId = 0;
    // The two handshake requests, kept ready for repeating. While connectPacket is empty the hello
    // is sent; once the cookie has come, connectPacket takes its place.
    std::vector<uint8_t> helloPacket, connectPacket;
    std::string identity, nickname, serverPassword, channelPassword;
    std::vector<std::string> path;
    // Times on the NowMs clock: when OnTick sends next (0 means at the next tick), when a
    // connection attempt fails, and when the server was last heard.
    int64_t nextSend = 0, deadline = 0, lastHeard = 0;
    std::map<uint64_t, TChannelRecord> channels;
    std::map<anyID, TRemoteClient> clients;
};

// The one state all handlers share. The loop is built with a reference to lock, so lock has to
// stay declared before it: it is then constructed first and destroyed last.
struct TClientLib {
    std::mutex lock;
    TLibraryLoop loop{lock};
    ClientUIFunctions callbacks{};
    std::map<uint64_t, std::unique_ptr<THandler>> handlers;
    uint64_t nextHandler = 1;
};

// Built on the first call; the language makes that safe when several threads come at once.
TClientLib &Lib()
{
    static TClientLib lib;
    return lib;
}

// The handler, or null with the reason in error (lock held); with
// connected, only one whose connection is established.
THandler *Find(uint64_t id, unsigned int &error, bool connected = false)
{
    TClientLib &lib = Lib();
    // Checked before the lookup, so a call without an initialised library is reported as that and
    // not as a bad handler id.
    if (lib.loop.Users() == 0) {
        error = ERROR_lib_not_initialized;
        return nullptr;
    }
    auto it = lib.handlers.find(id);
    if (it == lib.handlers.end()) {
        error = ERROR_connection_handler_invalid;
        return nullptr;
    }
    if (connected && it->second->state != STATUS_CONNECTION_ESTABLISHED) {
        error = ERROR_not_connected;
        return nullptr;
    }
    return it->second.get();
}

// Takes the library's lock and declares the handler, or returns the error from the surrounding
// function, which must therefore return an unsigned int. The lock lasts to the end of the
// enclosing scope. Its fixed name allows one use per scope and lets the function release it early
// or pass it to EndConnection.
#define ZUL_FIND_HANDLER(h, id, connected)                \
    std::unique_lock lock(Lib().lock);                    \
    unsigned int error_ = ERROR_ok;                       \
    THandler *h = Find(id, error_, connected);            \
    if (!h)                                               \
        return error_;
#define ZUL_HANDLER(h, id) ZUL_FIND_HANDLER(h, id, false)
// The handler of an established connection; ERROR_not_connected otherwise.
#define ZUL_CONNECTED_HANDLER(h, id) ZUL_FIND_HANDLER(h, id, true)

// Reads one value of a handler (with connected, of an established
// connection only) into result.
template <typename T, typename F>
unsigned int ReadHandler(uint64_t id, T *result, bool connected, F read)
{
    if (!result)
        return ERROR_parameter_invalid;
    ZUL_FIND_HANDLER(h, id, connected)
    *result = read(*h);
    return ERROR_ok;
}

// Callbacks are queued, not called, because the lock is held here and the application may call
// back into the library, which takes the same non-recursive mutex. The function pointer and values
// are copied, so the queued call does not depend on the handler still existing.
void QueueStatus(THandler &h, int status, unsigned int error)
{
    auto callback = Lib().callbacks.onConnectStatusChangeEvent;
    if (callback)
        Lib().loop.Queue([callback, id = h.id, status, error] { callback(id, status, error); });
}

void QueueTalk(THandler &h, int status, anyID client)
{
    auto callback = Lib().callbacks.onTalkStatusChangeEvent;
    if (callback)
        Lib().loop.Queue([callback, id = h.id, status, client] { callback(id, status, 0, client); });
}

// Sends without waiting and ignores the result: a datagram that cannot go out now counts as lost
// on the way. Does nothing without a socket, so callers need not check for one.
void Send(const THandler &h, const TWriter &w)
{
    if (h.fd >= 0)
        ::send(h.fd, w.Data().data(), w.Data().size(), MSG_DONTWAIT);
}

// Works out what the microphone gives now and reports a change.
void UpdateTalk(THandler &h)
{
    // The microphone counts as in use when its sound goes somewhere: to the server or, in local
    // test mode, back to the own speakers.
    const bool live = h.state == STATUS_CONNECTION_ESTABLISHED || h.localTest;
    int status = STATUS_NOT_TALKING;
    // Muting does not hide the voice, it changes the status: speaking into an open device while
    // muted gives STATUS_TALKING_WHILE_DISABLED, which the application can use for a hint to the
    // user.
    if (h.speaking && h.captureOpen && live)
        status = h.inputDeactivated || h.inputMuted ? STATUS_TALKING_WHILE_DISABLED : STATUS_TALKING;
    if (status != h.talk) {
        h.talk = status;
        QueueTalk(h, status, h.ownId);
    }
    // The server hears only of real talking on an established connection, so this can change when
    // status does not. If local test mode already has the client talking when the welcome arrives,
    // status stays STATUS_TALKING while sent goes from 0 to 1, and the server is told then.
    const int sent = h.state == STATUS_CONNECTION_ESTABLISHED && status == STATUS_TALKING ? 1 : 0;
    if (sent != h.sentTalk && h.state == STATUS_CONNECTION_ESTABLISHED) {
        TWriter w(pkTalk);
        w.U64(h.token).U8(static_cast<uint8_t>(sent));
        Send(h, w);
    }
    h.sentTalk = sent;
}

// Ends the connection: the socket is closed, the server forgotten and the
// disconnect reported (lock held).
void EndConnection(THandler &h, std::unique_lock<std::mutex> &held, unsigned int error)
{
    // The descriptor is copied and the handler cleared of it first, so from here on Send and
    // CollectFds pass the handler over. The socket itself is closed as the very last step.
    const int fd = h.fd;
    h.fd = -1;
    h.state = STATUS_DISCONNECTED;
    h.ownId = 0;
    h.token = 0;
    h.channels.clear();
    // The mixer outlives the connection. Without this, voice still waiting from the old server's
    // clients would remain in it, and the next server may give the same ids to other people.
    for (const auto &[id, c] : h.clients)
        h.mixer->DropClient(id);
    h.clients.clear();
    h.muted.clear();
    h.connectPacket.clear();
    // The passwords are needed only to build the connection request, so they are not kept longer
    // than the connection.
    h.serverPassword.clear();
    h.channelPassword.clear();
    // Runs after the state has changed, so no talk packet goes to the server just left, but a talk
    // status that ends with the connection is still reported. In local test mode the talking may
    // go on.
    UpdateTalk(h);
    h.sentTalk = 0;
    QueueStatus(h, STATUS_DISCONNECTED, error);
    Lib().loop.CloseSocket(fd, held);
}

// Completes the handshake. Everything is read into local maps first and taken over only after all
// checks, so a damaged or foreign packet leaves the handler as it was.
void OnWelcome(THandler &h, TReader &r)
{
    const uint64_t nonce = r.U64();
    const uint64_t token = r.U64();
    const anyID own = r.U16();
    const uint64_t channel = r.U64();
    r.Text(kMaxText);  // welcome message
    std::map<uint64_t, TChannelRecord> channels;
    // The count comes from the packet; testing r.Ok() as well ends the loop as soon as the data
    // runs out, however large the count claims to be.
    for (size_t i = 0, n = r.U16(); i < n && r.Ok(); ++i) {
        TChannelRecord c = r.Channel();
        channels[c.id] = c;
    }
    std::map<anyID, TRemoteClient> clients;
    for (size_t i = 0, n = r.U16(); i < n && r.Ok(); ++i) {
        anyID id = r.U16();
        TRemoteClient c;
        c.nickname = r.Text(kMaxName);
        c.channel = r.U64();
        clients[id] = c;
    }
    // Rejects a packet that is not read completely, one that answers another attempt, an own id of
    // 0 (0 ends the id lists handed to the application) and an own channel that is not among the
    // channels sent.
    if (!r.Done() || nonce != h.nonce || h.state != STATUS_CONNECTING || own == 0 || !channels.count(channel))
        return;
    h.token = token;
    h.ownId = own;
    h.channels = std::move(channels);
    h.clients = std::move(clients);
    // Creates the own entry if the client list did not hold it, so OnCaptured can find the own
    // channel and its codec.
    h.clients[own].channel = channel;
    h.state = STATUS_CONNECTION_ESTABLISHED;
    h.nextSend = NowMs() + kPingIntervalMs;
    // The application is given the three steps one after the other, although the single welcome
    // packet completes them all at once.
    QueueStatus(h, STATUS_CONNECTED, ERROR_ok);
    QueueStatus(h, STATUS_CONNECTION_ESTABLISHING, ERROR_ok);
    QueueStatus(h, STATUS_CONNECTION_ESTABLISHED, ERROR_ok);
    // The microphone may have been live before the connection was; this reports the talking and
    // tells the server.
    UpdateTalk(h);
}

// The server proved it hears us at our address: the connection request
// goes with its cookie, and passwords only as proofs bound to it.
void OnCookie(THandler &h, TReader &r)
{
    const uint64_t nonce = r.U64();
    const uint64_t time = r.U64();
    const std::string cookie = r.Fixed(kMacSize);
    if (!r.Done() || nonce != h.nonce)
        return;
    // Cookie and nonce together make the proofs below valid for this attempt only; the same
    // password gives different proofs next time. The labels "server" and "channel" keep the two
    // proofs apart even when both passwords are equal.
    std::string challenge = cookie;
    challenge.append(reinterpret_cast<const char *>(&nonce), sizeof nonce);
    TWriter w(pkConnect);
    w.U64(h.nonce).U64(time).Fixed(cookie.data(), kMacSize).Text(h.identity).Text(h.nickname);
    w.Fixed(PasswordProof(h.serverPassword, "server", challenge).data(), kMacSize);
    w.U8(static_cast<uint8_t>(h.path.size()));
    for (const std::string &name : h.path)
        w.Text(name);
    w.Fixed(PasswordProof(h.channelPassword, "channel", challenge).data(), kMacSize);
    // From now on OnTick repeats this packet in place of the hello, and OnDatagram ignores further
    // cookies. The zero below makes it go out at the next tick without waiting for the retry
    // interval.
    h.connectPacket = w.Data();
    h.nextSend = 0;
}

// Handles a client joining, moving or leaving; a target channel of 0 means it left. The entry of a
// leaving client is only marked here and erased by the queued function, so that the application
// can still ask for its nickname inside the move callback.
void OnMoved(THandler &h, TReader &r)
{
    const anyID id = r.U16();
    const std::string nickname = r.Text(kMaxName);
    const uint64_t from = r.U64(), to = r.U64();
    const int visibility = r.I32();
    const std::string message = r.Text(kMaxText);
    if (!r.Done() || id == 0)
        return;
    TRemoteClient &c = h.clients[id];
    c.nickname = nickname;
    c.channel = to;
    c.gone = to == 0;
    if (c.gone)
        h.mixer->DropClient(id);
    auto callback = Lib().callbacks.onClientMoveEvent;
    const uint64_t handler = h.id;
    // Queued even without a callback, because the same function erases the entry. It runs without
    // the lock, so it takes the lock itself after the callback has returned and looks the handler
    // up again by id, as the handler may be gone by then.
    Lib().loop.Queue([=] {
        if (callback)
            callback(handler, id, from, to, visibility, message.c_str());
        if (to != 0)
            return;
        std::lock_guard lock(Lib().lock);
        unsigned int error;
        if (THandler *h2 = Find(handler, error)) {
            auto it = h2->clients.find(id);
            // The id may have come back before the callback ran: a new move with a channel clears
            // gone, and the entry then belongs to a present client and has to stay.
            if (it != h2->clients.end() && it->second.gone)
                h2->clients.erase(it);
        }
    });
}

// Sorts one datagram by connection state. While connecting only the handshake packets count, once
// established only the others, so a repeated welcome cannot reset a running connection.
void OnDatagram(THandler &h, std::unique_lock<std::mutex> &held, const uint8_t *data, size_t size)
{
    TReader r(data, size);
    if (!r.Ok())
        return;
    // Any datagram with a readable head counts as a sign of life, whatever its kind. OnTick ends
    // the connection when this gets older than kTimeoutMs.
    h.lastHeard = NowMs();
    if (h.state == STATUS_CONNECTING) {
        // Only the first cookie is used. A late second one, the answer to a repeated hello, would
        // otherwise rebuild a request that is already on its way.
        if (r.Kind() == pkCookie && h.connectPacket.empty())
            OnCookie(h, r);
        else if (r.Kind() == pkWelcome)
            OnWelcome(h, r);
        else if (r.Kind() == pkReject) {
            // The nonce must match, so a refusal of an earlier attempt does not end this one. A
            // reason of 0 becomes ERROR_connection_failed, since 0 would look like a wanted end to
            // the application.
            const uint64_t nonce = r.U64();
            const unsigned int error = r.U32();
            if (r.Done() && nonce == h.nonce)
                EndConnection(h, held, error ? error : ERROR_connection_failed);
        }
        return;
    }
    if (h.state != STATUS_CONNECTION_ESTABLISHED)
        return;
    switch (r.Kind()) {
    case pkMoved:
        OnMoved(h, r);
        break;
    case pkChannel: {
        TChannelRecord c = r.Channel();
        if (r.Done() && c.id != 0)
            h.channels[c.id] = c;
        break;
    }
    case pkChannelGone: {
        const uint64_t id = r.U64();
        if (r.Done())
            h.channels.erase(id);
        break;
    }
    case pkTalkStatus: {
        const anyID id = r.U16();
        const int status = r.U8();
        // The own talk status is left out because UpdateTalk already reports it locally; values
        // above STATUS_TALKING are dropped.
        if (r.Done() && id != h.ownId && status <= STATUS_TALKING)
            QueueTalk(h, status, id);
        break;
    }
    case pkVoiceData: {
        const anyID id = r.U16();
        const uint32_t seq = r.U32();
        const int codec = r.U8();
        const std::string frame = r.Bytes(kMaxVoice);
        // Voice reaches the mixer only from a known client that is neither muted nor the own one,
        // and only while a playback device is open.
        if (r.Done() && id != h.ownId && !h.muted.count(id) && h.clients.count(id) && h.playbackOpen)
            h.mixer->PushVoice(id, seq, codec, reinterpret_cast<const uint8_t *>(frame.data()), frame.size());
        break;
    }
    case pkKicked:
        EndConnection(h, held, ERROR_connection_lost);
        break;
    default:  // pong, failed requests
        break;
    }
}

// Tells the loop which sockets to wait for; handlers without a connection have -1 and are skipped.
void CollectFds(std::vector<int> &fds)
{
    for (const auto &[id, h] : Lib().handlers)
        if (h->fd >= 0)
            fds.push_back(h->fd);
}

// The loop calls these with the lock held; EndConnection needs the lock as a
// unique_lock, so they adopt it for the call and give it back.
void OnReadable(int fd)
{
    std::unique_lock held(Lib().lock, std::adopt_lock);
    // Larger than any UDP payload, so recv never cuts a datagram short.
    static thread_local std::vector<uint8_t> buf(65536);
    // The limit keeps one busy connection from holding up the others. The handler is looked up
    // again for each datagram, because the previous one may have ended the connection and closed
    // the descriptor.
    for (int i = 0; i < 256; ++i) {
        THandler *h = nullptr;
        for (const auto &[id, candidate] : Lib().handlers)
            if (candidate->fd == fd)
                h = candidate.get();
        if (!h)
            break;
        ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0) {
            // On a connected UDP socket this error means that the server's machine reported the
            // port as closed. During the handshake it is ignored: the requests go on until the
            // deadline, so a server that is just starting can still be reached.
            if (errno == ECONNREFUSED && h->state == STATUS_CONNECTION_ESTABLISHED)
                EndConnection(*h, held, ERROR_connection_lost);
            break;
        }
        OnDatagram(*h, held, buf.data(), static_cast<size_t>(n));
    }
    // Gives the still locked mutex back to the loop. Leaving by return would skip this and unlock
    // a mutex the loop believes it holds, which is why the loop above ends with break.
    held.release();
}

// Does the timed work of each handler: repeats the handshake packet and watches the deadline while
// connecting, sends pings and watches for silence once established.
void OnTick()
{
    std::unique_lock held(Lib().lock, std::adopt_lock);
    const int64_t now = NowMs();
    std::vector<THandler *> handlers;
    for (const auto &[id, h] : Lib().handlers)
        handlers.push_back(h.get());
    for (THandler *h : handlers) {
        if (h->state == STATUS_CONNECTING) {
            if (now > h->deadline)
                EndConnection(*h, held, ERROR_connection_failed);
            else if (now >= h->nextSend) {
                // An empty connectPacket means that no cookie has come yet, so the hello is still
                // the packet to repeat.
                const auto &packet = h->connectPacket.empty() ? h->helloPacket : h->connectPacket;
                ::send(h->fd, packet.data(), packet.size(), MSG_DONTWAIT);
                h->nextSend = now + kConnectRetryMs;
            }
        } else if (h->state == STATUS_CONNECTION_ESTABLISHED) {
            if (now - h->lastHeard > kTimeoutMs)
                EndConnection(*h, held, ERROR_connection_lost);
            else if (now >= h->nextSend) {
                TWriter w(pkPing);
                w.U64(h->token);
                Send(*h, w);
                h->nextSend = now + kPingIntervalMs;
            }
        }
    }
    held.release();
}

// Accepts text of at most limit bytes (not characters) without control characters. A null pointer
// counts as empty text. The cast matters for UTF-8: the byte 0xC3 is -61 as a signed char and
// would be taken for a control character.
bool ValidText(const char *text, size_t limit, bool allowEmpty)
{
    if (!text)
        return allowEmpty;
    std::string_view s(text);
    if (s.size() > limit || (!allowEmpty && s.empty()))
        return false;
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
}

// Modes and devices: the sound server's mode with its real devices, and a
// "null" mode with one silent device of each kind for machines without a
// sound server. An empty mode means the default mode: the sound server's
// when one answers.
bool IsPulse(const char *mode) { return mode && std::string_view(mode) == kPulseMode; }
bool IsNull(const char *mode) { return mode && std::string_view(mode) == kNullMode; }
bool ValidMode(const char *mode) { return !mode || !*mode || IsPulse(mode) || IsNull(mode); }
// Asks the sound server on every call, so the answer can change while the program runs, as when
// the server is started later.
std::string DefaultMode() { return SoundServerReachable() ? kPulseMode : kNullMode; }
std::string ResolveMode(const char *mode) { return !mode || !*mode ? DefaultMode() : std::string(mode); }

// Builds the array of name and id that the device functions return, in that order. There is no
// terminator; the length is always two.
char **Pair(const std::string &name, const std::string &id)
{
    char **pair = static_cast<char **>(std::malloc(2 * sizeof(char *)));
    if (pair) {
        pair[0] = DupText(name);
        pair[1] = DupText(id);
    }
    return pair;
}

// Both modes are listed whether or not a sound server answers. The third entry is the null that
// ends the list.
unsigned int ModeList(char ***result)
{
    if (!result)
        return ERROR_parameter_invalid;
    char **list = static_cast<char **>(std::malloc(3 * sizeof(char *)));
    if (!list)
        return ERROR_undefined;
    list[0] = DupText(kPulseMode);
    list[1] = DupText(kNullMode);
    list[2] = nullptr;
    *result = list;
    return ERROR_ok;
}

// The devices of a mode, the default first among equals.
unsigned int Devices(const char *mode, bool capture, std::vector<TSoundDevice> &devices, std::string &defaultId)
{
    if (!ValidMode(mode))
        return ERROR_sound_invalid_mode;
    // The mode is resolved first, so an empty mode on a machine without a sound server also ends
    // up with the null device.
    if (IsNull(ResolveMode(mode).c_str())) {
        devices = {capture ? TSoundDevice{kCaptureId, kCaptureName} : TSoundDevice{kPlaybackId, kPlaybackName}};
        defaultId = devices[0].id;
        return ERROR_ok;
    }
    if (!ListSoundDevices(capture, devices, defaultId))
        return ERROR_sound_invalid_mode;
    return ERROR_ok;
}

unsigned int DeviceList(const char *mode, bool capture, char ****result)
{
    if (!result)
        return ERROR_parameter_invalid;
    std::vector<TSoundDevice> devices;
    std::string defaultId;
    if (unsigned int error = Devices(mode, capture, devices, defaultId))
        return error;
    // One entry more than there are devices, for the closing null. With no devices the result is a
    // list holding just that null, not an error.
    char ***list = static_cast<char ***>(std::malloc((devices.size() + 1) * sizeof(char **)));
    if (!list)
        return ERROR_undefined;
    for (size_t i = 0; i < devices.size(); ++i)
        list[i] = Pair(devices[i].name, devices[i].id);
    list[devices.size()] = nullptr;
    *result = list;
    return ERROR_ok;
}

unsigned int DefaultDevice(const char *mode, bool capture, char ***result)
{
    if (!result)
        return ERROR_parameter_invalid;
    std::vector<TSoundDevice> devices;
    std::string defaultId;
    if (unsigned int error = Devices(mode, capture, devices, defaultId))
        return error;
    for (const TSoundDevice &d : devices)
        if (d.id == defaultId) {
            *result = Pair(d.name, d.id);
            return ERROR_ok;
        }
    // Reached when the sound server names a default device that is not in its own list, or names
    // none.
    return ERROR_sound_invalid_device;
}

bool ConfigTrue(const std::map<std::string, std::string> &values, const char *key)
{
    auto it = values.find(key);
    return it != values.end() && it->second == "true";
}

// Reads a leading whole number: "12" and "12 dB" both give 12, while "loud", an empty value or a
// missing key gives the fallback.
int ConfigInt(const std::map<std::string, std::string> &values, const char *key, int fallback)
{
    auto it = values.find(key);
    if (it == values.end())
        return fallback;
    char *end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    return end == it->second.c_str() ? fallback : static_cast<int>(v);
}

// Turns the handler's text settings into the pre-processor's values. OnCaptured calls it with the
// lock held for each frame, so a changed setting works from the next frame on without reopening
// the device.
TPreProcessorValues ValuesOf(const THandler &h)
{
    TPreProcessorValues v;
    v.denoise = ConfigTrue(h.preProcessor, "denoise");
    v.vad = ConfigTrue(h.preProcessor, "vad");
    v.agc = ConfigTrue(h.preProcessor, "agc");
    v.echo = ConfigTrue(h.preProcessor, "echo_canceling");
    v.vadLevel = ConfigInt(h.preProcessor, "voiceactivation_level", -10);
    v.vadExtraFrames = ConfigInt(h.preProcessor, "vad_extrabuffersize", 2);
    v.agcLevel = ConfigInt(h.preProcessor, "agc_level", 16000);
    v.agcMaxGain = ConfigInt(h.preProcessor, "agc_max_gain", 30);
    return v;
}

// One frame from the capture device, on the stream's thread: processed
// without the library's lock, then the talk state, the voice sent to the
// server and, in local test mode, the own voice played back.
void OnCaptured(uint64_t handlerId, TCapture *capture, const int16_t *in)
{
    TPreProcessorValues values;
    std::shared_ptr<TMixer> mixer;
    {
        std::lock_guard lock(Lib().lock);
        unsigned int error;
        THandler *h = Find(handlerId, error);
        // Frames can arrive before OpenDevice has installed this capture and after another one has
        // replaced it; both are dropped here.
        if (!h || h->capture.get() != capture)
            return;
        values = ValuesOf(*h);
        mixer = h->mixer;
    }
    std::vector<int16_t> echo(kFrame);
    // The echo reference is fetched only when echo cancelling is on; if nothing has been played
    // yet the pre-processor gets null.
    const bool haveEcho = values.echo && mixer->LastPlayed(echo.data());
    TCapturedFrame frame = capture->pre.Process(in, haveEcho ? echo.data() : nullptr, values);

    std::lock_guard lock(Lib().lock);
    unsigned int error;
    THandler *h = Find(handlerId, error);
    // Checked again, because the device may have been closed or replaced while the frame was
    // processed without the lock.
    if (!h || h->capture.get() != capture)
        return;
    // With the gate open and voice activation off, speaking is always true. With the gate closed
    // the pre-processor's judgement counts even then, so a muted user is shown as talking while
    // disabled only when there is voice, not all the time.
    const bool gateOpen = !h->inputDeactivated && !h->inputMuted;
    // Without voice activation an open gate sends everything.
    h->speaking = gateOpen && !values.vad ? true : frame.voice;
    // Comes before the voice is sent, so the server gets the talk packet ahead of the first voice
    // frame. It also works out talk, which decides whether the frame is used at all.
    UpdateTalk(*h);
    if (h->talk != STATUS_TALKING)
        return;
    if (h->localTest && h->playbackOpen)
        mixer->PushLocal(frame.pcm.data());
    if (h->state != STATUS_CONNECTION_ESTABLISHED)
        return;
    // Used when the own client or its channel is not known; otherwise the channel dictates both
    // values.
    int codec = CODEC_SPEEX_ULTRAWIDEBAND, quality = 7;
    auto own = h->clients.find(h->ownId);
    if (own != h->clients.end()) {
        auto ch = h->channels.find(own->second.channel);
        if (ch != h->channels.end()) {
            codec = ch->second.codec;
            quality = ch->second.quality;
        }
    }
    // An encoder is fixed to one codec and quality, so moving to a channel with other values, or a
    // change of the channel itself, needs a new one.
    if (!h->encoder || h->encoder->Codec() != codec || h->encoder->Quality() != quality)
        h->encoder = std::make_unique<TSpeexEncoder>(codec, quality);
    const std::vector<uint8_t> bytes = h->encoder->Encode(frame.pcm.data());
    TWriter w(pkVoice);
    w.U64(h->token).U32(h->voiceSeq++).U8(static_cast<uint8_t>(codec));
    w.Bytes(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    Send(*h, w);
}

// Opens a device in two parts: the stream is opened without the lock, then installed in the
// handler with it. If anything fails before that second part, the device that was open stays in
// use.
unsigned int OpenDevice(uint64_t handlerId, const char *modeText, const char *device, bool capture)
{
    if (!ValidMode(modeText))
        return ERROR_sound_invalid_mode;
    const std::string mode = ResolveMode(modeText);
    std::string id = device ? device : "";
    std::unique_ptr<TCapture> newCapture;
    std::unique_ptr<TSoundStream> newPlayback;
    if (mode == kNullMode) {
        const char *nullId = capture ? kCaptureId : kPlaybackId;
        if (!id.empty() && id != nullId)
            return ERROR_sound_invalid_device;
        // An empty id stands for the default device; the real id is stored, so the application is
        // later told which device it got.
        id = nullId;
    } else {
        std::vector<TSoundDevice> devices;
        std::string defaultId;
        if (!ListSoundDevices(capture, devices, defaultId))
            return ERROR_sound_invalid_mode;
        if (id.empty())
            id = defaultId;
        if (std::none_of(devices.begin(), devices.end(), [&](const TSoundDevice &d) { return d.id == id; }))
            return ERROR_sound_invalid_device;
        // The stream is opened without the library's lock: its thread takes it.
        int paError = 0;
        if (capture) {
            newCapture = std::make_unique<TCapture>();
            // The callback holds a plain pointer to the capture that owns the stream. That works
            // because the stream, and with it the thread making the calls, ends before the capture
            // is freed.
            TCapture *c = newCapture.get();
            c->stream = TSoundStream::OpenCapture(
                id, [handlerId, c](const int16_t *pcm) { OnCaptured(handlerId, c, pcm); }, paError);
            if (!c->stream)
                return ERROR_sound_invalid_device;
        } else {
            // The callback gets its own reference to the mixer, so the playback thread needs
            // neither the handler nor the library's lock.
            std::shared_ptr<TMixer> mixer;
            {
                ZUL_HANDLER(h, handlerId)
                mixer = h->mixer;
            }
            newPlayback = TSoundStream::OpenPlayback(id, [mixer](int16_t *out) { mixer->Fill(out); }, paError);
            if (!newPlayback)
                return ERROR_sound_invalid_device;
        }
    }
    // Opening an open device replaces it; the old stream ends without the lock.
    std::unique_ptr<TCapture> oldCapture;
    std::unique_ptr<TSoundStream> oldPlayback;
    {
        std::unique_lock lock(Lib().lock);
        unsigned int error = ERROR_ok;
        THandler *h = Find(handlerId, error);
        if (!h) {
            // Released before returning, because a newly opened stream is destroyed on the way out
            // and its thread may be waiting for this lock in OnCaptured.
            lock.unlock();
            return error;
        }
        // In null mode the new pointers are null, so this also takes a real stream out of use when
        // the application changes to the null device. The old one is destroyed at the end of the
        // function.
        if (capture) {
            oldCapture = std::move(h->capture);
            h->capture = std::move(newCapture);
        } else {
            oldPlayback = std::move(h->playback);
            h->playback = std::move(newPlayback);
        }
        (capture ? h->captureOpen : h->playbackOpen) = true;
        (capture ? h->captureMode : h->playbackMode) = mode;
        (capture ? h->captureDevice : h->playbackDevice) = id;
        // A real device starts silent until its first frame is judged. For the null device the
        // flag is kept, since only voicesdk_SetCaptureSpeaking gives it a value there.
        if (capture && mode != kNullMode)
            h->speaking = false;
        UpdateTalk(*h);
    }
    return ERROR_ok;
}

unsigned int CloseDevice(uint64_t handlerId, bool capture)
{
    // Declared before the lock, so on each way out they are destroyed after it is released. Ending
    // a stream with the lock held could wait forever for a thread that itself waits for the lock
    // in OnCaptured.
    std::unique_ptr<TCapture> oldCapture;
    std::unique_ptr<TSoundStream> oldPlayback;
    ZUL_HANDLER(h, handlerId)
    bool &open = capture ? h->captureOpen : h->playbackOpen;
    if (!open)
        return ERROR_sound_device_not_open;
    open = false;
    if (capture) {
        oldCapture = std::move(h->capture);
        // Local test mode needs an open microphone, so it ends with the device and has to be
        // switched on again after reopening.
        h->speaking = false;
        if (h->localTest)
            h->localTest = false;
    } else {
        oldPlayback = std::move(h->playback);
    }
    UpdateTalk(*h);
    lock.unlock();
    return ERROR_ok;
}

unsigned int Current(uint64_t handlerId, bool capture, bool mode, char **result, int *isDefault)
{
    if (!result)
        return ERROR_parameter_invalid;
    ZUL_HANDLER(h, handlerId)
    if (!(capture ? h->captureOpen : h->playbackOpen))
        return ERROR_sound_device_not_open;
    const std::string &text = mode ? (capture ? h->captureMode : h->playbackMode)
                                   : (capture ? h->captureDevice : h->playbackDevice);
    *result = DupText(text);
    if (isDefault)
        *isDefault = 1;
    return ERROR_ok;
}

// Mutes or unmutes the clients of an array that ends with 0. This works locally: OnDatagram drops
// the voice of muted clients, while their talk status is still reported.
unsigned int MuteRequest(uint64_t handlerId, const anyID *ids, bool mute)
{
    if (!ids)
        return ERROR_parameter_invalid;
    ZUL_CONNECTED_HANDLER(h, handlerId)
    std::vector<anyID> list;
    // All ids are checked before any is applied, so one unknown id leaves the muting unchanged.
    // With 5, 9, 0 and no client 9, client 5 is not muted either.
    for (const anyID *p = ids; *p; ++p) {
        auto it = h->clients.find(*p);
        if (it == h->clients.end() || it->second.gone)
            return ERROR_client_invalid_id;
        list.push_back(*p);
    }
    for (anyID id : list)
        mute ? (void)h->muted.insert(id) : (void)h->muted.erase(id);
    return ERROR_ok;
}

} // namespace

unsigned int ts3client_initClientLib(const ClientUIFunctions *functionPointers, const void * /*functionRarePointers*/,
                                     int /*usedLogTypes*/, const char * /*logFileFolder*/,
                                     const char * /*resourcesFolder*/)
{
    if (!functionPointers)
        return ERROR_parameter_invalid;
    TClientLib &lib = Lib();
    std::unique_lock lock(lib.lock);
    // The library counts its users. The first one connects the loop to this file's functions,
    // before AddUser; later ones find that done.
    if (lib.loop.Users() == 0) {
        lib.loop.CollectFds = CollectFds;
        lib.loop.OnReadable = OnReadable;
        lib.loop.OnTick = OnTick;
    }
    unsigned int error = lib.loop.AddUser(lock);
    // Each successful call replaces the callbacks for all users. Calls already queued keep the
    // function they were queued with.
    if (error == ERROR_ok)
        lib.callbacks = *functionPointers;
    return error;
}

unsigned int ts3client_destroyClientLib()
{
    TClientLib &lib = Lib();
    std::unique_lock lock(lib.lock);
    bool last = false;
    unsigned int error = lib.loop.DropUser(last);
    // Only the last user takes the library down; before that the call just lowers the count.
    if (error != ERROR_ok || !last)
        return error;
    for (auto &[id, h] : lib.handlers)
        if (h->state != STATUS_DISCONNECTED) {
            // Only an established connection has a token to say goodbye with; an attempt still
            // under way is simply dropped.
            if (h->state == STATUS_CONNECTION_ESTABLISHED) {
                TWriter w(pkBye);
                w.U64(h->token).Text("");
                Send(*h, w);
            }
            EndConnection(*h, lock, ERROR_ok);
        }
    // The handlers' sound streams end without the lock: their threads take it.
    std::map<uint64_t, std::unique_ptr<THandler>> handlers;
    // Moved out under the lock, so a capture thread that gets the lock next no longer finds its
    // handler and returns. The handlers can then be destroyed unlocked while their threads finish.
    handlers.swap(lib.handlers);
    lock.unlock();
    handlers.clear();
    lib.loop.Stop();
    lock.lock();
    // Cleared after the loop has stopped, when nothing is left that would queue a callback.
    lib.callbacks = {};
    return ERROR_ok;
}

unsigned int ts3client_getClientLibVersion(char **result)
{
    return LibraryVersion(Lib().lock, Lib().loop, result);
}

unsigned int ts3client_spawnNewServerConnectionHandler(int /*port*/, uint64_t *result)
{
    if (!result)
        return ERROR_parameter_invalid;
    TClientLib &lib = Lib();
    std::lock_guard lock(lib.lock);
    if (lib.loop.Users() == 0)
        return ERROR_lib_not_initialized;
    auto h = std::make_unique<THandler>();
    // Ids start at 1 and are not reused, not even after the library has been taken down and
    // initialised again, so an old id cannot reach a new handler.
    h->id = lib.nextHandler++;
    *result = h->id;
    lib.handlers[h->id] = std::move(h);
    return ERROR_ok;
}

unsigned int ts3client_createIdentity(char **result)
{
    if (!result)
        return ERROR_parameter_invalid;
    static const char hex[] = "0123456789abcdef";
    std::string identity = kIdentityPrefix;
    // Three random 64-bit values of 16 hex digits each give 48 digits after the prefix. The lowest
    // four bits come first, so a value ending in 2f adds "f" and then "2".
    for (int i = 0; i < 3; ++i) {
        uint64_t r = RandomU64();
        for (int j = 0; j < 16; ++j, r >>= 4)
            identity += hex[r & 15];
    }
    *result = DupText(identity);
    return ERROR_ok;
}

unsigned int ts3client_startConnection(uint64_t serverConnectionHandlerID, const char *identity, const char *ip,
                                       unsigned int port, const char *nickname, const char **defaultChannelArray,
                                       const char *defaultChannelPassword, const char *serverPassword)
{
    if (!identity || std::string_view(identity).rfind(kIdentityPrefix, 0) != 0 ||
        !ValidText(identity, kMaxText, false))
        return ERROR_identity_invalid;
    if (!ValidText(nickname, kMaxName, false))
        return ERROR_client_nickname_invalid;
    if (!ip || !*ip || port == 0 || port > 65535 || !ValidText(defaultChannelPassword, kMaxText, true) ||
        !ValidText(serverPassword, kMaxText, true))
        return ERROR_parameter_invalid;
    std::vector<std::string> path;
    // The array ends with a null pointer or an empty string, and a null array means no wished
    // channel. The names form a path, one per level, of at most kMaxPathDepth.
    for (const char **p = defaultChannelArray; p && *p && **p; ++p) {
        if (path.size() == kMaxPathDepth || !ValidText(*p, kMaxName, false))
            return ERROR_parameter_invalid;
        path.push_back(*p);
    }
    {
        // An early check, so that a wrong handler or a running connection is reported without
        // first waiting for the name to be resolved.
        std::lock_guard lock(Lib().lock);
        unsigned int error = ERROR_ok;
        THandler *h = Find(serverConnectionHandlerID, error);
        if (!h)
            return error;
        if (h->state != STATUS_DISCONNECTED)
            return ERROR_already_connected;
    }

    // Resolved without the lock: a host name may take a while.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (::getaddrinfo(ip, std::to_string(port).c_str(), &hints, &found) != 0 || !found)
        return ERROR_host_not_found;
    int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Connecting a UDP socket sends nothing. It fixes the peer, so only datagrams from that
    // address are received and a closed port shows up as ECONNREFUSED in OnReadable.
    const bool connected = fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    ::freeaddrinfo(found);
    if (!connected) {
        if (fd >= 0)
            ::close(fd);
        return ERROR_connection_failed;
    }

    // The state is tested a second time, because another thread may have started a connection on
    // this handler while the name was being resolved. The socket made here is then closed and the
    // other attempt goes on.
    ZUL_HANDLER(h, serverConnectionHandlerID)
    if (h->state != STATUS_DISCONNECTED) {
        ::close(fd);
        return ERROR_already_connected;
    }
    h->fd = fd;
    h->state = STATUS_CONNECTING;
    h->nonce = RandomU64();
    h->identity = identity;
    h->nickname = nickname;
    h->serverPassword = serverPassword ? serverPassword : "";
    h->channelPassword = defaultChannelPassword ? defaultChannelPassword : "";
    h->path = path;
    // The hello carries just the nonce and is padded to kMinHello. It is not sent here: with
    // nextSend at 0 the loop sends it at its next tick, and the outcome arrives through the status
    // callback.
    TWriter w(pkHello);
    w.U64(h->nonce).PadTo(kMinHello);
    h->helloPacket = w.Data();
    h->connectPacket.clear();
    h->nextSend = 0;
    h->deadline = NowMs() + kConnectTimeoutMs;
    QueueStatus(*h, STATUS_CONNECTING, ERROR_ok);
    return ERROR_ok;
}

// Also breaks off an attempt still under way, but says goodbye only on an established connection.
// The disconnect is reported with ERROR_ok, which tells a wanted end from a lost one.
unsigned int ts3client_stopConnection(uint64_t serverConnectionHandlerID, const char *quitMessage)
{
    ZUL_HANDLER(h, serverConnectionHandlerID)
    if (h->state == STATUS_DISCONNECTED)
        return ERROR_not_connected;
    if (h->state == STATUS_CONNECTION_ESTABLISHED) {
        TWriter w(pkBye);
        w.U64(h->token).Text(std::string(quitMessage ? quitMessage : "").substr(0, kMaxText));
        Send(*h, w);
    }
    EndConnection(*h, lock, ERROR_ok);
    return ERROR_ok;
}

unsigned int ts3client_requestClientMove(uint64_t serverConnectionHandlerID, anyID clientID, uint64_t newChannelID,
                                         const char *password, const char * /*returnCode*/)
{
    if (!ValidText(password, kMaxText, true))
        return ERROR_parameter_invalid;
    ZUL_CONNECTED_HANDLER(h, serverConnectionHandlerID)
    if (clientID != h->ownId)
        return ERROR_client_invalid_id;
    if (!h->channels.count(newChannelID))
        return ERROR_channel_invalid_id;
    // The proof is bound to this session's token and to the wanted channel, so it is of no use for
    // another session or channel. ERROR_ok means only that the request was handed on; the move
    // itself shows when the server's move packet arrives.
    std::string challenge(reinterpret_cast<const char *>(&h->token), sizeof h->token);
    challenge.append(reinterpret_cast<const char *>(&newChannelID), sizeof newChannelID);
    TWriter w(pkMove);
    w.U64(h->token).U64(newChannelID).Fixed(PasswordProof(password ? password : "", "move", challenge).data(), kMacSize);
    Send(*h, w);
    return ERROR_ok;
}

unsigned int ts3client_getClientID(uint64_t serverConnectionHandlerID, anyID *result)
{
    return ReadHandler(serverConnectionHandlerID, result, true, [](const THandler &h) { return h.ownId; });
}

unsigned int ts3client_getChannelClientList(uint64_t serverConnectionHandlerID, uint64_t channelID, anyID **result)
{
    if (!result)
        return ERROR_parameter_invalid;
    ZUL_CONNECTED_HANDLER(h, serverConnectionHandlerID)
    if (!h->channels.count(channelID))
        return ERROR_channel_invalid_id;
    std::vector<anyID> ids;
    // Clients that have left but still wait for their move callback are not listed, although their
    // nickname can still be read.
    for (const auto &[id, c] : h->clients)
        if (!c.gone && c.channel == channelID)
            ids.push_back(id);
    auto *list = static_cast<anyID *>(std::malloc((ids.size() + 1) * sizeof(anyID)));
    if (!list)
        return ERROR_undefined;
    std::copy(ids.begin(), ids.end(), list);
    list[ids.size()] = 0;
    *result = list;
    return ERROR_ok;
}

unsigned int ts3client_getClientVariableAsString(uint64_t serverConnectionHandlerID, anyID clientID, size_t flag,
                                                 char **result)
{
    // The nickname is the only value offered. Clients marked gone are answered too, which the move
    // callback relies on.
    if (!result || flag != CLIENT_NICKNAME)
        return ERROR_parameter_invalid;
    ZUL_CONNECTED_HANDLER(h, serverConnectionHandlerID)
    auto it = h->clients.find(clientID);
    if (it == h->clients.end())
        return ERROR_client_invalid_id;
    *result = DupText(it->second.nickname);
    return ERROR_ok;
}

unsigned int ts3client_getChannelVariableAsInt(uint64_t serverConnectionHandlerID, uint64_t channelID, size_t flag,
                                               int *result)
{
    if (!result || (flag != CHANNEL_CODEC && flag != CHANNEL_CODEC_QUALITY))
        return ERROR_parameter_invalid;
    ZUL_CONNECTED_HANDLER(h, serverConnectionHandlerID)
    auto it = h->channels.find(channelID);
    if (it == h->channels.end())
        return ERROR_channel_invalid_id;
    *result = flag == CHANNEL_CODEC ? it->second.codec : it->second.quality;
    return ERROR_ok;
}

unsigned int ts3client_requestMuteClients(uint64_t serverConnectionHandlerID, const anyID *clientIDArray,
                                          const char * /*returnCode*/)
{
    return MuteRequest(serverConnectionHandlerID, clientIDArray, true);
}

unsigned int ts3client_requestUnmuteClients(uint64_t serverConnectionHandlerID, const anyID *clientIDArray,
                                            const char * /*returnCode*/)
{
    return MuteRequest(serverConnectionHandlerID, clientIDArray, false);
}

unsigned int ts3client_getCaptureModeList(char ***result) { return ModeList(result); }
unsigned int ts3client_getPlaybackModeList(char ***result) { return ModeList(result); }

unsigned int ts3client_getDefaultCaptureMode(char **result)
{
    if (!result)
        return ERROR_parameter_invalid;
    *result = DupText(DefaultMode());
    return ERROR_ok;
}

unsigned int ts3client_getDefaultPlayBackMode(char **result) { return ts3client_getDefaultCaptureMode(result); }

unsigned int ts3client_getCaptureDeviceList(const char *modeID, char ****result)
{
    return DeviceList(modeID, true, result);
}

unsigned int ts3client_getPlaybackDeviceList(const char *modeID, char ****result)
{
    return DeviceList(modeID, false, result);
}

unsigned int ts3client_getDefaultCaptureDevice(const char *modeID, char ***result)
{
    return DefaultDevice(modeID, true, result);
}

unsigned int ts3client_getDefaultPlaybackDevice(const char *modeID, char ***result)
{
    return DefaultDevice(modeID, false, result);
}

unsigned int ts3client_getCurrentCaptureMode(uint64_t serverConnectionHandlerID, char **result)
{
    return Current(serverConnectionHandlerID, true, true, result, nullptr);
}

unsigned int ts3client_getCurrentPlayBackMode(uint64_t serverConnectionHandlerID, char **result)
{
    return Current(serverConnectionHandlerID, false, true, result, nullptr);
}

unsigned int ts3client_getCurrentCaptureDeviceName(uint64_t serverConnectionHandlerID, char **result, int *isDefault)
{
    return Current(serverConnectionHandlerID, true, false, result, isDefault);
}

unsigned int ts3client_getCurrentPlaybackDeviceName(uint64_t serverConnectionHandlerID, char **result,
                                                    int *isDefault)
{
    return Current(serverConnectionHandlerID, false, false, result, isDefault);
}

unsigned int ts3client_openCaptureDevice(uint64_t serverConnectionHandlerID, const char *modeID,
                                         const char *captureDevice)
{
    return OpenDevice(serverConnectionHandlerID, modeID, captureDevice, true);
}

unsigned int ts3client_openPlaybackDevice(uint64_t serverConnectionHandlerID, const char *modeID,
                                          const char *playbackDevice)
{
    return OpenDevice(serverConnectionHandlerID, modeID, playbackDevice, false);
}

unsigned int ts3client_closeCaptureDevice(uint64_t serverConnectionHandlerID)
{
    return CloseDevice(serverConnectionHandlerID, true);
}

unsigned int ts3client_closePlaybackDevice(uint64_t serverConnectionHandlerID)
{
    return CloseDevice(serverConnectionHandlerID, false);
}

unsigned int ts3client_playWaveFile(uint64_t serverConnectionHandlerID, const char *path)
{
    // Playback has to be open both before and after the file is read, since the device may be
    // closed in between while the lock is free.
    std::string file = path ? path : "";
    {
        ZUL_HANDLER(h, serverConnectionHandlerID)
        if (!h->playbackOpen)
            return ERROR_sound_device_not_open;
    }
    // The file is read without the lock.
    unsigned int error = file.empty() ? ERROR_sound_file_not_found : CheckWaveFile(file);
    if (error)
        return error;
    std::vector<int16_t> pcm;
    if (!ReadWaveFile(file, pcm))
        return ERROR_sound_invalid_wave;
    ZUL_HANDLER(h, serverConnectionHandlerID)
    if (!h->playbackOpen)
        return ERROR_sound_device_not_open;
    // The null device has no stream that would empty the mixer, so the samples are thrown away
    // there and the file is only counted.
    if (h->playback)
        h->mixer->PushWave(std::move(pcm));
    ++h->played;
    return ERROR_ok;
}

unsigned int ts3client_setLocalTestMode(uint64_t serverConnectionHandlerID, int status)
{
    ZUL_HANDLER(h, serverConnectionHandlerID)
    if (status && !h->captureOpen)
        return ERROR_sound_device_not_open;
    h->localTest = status != 0;
    UpdateTalk(*h);
    return ERROR_ok;
}

unsigned int ts3client_setPreProcessorConfigValue(uint64_t serverConnectionHandlerID, const char *ident,
                                                  const char *value)
{
    // ValidText lets a null pointer pass as empty text, so null is tested separately; an empty
    // value is accepted.
    if (!ident || !ValidText(value, kMaxText, true) || !value)
        return ERROR_parameter_invalid;
    ZUL_HANDLER(h, serverConnectionHandlerID)
    auto it = h->preProcessor.find(ident);
    if (it == h->preProcessor.end())
        return ERROR_sound_unknown_config;
    it->second = value;
    return ERROR_ok;
}

unsigned int ts3client_getPreProcessorConfigValue(uint64_t serverConnectionHandlerID, const char *ident,
                                                  char **result)
{
    if (!ident || !result)
        return ERROR_parameter_invalid;
    ZUL_HANDLER(h, serverConnectionHandlerID)
    auto it = h->preProcessor.find(ident);
    if (it == h->preProcessor.end())
        return ERROR_sound_unknown_config;
    *result = DupText(it->second);
    return ERROR_ok;
}

unsigned int ts3client_setPlaybackConfigValue(uint64_t serverConnectionHandlerID, const char *ident,
                                              const char *value)
{
    if (!ident || !value)
        return ERROR_parameter_invalid;
    char *end = nullptr;
    // The whole text must be a number: "-6" and "1.5" pass, "3dB" and empty text do not. This
    // comes before the lookup, so a bad value is reported even for an unknown key.
    std::strtod(value, &end);
    if (end == value || *end)
        return ERROR_sound_invalid_value;
    ZUL_HANDLER(h, serverConnectionHandlerID)
    auto it = h->playbackValues.find(ident);
    if (it == h->playbackValues.end())
        return ERROR_sound_unknown_config;
    it->second = value;
    const double db = std::strtod(value, nullptr);
    // The map has exactly two keys, so anything else here is volume_factor_wave. A third key would
    // need a branch of its own.
    if (it->first == "volume_modifier")
        h->mixer->SetVoiceGainDb(db);
    else
        h->mixer->SetWaveGainDb(db);
    return ERROR_ok;
}

unsigned int ts3client_getPlaybackConfigValueAsFloat(uint64_t serverConnectionHandlerID, const char *ident,
                                                     float *result)
{
    if (!ident || !result)
        return ERROR_parameter_invalid;
    ZUL_HANDLER(h, serverConnectionHandlerID)
    auto it = h->playbackValues.find(ident);
    if (it == h->playbackValues.end())
        return ERROR_sound_unknown_config;
    *result = std::strtof(it->second.c_str(), nullptr);
    return ERROR_ok;
}

// Gives the value in force; one that was set but not yet flushed does not show here.
unsigned int ts3client_getClientSelfVariableAsInt(uint64_t serverConnectionHandlerID, size_t flag, int *result)
{
    if (flag != CLIENT_INPUT_MUTED && flag != CLIENT_INPUT_DEACTIVATED)
        return ERROR_parameter_invalid;
    return ReadHandler(serverConnectionHandlerID, result, false, [flag](const THandler &h) {
        return static_cast<int>(flag == CLIENT_INPUT_MUTED ? h.inputMuted : h.inputDeactivated);
    });
}

unsigned int ts3client_setClientSelfVariableAsInt(uint64_t serverConnectionHandlerID, size_t flag, int value)
{
    if ((flag != CLIENT_INPUT_MUTED && flag != CLIENT_INPUT_DEACTIVATED) || (value != 0 && value != 1))
        return ERROR_parameter_invalid;
    ZUL_HANDLER(h, serverConnectionHandlerID)
    h->pendingSelf[flag] = value;
    return ERROR_ok;
}

unsigned int ts3client_flushClientSelfUpdates(uint64_t serverConnectionHandlerID, const char * /*returnCode*/)
{
    // All waiting values are applied before the talk status is worked out once. Going from muted
    // to deactivated in one flush thus never reports a moment of talking in between.
    ZUL_HANDLER(h, serverConnectionHandlerID)
    for (const auto &[flag, value] : h->pendingSelf)
        (flag == CLIENT_INPUT_MUTED ? h->inputMuted : h->inputDeactivated) = value;
    h->pendingSelf.clear();
    UpdateTalk(*h);
    return ERROR_ok;
}

// Plays the part of the microphone for the null device. With a real device open, the next captured
// frame overwrites the value.
unsigned int voicesdk_SetCaptureSpeaking(uint64_t serverConnectionHandlerID, bool speaking)
{
    ZUL_HANDLER(h, serverConnectionHandlerID)
    h->speaking = speaking;
    UpdateTalk(*h);
    return ERROR_ok;
}

unsigned int voicesdk_GetPlayedWaveCount(uint64_t serverConnectionHandlerID, int *result)
{
    return ReadHandler(serverConnectionHandlerID, result, false, [](const THandler &h) { return h.played; });
}

} // namespace zul
