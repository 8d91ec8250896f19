#include "netplay/server.h"

#include "foundation/AESRoutines.h"
#include "foundation/KEZData.h"
#include "foundation/base64.h"
#include "foundation/rsamd5.h"
#include "foundation/KEZTypes.h"

#include <fmt/printf.h>

#include <sys/socket.h>

#include <algorithm>
#include <unordered_map>
#include <cstring>

namespace zul {

// ---------------------------------------------------------------------------
// Frames

void BeginServerFrame(TKEZBuffer& buf, uint16_t msgId, int64_t clientId)
{
    buf.Clear();
    buf.WriteUInt16(msgId);
    buf.WriteUInt16(0);
    buf.WriteUInt64(static_cast<uint64_t>(clientId));
}

bool SealServerFrame(TKEZBuffer& buf)
{
    const int total = buf.Size() + kServerCRCSize;
    if (buf.Failed() || buf.Size() < kServerHeaderSize || total > buf.MaxSize() || total > kServerMaxFrameSize)
        return false;
    uint8_t* p = buf.Buffer();
    p[kServerSizeFieldPos] = static_cast<uint8_t>(total);
    p[kServerSizeFieldPos + 1] = static_cast<uint8_t>(total >> 8);
    const uint32_t crc = Crc32(p, buf.Size());
    buf.SetPosition(buf.Size());
    buf.WriteUInt32(crc);
    return true;
}

TServerFrameError CheckServerFrame(const uint8_t* data, size_t count, TServerDataHeader& h)
{
    if (count < static_cast<size_t>(kServerHeaderSize))
        return feShortHeader;
    const size_t size = static_cast<size_t>(data[2] | (data[3] << 8));
    const bool sizeBad = size < static_cast<size_t>(kServerMinFrameSize) ||
                         size > static_cast<size_t>(kServerMaxFrameSize) || size != count;
    bool crcBad = true;
    if (count >= static_cast<size_t>(kServerMinFrameSize)) {
        const uint8_t* t = data + count - kServerCRCSize;
        const uint32_t sent = uint32_t{t[0]} | (uint32_t{t[1]} << 8) | (uint32_t{t[2]} << 16) | (uint32_t{t[3]} << 24);
        crcBad = Crc32(data, count - kServerCRCSize) != sent;
    }
    if (sizeBad && crcBad)
        return feSizeAndCRC;
    if (sizeBad)
        return feSizeMismatch;
    if (crcBad)
        return feCRC;
    h.msgId = static_cast<uint16_t>(data[0] | (data[1] << 8));
    h.size = static_cast<uint16_t>(size);
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i)
        id = (id << 8) | data[4 + i];
    h.clientId = static_cast<int64_t>(id);
    return feNone;
}

void OpenServerFramePayload(TKEZBuffer& buf)
{
    const int size = buf.Size();
    buf.SetSize(static_cast<uint16_t>(size >= kServerMinFrameSize ? size - kServerCRCSize : kServerHeaderSize));
    buf.SetPosition(static_cast<uint16_t>(std::min<int>(kServerHeaderSize, buf.Size())));
}

// ---------------------------------------------------------------------------
// Payloads

void WriteClientTypeMessage(TKEZBuffer& buf, uint8_t softwareId)
{
    buf.WriteUInt8(softwareId);
}

void WriteAudioChatOptions(TKEZBuffer& buf, const TServerAudioChatOptions& options)
{
    buf.WriteBool(options.enabled);
    buf.WriteInt32(options.codec);
    buf.WriteInt32(options.codecQuality);
}

bool ReadAudioChatOptions(TKEZBuffer& buf, TServerAudioChatOptions& options)
{
    options.enabled = buf.ReadUInt8() != 0;
    options.codec = buf.ReadInt32();
    options.codecQuality = buf.ReadInt32();
    return !buf.Failed();
}

void WriteCredentialsMessage(TKEZBuffer& buf, const TServerCredentialsMessage& msg)
{
    buf.WriteAnsiString(msg.networkId);
    buf.WriteAnsiString(msg.credentials);
    WriteAudioChatOptions(buf, msg.audioChatOptions);
    buf.WriteInt32(msg.gameServerId);
    buf.WriteInt16(msg.maxNodes);
}

bool ReadCredentialsMessage(TKEZBuffer& buf, TServerCredentialsMessage& msg)
{
    msg.networkId = buf.ReadAnsiString();
    msg.credentials = buf.ReadAnsiString();
    ReadAudioChatOptions(buf, msg.audioChatOptions);
    msg.gameServerId = buf.ReadInt32();
    msg.maxNodes = buf.ReadInt16();
    return !buf.Failed();
}

void WriteAccessGrantedMessage(TKEZBuffer& buf, uint16_t relayPort, uint32_t clientHost, uint16_t clientPort,
                               const std::string& welcomeText)
{
    buf.WriteUInt16(relayPort);
    buf.Write(&clientHost, 4);
    buf.WriteUInt16(clientPort);
    // Room for the string's zero byte and the CRC; a welcome text that does
    // not fit the frame is left out.
    std::string welcome = welcomeText.empty() ? std::string() : Base64Encode(welcomeText);
    if (buf.Position() + welcome.size() + 1 + kServerCRCSize > static_cast<size_t>(kServerMaxFrameSize))
        welcome.clear();
    buf.WriteAnsiString(welcome);
}

bool ReadAccessGrantedMessage(TKEZBuffer& buf, TServerAccessGrantedMessage& msg)
{
    msg.relayPort = buf.ReadUInt16();
    uint32_t host = 0;
    if (buf.Read(&host, 4))
        msg.clientHost = host;
    msg.clientPort = buf.ReadUInt16();
    msg.welcomeMessage = buf.ReadAnsiString();
    return !buf.Failed();
}

void WriteAudioChatChannelMessage(TKEZBuffer& buf, uint64_t channelId, uint16_t port)
{
    buf.WriteUInt64(channelId);
    buf.WriteUInt16(port);
}

