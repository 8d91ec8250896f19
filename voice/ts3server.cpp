/*
 * Runs voice servers through the TeamSpeak server library and carries the library's callbacks back
 * to the program as events. A TTS3Server registers itself as the callback target when constructed,
 * starts the library in Initialize, and then creates and owns the virtual servers, so Initialize
 * has to come before CreateVirtualServer. Callbacks find their target through one global pointer,
 * read under a recursive lock that virtual server destruction also takes. Teardown runs in
 * reverse: virtual servers stop first, then the library is shut down, then the global pointer is
 * cleared. RelayAudioChat puts a narrower interface over one virtual server without owning it.
 */
#include "voice/ts3server.h"

#include "netplay/server.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace zul {
namespace {

// The server the library's callbacks go to: the most recently created one.
// The lock keeps it from being freed while a callback runs its event.
std::recursive_mutex gServerLock;
TTS3Server *gServer = nullptr;

// Takes ownership of a string the library allocated: it is copied, then released with the
// library's own deallocator, so the caller must not use the pointer again. Null gives an empty
// string.
std::string TakeText(char *text)
{
    std::string s = text ? text : "";
    if (text)
        ts3server_freeMemory(text);
    return s;
}

// The library's text for an error code; false when it has none.
bool GlobalErrorMessage(unsigned int code, std::string &text)
{
    char *message = nullptr;
    if (ts3server_getGlobalErrorMessage(code, &message) != ERROR_ok || !message)
        return false;
    text = TakeText(message);
    return true;
}

class TRelayAudioChat : public IServerAudioChat {
public:
    explicit TRelayAudioChat(TTS3VirtualServer *server) : FServer(server) {}
    bool CreateSemiPermanentChannel(uint64_t parentChannelId, const std::string &name, const std::string &password,
                                    uint64_t &channelId) override
    {
        // The argument order differs: the interface puts the new channel's id last, the virtual
        // server takes it second.
        return FServer->CreateSemiPermanentChannel(parentChannelId, channelId, name, password);
    }
    bool SetChannelCodec(uint64_t channelId, int codec, int codecQuality) override
    {
        return FServer->SetChannelCodec(channelId, codec, codecQuality);
    }
    bool DeleteChannel(uint64_t channelId, bool force) override { return FServer->DeleteChannel(channelId, force); }
    int ServerPort() const override { return static_cast<int>(FServer->ServerPort()); }

private:
    TTS3VirtualServer *FServer;
};

} // namespace

std::unique_ptr<IServerAudioChat> RelayAudioChat(TTS3VirtualServer *server)
{
    // A null server gives a null result, so a non-null adapter has a server to forward to.
    return server ? std::make_unique<TRelayAudioChat>(server) : nullptr;
}

// ---------------------------------------------------------------------------
// Callbacks

void TS3ServerUserLoggingCallback(const char *logMessage, int logLevel, const char *logChannel, uint64_t logID,
                                  const char *logTime, const char *completeLogString)
{
    // Held while the event runs. The lock is recursive, so an event that destroys a virtual server
    // can take it again on the same thread.
    std::lock_guard lock(gServerLock);
    if (!gServer)
        return;
    // Calling a copy lets the handler reassign or clear the event without destroying the function
    // that is running.
    TTS3ServerUserLoggingMessageEvent event = gServer->OnUserLoggingMessageEvent;
    // A std::string must not be built from a null pointer, so missing texts become empty ones.
    if (event)
        event(gServer, logMessage ? logMessage : "", static_cast<TLogLevel>(logLevel), logChannel ? logChannel : "",
              logID, logTime ? logTime : "", completeLogString ? completeLogString : "");
}

void TS3ServerAccountingErrorCallback(uint64_t serverID, unsigned int errorCode)
{
    std::string message;
    // A code the library has no text for ends here, and no event is raised.
    if (!GlobalErrorMessage(errorCode, message))
        return;
    std::lock_guard lock(gServerLock);
    if (!gServer)
        return;
    TTS3ServerAccountingErrorEvent event = gServer->OnAccountingErrorEvent;
    if (!event)
        return;
    // Stays null when no listed server has this id; the event is still raised and carries the raw
    // serverID. Null entries are the slots of destroyed servers.
    TTS3VirtualServer *found = nullptr;
    for (TTS3VirtualServer *vs : gServer->FVirtualServers)
        if (vs && vs->ServerID() == serverID)
            found = vs;
    event(gServer, found, serverID, errorCode, message);
}

// ---------------------------------------------------------------------------
// TTS3VirtualServer

