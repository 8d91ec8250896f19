#include "foundation/KEZProcess.h"
#include "foundation/KEZTypes.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

using namespace zul;

namespace {

std::string Helper(const char *name)
{
    return std::string(ZUL_TEST_HELPER_DIR) + "/" + name;
}

struct TRunResult {
    bool Result = false;
    std::vector<std::string> Lines;
    int Started = 0;
    int Ended = 0;
    uint32_t StartedPid = 0;
    uint32_t EndedPid = 0;
    int64_t Ms = 0;
};

TRunResult RunHelper(const std::string &program, const std::vector<std::string> &args, bool follow = false,
               const std::string &curDir = "")
{
    TRunResult r;
    int64_t t0 = TickCountMs();
    r.Result = RunProcess(
        program, args,
        [&](void *obj, uint32_t pid, uint32_t, TProcessHandle h) {
            EXPECT_EQ(obj, &r);
            EXPECT_GE(h, 0);
            ++r.Started;
            r.StartedPid = pid;
        },
        [&](void *, uint32_t pid, uint32_t, TProcessHandle) {
            ++r.Ended;
            r.EndedPid = pid;
        },
        &r, curDir, true, [&](const std::string &line, void *) { r.Lines.push_back(line); }, false, follow);
    r.Ms = TickCountMs() - t0;
    return r;
}

using Lines = std::vector<std::string>;

// A copy of the launch helper under a name of this test process's own: a
// follower is found by name, and other tests start the helper at the same
// time.
struct TOwnLauncher {
    zul::test::TTempDir Dir{"zul-launcher"};
    std::string Program = Dir / ("zul_launch_helper_" + std::to_string(getpid()));
    TOwnLauncher() { std::filesystem::copy_file(Helper("zul_launch_helper"), Program); }
};

} // namespace

TEST(RunProcess, CapturedOutputIsCutIntoLinesAtEveryLineEnd)
{
    struct Case {
        std::vector<std::string> steps;
        Lines lines;
    } cases[] = {
        {{"crlf"}, {"a", "b"}},
        {{"mixed"}, {"one", "two", "three", "four", "", "five"}},
        {{"split"}, {"x", "y"}},              // CR and LF arrive in separate reads
        {{"zero"}, {"abcd"}},                 // a zero byte loses nothing after it
        {{"cp1252"}, {"caf\xC3\xA9"}},        // not UTF-8: read as Windows-1252
        {{"stderr"}, {"out", "err"}},         // both streams
        {{"echo", "last"}, {"last"}},         // no empty line after the last line end
    };
    for (const auto &c : cases) {
        TRunResult r = RunHelper(Helper("zul_print_helper"), c.steps);
        EXPECT_TRUE(r.Result) << c.steps[0];
        EXPECT_EQ(r.Lines, c.lines) << c.steps[0];
        EXPECT_EQ(r.Started, 1);
        EXPECT_EQ(r.Ended, 1);
    }
}

TEST(RunProcess, AnyExitCodeCountsAsRunToItsEnd)
{
    for (const char *code : {"0", "1", "255"})
        EXPECT_TRUE(RunProcessSimple(Helper("zul_print_helper"), {"exit", code})) << code;
}

TEST(RunProcess, PipeIsDrainedWithoutAHandler)
{
    // Far more than a pipe holds: the child would block for ever if the
    // output were not read.
    EXPECT_TRUE(RunProcess(Helper("zul_print_helper"), {"flood", "2000000"}, nullptr, nullptr, nullptr, "", true,
                           nullptr, false, false));
}

TEST(RunProcess, ChildGetsItsWorkingFolderAndNoOtherDescriptors)
{
    int leaked = open("/dev/null", O_RDONLY); // inheritable on purpose
    ASSERT_GE(leaked, 0);
    auto dir = std::filesystem::temp_directory_path();
    // A relative program path keeps pointing at the program in another folder.
    auto rel = std::filesystem::relative(Helper("zul_print_helper"));
    TRunResult r = RunHelper(rel.string(), {"cwd", "fds"}, false, dir.string());
    close(leaked);
    EXPECT_TRUE(r.Result);
    EXPECT_EQ(r.Lines, (Lines{std::filesystem::canonical(dir).string(), "0"}));
}

// A socket handed to the child keeps its number there, close-on-exec or
// not; a descriptor that was not asked for stays closed.
TEST(RunProcess, KeptDescriptorsReachTheChildUnderTheirNumbers)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    int leaked = open("/dev/null", O_WRONLY); // inheritable, but not kept
    ASSERT_GE(leaked, 0);
    const std::string script = "echo kept >&" + std::to_string(pair[1]) + "; (echo x >&" + std::to_string(leaked) +
                               ") 2>/dev/null && echo leaked || echo closed";
    std::vector<std::string> lines;
    EXPECT_TRUE(RunProcess("/bin/sh", {"-c", script}, nullptr, nullptr, nullptr, "", true,
                           [&](const std::string &line, void *) { lines.push_back(line); }, false, false, {pair[1]}));
    close(pair[1]);
    close(leaked);
    char buf[64] = {};
    pollfd p{pair[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    ssize_t n = read(pair[0], buf, sizeof buf - 1);
    close(pair[0]);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "kept\n");
    EXPECT_EQ(lines, (Lines{"closed"}));
}

TEST(RunProcess, AskingToKeepAClosedDescriptorFailsTheStart)
{
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    int started = 0;
    EXPECT_FALSE(RunProcess("/bin/true", {}, [&](void *, uint32_t, uint32_t, TProcessHandle) { ++started; }, nullptr,
                            nullptr, "", false, nullptr, false, false, {fd}));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(started, 0);
}

