// The service's own user on the chat server ("IRCAdmin"): it stays in the
// lobby and sends the service's events as encrypted notices, to channels
// and to single users, the way the service does. It reaches the chat server
// over TLS, trusting only the run's certificate, and signs in with an
// account of its own, so the server registers it under its own name.
#pragma once

#include "foundation/KEZData.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace zul::localservice {

// The name the service's user registers with, nickname and user name alike.
inline constexpr const char *kServiceChatUser = "IRCAdmin";

class TIRCAdmin {
public:
    TIRCAdmin(std::string appKey, std::string privateKey);
    ~TIRCAdmin();
    TIRCAdmin(const TIRCAdmin &) = delete;
    TIRCAdmin &operator=(const TIRCAdmin &) = delete;

    // Connects to the chat server on 127.0.0.1 over TLS (the server's
    // certificate must be the one in caFile), signs in with the password of
    // its chat account and joins the lobby; false (with the reason in
    // error) when the server does not take it within a few seconds.
    bool Start(int port, const std::string &caFile, const std::string &password, std::string &error);
    void Stop();

    // A channel notice (channel without "#"), keyed by the channel's name.
    void NoticeChannel(const std::string &channel, const TKEZData &event);
    // A notice to one user, keyed by the user's account ID.
    void NoticeUser(const std::string &nick, int accountId, const TKEZData &event);

private:
    bool Handshake(const std::string &caFile, std::string &error);
    bool SendLine(const std::string &line);
    // One line (without CR LF) within the time; false on time-out or a
    // closed connection (then Closed()).
    bool ReadLine(std::string &line, int timeoutMs);
    bool Closed() const { return FClosed; }
    void ReadLoop();
    void Close();
    std::string Encrypt(const TKEZData &event, const std::string &context) const;

    std::string FAppKey, FPrivateKey;
    int FSocket = -1;
    SSL_CTX *FContext = nullptr;
    SSL *FTls = nullptr;
    // Every call on the TLS connection, read or write, holds it.
    std::mutex FTlsLock;
    std::string FBuffer;
    std::atomic<bool> FClosed{false};
    std::thread FReader;
    std::atomic<bool> FStopping{false};
};

} // namespace zul::localservice
