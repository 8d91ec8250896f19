// The local stand-in service for running the client without the real one:
// the web API (HTTPS on 127.0.0.1 with a certificate made for the run, the
// sample answers of the test suite, account "zoe" with password "pw") and a
// private chat server. It writes the settings that point the client at it
// to the file given as its argument, as NAME=value lines, and runs until it
// is told to stop (SIGINT or SIGTERM).
#include "tests/support/chat_accounts.h"
#include "tests/support/ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"

#include "platform/fileio.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int) { gStop = 1; }

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <settings file to write>\n", argv[0]);
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    // One certificate for the run serves the web API and the chat server.
    zul::test::TTempDir runDir("zul-standin");
    zul::test::TTestCertificate cert;
    std::string error;
    if (runDir.Path.empty() || !zul::test::MakeTestCertificate(runDir.Path.string(), "standin", cert, error)) {
        std::fprintf(stderr, "stand-in service: no certificate for the run: %s\n", error.c_str());
        return 1;
    }
    zul::test::TStandinService svc(cert);
    zul::test::AddZulAPIEndpoints(svc);
    // The chat server takes ASCII nicknames only: the account's display name
    // is its nickname.
    zul::test::AddLifeCycleEndpoints(svc, "Zoe");
    svc.AnswerJSON("GET", "/api/zul/userchatrooms", zul::test::ZulOk(R"("UserChatRooms":[])"));
    svc.AnswerJSON("GET", "/api/zul/user/profile",
                   zul::test::ZulOk(R"("ID":11,"Name":"Main","Games":[{"ID":70,"GameID":5,"Level":1,"XP":100}])"));
    if (!svc.Start()) {
        std::fprintf(stderr, "stand-in service: %s\n", svc.LastError().c_str());
        return 1;
    }
    // The chat server, over TLS, checks the account's password, as the
    // service's does.
    zul::test::TNgircdOptions chatOptions;
    chatOptions.Tls = true;
    chatOptions.CertFile = cert.CertFile;
    chatOptions.KeyFile = cert.KeyFile;
    std::filesystem::permissions(runDir.Path, std::filesystem::perms(0755)); // read by the server's user
    if (zul::test::WriteChatAccounts(runDir / "chat-accounts", {{"zoe", "pw"}}))
        chatOptions.AccountsFile = runDir / "chat-accounts";
    zul::test::TNgircd chat(chatOptions);
    const bool haveChat = zul::test::TNgircd::Available() && chat.Start();
    if (!haveChat)
        std::fprintf(stderr, "stand-in service: no chat server (ngircd) could be started\n");

    std::string settings;
    settings += "ZUL_SITE=" + svc.BaseURL() + "\n";
    settings += "ZUL_UPDATE_SITE=" + svc.BaseURL() + "\n";
    settings += "ZUL_CA_FILE=" + svc.CAFile() + "\n";
    settings += "ZUL_CHAT_HOST=127.0.0.1\n";
    if (haveChat)
        settings += "ZUL_CHAT_PORT=" + std::to_string(chat.Port()) + "\n";
    settings += "ZUL_CHAT_TLS=1\n";
    if (!zul::WriteFileAtomic(argv[1], settings)) {
        std::fprintf(stderr, "stand-in service: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(stderr, "stand-in service on %s (log in as \"zoe\" with password \"pw\")\n",
                 svc.BaseURL().c_str());
    while (!gStop)
        ::sleep(1);
    chat.Stop();
    svc.Stop();
    return 0;
}
