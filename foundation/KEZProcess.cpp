/*
 * Starts a program with posix_spawnp, follows it through a pidfd and blocks the calling thread
 * until it ends, passing console output on line by line. RunProcess hands the child's pipe and
 * pidfd to a TProcessRun, whose Pump polls both; bytes go through TLineCutter and ConsoleText to
 * the handler. Lines read before onStarted has returned are stored and delivered right after it,
 * and the rest before onEnded. The lookup functions read /proc, and RunProcess uses them to swap a
 * launcher that ended early for the process it left behind.
 */
#include "foundation/KEZProcess.h"

#include "foundation/KEZTypes.h"
#include "foundation/KEZUtils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zul {

namespace {

int PidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// A file that cannot be opened gives an empty string, not an error. The limit is tested before a
// read, not applied to it: with limit 4096, a first read of 100 bytes may be followed by 4096
// more.
std::string ReadSmallFile(const std::string &path, size_t limit)
{
    std::string out;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char buf[4096];
    while (out.size() < limit) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return out;
}

// Console output cut into lines at CR LF, LF or CR, whichever comes first.
// A CR at the end of what has arrived is held back until the next byte
// shows whether an LF belongs to it. Zero bytes are dropped.
class TLineCutter {
public:
    void Append(const char *data, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            if (data[i] != '\0')
                FStore.push_back(data[i]);
    }

    template <class Emit> void Cut(Emit &&emit, bool atEnd)
    {
        size_t start = 0;
        for (;;) {
            size_t pos = FStore.find_first_of("\r\n", start);
            if (pos == std::string::npos)
                break;
            size_t next = pos + 1;
            if (FStore[pos] == '\r') {
                // With "ab" and a CR stored, the CR is last, so nothing is cut yet. When LF and
                // "c" follow, "ab" is emitted once and "c" remains. Cutting at the CR straight
                // away would turn the later LF into an extra empty line.
                if (next == FStore.size() && !atEnd)
                    break;
                if (next < FStore.size() && FStore[next] == '\n')
                    ++next;
            }
            emit(FStore.substr(start, pos - start));
            start = next;
        }
        FStore.erase(0, start);
        if (atEnd && !FStore.empty()) {
            emit(FStore);
            FStore.clear();
        }
    }

private:
    std::string FStore;
};

// Bytes that are not valid UTF-8 are taken as Windows-1252. The test is made on a whole line, so a
// character split between two reads is complete by then.
std::string ConsoleText(const std::string &bytes)
{
    return IsValidUtf8(bytes) ? bytes : Cp1252ToUtf8(bytes);
}

void Reap(TProcessHandle pidfd)
{
    siginfo_t info{};
    while (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd), &info, WEXITED) < 0 && errno == EINTR) {
    }
}

// The reading side of a captured console and the process it belongs to.
class TProcessRun {
public:
    // Takes over readFd, which is -1 without a capture, and keeps a reference to handler, so the
    // handler must outlive the run. Process stays the caller's to close.
    TProcessRun(int readFd, const TConsoleOutputHandlerEx &handler, void *obj)
        : FRead(readFd), FHandler(handler), FObj(obj)
    {
    }
    ~TProcessRun()
    {
        if (FRead >= 0)
            close(FRead);
    }

    TProcessHandle Process = kNoProcessHandle;

