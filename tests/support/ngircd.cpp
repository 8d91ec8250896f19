#include "tests/support/ngircd.h"

#include "tests/support/standin_service.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

namespace zul::test {

namespace {

constexpr const char* kProgram = "/usr/sbin/ngircd";
// The password check the server loads in place of the system's PAM.
constexpr const char* kChatPam = ZUL_CHAT_PAM;

uint16_t FreePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool Accepts(uint16_t port)
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The standard 2048-bit group (RFC 7919) as a DH parameters file: without
// one the server computes its own at every start, which takes seconds.
bool WriteDHParams(const std::string& path)
{
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
    EVP_PKEY* params = nullptr;
    bool ok = ctx && EVP_PKEY_paramgen_init(ctx) == 1 && EVP_PKEY_CTX_set_group_name(ctx, "ffdhe2048") == 1 &&
              EVP_PKEY_paramgen(ctx, &params) == 1;
    if (ok) {
        BIO* f = BIO_new_file(path.c_str(), "w");
        ok = f && PEM_write_bio_Parameters(f, params) == 1;
        BIO_free(f);
    }
    EVP_PKEY_free(params);
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

} // namespace

TNgircd::TNgircd(TNgircdOptions options) : FOptions(std::move(options)) {}

TNgircd::~TNgircd()
{
    Stop();
    if (!FDir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(FDir, ec);
    }
}

bool TNgircd::Available()
{
    return ::access(kProgram, X_OK) == 0;
}

bool TNgircd::WriteConfig()
{
    if (FDir.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zul-ngircd-XXXXXX").string();
        if (!::mkdtemp(tmpl.data()))
            return false;
        FDir = tmpl;
        // The server may drop to an unprivileged user; it still has to read
        // its configuration.
        ::chmod(FDir.c_str(), 0755);
    }
    if (FPort == 0)
        FPort = FreePort();
    if (FOptions.Tls && FOptions.CertFile.empty()) {
        TTestCertificate cert;
        std::string error;
        if (!MakeTestCertificate(FDir, "ngircd", cert, error))
            return false;
        FOptions.CertFile = cert.CertFile;
        FOptions.KeyFile = cert.KeyFile;
    }
    const bool tls = FOptions.Tls || !FOptions.CertFile.empty();
    std::ofstream f(FDir + "/ngircd.conf");
    f << "[Global]\n"
      << "Name = irc.zul.test\n"
      << "Info = test server\n"
      << "AdminInfo1 = test\nAdminInfo2 = test\nAdminEMail = test@zul.test\n"
      << "Listen = 127.0.0.1\n"
      << "Ports = " << (tls ? "" : std::to_string(FPort)) << "\n"
      << "MotdPhrase = \"test server\"\n";
    if (!FOptions.Password.empty())
        f << "Password = " << FOptions.Password << "\n";
    f << "[Limits]\n"
      << "MaxNickLength = " << FOptions.MaxNickLength << "\n"
      << "PingTimeout = " << FOptions.PingTimeout << "\n"
      << "PongTimeout = " << FOptions.PongTimeout << "\n"
      << "MaxConnectionsIP = 0\n"
      << "[Options]\n"
      << "DNS = no\nIdent = no\n";
    if (FOptions.AccountsFile.empty())
        f << "PAM = no\n";
    else
        f << "PAM = yes\nPAMIsOptional = no\nPAMServiceName = zulchat\n";
    const std::string dhFile = FDir + "/dhparams.pem";
    if (tls && !std::filesystem::exists(dhFile) && !WriteDHParams(dhFile))
        return false;
    if (tls)
        f << "[SSL]\n"
          << "DHFile = " << dhFile << "\n"
          << "CertFile = " << FOptions.CertFile << "\n"
          << "KeyFile = " << FOptions.KeyFile << "\n"
          << "Ports = " << FPort << "\n";
    return static_cast<bool>(f);
}

bool TNgircd::Start()
{
    if (FPid > 0)
        return true;
    // A port picked for the first start may be taken by another test before
    // the server binds it; the server then exits and a new port is tried.
    // A restart keeps its port: clients come back to it.
    const bool pickPort = FPort == 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (StartOnce())
            return true;
        if (!pickPort)
            return false;
        FPort = 0;
    }
    return false;
}

bool TNgircd::StartOnce()
{
    if (!Available() || !WriteConfig())
        return false;
    const std::string conf = FDir + "/ngircd.conf";
    const std::string log = FDir + "/ngircd.log";
    // Made before the fork: the child only calls what is safe there.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view v(*e);
        if (FOptions.AccountsFile.empty() ||
            (!v.starts_with("LD_PRELOAD=") && !v.starts_with("ZUL_CHAT_ACCOUNTS=")))
            env.emplace_back(v);
    }
    if (!FOptions.AccountsFile.empty()) {
        // Passwords are checked against the run's accounts, not the system's.
        env.push_back(std::string("LD_PRELOAD=") + kChatPam);
        env.push_back("ZUL_CHAT_ACCOUNTS=" + FOptions.AccountsFile);
    }
    std::vector<const char*> envp;
    for (const std::string& e : env)
        envp.push_back(e.c_str());
    envp.push_back(nullptr);
    const char* argv[] = {kProgram, "-n", "-f", conf.c_str(), nullptr};
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execve(kProgram, const_cast<char* const*>(argv), const_cast<char* const*>(envp.data()));
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    FPid = pid;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FPid = -1;
            return false;
        }
        if (Accepts(FPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

void TNgircd::Stop()
{
    if (FPid <= 0)
        return;
    ::kill(FPid, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(FPid, &status, WNOHANG) != FPid) {
        if (std::chrono::steady_clock::now() > end) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FPid = -1;
}

bool TNgircd::Restart()
{
    Stop();
    return Start();
}

void TNgircd::UseCertificate(const std::string& certFile, const std::string& keyFile)
{
    FOptions.Tls = true;
    FOptions.CertFile = certFile;
    FOptions.KeyFile = keyFile;
}

std::string TNgircd::Log() const
{
    std::ifstream f(FDir + "/ngircd.log");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

} // namespace zul::test
