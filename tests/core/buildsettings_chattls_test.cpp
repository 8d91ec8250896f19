// Whether the chat server is reached over TLS: the installed file says yes,
// a deployment's file or the environment may say no.
#include "core/buildsettings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace zul;

TEST(BuildSettingsChatTls, InstalledFileFileAndEnvironment)
{
    EXPECT_TRUE(LoadBuildSettings(ZUL_PROGRAM_DIR).ChatTLS);

    zul::test::TTempFolder dir;
    std::filesystem::create_directories(dir.File("conf"));
    struct Case {
        const char *fileLine; // nullptr: no such line
        const char *env;      // nullptr: not set
        bool tls;
    } cases[] = {
        {nullptr, nullptr, true},       // a deployment that does not say: TLS
        {"ChatTLS=0", nullptr, false},  // a chat server without TLS
        {"ChatTLS = 1 ", nullptr, true},
        {"ChatTLS=yes", nullptr, true}, // not a switch: the default stays
        {"ChatTLS=0", "1", true},
        {"ChatTLS=1", "0", false},
        {"ChatTLS=0", "on", false},     // not a switch: the file's value stays
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fileLine ? c.fileLine : "-") + " / " + (c.env ? c.env : "-"));
        std::ofstream(dir.File("conf/deployment.ini"))
            << "[Deployment]\nChatHost=chat.example\n" << (c.fileLine ? c.fileLine : "") << "\n";
        std::optional<zul::test::TScopedEnv> env;
        if (c.env)
            env.emplace("ZUL_CHAT_TLS", c.env);
        EXPECT_EQ(LoadBuildSettings(dir.Path()).ChatTLS, c.tls);
    }
}
