// The hosted server's TCP login protocol and the hosted server itself.
//
// A frame is a 12-byte header (message id, total length, client id), the
// payload and a CRC-32 trailer over everything before it; integers are
// little-endian, strings single-byte and zero-terminated, frames 16 to 1024
// bytes. The builders below write into a frame buffer; the parsers read a
// received frame and never past its end.
#pragma once

#include "foundation/KEZBuffer.h"
#include "foundation/KEZLogger.h"
#include "foundation/KEZSockets.h"
#include "service/serverdataheader.h"
#include "netplay/ipxprotocol.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace zul {

// ---------------------------------------------------------------------------
// Frames

inline constexpr int kServerHeaderSize = 12;
inline constexpr int kServerCRCSize = 4;
inline constexpr int kServerMinFrameSize = kServerHeaderSize + kServerCRCSize;
inline constexpr int kServerMaxFrameSize = 1024;
// The frame buffers' length field sits at this offset.
inline constexpr int kServerSizeFieldPos = 2;
// The software id of this client in message 104.
inline constexpr uint8_t kZULSoftwareId = '$';

// Message ids.
enum TServerMessageId : uint16_t {
    // client to server
    smCredentials = 103,
    smClientType = 104,
    // server to client
    smSendCredentials = 100,
    smAccessGranted = 200,
    smAccessDenied = 201,
    smLoginsRefused = 203,
    smServerFull = 300,
    smAudioChatChannel = 400,
    // both ways
    smKeepAlive = 0xFFFF,
};

// The voice options of message 103: 9 bytes, packed.
struct TServerAudioChatOptions {
    bool enabled = false;
    int32_t codec = 0;
    int32_t codecQuality = 0;
};
inline constexpr int kServerAudioChatOptionsSize = 9;

// Starts a frame: clears the buffer and writes the header (the length is
// filled in when the frame is sealed or sent).
void BeginServerFrame(TKEZBuffer& buf, uint16_t msgId, int64_t clientId);
// Stores the total length (CRC included) at offset 2 and appends the CRC-32:
// the frame as it goes on the wire. False when it does not fit.
bool SealServerFrame(TKEZBuffer& buf);

// Why a received frame was refused.
enum TServerFrameError {
    feNone,
    feShortHeader,  // fewer than 12 bytes
    feSizeMismatch, // length field outside 16..1024 or not the bytes received
    feCRC,          // trailer is not the CRC-32 of the rest
    feSizeAndCRC,
};

// Checks a received frame of count bytes at data: length field and CRC.
// On success h holds the header.
TServerFrameError CheckServerFrame(const uint8_t* data, size_t count, TServerDataHeader& h);
// Makes a received, checked frame readable as payload: Size drops the CRC
// trailer and Position is the first payload byte, so payload reads fail
// (TKEZBuffer::Failed) rather than run into the trailer or past the frame.
void OpenServerFramePayload(TKEZBuffer& buf);

// ---------------------------------------------------------------------------
// Payloads, client to server

struct TServerCredentialsMessage {
    std::string networkId;
    std::string credentials; // the encoded credentials text
    TServerAudioChatOptions audioChatOptions;
    int32_t gameServerId = 0;
    int16_t maxNodes = 0;
};

// 104: the software id byte.
void WriteClientTypeMessage(TKEZBuffer& buf, uint8_t softwareId = kZULSoftwareId);
// 103.
void WriteCredentialsMessage(TKEZBuffer& buf, const TServerCredentialsMessage& msg);
bool ReadCredentialsMessage(TKEZBuffer& buf, TServerCredentialsMessage& msg);
void WriteAudioChatOptions(TKEZBuffer& buf, const TServerAudioChatOptions& options);
bool ReadAudioChatOptions(TKEZBuffer& buf, TServerAudioChatOptions& options);

// ---------------------------------------------------------------------------
// Payloads, server to client

struct TServerAccessGrantedMessage {
    uint16_t relayPort = 0;
    // The client's address as the server sees its TCP connection: the IPv4
    // address in network order and the port number.
    uint32_t clientHost = 0;
    uint16_t clientPort = 0;
    // Base64 of the welcome text; empty without one.
    std::string welcomeMessage;
};