    // Reads output and waits for the process up to timeoutMs: 1 when the
    // process has ended, 0 on a time-out, -1 when the wait failed.
    int Pump(int timeoutMs)
    {
        int64_t deadline = TickCountMs() + timeoutMs;
        for (;;) {
            pollfd fds[2] = {{Process, POLLIN, 0}, {FRead, POLLIN, 0}};
            int left = static_cast<int>(std::max<int64_t>(0, deadline - TickCountMs()));
            int rc = poll(fds, FRead >= 0 ? 2 : 1, left);
            if (rc < 0) {
                if (errno == EINTR)
                    continue;
                return -1;
            }
            // Output is read before the process state is looked at, so bytes arriving together
            // with the end are not passed over. What is left in the pipe then is DrainRest's work.
            if (FRead >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
                ReadOnce();
            if (fds[0].revents & (POLLERR | POLLNVAL))
                return -1;
            if (fds[0].revents & POLLIN)
                return 1;
            if (rc == 0)
                return 0;
        }
    }

    // After the end: what the process (or a descendant sharing its output)
    // still writes is read until the pipe closes, stays quiet for 100 ms, or
    // a second has passed.
    void DrainRest()
    {
        int64_t deadline = TickCountMs() + 1000;
        while (FRead >= 0) {
            int left = static_cast<int>(std::min<int64_t>(100, deadline - TickCountMs()));
            if (left <= 0)
                break;
            pollfd fd{FRead, POLLIN, 0};
            int rc = poll(&fd, 1, left);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                break;
            ReadOnce();
        }
        FDeliver = true;
        Deliver(true);
    }

    // Lines are handed over only once the start has been announced.
    void StartDelivering()
    {
        FDeliver = true;
        Deliver(false);
    }

private:
    // Makes one read per readiness report, so it does not block on an empty pipe. At end of file
    // FRead becomes -1, which stops the polling of the pipe and makes later Deliver calls treat
    // the stored text as complete.
    void ReadOnce()
    {
        char buf[4096];
        ssize_t n = read(FRead, buf, sizeof buf);
        if (n > 0) {
            FCutter.Append(buf, static_cast<size_t>(n));
            Deliver(false);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(FRead);
            FRead = -1;
        }
    }

    void Deliver(bool atEnd)
    {
        if (!FDeliver)
            return;
        FCutter.Cut(
            [this](const std::string &line) {
                if (FHandler)
                    FHandler(ConsoleText(line), FObj);
            },
            atEnd || FRead < 0);
    }

    int FRead;
    const TConsoleOutputHandlerEx &FHandler;
    void *FObj;
    TLineCutter FCutter;
    bool FDeliver = false;
};

bool ParseStat(const std::string &stat, TProcessEntry &entry)
{
    // The name in parentheses may itself hold spaces and parentheses, so parsing starts at the
    // last closing one. In "7 (a) b) S 1 ..." that is the one before " S", and State becomes 'S'.
    // Nineteen spaces further on stands the start time.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    entry.State = stat[close + 2];
    // Fields after the name: state is the first, start time the twentieth.
    size_t pos = close + 2;
    for (int field = 0; field < 19; ++field) {
        pos = stat.find(' ', pos);
        if (pos == std::string::npos)
            return false;
        ++pos;
    }
    entry.StartTime = std::strtoull(stat.c_str() + pos, nullptr, 10);
    return true;
}

} // namespace

bool GetProcessEntry(uint32_t processId, TProcessEntry &entry)
{
    entry = TProcessEntry{};
    std::string dir = "/proc/" + std::to_string(processId);
    struct stat st{};
    if (processId == 0 || stat(dir.c_str(), &st) != 0)
        return false;
    if (!ParseStat(ReadSmallFile(dir + "/stat", 4096), entry))
        return false;
    entry.ProcessID = processId;
    entry.UserID = st.st_uid;
    char target[4096];
    // readlink adds no terminating zero, so its returned length is used. Linux appends "
    // (deleted)" once the program file has been removed or replaced; with that cut off, "/opt/tool
    // (deleted)" is still found as "tool".
    ssize_t n = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.compare(exe.size() - deleted.size(), deleted.size(), deleted) == 0)
            exe.resize(exe.size() - deleted.size());
        entry.ExeName = ExtractFileName(exe);
    }
    std::string cmdline = ReadSmallFile(dir + "/cmdline", 4096);
    entry.Argv0Name = ExtractFileName(std::string_view(cmdline.c_str()));
    return true;
}

