// Test helper: a launcher that starts the real program and exits at once.
//   launch <ms> <code>        starts itself as "game" under another name
//   alias <program> <args>... starts program with "C:\GAMES\" and this
//                             program's name in upper case as its first
//                             argument, as Wine shows a Windows program
//   game <ms> <code>          renames itself, waits, prints "game <pid> done"
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

static int Spawn(const char *program, std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0)
        return 3;
    // A launcher ends once its program has started: the kernel shows the new
    // program's arguments a moment after posix_spawn has returned.
    std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
    for (int i = 0; i < 5000; ++i) {
        FILE *f = fopen(cmdline.c_str(), "r");
        int c = f ? fgetc(f) : EOF;
        if (f)
            fclose(f);
        if (c != EOF)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    printf("launched %d\n", static_cast<int>(pid));
    fflush(stdout);
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2)
        return 100;
    std::string mode = argv[1];
    if (mode == "launch" && argc >= 4)
        return Spawn("/proc/self/exe", {"zul_renamed_child", "game", argv[2], argv[3]});
    if (mode == "alias" && argc >= 3) {
        std::string self = argv[0];
        self = self.substr(self.find_last_of('/') + 1);
        std::transform(self.begin(), self.end(), self.begin(), [](unsigned char c) { return std::toupper(c); });
        std::vector<std::string> args{"C:\\GAMES\\" + self};
        for (int i = 3; i < argc; ++i)
            args.push_back(argv[i]);
        return Spawn(argv[2], args);
    }
    if (mode == "game" && argc >= 4) {
        prctl(PR_SET_NAME, "renamed", 0, 0, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[2])));
        printf("game %d done\n", static_cast<int>(getpid()));
        fflush(stdout);
        return std::atoi(argv[3]);
    }
    return 100;
}
