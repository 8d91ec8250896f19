// The network session of a multiplayer launch: hosting the room's relay
// server, the peer-to-peer relay, the login to a hosted server over its TCP
// channel, the game room connection at the service and the local IPX bridge.
#include "launch/clientlauncher.h"

#include "foundation/KEZTcpCli.h"
#include "foundation/KEZUtils.h"
#include "foundation/base64.h"
#include "netplay/ipxnetclient.h"
#include "netplay/ipxrelayserver.h"
#include "netplay/rottipx.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_servers.h"
#include "service/zulconsts_relay.h"
#include "service/zuljovclient.h"

#include <algorithm>
#include <chrono>
#include <fmt/printf.h>

namespace zul {

namespace {

// Carries the network side of a multiplayer launch. A hosting player goes through HostServer,
// which starts the relay and then logs in to it in RunServerSession; a peer-to-peer room goes
// through RunP2P instead. The server's messages arrive in callbacks, while RunServerSession waits
// on FServerWaitEvent until SignalServerWait tells it whether to start the game. FServerHost and
// FServerRelayPort hold the address for the game's traffic and are rewritten on the way, by the
// login or the peer-to-peer start and then by CreateBridge, so the order of these steps matters.
constexpr uint32_t kKeepAliveInterval = 120000;

} // namespace

// ---------------------------------------------------------------------------
// Hosting
// ---------------------------------------------------------------------------

bool TZULClientLauncher::CreateRelayServer()
{
    if (!FGameRoom)
        return false;
    // HostServer creates the voice server before this, because FACVirtualServer is read here and
    // would otherwise be missing from the configuration.
    server::TZULServerConfig config;
    config.Site = FSettings.Site;
    config.ID = FGameRoom->ServerID();
    config.ServerIndex = 0;
    config.RelayType = 1;
    config.Host = FServerHost;
    config.TCPPort = FServerPort;
    config.RelayPort = FServerRelayPort;
    config.MaxConnections = FGameRoom->MaxNodes();
    config.NoPlayerRooms = true;
    config.FriendPrivateAccess = false;
    config.FriendRooms = false;
    config.Version = FHost.Version();
    config.HidePings = true;
    config.AudioChatServer = FACVirtualServer;
    // The room's codec and quality numbers lie one above those handed to the server: 3 becomes 2,
    // and 0 becomes -1.
    config.MaxCodec = FGameRoom->AudioChatCodecID() - 1;
    config.MaxCodecQuality = FGameRoom->AudioChatCodecQualityID() - 1;
    config.Credentials = FSettings.ServerCredentials;
    // A constructor that throws is turned into a plain false, so that HostServer has a single
    // failure to report.
    try {
        FZULServer = std::make_unique<TIPXRelayServer>(config);
    } catch (const std::exception &e) {
        Log(fmt::sprintf("ERROR: %s", e.what()));
        FZULServer.reset();
    }
    if (!FZULServer)
        return false;
    FZULServer->GameServerFactory = CreateIPXGameServer;
    return true;
}

// Brings up the server and stays in RunServerSession until the session is over. A failure on the
// way sets the result and returns; a server that was created but did not start is left in
// FZULServer for StopHostedServer to release.
void TZULClientLauncher::HostServer()
{
    Log("You are the server.", true);
    Log("Creating local server...", true);
    if (FGameRoom && FGameRoom->AllowsAudioChat())
        CreateLocalVoiceServer();
    if (!CreateRelayServer()) {
        Log("Unable to create server.", true);
        SetResult(lrcCreateServer, "Failed to create server.");
        return;
    }
    Log("Server created!", true);
    FZULServer->OnLog = [this](const std::string &msg, bool displayInChat) { ServerLog(msg, displayInChat); };
    Log("Starting local server...", true);
    auto client = std::make_unique<TZULJOVServerClient>(FSettings.Site, FHost.Version(), true,
                                                        FSettings.ClientKeys);
    // The session is copied while client still owns the object; the move in the call below leaves
    // client null.
    client->cloneSession(&FHost.WebClient(), false);
    if (!FZULServer->Start(std::make_unique<TJOVServerReporter<TZULJOVServerClient>>(std::move(client)))) {
        Log("Server failed to start.", true);
        SetResult(lrcStartServer, "Server failed to start.");
        return;
    }
    // The ports the server really listens on (the system's choice for 0).
    FServerPort = FZULServer->TCPPort();
    FServerRelayPort = FZULServer->RelayPort();
    Log("Server started!", true);
    RunServerSession();
}

// Works after a partial start too, since the relay is tested first and resetting an empty pointer
// does nothing. FACVirtualServer is cleared before FACServer is destroyed, so that it does not
// outlive the voice server.
void TZULClientLauncher::StopHostedServer()
{
    // The relay uses the voice server's channels: it goes first.
    if (FZULServer) {
        FZULServer->Stop();
        FZULServer.reset();
    }
    FACVirtualServer = nullptr;
    FACServer.reset();
}

// ---------------------------------------------------------------------------
// Peer-to-peer room
// ---------------------------------------------------------------------------

void TZULClientLauncher::RunP2P()
{
    // The room is marked as running before the connection is tried, so the early returns below
    // have to take the mark back as well as the normal end.
    if (FGameRoom)
        FGameRoom->SetGameRunning(true);
    FConnectedToGameRoom = false;
    if (!ConnectGameRoom()) {
        if (FGameRoom)
            FGameRoom->SetGameRunning(false);
        return;
    }
    TZULJOVClient &web = FHost.WebClient();
    TZULP2PServerConfig config;
    config.RoomID = FGameRoom ? FGameRoom->ID() : FNetworkID;
    config.GameName = GameName;
    config.AccountID = web.Account().ID();
    config.DisplayName = FUserDisplayName;
    config.Country = FUserCountry;
    config.IsDOSBoxProcess = FIsDOSBoxProcess;
    config.UseP2PPort = FSettings.UseP2PPort;
    config.P2PPort = FSettings.P2PPort;
    config.SyncServerHost = FSettings.SyncServerHost;
    config.SyncServerPort = FSettings.SyncServerPort;
    FP2PServer = std::make_unique<TZULP2PServer>(config);
    // Attached before Start is called, so that messages from the start-up reach the log too.
    FP2PServer->OnLog = [this](const std::string &msg, bool displayInChat) { ServerLog(msg, displayInChat); };
    // A relay without its socket cannot carry the game: count it as not started.
    if (!FP2PServer->Start() || FP2PServer->Port() == 0) {
        Log("Unable to start P2P server.", true);
        SetResult(lrcStartP2P, "Failed to start P2P server.");
        // The room connection was made before the relay was tried and has to be closed here,
        // because the normal clean-up further down is not reached.
        DisconnectGameRoom();
        FP2PServer->Disconnect();
        FP2PServer.reset();
        if (FGameRoom)
            FGameRoom->SetGameRunning(false);
        return;
    }
    FServerHost = FP2PServer->Host();
    FServerRelayPort = FP2PServer->Port();
    // No server login takes place in this mode to supply a client address, so values from an
    // earlier session are cleared.
    FServerClientHost = 0;
    FServerClientPort = 0;
    // An exception from the game is held back until the room connection and the relay are closed,
    // and is then thrown again unchanged.
    std::exception_ptr failure;
    try {
        RunGameProcess();
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested again because the connection may already have been given up while the game was
    // running; DisconnectGameRoom clears the flag.
    if (FConnectedToGameRoom)
        DisconnectGameRoom();
    FP2PServer->Disconnect();
    FP2PServer.reset();
    if (FGameRoom)
        FGameRoom->SetGameRunning(false);
    if (failure)
        std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------
// The service's game room connection
// ---------------------------------------------------------------------------

bool TZULClientLauncher::ConnectGameRoom()
{
    Log("Connecting to game room...");
    TZULJOVClient &web = FHost.WebClient();
    FConnectedToGameRoom = web.gameRoomConnect(FDocumentID, FSettings.AudioChat);
    if (FConnectedToGameRoom) {
        Log("Connected.");
        return true;
    }
    std::string msg = web.Status().description;
    SetResult(lrcGameRoomConnect, msg);
    Log(fmt::sprintf("ERROR: %s", msg));
    return false;
}

// Clears the flag even when there is no room, so that callers testing FConnectedToGameRoom do not
// disconnect a second time.
void TZULClientLauncher::DisconnectGameRoom()
{
    Log("Disconnecting from game room...");
    if (FGameRoom)
        FHost.WebClient().gameRoomDisconnect(*FGameRoom);
    FConnectedToGameRoom = false;
    Log("Disconnected.");
}

// ---------------------------------------------------------------------------
// The hosted server's login channel
// ---------------------------------------------------------------------------

void TZULClientLauncher::ResolveServerHost()
{
    std::string address = FServerHost;
    if (!TIpSocket::IsIPv4AddressValid(FServerHost)) {
        Log(fmt::sprintf("Resolving server's host address [%s]...", FServerHost));
        address = TIpSocket::LookupHostAddr(FServerHost);
        Log(fmt::sprintf("Server's host address: [%s]", address));
    }
    std::string remote = FHost.WebClient().RemoteAddress();
    // A server with the same public address as this client is taken to be on the same local
    // network and is reached by its local address. The resolved address serves this comparison
    // alone: a name that resolves elsewhere, or not at all, stays in FServerHost as it was.
    if (!address.empty() && address == remote) {
        Log(fmt::sprintf("Server's public address [%s] = client's remote address [%s].  Using server's local address [%s]",
                         address, remote, FServerLocalAddress));
        FServerHost = FServerLocalAddress;
    }
}

// FRunDOSBox is stored before the flag is set under the lock, so the waiting thread, which reads
// it after seeing the flag, gets the matching value. A handler that settles the login has to come
// through here, or the wait runs on until its time limit.
void TZULClientLauncher::SignalServerWait(bool runDOSBox)
{
    FRunDOSBox = runDOSBox;
    {
        std::lock_guard<std::mutex> g(FServerWaitLock);
        FServerWaitSet = true;
    }
    FServerWaitEvent.notify_all();
}

// Connects, waits for the callbacks to settle the login, runs the game if access was granted, and
// then takes the connection down. A refusal shows as FRunDOSBox being false, with the reason
// already set as the result by the handler.
void TZULClientLauncher::RunServerSession()
{
    FConnectedToGameRoom = false;
    FRunDOSBox = false;
    {
        // Reset before connecting, since an answer left from an earlier session would end the new
        // wait at once.
        std::lock_guard<std::mutex> g(FServerWaitLock);
        FServerWaitSet = false;
    }
    FServerClient = std::make_unique<TKEZTcpCli>(kServerSizeFieldPos, true, tpNormal, kServerMaxFrameSize);
    TKEZTcpCli &cli = *FServerClient;
    cli.OnError = [this](TKEZTcpCli *, TTcpClient *, TKEZClientError &error) { ServerConnectError(error); };
    cli.OnRead = [this](TKEZTcpCli *, TTcpClient *, TKEZSocketBuffer *buffer, bool &disconnect) {
        ServerRead(buffer, disconnect);
    };
    cli.OnReady = [this](TKEZTcpCli *, TTcpClient *) { ServerReady(); };
    cli.OnConnecting = [this](TKEZTcpCli *sender, TTcpClient *) {
        Log(fmt::sprintf("Conncting to ZUL server at: %s:%d...", sender->Host(), sender->Port()));
    };
    cli.OnConnect = [this](TKEZTcpCli *, TTcpClient *) { Log("Connected!"); };
    cli.OnDisconnecting = [this](TKEZTcpCli *, TTcpClient *) { Log("Disconnecting from ZUL server..."); };
    cli.OnDisconnect = [this](TKEZTcpCli *, TTcpClient *) { ServerDisconnected(); };
    cli.OnReadTimeout = [this](TKEZTcpCli *, TTcpClient *, bool &disconnect) { ServerReadTimeout(disconnect); };
    // The timeout also serves as the clock of the keep-alive: ServerReadTimeout adds it up from
    // call to call.
    cli.SetReadTimeout(1000);
    cli.SetPort(FServerPort);
    // The hosting player's own server runs on this machine, so no lookup is needed and the local
    // address is used directly.
    if (FIsServer) {
        Log(fmt::sprintf("Using server's local address [%s]", FServerLocalAddress));
        FServerHost = FServerLocalAddress;
    } else {
        ResolveServerHost();
    }
    // Keeps the server's own address, because CreateBridge replaces FServerHost with the local
    // address of the bridge.
    FACHost = FServerHost;
    cli.SetHost(FServerHost);
    FWaitingForServer = true;
    std::exception_ptr failure;
    try {
        cli.Connect();
        // The answer is waited for as long as the setting says, and no
        // longer than the launch is wanted.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, FSettings.ServerAnswerTimeoutMs));
        std::unique_lock<std::mutex> lock(FServerWaitLock);
        while (!FServerWaitSet) {
            if (Cancelled()) {
                SetResult(lrcCancelled, "The launch was cancelled.");
                break;
            }
            // With a setting of 15000 the wait ends after 15 seconds. A negative setting was
            // raised to 0 above, so the wait then ends on the first pass unless the answer is
            // already there.
            if (std::chrono::steady_clock::now() >= deadline) {
                Log(fmt::sprintf("ERROR: The server did not answer within %d seconds.",
                                 FSettings.ServerAnswerTimeoutMs / 1000));
                SetResult(lrcServerError, "A server communication error occurred.");
                break;
            }
            // The short wait lets the loop notice Cancelled even if nothing signals the event.
            // Waking early does no harm, as the loop tests the flag again.
            FServerWaitEvent.wait_for(lock, std::chrono::milliseconds(100));
        }
        // Copied while the lock is still held. The lock is then released before the game runs,
        // because ServerDisconnected may need it in the meantime.
        const bool answered = FServerWaitSet;
        lock.unlock();
        FWaitingForServer = false;
        if (answered && FRunDOSBox && !Cancelled())
            RunGameProcess();
    } catch (...) {
        failure = std::current_exception();
    }
    FWaitingForServer = false;
    // Has to come before Disconnect: with a started game still marked as running,
    // ServerDisconnected would take the close for a lost connection, set lrcConnectionLost and end
    // the game process.
    if (FGameRoom)
        FGameRoom->SetGameRunning(false);
    // Disconnected before the object is destroyed, because the handlers still reach the connection
    // through FServerClient.
    FServerClient->Disconnect();
    FServerClient.reset();
    EndVoiceSession();
    if (FConnectedToGameRoom)
        DisconnectGameRoom();
    if (failure)
        std::rethrow_exception(failure);
}

// The client number is 0 here because the server's number becomes known later, from the header of
// its smSendCredentials message.
void TZULClientLauncher::ServerReady()
{
    TKEZSocketBuffer &buf = *FServerClient->Buffer();
    BeginServerFrame(buf, smClientType, 0);
    WriteClientTypeMessage(buf);
    buf.Send(true, true);
}

// Takes one frame per call. A frame that is short, out of range or fails a check ends the
// connection, since the start of the next frame could no longer be relied on. Message numbers
// without a case are ignored and the connection stays up.
void TZULClientLauncher::ServerRead(TKEZSocketBuffer *readBuffer, bool &disconnect)
{
    TTcpClient *socket = FServerClient->ClientSocket();
    uint8_t head[kServerHeaderSize];
    // Peeking leaves the header in the socket, so that the read below still gets the whole frame
    // with its header.
    if (!socket || socket->PeekBuf(head, kServerHeaderSize) < kServerHeaderSize) {
        disconnect = true;
        return;
    }
    // The size is stored low byte first: the bytes 0x2C and 0x01 give 300. It is held to the
    // permitted range before it decides how much is read.
    const int size = head[2] | (head[3] << 8);
    if (size < kServerMinFrameSize || size > kServerMaxFrameSize) {
        disconnect = true;
        return;
    }
    int count = readBuffer->ReadFromSocket(socket, size, true);
    TServerDataHeader h{};
    if (count != size || !readBuffer->CRCPassed() ||
        CheckServerFrame(readBuffer->Buffer(), static_cast<size_t>(count), h) != feNone) {
        disconnect = true;
        return;
    }
    // Done after the checksum and header checks and before the switch, because AccessGranted and
    // StartVoiceSession read their data from this buffer.
    OpenServerFramePayload(*readBuffer);
    switch (h.msgId) {
    case smSendCredentials:
        SendCredentials(h.clientId);
        break;
    case smAccessGranted:
        AccessGranted(*readBuffer);
        break;
    case smAccessDenied:
        SetResult(lrcAccessDenied, "Access denied.  Please try again.");
        SignalServerWait(false);
        break;
    case smServerFull:
        SetResult(lrcServerFull, "Server full.");
        SignalServerWait(false);
        break;
    case smAudioChatChannel:
        StartVoiceSession(*readBuffer);
        break;
    default:
        break;
    }
}

void TZULClientLauncher::SendCredentials(int64_t headerClientId)
{
    // Kept beyond this message, as ServerReadTimeout puts the same number into its keep-alive
    // frames.
    clientId = headerClientId;
    Log("Server is requesting login credentials.");
    TServerCredentials credentials;
    credentials.User = FSettings.ServerCredentials.UserName;
    // For a room without a password an empty one is sent, even if FServerPassword still holds
    // something.
    credentials.Password = FGameRoom && FGameRoom->HasServerPassword() ? FServerPassword : std::string();
    credentials.Name = FUserDisplayName;
    credentials.Country = FUserCountry;
    credentials.Game = GameName;
    credentials.OS = osWindows;
    credentials.UserID = FHost.WebClient().Account().ID();
    Log("Sending credentials...");
    TServerCredentialsMessage msg;
    msg.networkId = FNetworkID;
    msg.credentials = EncodeServerCredentials(credentials, FNetworkID, FSettings.ServerCredentials);
    msg.audioChatOptions = {AllowAudioChat, AudioChatCodec, AudioChatCodecQuality};
    msg.gameServerId = FGameServerID;
    // A temporary node limit takes the place of the room's own while it is active; without a room,
    // 0 is sent.
    int maxNodes = FGameRoom ? (FGameRoom->TempNodesActive() ? FGameRoom->TempMaxNodes() : FGameRoom->MaxNodes()) : 0;
    msg.maxNodes = static_cast<int16_t>(maxNodes);
    TKEZSocketBuffer &buf = *FServerClient->Buffer();
    BeginServerFrame(buf, smCredentials, clientId);
    WriteCredentialsMessage(buf, msg);
    buf.Send(true, true);
}

// Stores the relay port and client address before it signals, because the waiting thread goes on
// to start the game with them. An unreadable message signals too, with false, so that the wait
// ends at once and not at its time limit.
void TZULClientLauncher::AccessGranted(TKEZBuffer &frame)
{
    Log("Access granted.");
    TServerAccessGrantedMessage msg;
    if (!ReadAccessGrantedMessage(frame, msg)) {
        SetResult(lrcServerError, "A server communication error occurred.");
        SignalServerWait(false);
        return;
    }
    FServerRelayPort = msg.relayPort;
    FServerClientHost = msg.clientHost;
    FServerClientPort = msg.clientPort;
    std::string welcome = msg.welcomeMessage.empty() ? std::string() : Base64Decode(msg.welcomeMessage);
    Log(fmt::sprintf("Relay port: %d (%s)", FServerRelayPort, RelayTypeProtocolName(FRelayType)));
    if (!welcome.empty()) {
        Log(welcome);
        FHost.ServerWelcome(FGameRoom, welcome);
    }
    SignalServerWait(true);
}

void TZULClientLauncher::ServerConnectError(TKEZClientError &error)
{
    if (error == ceConnect)
        SetResult(lrcCannotConnect, fmt::sprintf("Unable to connect to host: %s", FServerHost));
    else
        SetResult(lrcServerError, "A server communication error occurred.");
    // The error is handed back cleared, since the result set above and the signal below take its
    // place.
    error = ceNone;
    SignalServerWait(false);
}

void TZULClientLauncher::ServerDisconnected()
{
    // In mid-game the launch thread is no longer waiting for the login, so a signal would not stop
    // anything; the game process is ended instead.
    if (FGameRoom && FGameRoom->GameRunning() && FGameStarted) {
        SetResult(lrcConnectionLost, "You appear to have lost connection to the ZUL Server.");
        TerminateProcessHandle(FHost.CurrentProcessHandle());
    } else {
        // A connection that ends before the server has answered the login is
        // a failed login, not a success.
        if (FWaitingForServer && FReturnCode == lrcOK) {
            // The answer may have come just before the connection closed, while FWaitingForServer
            // was still set, so the flag is checked under its lock. The test for lrcOK above keeps
            // a more exact reason, such as lrcAccessDenied, from being overwritten.
            bool answered;
            {
                std::lock_guard<std::mutex> g(FServerWaitLock);
                answered = FServerWaitSet;
            }
            if (!answered)
                SetResult(lrcServerError, "A server communication error occurred.");
        }
        SignalServerWait(false);
    }
    Log("Disconnected.");
}

// Counts idle time in steps of the read timeout. At 1000 milliseconds a step, the first 119 calls
// return early and the 120th reaches kKeepAliveInterval and sends a frame, after which the count
// starts again.
void TZULClientLauncher::ServerReadTimeout(bool &disconnect)
{
    FPingTime += FServerClient->ReadTimeout();
    if (FPingTime < kKeepAliveInterval)
        return;
    try {
        TKEZSocketBuffer &buf = *FServerClient->Buffer();
        BeginServerFrame(buf, smKeepAlive, clientId);
        // A send that delivers nothing is treated like an exception: both report a dead connection
        // through disconnect, and neither leaves the callback as an exception.
        if (buf.Send(true, true) <= 0)
            disconnect = true;
    } catch (...) {
        disconnect = true;
    }
    FPingTime = 0;
}

// ---------------------------------------------------------------------------
// The local IPX bridge
// ---------------------------------------------------------------------------

bool TZULClientLauncher::CreateBridge()
{
    // A game outside DOSBox that does not use the IPX wrapper needs no bridge, and that counts as
    // success.
    if (!FIsDOSBoxProcess && !FUseIPXWrapper)
        return true;
    // Takes the server address as it stands, so the login or the peer-to-peer start has to have
    // filled it in. Peer-to-peer passes 0 for the client address and port, and an empty device
    // name becomes auto.
    FIPXBridge = std::make_unique<TZULIPXNetDOSBoxClient>(
        FRelayType, FNetworkDeviceName.empty() ? std::string("auto") : FNetworkDeviceName, FServerHost,
        FServerRelayPort, FIsP2P ? 0 : FServerClientHost, FIsP2P ? 0 : FServerClientPort, FUseIPXWrapper,
        FUserGame ? &FUserGame->IPXWrapperSettings() : nullptr);
    FIPXBridge->OnLog = [this](const std::string &msg) { Log(msg); };
    if (!FIPXBridge->Active()) {
        Log(fmt::sprintf("ERROR: %s", FIPXBridge->LastError()));
        SetResult(lrcServerError, "A server communication error occurred.");
        return false;
    }
    // From here on the two fields name the bridge and no longer the relay. Calling this method
    // again without setting them anew would point the next bridge at this local address.
    FServerHost = FIPXBridge->LocalHost();
    FServerRelayPort = FIPXBridge->LocalPort();
    // The serial relay type needs this further connection, and a failure here fails the whole
    // bridge although it was reported as active above.
    if (FRelayType == kRelayTypeSerial && !FIPXBridge->SerialClientConnect()) {
        SetResult(lrcServerError, "A server communication error occurred.");
        return false;
    }
    return true;
}

} // namespace zul