std::vector<TProcessEntry> ListProcesses()
{
    std::vector<uint32_t> ids;
    if (DIR *d = opendir("/proc")) {
        while (dirent *e = readdir(d)) {
            char *end = nullptr;
            unsigned long id = std::strtoul(e->d_name, &end, 10);
            if (end != e->d_name && *end == '\0' && id > 0)
                ids.push_back(static_cast<uint32_t>(id));
        }
        closedir(d);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<TProcessEntry> out;
    out.reserve(ids.size());
    for (uint32_t id : ids) {
        TProcessEntry entry;
        if (GetProcessEntry(id, entry))
            out.push_back(std::move(entry));
    }
    return out;
}

uint32_t FindProcessByExeName(const std::string &name, uint32_t userId, uint64_t startedAtOrAfter)
{
    std::string unquoted;
    std::copy_if(name.begin(), name.end(), std::back_inserter(unquoted), [](char c) { return c != '"'; });
    std::string wanted = ExtractFileName(unquoted);
    if (wanted.empty())
        return 0;
    for (const auto &p : ListProcesses()) {
        // Ended processes are passed over: a launcher that has just ended stays listed as 'Z'
        // until it is reaped and would otherwise match its own name.
        if (p.State == 'Z' || p.State == 'X' || p.UserID != userId || p.StartTime < startedAtOrAfter)
            continue;
        if (strcasecmp(p.ExeName.c_str(), wanted.c_str()) == 0 || strcasecmp(p.Argv0Name.c_str(), wanted.c_str()) == 0)
            return p.ProcessID;
    }
    return 0;
}

bool MakeChildSubreaper()
{
    return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

// The signal goes through the pidfd, so once the process has been reaped the call fails instead of
// hitting a new process with the same id.
bool TerminateProcessHandle(TProcessHandle handle)
{
    if (handle == kNoProcessHandle)
        return true;
    return syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0) == 0;
}

bool RunProcess(const std::string &filename, const std::vector<std::string> &args, const TProcessEventProc &onStarted,
                const TProcessEventProc &onEnded, void *obj, const std::string &curDir, bool captureConsole,
                const TConsoleOutputHandlerEx &outputHandler, bool /*hideWindow*/, bool checkForSpawnedProcess,
                const std::vector<int> &keepOpen)
{
    if (filename.empty()) {
        errno = ENOENT;
        return false;
    }
    std::vector<int> kept;
    for (int fd : keepOpen) {
        if (fd <= STDERR_FILENO)
            continue;
        if (fcntl(fd, F_GETFD) < 0) {
            errno = EBADF;
            return false;
        }
        kept.push_back(fd);
    }
    // The closing steps below walk upwards. With 7 before 5, next would fall back to 6 and the
    // final close-from would close 7 again.
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    // A relative path keeps its meaning whatever the child's working folder.
    std::string program = filename;
    // The child changes folder before the program is opened, so "bin/tool" started from /home
    // becomes "/home/bin/tool". A name without a slash is left for the PATH search of
    // posix_spawnp, and argv[0] keeps filename as given.
    if (program.find('/') != std::string::npos && program[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            program = std::string(cwd) + "/" + program;
    }
    std::vector<std::string> argStore;
    argStore.reserve(args.size() + 1);
    argStore.push_back(filename);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Set before the spawn; otherwise a launcher that exits quickly could leave its child to
    // another parent.
    if (checkForSpawnedProcess)
        MakeChildSubreaper();

    int pipeFds[2] = {-1, -1};
    if (captureConsole && pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The signal mask and ignored signals survive exec. The child would otherwise start with this
    // program's mask, and with SIGPIPE ignored if it is ignored here.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (captureConsole) {
        // File actions run in the order they are added: the pipe must be on outputs 1 and 2 before
        // the steps below close its own number.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    }
    if (!curDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, curDir.c_str());
    // Descriptors up to the highest kept one are closed one by one (closing
    // one that is not open is no error there); a kept one is duplicated onto
    // itself, which clears its close-on-exec flag in the child.
    int next = 3;
    // For kept {5, 7}: 3 and 4 are closed, 5 is kept, 6 is closed, 7 is kept, and everything from
    // 8 up is closed.
    for (int fd : kept) {
        for (; next < fd; ++next)
            posix_spawn_file_actions_addclose(&actions, next);
        posix_spawn_file_actions_adddup2(&actions, fd, fd);
        next = fd + 1;
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, next);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // As long as this program held the writing end open, the reader would never see end of file.
    if (captureConsole)
        close(pipeFds[1]);
    // posix_spawnp returns the error instead of setting errno. It is stored after close, which may
    // change errno itself.
    if (rc != 0) {
        if (captureConsole)
            close(pipeFds[0]);
        errno = rc;
        return false;
    }

    TProcessRun run(captureConsole ? pipeFds[0] : -1, outputHandler, obj);
    run.Process = PidfdOpen(pid);
    if (run.Process < 0) {
        int err = errno;
        // The child has not been reaped, so pid is still its own. Without a pidfd it cannot be
        // followed, so it is ended and reaped.
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = err;
        return false;
    }

    uint32_t processId = static_cast<uint32_t>(pid);
    uint32_t threadId = processId;
    if (checkForSpawnedProcess) {
        TProcessEntry started;
        uint64_t launchTime = GetProcessEntry(processId, started) ? started.StartTime : 0;
        int state = run.Pump(1000);
        if (state == 1) {
            uint32_t found = FindProcessByExeName(filename, geteuid(), launchTime);
            // The launcher is reaped only once a handle on its successor is held. When there is no
            // successor, or it cannot be opened, the run goes on with the ended launcher and
            // finishes with it. A process still running after the 1000 ms is kept as it is.
            int foundFd = found != 0 && found != processId ? PidfdOpen(static_cast<pid_t>(found)) : -1;
            if (foundFd >= 0) {
                Reap(run.Process);
                close(run.Process);
                run.Process = foundFd;
                processId = found;
                threadId = 0;
            }
        }
    }

    if (onStarted)
        onStarted(obj, processId, threadId, run.Process);
    run.StartDelivering();

    int state;
    while ((state = run.Pump(1000)) == 0) {
    }
    bool result = state == 1;
    // Killed here so that Reap below does not block on a process whose end could not be waited
    // for.
    if (!result)
        TerminateProcessHandle(run.Process);
    run.DrainRest();
    // Called before Reap, so a child's process id cannot be given to another process while the
    // handler uses it.
    if (onEnded)
        onEnded(obj, processId, threadId, run.Process);
    // A process that is not this program's child is reaped by its parent;
    // its end has been seen all the same.
    Reap(run.Process);
    close(run.Process);
    return result;
}

bool RunProcessSimple(const std::string &filename, const std::vector<std::string> &args, const std::string &curDir)
{
    return RunProcess(filename, args, nullptr, nullptr, nullptr, curDir, false, nullptr, false, false);
}

} // namespace zul