TTS3VirtualServer::TTS3VirtualServer(uint32_t serverPort, const std::string &serverIp, const std::string &serverName,
                                     int32_t maxClients, const std::string &keyPair)
    : FServerPort(serverPort), FServerName(serverName), FServerIP(serverIp), FMaxClients(maxClients)
{
    if (FServerIP.size() < 7)
        FServerIP = "0.0.0.0";
    uint64_t id = 0;
    unsigned int error = ts3server_createVirtualServer(FServerPort, FServerIP.c_str(), FServerName.c_str(),
                                                       keyPair.c_str(), static_cast<unsigned int>(FMaxClients), &id);
    if (error == ERROR_ok) {
        FServerID = id;
        serverCreated = true;
        // The port the library reports replaces the requested one; if the query fails, the
        // requested port stays.
        unsigned int port = 0;
        if (ts3server_getVirtualServerPort(id, &port) == ERROR_ok)
            FServerPort = port;
        return;
    }
    std::string message;
    // Throwing from the constructor means the destructor does not run, which is fine because
    // nothing was started.
    if (GlobalErrorMessage(error, message))
        throw EVoiceServerError(fmt::sprintf("Error creating virtual server: %s (#%d)", message, error));
}

TTS3VirtualServer::~TTS3VirtualServer()
{
    if (serverCreated)
        Stop();
    std::lock_guard lock(gServerLock);
    // The slot is set to null, not erased, so the other servers keep their positions: destroying
    // the middle of {a, b, c} leaves {a, null, c}, and c is still at index 2.
    if (gServer)
        std::replace(gServer->FVirtualServers.begin(), gServer->FVirtualServers.end(), this,
                     static_cast<TTS3VirtualServer *>(nullptr));
}

bool TTS3VirtualServer::Stop()
{
    if (ts3server_stopVirtualServer(FServerID) != ERROR_ok)
        return false;
    // Clearing both fields keeps the destructor from stopping the server a second time.
    FServerID = 0;
    serverCreated = false;
    return true;
}

bool TTS3VirtualServer::CreateChannel(uint64_t parentChannelID, uint64_t &newChannelID, const std::string &name,
                                      const std::string &password)
{
    // Channel id 0 stands for the channel about to be created. The values are only staged until
    // the flush creates it and yields the real id; newChannelID is untouched on failure.
    ts3server_setChannelVariableAsString(FServerID, 0, CHANNEL_NAME, name.c_str());
    ts3server_setChannelVariableAsString(FServerID, 0, CHANNEL_PASSWORD, password.c_str());
    uint64_t id = 0;
    if (ts3server_flushChannelCreation(FServerID, parentChannelID, &id) != ERROR_ok)
        return false;
    newChannelID = id;
    return true;
}

bool TTS3VirtualServer::CreateSemiPermanentChannel(uint64_t parentChannelID, uint64_t &newChannelID,
                                                   const std::string &name, const std::string &password)
{
    if (!CreateChannel(parentChannelID, newChannelID, name, password))
        return false;
    // The flag is set on the existing channel by its new id, so it needs its own flush after the
    // creation.
    ts3server_setChannelVariableAsInt(FServerID, newChannelID, CHANNEL_FLAG_SEMI_PERMANENT, 1);
    ts3server_flushChannelVariable(FServerID, newChannelID);
    return true;
}

bool TTS3VirtualServer::DeleteChannel(uint64_t channelId, bool force)
{
    // With force the channel is deleted even when clients are in it.
    return ts3server_channelDelete(FServerID, channelId, force ? 1 : 0) == ERROR_ok;
}

bool TTS3VirtualServer::SetChannelCodec(uint64_t channelId, int codec, int32_t quality)
{
    // Out-of-range quality is pulled to the nearest bound: 15 becomes 10 and -3 becomes 0.
    quality = std::clamp(quality, 0, 10);
    if (codec < ctSpeexNarrowband || codec > ctSpeexUltraWideband)
        codec = ctSpeexUltraWideband;
    ts3server_setChannelVariableAsInt(FServerID, channelId, CHANNEL_CODEC, codec);
    ts3server_setChannelVariableAsInt(FServerID, channelId, CHANNEL_CODEC_QUALITY, quality);
    // Codec and quality were only staged above; one flush applies them together.
    return ts3server_flushChannelVariable(FServerID, channelId) == ERROR_ok;
}

bool TTS3VirtualServer::SetServerVariable(int flag, const std::string &value)
{
    if (ts3server_setVirtualServerVariableAsString(FServerID, flag, value.c_str()) != ERROR_ok)
        return false;
    return ts3server_flushVirtualServerVariable(FServerID) == ERROR_ok;
}

void TTS3VirtualServer::SetPassword(const std::string &value)
{
    // Stored before the library is asked, so Password() gives the last value requested, not one
    // the library confirmed.
    FPassword = value;
    SetServerVariable(VIRTUALSERVER_PASSWORD, value);
}

void TTS3VirtualServer::SetWelcomeMessage(const std::string &value)
{
    FWelcomeMessage = value;
    SetServerVariable(VIRTUALSERVER_WELCOMEMESSAGE, value);
}

// ---------------------------------------------------------------------------
// TTS3Server

