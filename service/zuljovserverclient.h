// The web-service client of a game server that a user hosts: registering the
// server, keeping its record current, and reporting its host, its online
// state and its connection counts.
//
// A stand-alone server makes one with its own identity, opens a session and
// logs in with the access token of its settings. A client that hosts a room
// makes one with the client identity and shares the user's session through
// cloneSession(user, false), so the server neither logs in nor logs out.
#pragma once

#include "service/jovclient.h"

#include <string>

namespace zul {

// An application key and its private key (32 lower-case hexadecimal
// characters each), as the deployment's settings give them.
struct TJOVKeyPair {
    std::string AppKey;
    std::string PrivateKey;
};

class TZULJOVServerClient : public TJOVClient {
public:
    // keys: the client program's pair when isClient, else the hosted
    // server's own pair. The user agent names "ZULClient/<version>" or
    // "ZULServer/<version>".
    TZULJOVServerClient(const std::string &site, const std::string &version, bool isClient, const TJOVKeyPair &keys);

    bool IsClient() const { return FIsClient; }
    const std::string &Version() const { return FVersion; }

    // POST /api/zul/user/server with the server record; the answer ("ID",
    // "AlreadyRegistered" and, when registered before, "Host",
    // "NoPlayerRooms", "Name") goes into dataIn.
    bool registerServer(TKEZData *data, TKEZData *dataIn);
    // PUT /api/zul/user/server with the server record.
    bool updateServer(TKEZData *data);
    // PUT /api/zul/user/server/updateConnectionCount. userId is sent (as
    // "ClientUserID") only with isDisconnect.
    bool updateServerConnectionCount(const std::string &id, int count, bool isDisconnect, const std::string &networkId,
                                     int networkConnectionCount, int userId);
    // PUT /api/zul/user/server/updateHost: the service takes the caller's
    // address as the server's host.
    bool updateServerHost(const std::string &id);
    // PUT /api/zul/user/server/setOnlineStatus.
    bool updateServerOnlineStatus(const std::string &id, bool online);

private:
    bool FIsClient;
    std::string FVersion;
};

} // namespace zul
