/*
 * Spawns DOSBox in a throwaway folder, with its output sent to a file there, and collects the
 * outcome. Start builds arguments, environment and descriptors and stores the child's pid; Wait or
 * Kill reaps the child and sets the pid back to -1, which is what permits another Start. FResult
 * carries a failed start's error over to Wait.
 */
#include "tests/support/dosbox_runner.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace zul::test {

namespace fs = std::filesystem;

std::string DOSBoxProgram()
{
    const char *p = std::getenv("ZUL_TEST_DOSBOX");
    return (p && *p) ? p : "/usr/bin/dosbox";
}

bool DOSBoxAvailable(std::string *why)
{
    std::string prog = DOSBoxProgram();
    if (::access(prog.c_str(), X_OK) == 0)
        return true;
    if (why)
        *why = "dosbox not installed: " + prog + " is missing (scripts/setup installs it)";
    return false;
}

TDOSBoxInstance::TDOSBoxInstance()
{
    // A short folder name: DOS command lines are short, and tests put host
    // paths of this folder into [autoexec] lines.
    char tmpl[] = "/tmp/zul-dbx-XXXXXX";
    // mkdtemp fills in the X's in place. When it fails FDir stays empty, and Start refuses to run.
    if (::mkdtemp(tmpl)) {
        FDir = tmpl;
        std::error_code ec;
        fs::create_directories(FDir + "/home", ec);
    }
    FOutputFile = FDir + "/dosbox-output.txt";
}

TDOSBoxInstance::~TDOSBoxInstance()
{
    // The child has to be gone before its folder is removed, or it could still write there.
    Kill();
    if (!FDir.empty()) {
        std::error_code ec;
        fs::remove_all(FDir, ec);
    }
}

bool TDOSBoxInstance::Start(const TDOSBoxRunOptions &options)
{
    FResult = TDOSBoxResult{};
    if (FPid > 0) {
        FResult.Error = "already running";
        return false;
    }
    if (FDir.empty()) {
        FResult.Error = "no temporary folder";
        return false;
    }
    std::vector<std::string> args{DOSBoxProgram()};
    if (!options.ConfFile.empty()) {
        args.push_back("-conf");
        args.push_back(options.ConfFile);
    }
    args.insert(args.end(), options.Args.begin(), options.Args.end());

    std::vector<std::string> env;
    // Picks the inherited entries that are set anew below, so the parent's value does not reach
    // the child: "HOME=/root" is cut to "HOME" and dropped.
    auto overridden = [&](const std::string &entry) {
        auto eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        if (name == "HOME" || name == "SDL_VIDEODRIVER" || name == "SDL_AUDIODRIVER")
            return true;
        for (auto &e : options.Env)
            if (e.first == name)
                return true;
        return false;
    };
    for (char **e = environ; e && *e; ++e)
        if (!overridden(*e))
            env.emplace_back(*e);
    env.push_back("HOME=" + FDir + "/home");
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    for (auto &e : options.Env)
        env.push_back(e.first + "=" + e.second);

    // These pointers lead into the strings of args and env, so neither vector may change until
    // posix_spawn has returned.
    std::vector<char *> argv, envp;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, FOutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Sharing one open file gives both streams a common write position, so neither overwrites the
    // other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // Move the handed-over descriptors out of the way first, so one target
    // number never clobbers another's source.
    int highest = 2;
    // With the pairs {5,6} and {6,5}, 5 and 6 are first copied to 900 and 901, then 900 goes to 6
    // and 901 to 5. Copying 5 straight to 6 would lose the second source.
    const int park = 900;
    for (size_t i = 0; i < options.Fds.size(); ++i)
        posix_spawn_file_actions_adddup2(&fa, options.Fds[i].first, park + static_cast<int>(i));
    for (size_t i = 0; i < options.Fds.size(); ++i) {
        posix_spawn_file_actions_adddup2(&fa, park + static_cast<int>(i), options.Fds[i].second);
        highest = std::max(highest, options.Fds[i].second);
    }
    // Also closes the parked copies, as long as the target numbers stay below 900. Without
    // handed-over descriptors everything from 3 up is closed.
    posix_spawn_file_actions_addclosefrom_np(&fa, highest + 1);
    std::string workDir = options.WorkDir.empty() ? FDir : options.WorkDir;
    posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());

    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (rc != 0) {
        FResult.Error = std::string("posix_spawn failed: ") + std::strerror(rc);
        return false;
    }
    FPid = pid;
    FResult.Started = true;
    return true;
}

TDOSBoxResult TDOSBoxInstance::Wait(int timeoutMs)
{
    // With no child to wait for, this hands back the stored result: a failed start's error or the
    // previous run's outcome.
    if (FPid <= 0)
        return FResult;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        pid_t r = ::waitpid(FPid, &status, WNOHANG);
        if (r == FPid)
            break;
        if (r < 0 && errno != EINTR) {
            FResult.Error = std::string("waitpid failed: ") + std::strerror(errno);
            FPid = -1;
            return FResult;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(FPid, SIGKILL);
            // Reaps the killed child, retrying when a signal interrupts the call; status then
            // normally yields Signal 9 and leaves ExitCode at -1.
            while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
            }
            FResult.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The system may reuse a reaped pid, so it is forgotten here and a later Kill cannot hit
    // another process.
    FPid = -1;
    if (WIFEXITED(status))
        FResult.ExitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        FResult.Signal = WTERMSIG(status);
    std::ifstream in(FOutputFile, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    FResult.Output = ss.str();
    return FResult;
}

// Leaves FResult alone, so a Wait after Kill reports no exit code, signal or output.
void TDOSBoxInstance::Kill()
{
    if (FPid <= 0)
        return;
    ::kill(FPid, SIGKILL);
    int status = 0;
    while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
    }
    FPid = -1;
}

TDOSBoxResult RunDOSBox(const TDOSBoxRunOptions &options, int timeoutMs)
{
    // The output is read into the result before the instance's destructor deletes the folder.
    TDOSBoxInstance inst;
    inst.Start(options);
    return inst.Wait(timeoutMs);  // the start's result when it failed
}

} // namespace zul::test