bool ReadAudioChatChannelMessage(TKEZBuffer& buf, TServerAudioChatChannelMessage& msg)
{
    msg.channelId = buf.ReadUInt64();
    msg.port = buf.ReadUInt16();
    return !buf.Failed();
}

// ---------------------------------------------------------------------------
// Credentials

std::string ServerClientOSName(int os)
{
    switch (os) {
    case osWindows:
        return "Windows";
    case osLinux:
        return "Linux";
    case osMacOS:
        return "MacOS";
    default:
        return "";
    }
}

std::string ServerCredentialsKey(const TServerCredentialSettings& settings, const std::string& networkId)
{
    return MD5Hex(settings.Salt + networkId);
}

std::string ServerCredentialsJSON(const TServerCredentials& c)
{
    TKEZData d;
    d.SetStringValue("User", c.User);
    d.SetStringValue("Password", c.Password);
    d.SetStringValue("Name", c.Name);
    d.SetStringValue("Country", c.Country);
    d.SetStringValue("Game", c.Game);
    d.SetIntValue("OS", c.OS);
    d.SetIntValue("UserID", c.UserID);
    return d.AsJSON();
}

std::string EncodeServerCredentials(const TServerCredentials& credentials, const std::string& networkId,
                                    const TServerCredentialSettings& settings)
{
    const std::string hex =
        AESEncryptToHex(ServerCredentialsJSON(credentials), ServerCredentialsKey(settings, networkId), settings.IV);
    return Base64Encode(hex);
}

TServerCredentials DecodeServerCredentials(const std::string& text, const std::string& networkId,
                                           const TServerCredentialSettings& settings)
{
    const std::string json =
        AESDecryptFromHex(Base64Decode(text), ServerCredentialsKey(settings, networkId), settings.IV);
    TKEZData d(json);
    TServerCredentials c;
    c.User = d.GetStringValue("User");
    c.Password = d.GetStringValue("Password");
    c.Name = d.GetStringValue("Name");
    c.Country = d.GetStringValue("Country");
    c.Game = d.GetStringValue("Game");
    c.OS = d.GetIntValue("OS");
    c.UserID = d.GetIntValue("UserID");
    return c;
}

} // namespace zul

// ===========================================================================
// The hosted server

