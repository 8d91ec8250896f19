#include "netplay/rottipx.h"

#include <fmt/printf.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace zul {

namespace {

// Game packets are little-endian after the IPX header.
int16_t GetLE16(const uint8_t* p)
{
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
int32_t GetLE32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void PutLE16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLE32(uint8_t* p, int32_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct TCRCTable {
    uint16_t v[256];
    TCRCTable()
    {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i);
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0xA001) : static_cast<uint16_t>(c >> 1);
            v[i] = c;
        }
    }
};
const TCRCTable kCRCTable;

void Sleep1()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The types the tic loop stores as player commands.
bool IsPlayerCommandType(uint8_t t)
{
    switch (t) {
    case 1: case 4: case 5: case 6: case 8: case 10: case 11: case 19: case 21: case 22: case 23: case 25:
        return true;
    default:
        return false;
    }
}

const TIPAddress kServerNode = TIPAddress::FromBytes("\x01\x01\x01\x01\x01\x01");
const TIPAddress kAllNodes = TIPAddress::FromBytes("\xFF\xFF\xFF\xFF\xFF\xFF");
// Data before the CRC: counter at 30, data from 34.
constexpr size_t kDataOffset = 34;
// A packet's framing around its data: header, counter and the trailing 0.
constexpr size_t kFraming = 38;
// Bundles and several-bundles packets: type, time at 4, count at 8, then
// their contents from 9; the header counts 11 bytes.
constexpr size_t kBundleHeader = 11;
constexpr size_t kBundleContent = 9;
constexpr size_t kCommandSlot = 273;
constexpr size_t kMaxCommand = 44;
// Data of a packet the server sends, so that data and CRC fit the limit.
constexpr size_t kMaxSendData = kROTTMaxPacket - 2;

} // namespace

uint16_t ROTTCRC16(const uint8_t* data, size_t size)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < size; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCRCTable.v[(crc ^ data[i]) & 0xFF]);
    return crc;
}

int ROTTPacketSize(uint8_t type, const std::function<void(const std::string&)>& log)
{
    switch (type) {
    case 1: return 16;
    case 2: case 3: return 12;
    case 4: return 44;
    case 5: case 6: return 8;
    case 8: return 12;
    case 10: case 11: return 8;
    case 12: return 11;
    case 15: case 16: return 20;
    case 17: return 296;
    case 18: return 2;
    case 19: case 20: return 8;
    case 21: return 28;
    case 22: return 273;
    case 23: case 24: case 25: return 8;
    default:
        if (log)
            log(fmt::sprintf("Unhandled packet type in GetPacketSize type=%d", type));
        return 0;
    }
}

// ---------------------------------------------------------------------------
// TIPXPacketQueue

TIPXPacketQueue::TIPXPacketQueue(int capacity) : FItems(static_cast<size_t>(std::max(capacity, 1))) {}

bool TIPXPacketQueue::getPacketAvailable(int idx) const
{
    std::lock_guard lock(FLock);
    return FItems[static_cast<size_t>(idx)].available;
}

void TIPXPacketQueue::setPacketAvailable(int idx, bool value)
{
    std::lock_guard lock(FLock);
    FItems[static_cast<size_t>(idx)].available = value;
}

bool TIPXPacketQueue::Put(bool bad, int32_t time, int remotenode, const uint8_t* data, size_t size)
{
    std::lock_guard lock(FLock);
    for (TPacket& e : FItems)
        if (e.available) {
            size = std::min(size, e.pkt.size());
            e.bad = bad;
            e.time = time;
            e.remotenode = remotenode;
            e.size = static_cast<uint16_t>(size);
            std::memcpy(e.pkt.data(), data, size);
            std::memset(e.pkt.data() + size, 0, e.pkt.size() - size);
            e.available = false;
            return true;
        }
    return false;
}

// ---------------------------------------------------------------------------
// TROTTIPXGameServer

