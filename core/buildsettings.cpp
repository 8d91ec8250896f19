#include "core/buildsettings.h"

namespace zul {

TZULBuildSettings LoadBuildSettings()
{
    TZULBuildSettings s;
    s.Site = "https://127.0.0.1:8443";
    s.ChatHost = "127.0.0.1";
    s.UpdateSite = "https://127.0.0.1:8443";
    s.UpdateVendorID = "00000000000000000000000000000000";
    s.UpdateSoftwareID = "00000000000000000000000000000000";
    s.AppKey = "00000000000000000000000000000000";
    s.PrivateKey = "00000000000000000000000000000000";
    return s;
}

} // namespace zul
