// A private ngircd for the IRC tests: its own configuration in a temporary
// folder, a free port on 127.0.0.1, run in the foreground as a child process
// that the test owns. Every wait is bounded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace zul::test {

struct TNgircdOptions {
    std::string Password;       // server password (PASS); empty for none
    // TLS: the server takes only TLS connections on Port(), with this
    // certificate and key (PEM); Tls without a certificate makes one for
    // the run (see CAFile).
    bool Tls = false;
    std::string CertFile{};
    std::string KeyFile{};
    // Account passwords: each user's PASS is checked against this file of
    // accounts (see WriteChatAccounts), through the server's PAM login with
    // the test build's password check in place of the system's; a user
    // without a match is refused.
    std::string AccountsFile{};
    int MaxNickLength = 50;     // long enough for display names
    int PingTimeout = 120;      // seconds of silence before the server pings
    int PongTimeout = 20;       // seconds the server waits for the answer
};

class TNgircd {
public:
    explicit TNgircd(TNgircdOptions options = {});
    ~TNgircd();
    TNgircd(const TNgircd&) = delete;
    TNgircd& operator=(const TNgircd&) = delete;

    static bool Available();

    // Starts the server (on the same port again after Stop) and waits until
    // it accepts connections.
    bool Start();
    // Ends the server and waits for it.
    void Stop();
    bool Restart();
    bool Running() const { return FPid > 0; }
    uint16_t Port() const { return FPort; }
    // The certificate a client trusts to reach the server over TLS.
    std::string CAFile() const { return FOptions.CertFile; }
    // Serves TLS with this certificate and key (PEM) from the next Start
    // on, for instance the web service's, so that a deployment trusts one
    // certificate for both.
    void UseCertificate(const std::string &certFile, const std::string &keyFile);
    // The server's own output, for failure messages.
    std::string Log() const;

private:
    bool WriteConfig();
    bool StartOnce();

    TNgircdOptions FOptions;
    std::string FDir;
    uint16_t FPort = 0;
    pid_t FPid = -1;
};

} // namespace zul::test