namespace zul::server {

namespace {

// The TCP peer's address as text: from its socket, or from the address it
// was admitted with when it has none.
std::string PeerHost(const TZULServerClient& c)
{
    return c.tcpClient ? c.tcpClient->RemoteHost() : IPAddrToStr(c.remoteHost);
}

std::string PeerPort(const TZULServerClient& c)
{
    return c.tcpClient ? c.tcpClient->RemotePort() : std::to_string(c.remotePort);
}

int64_t Now()
{
    return TickCountMs();
}

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

// ---------------------------------------------------------------------------
// TClients

void TClients::Add(const TZULServerClientPtr& client)
{
    std::lock_guard lock(cs);
    FItems.push_back(client);
}

void TClients::Remove(const TZULServerClient* client)
{
    TZULServerClientPtr gone;
    {
        std::lock_guard lock(cs);
        for (auto it = FItems.begin(); it != FItems.end(); ++it)
            if (it->get() == client) {
                gone = *it;
                FItems.erase(it);
                break;
            }
    }
    if (gone && gone->tcpClient)
        gone->tcpClient->Close();
}

int TClients::Count() const
{
    std::lock_guard lock(cs);
    return static_cast<int>(FItems.size());
}

int TClients::ZULClientCount() const
{
    std::lock_guard lock(cs);
    int n = 0;
    for (const auto& c : FItems)
        if (c->id != 0 && c->softwareId == kZULSoftwareId && c->Granted() && c->UserID > 0)
            ++n;
    return n;
}

int TClients::PendingCount() const
{
    std::lock_guard lock(cs);
    int n = 0;
    for (const auto& c : FItems)
        if (!c->LoggedIn() && !c->dropRequested)
            ++n;
    return n;
}

std::vector<TZULServerClientPtr> TClients::Snapshot() const
{
    std::lock_guard lock(cs);
    return FItems;
}

void TClients::Snapshot(std::vector<TZULServerClientPtr>& into) const
{
    std::lock_guard lock(cs);
    into.assign(FItems.begin(), FItems.end());
}

TZULServerClientPtr TClients::FindByHandle(TSocketHandle handle) const
{
    std::lock_guard lock(cs);
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->tcpClient && (*it)->tcpClient->Handle() == handle)
            return *it;
    return nullptr;
}

void TClients::Clear()
{
    std::vector<TZULServerClientPtr> items;
    {
        std::lock_guard lock(cs);
        items.swap(FItems);
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if ((*it)->tcpClient)
            (*it)->tcpClient->Close();
}

// ---------------------------------------------------------------------------
// TZULServer

TZULServer::TZULServer(const TZULServerConfig& config)
    : FConfig(config), FID(config.ID), FNoPlayerRooms(config.NoPlayerRooms), FHidePings(config.HidePings),
      FServerIndex(config.ServerIndex), FRelayType(config.RelayType), FName(config.Name), FHost(config.Host),
      FLocalAddress(config.LocalAddress), FTCPPort(config.TCPPort), FMaxConnections(config.MaxConnections),
      FPassword(config.Password), FAudioChatServer(config.AudioChatServer),
      FMaxCodec(std::clamp(config.MaxCodec, 0, 2)), FMaxCodecQuality(std::clamp(config.MaxCodecQuality, 0, 10)),
      FWelcomeMessage(config.WelcomeMessage), FAPIHost(config.Site), FClientVersion(config.Version),
      FFriendPrivateAccess(config.FriendPrivateAccess), FFriendRooms(config.FriendRooms),
      FMaxPending(config.MaxPendingConnections > 0 ? config.MaxPendingConnections
                                                   : std::max(16, 4 * config.MaxConnections)),
      FRelayPort(config.RelayPort)
{
    // Every connection, logged in or not, must fit one poll group.
    FMaxPending = std::min<int>(FMaxPending, static_cast<int>(TSocketSet::kGroupSize) / 2);
}

TZULServer::~TZULServer()
{
    // A subclass stops the server in its own destructor; this only makes
    // sure no thread outlives the object.
    StopThreads();
    if (FReportThread.joinable()) {
        {
            std::lock_guard lock(FReportLock);
            FReportStop = true;
        }
        FReportEvent.notify_all();
        FReportThread.join();
    }
}

int TZULServer::NetworkCount() const
{
    std::lock_guard lock(FCS);
    return static_cast<int>(networks.size());
}

int TZULServer::ServerIndex() const
{
    std::lock_guard lock(FCS);
    return FServerIndex;
}

void TZULServer::SetServerIndex(int value)
{
    std::lock_guard lock(FCS);
    FServerIndex = value;
}

int TZULServer::GetNetworkConnectionCount(const std::string& networkId) const
{
    std::lock_guard lock(FCS);
    for (const auto& n : networks)
        if (n->ID() == networkId)
            return n->GetConnectionCount();
    return 0;
}

std::string TZULServer::CurrentID() const
{
    std::lock_guard lock(FCS);
    return FID;
}

bool TZULServer::HostEmpty() const
{
    std::lock_guard lock(FCS);
    return FHost.empty();
}

std::string TZULServer::LogPrefix() const
{
    const int idx = ServerIndex();
    return idx > 0 ? fmt::sprintf("Server %d: ", idx) : std::string("Server: ");
}

void TZULServer::Log(const std::string& msg, const std::string& source, const TZULServerClient* client, int level)
{
    std::string text;
    if (client && !client->DisplayName.empty())
        text = LogPrefix() + fmt::sprintf("%s: User=[%s], %s", source, client->DisplayName, msg);
    else
        text = LogPrefix() + fmt::sprintf("%s: %s", source, msg);
    // Names, countries and games come from the peers: no control character
    // of theirs reaches a log line.
    text = TKEZLogger::EscapeControls(text);
    if (FConfig.Logger)
        FConfig.Logger->Log(text, static_cast<TKEZLoggerLogLevel>(level));
    OnLog(text, false);
}

void TZULServer::LogPeer(const std::string& msg, const std::string& source, const TZULServerClient* client,
                         int level)
{
    uint64_t dropped = 0;
    if (!FLogBudget.Take(dropped))
        return;
    if (dropped)
        Log(fmt::sprintf("%d log lines dropped: they came too fast", dropped), source, nullptr, level);
    Log(msg, source, client, level);
}

void TZULServer::ThreadStarted()
{
    {
        std::lock_guard lock(FStartLock);
        ++FThreadCount;
    }
    FStartEvent.notify_all();
}

void TZULServer::ThreadStartFailed()
{
    {
        std::lock_guard lock(FStartLock);
        ++FStartErrorCount;
    }
    FStartEvent.notify_all();
}

bool TZULServer::Start(std::unique_ptr<IServerReporter> client)
{
    if (FRunning)
        return false;
    FStopped = true;
    FThreadCount = 0;
    FStartErrorCount = 0;
    FRegistered = false;
    FAlreadyRegistered = false;
    FTerminated = false;
    FStopSignal.Reset();
    FClientWakeup.Reset();
    {
        std::lock_guard lock(FCS);
        networks.clear();
    }
    acceptLogins = true;
    {
        std::lock_guard lock(FStartLock);
        FListenerStarted = false;
    }
    FSocketSet = std::make_unique<TSocketSet>(TSocketSet::kGroupSize);
    Log(acceptLogins ? "Logins are being accepted." : "Logins are NOT being accepted.", LogSourceListener(), nullptr,
        1);

    FClient = std::move(client);
    {
        std::lock_guard lock(FReportLock);
        FReportStop = false;
        FReports.clear();
    }
    FReportThread = std::thread([this] { ReportExecute(); });

    tcpListener.SetBlockMode(bmBlocking);
    tcpListener.SetLocalHost(FLocalAddress);
    tcpListener.SetLocalPort(std::to_string(FTCPPort.load()));
    tcpListener.SetWakeup(&FStopSignal);
    FRunning = true;
    tcpListenerThread = std::thread([this] { ListenerExecute(); });
    FReloadConfig = false;
    return true;
}

bool TZULServer::WaitForStart()
{
    {
        std::unique_lock lock(FStartLock);
        // Both threads report within moments; the bound only keeps a stuck
        // start from hanging the launch.
        FStartEvent.wait_for(lock, std::chrono::seconds(30),
                             [this] { return FThreadCount >= 2 || FStartErrorCount > 0; });
    }
    if (FStartErrorCount > 0 || FThreadCount != 2)
        return false;
    FStopped = false;
    Log(FAudioChatServer ? "Using audio chat server." : "NOT using audio chat server.", LogSourceListener(), nullptr,
        1);
    if (FClient && FClient->Connected()) {
        if (!FClient->LoggedIn())
            Login("", false);
        if (FClient->LoggedIn()) {
            if (FID.empty()) {
                if (!FClient->IsClient()) {
                    FRegistered = RegisterServer();
                    if (FRegistered)
                        UpdateOnlineStatus(true);
                }
            } else if (FClient->IsClient()) {
                UpdateOnlineStatus(true);
            } else if (UpdateServer()) {
                UpdateOnlineStatus(true);
            }
        }
    }
    return true;
}

void TZULServer::StopThreads()
{
    FTerminated = true;
    FStopSignal.Signal();
    FClientWakeup.Signal();
    if (tcpListenerThread.joinable())
        tcpListenerThread.join();
    tcpListener.SetActive(false);
    if (tcpClientThread.joinable())
        tcpClientThread.join();
}

void TZULServer::Stop()
{
    if (!FRunning)
        return;
    const bool startError = FStartErrorCount > 0;
    if (!startError)
        Log("Stopping server...", LogSourceListener(), nullptr, 1);
    StopThreads();
    StopNetworks();
    if (!startError)
        Log("Disconnecting clients...", LogSourceListener(), nullptr, 1);
    clients.Clear();
    if (!startError)
        Log("Clients disconnected.", LogSourceListener(), nullptr, 1);
    {
        std::lock_guard lock(FReportLock);
        FReportStop = true;
    }
    FReportEvent.notify_all();
    if (FReportThread.joinable())
        FReportThread.join();
    if (FClient) {
        UpdateOnlineStatus(false);
        if (!FClient->IsClient())
            FClient->logout();
        FClient.reset();
    }
    FSocketSet.reset();
    FStopped = true;
    FRunning = false;
}

// ---------------------------------------------------------------------------
// Listener thread

void TZULServer::ListenerExecute()
{
    bool listening = false;
    try {
        tcpListener.SetActive(true);
        listening = tcpListener.Active() && tcpListener.Listening();
    } catch (...) {
        listening = false;
    }
    if (listening) {
        FTCPPort = static_cast<uint16_t>(std::atoi(tcpListener.LocalPort().c_str()));
        Log(fmt::sprintf("Server started on TCP port: %d, Max Connections: %d...", FTCPPort.load(), FMaxConnections),
            LogSourceListener(), nullptr, 1);
    } else {
        tcpListener.SetActive(false);
        Log(fmt::sprintf("Failed to start server on TCP port: %d", FTCPPort.load()), LogSourceListener(), nullptr, 1);
        ThreadStartFailed();
    }
    {
        std::lock_guard lock(FStartLock);
        FListenerStarted = true;
    }
    FStartEvent.notify_all();
    ThreadStarted();
    if (!tcpListener.Active())
        return;

    tcpClientThread = std::thread([this] { ClientExecute(); });
    Log("Waiting for connections...", LogSourceListener(), nullptr, 1);
    while (!FTerminated && tcpListener.Active()) {
        try {
            bool readReady = false;
            if (tcpListener.Select(&readReady, nullptr, nullptr, FConfig.Timeouts.PollIntervalMs) && readReady &&
                !FTerminated)
                AcceptOne();
        } catch (...) {
            Log(fmt::sprintf("[ERROR] Unhandled exception in Server.TcpListenerThread.Execute(): [%s]",
                             CurrentExceptionText()),
                LogSourceListener(), nullptr, 3);
            SleepMs(10);
        }
    }
    Log("Server stopped.", LogSourceListener(), nullptr, 1);
}

void TZULServer::AcceptOne()
{
    std::unique_ptr<TCustomIpClient> sock = tcpListener.Accept();
    if (!sock) {
        // Out of descriptors, or the peer gave up: do not spin on it.
        SleepMs(10);
        return;
    }
    LogPeer(fmt::sprintf("Connect from %s:%s [%d]", sock->RemoteHost(), sock->RemotePort(), sock->Handle()),
        LogSourceListener(), nullptr, 3);

    // Every connection must fit the one poll group; those waiting to be
    // dropped still count until the client thread has closed them.
    if (clients.Count() >= static_cast<int>(TSocketSet::kGroupSize) - 1) {
        LogPeer(fmt::sprintf("[ERROR] Too many connections, refusing %s:%s", sock->RemoteHost(), sock->RemotePort()),
            LogSourceListener(), nullptr, 2);
        return; // the socket closes with its object
    }
    MakeRoomForPending();

    // Frames are small: a peer that stops reading fills this soon and is
    // dropped, rather than holding server memory.
    const int sendBuffer = 64 * 1024;
    ::setsockopt(sock->Handle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

    const TSockAddrIn from = sock->RemoteAddr();
    AddConnection(from, std::move(sock));
    FClientWakeup.Signal();
}

void TZULServer::MakeRoomForPending()
{
    // Connections that have not logged in are capped. The one that makes
    // room comes from the address holding the most of them (its oldest one,
    // untyped first), so a flood from one host evicts itself rather than the
    // players connecting from elsewhere.
    if (clients.PendingCount() >= FMaxPending) {
        TZULServerClientPtr victim;
        clients.Lock();
        std::unordered_map<uint32_t, int> perHost;
        for (const auto& c : clients.Items())
            if (!c->LoggedIn() && !c->dropRequested)
                ++perHost[c->remoteHost];
        uint32_t busiest = 0;
        int most = 0;
        for (const auto& [host, count] : perHost)
            if (count > most) {
                most = count;
                busiest = host;
            }
        for (int pass = 0; pass < 2 && !victim; ++pass)
            for (const auto& c : clients.Items())
                if (!c->LoggedIn() && !c->dropRequested && c->remoteHost == busiest &&
                    (pass == 1 || c->softwareId == 0)) {
                    victim = c;
                    break;
                }
        if (victim)
            victim->dropRequested = true;
        clients.Unlock();
        if (victim)
            LogPeer("Too many connections waiting to log in.  Dropping the oldest...", LogSourceListener(), nullptr, 3);
    }
}

TZULServerClientPtr TZULServer::AddConnection(const TSockAddrIn& from, std::unique_ptr<TCustomIpClient> sock)
{
    auto c = std::make_shared<TZULServerClient>();
    int64_t id = FNextClientId++;
    if (id == 0)
        id = FNextClientId++;
    c->id = id;
    c->dtConnected = c->lastPing = Now();
    c->remoteHost = from.sin_addr.s_addr;
    c->remotePort = ntohs(from.sin_port);
    c->tcpClient = std::move(sock);
    if (c->tcpClient && FSocketSet && FSocketSet->AddSocketTo(c->tcpClient->Handle(), 0))
        c->inSocketSet = true;
    clients.Add(c);
    return c;
}

TZULServerClientPtr TZULServer::Connect(const TSockAddrIn& from)
{
    MakeRoomForPending();
    return AddConnection(from, nullptr);
}

void TZULServer::ReceiveFrame(const TZULServerClientPtr& client, const uint8_t* data, size_t size)
{
    ServeFrame(client, FDriveReceive, FDriveSend, std::span<const uint8_t>(data, size));
}

void TZULServer::ServeFrame(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, TKEZSocketBuffer& sbuf,
                            std::optional<std::span<const uint8_t>> received)
{
    try {
        if (received) {
            rbuf.Clear();
            const size_t count = std::min<size_t>(received->size(), kServerMaxFrameSize);
            if (count > 0)
                rbuf.Write(received->data(), count);
            HandleReceivedFrame(client, rbuf, static_cast<int>(count), sbuf);
        } else {
            HandleFrame(client, rbuf, sbuf);
        }
    } catch (...) {
        Log(fmt::sprintf("[ERROR] Unhandled exception in Server.TcpClientThread.Execute(): [%s]",
                         CurrentExceptionText()),
            LogSourceListener(), client.get(), 3);
        DisconnectClient(client);
    }
    rbuf.Clear();
}

void TZULServer::Disconnect(const TZULServerClientPtr& client)
{
    DisconnectClient(client);
}

void TZULServer::SweepConnections()
{
    std::vector<TZULServerClientPtr> items;
    Sweep(items);
}

// ---------------------------------------------------------------------------
// Client thread

void TZULServer::ClientExecute()
{
    TKEZSocketBuffer rbuf(nullptr, kServerSizeFieldPos, kServerMaxFrameSize);
    TKEZSocketBuffer sbuf(nullptr, kServerSizeFieldPos, kServerMaxFrameSize);
    int64_t idleSince = Now();
    std::vector<TSocketHandle> ready;
    std::vector<TZULServerClientPtr> sweepItems;
    while (!FTerminated) {
        try {
            FClientWakeup.Reset();
            if (FTerminated)
                break;
            if (clients.Count() == 0) {
                FClientWakeup.Wait(FConfig.Timeouts.PollIntervalMs);
                if (HostEmpty() && Now() - idleSince > FConfig.Timeouts.HostUpdateIdleMs) {
                    QueueReport([this] { UpdateServerHost(); });
                    idleSince = Now();
                }
                continue;
            }
            idleSince = Now();
            int n = 0;
            if (FSocketSet->Select(FConfig.Timeouts.PollIntervalMs, n, 0, &FClientWakeup)) {
                ready.assign(FSocketSet->ReadySockets(0).begin(), FSocketSet->ReadySockets(0).end());
                int handled = 0;
                for (auto it = ready.rbegin(); it != ready.rend() && handled < n; ++it) {
                    TZULServerClientPtr client = clients.FindByHandle(*it);
                    if (!client || !client->tcpClient || !client->inSocketSet || client->dropRequested)
                        continue;
                    ++handled;
                    ServeFrame(client, rbuf, sbuf, std::nullopt);
                }
            }
            Sweep(sweepItems);
        } catch (...) {
            Log(fmt::sprintf("[ERROR] Unhandled exception in Server.TcpClientThread.Execute(): [%s]",
                             CurrentExceptionText()),
                LogSourceListener(), nullptr, 3);
            SleepMs(10);
        }
    }
}

void TZULServer::Sweep(std::vector<TZULServerClientPtr>& items)
{
    const int64_t now = Now();
    const TZULServerTimeouts& t = FConfig.Timeouts;
    clients.Snapshot(items);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const TZULServerClientPtr& c = *it;
        if (c->dropRequested) {
            DisconnectClient(c);
        } else if (c->softwareId == 0 && now - c->dtConnected >= t.TypeTimeoutMs) {
            LogPeer("Dropping invalid client...", LogSourceListener(), c.get(), 3);
            DisconnectClient(c);
        } else if (c->synced && now - c->lastPing >= t.PingTimeoutMs) {
            Log("Dropping timed-out client...", LogSourceListener(), c.get(), 1);
            DisconnectClient(c);
        } else if (c->softwareId != 0 && !c->synced && now - c->dtConnected >= t.SyncTimeoutMs) {
            LogPeer("Dropping unsychronized client...", LogSourceListener(), c.get(), 3);
            DisconnectClient(c);
        }
    }
    items.clear();
}

void TZULServer::DisconnectClient(const TZULServerClientPtr& client)
{
    if (!client) {
        Log("Client no longer exists", LogSourceListener(), nullptr, 3);
        return;
    }
    try {
        bool wasSynced;
        {
            std::lock_guard lock(FCS);
            client->dropped = true;
            wasSynced = client->synced;
        }
        {
            const std::string host = PeerHost(*client);
            const std::string port = PeerPort(*client);
            if (wasSynced) {
                Log(fmt::sprintf("Disconnect from %s:%s RelayPort(%d:%s)", host, port, client->relayPort.load(),
                                 std::string("UDP")),
                    LogSourceListener(), client.get(), 1);
                std::lock_guard lock(FCS);
                RemoveGameClient(client.get());
            } else {
                LogPeer(fmt::sprintf("Disconnect from %s:%s", host, port), LogSourceListener(), client.get(), 3);
            }
            if (client->tcpClient && client->inSocketSet && FSocketSet) {
                FSocketSet->RemoveSocket(client->tcpClient->Handle(), 0);
                client->inSocketSet = false;
            }
        }
        const std::string networkId = client->networkId;
        const int userId = client->Granted() ? client->UserID.load() : 0;
        clients.Remove(client.get());
        UpdateConnectionCount(true, networkId, userId);
    } catch (...) {
        Log(fmt::sprintf("[ERROR] Unhandled exception in Server.TcpClientThread.DisconnectClient(): [%s]",
                         CurrentExceptionText()),
            LogSourceListener(), nullptr, 3);
    }
}

bool TZULServer::SendFrame(TZULServerClient* client, TKEZBuffer& frame)
{
    if (FFrameSink && !client->tcpClient) {
        if (!SealServerFrame(frame))
            return false;
        FFrameSink(*client, frame.Buffer(), frame.Size());
        frame.Clear();
        return true;
    }
    if (!client->tcpClient || !SealServerFrame(frame))
        return false;
    const int n = client->tcpClient->SendBuf(frame.Buffer(), frame.Size(), MSG_DONTWAIT);
    frame.Clear();
    return n > 0;
}

void TZULServer::HandleFrame(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, TKEZSocketBuffer& sbuf)
{
    const int64_t now = Now();
    const TZULServerTimeouts& t = FConfig.Timeouts;
    if (client->softwareId == 0 && now - client->dtConnected >= t.TypeTimeoutMs) {
        LogPeer("Dropping invalid client...", LogSourceListener(), client.get(), 3);
        DisconnectClient(client);
        return;
    }
    if (client->softwareId != 0 && !client->synced && now - client->dtConnected >= t.SyncTimeoutMs) {
        LogPeer("Dropping unsychronized client...", LogSourceListener(), client.get(), 3);
        DisconnectClient(client);
        return;
    }

    uint8_t head[kServerHeaderSize];
    const int peeked = client->tcpClient->PeekBuf(head, kServerHeaderSize);
    if (peeked <= 0) {
        DisconnectClient(client);
        return;
    }
    if (peeked < kServerHeaderSize) {
        client->tcpClient->ReceiveBuf(head, peeked);
        LogPeer(fmt::sprintf("[ERROR] Packet size < header size, bytes read=[%d]", peeked), LogSourceListener(),
            client.get(), 2);
        DisconnectClient(client);
        return;
    }
    const int size = head[2] | (head[3] << 8);
    const int want = std::clamp(size, kServerHeaderSize, kServerMaxFrameSize);
    const int count = rbuf.ReadFromSocket(client->tcpClient.get(), want, false);
    HandleReceivedFrame(client, rbuf, count, sbuf);
}

void TZULServer::HandleReceivedFrame(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, int count,
                                     TKEZSocketBuffer& sbuf)
{
    const int level = client->UserID > 0 ? 1 : 2;
    TServerDataHeader h{};
    const TServerFrameError err =
        count > 0 ? CheckServerFrame(rbuf.Buffer(), static_cast<size_t>(count), h) : feSizeAndCRC;
    if (err != feNone) {
        if (err == feSizeMismatch || err == feSizeAndCRC || err == feShortHeader)
            LogPeer(fmt::sprintf("[ERROR] Packet size mismatch, bytes read=[%d]", count), LogSourceListener(),
                client.get(), level);
        if (err == feCRC || err == feSizeAndCRC)
            LogPeer(fmt::sprintf("[ERROR] Packet CRC fail, bytes read=[%d]", count), LogSourceListener(), client.get(),
                level);
        DisconnectClient(client);
        return;
    }
    // The header is packed: its fields are copied before they are bound to
    // references.
    const int64_t headerId = h.clientId;
    if (!(headerId == client->id || (headerId == 0 && h.msgId == smClientType))) {
        if (headerId != 0)
            LogPeer(fmt::sprintf("[ERROR] Packet client id mismatch, id=[%d]", headerId), LogSourceListener(),
                client.get(), level);
        DisconnectClient(client);
        return;
    }
    OpenServerFramePayload(rbuf);
    switch (h.msgId) {
    case smClientType:
        HandleClientType(client, rbuf, sbuf);
        break;
    case smCredentials:
        HandleCredentials(client, rbuf, sbuf);
        break;
    case smKeepAlive:
        HandleKeepAlive(client, sbuf);
        break;
    default:
        LogPeer(fmt::sprintf("[ERROR] Invalid message sent, id=[%d]", headerId), LogSourceListener(), client.get(),
            level);
        DisconnectClient(client);
        break;
    }
}

void TZULServer::HandleClientType(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf, TKEZSocketBuffer& sbuf)
{
    if (client->loginState != TZULServerClient::lsNew) {
        LogPeer(fmt::sprintf("[ERROR] Message out of order, id=[%d]", int{smClientType}), LogSourceListener(),
            client.get(), 2);
        DisconnectClient(client);
        return;
    }
    LogPeer("Client sending client type...", LogSourceListener(), client.get(), 1);
    const uint8_t softwareId = rbuf.ReadUInt8();
    client->softwareId = softwareId;
    if (softwareId != kZULSoftwareId) {
        LogPeer("Invalid client.", LogSourceListener(), client.get(), 1);
        DisconnectClient(client);
        return;
    }
    uint16_t answer;
    if (acceptLogins) {
        if (clients.ZULClientCount() >= FMaxConnections) {
            LogPeer("Server full", LogSourceListener(), client.get(), 1);
            answer = smServerFull;
            client->loginState = TZULServerClient::lsFinal;
        } else {
            LogPeer("Requesting login credentials...", LogSourceListener(), client.get(), 1);
            answer = smSendCredentials;
            client->loginState = TZULServerClient::lsOffered;
        }
    } else {
        answer = smLoginsRefused;
        client->loginState = TZULServerClient::lsFinal;
    }
    BeginServerFrame(sbuf, answer, client->id);
    if (!SendFrame(client.get(), sbuf))
        DisconnectClient(client);
}

void TZULServer::HandleCredentials(const TZULServerClientPtr& client, TKEZSocketBuffer& rbuf,
                                   TKEZSocketBuffer& sbuf)
{
    if (client->loginState != TZULServerClient::lsOffered) {
        LogPeer(fmt::sprintf("[ERROR] Message out of order, id=[%d]", int{smCredentials}), LogSourceListener(),
            client.get(), 2);
        DisconnectClient(client);
        return;
    }
    TServerCredentialsMessage msg;
    if (!ReadCredentialsMessage(rbuf, msg)) {
        LogPeer(fmt::sprintf("[ERROR] Malformed message, id=[%d]", int{smCredentials}), LogSourceListener(), client.get(),
            2);
        DisconnectClient(client);
        return;
    }
    client->networkId = msg.networkId;
    client->audioChatOptions = msg.audioChatOptions;
    client->gameServerId = msg.gameServerId;
    client->maxNodes = msg.maxNodes;

    const TServerCredentials creds = DecodeServerCredentials(msg.credentials, msg.networkId, FConfig.Credentials);
    client->DisplayName = creds.Name;
    client->Country = creds.Country;
    LogPeer(fmt::sprintf("Country=[%s], OS=[%s], Game=[%s]", creds.Country, ServerClientOSName(creds.OS), creds.Game),
        LogSourceListener(), client.get(), 1);
    LogPeer("Received client credentials.  Validating...", LogSourceListener(), client.get(), 1);

    const bool granted = creds.User == FConfig.Credentials.UserName && creds.Password == FPassword;
    if (!granted) {
        LogPeer("Client authentication failed.", LogSourceListener(), client.get(), 1);
        BeginServerFrame(sbuf, smAccessDenied, client->id);
        const bool sent = SendFrame(client.get(), sbuf);
        if (++client->loginAttempts >= FConfig.MaxLoginAttempts) {
            LogPeer("Too many failed logins.", LogSourceListener(), client.get(), 1);
            DisconnectClient(client);
        } else if (!sent) {
            DisconnectClient(client);
        }
        return;
    }

    Log("Client authenticated.", LogSourceListener(), client.get(), 1);
    // A user logging in again to the same network from the same address
    // replaces the older connection.
    for (const TZULServerClientPtr& other : clients.Snapshot()) {
        if (other == client || !other->Granted() || !other->synced || other->softwareId != kZULSoftwareId ||
            other->UserID != creds.UserID || other->networkId != msg.networkId ||
            other->remoteHost != client->remoteHost)
            continue;
        Log("Dropping existing client connection...", LogSourceListener(), client.get(), 1);
        DisconnectClient(other);
    }
    // The limit holds for grants too: every connection typed while there
    // was room has been offered a login, and more of them may answer than
    // there are places left.
    if (creds.UserID > 0 && clients.ZULClientCount() >= FMaxConnections) {
        LogPeer("Server full", LogSourceListener(), client.get(), 1);
        client->loginState = TZULServerClient::lsFinal;
        BeginServerFrame(sbuf, smServerFull, client->id);
        if (!SendFrame(client.get(), sbuf))
            DisconnectClient(client);
        return;
    }
    client->UserID = creds.UserID;
    client->loginState.store(TZULServerClient::lsGranted, std::memory_order_release);
    BeginServerFrame(sbuf, smAccessGranted, client->id);
    WriteAccessGrantedMessage(sbuf, RelayPort(), client->remoteHost, client->remotePort, FWelcomeMessage);
    if (!SendFrame(client.get(), sbuf))
        DisconnectClient(client);
}

void TZULServer::HandleKeepAlive(const TZULServerClientPtr& client, TKEZSocketBuffer& sbuf)
{
    client->lastPing = Now();
    if (!FHidePings)
        LogPeer(fmt::sprintf("Sending PING response back to %s:%s, %s", PeerHost(*client), PeerPort(*client),
                             client->DisplayName),
            LogSourceListener(), client.get(), 1);
    BeginServerFrame(sbuf, smKeepAlive, client->id);
    if (!SendFrame(client.get(), sbuf))
        DisconnectClient(client);
}

TZULServerClientPtr TZULServer::FindClient(uint32_t host, uint16_t port) const
{
    clients.Lock();
    TZULServerClientPtr found;
    const auto& items = clients.Items();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if ((*it)->remoteHost == host && (*it)->remotePort == port) {
            found = *it;
            break;
        }
    clients.Unlock();
    return found;
}

TZULServerClientPtr TZULServer::FindClientById(int64_t id) const
{
    clients.Lock();
    TZULServerClientPtr found;
    for (const auto& c : clients.Items())
        if (c->id == id) {
            found = c;
            break;
        }
    clients.Unlock();
    return found;
}

bool TZULServer::SendAudioChatChannel(TZULServerClient* client, uint64_t channelId)
{
    if (!client || !client->audioChatOptions.enabled)
        return false;
    TKEZBuffer frame(kServerMaxFrameSize);
    BeginServerFrame(frame, smAudioChatChannel, client->id);
    WriteAudioChatChannelMessage(frame, channelId,
                                 static_cast<uint16_t>(FAudioChatServer ? FAudioChatServer->ServerPort() : 0));
    if (SendFrame(client, frame))
        return true;
    client->dropRequested = true;
    FClientWakeup.Signal();
    return false;
}

// ---------------------------------------------------------------------------
// Reports to the web service

void TZULServer::QueueReport(std::function<void()> fn)
{
    {
        std::lock_guard lock(FReportLock);
        if (FReportStop || !FReportThread.joinable())
            return;
        FReports.push_back(std::move(fn));
    }
    FReportEvent.notify_one();
}

void TZULServer::ReportExecute()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(FReportLock);
            FReportEvent.wait(lock, [this] { return FReportStop || !FReports.empty(); });
            if (FReports.empty())
                return;
            job = std::move(FReports.front());
            FReports.pop_front();
        }
        try {
            job();
        } catch (...) {
            Log(fmt::sprintf("[ERROR] Unhandled exception in Server.ReportThread.Execute(): [%s]",
                             CurrentExceptionText()),
                LogSourceListener(), nullptr, 3);
        }
    }
}