TROTTIPXGameServer::TROTTIPXGameServer(TIPXRelayServer* srvObj, TIPXNetwork* networkObj, int16_t maxNodes)
    : TIPXGameServer(srvObj, networkObj, maxNodes, "ROTTIPX"),
      FPlayers(std::clamp<int>(maxNodes, 1, kROTTMaxPlayers)),
      FPackets(std::clamp<int>(maxNodes, 1, kROTTMaxPlayers) * 9)
{
    FNodeAddr[0] = kServerNode;
    FNodeAddr[kROTTBroadcastNode] = kAllNodes;
    FClientState[0] = 2;
    for (auto& s : FPlayerStatus)
        s = 0;
}

TROTTIPXGameServer::~TROTTIPXGameServer()
{
    // Ends both threads before the members they use go.
    StopServer();
}

void TROTTIPXGameServer::Init()
{
    Log("SERVER MODE:");
    Log("============");
    Log(fmt::sprintf("Attempting to find all clients for %d player NETROTT", FPlayers));
    if (FPlayers != FMaxNodes)
        Log(fmt::sprintf("%d players asked for; serving %d", FMaxNodes, FPlayers));
    std::lock_guard lock(FNodeLock);
    FNodeAddr.fill(TIPAddress{});
    FNodeAddr[0] = kServerNode;
    FNodeAddr[kROTTBroadcastNode] = kAllNodes;
    FPlayerNumber = 1;
    FClientState.fill(0);
    FClientState[0] = 2;
}

// ---------------------------------------------------------------------------
// Sending

bool TROTTIPXGameServer::SendPacket(int node, const uint8_t* data, size_t size, bool crc)
{
    try {
        if (node < 0 || node >= kROTTNodes || size > kROTTMaxPacket)
            return false;
        TIPAddress dest;
        {
            std::lock_guard lock(FNodeLock);
            dest = FNodeAddr[static_cast<size_t>(node)];
        }
        if (dest.IsZero())
            return false;
        uint8_t buf[kIPXMaxPacketSize];
        TIPXHeader h;
        h.length = static_cast<uint16_t>(size + kFraming + (crc ? 2 : 0));
        h.dest = {0, dest, kROTTSocket};
        h.src = {0, kServerNode, kROTTSocket};
        WriteIPXHeader(buf, h);
        const int32_t counter = FNodeSetupDone ? ++FIPXLocalTime : FIPXLocalTime.load();
        PutLE32(buf + 30, counter);
        std::memcpy(buf + kDataOffset, data, size);
        size_t off = kDataOffset + size;
        if (crc) {
            PutLE16(buf + off, ROTTCRC16(data, size));
            off += 2;
        }
        PutLE32(buf + off, 0);
        off += 4;
        return SendToNetwork(h, buf, off);
    } catch (...) {
        Log("SendPacket(): Unhandled exception!");
        return false;
    }
}

bool TROTTIPXGameServer::SendSetup(int node, const TROTTSetupPacket& p)
{
    uint8_t d[kROTTSetupSize];
    PutLE16(d, static_cast<uint16_t>(p.origin));
    PutLE16(d + 2, static_cast<uint16_t>(p.player));
    PutLE16(d + 4, static_cast<uint16_t>(p.command));
    PutLE16(d + 6, static_cast<uint16_t>(p.extra));
    PutLE16(d + 8, static_cast<uint16_t>(p.count));
    return SendPacket(node, d, sizeof d, false);
}

void TROTTIPXGameServer::SendToPlayers(const uint8_t* data, size_t size)
{
    for (int p = 1; p <= FPlayers; ++p)
        if (FPlayerStatus[static_cast<size_t>(p)] == 0)
            SendPacket(p, data, size, true);
}