TEST(RunProcess, FailureToStartFiresNothing)
{
    struct Case {
        std::string program;
        std::string dir;
    } cases[] = {
        {Helper("no_such_program"), ""},
        {"no_such_program_on_path", ""},
        {Helper("zul_print_helper"), "/no/such/folder"},
    };
    for (const auto &c : cases) {
        TRunResult r = RunHelper(c.program, {}, false, c.dir);
        EXPECT_FALSE(r.Result) << c.program << " " << c.dir;
        EXPECT_EQ(r.Started + r.Ended, 0);
        EXPECT_TRUE(r.Lines.empty());
    }
}

TEST(RunProcess, FollowsTheProcessALauncherStarts)
{
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string lastLine;
    } cases[] = {
        // The same program under another process name.
        {"same program", {"launch", "1500", "5"}, "game"},
        // Another program showing the launcher's name, as Wine shows a
        // Windows program.
        {"shown name",
         {"alias", Helper("zul_print_helper"), "sleep", "1500", "echo", "aliased"},
         "aliased"},
    };
    TOwnLauncher launcher;
    for (const auto &c : cases) {
        TRunResult r = RunHelper(launcher.Program, c.args, true);
        EXPECT_TRUE(r.Result) << c.what;
        ASSERT_EQ(r.Lines.size(), 2u) << c.what;
        uint32_t launched = static_cast<uint32_t>(std::stoul(r.Lines[0].substr(9)));
        EXPECT_EQ(r.StartedPid, launched) << c.what;
        EXPECT_EQ(r.EndedPid, launched) << c.what;
        EXPECT_EQ(r.Lines[1].rfind(c.lastLine, 0), 0u) << c.what << ": " << r.Lines[1];
        EXPECT_GE(r.Ms, 1400) << c.what;
    }
}

TEST(RunProcess, WithoutFollowingTheLauncherIsTheProcess)
{
    // The run ends with the launcher while the game it started still runs.
    TRunResult r = RunHelper(Helper("zul_launch_helper"), {"launch", "30000", "0"});
    EXPECT_TRUE(r.Result);
    ASSERT_EQ(r.Lines.size(), 1u);
    auto game = static_cast<pid_t>(std::stoul(r.Lines[0].substr(9)));
    EXPECT_NE(r.StartedPid, static_cast<uint32_t>(game));
    int fd = static_cast<int>(syscall(SYS_pidfd_open, game, 0));
    ASSERT_GE(fd, 0) << "the game has gone";
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the game has ended";
    EXPECT_TRUE(TerminateProcessHandle(fd));
    close(fd);
}

TEST(RunProcess, LauncherWithoutAFollowerIsKept)
{
    // The launcher ends within the second but nothing of its name runs.
    TRunResult r = RunHelper(Helper("zul_print_helper"), {"echo", "quick"}, true);
    EXPECT_TRUE(r.Result);
    EXPECT_EQ(r.Lines, Lines{"quick"});
    EXPECT_NE(r.StartedPid, 0u);
}

TEST(RunProcess, TerminatedProcessEnds)
{
    std::atomic<TProcessHandle> handle{kNoProcessHandle};
    bool result = false;
    int64_t t0 = TickCountMs();
    std::thread runner([&] {
        result = RunProcess(
            Helper("zul_print_helper"), {"sleep", "20000"},
            [&](void *, uint32_t, uint32_t, TProcessHandle h) {
                handle = h;
                EXPECT_TRUE(TerminateProcessHandle(h));
            },
            nullptr, nullptr, "", false, nullptr, false, false);
    });
    runner.join();
    EXPECT_TRUE(result);
    EXPECT_LT(TickCountMs() - t0, 5000);
    EXPECT_TRUE(TerminateProcessHandle(kNoProcessHandle));
}

TEST(ProcessList, FindsRunningProcessesByProgramName)
{
    auto list = ListProcesses();
    ASSERT_FALSE(list.empty());
    TProcessEntry self;
    ASSERT_TRUE(GetProcessEntry(static_cast<uint32_t>(getpid()), self));
    EXPECT_EQ(self.UserID, geteuid());
    EXPECT_EQ(self.State, 'R');
    EXPECT_EQ(self.ExeName, "foundation_KEZProcess_test");
    EXPECT_NE(std::find_if(list.begin(), list.end(), [](auto &e) { return e.ProcessID == uint32_t(getpid()); }),
              list.end());

    // Other copies of this test may run at the same time: the first match
    // is some process of this program.
    // Such a copy may also end between the search and the look-up: search
    // again then (this process itself always stays to be found).
    for (const char *name : {"\"/some/where/FOUNDATION_KEZProcess_test\"", "C:\\x\\foundation_kezprocess_test"}) {
        TProcessEntry found;
        bool looked = false;
        for (int attempt = 0; attempt < 50 && !looked; ++attempt)
            looked = GetProcessEntry(FindProcessByExeName(name, geteuid()), found);
        ASSERT_TRUE(looked) << name;
        EXPECT_EQ(found.ExeName, self.ExeName);
        EXPECT_LE(found.ProcessID, self.ProcessID);
    }
    EXPECT_EQ(FindProcessByExeName("foundation_KEZProcess_test", geteuid() + 1), 0u);
    EXPECT_EQ(FindProcessByExeName("foundation_KEZProcess_test", geteuid(), self.StartTime + 1000000), 0u);
    EXPECT_EQ(FindProcessByExeName("", geteuid()), 0u);
}
