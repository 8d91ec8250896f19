// The voice server of a hosting launch: the voice server library with the
// virtual servers made through it. A virtual server keeps its identity (its
// key pair) in an INI file, the user's settings file, under KeyPair of a
// section the caller names, so it stays the same server across launches.
//
// The library's log lines and accounting errors reach the most recently
// created TTS3Server as events, on the library's thread.
#pragma once

#include "platform/ini.h"
#include "platform/voicesdk.h"
#include "voice/ts3client.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zul {

class IServerAudioChat;
class TTS3Server;
class TTS3VirtualServer;

// Raised when a virtual server cannot be created.
class EVoiceServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TTS3ServerUserLoggingMessageEvent =
    std::function<void(TTS3Server *Sender, const std::string &logMessage, TLogLevel logLevel,
                       const std::string &logChannel, uint64_t logID, const std::string &logTime,
                       const std::string &completeLogString)>;
using TTS3ServerAccountingErrorEvent =
    std::function<void(TTS3Server *Sender, TTS3VirtualServer *VirtualServer, uint64_t serverID, uint32_t errorCode,
                       const std::string &errorMsg)>;

class TTS3VirtualServer {
public:
    // Starts the virtual server on serverIp:serverPort (an address shorter
    // than 7 characters means all local addresses). Raises EVoiceServerError
    // when the library refuses with a message; without one the object stays
    // with Created() false.
    TTS3VirtualServer(uint32_t serverPort, const std::string &serverIp, const std::string &serverName,
                      int32_t maxClients, const std::string &keyPair);
    ~TTS3VirtualServer();
    TTS3VirtualServer(const TTS3VirtualServer &) = delete;
    TTS3VirtualServer &operator=(const TTS3VirtualServer &) = delete;

    // Stops the server; on failure nothing changes.
    bool Stop();

    bool CreateChannel(uint64_t parentChannelID, uint64_t &newChannelID, const std::string &name,
                       const std::string &password);
    // A channel that stays when its last client leaves.
    bool CreateSemiPermanentChannel(uint64_t parentChannelID, uint64_t &newChannelID, const std::string &name,
                                    const std::string &password);
    bool DeleteChannel(uint64_t channelId, bool force);
    // codec: a TTS3CodecType (others give ultra-wideband); quality 0..10.
    bool SetChannelCodec(uint64_t channelId, int codec, int32_t quality);

    bool Created() const { return serverCreated; }
    uint64_t ServerID() const { return FServerID; }
    const std::string &WelcomeMessage() const { return FWelcomeMessage; }
    void SetWelcomeMessage(const std::string &value);
    uint32_t ServerPort() const { return FServerPort; }
    const std::string &ServerName() const { return FServerName; }
    const std::string &ServerIP() const { return FServerIP; }
    const std::string &Password() const { return FPassword; }
    void SetPassword(const std::string &value);
    int32_t MaxClients() const { return FMaxClients; }
    uint32_t ServerIndex() const { return FServerIndex; }

private:
    friend class TTS3Server;
    bool SetServerVariable(int flag, const std::string &value);

    bool serverCreated = false;
    uint64_t FServerID = 0;
    std::string FWelcomeMessage;
    uint32_t FServerPort = 0;
    std::string FServerName;
    std::string FServerIP;
    std::string FPassword;
    int32_t FMaxClients = 0;
    uint32_t FServerIndex = 0;
};

using TTS3VirtualServers = std::vector<TTS3VirtualServer *>;

class TTS3Server {
public:
    // ini: where key pairs are kept; freed with the server when freeIni.
    // logTypes: the library's log-type values, or-ed (LogType_USERLOGGING
    // hands the library's log lines to OnUserLoggingMessageEvent). Does not
    // touch the library.
    TTS3Server(TMemIniFile *ini, const std::string &logPath, const std::vector<int> &logTypes, bool freeIni);
    ~TTS3Server();
    TTS3Server(const TTS3Server &) = delete;
    TTS3Server &operator=(const TTS3Server &) = delete;

    bool Initialize();

    // Makes a virtual server with the key pair kept under KeyPair in the
    // section confKeySecionName; a server without one gets a new pair, which
    // is stored there. Raises EVoiceServerError as TTS3VirtualServer does.
    TTS3VirtualServer *CreateVirtualServer(uint32_t serverPort, const std::string &serverIp,
                                           const std::string &serverName, const std::string &confKeySecionName,
                                           uint32_t maxClients);
    // Null outside 0..count-1.
    TTS3VirtualServer *GetVirtualServer(int index) const;
    const TTS3VirtualServers &VirtualServers() const { return FVirtualServers; }

    TLogLevel LogLevel() const { return FLogLevel; }
    void SetLogLevel(TLogLevel value);
    // The ids of the library's running virtual servers, in decimal.
    const std::vector<std::string> &ServerList();

    const std::string &Version() const { return FVersion; }
    const std::string &LastError() const { return FLastError; }

    TTS3ServerAccountingErrorEvent OnAccountingErrorEvent;
    TTS3ServerUserLoggingMessageEvent OnUserLoggingMessageEvent;
    // Stores a new key pair under KeyPair in section of the ini's file; true
    // when stored (the ini is then read again). The key pair is the server's
    // private identity: the owner of the settings file writes it the way
    // every other writer of that file does. Unset, the pair is written into
    // the ini itself, owner-only.
    std::function<bool(const std::string &section, const std::string &keyPair)> StoreKeyPair;

private:
    friend class TTS3VirtualServer;
    friend void TS3ServerAccountingErrorCallback(uint64_t, unsigned int);

    ServerLibFunctions FCallbacks{};
    std::string FVersion;
    TMemIniFile *FServerConfig = nullptr;
    TTS3VirtualServers FVirtualServers;
    TLogLevel FLogLevel = LogLevel_INFO;
    std::vector<std::string> FServerList;
    bool FreeIni = false;
    int FUsedLogTypes = 0;
    std::string FLogPath;
    std::string FLastError;
    bool FLibInitialized = false;
};

// The virtual server as the hosted server's relay uses it (one channel per
// game network); the virtual server must outlive it.
std::unique_ptr<IServerAudioChat> RelayAudioChat(TTS3VirtualServer *server);

// The library's two callbacks.
void TS3ServerUserLoggingCallback(const char *logMessage, int logLevel, const char *logChannel, uint64_t logID,
                                  const char *logTime, const char *completeLogString);
void TS3ServerAccountingErrorCallback(uint64_t serverID, unsigned int errorCode);

} // namespace zul
