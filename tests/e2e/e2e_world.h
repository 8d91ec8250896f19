// The pieces of an end-to-end run: the local service as a child process
// (with the settings it writes for clients), and scripted users, each the
// built program in a process of its own with its own home folder.
#pragma once

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace zul::e2e {

// Whether this runs in CI, where a missing program fails a test.
inline bool IsCI()
{
    const char *ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// Whether a program is installed in one of the system's program folders.
inline bool Installed(const char *program)
{
    for (const char *dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
        if (std::filesystem::exists(std::string(dir) + program))
            return true;
    return false;
}

inline std::string ReadText(const std::filesystem::path &file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A child process with its output in a log file; ended (SIGTERM, then
// SIGKILL) and waited for at the latest by the destructor.
class TChild {
public:
    TChild() = default;
    TChild(const TChild &) = delete;
    TChild &operator=(const TChild &) = delete;
    ~TChild() { Stop(); }

    bool Start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &extraEnv,
               const std::string &logFile)
    {
        std::map<std::string, std::string> env;
        for (char **e = environ; *e; ++e) {
            const std::string kv = *e;
            const auto eq = kv.find('=');
            if (eq != std::string::npos)
                env[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        for (const auto &[k, v] : extraEnv)
            env[k] = v;
        std::vector<std::string> envText;
        for (const auto &[k, v] : env)
            envText.push_back(k + "=" + v);
        std::vector<char *> args, envp;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string &e : envText)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        FLog = logFile;
        const int rc = posix_spawn(&FPid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            FPid = -1;
        return rc == 0;
    }

    // The exit code within the time, -1 when it did not end in time (it is
    // then still running) or ended by a signal.
    int Wait(std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (FPid > 0) {
            int status = 0;
            const pid_t r = ::waitpid(FPid, &status, WNOHANG);
            if (r == FPid) {
                FPid = -1;
                FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                return FStatus;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return FStatus;
    }

    bool Running() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }

    // Asks it to end and waits; its exit code, -1 when it had to be killed.
    int Stop()
    {
        if (FPid <= 0)
            return FStatus;
        ::kill(FPid, SIGTERM);
        const int rc = Wait(std::chrono::seconds(10));
        if (rc == -1 && FPid > 0) {
            ::kill(FPid, SIGKILL);
            Wait(std::chrono::seconds(10));
        }
        return rc;
    }

    std::string Log() const
    {
        std::ifstream in(FLog);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    pid_t FPid = -1;
    int FStatus = -1;
    std::string FLog;
};

// The local service with the world of the repository, and the settings it
// hands to clients.
class TLocalService {
public:
    bool Start(std::string &error)
    {
        const std::string settingsFile = FDir / "settings";
        if (!FChild.Start({ZUL_LOCALSERVICE_PROGRAM, settingsFile}, {}, FDir / "service.log")) {
            error = "cannot start " + std::string(ZUL_LOCALSERVICE_PROGRAM);
            return false;
        }
        for (int i = 0; i < 300 && FSettings.empty(); ++i) {
            std::ifstream in(settingsFile);
            std::string line;
            while (std::getline(in, line))
                if (auto eq = line.find('='); eq != std::string::npos)
                    FSettings[line.substr(0, eq)] = line.substr(eq + 1);
            if (FSettings.empty()) {
                if (!FChild.Running() || FChild.Wait(std::chrono::seconds(0)) != -1) {
                    error = "the local service ended: " + FChild.Log();
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (FSettings.empty())
            error = "the local service wrote no settings: " + FChild.Log();
        return !FSettings.empty();
    }
    const std::map<std::string, std::string> &Settings() const { return FSettings; }
    TChild &Process() { return FChild; }

private:
    zul::test::TTempDir FDir{"zul-e2e-svc"};
    TChild FChild;
    std::map<std::string, std::string> FSettings;
};

// One user: the built program with a script, its own home folder,
// offscreen.
class TScriptedUser {
public:
    explicit TScriptedUser(std::string name) : FName(std::move(name)) {}

    // Starts the scripted program; again after it ended, with the same home
    // folder (a restart).
    bool Start(const TLocalService &svc, const std::string &script)
    {
        const std::string scriptFile = FHome / "script";
        std::ofstream(scriptFile) << script;
        return FChild.Start({ZUL_E2E_CLIENT, ZUL_PROGRAM_DIR, scriptFile}, Env(svc), FHome / "client.log");
    }
    // Starts the built program itself as this user, with its arguments, as
    // the desktop does for a link.
    bool StartProgram(const TLocalService &svc, const std::vector<std::string> &args, TChild &program) const
    {
        std::vector<std::string> argv{std::string(ZUL_PROGRAM_DIR) + "/zulclient"};
        argv.insert(argv.end(), args.begin(), args.end());
        return program.Start(argv, Env(svc), FHome / "program.log");
    }
    // Until the script has begun the step that starts with text.
    bool WaitForStep(const std::string &text, std::chrono::seconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (FChild.Log().find(text) != std::string::npos)
                return true;
            if (!FChild.Running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    int Wait(std::chrono::seconds timeout) { return FChild.Wait(timeout); }
    pid_t Pid() const { return FChild.Pid(); }
    std::string Log() const { return FName + ":\n" + FChild.Log(); }
    const std::filesystem::path &Home() const { return FHome.Path; }

private:
    std::map<std::string, std::string> Env(const TLocalService &svc) const
    {
        std::map<std::string, std::string> env = svc.Settings();
        env["HOME"] = FHome.Path.string();
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["XDG_RUNTIME_DIR"] = FHome.Path.string();
        return env;
    }

    std::string FName;
    zul::test::TTempDir FHome{"zul-e2e-home"};
    TChild FChild;
};

// The processes below pid now (children, their children, ...), each with
// its program name.
inline std::map<pid_t, std::string> Descendants(pid_t pid)
{
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string dir = entry.path().filename().string();
        if (dir.empty() || dir.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        // "pid (name) state ppid ...": the name may hold spaces and ")".
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size())
            continue;
        const pid_t self = std::stoi(dir);
        names[self] = stat.substr(open + 1, close - open - 1);
        parents[self] = std::atoi(stat.c_str() + close + 4);
    }
    std::map<pid_t, std::string> found;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[child, parent] : parents)
            if ((parent == pid || found.count(parent)) && !found.count(child)) {
                found[child] = names[child];
                grew = true;
            }
    }
    return found;
}

// Whether the process still runs (a zombie does not).
inline bool ProcessAlive(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat))
        return false;
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

} // namespace zul::e2e
