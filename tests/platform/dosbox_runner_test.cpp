// The headless DOSBox runner that the configuration and network tests use.
#include "tests/support/dosbox_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace zul::test;

namespace {

// Runs a shell in place of DOSBox, to see what the runner hands a child.
struct FakeDOSBox {
    // The final 1 makes setenv replace a value that is already set, so a real DOSBox named in the
    // environment does not run here.
    FakeDOSBox() { ::setenv("ZUL_TEST_DOSBOX", "/bin/sh", 1); }
    ~FakeDOSBox() { ::unsetenv("ZUL_TEST_DOSBOX"); }
};

} // namespace

// Start hands the child one end of a pipe as descriptor 3. The script reports its environment and
// open descriptors on standard output and writes to the pipe, so both routes can be checked.
TEST(DOSBoxRunner, ChildGetsOwnHomeDummyDriversAndOnlyTheGivenDescriptors)
{
    FakeDOSBox fake;
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    TDOSBoxInstance inst;
    TDOSBoxRunOptions opt;
    // The redirection to descriptor 3 fails in the shell unless the runner has put the pipe's
    // write end at exactly that number.
    opt.Args = {"-c", "echo \"$HOME|$SDL_VIDEODRIVER|$SDL_AUDIODRIVER|$EXTRA\"; ls /proc/self/fd | sort -n | tr '\\n' ' '; echo hi >&3"};
    opt.Fds = {{p[1], 3}};
    opt.Env = {{"EXTRA", "x"}};
    ASSERT_TRUE(inst.Start(opt));
    ::close(p[1]);
    TDOSBoxResult r = inst.Wait(10000);
    EXPECT_FALSE(r.TimedOut);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_NE(r.Output.find(inst.Dir() + "/home|dummy|dummy|x"), std::string::npos) << r.Output;
    // 0, 1, 2, the handed descriptor 3, and the one ls itself opens.
    EXPECT_NE(r.Output.find("0 1 2 3 4 "), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find("0 1 2 3 4 5"), std::string::npos) << r.Output;
    char buf[8] = {};
    // Three bytes are h, i and the newline. The zeroed buffer supplies the terminator that the
    // string comparison needs.
    EXPECT_EQ(::read(p[0], buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "hi\n");
    ::close(p[0]);
}

TEST(DOSBoxRunner, TimeOutKillsAndInstancesRunSideBySide)
{
    FakeDOSBox fake;
    TDOSBoxInstance a, b;
    TDOSBoxRunOptions slow;
    slow.Args = {"-c", "sleep 30"};
    TDOSBoxRunOptions quick;
    quick.Args = {"-c", "exit 7"};
    ASSERT_TRUE(a.Start(slow));
    ASSERT_TRUE(b.Start(quick));
    EXPECT_NE(a.Dir(), b.Dir());
    TDOSBoxResult rb = b.Wait(10000);
    EXPECT_EQ(rb.ExitCode, 7);
    // Waiting for b to its end must leave a alone, as each instance has its own child and folder.
    EXPECT_TRUE(a.Running());
    // 200 ms is far less than the 30 s sleep, so Wait has to run out and kill the child itself.
    TDOSBoxResult ra = a.Wait(200);
    EXPECT_TRUE(ra.TimedOut);
    EXPECT_EQ(ra.Signal, SIGKILL);
    EXPECT_FALSE(a.Running());
}

TEST(DOSBoxRunner, MissingProgramIsReportedForSkipping)
{
    ::setenv("ZUL_TEST_DOSBOX", "/nonexistent/dosbox", 1);
    std::string why;
    EXPECT_FALSE(DOSBoxAvailable(&why));
    EXPECT_NE(why.find("dosbox not installed"), std::string::npos);
    // Even with no options a missing program comes back as a result with an error text, not as a
    // crash or a hang.
    TDOSBoxResult r = RunDOSBox({}, 1000);
    EXPECT_FALSE(r.Started);
    EXPECT_FALSE(r.Error.empty());
    ::unsetenv("ZUL_TEST_DOSBOX");
}