struct TServerAudioChatChannelMessage {
    uint64_t channelId = 0;
    uint16_t port = 0;
};

// 200. The welcome text is given as the plain text and sent Base64-encoded.
void WriteAccessGrantedMessage(TKEZBuffer& buf, uint16_t relayPort, uint32_t clientHost, uint16_t clientPort,
                               const std::string& welcomeText);
bool ReadAccessGrantedMessage(TKEZBuffer& buf, TServerAccessGrantedMessage& msg);
// 400.
void WriteAudioChatChannelMessage(TKEZBuffer& buf, uint64_t channelId, uint16_t port);
bool ReadAudioChatChannelMessage(TKEZBuffer& buf, TServerAudioChatChannelMessage& msg);

// ---------------------------------------------------------------------------
// Credentials

// The values every client and server must share. They are settings so a
// deployment can change them together; the defaults are the ones in use.
struct TServerCredentialSettings {
    std::string UserName = "zulnet";
    std::string Salt = "Q7mK2vX9pL4tR8wZ1cN6bH3jF5dS0gYa";
    std::string IV = "3f9a1c7e5b2d8f4a6c0e9b1d7a3f5c8e";
};

// The operating system codes of the credentials.
enum TServerClientOS { osWindows = 1, osLinux = 2, osMacOS = 3 };
// "Windows", "Linux", "MacOS"; empty for any other code.
std::string ServerClientOSName(int os);

struct TServerCredentials {
    std::string User;
    std::string Password;
    std::string Name;
    std::string Country;
    std::string Game;
    int32_t OS = osWindows;
    int32_t UserID = 0;
};

// The AES key of a network: MD5 hex of the salt followed by the network id.
std::string ServerCredentialsKey(const TServerCredentialSettings& settings, const std::string& networkId);
// The compact JSON of the credentials (keys in protocol order).
std::string ServerCredentialsJSON(const TServerCredentials& credentials);
// JSON, encrypted to hex with the network's key, then Base64 (76-character
// lines broken by CR LF).
std::string EncodeServerCredentials(const TServerCredentials& credentials, const std::string& networkId,
                                    const TServerCredentialSettings& settings);
// The reverse. Text under a wrong key reads as empty fields; text that is not
// hexadecimal after decoding raises std::invalid_argument.
TServerCredentials DecodeServerCredentials(const std::string& text, const std::string& networkId,
                                           const TServerCredentialSettings& settings);

// ---------------------------------------------------------------------------
// What the hosted server needs of its neighbours

class TKEZData;

// The web service as the hosted server reports to it. The server's
// web-service client plugs in through TJOVServerReporter below; tests use a
// fake. The server calls it only from its own report thread and from the
// thread that starts and stops it.
class IServerReporter {
public:
    virtual ~IServerReporter() = default;
    // Made with the client program's identity, carrying a user's session.
    virtual bool IsClient() const = 0;
    virtual bool Connected() const = 0;
    virtual bool LoggedIn() const = 0;
    virtual std::string Version() const = 0;
    // The description of the last call's outcome.
    virtual std::string StatusDescription() const = 0;
    virtual bool getSession() = 0;
    virtual bool login(const std::string& accessToken, bool restrictToIP) = 0;
    virtual bool logout() = 0;
    virtual bool registerServer(TKEZData* data, TKEZData* answer) = 0;
    virtual bool updateServer(TKEZData* data) = 0;
    virtual bool updateServerConnectionCount(const std::string& id, int count, bool isDisconnect,
                                             const std::string& networkId, int networkConnectionCount,
                                             int userId) = 0;
    virtual bool updateServerHost(const std::string& id) = 0;
    virtual bool updateServerOnlineStatus(const std::string& id, bool online) = 0;
};

