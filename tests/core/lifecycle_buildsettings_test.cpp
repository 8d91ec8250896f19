// The deployment's settings: file, then environment.
#include "core/buildsettings.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace zul;

namespace {

// Sets an environment variable for one scope.
struct TEnv {
    // An existing value is overwritten, and the destructor removes the variable instead of
    // restoring it. Name keeps the pointer, so the text passed in has to outlive the object.
    TEnv(const char *name, const char *value) : Name(name) { ::setenv(name, value, 1); }
    ~TEnv() { ::unsetenv(Name); }
    const char *Name;
};

// Accepts exactly 32 lower-case hex digits; the length check also rejects an empty key.
bool IsKey(const std::string &s)
{
    return s.size() == 32 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

} // namespace

// The environment wins over the file, so this holds only when none of the overriding variables is
// set for the test run.
TEST(BuildSettings, TheInstalledDeploymentFilePointsAtTheLocalService)
{
    TZULBuildSettings s = LoadBuildSettings(ZUL_PROGRAM_DIR);
    EXPECT_EQ(s.Site, "https://127.0.0.1:8443");
    EXPECT_EQ(s.ChatHost, "127.0.0.1");
    EXPECT_EQ(s.ChatPort, 6667);
    for (const std::string &key : {s.AppKey, s.PrivateKey, s.UpdateVendorID, s.UpdateSoftwareID})
        EXPECT_TRUE(IsKey(key)) << key;
    EXPECT_EQ(s.Version, ProgramVersion());
}

TEST(BuildSettings, TheEnvironmentOverridesTheFile)
{
    zul::test::TTempFolder dir;
    std::filesystem::create_directories(dir.File("conf"));
    // The temporary stream is closed at the end of the statement, so the whole file is on disk
    // before it is loaded.
    std::ofstream(dir.File("conf/deployment.ini"))
        << "[Deployment]\nSite=https://svc.example:443\nChatHost=chat.example\nChatPort=7000\n"
           "AppKey=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n";
    TZULBuildSettings s = LoadBuildSettings(dir.Path());
    EXPECT_EQ(s.Site, "https://svc.example:443");
    EXPECT_EQ(s.ChatPort, 7000);
    EXPECT_EQ(s.AppKey, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(s.UpdateSite, "https://127.0.0.1:8443"); // not in the file: the default

    {
        TEnv site("ZUL_SITE", "https://127.0.0.1:9443");
        TEnv port("ZUL_CHAT_PORT", "6697");
        TEnv key("ZUL_PRIVATE_KEY", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        TEnv ca("ZUL_CA_FILE", "/run/standin/ca.pem");
        s = LoadBuildSettings(dir.Path());
        EXPECT_EQ(s.CAFile, "/run/standin/ca.pem");
        EXPECT_EQ(s.Site, "https://127.0.0.1:9443");
        EXPECT_EQ(s.ChatPort, 6697);
        EXPECT_EQ(s.PrivateKey, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        // The host has no variable set here, so the file's value shows through beside the
        // overridden ones.
        EXPECT_EQ(s.ChatHost, "chat.example");
    }
    // 0 and 65536 lie just outside the port range, "66a" has trailing text and "-1" is negative.
    // Each is ignored and the file's 7000 stands.
    for (const char *bad : {"0", "65536", "66a", "-1"}) {
        TEnv port("ZUL_CHAT_PORT", bad);
        EXPECT_EQ(LoadBuildSettings(dir.Path()).ChatPort, 7000) << bad;
    }
    // The scheme and path are cut off, while the port stays.
    EXPECT_EQ(SiteHost("https://127.0.0.1:9443/api"), "127.0.0.1:9443");
}
