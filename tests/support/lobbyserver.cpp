#include "tests/support/lobbyserver.h"

namespace zul::test {

namespace {

const char *const kLobby = "#zul-lobby";

} // namespace

TLobbyServer::TLobbyServer(std::vector<std::string> players, std::function<std::string()> onTick)
    : FPlayers(std::move(players)), FOnTick(std::move(onTick)), FThread([this] { Run(); })
{
}

TLobbyServer::~TLobbyServer()
{
    FStop = true;
    FThread.join();
}

void TLobbyServer::Post(std::string lines)
{
    std::lock_guard lock(FLock);
    FPosted += lines;
}

std::chrono::steady_clock::time_point TLobbyServer::LobbyJoinAnswered() const
{
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(FJoinAnswered.load()));
}

std::string TLobbyServer::Nick() const
{
    std::lock_guard lock(FLock);
    return FNick;
}

void TLobbyServer::Run()
{
    while (!FStop)
        if (FServer.WaitForClient(200))
            Serve();
}

void TLobbyServer::Serve()
{
    while (!FStop) {
        const std::string line = FServer.ReadLine(2);
        if (!line.empty())
            Answer(line);
        std::string out;
        {
            std::lock_guard lock(FLock);
            out.swap(FPosted);
        }
        if (FOnTick)
            out += FOnTick();
        if (!out.empty() && !FServer.Send(out))
            return;
    }
}

void TLobbyServer::Answer(const std::string &line)
{
    const std::string command = line.substr(0, line.find(' '));
    const std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
    const std::string nick = Nick();
    if (command == "NICK") {
        std::lock_guard lock(FLock);
        FNick = rest.substr(!rest.empty() && rest[0] == ':' ? 1 : 0);
    } else if (command == "USER") {
        FServer.Send(":irc.zul.test 001 " + nick + " :Welcome to the test network " + nick + "\r\n" +
                     ":irc.zul.test 376 " + nick + " :End of MOTD command\r\n");
    } else if (command == "PING") {
        FServer.Send(":irc.zul.test PONG irc.zul.test " + rest + "\r\n");
    } else if (command == "JOIN") {
        const std::string channel = rest.substr(0, rest.find(' '));
        std::string out = ":" + nick + "!~" + nick + "@127.0.0.1 JOIN :" + channel + "\r\n";
        std::vector<std::string> names{"@" + nick};
        if (channel == kLobby) {
            names.push_back("!IRCAdmin"); // the service's user, never listed
            names.insert(names.end(), FPlayers.begin(), FPlayers.end());
        }
        std::string batch;
        const auto flush = [&] {
            out += ":irc.zul.test 353 " + nick + " = " + channel + " :" + batch + "\r\n";
            batch.clear();
        };
        for (const std::string &n : names) {
            batch += (batch.empty() ? "" : " ") + n;
            if (batch.size() > 400)
                flush();
        }
        if (!batch.empty())
            flush();
        out += ":irc.zul.test 366 " + nick + " " + channel + " :End of NAMES list\r\n";
        FServer.Send(out);
        if (channel == kLobby)
            FJoinAnswered = std::chrono::steady_clock::now().time_since_epoch().count();
    }
}

} // namespace zul::test
