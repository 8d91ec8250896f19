/*
 * Holds one TLS connection to the chat server and sends encrypted notices over it. Start connects,
 * signs in and waits for the lobby join on the calling thread, and only then starts the reader
 * thread, which answers pings until Stop. Callers' threads write through SendLine while the reader
 * reads, and FTlsLock keeps their TLS calls apart. FClosed is set on a broken connection and by
 * Close and is not cleared again, so an object serves one connection and cannot be started anew
 * after Stop or a failed Start.
 */
#include "localservice/ircadmin.h"

#include "foundation/AESRoutines.h"
#include "foundation/rsamd5.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace zul::localservice {

namespace {

const char *const kLobby = "#zul-lobby";

using TClock = std::chrono::steady_clock;

// Gives 0 once the deadline has passed, since poll takes a negative time-out as waiting without
// end.
int MsLeft(TClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until the socket can go on with what TLS asked for; false on
// time-out or an error that ends the connection.
bool WaitFor(int fd, int sslError, int timeoutMs)
{
    if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE)
        return false;
    pollfd pfd{fd, static_cast<short>(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    // Poll also returns above zero on a hang-up or socket error; the TLS call that follows then
    // reports the failure.
    return ::poll(&pfd, 1, timeoutMs) > 0;
}

std::string TlsErrorText()
{
    char text[256] = "";
    if (const unsigned long e = ERR_get_error())
        ERR_error_string_n(e, text, sizeof text);
    return text;
}

} // namespace

TIRCAdmin::TIRCAdmin(std::string appKey, std::string privateKey)
    : FAppKey(std::move(appKey)), FPrivateKey(std::move(privateKey))
{
}

TIRCAdmin::~TIRCAdmin() { Stop(); }

// On failure the context and TLS object stay in their fields, and the Stop that Start then calls
// frees them.
bool TIRCAdmin::Handshake(const std::string &caFile, std::string &error)
{
    FContext = SSL_CTX_new(TLS_client_method());
    if (!FContext || SSL_CTX_load_verify_locations(FContext, caFile.c_str(), nullptr) != 1) {
        error = "cannot load the chat server's certificate " + caFile + ": " + TlsErrorText();
        return false;
    }
    SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
    FTls = SSL_new(FContext);
    if (!FTls || SSL_set_fd(FTls, FSocket) != 1 ||
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FTls), "127.0.0.1") != 1) {
        error = "cannot set up TLS: " + TlsErrorText();
        return false;
    }
    const auto deadline = TClock::now() + std::chrono::seconds(10);
    for (;;) {
        const int rc = SSL_connect(FTls);
        if (rc == 1)
            return true;
        if (!WaitFor(FSocket, SSL_get_error(FTls, rc), MsLeft(deadline))) {
            // A rejected certificate gives a clearer reason than the TLS error queue, so it is
            // preferred.
            const long verify = SSL_get_verify_result(FTls);
            error = "the TLS handshake with the chat server failed: " +
                    (verify != X509_V_OK ? std::string(X509_verify_cert_error_string(verify)) : TlsErrorText());
            return false;
        }
    }
}