bool TROTTIPXGameServer::Aborted(const char* text)
{
    if (Terminated() || !RelayActive() || NetworkConnectionCount() <= 0) {
        Log(text);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Relay thread

void TROTTIPXGameServer::ProcessPacket(const TIPXHeader& header, TKEZSocketBuffer& buffer)
{
    try {
        const uint8_t* data = buffer.Buffer();
        const size_t size = buffer.Size();
        if (size < kFraming)
            return;
        if (!FNodeSetupDone)
            SetupHandler(header, data, size);
        else
            GameHandler(header, data, size);
    } catch (...) {
        Log("ProcessPacket(): Unhandled exception!");
    }
}

int TROTTIPXGameServer::FindSender(const TIPAddress& node, int last) const
{
    for (int i = 1; i <= last && i < kROTTBroadcastNode; ++i)
        if (FNodeAddr[static_cast<size_t>(i)] == node)
            return i;
    return 0;
}

void TROTTIPXGameServer::SetupHandler(const TIPXHeader& header, const uint8_t* data, size_t size)
{
    // Set-up packets carry no CRC: their data is everything before the
    // trailing zero.
    if (size - kFraming < kROTTSetupSize)
        return;
    const uint8_t* d = data + kDataOffset;
    TROTTSetupPacket in{GetLE16(d), GetLE16(d + 2), GetLE16(d + 4), GetLE16(d + 6), GetLE16(d + 8)};
    if (in.origin != 1)
        return;

    if (in.command == scAnnounce) {
        int number = 0;
        bool found = false;
        bool answer = false;
        {
            std::lock_guard lock(FNodeLock);
            number = FindSender(header.src.addr, FPlayerNumber - 1);
            if (number == 0) {
                if (FPlayerNumber >= kROTTBroadcastNode)
                    return; // no number above 13
                number = FPlayerNumber;
                FNodeAddr[static_cast<size_t>(number)] = header.src.addr;
                found = true;
            }
            if (FClientState[static_cast<size_t>(number)] <= 1) {
                FClientState[static_cast<size_t>(number)] = 1;
                answer = true;
                if (found)
                    ++FPlayerNumber;
            }
        }
        const auto extra = static_cast<int16_t>(0x6400 | number);
        if (found) {
            Log(fmt::sprintf("Found Player %d", number));
            SendSetup(kROTTBroadcastNode, TROTTSetupPacket{0, static_cast<int16_t>(number), scPlayerFound, extra,
                                                           static_cast<int16_t>(FPlayers)});
        }
        if (answer)
            SendSetup(number, TROTTSetupPacket{0, static_cast<int16_t>(number), scNumberAssigned, extra,
                                               static_cast<int16_t>(FPlayers)});
    } else if (in.command == scHaveNumber) {
        int number = 0;
        {
            std::lock_guard lock(FNodeLock);
            number = FindSender(header.src.addr, FPlayerNumber - 1);
            if (number == 0)
                return;
            FClientState[static_cast<size_t>(number)] = 2;
        }
        if (in.player != number)
            Log("Received Incorrect player number");
        Log(fmt::sprintf("Finished Player %d", number));
    }
}

void TROTTIPXGameServer::GameHandler(const TIPXHeader& header, const uint8_t* data, size_t size)
{
    const size_t n = size - kFraming; // data and CRC
    if (n < 2 || n > kROTTMaxPacket)
        return;
    int sender = 0;
    {
        std::lock_guard lock(FNodeLock);
        sender = FindSender(header.src.addr, FPlayers);
    }
    if (sender == 0)
        return;
    const uint8_t* d = data + kDataOffset;
    const size_t dataLen = n - 2;
    const bool crcOk = ROTTCRC16(d, dataLen) == static_cast<uint16_t>(GetLE16(d + dataLen));
    const int32_t time = GetLE32(data + 30);
    const uint8_t type = dataLen > 0 ? d[0] : 0;
    {
        std::lock_guard lock(FLastLock);
        ROTTpacket.fresh = crcOk;
        ROTTpacket.sender = sender;
        ROTTpacket.time = time;
        std::memcpy(ROTTpacket.data.data(), d, dataLen);
        std::memset(ROTTpacket.data.data() + dataLen, 0, ROTTpacket.data.size() - dataLen);
    }

    if (!FSCFPDone) {
        // A damaged set-up packet is not passed on with a fresh CRC.
        if (!crcOk)
            return;
        switch (type) {
        case 15:
            Log(fmt::sprintf("Received GameDescription from player#%d", sender - 1));
            SendPacket(1, d, dataLen, true);
            break;
        case 16:
            Log(fmt::sprintf("Received StartGamePacket from player#%d", sender - 1));
            SendToPlayers(d, dataLen);
            FSCFPDone = true;
            break;
        case 17:
            Log(fmt::sprintf("Received GameMasterPacket from player#%d", sender - 1));
            SendToPlayers(d, dataLen);
            break;
        case 18:
            Log(fmt::sprintf("Received GameAcknowledgement from player#%d", sender - 1));
            SendPacket(1, d, dataLen, true);
            break;
        case 24:
            break;
        default:
            Log("Server received unknown packet in Game preamble");
            break;
        }
        if (FSCFPDone)
            FSetupWaitEvent.Set();
        return;
    }
    if (type != 0)
        FPackets.Put(!crcOk, time, sender, d, dataLen);
}

// ---------------------------------------------------------------------------
// Server thread

void TROTTIPXGameServer::Execute()
{
    RunGameServer();
}

bool TROTTIPXGameServer::FindPlayers()
{
    while (!Terminated() && RelayActive()) {
        SendSetup(kROTTBroadcastNode,
                  TROTTSetupPacket{0, 0, scFindGames, 0, static_cast<int16_t>(FPlayers)});
        int number = 0;
        bool all = false;
        {
            std::lock_guard lock(FNodeLock);
            number = FPlayerNumber;
            if (FPlayerNumber > FPlayers) {
                all = true;
                for (int i = 0; i < FPlayerNumber; ++i)
                    if (FClientState[static_cast<size_t>(i)] != 2)
                        all = false;
            }
        }
        if (number > FPlayers + 1)
            Log(fmt::sprintf("Found too many players=%d", number - 1));
        if (all)
            return true;
        FSetupWaitEvent.WaitFor(1000);
    }
    return false;
}

void TROTTIPXGameServer::RunGameServer()
{
    bool found = false;
    try {
        found = FindPlayers();
        if (found) {
            FNodeSetupDone = true;
            int16_t number = 0;
            {
                std::lock_guard lock(FNodeLock);
                number = static_cast<int16_t>(FPlayerNumber - 1);
            }
            SendSetup(kROTTBroadcastNode,
                      TROTTSetupPacket{0, number, scAllFound, 0, static_cast<int16_t>(FPlayers)});
            FIPXLocalTime = 0;
            SetName("ROTTNET");
            Log("Communicating on vector 0x69");
            Log("consoleplayer=0");
            Log(fmt::sprintf("Playing %d player ROTT", FPlayers));
            Log("NETWORK GAME");
            AllocateSlots();
            FTicCount = 0;
            SetTicHandler([this] { ++FTicCount; });
            StartTic(kROTTTicMs);
            Log("I_StartupTimer: Timer Started");
        }
    } catch (...) {
        Log("RunGameServer(): Unhandled exception!");
        found = false;
    }

    while (found && !Terminated() && RelayActive()) {
        try {
            for (int p = 1; p <= FPlayers; ++p)
                if (FPlayerStatus[static_cast<size_t>(p)] == 2)
                    FPlayerStatus[static_cast<size_t>(p)] = 0;
            FRestartGame = false;
            bool aborted = false;
            while (!FSCFPDone) {
                if (Aborted("SetupGameServer aborted")) {
                    aborted = true;
                    break;
                }
                FSetupWaitEvent.WaitFor(1000);
            }
            FSetupWaitEvent.Reset();
            if (aborted)
                break;
            if (SetTime()) {
                ServerStart();
                while (!Terminated() && RelayActive() && !FRestartGame)
                    TicLoopStep();
            }
            FSCFPDone = false;
            Log("Packet Server stopped");
        } catch (...) {
            Log("RunGameServer(): Unhandled exception!");
            FSCFPDone = false;
            FSetupWaitEvent.WaitFor(1000);
        }
    }

    if (found) {
        StopTic();
        Log("I_ShutdownTimer: Timer Stopped");
        FreeSlots();
    }
    Log("Standalone server shutdown");
}

void TROTTIPXGameServer::AllocateSlots()
{
    FClientCmds.assign(static_cast<size_t>(FPlayers) + 1, std::vector<TCommandSlot>(256));
    for (auto& player : FClientCmds)
        for (TCommandSlot& s : player)
            s.cmd.fill(25);
    FLocalCmds.assign(256 * kMaxCommand, 25);
    FServerSlotSize = kMaxCommand * static_cast<size_t>(FPlayers) + kCommandSlot + kBundleHeader;
    FServerCmds.assign(256 * FServerSlotSize, 25);
    FServerCmdTime.assign(256, -1);
    FServerCmdSize.assign(256, 0);
}

void TROTTIPXGameServer::FreeSlots()
{
    FClientCmds.clear();
    FClientCmds.shrink_to_fit();
    FLocalCmds = {};
    FServerCmds = {};
    FServerCmdTime = {};
    FServerCmdSize = {};
}

bool TROTTIPXGameServer::WaitTics(int32_t until, const char* abortText)
{
    while (FTicCount < until) {
        if (Aborted(abortText))
            return false;
        Sleep1();
    }
    return true;
}

bool TROTTIPXGameServer::TakeLastPacket(TLastPacket& out)
{
    std::lock_guard lock(FLastLock);
    if (!ROTTpacket.fresh)
        return false;
    ROTTpacket.fresh = false;
    out.fresh = true;
    out.sender = ROTTpacket.sender;
    out.time = ROTTpacket.time;
    std::memcpy(out.data.data(), ROTTpacket.data.data(), 48);
    return true;
}

bool TROTTIPXGameServer::SyncTime(int p)
{
    uint8_t pk[48] = {};
    pk[0] = 7;
    auto send = [&](int node, int32_t phase, int32_t time, int32_t diff) {
        PutLE32(pk + 4, phase);
        PutLE32(pk + 8, time);
        PutLE32(pk + 12, diff);
        SendPacket(node, pk, sizeof pk, true);
    };
    TLastPacket last;
    auto answer = [&](int32_t& phase) {
        if (!TakeLastPacket(last) || last.sender != p || last.data[0] != 7)
            return false;
        phase = GetLE32(last.data.data() + 4);
        return true;
    };

    // Initial sync: the later players wait for this one.
    for (int q = p + 1; q <= FPlayers; ++q)
        send(q, 99, p - 1, 0);
    {
        int32_t lastSend = FTicCount - 15;
        for (bool done = false; !done;) {
            if (Aborted("Initial sync aborted as master"))
                return false;
            const int32_t now = FTicCount;
            if (now - lastSend >= 15) {
                send(p, 6, 0, 0);
                lastSend = now;
            }
            int32_t phase = 0;
            if (answer(phase) && phase == 6) {
                if (!WaitTics(FTicCount + 15, "Initial sync aborted as master") ||
                    !WaitTics(FTicCount + 15, "Initial sync aborted as master"))
                    return false;
                done = true;
            }
            Sleep1();
        }
    }

    int32_t phase = 0;
    int32_t time = 0;
    int32_t diff = 0;
    int32_t sendTime = 0;
    int32_t lastSend = FTicCount - 15;
    int32_t roundTrip[4] = {};
    bool stored[4] = {};
    for (bool done = false; !done;) {
        if (Aborted("SyncTime aborted as master"))
            return false;
        int32_t now = FTicCount;
        if (now - lastSend >= 15) {
            send(p, phase, time, diff);
            sendTime = lastSend = now;
        }
        int32_t answerPhase = 0;
        if (answer(answerPhase) && answerPhase >= 0 && answerPhase <= 3) {
            now = FTicCount;
            roundTrip[answerPhase] = now - sendTime;
            stored[answerPhase] = true;
            int32_t sum = 0;
            int count = 0;
            for (int i = 0; i <= answerPhase; ++i)
                if (stored[i]) {
                    sum += roundTrip[i];
                    ++count;
                }
            int32_t delay = 0;
            if (count == 0)
                Log("ERROR: SyncTime: this should not happen");
            else
                delay = sum / count;
            switch (phase) {
            case 0:
                time = delay / 2 + now;
                phase = 1;
                break;
            case 1:
                phase = 2;
                break;
            case 2:
                diff = time + delay / 2 - now;
                phase = 3;
                break;
            default:
                time = now + 15;
                phase = 4;
                done = true;
                break;
            }
            send(p, phase, time, diff);
            sendTime = lastSend = now;
        }
        Sleep1();
    }
    return WaitTics(time + 15, "SyncTime aborted as master");
}

bool TROTTIPXGameServer::SetTime()
{
    for (int p = 1; p <= FPlayers; ++p)
        if (FPlayerStatus[static_cast<size_t>(p)] == 0) {
            if (!SyncTime(p))
                return false;
            Log(fmt::sprintf("SetTime: player#%d", p - 1));
        }
    const int32_t start = FTicCount;
    FControlSyncTime = start;
    uint8_t pk[48] = {};
    pk[0] = 13;
    auto sendStart = [&] {
        PutLE32(pk + 8, FTicCount);
        for (int p = 1; p <= FPlayers; ++p)
            SendPacket(p, pk, sizeof pk, true);
    };
    sendStart();
    if (!WaitTics(start + 8, "SetTime aborted"))
        return false;
    sendStart();
    Log("SetTime: Start packets sent");
    return WaitTics(start + 35, "SetTime aborted");
}

void TROTTIPXGameServer::ServerStart()
{
    FControlUpdateTime = (FControlSyncTime + 70) / FControlDivisor * FControlDivisor;
    FServerUpdateTime = FControlUpdateTime;
    FControlUpdateStartedTime = FControlUpdateTime;
    for (int p = 1; p <= FPlayers; ++p) {
        for (TCommandSlot& s : FClientCmds[static_cast<size_t>(p)])
            s.state = 1;
        FLastCommandTime[static_cast<size_t>(p)] = FControlUpdateTime - FControlDivisor;
    }
    std::fill(FServerCmds.begin(), FServerCmds.end(), uint8_t{25});
    std::fill(FServerCmdTime.begin(), FServerCmdTime.end(), -1);
    Log("Packet Server started");
}

TROTTIPXGameServer::TCommandSlot& TROTTIPXGameServer::ClientSlot(int p, int32_t time)
{
    return FClientCmds[static_cast<size_t>(p)][static_cast<size_t>(Slot(time))];
}

bool TROTTIPXGameServer::PlayerCommandReady(int p, int32_t time)
{
    const TCommandSlot& s = ClientSlot(p, time);
    return s.state == 0 && s.time == time;
}

void TROTTIPXGameServer::TicLoopStep()
{
    FInServerProcessor = true;
    if (FTicCount < FServerUpdateTime) {
        FInServerProcessor = false;
        Sleep1();
        return;
    }
    while (FTicCount >= FServerUpdateTime && RelayActive() && !Terminated()) {
        int32_t lastAsked = FTicCount;
        for (;;) {
            TakeQueuedPackets();
            if (FRestartGame) {
                FInServerProcessor = false;
                return;
            }
            bool ready = true;
            for (int p = 1; p <= FPlayers; ++p)
                if (FPlayerStatus[static_cast<size_t>(p)] == 0 && !PlayerCommandReady(p, FServerUpdateTime))
                    ready = false;
            if (ready)
                break;
            const int32_t now = FTicCount;
            if (now - lastAsked >= 11) {
                for (int p = 1; p <= FPlayers; ++p)
                    if (FPlayerStatus[static_cast<size_t>(p)] == 0 && !PlayerCommandReady(p, FServerUpdateTime))
                        ResendRequest(p, FServerUpdateTime, FControlDivisor);
                lastAsked = now;
            }
            if (Terminated() || !RelayActive()) {
                FInServerProcessor = false;
                return;
            }
            Sleep1();
        }
        SendBundle(FServerUpdateTime);
        FServerUpdateTime += FControlDivisor;
    }
    FInServerProcessor = false;
}

void TROTTIPXGameServer::TakeQueuedPackets()
{
    for (int idx = 0; idx < FPackets.Count(); ++idx) {
        if (FPackets.getPacketAvailable(idx))
            continue;
        const TPacket& e = FPackets.Item(idx);
        const int p = e.remotenode;
        const uint8_t* d = e.pkt.data();
        const size_t size = e.size;
        const uint8_t type = d[0];
        if (p < 1 || p > FPlayers) {
            // Senders are players by construction; nothing else is taken.
        } else if (e.bad) {
            ResendRequest(p, FLastCommandTime[static_cast<size_t>(p)] + FControlDivisor, FControlDivisor);
        } else if (type == 2) {
            AnswerResendRequest(p, d, size);
        } else if (type == 3) {
            if (size >= kBundleContent) {
                const int32_t startTime = GetLE32(d + 4);
                const int count = d[8];
                size_t off = kBundleContent;
                int32_t& last = FLastCommandTime[static_cast<size_t>(p)];
                for (int i = 0; i < count && off < size; ++i) {
                    const uint8_t t = d[off];
                    if (!IsPlayerCommandType(t))
                        break;
                    const auto len = static_cast<size_t>(ROTTPacketSize(t));
                    if (off + len > size)
                        break;
                    const int32_t time = startTime + i * FControlDivisor;
                    if (time == last + FControlDivisor)
                        last = time;
                    TCommandSlot& s = ClientSlot(p, time);
                    if (s.state == 2) {
                        s.cmd.fill(0);
                        std::memcpy(s.cmd.data(), d + off, std::min(len, kCommandSlot));
                        if (s.cmd[0] == 22)
                            s.cmd[0] = 1;
                        s.time = time;
                        s.state = 0;
                    }
                    off += len;
                }
            }
        } else if (type == 15 || type == 17 || type == 18 || type == 24) {
            FRestartGame = true;
        } else if (type == 7 || type == 12 || type == 13 || type == 16 || type == 20) {
        } else if (!IsPlayerCommandType(type)) {
            Log(fmt::sprintf("ProcessPacket: Unknown packet type=%d", type));
        } else {
            PlayerCommand(p, e.time, d, size);
        }
        FPackets.setPacketAvailable(idx, true);
    }
}

void TROTTIPXGameServer::PlayerCommand(int p, int32_t time, const uint8_t* data, size_t size)
{
    if (FPlayerStatus[static_cast<size_t>(p)] != 0)
        return;
    int32_t& last = FLastCommandTime[static_cast<size_t>(p)];
    const int32_t expected = last + FControlDivisor;
    last = expected;
    if (time != expected) {
        if (ClientSlot(p, expected).state != 2)
            ResendRequest(p, expected, time - expected);
        last = time;
    }
    TCommandSlot& s = ClientSlot(p, time);
    s.cmd.fill(0);
    std::memcpy(s.cmd.data(), data, std::min(size, kCommandSlot));
    if (s.cmd[0] == 22)
        s.cmd[0] = 1;
    s.time = time;
    s.state = 0;
}

void TROTTIPXGameServer::ResendRequest(int p, int32_t time, int32_t span)
{
    if (FPlayerStatus[static_cast<size_t>(p)] != 0 || span <= 0)
        return;
    // The request's count is one byte and the ring holds 256 slots.
    span = std::min<int32_t>(span, 255);
    for (int32_t i = 0; i < span; ++i)
        ClientSlot(p, time + i).state = 2;
    uint8_t pk[12] = {};
    pk[0] = 2;
    PutLE32(pk + 4, time);
    pk[8] = static_cast<uint8_t>(span);
    SendPacket(p, pk, sizeof pk, true);
}

void TROTTIPXGameServer::AnswerResendRequest(int p, const uint8_t* data, size_t size)
{
    if (size < kBundleContent)
        return;
    const int32_t first = GetLE32(data + 4);
    const int count = data[8];
    uint8_t out[kROTTMaxPacket] = {};
    size_t off = kBundleContent;
    int bundles = 0;
    int32_t packetFirst = first;
    auto flush = [&] {
        if (bundles == 0)
            return;
        out[0] = 3;
        PutLE32(out + 4, packetFirst);
        out[8] = static_cast<uint8_t>(bundles);
        const size_t len = std::max(off, kBundleHeader);
        std::memset(out + off, 0, len - off);
        SendPacket(p, out, len, true);
        off = kBundleContent;
        bundles = 0;
    };
    for (int i = 0; i < count; ++i) {
        const int32_t time = first + i;
        const auto slot = static_cast<size_t>(Slot(time));
        if (FServerCmdTime[slot] != time || time >= FServerUpdateTime)
            break;
        const size_t len = FServerCmdSize[slot];
        if (off + len > kMaxSendData)
            flush();
        if (bundles == 0)
            packetFirst = time;
        std::memcpy(out + off, &FServerCmds[slot * FServerSlotSize], len);
        off += len;
        ++bundles;
    }
    flush();
}

size_t TROTTIPXGameServer::BuildBundle(int32_t time, uint8_t* b)
{
    b[0] = 12;
    b[1] = b[2] = b[3] = 0;
    PutLE32(b + 4, time);
    b[8] = static_cast<uint8_t>(FPlayers);
    size_t off = kBundleContent;
    for (int p = 1; p <= FPlayers; ++p) {
        const TCommandSlot& s = ClientSlot(p, time);
        const auto len = std::min(static_cast<size_t>(ROTTPacketSize(s.cmd[0])), kMaxCommand);
        std::memcpy(b + off, s.cmd.data(), len);
        off += len;
    }
    // The header counts two bytes more than its fields.
    b[off] = b[off + 1] = 0;
    return off + (kBundleHeader - kBundleContent);
}

void TROTTIPXGameServer::SendBundle(int32_t time)
{
    const auto slot = static_cast<size_t>(Slot(time));
    uint8_t* b = &FServerCmds[slot * FServerSlotSize];
    const size_t size = BuildBundle(time, b);
    FServerCmdTime[slot] = time;
    FServerCmdSize[slot] = static_cast<uint16_t>(size);

    std::array<uint8_t, kROTTMaxPlayers + 1> status{};
    for (int p = 1; p <= FPlayers; ++p) {
        TCommandSlot& s = ClientSlot(p, time);
        s.state = 1;
        status[static_cast<size_t>(p)] = FPlayerStatus[static_cast<size_t>(p)];
        if (status[static_cast<size_t>(p)] == 0) {
            if (s.cmd[0] == 6)
                status[static_cast<size_t>(p)] = 1;
            else if (s.cmd[0] == 19)
                status[static_cast<size_t>(p)] = 2;
        }
    }
    SendToPlayers(b, size);
    for (int p = 1; p <= FPlayers; ++p) {
        if (status[static_cast<size_t>(p)] == FPlayerStatus[static_cast<size_t>(p)])
            continue;
        FPlayerStatus[static_cast<size_t>(p)] = status[static_cast<size_t>(p)];
        for (TCommandSlot& s : FClientCmds[static_cast<size_t>(p)])
            std::fill(s.cmd.begin(), s.cmd.begin() + kMaxCommand, uint8_t{1});
    }
}

// ---------------------------------------------------------------------------

std::unique_ptr<TIPXNetworkGameServer> CreateIPXGameServer(TIPXRelayServer& relay, TIPXNetwork& network,
                                                           int32_t gameServerId, int16_t maxNodes)
{
    if (gameServerId != 1)
        return nullptr;
    auto server = std::make_unique<TROTTIPXGameServer>(&relay, &network, maxNodes);
    TIPXRelayServer* r = &relay;
    server->OnLog = [r](const std::string& msg, const std::atomic<bool>& cancel) {
        return r->LogUnlessCancelled(msg, "IPXRelay", 1, cancel);
    };
    server->StartServer();
    return server;
}

} // namespace zul