void TZULServer::UpdateConnectionCount(bool isDisconnect, const std::string& networkId, int userId)
{
    if (networkId.empty() || userId <= 0 || !FClient)
        return;
    const int count = clients.ZULClientCount();
    const int networkCount = GetNetworkConnectionCount(networkId);
    QueueReport([this, isDisconnect, networkId, userId, count, networkCount] {
        Log(fmt::sprintf("Updating server connection count to [%d] and network connection count to [%d]...", count,
                         networkCount),
            LogSourceListener(), nullptr, 1);
        if (FClient->updateServerConnectionCount(CurrentID(), count, isDisconnect, networkId, networkCount, userId))
            Log("Connection count updated.", LogSourceListener(), nullptr, 1);
        else
            Log(fmt::sprintf("Failed to update connection count!  Reason=[%s]", FClient->StatusDescription()),
                LogSourceListener(), nullptr, 1);
    });
}

bool TZULServer::Login(const std::string& accessToken, bool restrictToIP)
{
    if (!FClient || FClient->IsClient())
        return false;
    Log("Logging into Zulmara...", LogSourceListener(), nullptr, 1);
    const bool ok = FClient->login(accessToken, restrictToIP);
    Log(ok ? "Login successful." : "Login failed!  Check your configuration.", LogSourceListener(), nullptr, 1);
    return ok;
}

