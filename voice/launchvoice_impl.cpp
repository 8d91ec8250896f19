/*
 * Adapts the voice client, the voice server and the push-to-talk hook to the interfaces a launch
 * works with. Client events pass through small forwarding functions to the launch's handlers, with
 * text converted to UTF-8 on the way. Virtual servers are made by the library object, given the
 * admission key stored at that time, and handed out wrapped as relays. For push-to-talk, the
 * hooker posts messages and an application message hook turns them into calls of onTrigger.
 */
#include "voice/launchvoice_impl.h"

#include "platform/hooks.h"
#include "foundation/KEZUtils.h"
#include "platform/ini.h"

namespace zul {

TTS3LaunchVoiceClient::TTS3LaunchVoiceClient(const std::string &clientName, const std::string &resourcesFolder)
    : FClient(std::make_unique<TTS3Client>(clientName, "", std::vector<int>{}, resourcesFolder))
{
    TTS3Client &c = *FClient;
    // The launch's handler is looked up when the event fires, so it may be set after construction,
    // and an unset one is skipped. The same holds for the events below.
    c.OnConnecting = [this](TTS3Client *) {
        if (OnConnecting)
            OnConnecting();
    };
    c.OnConnected = [this](TTS3Client *) {
        if (OnConnected)
            OnConnected();
    };
    c.OnDisconnected = [this](TTS3Client *) {
        if (OnDisconnected)
            OnDisconnected();
    };
    c.OnConnectionEstablishing = [this](TTS3Client *) {
        if (OnConnectionEstablishing)
            OnConnectionEstablishing();
    };
    c.OnConnectionEstablished = [this](TTS3Client *) {
        if (OnConnectionEstablished)
            OnConnectionEstablished();
    };
    c.OnMove = [this](TTS3Client *, anyID clientID, uint64_t oldChannelID, uint64_t newChannelID, int visibility,
                      const std::string &moveMessage, const std::string &name) {
        if (OnMove)
            OnMove(clientID, oldChannelID, newChannelID, visibility, Cp1252ToUtf8(moveMessage), Cp1252ToUtf8(name));
    };
    c.OnTalkStatusChange = [this](TTS3Client *, int status, int isReceivedWhisper, anyID clientID,
                                  const std::string &name) {
        if (OnTalkStatusChange)
            OnTalkStatusChange(static_cast<TTS3TalkStatus>(status), isReceivedWhisper != 0, clientID,
                               Cp1252ToUtf8(name));
    };
    // The new value is dropped, as the launch's event carries none.
    c.OnPushToTalkChanged = [this](TTS3Client *, bool) {
        if (OnPushToTalkChanged)
            OnPushToTalkChanged();
    };
}

// The client goes first and waits for an event still running, so its events
// never meet the half-freed handlers of the base.
TTS3LaunchVoiceClient::~TTS3LaunchVoiceClient() = default;

bool TTS3LaunchVoiceClient::GetChannelCodec(uint64_t channelId, std::string &name, int &quality)
{
    // Both outputs are written even when the result is false; the result depends on the codec's
    // name alone.
    TCodec codec = FClient->GetChannelCodec(static_cast<int32_t>(channelId));
    name = codec.name;
    quality = codec.quality;
    return !codec.name.empty();
}

TTS3Client *LaunchVoiceTS3Client(TZULLaunchVoiceClient *client)
{
    // A cast of null gives null, so a missing client needs no test of its own.
    auto *own = dynamic_cast<TTS3LaunchVoiceClient *>(client);
    return own ? &own->Client() : nullptr;
}

TTS3LaunchVoiceServer::TTS3LaunchVoiceServer(
    const std::string &settingsFile,
    std::function<bool(const std::string &section, const std::string &keyPair)> storeKeyPair)
    : FServer(new TIniFile(settingsFile), "", std::vector<int>{LogType_USERLOGGING}, true)
{
    FServer.StoreKeyPair = std::move(storeKeyPair);
    FServer.OnUserLoggingMessageEvent = [this](TTS3Server *, const std::string &msg, TLogLevel, const std::string &,
                                               uint64_t, const std::string &, const std::string &) {
        if (OnUserLoggingMessage)
            OnUserLoggingMessage(msg);
    };
}

TTS3LaunchVoiceServer::~TTS3LaunchVoiceServer() = default;

IServerAudioChat *TTS3LaunchVoiceServer::CreateVirtualServer(uint16_t port, const std::string &address,
                                                             const std::string &name,
                                                             const std::string &keyPairSection, int maxClients)
{
    // A negative limit becomes 0; cast directly, -1 would turn into 4294967295.
    TTS3VirtualServer *vs = FServer.CreateVirtualServer(port, address, name, keyPairSection,
                                                        static_cast<uint32_t>(maxClients < 0 ? 0 : maxClients));
    if (!vs || !vs->Created())
        throw EVoiceServerError("the voice server could not be created on port " + std::to_string(port));
    if (!FAdmissionKey.empty())
        vs->SetPassword(FAdmissionKey);
    // The relay wrapper is owned here, while vs belongs to FServer. Growing the vector moves the
    // owning pointers, not the wrappers, so pointers returned earlier stay valid.
    FRelays.push_back(RelayAudioChat(vs));
    return FRelays.back().get();
}

TZULLaunchPushToTalk::TZULLaunchPushToTalk(std::unique_ptr<TZULHooker> hooker, std::function<void(bool)> onTrigger)
    : FHooker(std::move(hooker)), FOnTrigger(std::move(onTrigger))
{
    FMessageHook = AddAppMessageHook([this](const TMessage &msg, bool &handled) {
        // Message 0 is dropped first because the ids below are 0 until a trigger has registered
        // them.
        if (msg.message == 0 || !FOnTrigger)
            return;
        if (msg.message == ZULPushToTalkStartMessage()) {
            FOnTrigger(true);
            handled = true;
        } else if (msg.message == ZULPushToTalkStopMessage()) {
            FOnTrigger(false);
            handled = true;
        }
    });
}

TZULLaunchPushToTalk::~TZULLaunchPushToTalk()
{
    // The message hook goes first, since its function uses this object's FOnTrigger.
    RemoveAppMessageHook(FMessageHook);
    FHooker.reset();
}

std::unique_ptr<TZULLaunchPushToTalkHook> CreateLaunchPushToTalkHook(bool useMouse, int code,
                                                                     std::function<void(bool)> onTrigger)
{
    if (code < 0)
        return nullptr;
    // The code fills both slots and useMouse selects one: false with 65 asks for a key hook on 65.
    std::unique_ptr<TZULHooker> hooker = CreatePushToTalkHooker(useMouse, code, !useMouse, code);
    if (!hooker)
        return nullptr;
    return std::make_unique<TZULLaunchPushToTalk>(std::move(hooker), std::move(onTrigger));
}

} // namespace zul
