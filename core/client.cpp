#include "core/client.h"

namespace zul {

TZULClient::TZULClient(const std::string &protoCmd, bool autoStart, const TZULBuildSettings &build,
                       const TZULClientConfigPaths &paths)
    : TZULJOVClient(build.Site, "1.0.0.0", build.AppKey, build.PrivateKey), FBuild(build), FPaths(paths)
{
    (void)protoCmd;
    (void)autoStart;
    FConfig = std::make_unique<TZULClientConfig>(nullptr, false, FPaths);
    FConfig->Load();
    InitChat();
    InitRooms();
    InitGames();
}

TZULClient::~TZULClient()
{
    DoneGames();
    DoneRooms();
    DoneChat();
}

} // namespace zul