TTS3Server::TTS3Server(TMemIniFile *ini, const std::string &logPath, const std::vector<int> &logTypes, bool freeIni)
    : FServerConfig(ini), FreeIni(freeIni), FLogPath(logPath)
{
    FCallbacks = {};
    FCallbacks.onUserLoggingMessageEvent = TS3ServerUserLoggingCallback;
    FCallbacks.onAccountingErrorEvent = TS3ServerAccountingErrorCallback;
    for (int type : logTypes)
        FUsedLogTypes |= type;
    std::lock_guard lock(gServerLock);
    // Registering here, before Initialize, lets log lines from the library's startup reach an
    // event set between the two calls.
    gServer = this;
}

TTS3Server::~TTS3Server()
{
    // Each delete nulls its own slot through the destructor but leaves the vector's size alone, so
    // index i is still valid for the erase. Slots that are already null are harmless to delete.
    for (size_t i = FVirtualServers.size(); i-- > 0;) {
        delete FVirtualServers[i];
        FVirtualServers.erase(FVirtualServers.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (FLibInitialized)
        ts3server_destroyServerLib();
    if (FreeIni)
        delete FServerConfig;
    std::lock_guard lock(gServerLock);
    // A server created later may have taken over the callbacks; it must keep them when this one
    // goes.
    if (gServer == this)
        gServer = nullptr;
}

bool TTS3Server::Initialize()
{
    bool ok = true;
    unsigned int error = ts3server_initServerLib(&FCallbacks, FUsedLogTypes,
                                                 FLogPath.empty() ? nullptr : FLogPath.c_str());
    if (error != ERROR_ok) {
        std::string message;
        FLastError = GlobalErrorMessage(error, message) ? message : "Unable to initialize server.";
        ok = false;
    } else {
        FLibInitialized = true;
    }
    // The version is read even when the start failed. In that case FVersion is still filled in,
    // while the result stays false and FLastError keeps the startup reason.
    char *version = nullptr;
    error = ts3server_getServerLibVersion(&version);
    if (error != ERROR_ok) {
        // The reason the library did not start says more than this.
        if (ok)
            FLastError = fmt::sprintf("Error querying server lib version: %d", error);
        return false;
    }
    FVersion = TakeText(version);
    return ok;
}

TTS3VirtualServer *TTS3Server::CreateVirtualServer(uint32_t serverPort, const std::string &serverIp,
                                                   const std::string &serverName,
                                                   const std::string &confKeySecionName, uint32_t maxClients)
{
    // With no ini or no stored pair this is empty, which makes the library generate a new
    // identity.
    const std::string keyPair = FServerConfig ? FServerConfig->ReadString(confKeySecionName, "KeyPair", "") : "";
    // If this throws, the list is unchanged. Once listed, the object belongs to this TTS3Server
    // and the caller gets a plain pointer.
    auto *vs = new TTS3VirtualServer(serverPort, serverIp, serverName, static_cast<int32_t>(maxClients), keyPair);
    FVirtualServers.push_back(vs);
    // The third server gets index 2, the value GetVirtualServer takes.
    vs->FServerIndex = static_cast<uint32_t>(FVirtualServers.size() - 1);
    if (keyPair.empty() && FServerConfig) {
        char *pair = nullptr;
        if (ts3server_getVirtualServerKeyPair(vs->ServerID(), &pair) == ERROR_ok && pair) {
            if (StoreKeyPair) {
                // The pair was written outside this ini object, so it is reread to pick up the new
                // value.
                if (StoreKeyPair(confKeySecionName, pair))
                    FServerConfig->Reload();
            } else {
                FServerConfig->FileMode = 0600;
                FServerConfig->WriteString(confKeySecionName, "KeyPair", pair);
                FServerConfig->UpdateFile();
            }
            ts3server_freeMemory(pair);
        }
    }
    return vs;
}

TTS3VirtualServer *TTS3Server::GetVirtualServer(int index) const
{
    // A valid index can still give null, when the server in that slot has been destroyed.
    if (index < 0 || index >= static_cast<int>(FVirtualServers.size()))
        return nullptr;
    return FVirtualServers[static_cast<size_t>(index)];
}

void TTS3Server::SetLogLevel(TLogLevel value)
{
    FLogLevel = value;
    ts3server_setLogVerbosity(value);
}

const std::vector<std::string> &TTS3Server::ServerList()
{
    // The returned reference is to this member, so the next call overwrites it. A failed query
    // leaves the list empty.
    FServerList.clear();
    uint64_t *ids = nullptr;
    if (ts3server_getVirtualServerList(&ids) != ERROR_ok || !ids)
        return FServerList;
    // The array ends with a zero id: {3, 7, 0} gives "3" and "7".
    for (uint64_t *p = ids; *p; ++p)
        FServerList.push_back(std::to_string(*p));
    ts3server_freeMemory(ids);
    return FServerList;
}

} // namespace zul
