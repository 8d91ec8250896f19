// What the service client needs of the game launcher: one launch is created
// with its launch document and runs on its own thread from that moment on.
// The launcher itself implements TZULClientLauncherFactory; the client object
// installs it on the API client.
#pragma once

#include "foundation/KEZData.h"
#include "service/clienttypes_dosbox.h" // TZULClientLauncherMode

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zul {

class TZULGameRoom;
class TZULUserGame;

// Called once when a launch ends, synchronised with the GUI thread.
// returnCode: 0 for success.
using TZULClientLauncherCompleteEvent = std::function<void(void *sender, const std::shared_ptr<TZULGameRoom> &room,
                                                           uint8_t returnCode, const std::string &returnMsg)>;

// Everything a launch is created with.
struct TZULClientLauncherParams {
    TZULClientLauncherMode Mode = cmSinglePlayer;
    // The launch document: the whole answer of the launch call (status
    // included, token removed). The launch takes it over.
    std::unique_ptr<TKEZData> Conf;
    // The client object the launch reports to.
    void *Client = nullptr;
    TZULClientLauncherCompleteEvent OnComplete;
    // The room of a multiplayer launch (or of a setup run from a room).
    std::shared_ptr<TZULGameRoom> GameRoom;
    bool ToPrompt = false;
    // The launched user game (its DOSBox flag and its catalogue game).
    std::shared_ptr<TZULUserGame> UserGame;
    bool DebugMode = false;
    bool MapperMode = false;
};

class TZULClientLauncherFactory {
public:
    virtual ~TZULClientLauncherFactory() = default;
    // Creates the launch thread and starts it at once; it does not wait for
    // the game. The launch ends by itself; its owner joins its thread.
    virtual void CreateLauncher(TZULClientLauncherParams params) = 0;
};

} // namespace zul
