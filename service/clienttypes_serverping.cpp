/*
 * Builds ping and administration requests field by field, reads administration replies back and
 * times how long servers take to answer. A request starts with the common header, and a settings
 * block can be appended to an admin request in the same buffer. A reply goes from ReadReply, which
 * gathers the bytes, through ParseServerAdminReply, which checks them, into the client's result
 * fields; ServerAdminReplyText turns its code into words. PingZULServer does one timed ping, and
 * the ping thread runs it, or a replacement, over a list it shares with others through the list's
 * lock.
 */
#include "service/clienttypes_serverping.h"

#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

namespace zul {

// ---------------------------------------------------------------------------
// Packets
// ---------------------------------------------------------------------------

void WriteServerDataHeader(TKEZBuffer &buf, uint16_t msgId)
{
    // Clearing makes this the first step of a packet: fields written earlier are lost. The header
    // takes 2 + 2 + 8 = 12 bytes, which puts the length at offset 2, as kServerPacketSizePos says.
    buf.Clear();
    buf.WriteUInt16(msgId);
    buf.WriteUInt16(0);
    buf.WriteUInt64(0);
}

void WriteServerPingRequest(TKEZBuffer &buf, const std::string &serverId)
{
    WriteServerDataHeader(buf, srPing);
    buf.WriteAnsiString(serverId);
}

void WriteServerAdminRequest(TKEZBuffer &buf, uint16_t command, const std::string &adminPassword,
                             const std::string &serverId)
{
    WriteServerDataHeader(buf, command);
    // A ping carries no password, so srPing gives the same fields here as WriteServerPingRequest.
    if (command != srPing)
        buf.WriteAnsiString(adminPassword);
    buf.WriteAnsiString(serverId);
}

void WriteServerSettingsBlock(TKEZBuffer &buf, const clienttypes::TZULServer &server,
                              const TZULAudioChatCodecs &codecs, bool forUpdate)
{
    // No tags go with the fields, so their order and widths are the format itself; a change here
    // needs the same change at the receiving end.
    buf.WriteAnsiString(server.Name());
    // An automatic host is sent as an empty string, whatever Host() holds.
    buf.WriteAnsiString(server.AutoSetHost() ? std::string() : server.Host());
    buf.WriteAnsiString(server.Password());
    buf.WriteUInt16(static_cast<uint16_t>(server.Port()));
    buf.WriteUInt16(static_cast<uint16_t>(server.RelayPort()));
    buf.WriteInt8(static_cast<int8_t>(server.RelayType()));
    buf.WriteUInt16(static_cast<uint16_t>(server.MaxConnections()));
    // Sent inverted, unlike the flags after it: a server with player rooms writes false.
    buf.WriteBool(!server.PlayerRooms());
    buf.WriteBool(server.FriendRooms());
    buf.WriteBool(server.FriendPrivateAccess());
    buf.WriteBool(server.HidePings());
    buf.WriteAnsiString(server.WelcomeMessage());
    buf.WriteBool(forUpdate ? server.AllowAudioChat() && server.AudioChatEnabled() : server.AllowAudioChat());

    // The quality is looked up inside the codec that was found, so an unknown codec sends 0 for
    // both. The numbers are copied out while the locks are held, and the list items are not
    // touched afterwards.
    uint8_t codecValue = 0, qualityValue = 0;
    {
        TKEZListLock lock(codecs);
        if (const TZULAudioChatCodec *codec = codecs.GetItemByID(server.AudioChatCodecID())) {
            codecValue = static_cast<uint8_t>(codec->Value());
            TKEZListLock qualities(codec->Qualities());
            if (const TZULAudioChatCodecQuality *quality =
                    codec->Qualities().GetItemByID(server.AudioChatCodecQualityID()))
                qualityValue = static_cast<uint8_t>(quality->Value());
        }
    }
    buf.WriteUInt8(codecValue);
    buf.WriteUInt8(qualityValue);
}

bool ServerAdminReplySucceeded(int code)
{
    return code >= 270 && code <= 274;
}

std::string ServerAdminReplyText(int code, int maxClients)
{
    if (ServerAdminReplySucceeded(code))
        return {};
    switch (code) {
    case 275:
        return "Server not added as it failed to start.\nMake sure ports are not in use by another process.";
    case 300:
        return "Server not found.";
    case 400:
        return "Authentication failed!";
    case 401:
        return fmt::sprintf("Max connections exceeds server maximum (%d).", maxClients);
    case 402:
        return "Max connections must be set to at least 2.";
    case 403:
        return "TCP Port is in use by another server.";
    case 404:
        return "Relay port is in use by another server.";
    case 405:
        return fmt::sprintf("Max connections exceeds server audio chat maximum (%d).", maxClients);
    case 500:
        return "Unhandled exception occurred!";
    // Code 0, which an unreadable reply gets, ends here with the other unlisted codes.
    default:
        return "Communication error with server!";
    }
}

// ---------------------------------------------------------------------------
// Administration client
// ---------------------------------------------------------------------------

size_t ServerAdminReplyLength(const uint8_t *data, size_t size)
{
    // Both length bytes must be there, so fewer than 4 bytes give 0. Bytes 2C 01 at offset 2 read
    // as 44 + 256 = 300.
    if (size < kServerPacketSizePos + 2)
        return 0;
    return data[kServerPacketSizePos] | static_cast<size_t>(data[kServerPacketSizePos + 1]) << 8;
}

TZULServerAdminReply ParseServerAdminReply(const uint8_t *data, size_t size)
{
    TZULServerAdminReply reply;
    constexpr size_t kTrailer = 4;
    const size_t total = ServerAdminReplyLength(data, size);
    // The minimum length keeps the subtraction below from wrapping and the header reads inside the
    // packet. Bytes beyond the announced length are ignored.
    if (total < sizeof(TServerDataHeader) + kTrailer || size < total || total > kServerPacketBufferSize)
        return reply;
    // A 401 reply for server "ab" has 12 header bytes, 3 for the string with its zero and 2 for
    // the limit: 17 in the body, 21 in total. The CRC then sits at offsets 17 to 20 and covers
    // bytes 0 to 16, the length field included.
    const size_t body = total - kTrailer;
    const uint32_t crc = data[body] | data[body + 1] << 8 | data[body + 2] << 16 |
                         static_cast<uint32_t>(data[body + 3]) << 24;
    if (crc != Crc32(data, body))
        return reply;
    TKEZBuffer fields(kServerPacketBufferSize);
    fields.Write(data, body);
    fields.SetPosition(0);
    reply.ResponseCode = fields.ReadUInt16();
    fields.ReadUInt16();
    fields.ReadUInt64();
    reply.ServerID = fields.ReadAnsiString();
    // The limit is in the packet for these two codes; for others it stays 0 and nothing more is
    // read.
    reply.MaxClients = reply.ResponseCode == 401 || reply.ResponseCode == 405 ? fields.ReadUInt16() : 0;
    return reply;
}

TZULServerAdminClient::TZULServerAdminClient(bool doRead)
    : TKEZTcpCli(kServerPacketSizePos, false, tpNormal, kServerPacketBufferSize)
{
    if (doRead)
        OnRead = [this](TKEZTcpCli *, TTcpClient *socket, TKEZSocketBuffer *readBuffer, bool &) {
            ReadReply(socket, readBuffer);
        };
}

TZULServerAdminClient::~TZULServerAdminClient()
{
    // Called while the reply fields that the OnRead handler writes through this still exist.
    Shutdown();
}

void TZULServerAdminClient::ReadReply(TTcpClient *socket, TKEZSocketBuffer *readBuffer)
{
    // Cleared first, so a failed exchange cannot show the result of the one before.
    FResponseCode = 0;
    FServerID.clear();
    FMaxClients = 0;
    if (!socket)
        return;
    // A reply may come in several pieces: receive until its framed length
    // is here, never past the buffer, for up to the read time-out.
    uint8_t *data = readBuffer->Buffer();
    const size_t capacity = readBuffer->MaxSize();
    size_t have = 0;
    const uint32_t start = GetTickCountMs();
    for (;;) {
        // A length above the capacity ends the loop at once, since the reply could never be
        // completed; the parser then turns it into code 0.
        const size_t total = ServerAdminReplyLength(data, have);
        if (total && (have >= total || total > capacity))
            break;
        // The time-out covers the whole reply, not each piece. Unsigned subtraction stays right
        // when the tick counter wraps.
        const uint32_t waited = GetTickCountMs() - start;
        if (waited >= ReadTimeout())
            break;
        bool readable = false;
        if (!socket->Select(&readable, nullptr, nullptr, static_cast<int>(ReadTimeout() - waited)) || !readable)
            break;
        // Until the length is known, any free space may be filled; after that, just the missing
        // part is asked for. If 3 bytes of a 21-byte reply come first, the length is still
        // unknown; with 10 bytes in, 11 are wanted.
        const size_t want = (total ? total : capacity) - have;
        const int count = socket->ReceiveBuf(data + have, static_cast<int>(want));
        if (count <= 0)
            break;
        have += static_cast<size_t>(count);
    }
    const TZULServerAdminReply reply = ParseServerAdminReply(data, have);
    FResponseCode = reply.ResponseCode;
    FServerID = reply.ServerID;
    FMaxClients = reply.MaxClients;
}

// ---------------------------------------------------------------------------
// Ping
// ---------------------------------------------------------------------------

TZULServerPingClient::TZULServerPingClient() : TKEZUDPCli(kServerPacketSizePos, false, tpNormal) {}

TZULServerPingClient::~TZULServerPingClient()
{
    Shutdown();
}

void PingZULServer(clienttypes::TZULServer &server, TZULServerPingClient *client, bool ignoreBad,
                   const TZULResolveServerHost &resolve)
{
    // Tested before ignoreBad, so an offline server at 9999 changes to -1 and is no longer skipped
    // once it is online again.
    if (!server.Online()) {
        server.SetPingTime(kServerPingOffline);
        return;
    }
    if (ignoreBad && server.PingTime() == kServerPingNoAnswer)
        return;
    // Set before any network step, so a failed connect, an exception or silence all leave "no
    // answer" without further code.
    server.SetPingTime(kServerPingNoAnswer);
    try {
        std::unique_ptr<TZULServerPingClient> own;
        if (!client) {
            own = std::make_unique<TZULServerPingClient>();
            client = own.get();
        }
        const std::string host = server.Host();
        client->SetHost(resolve ? resolve(host, server.LocalAddress()) : host);
        client->SetPort(static_cast<uint16_t>(server.PingPort()));
        if (!client->Connect(kServerPacketBufferSize)) {
            client->Disconnect();
            return;
        }
        const std::string id = server.ID();
        // Taken once, before the first packet: an answer cannot be matched to a particular resend,
        // so the time counts from the start. An answer in the third round thus includes the two
        // waits before it.
        const uint32_t start = GetTickCountMs();
        bool answered = false;
        int waited = 0;
        do {
            // Written anew each round; the header step clears the buffer, so repeats do not pile
            // up.
            WriteServerPingRequest(*client->Buffer(), id);
            client->Buffer()->Send(true, true);
            client->WaitForResponse(kServerPingResendMs,
                                    [&](TKEZUDPCli *, TUdpSocket *socket, TKEZSocketBuffer *readBuffer, bool &) {
                                        if (readBuffer->ReadFromSocket(socket) >= 1) {
                                            server.SetPingTime(static_cast<int>(GetTickCountMs() - start));
                                            answered = true;
                                        }
                                    });
            // Counts full intervals rather than measured time, which allows at most 2000 / 100 =
            // 20 packets.
            waited += kServerPingResendMs;
        } while (!answered && waited < kServerPingWaitMs);
        client->Disconnect();
    } catch (...) {
        // The ping time stays as it is.
    }
}

// ---------------------------------------------------------------------------
// Ping thread
// ---------------------------------------------------------------------------

TZULPingServersThread::TZULPingServersThread(TZULServers &list, TZULPingServersCompleteEvent onComplete,
                                             TZULServerPingCompleteEvent onPingComplete, bool ignoreBad,
                                             TZULServerPingProc pingServer)
    : FServerList(list), FOnComplete(std::move(onComplete)), FOnPingComplete(std::move(onPingComplete)),
      FIgnoreBad(ignoreBad), FPingServer(std::move(pingServer))
{
    // Started in the body, when the members Execute uses are already initialised.
    FThread = std::thread([this] { Execute(); });
}

TZULPingServersThread::~TZULPingServersThread()
{
    // The flag must be set before the join, or the wait would last for the rest of the list.
    // Destroy the object from another thread, not from its own events: a thread cannot join
    // itself.
    Terminate();
    if (FThread.joinable())
        FThread.join();
}

void TZULPingServersThread::Execute()
{
    try {
        TZULServerPingClient client;
        int count;
        {
            TKEZListLock lock(FServerList);
            count = FServerList.Count();
        }
        // The count is taken once, so servers appended during the run are not visited. Going down,
        // the removal of an already visited entry does not shift those still to come.
        for (int i = count - 1; i >= 0 && !Terminated(); --i) {
            // Taken under the lock and held: the list may shrink or be
            // refilled meanwhile, and an index it no longer has gives none.
            std::shared_ptr<clienttypes::TZULServer> server;
            {
                // The lock is released before the ping, which may take about two seconds, so other
                // users of the list need not wait for it.
                TKEZListLock lock(FServerList);
                server = FServerList.Items(i);
            }
            // Skipped servers keep their old ping time and raise no FOnPingComplete.
            if (!server || !server->Online() || !server->CanPing())
                continue;
            if (FPingServer)
                FPingServer(*server, client, FIgnoreBad);
            else
                PingZULServer(*server, &client, FIgnoreBad);
            if (FOnPingComplete)
                FOnPingComplete(*this, server);
        }
    } catch (...) {
        // A failing ping or handler ends the run; the end is still reported.
    }
    // Cleared before the event, so an FOnComplete handler already sees Active() as false. The
    // handler has its own try block because an exception leaving a thread function ends the
    // program.
    FActive = false;
    try {
        if (FOnComplete)
            FOnComplete(*this);
    } catch (...) {
    }
}

} // namespace zul