// Adapts the web-service client class of hosted servers (owned from then on).
template <class TClient> class TJOVServerReporter : public IServerReporter {
public:
    explicit TJOVServerReporter(std::unique_ptr<TClient> client) : FClient(std::move(client)) {}
    TClient* Client() const { return FClient.get(); }
    bool IsClient() const override { return FClient->IsClient(); }
    bool Connected() const override { return FClient->Connected(); }
    bool LoggedIn() const override { return FClient->LoggedIn(); }
    std::string Version() const override { return FClient->Version(); }
    std::string StatusDescription() const override { return FClient->Status().description; }
    bool getSession() override { return FClient->getSession(); }
    bool login(const std::string& accessToken, bool restrictToIP) override
    {
        return FClient->login(accessToken, restrictToIP);
    }
    bool logout() override { return FClient->logout(); }
    bool registerServer(TKEZData* data, TKEZData* answer) override { return FClient->registerServer(data, answer); }
    bool updateServer(TKEZData* data) override { return FClient->updateServer(data); }
    bool updateServerConnectionCount(const std::string& id, int count, bool isDisconnect, const std::string& networkId,
                                     int networkConnectionCount, int userId) override
    {
        return FClient->updateServerConnectionCount(id, count, isDisconnect, networkId, networkConnectionCount,
                                                    userId);
    }
    bool updateServerHost(const std::string& id) override { return FClient->updateServerHost(id); }
    bool updateServerOnlineStatus(const std::string& id, bool online) override
    {
        return FClient->updateServerOnlineStatus(id, online);
    }

private:
    std::unique_ptr<TClient> FClient;
};

// The room's voice server as the relay uses it: one channel per network.
class IServerAudioChat {
public:
    virtual ~IServerAudioChat() = default;
    virtual bool CreateSemiPermanentChannel(uint64_t parentChannelId, const std::string& name,
                                            const std::string& password, uint64_t& channelId) = 0;
    virtual bool SetChannelCodec(uint64_t channelId, int codec, int codecQuality) = 0;
    virtual bool DeleteChannel(uint64_t channelId, bool force) = 0;
    virtual int ServerPort() const = 0;
};

namespace server {

class TZULServer;
class TZULNetwork;

// One TCP connection of the hosted server.
struct TZULServerClient {
    // Where the connection stands in the login.
    enum TLoginState {
        lsNew,     // accepted, no valid 104 yet
        lsOffered, // 100 sent: credentials expected
        lsFinal,   // 300 or 203 sent: nothing more is accepted
        lsGranted, // 200 sent
    };

    int64_t id = 0;
    std::atomic<uint8_t> softwareId{0};
    std::unique_ptr<TCustomIpClient> tcpClient;
    int64_t dtConnected = 0; // TickCountMs
    int64_t lastPing = 0;
    std::string networkId;
    int16_t maxNodes = 0;
    int32_t gameServerId = 0;
    std::atomic<uint16_t> relayPort{0};
    TZULNetwork* networkPtr = nullptr;
    TServerAudioChatOptions audioChatOptions;
    TIPAddress addr; // IPX node
    std::string hostAddr;
    TSockAddrIn sockAddr{};
    int8_t serialIdx = 0;
    std::atomic<int32_t> UserID{0};
    std::string DisplayName;
    std::string Country;
    std::atomic<bool> synced{false};
    bool inSocketSet = false;

    // The TCP peer's address (network order) and port, fixed at acceptance.
    uint32_t remoteHost = 0;
    uint16_t remotePort = 0;
    std::atomic<int> loginState{lsNew};
    int loginAttempts = 0;
    // Set by other threads; the client thread drops the connection.
    std::atomic<bool> dropRequested{false};
    // Set (under the server's network lock) once the connection is being
    // dropped, so it is never added to a network afterwards.
    bool dropped = false;

    bool Granted() const { return loginState.load(std::memory_order_acquire) == lsGranted; }
    // Access granted to a user ID above 0: a player who counts. A grant
    // without a user counts with the connections still logging in.
    bool LoggedIn() const { return Granted() && UserID > 0; }
};
using TZULServerClientPtr = std::shared_ptr<TZULServerClient>;

// The table of connections.
class TClients {
public:
    void Add(const TZULServerClientPtr& client);
    // Removes the entry and closes its socket; absent clients are ignored.
    void Remove(const TZULServerClient* client);
    int Count() const;
    // Logged-in clients: a non-zero id, software id "$", access granted and
    // a user ID above 0.
    int ZULClientCount() const;
    // Connections that have not logged in (and are not being dropped),
    // granted ones without a user ID included.
    int PendingCount() const;
    // A copy of the entries, first to last.
    std::vector<TZULServerClientPtr> Snapshot() const;
    void Snapshot(std::vector<TZULServerClientPtr>& into) const;
    TZULServerClientPtr FindByHandle(TSocketHandle handle) const;
    // Closes every socket and empties the table.
    void Clear();