namespace {

void FillServerDocument(TKEZData& d, const TZULServer& s, const std::string& localAddress, const std::string& version,
                        const std::string& welcome)
{
    d.SetStringValue("Name", s.Name());
    d.SetStringValue("Host", s.Host());
    d.SetIntValue("TCPPort", s.TCPPort());
    d.SetIntValue("RelayPort", s.RelayPort());
    d.SetIntValue("RelayType", s.RelayType());
    d.SetIntValue("MaxConnections", s.MaxConnections());
    d.SetStringValue("Password", s.Password());
    d.SetBoolValue("AudioChatEnabled", false);
    d.SetIntValue("MaxCodec", s.MaxCodec() + 1);
    d.SetIntValue("MaxCodecQuality", s.MaxCodecQuality() + 1);
    d.SetBoolValue("NoPlayerRooms", s.NoPlayerRooms());
    d.SetBoolValue("FriendPrivateAccess", s.FriendPrivateAccess());
    d.SetBoolValue("FriendRooms", s.FriendRooms());
    d.SetBoolValue("AllowAudioChat", s.AudioChatServer() != nullptr);
    d.SetStringValue("LocalAddress", localAddress);
    d.SetIntValue("OS", 1);
    d.SetStringValue("Version", version);
    d.SetIntValue("AdminPort", 0);
    d.SetIntValue("PingPort", 0);
    d.SetStringValue("AdminPassword", "");
    d.SetBoolValue("HidePings", s.HidePings());
    d.SetStringValue("WelcomeMessage", welcome);
}

} // namespace

