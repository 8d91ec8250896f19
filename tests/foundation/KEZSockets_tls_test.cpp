// The client socket over TLS against a small OpenSSL server of the test's
// own: lines and peeks through the session, readiness of bytes the session
// already holds, one thread waiting for data while others send, and a server
// that is not trusted.
#include "foundation/KEZSockets.h"

#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zul;
using zul::test::TTestCertificate;

namespace {

// Accepts one connection on 127.0.0.1 and runs the TLS server side of it
// on its own thread with the given body.
class TTlsServer {
public:
    TTlsServer(const TTestCertificate &cert, std::function<void(SSL *)> body) : FBody(std::move(body))
    {
        FCtx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(FCtx, cert.CertFile.c_str(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(FCtx, cert.KeyFile.c_str(), SSL_FILETYPE_PEM);
        FListener.SetLocalHost("127.0.0.1");
        FListener.SetLocalPort("0");
        FListener.Open();
        FThread = std::thread([this] {
            std::unique_ptr<TCustomIpClient> peer = FListener.Accept();
            if (!peer)
                return;
            SSL *ssl = SSL_new(FCtx);
            SSL_set_fd(ssl, peer->Handle());
            if (SSL_accept(ssl) == 1) {
                FAccepted = true;
                FBody(ssl);
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
        });
    }
    ~TTlsServer()
    {
        FListener.Close();
        if (FThread.joinable())
            FThread.join();
        SSL_CTX_free(FCtx);
    }
    std::string Port() const { return FListener.LocalPort(); }
    bool Accepted() const { return FAccepted; }

private:
    std::function<void(SSL *)> FBody;
    SSL_CTX *FCtx = nullptr;
    TTcpServer FListener;
    std::thread FThread;
    std::atomic<bool> FAccepted{false};
};

// Reads lines from the session until count lines came or it ends.
std::vector<std::string> ReadLines(SSL *ssl, size_t count)
{
    std::vector<std::string> lines;
    std::string rest;
    char buf[4096];
    while (lines.size() < count) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0)
            break;
        rest.append(buf, static_cast<size_t>(n));
        for (size_t p; (p = rest.find("\r\n")) != std::string::npos; rest.erase(0, p + 2))
            lines.push_back(rest.substr(0, p));
    }
    return lines;
}

class KEZSocketsTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(zul::test::MakeTestCertificate(Dir.Path.string(), "server", Cert, error)) << error;
    }
    void Connect(TTcpClient &c, const std::string &host, const std::string &port, const std::string &trusted)
    {
        c.SetRemoteHost(host);
        c.SetRemotePort(port);
        c.SetConnectTimeout(5000);
        c.SetTls(true, trusted);
        c.Open();
    }

    zul::test::TTempDir Dir{"zul-tls-sockets"};
    TTestCertificate Cert;
};

} // namespace

TEST_F(KEZSocketsTls, LinesPeeksAndSendsFromManyThreads)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 200;
    std::vector<std::string> received;
    TTlsServer server(Cert, [&](SSL *ssl) {
        const std::string two = "one\r\ntwo\r\n";
        SSL_write(ssl, two.data(), static_cast<int>(two.size()));
        received = ReadLines(ssl, kThreads * kPerThread);
        SSL_write(ssl, "done\r\n", 6);
    });
    // Made before the client, whose teardown may still report an error.
    std::vector<int> errors;
    TTcpClient c;
    c.OnError = [&](TBaseSocket *, int code) { errors.push_back(code); };
    // By name: the certificate's DNS entry is checked.
    Connect(c, "localhost", server.Port(), Cert.CertFile);
    ASSERT_TRUE(c.Connected()) << c.TlsError();
    EXPECT_TRUE(c.TlsActive());

    bool readable = false;
    ASSERT_TRUE(c.Select(&readable, nullptr, nullptr, 5000));
    EXPECT_EQ(c.Receiveln(), "one");
    // "two" came in the same record: ready although the socket holds nothing.
    readable = false;
    EXPECT_TRUE(c.Select(&readable, nullptr, nullptr, 0));
    EXPECT_TRUE(readable);
    char peek[3];
    EXPECT_EQ(c.PeekBuf(peek, 3), 3);
    EXPECT_EQ(std::string(peek, 3), "two");
    EXPECT_EQ(c.Receiveln(), "two");

    // One thread waits for the server's answer while others send.
    std::string last;
    std::thread reader([&] {
        bool r = false;
        if (c.Select(&r, nullptr, nullptr, 20000))
            last = c.Receiveln();
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&c, t] {
            for (int i = 0; i < kPerThread; ++i)
                c.Sendln("line " + std::to_string(t) + " " + std::to_string(i) + std::string(100, 'x'));
        });
    for (std::thread &s : senders)
        s.join();
    reader.join();
    EXPECT_EQ(last, "done");
    ASSERT_EQ(received.size(), static_cast<size_t>(kThreads * kPerThread));
    std::set<std::string> distinct(received.begin(), received.end());
    EXPECT_EQ(distinct.size(), received.size());
    for (const std::string &l : received)
        EXPECT_EQ(l.size() > 100 ? l.substr(l.size() - 100) : l, std::string(100, 'x'));
    EXPECT_TRUE(errors.empty());

    // The server's end of the stream reads as 0.
    char b;
    EXPECT_EQ(c.ReceiveBuf(&b, 1), 0);
}

TEST_F(KEZSocketsTls, UntrustedServerIsAFailedConnect)
{
    TTestCertificate other;
    std::string error;
    ASSERT_TRUE(zul::test::MakeTestCertificate(Dir.Path.string(), "other", other, error)) << error;
    TTlsServer server(Cert, [](SSL *) {});
    std::vector<int> errors;
    TTcpClient c;
    c.OnError = [&](TBaseSocket *, int code) { errors.push_back(code); };
    Connect(c, "127.0.0.1", server.Port(), other.CertFile);
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(c.Active());
    EXPECT_TRUE(c.TlsCertificateRejected());
    EXPECT_NE(c.TlsError().find("certificate"), std::string::npos) << c.TlsError();
    EXPECT_EQ(errors, std::vector<int>{EPROTO});
    EXPECT_FALSE(server.Accepted());
    // Nothing goes out in the clear on a socket that wanted TLS.
    EXPECT_EQ(c.Sendln("PASS secret"), -1);
}
