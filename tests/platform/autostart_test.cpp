// The autostart entry in a private XDG config folder.
#include "platform/autostart.h"

#include "tests/support/read_text_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace zul;
using TEnv = zul::test::TScopedEnv;

namespace {


} // namespace

TEST(Autostart, SavingOnWritesTheEntryAndOffRemovesIt)
{
    zul::test::TTempFolder dir;
    TEnv config("XDG_CONFIG_HOME", dir.Path() + "/config");
    const std::string program = dir.Path() + "/opt/Zul \"Games\" $HOME 100%/zulclient";
    std::string error;
    EXPECT_FALSE(AutostartEnabled());
    ASSERT_TRUE(SetAutostart(true, program, error)) << error;
    EXPECT_EQ(AutostartEntryPath(), dir.Path() + "/config/autostart/zulclient.desktop");
    EXPECT_TRUE(AutostartEnabled());
    const std::string text = zul::test::ReadTextFile(AutostartEntryPath());
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    // The desktop entry format undoes a value's escapes before the quoting:
    // each escaping backslash is written twice.
    EXPECT_NE(text.find("\nExec=\"" + dir.Path() + "/opt/Zul \\\\\"Games\\\\\" \\\\$HOME 100%%/zulclient\" -w\n"),
              std::string::npos)
        << text;
    // Saving on again is no error; off removes it, and off again is no error.
    EXPECT_TRUE(SetAutostart(true, program, error)) << error;
    EXPECT_TRUE(SetAutostart(false, program, error)) << error;
    EXPECT_FALSE(AutostartEnabled());
    EXPECT_TRUE(SetAutostart(false, program, error)) << error;
}

TEST(Autostart, FallsBackToHomeAndReportsAFolderItCannotMake)
{
    zul::test::TTempFolder dir;
    TEnv config("XDG_CONFIG_HOME", "relative/not/allowed");
    TEnv home("HOME", dir.Path());
    EXPECT_EQ(AutostartFolder(), dir.Path() + "/.config/autostart");
    // A file where the folder should be: a clear error, nothing written.
    ASSERT_EQ(::mkdir((dir.Path() + "/.config").c_str(), 0700), 0);
    { FILE *f = std::fopen((dir.Path() + "/.config/autostart").c_str(), "w"); ASSERT_TRUE(f); std::fclose(f); }
    std::string error;
    EXPECT_FALSE(SetAutostart(true, "/usr/bin/zulclient", error));
    EXPECT_NE(error.find(".config/autostart"), std::string::npos) << error;
}
