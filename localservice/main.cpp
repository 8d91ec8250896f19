// The local service: the web API over HTTPS on 127.0.0.1 with a certificate
// made for the run, its chat server, and the service's own chat user that
// sends its events, all playing the world of a data file (accounts, games,
// servers, rooms). The state (sessions, rooms created and entered) lives as
// long as the run.
//
//   zul_localservice [--world FILE] SETTINGS_FILE
//
// It writes the settings that point a client at it to SETTINGS_FILE as
// NAME=value lines, prints the accounts, and runs until SIGINT or SIGTERM.
#include "localservice/ircadmin.h"
#include "localservice/world.h"

#include "tests/support/chat_accounts.h"
#include "tests/support/ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"

#include "platform/fileio.h"

#include <openssl/rand.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

// A password made for the run, for the service's own chat account.
std::string RunPassword()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes)
        out += {hex[b >> 4], hex[b & 15]};
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::string worldFile = ZUL_LOCALSERVICE_WORLD;
    std::string settingsFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--world") == 0 && i + 1 < argc)
            worldFile = argv[++i];
        else if (settingsFile.empty() && argv[i][0] != '-')
            settingsFile = argv[i];
        else
            settingsFile.clear(), i = argc;
    }
    if (settingsFile.empty()) {
        std::fprintf(stderr, "usage: %s [--world FILE] <settings file to write>\n", argv[0]);
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    zul::localservice::TWorld world;
    std::string error;
    if (!world.Load(worldFile, error)) {
        std::fprintf(stderr, "local service: %s\n", error.c_str());
        return 1;
    }

    // The run's certificate serves the web API and the chat server alike;
    // clients trust it and nothing else.
    zul::test::TTempDir runDir("zul-localservice");
    zul::test::TTestCertificate cert;
    if (runDir.Path.empty() || !zul::test::MakeTestCertificate(runDir.Path.string(), "service", cert, error)) {
        std::fprintf(stderr, "local service: no certificate for the run: %s\n", error.c_str());
        return 1;
    }
    // The chat server checks each user's account password itself, and the
    // service's own user has an account of its own.
    const std::string adminPassword = RunPassword();
    std::vector<std::pair<std::string, std::string>> chatAccounts{{zul::localservice::kServiceChatUser, adminPassword}};
    for (const auto &a : world.Accounts())
        chatAccounts.emplace_back(a.UserName, a.Password);
    // The chat server may run as another user; it still reads the file.
    std::filesystem::permissions(runDir.Path, std::filesystem::perms(0755));
    const std::string accountsFile = runDir / "chat-accounts";
    if (adminPassword.empty() || !zul::test::WriteChatAccounts(accountsFile, chatAccounts)) {
        std::fprintf(stderr, "local service: cannot write the chat server's accounts\n");
        return 1;
    }
    zul::test::TNgircdOptions chatOptions;
    chatOptions.Tls = true;
    chatOptions.CertFile = cert.CertFile;
    chatOptions.KeyFile = cert.KeyFile;
    chatOptions.AccountsFile = accountsFile;
    zul::test::TNgircd chat(chatOptions);
    if (!zul::test::TNgircd::Available() || !chat.Start()) {
        std::fprintf(stderr, "local service: no chat server (ngircd) could be started\n%s\n",
                     chat.Log().c_str());
        return 1;
    }
    zul::localservice::TIRCAdmin admin(world.AppKey(), world.PrivateKey());
    if (!admin.Start(chat.Port(), cert.CertFile, adminPassword, error)) {
        std::fprintf(stderr, "local service: %s\n%s\n", error.c_str(), chat.Log().c_str());
        return 1;
    }
    world.SetNotifier(&admin);

    zul::test::TStandinService svc(cert);
    world.Serve(svc);
    if (!svc.Start()) {
        std::fprintf(stderr, "local service: %s\n", svc.LastError().c_str());
        return 1;
    }

    std::string settings;
    settings += "ZUL_SITE=" + svc.BaseURL() + "\n";
    settings += "ZUL_UPDATE_SITE=" + svc.BaseURL() + "\n";
    settings += "ZUL_CA_FILE=" + svc.CAFile() + "\n";
    settings += "ZUL_CHAT_HOST=127.0.0.1\n";
    settings += "ZUL_CHAT_PORT=" + std::to_string(chat.Port()) + "\n";
    settings += "ZUL_CHAT_TLS=1\n";
    settings += "ZUL_APP_KEY=" + world.AppKey() + "\n";
    settings += "ZUL_PRIVATE_KEY=" + world.PrivateKey() + "\n";
    if (!zul::WriteFileAtomic(settingsFile, settings)) {
        std::fprintf(stderr, "local service: cannot write %s\n", settingsFile.c_str());
        return 1;
    }
    std::fprintf(stderr, "local service on %s, chat server on 127.0.0.1:%d; accounts:\n", svc.BaseURL().c_str(),
                 chat.Port());
    for (const auto &a : world.Accounts())
        std::fprintf(stderr, "  %-8s password %-6s (%s)\n", a.UserName.c_str(), a.Password.c_str(),
                     a.DisplayName.c_str());
    // Each call is logged as it arrives, by its method and path only: the
    // handlers get the bodies whole.
    while (!gStop) {
        ::usleep(100 * 1000);
        for (const auto &r : svc.Requests())
            std::fprintf(stderr, "%s %s%s%s\n", r.Method.c_str(), r.Path.c_str(), r.Query.empty() ? "" : "?",
                         r.Query.c_str());
        svc.ClearRequests();
    }
    world.SetNotifier(nullptr);
    svc.Stop();
    admin.Stop();
    chat.Stop();
    return 0;
}
