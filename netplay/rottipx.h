// The Rise of the Triad packet server, run inside a relay network: it finds
// the players by IPX broadcast and numbers them, passes the set-up packets
// of each game between them, synchronises their clocks and then serves the
// game tic by tic, bundling one command of every player per tic, asking for
// lost commands again and answering requests for lost bundles.
#pragma once

#include "netplay/ipxgameserver.h"

#include <array>
#include <functional>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zul {

// The game's IPX socket.
inline constexpr uint16_t kROTTSocket = 0x882A;
// The largest game packet (data and CRC).
inline constexpr size_t kROTTMaxPacket = 1384;
// Players the per-player tables hold, and nodes the node table holds
// (server, 13 players, broadcast).
inline constexpr int kROTTMaxPlayers = 11;
inline constexpr int kROTTNodes = 15;
inline constexpr int kROTTBroadcastNode = 14;
inline constexpr int kROTTTicMs = 1000 / 35;

// CRC-16/ARC (reflected 0xA001, start 0, no final inversion).
uint16_t ROTTCRC16(const uint8_t* data, size_t size);
// The data size of a game packet type; 0 (and a log line through log when
// given) for the types that have none.
int ROTTPacketSize(uint8_t type, const std::function<void(const std::string&)>& log = nullptr);

// Set-up packet data: five little-endian Int16.
struct TROTTSetupPacket {
    int16_t origin = 0;
    int16_t player = 0;
    int16_t command = 0;
    int16_t extra = 0;
    int16_t count = 0;
};
inline constexpr size_t kROTTSetupSize = 10;
enum TROTTSetupCommand : int16_t {
    scFindGames = 1,
    scAnnounce = 2,
    scNumberAssigned = 3,
    scHaveNumber = 4,
    scAllFound = 5,
    scPlayerFound = 6,
};

// One received game packet waiting for the server thread.
struct TPacket {
    bool bad = false;
    int32_t time = 0;
    int remotenode = 0;
    bool available = true;
    uint16_t size = 0;
    std::array<uint8_t, kROTTMaxPacket> pkt{};
};

// A fixed set of packet entries; `available` is read and written under the
// queue's lock.
class TIPXPacketQueue {
public:
    explicit TIPXPacketQueue(int capacity);
    int Count() const { return static_cast<int>(FItems.size()); }
    bool getPacketAvailable(int idx) const;
    void setPacketAvailable(int idx, bool value);
    // Stores a packet in the first free entry and marks it taken; false
    // when none is free.
    bool Put(bool bad, int32_t time, int remotenode, const uint8_t* data, size_t size);
    // A taken entry (the server thread reads it until it frees it).
    const TPacket& Item(int idx) const { return FItems[static_cast<size_t>(idx)]; }

private:
    mutable std::mutex FLock;
    std::vector<TPacket> FItems;
};

class TROTTIPXGameServer : public TIPXGameServer {
public:
    TROTTIPXGameServer(TIPXRelayServer* srvObj, TIPXNetwork* networkObj, int16_t maxNodes);
    ~TROTTIPXGameServer() override;

    void Init() override;
    void ProcessPacket(const TIPXHeader& header, TKEZSocketBuffer& buffer) override;

    // State seen by tests and the log.
    bool NodeSetupDone() const { return FNodeSetupDone.load(); }
    int32_t TicCount() const { return FTicCount.load(); }
    int PlayerCount() const { return FPlayers; }

protected:
    void Execute() override;
    void WakeUp() override { FSetupWaitEvent.Set(); }

private:
    struct TCommandSlot {
        int32_t time = -1;
        uint8_t state = 1;
        std::array<uint8_t, 273> cmd{};
    };
    struct TLastPacket {
        bool fresh = false;
        int sender = 0;
        int32_t time = 0;
        std::array<uint8_t, kROTTMaxPacket> data{};
    };

    // Sending
    bool SendPacket(int node, const uint8_t* data, size_t size, bool crc);
    bool SendSetup(int node, const TROTTSetupPacket& p);
    void SendToPlayers(const uint8_t* data, size_t size);
    bool Aborted(const char* text);

    // Relay thread
    void SetupHandler(const TIPXHeader& header, const uint8_t* data, size_t size);
    void GameHandler(const TIPXHeader& header, const uint8_t* data, size_t size);
    int FindSender(const TIPAddress& node, int last) const;

    // Server thread
    void RunGameServer();
    bool FindPlayers();
    void AllocateSlots();
    void FreeSlots();
    bool WaitTics(int32_t until, const char* abortText);
    bool SetTime();
    bool SyncTime(int p);
    bool TakeLastPacket(TLastPacket& out);
    void ServerStart();
    void TicLoopStep();
    void TakeQueuedPackets();
    void PlayerCommand(int p, int32_t time, const uint8_t* data, size_t size);
    void ResendRequest(int p, int32_t time, int32_t span);
    void AnswerResendRequest(int p, const uint8_t* data, size_t size);
    void SendBundle(int32_t time);
    size_t BuildBundle(int32_t time, uint8_t* out);
    int Slot(int32_t time) const { return (time - FControlUpdateStartedTime) & 255; }
    TCommandSlot& ClientSlot(int p, int32_t time);
    bool PlayerCommandReady(int p, int32_t time);

    int FPlayers; // players of the game, 1..kROTTMaxPlayers
    std::atomic<bool> FNodeSetupDone{false};
    // Node table, client states and the next number: relay thread writes,
    // server thread reads, under FNodeLock.
    mutable std::mutex FNodeLock;
    std::array<TIPAddress, kROTTNodes> FNodeAddr{};
    int FPlayerNumber = 1;
    std::array<uint8_t, kROTTNodes> FClientState{};
    std::atomic<int32_t> FIPXLocalTime{-1};
    std::atomic<bool> FSCFPDone{false};
    TIPXGameServerEvent FSetupWaitEvent;
    std::array<std::atomic<uint8_t>, kROTTMaxPlayers + 1> FPlayerStatus{};
    std::atomic<int32_t> FTicCount{0};
    int32_t FControlSyncTime = -1;
    std::mutex FLastLock;
    TLastPacket ROTTpacket;
    int32_t FControlDivisor = 1;
    int32_t FControlUpdateStartedTime = -1;
    int32_t FControlUpdateTime = -1;
    int32_t FServerUpdateTime = -1;
    bool FInServerProcessor = false;
    std::array<int32_t, kROTTMaxPlayers + 1> FLastCommandTime{};
    // Per player 1..FPlayers, 256 slots each; index 0 unused.
    std::vector<std::vector<TCommandSlot>> FClientCmds;
    std::vector<uint8_t> FLocalCmds;
    std::vector<uint8_t> FServerCmds;
    std::vector<int32_t> FServerCmdTime;
    std::vector<uint16_t> FServerCmdSize;
    size_t FServerSlotSize = 0;
    std::atomic<bool> FRestartGame{false};
    TIPXPacketQueue FPackets;
};

// The relay's game server maker: a Rise of the Triad server for game server
// ID 1, none otherwise. Its log lines go to the relay's log.
std::unique_ptr<TIPXNetworkGameServer> CreateIPXGameServer(TIPXRelayServer& relay, TIPXNetwork& network,
                                                           int32_t gameServerId, int16_t maxNodes);

} // namespace zul
