// The one client object of the process. It is itself the service API client
// (session, caches and status) and adds the client's life cycle, the chat
// connection and the service's notices, game rooms, servers, user games and
// profiles, the add-on cache and the dialogs it opens.
//
// Presentation is reached through virtual operations and view interfaces
// (core/clientviews.h) whose defaults show nothing; the application shell
// overrides them with its windows, tests with recording fakes.
//
// The class is declared here in one piece; its methods live in one source
// file per family: client.cpp (life cycle, start-up, login, data files,
// running games, themes), client_chat.cpp (chat connection, notices, friends
// and invitations, chat user lists), client_rooms.cpp (game rooms, servers,
// dialogs and web links), client_games.cpp (user games and profiles, add-on
// cache, option controls, DOSBox settings forms, user game view).
#pragma once

#include "core/buildsettings.h"
#include "core/clientconfig.h"
#include "core/clientviews.h"
#include "service/zuljovclient.h"

#include <memory>
#include <string>

namespace zul {

class TZULClient : public TZULJOVClient {
public:
    // protoCmd: the start-up "zul://" link or empty; autoStart: a start
    // with the desktop session. build: where the service is and who the
    // client is; paths: the folders (the user's profile, the program
    // folder); tests pass temporary ones.
    TZULClient(const std::string &protoCmd, bool autoStart, const TZULBuildSettings &build = LoadBuildSettings(),
               const TZULClientConfigPaths &paths = {});
    ~TZULClient() override;
    TZULClient(const TZULClient &) = delete;
    TZULClient &operator=(const TZULClient &) = delete;

    // ======================================================================
    // Life cycle, start-up, login, data files, running games, themes
    // ======================================================================
public:
    TZULClientConfig &Config() { return *FConfig; }
    const TZULBuildSettings &BuildSettings() const { return FBuild; }

private:
    TZULBuildSettings FBuild;
    TZULClientConfigPaths FPaths;
    std::unique_ptr<TZULClientConfig> FConfig;

public:
    // (life cycle: end)

    // ======================================================================
    // Chat connection, notices, friends and invitations, chat user lists
    // ======================================================================
public:
    // (chat: end)

    // ======================================================================
    // Game rooms, servers, dialogs and web links
    // ======================================================================
public:
    // (rooms: end)

    // ======================================================================
    // User games and profiles, add-on cache, option controls, DOSBox forms
    // ======================================================================
public:
    // (games: end)

private:
    // Set-up and tear-down of each family, called by the constructor and the
    // destructor (client.cpp) in this order; each family's file defines its
    // own pair.
    void InitChat();
    void DoneChat();
    void InitRooms();
    void DoneRooms();
    void InitGames();
    void DoneGames();
};

} // namespace zul
