// A scripted chat server with a lobby, for tests and benchmarks that run the
// whole program: on a thread of its own it welcomes the program, answers its
// joins with the names of the players present (in lines of about 400 bytes,
// as servers send them) and pongs its pings. What else the program gets is
// sent as raw lines: posted from any thread, or made on the server's own
// thread by a tick function. It takes one connection at a time.
#pragma once

#include "tests/support/scriptedserver.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul::test {

class TLobbyServer {
public:
    // players: the nicknames present in the lobby channel ("#zul-lobby").
    // onTick, when given, is called on the server's thread every few
    // milliseconds while the program is connected; what it returns is sent.
    explicit TLobbyServer(std::vector<std::string> players, std::function<std::string()> onTick = {});
    ~TLobbyServer();
    TLobbyServer(const TLobbyServer &) = delete;
    TLobbyServer &operator=(const TLobbyServer &) = delete;

    uint16_t Port() const { return FServer.Port(); }
    // Sends raw lines (with their line ends) to the program.
    void Post(std::string lines);
    // When the answer to the program's lobby join went out; the epoch until
    // then.
    std::chrono::steady_clock::time_point LobbyJoinAnswered() const;
    // The program's nickname, from its registration.
    std::string Nick() const;

private:
    void Run();
    void Serve();
    void Answer(const std::string &line);

    TScriptedServer FServer;
    std::vector<std::string> FPlayers;
    std::function<std::string()> FOnTick;
    mutable std::mutex FLock;
    std::string FPosted, FNick = "Zoe";
    std::atomic<bool> FStop{false};
    std::atomic<std::chrono::steady_clock::rep> FJoinAnswered{0};
    std::thread FThread; // last: it runs on the members above
};

} // namespace zul::test