bool TIRCAdmin::Start(int port, const std::string &caFile, const std::string &password, std::string &error)
{
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The connect itself still blocks. The socket becomes non-blocking afterwards, so that TLS
    // calls return with a wait request and the deadlines here can take effect.
    if (FSocket < 0 || ::connect(FSocket, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = "cannot connect to the chat server";
        Stop();
        return false;
    }
    ::fcntl(FSocket, F_SETFL, ::fcntl(FSocket, F_GETFL) | O_NONBLOCK);
    if (!Handshake(caFile, error)) {
        Stop();
        return false;
    }
    const std::string nick = kServiceChatUser;
    SendLine("PASS " + password);
    SendLine("NICK " + nick);
    SendLine("USER " + nick + " 0 * :Zulmara service");
    // Up to the welcome (001), then the lobby join is confirmed.
    std::string line;
    bool welcomed = false, joined = false;
    const auto deadline = TClock::now() + std::chrono::seconds(10);
    while (!joined && !Closed() && TClock::now() < deadline) {
        if (!ReadLine(line, 500))
            continue;
        // The reply keeps the server's token: "PING :abc" is answered with "PONG :abc".
        if (line.rfind("PING", 0) == 0) {
            SendLine("PONG" + line.substr(4));
        } else if (!welcomed && line.find(" 001 ") != std::string::npos) {
            welcomed = true;
            // Other users' joins are visible too, so the test below accepts only a JOIN whose
            // sender is this nickname.
            SendLine(std::string("JOIN ") + kLobby);
        } else if (welcomed && line.find(" JOIN ") != std::string::npos && line.rfind(":" + nick + "!", 0) == 0) {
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
    // Must come after the loop above: FBuffer is used by ReadLine alone, first on this thread and
    // from here on only on the reader's. Lines already buffered pass on to it.
    FReader = std::thread([this] { ReadLoop(); });
    return true;
}

// The order matters. FStopping ends the reader after its current wait of at most about 500 ms, and
// the join comes before Close because ReadLine waits on FSocket without the lock.
void TIRCAdmin::Stop()
{
    FStopping = true;
    if (FTls && !Closed())
        SendLine("QUIT :service stopping");
    if (FReader.joinable())
        FReader.join();
    Close();
}

void TIRCAdmin::Close()
{
    std::lock_guard lock(FTlsLock);
    if (FTls) {
        // OpenSSL does not allow a shutdown after a fatal error on the connection, so a broken one
        // is just freed.
        if (!FClosed)
            SSL_shutdown(FTls);
        SSL_free(FTls);
        FTls = nullptr;
    }
    if (FContext)
        SSL_CTX_free(FContext);
    FContext = nullptr;
    if (FSocket >= 0)
        ::close(FSocket);
    FSocket = -1;
    FClosed = true;
}

void TIRCAdmin::ReadLoop()
{
    std::string line;
    while (!FStopping && !Closed()) {
        if (ReadLine(line, 500) && line.rfind("PING", 0) == 0)
            SendLine("PONG" + line.substr(4));
    }
}

// Serves lines from FBuffer first and reads more only when it holds no line feed. On a time-out a
// half-received line stays there and is completed by a later call.
bool TIRCAdmin::ReadLine(std::string &line, int timeoutMs)
{
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (auto p = FBuffer.find('\n'); p != std::string::npos) {
            line = FBuffer.substr(0, p);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            FBuffer.erase(0, p + 1);
            return true;
        }
        int sslError = SSL_ERROR_NONE;
        {
            std::lock_guard lock(FTlsLock);
            if (!FTls || FClosed)
                return false;
            char chunk[4096];
            const int n = SSL_read(FTls, chunk, sizeof chunk);
            if (n > 0) {
                FBuffer.append(chunk, static_cast<size_t>(n));
                continue;
            }
            sslError = SSL_get_error(FTls, n);
            if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE) {
                FClosed = true;
                return false;
            }
        }
        // Waiting without the lock lets notices go out meanwhile.
        if (!WaitFor(FSocket, sslError, MsLeft(deadline)))
            return false;
    }
}

// Waits up to 5 seconds with the lock held, so that no other line can come between the retries of
// a write; the reader is held up meanwhile. Giving up closes the connection for good.
bool TIRCAdmin::SendLine(const std::string &line)
{
    std::lock_guard lock(FTlsLock);
    if (!FTls || FClosed)
        return false;
    const std::string out = line + "\r\n";
    const auto deadline = TClock::now() + std::chrono::seconds(5);
    for (;;) {
        // A write that has to wait is repeated with the same buffer.
        const int n = SSL_write(FTls, out.data(), static_cast<int>(out.size()));
        if (n > 0)
            return true;
        if (!WaitFor(FSocket, SSL_get_error(FTls, n), MsLeft(deadline))) {
            FClosed = true;
            return false;
        }
    }
}

// The key depends on the receiver: MD5 of the application key, ";" and the context, so account 42
// gets a key made from text ending in ";42". The result is hex, which keeps spaces and line breaks
// out of the chat line.
std::string TIRCAdmin::Encrypt(const TKEZData &event, const std::string &context) const
{
    return AESEncryptToHex(event.AsJSON(), MD5Hex(FAppKey + ";" + context), FPrivateKey);
}

// The result of SendLine is not passed on, so a notice on a closed connection is dropped silently.
void TIRCAdmin::NoticeChannel(const std::string &channel, const TKEZData &event)
{
    SendLine("NOTICE #" + channel + " :" + Encrypt(event, channel));
}

void TIRCAdmin::NoticeUser(const std::string &nick, int accountId, const TKEZData &event)
{
    SendLine("NOTICE " + nick + " :" + Encrypt(event, std::to_string(accountId)));
}

} // namespace zul::localservice
