// The local IPX bridges between a game and the IPX relay.
//
// TZULIPXNetDOSBoxClient is the UDP endpoint that DOSBox's IPX tunnel, the
// IPX wrapper of a Windows game or DOSBox's null-modem port use as their
// server. It forwards their datagrams to the relay and back, rewriting the
// registration so that it names the player's TCP login, and in serial mode
// carries each serial byte as one IPX packet.
//
// The bridge has two sockets: the game's endpoint, bound to 127.0.0.1 so no
// other machine can reach it, and the relay side, bound to the chosen network
// adapter (any address for "auto"), which takes datagrams only from the
// relay's address.
//
// Other users of this machine can reach 127.0.0.1 too: the bridge takes as
// its game only a socket of its own user, as the kernel's socket tables
// (/proc/net/udp, /proc/net/udp6) tell.
//
// TZULIPXNetNativeClient registers a native IPX game with the relay; this
// system captures no native IPX traffic, so its Connect reports failure.
#pragma once

#include "foundation/KEZSockets.h"
#include <optional>
#include <sys/types.h>
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUDPCli.h"
#include "netplay/ipxpeers.h"
#include "netplay/ipxprotocol.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zul {

class TIPXWrapperSettings;

using TZULIPXNetClientLogEvent = std::function<void(const std::string &msg)>;

// The relay kinds a bridge serves.
inline constexpr int kIPXNetRelayIPX = 1;
inline constexpr int kIPXNetRelaySerial = 2;

class TZULIPXNetClient {
public:
    TZULIPXNetClient() = default;
    virtual ~TZULIPXNetClient() = default;
    TZULIPXNetClient(const TZULIPXNetClient &) = delete;
    TZULIPXNetClient &operator=(const TZULIPXNetClient &) = delete;

    // Called with each log line, on whichever thread wrote it.
    TKEZSyncEvent<void(const std::string &)> OnLog;

protected:
    void Log(const std::string &msg) const { OnLog(msg); }
};

class TZULIPXNetDOSBoxClient : public TZULIPXNetClient {
public:
    // relayType: kIPXNetRelayIPX or kIPXNetRelaySerial. deviceName: the
    // adapter key the relay side binds to, or "auto". serverHost and
    // serverRelayPort: the relay. serverClientHost (network order) and
    // serverClientPort: the player's TCP address as message 200 gave it.
    // With useIPXWrapper and wrapper settings, the wrapper's registry values
    // are written (only where its key exists). The bridge thread starts at
    // once; Active tells whether the endpoints could be opened.
    TZULIPXNetDOSBoxClient(int relayType, const std::string &deviceName, const std::string &serverHost,
                           uint16_t serverRelayPort, uint32_t serverClientHost, uint16_t serverClientPort,
                           bool useIPXWrapper, const TIPXWrapperSettings *ipxWrapperSettings);
    // A bridge without sockets or thread, for a driver in place of the
    // thread: it takes datagrams through ReceiveFromGame and
    // ReceiveFromRelay, sends what it would send on its sockets through
    // sink, finds the relay at relayAddr and asks socketOwner whose socket
    // a local source is.
    using TSocketOwner = std::function<std::optional<uid_t>(const TSockAddrIn &)>;
    TZULIPXNetDOSBoxClient(int relayType, bool useIPXWrapper, const TSockAddrIn &relayAddr, uint32_t serverClientHost,
                           uint16_t serverClientPort, TDatagramSink sink, TSocketOwner socketOwner);
    // Stops the thread (the serial socket is closed first) and closes the sockets.
    ~TZULIPXNetDOSBoxClient() override;

    // A datagram of size bytes (at most kIPXMaxPacketSize) that arrived on
    // the game's endpoint from `from`, or on the relay side. A registration
    // is rewritten in place before it goes on. The bridge thread calls them
    // for every datagram; a bridge without thread takes them from its driver.
    void ReceiveFromGame(uint8_t *data, int size, const TSockAddrIn &from);
    void ReceiveFromRelay(uint8_t *data, int size, const TSockAddrIn &from);

    // Both sockets open and the thread running.
    bool Active() const { return FActive.load(); }
    // Why the bridge is not active, or why the wrapper settings could not
    // be written.
    const std::string &LastError() const { return FLastError; }

    int RelayType() const { return FRelayType; }
    // The game's endpoint: always on 127.0.0.1.
    const std::string &LocalHost() const { return FLocalHost; }
    uint16_t LocalPort() const { return FLocalPort; }
    // Serial mode: the handle of the socket to hand to DOSBox ("-socket"),
    // valid after SerialClientConnect; -1 otherwise.
    int Socket() const { return FSocket; }

