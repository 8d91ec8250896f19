/*
 * Tells the web service about a hosted game server through the request methods of TJOVClient.
 * Registration is a POST that hands back an answer; the later reports are PUTs whose answers
 * aren't read. The object doesn't remember the server's ID, so the caller keeps it from the
 * registration and passes it with each report.
 */
#include "service/zuljovserverclient.h"

#include <fmt/printf.h>

namespace zul {

namespace {

std::string ClientName(bool isClient, const std::string &version)
{
    return fmt::sprintf("%s/%s", isClient ? "ZULClient" : "ZULServer", version);
}

} // namespace

// The base class is built before the members, so the client name is made from the parameters;
// FIsClient and FVersion hold no values yet at that point.
TZULJOVServerClient::TZULJOVServerClient(const std::string &site, const std::string &version, bool isClient,
                                         const TJOVKeyPair &keys)
    : TJOVClient(site, keys.AppKey, keys.PrivateKey, false, ClientName(isClient, version)), FIsClient(isClient),
      FVersion(version)
{
}

bool TZULJOVServerClient::registerServer(TKEZData *data, TKEZData *dataIn)
{
    return doPost("/api/zul/user/server", data, dataIn);
}

bool TZULJOVServerClient::updateServer(TKEZData *data)
{
    return doPut("/api/zul/user/server", data, nullptr);
}

bool TZULJOVServerClient::updateServerConnectionCount(const std::string &id, int count, bool isDisconnect,
                                                      const std::string &networkId, int networkConnectionCount,
                                                      int userId)
{
    TKEZData request;
    request.SetStringValue("ID", id);
    request.SetIntValue("ConnectionCount", count);
    request.SetBoolValue("IsDisconnect", isDisconnect);
    // This key starts in lower case, unlike the others in the request.
    request.SetIntValue("networkConnectionCount", networkConnectionCount);
    request.SetStringValue("NetworkID", networkId);
    if (isDisconnect)
        request.SetIntValue("ClientUserID", userId);
    return doPut("/api/zul/user/server/updateConnectionCount", &request, nullptr);
}

// Only the ID is sent, as the host isn't the caller's to name.
bool TZULJOVServerClient::updateServerHost(const std::string &id)
{
    TKEZData request;
    request.SetStringValue("ID", id);
    return doPut("/api/zul/user/server/updateHost", &request, nullptr);
}

bool TZULJOVServerClient::updateServerOnlineStatus(const std::string &id, bool online)
{
    TKEZData request;
    request.SetStringValue("ID", id);
    request.SetBoolValue("Online", online);
    return doPut("/api/zul/user/server/setOnlineStatus", &request, nullptr);
}

} // namespace zul
