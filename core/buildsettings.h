// Where the service is and who this client is: the web API's site, the chat
// server, the update server and the key pairs. They belong to the
// deployment, not to the user's settings.
#pragma once

#include <string>

namespace zul {

struct TZULBuildSettings {
    // The web API's site: scheme, host and port ("https://host:port").
    std::string Site;
    // The chat server.
    std::string ChatHost;
    int ChatPort = 6667;
    // The update server's site, and the vendor and software identifiers
    // (32 hexadecimal digits each) it knows the program by.
    std::string UpdateSite;
    std::string UpdateVendorID;
    std::string UpdateSoftwareID;
    // The client's web-service key pair (32 lower-case hexadecimal digits
    // each).
    std::string AppKey;
    std::string PrivateKey;
};

// The deployment's settings.
TZULBuildSettings LoadBuildSettings();

} // namespace zul
