/*
 * Wraps the TeamSpeak 3 client library in an object per connection. Initialize starts the library
 * and obtains the connection handler ID, which the later calls pass on, so it has to come first.
 * The library's callbacks know a connection only by that ID: they look the client up in the shared
 * list, mark it busy and fire its event on the calling thread. A client being destroyed leaves the
 * list and waits for its running events to end. Many methods report a failure as false and leave a
 * text in FLastError.
 */
#include "voice/ts3client.h"

#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <map>

namespace zul {
namespace {

// The list of live clients, and for each client how many callbacks are
// running its events at the moment: a client being destroyed waits until
// none is, so no event runs on a freed object.
std::mutex gListLock;
std::condition_variable gListIdle;
TTS3Clients *gClients = nullptr;
// A count and not a flag, because events of one client can overlap on several threads or nest. An
// entry is erased at zero, so a missing entry means idle.
std::map<const TTS3Client *, int> gBusy;
// The client whose event this thread is running. It lets a destructor called from that event see
// that waiting would never end.
thread_local const TTS3Client *tDispatching = nullptr;

// A client found for a callback, kept alive while its event runs.
class TDispatch {
public:
    // Lookup and count happen under one lock, the same one the destructor takes to remove a
    // client. A client is therefore either not found or counted before it can be freed.
    explicit TDispatch(uint64_t handler)
    {
        std::lock_guard lock(gListLock);
        if (gClients && (FClient = gClients->Get(handler)) != nullptr)
            ++gBusy[FClient];
        // Dispatches can nest on one thread: if B's event runs inside A's, tDispatching goes from
        // A to B and back to A.
        FOuter = tDispatching;
        tDispatching = FClient;
    }
    ~TDispatch()
    {
        tDispatching = FOuter;
        if (!FClient)
            return;
        // The client may have been destroyed by its own event, so from here on FClient is only a
        // map key and is not dereferenced.
        std::lock_guard lock(gListLock);
        if (--gBusy[FClient] == 0)
            gBusy.erase(FClient);
        gListIdle.notify_all();
    }
    TTS3Client *Client() const { return FClient; }

private:
    TTS3Client *FClient = nullptr;
    const TTS3Client *FOuter = nullptr;
};

// Runs a copy of the handler, so the handler may be replaced or its client destroyed while it
// runs. An unset handler is skipped.
template <class F, class... A>
void Fire(const F &event, A &&...args)
{
    F copy = event;
    if (copy)
        copy(std::forward<A>(args)...);
}

// A text from the library, given back to it once copied.
std::string Take(char *text)
{
    std::string s = text ? text : "";
    if (text)
        ts3client_freeMemory(text);
    return s;
}

// Empty when the query fails, so an event about an unknown client still fires, just without a
// name.
std::string Nickname(uint64_t handler, anyID clientID)
{
    char *name = nullptr;
    if (ts3client_getClientVariableAsString(handler, clientID, CLIENT_NICKNAME, &name) != ERROR_ok)
        return "";
    return Take(name);
}

// Copies a null-terminated array of texts and gives back each text and then the array itself, so
// list must not be used afterwards.
std::vector<std::string> TakeList(char **list)
{
    std::vector<std::string> lines;
    if (!list)
        return lines;
    for (char **p = list; *p; ++p)
        lines.push_back(Take(*p));
    ts3client_freeMemory(list);
    return lines;
}

// to_chars ignores the locale, so the library gets a decimal point even where a comma is usual:
// one half becomes 0.5. It writes the shortest text that reads back as the same value.
std::string NumberText(double value)
{
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : "0";
}

// The whole text has to be a number: -50 gives -50, while 12x, an empty text or a value too large
// for int gives 0.
int ParseInt(const std::string &text)
{
    std::string_view s = TrimBlanks(text);
    int value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && end == s.data() + s.size() ? value : 0;
}

} // namespace

std::string BoolToConfigText(bool value)
{
    return value ? "true" : "false";
}

// Anything other than true reads as false, including the empty text GetPreProcessorValue returns
// on failure.
bool ConfigTextToBool(const std::string &text)
{
    return SameTextAscii(TrimBlanks(text), "true");
}

// ---------------------------------------------------------------------------
// TTS3Clients

int TTS3Clients::Add(TTS3Client *client)
{
    // The index is only the position at this moment; removing an earlier client moves the later
    // ones down by one.
    std::lock_guard lock(cs);
    FItems.push_back(client);
    return static_cast<int>(FItems.size()) - 1;
}

int TTS3Clients::Remove(TTS3Client *client)
{
    std::lock_guard lock(cs);
    auto it = std::find(FItems.begin(), FItems.end(), client);
    if (it == FItems.end())
        return -1;
    int index = static_cast<int>(it - FItems.begin());
    FItems.erase(it);
    return index;
}

// The list's own lock ends with the call, so the result stays alive only if the caller prevents
// its destruction, as TDispatch does by holding gListLock until the client is counted.
TTS3Client *TTS3Clients::Get(uint64_t serverConnctionHandlerID)
{
    std::lock_guard lock(cs);
    for (TTS3Client *client : FItems)
        if (client->ServerConnctionHandlerID() == serverConnctionHandlerID)
            return client;
    return nullptr;
}

int TTS3Clients::Count()
{
    std::lock_guard lock(cs);
    return static_cast<int>(FItems.size());
}

// Null while no client exists. The list is deleted with the last client, so the pointer must not
// be kept beyond that.
TTS3Clients *TTS3Clients::Instance()
{
    std::lock_guard lock(gListLock);
    return gClients;
}

// ---------------------------------------------------------------------------
// Callbacks

void TS3ClientConnectStatusCallback(uint64_t serverConnectionHandlerID, int newStatus, unsigned int /*errorNumber*/)
{
    TTS3Client *client = nullptr;
    // The optional lets the dispatch be built inside the try block and still last until the
    // function returns, which keeps the client counted while its event runs.
    std::optional<TDispatch> dispatch;
    try {
        dispatch.emplace(serverConnectionHandlerID);
        client = dispatch->Client();
    } catch (...) {
        client = nullptr;
    }
    if (!client)
        return;
    switch (newStatus) {
    case STATUS_DISCONNECTED:
        // State is updated before the event, so the handler sees it and nothing touches the client
        // after a handler that may have destroyed it.
        client->FConnected = false;
        Fire(client->OnDisconnected, client);
        break;
    case STATUS_CONNECTING:
        Fire(client->OnConnecting, client);
        break;
    case STATUS_CONNECTED: {
        // The own ID is fetched before OnConnected fires because a handler may ask to move
        // channels, which needs it. If the query fails, the previous value stays.
        anyID id = 0;
        if (ts3client_getClientID(serverConnectionHandlerID, &id) == ERROR_ok)
            client->FClientID = id;
        client->FConnected = true;
        Fire(client->OnConnected, client);
        break;
    }
    case STATUS_CONNECTION_ESTABLISHING:
        Fire(client->OnConnectionEstablishing, client);
        break;
    case STATUS_CONNECTION_ESTABLISHED:
        Fire(client->OnConnectionEstablished, client);
        break;
    default:
        break;
    }
}

void TS3ClientMoveCallback(uint64_t serverConnectionHandlerID, anyID clientID, uint64_t oldChannelID,
                           uint64_t newChannelID, int visibility, const char *moveMessage)
{
    const std::string name = Nickname(serverConnectionHandlerID, clientID);
    TDispatch dispatch(serverConnectionHandlerID);
    if (TTS3Client *client = dispatch.Client())
        Fire(client->OnMove, client, clientID, oldChannelID, newChannelID, visibility,
             std::string(moveMessage ? moveMessage : ""), name);
}

void TS3ClientMoveSubscriptionCallback(uint64_t serverConnectionHandlerID, anyID clientID, uint64_t oldChannelID,
                                       uint64_t newChannelID, int visibility)
{
    TDispatch dispatch(serverConnectionHandlerID);
    if (TTS3Client *client = dispatch.Client())
        Fire(client->OnMoveSubscription, client, clientID, oldChannelID, newChannelID, visibility);
}

void TS3ClientTalkStatusCallback(uint64_t serverConnectionHandlerID, int status, int isReceivedWhisper,
                                 anyID clientID)
{
    const std::string name = Nickname(serverConnectionHandlerID, clientID);
    TDispatch dispatch(serverConnectionHandlerID);
    if (TTS3Client *client = dispatch.Client())
        Fire(client->OnTalkStatusChange, client, status, isReceivedWhisper, clientID, name);
}

// ---------------------------------------------------------------------------
// TTS3Client

TTS3Client::TTS3Client(const std::string &clientName, const std::string &logPath, const std::vector<int> &logTypes,
                       const std::string &resourcesFolder)
    : FClientName(clientName), FLogPath(logPath), FResourcesFolder(resourcesFolder)
{
    FCallbacks = {};
    FCallbacks.onConnectStatusChangeEvent = TS3ClientConnectStatusCallback;
    FCallbacks.onClientMoveEvent = TS3ClientMoveCallback;
    FCallbacks.onClientMoveSubscriptionEvent = TS3ClientMoveSubscriptionCallback;
    FCallbacks.onTalkStatusChangeEvent = TS3ClientTalkStatusCallback;
    // The types are bits of one mask: 1 and 4 give 5.
    for (int type : logTypes)
        FUsedLogTypes |= type;
    // Registered last, when the fields above are filled, as callbacks may look through the list
    // from then on. Locks are taken in the order gListLock, then the list's own cs, here as in
    // TDispatch and the destructor; the reverse order could deadlock.
    std::lock_guard lock(gListLock);
    if (!gClients)
        gClients = new TTS3Clients;
    gClients->Add(this);
}

TTS3Client::~TTS3Client()
{
    {
        // Leaving the list first stops new callbacks from finding this client, so the wait below
        // has only events already counted to wait for. The wait releases the lock meanwhile, which
        // an ending dispatch needs.
        std::unique_lock lock(gListLock);
        if (gClients) {
            gClients->Remove(this);
            if (gClients->Count() == 0) {
                delete gClients;
                gClients = nullptr;
            }
        }
        // An event of this client may still be running on the library's
        // thread; unless this is that event destroying its own client, wait
        // for it to end.
        if (tDispatching != this)
            gListIdle.wait(lock, [this] { return gBusy.count(this) == 0; });
    }
    // Only a client that started the library shuts it down; one whose Initialize never ran or
    // failed at the start leaves it alone.
    if (FLibInitialized)
        ts3client_destroyClientLib();
}

std::string TTS3Client::ErrorMessage(unsigned int code, const std::string &fallback) const
{
    char *text = nullptr;
    if (ts3client_getErrorMessage(code, &text) == ERROR_ok && text)
        return Take(text);
    return fallback;
}

bool TTS3Client::Initialize()
{
    if (FLibInitialized)
        return true;
    try {
        unsigned int error = ts3client_initClientLib(&FCallbacks, nullptr, FUsedLogTypes,
                                                     FLogPath.empty() ? nullptr : FLogPath.c_str(),
                                                     FResourcesFolder.c_str());
        if (error != ERROR_ok) {
            FLastError = ErrorMessage(error, "Unable to initialize client.");
            return false;
        }
        // Set as soon as the library runs, so that the destructor shuts it down even when a later
        // step fails.
        FLibInitialized = true;
        char *version = nullptr;
        if (ts3client_getClientLibVersion(&version) != ERROR_ok) {
            FLastError = "Failed to query clientlib version.";
            return false;
        }
        FVersion = Take(version);
        uint64_t handler = 0;
        error = ts3client_spawnNewServerConnectionHandler(0, &handler);
        if (error != ERROR_ok) {
            FLastError = ErrorMessage(error, "Unable to spawn server connection handler.");
            return false;
        }
        // From here on callbacks find this client, since TTS3Clients::Get compares this ID.
        FSCHandlerID = handler;
    } catch (const std::exception &e) {
        FLastError = e.what();
        return false;
    }
    return true;
}

bool TTS3Client::Connect(const std::string &host, int port, const std::string &serverPassword,
                         const std::string &defaultChannel, const std::string &defaultChannelPassword)
{
    // Each call makes a fresh identity; it is kept only until the start request has gone through.
    char *identity = nullptr;
    unsigned int error = ts3client_createIdentity(&identity);
    if (error != ERROR_ok) {
        FLastError = fmt::sprintf("Failed to create client identity. [%d]", error);
        return false;
    }
    FIdentity = Take(identity);

    std::vector<std::string> path;
    // A path such as Lobby/Room 1 becomes Lobby, Room 1 and an empty end mark; without a default
    // channel only the end mark remains. At the last part slash is npos, and substr cuts the
    // oversized length to what is left.
    if (!defaultChannel.empty()) {
        size_t start = 0;
        for (;;) {
            size_t slash = defaultChannel.find('/', start);
            path.push_back(defaultChannel.substr(start, slash - start));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }
    path.emplace_back();
    // The pointers are collected only once path is complete, because a growing vector could move
    // its strings and leave them dangling.
    std::vector<const char *> elements;
    for (const std::string &element : path)
        elements.push_back(element.c_str());

    error = ts3client_startConnection(FSCHandlerID, FIdentity.c_str(), host.c_str(), static_cast<unsigned int>(port),
                                      FClientName.c_str(), elements.data(), defaultChannelPassword.c_str(),
                                      serverPassword.c_str());
    // Success means only that the attempt has started; the outcome arrives through
    // TS3ClientConnectStatusCallback, which also sets FConnected.
    if (error != ERROR_ok) {
        FLastError = fmt::sprintf("Failed to connect to server. [%d]", error);
        return false;
    }
    FIdentity.clear();
    return true;
}

bool TTS3Client::Disconnect(const std::string &reason)
{
    unsigned int error = ts3client_stopConnection(FSCHandlerID, reason.c_str());
    // The ID is dropped even when the stop fails. FConnected is cleared only when the disconnected
    // status arrives.
    FClientID = 0;
    if (error != ERROR_ok) {
        FLastError = "Error disconnecting.";
        return false;
    }
    return true;
}

bool TTS3Client::MoveToChannel(uint64_t channelId, const std::string &password)
{
    // FClientID is read atomically because the connect callback writes it on a library thread.
    // True means that the request was sent, not that the move is done.
    unsigned int error = ts3client_requestClientMove(FSCHandlerID, static_cast<anyID>(FClientID.load()), channelId,
                                                     password.c_str(), nullptr);
    if (error == ERROR_ok)
        return true;
    char *text = nullptr;
    if (ts3client_getErrorMessage(error, &text) == ERROR_ok && text)
        FLastError = fmt::sprintf("Error moving to channel #%d: [%d : %s]", channelId, error, Take(text));
    return false;
}

std::optional<std::vector<std::string>> TTS3Client::GetChannelClients(uint64_t channelId)
{
    anyID *ids = nullptr;
    unsigned int error = ts3client_getChannelClientList(FSCHandlerID, channelId, &ids);
    if (error != ERROR_ok) {
        FLastError = fmt::sprintf("Failed to get channel clients [%d]: %d", channelId, error);
        return std::nullopt;
    }
    std::vector<std::string> lines;
    // The ids end with a 0. Client 5 named Guest gives Guest=5.
    for (anyID *p = ids; p && *p; ++p)
        lines.push_back(Nickname(FSCHandlerID, *p) + "=" + std::to_string(*p));
    ts3client_freeMemory(ids);
    return lines;
}

TCodec TTS3Client::GetChannelCodec(int32_t channelId)
{
    TCodec codec;
    const uint64_t channel = static_cast<uint64_t>(static_cast<int64_t>(channelId));
    ts3client_getChannelVariableAsInt(FSCHandlerID, channel, CHANNEL_CODEC, &codec.id);
    ts3client_getChannelVariableAsInt(FSCHandlerID, channel, CHANNEL_CODEC_QUALITY, &codec.quality);
    // Only these codecs are named here; TTS3LaunchVoiceClient::GetChannelCodec returns false for
    // an empty name.
    switch (codec.id) {
    case ctSpeexNarrowband: codec.name = "Speex Narrowband (8 kHz)"; break;
    case ctSpeexWideband: codec.name = "Speex Wideband (16 kHz)"; break;
    case ctSpeexUltraWideband: codec.name = "Speex Ultra-Wideband (32 kHz)"; break;
    default: break;
    }
    return codec;
}

bool TTS3Client::MuteClient(anyID clientId) { return RequestMute(clientId, true); }

bool TTS3Client::UnmuteClient(anyID clientId) { return RequestMute(clientId, false); }

bool TTS3Client::RequestMute(anyID clientId, bool mute)
{
    // The library takes a list ended by 0, so client 7 is sent as 7, 0.
    const anyID ids[2] = {clientId, 0};
    unsigned int error = mute ? ts3client_requestMuteClients(FSCHandlerID, ids, nullptr)
                              : ts3client_requestUnmuteClients(FSCHandlerID, ids, nullptr);
    if (error != ERROR_ok) {
        FLastError = fmt::sprintf("Failed to %s client id [%d]: %d", mute ? "mute" : "unmute", clientId, error);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Modes and devices

std::vector<std::string> TTS3Client::CaptureModes() const
{
    char **list = nullptr;
    return ts3client_getCaptureModeList(&list) == ERROR_ok ? TakeList(list) : std::vector<std::string>();
}

std::vector<std::string> TTS3Client::PlaybackModes() const
{
    char **list = nullptr;
    return ts3client_getPlaybackModeList(&list) == ERROR_ok ? TakeList(list) : std::vector<std::string>();
}

std::string TTS3Client::DefaultCaptureMode()
{
    char *mode = nullptr;
    return ts3client_getDefaultCaptureMode(&mode) == ERROR_ok ? Take(mode) : "";
}

std::string TTS3Client::DefaultPlaybackMode()
{
    char *mode = nullptr;
    return ts3client_getDefaultPlayBackMode(&mode) == ERROR_ok ? Take(mode) : "";
}

std::string TTS3Client::CurrentCaptureMode()
{
    char *mode = nullptr;
    return ts3client_getCurrentCaptureMode(FSCHandlerID, &mode) == ERROR_ok ? Take(mode) : "";
}

std::string TTS3Client::CurrentPlaybackMode()
{
    char *mode = nullptr;
    return ts3client_getCurrentPlayBackMode(FSCHandlerID, &mode) == ERROR_ok ? Take(mode) : "";
}

std::string TTS3Client::CurrentCaptureDeviceId()
{
    char *id = nullptr;
    int isDefault = 0;
    return ts3client_getCurrentCaptureDeviceName(FSCHandlerID, &id, &isDefault) == ERROR_ok ? Take(id) : "";
}

std::string TTS3Client::CurrentPlaybackDeviceId()
{
    char *id = nullptr;
    int isDefault = 0;
    return ts3client_getCurrentPlaybackDeviceName(FSCHandlerID, &id, &isDefault) == ERROR_ok ? Take(id) : "";
}

// Gives one id=name line per device. The library returns a null-terminated array of pairs, name
// first and ID second; both texts, each pair and the array have to be freed separately.
std::vector<std::string> TTS3Client::DeviceLines(const std::string &mode, bool capture)
{
    char ***list = nullptr;
    unsigned int error = capture ? ts3client_getCaptureDeviceList(mode.c_str(), &list)
                                 : ts3client_getPlaybackDeviceList(mode.c_str(), &list);
    std::vector<std::string> lines;
    if (error != ERROR_ok || !list)
        return lines;
    for (char ***pair = list; *pair; ++pair) {
        std::string name = Take((*pair)[0]);
        std::string id = Take((*pair)[1]);
        ts3client_freeMemory(*pair);
        lines.push_back(id + "=" + name);
    }
    ts3client_freeMemory(list);
    return lines;
}

// Returns the device's name, not its ID; DeviceId turns a name into an ID.
std::string TTS3Client::DefaultDevice(const std::string &mode, bool capture)
{
    char **pair = nullptr;
    unsigned int error = capture ? ts3client_getDefaultCaptureDevice(mode.c_str(), &pair)
                                 : ts3client_getDefaultPlaybackDevice(mode.c_str(), &pair);
    if (error != ERROR_ok || !pair)
        return "";
    std::string name = Take(pair[0]);
    Take(pair[1]);
    ts3client_freeMemory(pair);
    return name;
}

std::string TTS3Client::DeviceId(const std::string &mode, const std::string &deviceName, bool capture)
{
    // The first = separates ID and name, so a name may contain one itself: 3=Mic=USB is ID 3 and
    // name Mic=USB. When several devices share a name, the first one listed wins.
    for (const std::string &line : DeviceLines(mode, capture)) {
        const size_t eq = line.find('=');
        if (SameTextAscii(std::string_view(line).substr(eq + 1), deviceName))
            return line.substr(0, eq);
    }
    return "";
}

std::vector<std::string> TTS3Client::GetCaptureDevices(const std::string &mode) { return DeviceLines(mode, true); }
std::vector<std::string> TTS3Client::GetPlaybackDevices(const std::string &mode) { return DeviceLines(mode, false); }
std::string TTS3Client::GetDefaultCaptureDevice(const std::string &mode) { return DefaultDevice(mode, true); }
std::string TTS3Client::GetDefaultPlaybackDevice(const std::string &mode) { return DefaultDevice(mode, false); }

std::string TTS3Client::GetCaptureDeviceId(const std::string &mode, const std::string &deviceName)
{
    return DeviceId(mode, deviceName, true);
}

std::string TTS3Client::GetPlaybackDeviceId(const std::string &mode, const std::string &deviceName)
{
    return DeviceId(mode, deviceName, false);
}

bool TTS3Client::OpenCaptureDevice(const std::string &mode, const std::string &deviceId)
{
    unsigned int error = ts3client_openCaptureDevice(FSCHandlerID, mode.c_str(), deviceId.c_str());
    if (error != ERROR_ok) {
        FLastError = fmt::sprintf("Error opening capture device: %d", error);
        return false;
    }
    return true;
}

bool TTS3Client::OpenPlaybackDevice(const std::string &mode, const std::string &deviceId)
{
    unsigned int error = ts3client_openPlaybackDevice(FSCHandlerID, mode.c_str(), deviceId.c_str());
    if (error != ERROR_ok) {
        FLastError = fmt::sprintf("Error opening playback device: %d", error);
        return false;
    }
    return true;
}

bool TTS3Client::CloseCaptureDevice()
{
    if (ts3client_closeCaptureDevice(FSCHandlerID) != ERROR_ok) {
        FLastError = "Unable to close capture device.";
        return false;
    }
    return true;
}

bool TTS3Client::ClosePlaybackDevice()
{
    if (ts3client_closePlaybackDevice(FSCHandlerID) != ERROR_ok) {
        FLastError = "Unable to close playback device.";
        return false;
    }
    return true;
}

bool TTS3Client::PlayWaveFile(const std::string &fileName)
{
    unsigned int error = ts3client_playWaveFile(FSCHandlerID, fileName.c_str());
    if (error != ERROR_ok) {
        FLastError = fmt::sprintf("Error playing wave file: %d", error);
        return false;
    }
    return true;
}

void TTS3Client::SetLocalTestMode(bool value)
{
    FLocalTestMode = value;
    if (ts3client_setLocalTestMode(FSCHandlerID, value ? 1 : 0) != ERROR_ok) {
        FLocalTestMode = false;
        FLastError = "Unable to change local test mode status.";
    }
}

void TTS3Client::SetPushToTalkEnabled(bool value)
{
    // Only the flag changes here; opening or closing the microphone is left to whoever handles the
    // event.
    FPushToTalkEnabled = value;
    Fire(OnPushToTalkChanged, this, value);
}

// ---------------------------------------------------------------------------
// Voice values

void TTS3Client::SetPreProcessorValue(const char *name, const std::string &value)
{
    ts3client_setPreProcessorConfigValue(FSCHandlerID, name, value.c_str());
}

// A failed query gives an empty text, which the getters below read as false or 0.
std::string TTS3Client::GetPreProcessorValue(const char *name)
{
    char *value = nullptr;
    return ts3client_getPreProcessorConfigValue(FSCHandlerID, name, &value) == ERROR_ok ? Take(value) : "";
}

void TTS3Client::SetPlaybackValue(const char *name, double value)
{
    ts3client_setPlaybackConfigValue(FSCHandlerID, name, NumberText(value).c_str());
}

double TTS3Client::GetPlaybackValue(const char *name)
{
    float value = 0;
    return ts3client_getPlaybackConfigValueAsFloat(FSCHandlerID, name, &value) == ERROR_ok ? value : 0.0;
}

bool TTS3Client::NoiseSuppression() { return ConfigTextToBool(GetPreProcessorValue("denoise")); }
void TTS3Client::SetNoiseSuppression(bool value) { SetPreProcessorValue("denoise", BoolToConfigText(value)); }
bool TTS3Client::EchoCanceling() { return ConfigTextToBool(GetPreProcessorValue("echo_canceling")); }
void TTS3Client::SetEchoCanceling(bool value) { SetPreProcessorValue("echo_canceling", BoolToConfigText(value)); }
bool TTS3Client::AutomaticGainControl() { return ConfigTextToBool(GetPreProcessorValue("agc")); }
void TTS3Client::SetAutomaticGainControl(bool value) { SetPreProcessorValue("agc", BoolToConfigText(value)); }
bool TTS3Client::VoiceActivationDetection() { return ConfigTextToBool(GetPreProcessorValue("vad")); }
void TTS3Client::SetVoiceActivationDetection(bool value) { SetPreProcessorValue("vad", BoolToConfigText(value)); }

int TTS3Client::AGCTargetVolume() { return ParseInt(GetPreProcessorValue("agc_level")); }
void TTS3Client::SetAGCTargetVolume(int value)
{
    // Values outside 0 to 32768 are pulled to the nearest limit: 40000 is sent as 32768 and -5 as
    // 0.
    SetPreProcessorValue("agc_level", std::to_string(std::clamp(value, 0, 32768)));
}

int TTS3Client::AGCMaxGain() { return ParseInt(GetPreProcessorValue("agc_max_gain")); }
void TTS3Client::SetAGCMaxGain(int value)
{
    SetPreProcessorValue("agc_max_gain", std::to_string(std::clamp(value, 0, 30)));
}

int TTS3Client::VoiceActivationLevel() { return ParseInt(GetPreProcessorValue("voiceactivation_level")); }
void TTS3Client::SetVoiceActivationLevel(int value)
{
    // The range reaches below zero: -80 is sent as -50 and 0 stays 0.
    SetPreProcessorValue("voiceactivation_level", std::to_string(std::clamp(value, -50, 50)));
}

int TTS3Client::VoiceActivationExtraBufferSize() { return ParseInt(GetPreProcessorValue("vad_extrabuffersize")); }
void TTS3Client::SetVoiceActivationExtraBufferSize(int value)
{
    SetPreProcessorValue("vad_extrabuffersize", std::to_string(std::clamp(value, 0, 8)));
}

double TTS3Client::VoiceVolumeModifier() { return GetPlaybackValue("volume_modifier"); }
void TTS3Client::SetVoiceVolumeModifier(double value)
{
    // 42.5 is limited to 30.0 and sent as the text 30.
    SetPlaybackValue("volume_modifier", std::clamp(value, -30.0, 30.0));
}

double TTS3Client::WaveVolumeReductionFactor() { return GetPlaybackValue("volume_factor_wave"); }
void TTS3Client::SetWaveVolumeReductionFactor(double value) { SetPlaybackValue("volume_factor_wave", value); }

bool TTS3Client::InputActive()
{
    // The library keeps the opposite flag, deactivated, so 0 means active; a query that fails
    // leaves 0 and counts as active too.
    int value = 0;
    ts3client_getClientSelfVariableAsInt(FSCHandlerID, CLIENT_INPUT_DEACTIVATED, &value);
    return value == 0;
}

void TTS3Client::SetInputActive(bool value)
{
    ts3client_setClientSelfVariableAsInt(FSCHandlerID, CLIENT_INPUT_DEACTIVATED, value ? 0 : 1);
    // The change is only local until it is flushed; without this call the server would not learn
    // of it.
    ts3client_flushClientSelfUpdates(FSCHandlerID, nullptr);
}

bool TTS3Client::InputMuted()
{
    // Muting is a separate flag from the deactivated one that push-to-talk uses, so changing one
    // leaves the other as it is.
    int value = 0;
    ts3client_getClientSelfVariableAsInt(FSCHandlerID, CLIENT_INPUT_MUTED, &value);
    return value == 1;
}

void TTS3Client::SetInputMuted(bool value)
{
    ts3client_setClientSelfVariableAsInt(FSCHandlerID, CLIENT_INPUT_MUTED, value ? 1 : 0);
    ts3client_flushClientSelfUpdates(FSCHandlerID, nullptr);
}

void InstallTS3ClientFactory()
{
    TS3ClientFactory() = [](const std::string &clientName, int logTypes, const std::string &logPath,
                            const std::string &resourcesFolder) -> std::unique_ptr<ITS3Client> {
        // logTypes is already a combined mask, so it goes in as a single entry; 0 stands for no
        // types and leaves the list empty.
        std::vector<int> types;
        if (logTypes)
            types.push_back(logTypes);
        return std::make_unique<TTS3Client>(clientName, logPath, types, resourcesFolder);
    };
}

} // namespace zul
