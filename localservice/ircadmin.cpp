#include "localservice/ircadmin.h"

#include "foundation/AESRoutines.h"
#include "foundation/rsamd5.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace zul::localservice {

namespace {

const char *const kNick = "IRCAdmin";
const char *const kLobby = "#zul-lobby";

// Reads one line (without CR LF) within the deadline; false on time-out or
// a closed connection.
bool ReadLine(int fd, std::string &buffer, std::string &line, int timeoutMs)
{
    for (;;) {
        if (auto p = buffer.find('\n'); p != std::string::npos) {
            line = buffer.substr(0, p);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            buffer.erase(0, p + 1);
            return true;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, timeoutMs) <= 0)
            return false;
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace

TIRCAdmin::TIRCAdmin(std::string appKey, std::string privateKey)
    : FAppKey(std::move(appKey)), FPrivateKey(std::move(privateKey))
{
}

TIRCAdmin::~TIRCAdmin() { Stop(); }

bool TIRCAdmin::Start(int port, const std::string &password, std::string &error)
{
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (FSocket < 0 || ::connect(FSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = "cannot connect to the chat server";
        Stop();
        return false;
    }
    if (!password.empty())
        SendLine("PASS " + password);
    SendLine(std::string("NICK ") + kNick);
    SendLine(std::string("USER ") + kNick + " 0 * :Zulmara service");
    // Up to the welcome (001), then the lobby join is confirmed.
    std::string buffer, line;
    bool welcomed = false, joined = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!joined && std::chrono::steady_clock::now() < deadline) {
        if (!ReadLine(FSocket, buffer, line, 500))
            continue;
        if (line.rfind("PING", 0) == 0) {
            SendLine("PONG" + line.substr(4));
        } else if (!welcomed && line.find(" 001 ") != std::string::npos) {
            welcomed = true;
            SendLine(std::string("JOIN ") + kLobby);
        } else if (welcomed && line.find(" JOIN ") != std::string::npos &&
                   line.rfind(std::string(":") + kNick + "!", 0) == 0) {
            joined = true;
        } else if (line.rfind("ERROR", 0) == 0) {
            error = "the chat server refused the service's user: " + line;
            Stop();
            return false;
        }
    }
    if (!joined) {
        error = "the chat server did not let the service's user into the lobby";
        Stop();
        return false;
    }
    FReader = std::thread([this] { ReadLoop(); });
    return true;
}

void TIRCAdmin::Stop()
{
    FStopping = true;
    if (FSocket >= 0) {
        SendLine("QUIT :service stopping");
        ::shutdown(FSocket, SHUT_RDWR);
    }
    if (FReader.joinable())
        FReader.join();
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
}

void TIRCAdmin::ReadLoop()
{
    std::string buffer, line;
    while (!FStopping) {
        if (!ReadLine(FSocket, buffer, line, 500)) {
            pollfd pfd{FSocket, POLLIN, 0};
            if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR)))
                return;
            continue;
        }
        if (line.rfind("PING", 0) == 0)
            SendLine("PONG" + line.substr(4));
    }
}

bool TIRCAdmin::SendLine(const std::string &line)
{
    std::lock_guard lock(FSendLock);
    if (FSocket < 0)
        return false;
    const std::string out = line + "\r\n";
    size_t sent = 0;
    while (sent < out.size()) {
        const ssize_t n = ::send(FSocket, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string TIRCAdmin::Encrypt(const TKEZData &event, const std::string &context) const
{
    return AESEncryptToHex(event.AsJSON(), MD5Hex(FAppKey + ";" + context), FPrivateKey);
}

void TIRCAdmin::NoticeChannel(const std::string &channel, const TKEZData &event)
{
    SendLine("NOTICE #" + channel + " :" + Encrypt(event, channel));
}

void TIRCAdmin::NoticeUser(const std::string &nick, int accountId, const TKEZData &event)
{
    SendLine("NOTICE " + nick + " :" + Encrypt(event, std::to_string(accountId)));
}

} // namespace zul::localservice
