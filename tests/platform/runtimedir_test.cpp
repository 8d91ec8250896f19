// The private folder for the single-instance socket.
#include "platform/runtimedir.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace zul;
using TEnv = zul::test::TScopedEnv;

namespace {


// Uses lstat so that a link is reported itself and not the folder it leads to. The mode is printed
// in decimal, 0700 as "448", and the expected texts are built the same way.
std::string Mode(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? std::to_string(st.st_mode & 0777) : "missing";
}

} // namespace

// The order of choice is XDG_RUNTIME_DIR, then a folder named after the user in TMPDIR, then one
// under HOME. A candidate that fails the checks is passed over for the next.
TEST(RuntimeFolder, OnlyAFolderOfTheUsersOwnThatNobodyElseCanEnter)
{
    zul::test::TTempFolder dir;
    const std::string tmp = dir.Path() + "/tmp";
    // Imitates a shared /tmp with the sticky bit. The umask can take bits away from mkdir, so
    // chmod sets the mode again.
    ASSERT_EQ(::mkdir(tmp.c_str(), 01777), 0);
    ::chmod(tmp.c_str(), 01777);
    TEnv tmpdir("TMPDIR", tmp);
    TEnv home("HOME", dir.Path() + "/home");
    ::mkdir((dir.Path() + "/home").c_str(), 0755);
    // The user number keeps users apart in the shared folder: user 1000 gets "zulclient-1000".
    const std::string own = tmp + "/zulclient-" + std::to_string(::getuid());

    struct Case {
        const char *what;
        std::string runtime;  // XDG_RUNTIME_DIR
        std::string expected;
    };
    const std::string good = dir.Path() + "/run-good";
    ASSERT_EQ(::mkdir(good.c_str(), 0700), 0);
    const std::string wide = dir.Path() + "/run-wide";
    ASSERT_EQ(::mkdir(wide.c_str(), 0755), 0);
    ::chmod(wide.c_str(), 0755);
    // The link leads to the good folder, so it can only be refused for being a link.
    const std::string link = dir.Path() + "/run-link";
    ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
    const Case cases[] = {
        {"a private runtime folder", good, good},
        {"a runtime folder others may enter", wide, own},
        {"a link", link, own},
        {"a relative path", "run-good", own},
        {"none at all", "", own},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(UserRuntimeFolder(), c.expected);
    }
    EXPECT_EQ(Mode(own), std::to_string(0700));
    EXPECT_EQ(Mode(wide), std::to_string(0755)) << "a folder that is not ours to pick is left alone";

    // Someone's link in the shared folder, where ours would be: refused,
    // and the folder in the home is taken instead.
    ASSERT_EQ(::rmdir(own.c_str()), 0);
    ASSERT_EQ(::symlink(wide.c_str(), own.c_str()), 0);
    TEnv runtime("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(UserRuntimeFolder(), dir.Path() + "/home/.zulclient/run");
    EXPECT_EQ(Mode(dir.Path() + "/home/.zulclient/run"), std::to_string(0700));
    // Our own folder made too wide is narrowed again.
    ASSERT_EQ(::unlink(own.c_str()), 0);
    // A folder of the user's own is repaired and used, unlike the link before it, which was
    // refused.
    ASSERT_EQ(::mkdir(own.c_str(), 0777), 0);
    ::chmod(own.c_str(), 0777);
    EXPECT_EQ(UserRuntimeFolder(), own);
    EXPECT_EQ(Mode(own), std::to_string(0700));
}