    // Serial mode: opens the serial socket towards the bridge's endpoint and
    // registers it with the relay (up to 30 attempts, one a second). True
    // once the relay has acknowledged it. False at once in IPX mode.
    bool SerialClientConnect();
    bool SerialClientRegistered() const { return FSerialClientRegistered.load(std::memory_order_acquire); }
    // The node and network the relay's acknowledgement gave the serial socket.
    TIPAddress SerialClientAddr() const { return FSerialClientAddr; }
    uint32_t SerialClientNetwork() const { return FSerialClientNetwork; }

    // The user owning the local UDP socket that addr (an IPv4 address and
    // port) names, from the kernel's socket tables; none when no socket of
    // this machine is bound there (or the tables cannot be read).
    static std::optional<uid_t> LocalUdpSocketOwner(const TSockAddrIn &addr);

private:
    bool OpenSockets(const std::string &deviceName, const std::string &serverHost, uint16_t serverRelayPort);
    // True when from may become the local peer: a socket of this user.
    bool AcceptLocalPeer(const TSockAddrIn &from);
    void Execute();
    void SendToRelay(const uint8_t *data, int size);
    void SendToLocal(const uint8_t *data, int size);
    void ResendRegistration();
    void RegisterSerialClient();
    bool IsSerialLink() const { return FRelayType == kIPXNetRelaySerial; }

    const int FRelayType;
    const bool FUseIPXWrapper;
    std::string FLastError;
    std::unique_ptr<TUdpSocket> FUDPServer; // the game's endpoint
    std::unique_ptr<TUdpSocket> FRelaySocket;
    std::string FLocalHost;
    uint16_t FLocalPort = 0;
    // Bridge thread only.
    bool FLocalClientConnected = false;
    TSockAddrIn FLocalClientAddr{};
    bool FLocalClientKnown = false;
    // The last source refused as the local peer, not looked up again for a
    // second, so a stranger's flood costs no table reads.
    TSockAddrIn FRefusedAddr{};
    int64_t FRefusedAt = 0;
    TIPXTransport FTransport; // the first broadcaster seen from the relay
    uint8_t FRegistration[kIPXHeaderSize] = {};
    int FRegistrationRetries = 0;
    int64_t FRegistrationSent = 0;
    // Set at creation.
    TSockAddrIn FRemoteAddr{};
    uint32_t FServerClientHost;
    uint16_t FServerClientPort;
    // Serial mode.
    std::unique_ptr<TKEZUDPCli> FUDPClient;
    int FSocket = -1;
    std::atomic<bool> FSerialClientRegistered{false};
    // Bridge thread: an acknowledgement went to the serial socket since its
    // last registration.
    bool FSerialAckPassed = false;
    TIPAddress FSerialClientAddr;
    uint32_t FSerialClientNetwork = 0;

    TDatagramSink FSink; // in place of the sockets
    TSocketOwner FSocketOwner = LocalUdpSocketOwner;
    std::atomic<bool> FActive{false};
    std::atomic<bool> FTerminated{false};
    TSocketWakeup FWake;
    std::thread FThread;
};

class TZULIPXNetNativeClient : public TZULIPXNetClient {
public:
    // host and port: the relay; serverClientHost and serverClientPort as for
    // the DOSBox bridge.
    TZULIPXNetNativeClient(int relayType, const std::string &deviceName, const std::string &host, uint16_t port,
                           uint32_t serverClientHost, uint16_t serverClientPort);
    ~TZULIPXNetNativeClient() override;

    // Registers with the relay, repeating the registration each second until
    // acknowledged or registerTimeout ms have passed. True only when
    // registered and capturing, which this system never is.
    bool Connect(int registerTimeout);
    void Disconnect();

    int RelayType() const { return FRelayType; }
    const std::string &DeviceName() const { return FDeviceName; }
    bool Registered() const { return FClientRegistered.load(); }
    bool Capturing() const { return FClientCapturing.load(); }
    TIPAddress ClientAddr() const;
    uint32_t ClientNetwork() const;

private:
    void SendRegistration(TKEZUDPCli *sender, TUdpSocket *socket);
    void SetWaitEvent();

    const int FRelayType;
    mutable std::mutex FLock; // the wait event and the acknowledged node
    std::condition_variable FServerWaitEvent;
    bool FServerWaitSet = false;
    std::atomic<int> FRegisterTimeout{0};
    std::atomic<int> FRegisterTime{0};
    const std::string FDeviceName;
    const std::string FHost;
    const uint16_t FPort;
    const uint32_t FServerClientHost;
    const uint16_t FServerClientPort;
    std::unique_ptr<TKEZUDPCli> FUDPClient;
    TIPAddress FClientAddr;
    uint32_t FClientNetwork = 0;
    std::atomic<bool> FClientRegistered{false};
    std::atomic<bool> FClientCapturing{false};
};

} // namespace zul
