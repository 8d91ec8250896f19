// The service's own user on the chat server ("IRCAdmin"): it stays in the
// lobby and sends the service's events as encrypted notices, to channels
// and to single users, the way the service does.
#pragma once

#include "foundation/KEZData.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace zul::localservice {

class TIRCAdmin {
public:
    TIRCAdmin(std::string appKey, std::string privateKey);
    ~TIRCAdmin();
    TIRCAdmin(const TIRCAdmin &) = delete;
    TIRCAdmin &operator=(const TIRCAdmin &) = delete;

    // Connects to the chat server on 127.0.0.1, signs in and joins the
    // lobby; false (with the reason in error) when the server does not
    // take it within a few seconds.
    bool Start(int port, const std::string &password, std::string &error);
    void Stop();

    // A channel notice (channel without "#"), keyed by the channel's name.
    void NoticeChannel(const std::string &channel, const TKEZData &event);
    // A notice to one user, keyed by the user's account ID.
    void NoticeUser(const std::string &nick, int accountId, const TKEZData &event);

private:
    bool SendLine(const std::string &line);
    void ReadLoop();
    std::string Encrypt(const TKEZData &event, const std::string &context) const;

    std::string FAppKey, FPrivateKey;
    int FSocket = -1;
    std::mutex FSendLock;
    std::thread FReader;
    std::atomic<bool> FStopping{false};
};

} // namespace zul::localservice
