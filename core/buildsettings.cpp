/*
 * Fills one settings record in three layers, each able to replace what the one before it left:
 * literal defaults, then the INI file, then environment variables. Text settings pass their
 * current value as the default of the next read, while ports and the TLS switch go through parsers
 * that write their target only when the text is valid. No state is kept between calls.
 */
#include "core/buildsettings.h"

#include "foundation/KEZUtils.h"
#include "platform/ini.h"

#include <cstdlib>
#include <filesystem>

namespace zul {

namespace {

constexpr const char *kSection = "Deployment";

// A variable that is set but empty counts as unset, so the environment cannot blank a value the
// file supplied.
void Override(std::string &value, const char *envName)
{
    const char *env = std::getenv(envName);
    if (env && *env)
        value = env;
}

bool ParsePort(const std::string &text, int &port)
{
    // At most five digits keep the sum below at 99999, so it cannot overflow an int before the
    // range check.
    if (text.empty() || text.size() > 5)
        return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535)
        return false;
    port = v;
    return true;
}

void ParseSwitch(const std::string &text, bool &value)
{
    if (text == "1")
        value = true;
    else if (text == "0")
        value = false;
}

} // namespace

std::string ProgramVersion()
{
    return "1.0.0.0";
}

TZULBuildSettings LoadBuildSettings(const std::string &programDir)
{
    TZULBuildSettings s;
    s.Site = "https://127.0.0.1:8443";
    s.ChatHost = "127.0.0.1";
    s.ChatPort = 6667;
    s.ChatTLS = true;
    s.UpdateSite = "https://127.0.0.1:8443";
    s.SyncServerHost = "127.0.0.1";
    s.SyncServerPort = 12500;
    s.Version = ProgramVersion();

    const std::string dir = NormalizePath(programDir.empty() ? AppDir() : programDir, true);
    const std::string fileName = dir + "conf/deployment.ini";
    std::error_code ec;
    if (std::filesystem::is_regular_file(fileName, ec)) {
        TMemIniFile ini(fileName);
        s.Site = ini.ReadString(kSection, "Site", s.Site);
        s.ChatHost = ini.ReadString(kSection, "ChatHost", s.ChatHost);
        // The default is empty text, which ParsePort turns down, so a missing key keeps 6667.
        ParsePort(ini.ReadString(kSection, "ChatPort", ""), s.ChatPort);
        ParseSwitch(std::string(TrimBlanks(ini.ReadString(kSection, "ChatTLS", ""))), s.ChatTLS);
        s.UpdateSite = ini.ReadString(kSection, "UpdateSite", s.UpdateSite);
        s.UpdateVendorID = ini.ReadString(kSection, "UpdateVendorID", s.UpdateVendorID);
        s.UpdateSoftwareID = ini.ReadString(kSection, "UpdateSoftwareID", s.UpdateSoftwareID);
        s.AppKey = ini.ReadString(kSection, "AppKey", s.AppKey);
        s.PrivateKey = ini.ReadString(kSection, "PrivateKey", s.PrivateKey);
        s.CAFile = ini.ReadString(kSection, "CAFile", s.CAFile);
        s.SyncServerHost = ini.ReadString(kSection, "SyncServerHost", s.SyncServerHost);
        ParsePort(ini.ReadString(kSection, "SyncServerPort", ""), s.SyncServerPort);
    }

    Override(s.Site, "ZUL_SITE");
    Override(s.ChatHost, "ZUL_CHAT_HOST");
    // Starts empty, so an unset variable reaches ParsePort as empty text and changes nothing.
    std::string port;
    Override(port, "ZUL_CHAT_PORT");
    ParsePort(port, s.ChatPort);
    std::string chatTls;
    Override(chatTls, "ZUL_CHAT_TLS");
    ParseSwitch(chatTls, s.ChatTLS);
    Override(s.UpdateSite, "ZUL_UPDATE_SITE");
    Override(s.UpdateVendorID, "ZUL_UPDATE_VENDOR_ID");
    Override(s.UpdateSoftwareID, "ZUL_UPDATE_SOFTWARE_ID");
    Override(s.AppKey, "ZUL_APP_KEY");
    Override(s.PrivateKey, "ZUL_PRIVATE_KEY");
    Override(s.CAFile, "ZUL_CA_FILE");
    Override(s.SyncServerHost, "ZUL_SYNC_HOST");
    std::string syncPort;
    Override(syncPort, "ZUL_SYNC_PORT");
    ParsePort(syncPort, s.SyncServerPort);
    return s;
}

std::string SiteHost(const std::string &site)
{
    std::string host = site;
    // The scheme has to go first: otherwise the search for a slash would stop inside "://" and
    // leave only "https:".
    if (auto p = host.find("://"); p != std::string::npos)
        host.erase(0, p + 3);
    if (auto p = host.find('/'); p != std::string::npos)
        host.erase(p);
    return host;
}

} // namespace zul