    void Lock() const { cs.lock(); }
    void Unlock() const { cs.unlock(); }
    const std::vector<TZULServerClientPtr>& Items() const { return FItems; } // under Lock

private:
    mutable std::mutex cs;
    std::vector<TZULServerClientPtr> FItems;
};

// One game network: the players who sent the same network ID.
class TZULNetwork {
public:
    TZULNetwork(const std::string& id) : FID(id) {}
    virtual ~TZULNetwork() = default;
    const std::string& ID() const { return FID; }
    virtual int GetConnectionCount() const = 0;
    virtual void RemoveClient(TZULServerClient* client) = 0;
    virtual void AddClient(TZULServerClient* client) { client->networkPtr = this; }

    int idx = 0;
    uint64_t channelId = 0;

protected:
    std::string FID;
};

// Timing of the login channel; tests shorten them.
struct TZULServerTimeouts {
    int64_t TypeTimeoutMs = 5000;       // no valid 104
    int64_t SyncTimeoutMs = 120000;     // 104 but no UDP registration
    int64_t PingTimeoutMs = 300000;     // synchronised, no keep-alive
    int64_t HostUpdateIdleMs = 86399999; // no clients: ask the service to update the host
    int PollIntervalMs = 1000;
};

// What a hosted server is created with.
struct TZULServerConfig {
    std::string Site;   // the service's web address
    std::string ID;     // the server's ID at the service
    int ServerIndex = 0;
    int8_t RelayType = 1;
    std::string Name;
    std::string Host;
    std::string LocalAddress; // empty binds all
    uint16_t TCPPort = 0;     // 0: the system picks one
    uint16_t RelayPort = 0;
    int MaxConnections = 0;
    std::string Password;
    bool NoPlayerRooms = false;
    bool FriendPrivateAccess = false;
    bool FriendRooms = false;
    std::string Version;
    std::string WelcomeMessage;
    bool HidePings = false;
    IServerAudioChat* AudioChatServer = nullptr; // not owned
    int MaxCodec = 0;
    int MaxCodecQuality = 0;
    // The owning server host's logger; none for a room server.
    TKEZLogger* Logger = nullptr;
    TServerCredentialSettings Credentials;
    TZULServerTimeouts Timeouts;
    // Connections that have not logged in, at most; when more arrive the
    // oldest of them is dropped. 0: four times MaxConnections, at least 16.
    int MaxPendingConnections = 0;
    // Refused logins a connection may try before it is dropped.
    int MaxLoginAttempts = 3;
};

using TZULServerLogEvent = std::function<void(const std::string& msg, bool displayInChat)>;

// The TCP side of a hosted game server: a listener thread, one thread that
// serves every connection, the connection table, the game networks and the
// reports to the web service. The UDP side comes from a subclass.
class TZULServer {
public:
    explicit TZULServer(const TZULServerConfig& config);
    virtual ~TZULServer();
    TZULServer(const TZULServer&) = delete;
    TZULServer& operator=(const TZULServer&) = delete;

    // Starts the listener and client threads with the web-service client
    // (owned from now on; none: the server reports nothing).
    virtual bool Start(std::unique_ptr<IServerReporter> client);
    virtual void Stop();
    virtual bool GetActive() const { return false; }
    bool Active() const { return GetActive(); }

