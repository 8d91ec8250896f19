// A private PulseAudio sound server for voice tests, with null sinks whose
// monitors serve as microphones, and the helpers that play speech into a
// sink and record what a sink plays. The server lives in a folder of its
// own; PULSE_SERVER points this process at it, as a desktop session points
// its programs at theirs.
#pragma once

#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace zul::test {

inline bool ProgramOnPath(const std::string &name)
{
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        const std::string file = p.substr(start, end - start) + "/" + name;
        if (::access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The first of the programs that is missing, or empty.
inline std::string MissingProgram(const std::vector<std::string> &programs)
{
    for (const std::string &p : programs)
        if (!ProgramOnPath(p))
            return p;
    return {};
}

// Skips the test on a machine without the programs; fails it under CI,
// where the setup script installs them. (For GoogleTest tests.)
#define ZUL_REQUIRE_PROGRAMS(...)                                                                  \
    do {                                                                                           \
        const std::string missing_ = ::zul::test::MissingProgram({__VA_ARGS__});                  \
        if (!missing_.empty()) {                                                                   \
            const char *ci_ = std::getenv("CI");                                                   \
            if (ci_ && std::string(ci_) == "true")                                                 \
                FAIL() << missing_ << " is not installed (scripts/setup installs it)";             \
            GTEST_SKIP() << missing_ << " is not installed";                                       \
        }                                                                                          \
    } while (0)

// A child process with an argument vector, its output to a file.
class TChild {
public:
    TChild() = default;
    TChild(const std::vector<std::string> &argv, const std::string &logFile) { Start(argv, logFile); }
    ~TChild() { Stop(); }
    TChild(const TChild &) = delete;
    TChild &operator=(const TChild &) = delete;

    bool Start(const std::vector<std::string> &argv, const std::string &logFile)
    {
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawnp(&FPid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            FPid = -1;
        return FPid > 0;
    }
    // Waits for the end; the exit code, or -1.
    int Wait()
    {
        if (FPid <= 0)
            return -1;
        int status = 0;
        ::waitpid(FPid, &status, 0);
        FPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Stop()
    {
        if (FPid <= 0)
            return;
        ::kill(FPid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &status, 0);
        FPid = -1;
    }
    bool Running() const { return FPid > 0; }

private:
    pid_t FPid = -1;
};

class TSoundServer {
public:
    // sinks: names of null sinks to make; each one's monitor is a source.
    // sinks are made at the voice path's rate, mono.
    explicit TSoundServer(const std::vector<std::string> &sinks)
    {
        const std::string rt = FDir.File("rt");
        ::mkdir(rt.c_str(), 0700);
        FSocket = rt + "/native";
        ::setenv("PULSE_SERVER", ("unix:" + FSocket).c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", rt.c_str(), 1);
        std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--disable-shm=yes", "--use-pid-file=no", "--log-target=stderr",
                                         "-L", "module-native-protocol-unix socket=" + FSocket + " auth-anonymous=1"};
        for (const std::string &s : sinks) {
            argv.push_back("-L");
            argv.push_back("module-null-sink rate=32000 channels=1 sink_name=" + s);
        }
        FServer.Start(argv, FDir.File("pulseaudio.log"));
        for (int i = 0; i < 100 && !Ready(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~TSoundServer()
    {
        FServer.Stop();
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("PULSE_RUNTIME_PATH");
    }
    bool Ready() const
    {
        TChild probe({"pactl", "info"}, FDir.File("pactl.log"));
        return probe.Wait() == 0;
    }
    std::string File(const std::string &name) const { return FDir.File(name); }
    std::string Log() const
    {
        std::ifstream in(FDir.File("pulseaudio.log"));
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    TTempFolder FDir;
    std::string FSocket;
    TChild FServer;
};

// Mono 16-bit samples of a raw recording.
inline std::vector<int16_t> ReadRaw(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// The loudness of each frame of samples (root mean square).
inline std::vector<double> Envelope(const std::vector<int16_t> &pcm, size_t frame)
{
    std::vector<double> env;
    for (size_t i = 0; i + frame <= pcm.size(); i += frame) {
        double e = 0;
        for (size_t j = 0; j < frame; ++j)
            e += double(pcm[i + j]) * pcm[i + j];
        env.push_back(std::sqrt(e / frame));
    }
    return env;
}

// The best correlation of b against a shifted by 0..maxLag frames, and that
// shift.
inline double BestCorrelation(const std::vector<double> &a, const std::vector<double> &b, size_t maxLag,
                              size_t &lag)
{
    double best = -1;
    lag = 0;
    for (size_t l = 0; l <= maxLag && l < b.size(); ++l) {
        const size_t n = std::min(a.size(), b.size() - l);
        if (n < 10)
            break;
        double ma = 0, mb = 0;
        for (size_t i = 0; i < n; ++i) {
            ma += a[i];
            mb += b[i + l];
        }
        ma /= n;
        mb /= n;
        double sab = 0, saa = 0, sbb = 0;
        for (size_t i = 0; i < n; ++i) {
            sab += (a[i] - ma) * (b[i + l] - mb);
            saa += (a[i] - ma) * (a[i] - ma);
            sbb += (b[i + l] - mb) * (b[i + l] - mb);
        }
        const double c = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
        if (c > best) {
            best = c;
            lag = l;
        }
    }
    return best;
}

} // namespace zul::test