bool TZULServer::RegisterServer()
{
    if (!FClient || FClient->IsClient())
        return false;
    Log("Registering server with Zulmara...", LogSourceListener(), nullptr, 1);
    TKEZData data;
    FillServerDocument(data, *this, FLocalAddress.empty() ? tcpListener.LocalHostAddr() : FLocalAddress,
                       FClient->Version(), FWelcomeMessage);
    TKEZData answer;
    if (!FClient->registerServer(&data, &answer)) {
        Log(fmt::sprintf("Registration failed! Reason=[%s]", FClient->StatusDescription()), LogSourceListener(),
            nullptr, 1);
        return false;
    }
    {
        // The client and report threads are already running and read these.
        std::lock_guard lock(FCS);
        FID = answer.GetStringValue("ID");
        FAlreadyRegistered = answer.GetBoolValue("AlreadyRegistered");
        if (FAlreadyRegistered) {
            FHost = answer.GetStringValue("Host");
            FNoPlayerRooms = answer.GetBoolValue("NoPlayerRooms");
            FName = answer.GetStringValue("Name");
        }
    }
    Log(fmt::sprintf("Registration successful. ID=[%s]", CurrentID()), LogSourceListener(), nullptr, 1);
    return true;
}

bool TZULServer::UpdateServer()
{
    if (!FClient || FClient->IsClient())
        return false;
    Log("Updating server with Zulmara...", LogSourceListener(), nullptr, 1);
    TKEZData data;
    data.SetStringValue("ID", FID);
    FillServerDocument(data, *this, FLocalAddress.empty() ? tcpListener.LocalHostAddr() : FLocalAddress,
                       FClient->Version(), FWelcomeMessage);
    const bool ok = FClient->updateServer(&data);
    Log(ok ? std::string("Update successful.")
           : fmt::sprintf("Update failed! Reason=[%s]", FClient->StatusDescription()),
        LogSourceListener(), nullptr, 1);
    return ok;
}

bool TZULServer::UpdateServerHost()
{
    if (!FClient || FClient->IsClient())
        return false;
    Log("Updating server host with Zulmara...", LogSourceListener(), nullptr, 1);
    const bool ok = FClient->updateServerHost(CurrentID());
    Log(ok ? std::string("Host updated.")
           : fmt::sprintf("Failed to update host! Reason=[%s]", FClient->StatusDescription()),
        LogSourceListener(), nullptr, 1);
    return ok;
}

bool TZULServer::UpdateOnlineStatus(bool online)
{
    if (!FClient)
        return false;
    Log(fmt::sprintf("Updating online status to [%s]...", online ? "ONLINE" : "OFFLINE"), LogSourceListener(),
        nullptr, 1);
    const bool ok = FClient->updateServerOnlineStatus(CurrentID(), online);
    Log(ok ? std::string("Online status updated.")
           : fmt::sprintf("Failed to update online status!  Reason=[%s]", FClient->StatusDescription()),
        LogSourceListener(), nullptr, 1);
    return ok;
}

} // namespace zul::server
