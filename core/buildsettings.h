// Where the service is and who this client is: the web API's site, the chat
// server, the update server and the key pairs. They belong to the
// deployment, not to the user's settings: they are read from the file
// conf/deployment.ini in the program folder, and each may be overridden by
// an environment variable (so a script can point the client at a local
// service). Nothing here is built into the program.
#pragma once

#include <string>

namespace zul {

struct TZULBuildSettings {
    // The web API's site: scheme, host and port ("https://host:port").
    std::string Site;
    // The chat server, and whether it is reached over TLS (its certificate
    // checked as the web API's is: the system's store and CAFile). Plain TCP
    // only where a deployment says so: LoadBuildSettings starts from TLS.
    std::string ChatHost;
    int ChatPort = 6667;
    bool ChatTLS = false;
    // The update server's site ("https://host:port"), and the vendor and
    // software identifiers (32 hexadecimal digits each) it knows the program
    // by.
    std::string UpdateSite;
    std::string UpdateVendorID;
    std::string UpdateSoftwareID;
    // The client's web-service key pair (32 lower-case hexadecimal digits
    // each). They also protect the saved password and the data-file hash
    // book.
    std::string AppKey;
    std::string PrivateKey;
    // The program's version, "major.minor.release.build".
    std::string Version;
    // A file of trusted certificates (PEM) for a service whose certificate
    // the system's store does not know (a private or local service); empty:
    // the system's store only.
    std::string CAFile;
    // The peer-to-peer synchronisation service that hosted peer-to-peer
    // games register with.
    std::string SyncServerHost;
    int SyncServerPort = 12500;
};

// The version this program was built as.
std::string ProgramVersion();

// The deployment's settings: the defaults (the local development service on
// 127.0.0.1), then [Deployment] of programDir + "conf/deployment.ini" (the
// running program's folder when programDir is empty), then the environment:
// ZUL_SITE, ZUL_CHAT_HOST, ZUL_CHAT_PORT, ZUL_CHAT_TLS, ZUL_UPDATE_SITE,
// ZUL_UPDATE_VENDOR_ID, ZUL_UPDATE_SOFTWARE_ID, ZUL_APP_KEY,
// ZUL_PRIVATE_KEY, ZUL_CA_FILE, ZUL_SYNC_HOST, ZUL_SYNC_PORT. A port outside
// 1..65535 keeps the value before it; ChatTLS is "1" (on) or "0" (off),
// any other text keeps the value before it.
TZULBuildSettings LoadBuildSettings(const std::string &programDir = "");

// The host (and ":port") of a site: "https://h:1/x" gives "h:1".
std::string SiteHost(const std::string &site);

} // namespace zul