    const std::string& ID() const { return FID; }
    const std::string& Name() const { return FName; }
    const std::string& Host() const { return FHost; }
    const std::string& Password() const { return FPassword; }
    // The bound ports once started (the configured ones before).
    uint16_t TCPPort() const { return FTCPPort.load(); }
    uint16_t RelayPort() const { return FRelayPort.load(); }
    int8_t RelayType() const { return FRelayType; }
    int MaxConnections() const { return FMaxConnections; }
    bool HidePings() const { return FHidePings; }
    bool NoPlayerRooms() const { return FNoPlayerRooms; }
    bool FriendPrivateAccess() const { return FFriendPrivateAccess; }
    bool FriendRooms() const { return FFriendRooms; }
    IServerAudioChat* AudioChatServer() const { return FAudioChatServer; }
    int MaxCodec() const { return FMaxCodec; }
    int MaxCodecQuality() const { return FMaxCodecQuality; }
    bool Registered() const { return FRegistered; }
    bool AlreadyRegistered() const { return FAlreadyRegistered; }
    bool Stopped() const { return FStopped.load(); }
    bool ReloadConfig() const { return FReloadConfig; }
    void SetReloadConfig(bool value) { FReloadConfig = value; }
    // While off, message 104 is answered with 203.
    bool AcceptLogins() const { return acceptLogins.load(); }
    void SetAcceptLogins(bool value) { acceptLogins = value; }
    int ConnectionCount() const { return clients.ZULClientCount(); }
    int PendingConnectionCount() const { return clients.PendingCount(); }
    int NetworkCount() const;
    int ServerIndex() const;
    void SetServerIndex(int value);
    int GetNetworkConnectionCount(const std::string& networkId) const;

    // The one log path: levels 1 minimal, 2 error, 3 debug.
    void Log(const std::string& msg, const std::string& source, const TZULServerClient* client, int level);
    // Log for a line that a peer's datagram, connection or frame causes,
    // whoever sends them: such lines keep to a budget of kLogBurst lines at
    // once and kLogRate lines a second after that. Lines beyond are
    // dropped, and the next line that goes through is preceded by their
    // count.
    void LogPeer(const std::string& msg, const std::string& source, const TZULServerClient* client, int level);
    static constexpr double kLogBurst = 500;
    static constexpr double kLogRate = 100;
    TKEZSyncEvent<void(const std::string&, bool)> OnLog;

    // Reports the connection counts to the service, on the report thread.
    void UpdateConnectionCount(bool isDisconnect, const std::string& networkId, int userId);
    // Message 400 to a client whose voice option is set.
    bool SendAudioChatChannel(TZULServerClient* client, uint64_t channelId);

    // Driving the login channel without sockets, for a driver in place of
    // the listener and client threads of a server that was not started:
    // Connect admits a connection from `from` as the listener does (making
    // room among those not logged in first); ReceiveFrame hands it the bytes
    // of one receive, handled as the client thread handles each; Disconnect
    // drops it as a closed connection is; SweepConnections does the client
    // thread's periodic drops. Frames to connections without a
    // socket go to the sink.
    using TFrameSink = std::function<void(const TZULServerClient& to, const uint8_t* data, size_t size)>;
    void SetFrameSink(TFrameSink sink) { FFrameSink = std::move(sink); }
    TZULServerClientPtr Connect(const TSockAddrIn& from);
    void ReceiveFrame(const TZULServerClientPtr& client, const uint8_t* data, size_t size);
    void Disconnect(const TZULServerClientPtr& client);
    // The client thread's pass over every connection: drops those asked to
    // go and those past their time-outs.
    void SweepConnections();

    // Web-service operations (run on the calling thread).
    bool Login(const std::string& accessToken, bool restrictToIP);
    bool RegisterServer();
    bool UpdateServer();
    bool UpdateServerHost();
    bool UpdateOnlineStatus(bool online);

protected:
    // Takes a synchronised client out of its game network (under FCS).
    virtual void RemoveGameClient(TZULServerClient* client) = 0;
    // Called by Stop once every thread of the server has ended, before the
    // connections are closed.
    virtual void StopNetworks() {}
    bool WaitForStart();
    void ThreadStarted();
    void ThreadStartFailed();
    int StartErrorCount() const { return FStartErrorCount.load(); }
    const TSocketWakeup& StopSignal() const { return FStopSignal; }
    // The client whose TCP peer is host (network order) and port, last to
    // first; none when absent.
    TZULServerClientPtr FindClient(uint32_t host, uint16_t port) const;
    TZULServerClientPtr FindClientById(int64_t id) const;
    // Sends a frame without waiting: false when the socket would block or
    // fails (the caller drops the connection).
    bool SendFrame(TZULServerClient* client, TKEZBuffer& frame);
    // Runs fn on the report thread.
    void QueueReport(std::function<void()> fn);
    std::string LogSourceListener() const { return "Listener"; }

