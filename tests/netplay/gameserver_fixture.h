// Players of a relay network that has a game server: the login names the
// game server ID and the room's node count.
#pragma once

#include "tests/netplay/relay_fixture.h"


namespace zul::test {

// Logs a player in over TCP with a hand-built credentials message, so that it can carry the game
// server ID and node count, then registers its UDP socket using the host and port from the grant.
// Join runs these steps in order and returns false at the first that fails.
struct TGamePlayer {
    TTcpPeer Tcp;
    TUdpPeer Udp;
    TServerAccessGrantedMessage Granted;

    bool Join(TRunningRelay& relay, const std::string& networkId, int userId, int32_t gameServerId,
              int16_t maxNodes)
    {
        if (!Tcp.Connect(relay.Server->TCPPort()))
            return false;
        Tcp.SendRaw(Tcp.Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }));
        if (Tcp.NextMessage() != smSendCredentials)
            return false;
        // The first frame goes out with client ID 0; the credentials frame must carry the ID the
        // server just assigned.
        Tcp.ClientId = Tcp.LastClientId;
        TServerCredentialsMessage m;
        m.networkId = networkId;
        m.credentials = EncodeServerCredentials(GoodCredentials(userId, "Player" + std::to_string(userId)),
                                                networkId, TServerCredentialSettings());
        m.gameServerId = gameServerId;
        m.maxNodes = maxNodes;
        Tcp.SendRaw(Tcp.Frame(smCredentials, Tcp.ClientId, [&](TKEZBuffer& b) { WriteCredentialsMessage(b, m); }));
        TKEZBuffer b(kServerMaxFrameSize);
        TServerDataHeader h{};
        if (!Tcp.ReadFrame(b, h) || h.msgId != smAccessGranted)
            return false;
        ReadAccessGrantedMessage(b, Granted);
        // A zero node means registration failed.
        return !Udp.Register(relay.Server->RelayPort(), Granted).IsZero();
    }
    // Closes only the TCP connection; the UDP socket and Granted are left as they were.
    void Leave() { Tcp.Sock.Close(); }
};

} // namespace zul::test
