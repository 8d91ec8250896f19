// The two small protocols the client speaks with the dedicated game servers
// of its server list: a UDP ping to a server's ping port, and a TCP
// administration exchange with the admin port of a server the user runs
// (start, stop, delete, update, create). Also the thread that pings a whole
// server list.
//
// Every packet is a TServerDataHeader (message id, total length, client id
// 0), the request's fields and a CRC-32 trailer. Strings are single-byte
// (Windows-1252) and zero-terminated, integers little-endian, a Boolean one
// byte. A request that does not fit its buffer leaves the buffer's Failed
// flag set: check it before sending.
#pragma once

#include "foundation/KEZTcpCli.h"
#include "foundation/KEZUDPCli.h"
#include "service/clienttypes_servers.h"
#include "service/serverdataheader.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zul {

// Message ids of the requests.
enum TZULServerRequest : uint16_t {
    srPing = 255,
    srStart = 257,
    srStop = 258,
    srDelete = 259,
    srUpdate = 260,
    srCreate = 261,
};

// The offset of the length field in every packet.
inline constexpr int kServerPacketSizePos = 2;
// How long an admin port has to answer a request.
inline constexpr int kServerAdminReplyWaitMs = 30000;
// Buffer size of both clients.
inline constexpr uint16_t kServerPacketBufferSize = 1024;

// The header of a request: msgId, size 0 (the send puts the length there),
// client id 0. The buffer is cleared first.
void WriteServerDataHeader(TKEZBuffer &buf, uint16_t msgId);
// 255: the header and the server ID.
void WriteServerPingRequest(TKEZBuffer &buf, const std::string &serverId);
// 257 to 261: the header, the admin password and the server ID (empty for a
// create). Update and create go on with WriteServerSettingsBlock.
void WriteServerAdminRequest(TKEZBuffer &buf, uint16_t command, const std::string &adminPassword,
                             const std::string &serverId);
// A server's settings for an update (forUpdate: voice on only when the
// server allows it and has it enabled) or a create. The codec and its
// quality are sent as the voice library's numbers from codecs, 0 when the
// server's codec or quality is not listed there.
void WriteServerSettingsBlock(TKEZBuffer &buf, const clienttypes::TZULServer &server,
                              const TZULAudioChatCodecs &codecs, bool forUpdate);

// True for the reply codes that mean success (270 to 274).
bool ServerAdminReplySucceeded(int code);
// The text shown for a reply code: "" for success; maxClients fills the
// limit of codes 401 and 405.
std::string ServerAdminReplyText(int code, int maxClients);

// A reply of an admin port as read from its bytes.
struct TZULServerAdminReply {
    int32_t ResponseCode = 0;
    uint16_t MaxClients = 0;
    std::string ServerID;
};
// The total length a reply's header announces (CRC trailer included); 0
// before the length field has arrived.
size_t ServerAdminReplyLength(const uint8_t *data, size_t size);
// Reads one whole framed reply. A reply whose length field disagrees with
// the bytes, that is shorter than a header and trailer, or whose CRC-32 does
// not match reads as code 0 (a communication error); fields cut off inside
// the packet read as 0 and "".
TZULServerAdminReply ParseServerAdminReply(const uint8_t *data, size_t size);

// The administration client: synchronous, 1024-byte buffers. With doRead its
// read event is the reply reader, so WaitForResponse fills ResponseCode,
// ServerID and (codes 401 and 405) MaxClients.
class TZULServerAdminClient : public TKEZTcpCli {
public:
    explicit TZULServerAdminClient(bool doRead);
    ~TZULServerAdminClient() override;

    // The reply's message id; 0 before a reply.
    int ResponseCode() const { return FResponseCode; }
    uint16_t MaxClients() const { return FMaxClients; }
    const std::string &ServerID() const { return FServerID; }

    // The reply reader: receives until the framed length has arrived, for
    // up to ReadTimeout ms, then reads it with ParseServerAdminReply. A
    // reply cut short (the server hangs up or the time runs out) reads as
    // code 0.
    void ReadReply(TTcpClient *socket, TKEZSocketBuffer *readBuffer);

private:
    int32_t FResponseCode = 0;
    uint16_t FMaxClients = 0;
    std::string FServerID;
};

// The ping client: a synchronous datagram client.
class TZULServerPingClient : public TKEZUDPCli {
public:
    TZULServerPingClient();
    ~TZULServerPingClient() override;
};

// The ping timing: a packet every kServerPingResendMs until an answer
// comes or kServerPingWaitMs have been waited.
inline constexpr int kServerPingResendMs = 100;
inline constexpr int kServerPingWaitMs = 2000;
// Ping times: not pinged because offline, and no answer (also while a ping
// runs).
inline constexpr int kServerPingOffline = -1;
inline constexpr int kServerPingNoAnswer = 9999;

// The address to contact for a server's host and local address.
using TZULResolveServerHost = std::function<std::string(const std::string &host, const std::string &localAddress)>;

// Pings one server and stores the result in its PingTime: -1 for an offline
// server; with ignoreBad a server at 9999 is skipped; otherwise 9999 until
// an answer, then the milliseconds since the first packet. client: a ping
// client to use (one is made for the call when null). resolve gives the
// address for the server's host and local address (the host itself when
// not set). Blocks for up to about 2 seconds; any failure ends it quietly.
void PingZULServer(clienttypes::TZULServer &server, TZULServerPingClient *client, bool ignoreBad,
                   const TZULResolveServerHost &resolve = {});

class TZULPingServersThread;

using TZULPingServersCompleteEvent = std::function<void(TZULPingServersThread &sender)>;
// After each pinged server, on the ping thread.
using TZULServerPingCompleteEvent =
    std::function<void(TZULPingServersThread &sender, const std::shared_ptr<clienttypes::TZULServer> &server)>;
// Pings one server with the thread's ping client.
using TZULServerPingProc =
    std::function<void(clienttypes::TZULServer &server, TZULServerPingClient &client, bool ignoreBad)>;

// Pings every online, pingable server of a list, from the last to the
// first, on a thread of its own, which starts at once. The list must
// outlive the thread; it may shrink or be refilled meanwhile (each server is
// taken under the list's lock and held while it is pinged). Both events run
// on the ping thread; onComplete once at the end, also after Terminate.
class TZULPingServersThread {
public:
    // pingServer: how one server is pinged (the client passes its own, which
    // knows which address to contact); PingZULServer with the host as it is
    // when not set.
    TZULPingServersThread(TZULServers &list, TZULPingServersCompleteEvent onComplete,
                          TZULServerPingCompleteEvent onPingComplete, bool ignoreBad,
                          TZULServerPingProc pingServer = {});
    // Tells the thread to stop (the ping under way ends first) and waits.
    ~TZULPingServersThread();
    TZULPingServersThread(const TZULPingServersThread &) = delete;
    TZULPingServersThread &operator=(const TZULPingServersThread &) = delete;

    // True from construction until the last server is done.
    bool Active() const { return FActive.load(); }
    void SetActive(bool value) { FActive = value; }
    bool IgnoreBad() const { return FIgnoreBad; }
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated.load(); }

private:
    void Execute();

    TZULServers &FServerList;
    TZULPingServersCompleteEvent FOnComplete;
    TZULServerPingCompleteEvent FOnPingComplete;
    const bool FIgnoreBad;
    TZULServerPingProc FPingServer;
    std::atomic<bool> FActive{true};
    std::atomic<bool> FTerminated{false};
    std::thread FThread;
};

} // namespace zul