    // Guards the server index and the networks with their members.
    mutable std::recursive_mutex FCS;
    // The game networks, in order of creation (under FCS).
    std::vector<std::unique_ptr<TZULNetwork>> networks;
    const TZULServerConfig FConfig;
    std::unique_ptr<IServerReporter> FClient;
    TClients clients;
    std::atomic<bool> acceptLogins{false};
    // Set when the listener thread has tried to listen.
    std::mutex FStartLock;
    std::condition_variable FStartEvent;
    bool FListenerStarted = false;
    TTcpServer tcpListener;

private:
    void ListenerExecute();
    void ClientExecute();
    void ReportExecute();
    void AcceptOne();
    // Drops one connection not logged in when they are at their cap.
    void MakeRoomForPending();
    TZULServerClientPtr AddConnection(const TSockAddrIn& from, std::unique_ptr<TCustomIpClient> sock);
    // One frame of a connection: the bytes received, or (none given) one
    // read from its socket. Whatever it throws ends only that connection.
    void ServeFrame(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, TKEZSocketBuffer& sbuf,
                    std::optional<std::span<const uint8_t>> received);
    // Reads one frame from the connection's socket and handles it.
    void HandleFrame(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, TKEZSocketBuffer& sbuf);
    // Handles the count bytes received into rbuf (count 0 or less: nothing
    // came) as one frame.
    void HandleReceivedFrame(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, int count,
                             TKEZSocketBuffer& sbuf);
    void HandleClientType(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, TKEZSocketBuffer& sbuf);
    void HandleCredentials(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, TKEZSocketBuffer& sbuf);
    void HandleKeepAlive(const TZULServerClientPtr& client, TKEZSocketBuffer& sbuf);
    void Sweep(std::vector<TZULServerClientPtr>& items);
    void DisconnectClient(const TZULServerClientPtr& client);
    void StopThreads();
    std::string LogPrefix() const;
    // The service ID and whether a public host is set, read under FCS: a
    // registration may set them while the threads run.
    std::string CurrentID() const;
    bool HostEmpty() const;

    // A flood of datagrams or connections cannot flood the log with them.
    TLogBudget FLogBudget{kLogBurst, kLogRate};

    TFrameSink FFrameSink;
    // The frame buffers of a driver in place of the client thread.
    TKEZSocketBuffer FDriveReceive{nullptr, kServerSizeFieldPos, kServerMaxFrameSize};
    TKEZSocketBuffer FDriveSend{nullptr, kServerSizeFieldPos, kServerMaxFrameSize};

    std::string FID;
    bool FNoPlayerRooms;
    bool FAlreadyRegistered = false;
    bool FHidePings;
    int FServerIndex;
    int8_t FRelayType;
    std::string FName;
    std::string FHost;
    std::string FLocalAddress;
    std::atomic<uint16_t> FTCPPort;
    int FMaxConnections;
    std::string FPassword;
    IServerAudioChat* FAudioChatServer;
    int FMaxCodec;
    int FMaxCodecQuality;
    std::unique_ptr<TSocketSet> FSocketSet;
    std::string FWelcomeMessage;
    std::atomic<bool> FStopped{true};
    std::string FAPIHost;
    std::string FClientVersion;
    bool FRegistered = false;
    bool FFriendPrivateAccess;
    bool FFriendRooms;
    bool FReloadConfig = false;
    std::atomic<int> FThreadCount{0};
    std::atomic<int> FStartErrorCount{0};
    int FMaxPending;
    std::atomic<int64_t> FNextClientId{1};

    TSocketWakeup FStopSignal;   // ends the server's waits at Stop
    TSocketWakeup FClientWakeup; // a new connection, or a drop requested
    std::atomic<bool> FTerminated{false};
    std::thread tcpListenerThread;
    std::thread tcpClientThread;
    std::thread FReportThread;
    std::mutex FReportLock;
    std::condition_variable FReportEvent;
    std::deque<std::function<void()>> FReports;
    bool FReportStop = false;
    bool FRunning = false;

protected:
    std::atomic<uint16_t> FRelayPort;
};

} // namespace server
} // namespace zul
