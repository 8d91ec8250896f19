// Test helper: writes known console output. Each argument is a step:
//   crlf | mixed | split | zero | cp1252 | stderr   fixed output patterns
//   flood <bytes>     that many bytes of text in lines of 100
//   echo <word>       the word and LF
//   cwd               the working folder and LF
//   fds               the number of open descriptors above 2 and LF
//   sleep <ms>        waits
//   exit <code>       exits with that code
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <thread>
#include <unistd.h>

static void Out(const char *s, size_t n)
{
    fwrite(s, 1, n, stdout);
    fflush(stdout);
}

static void Out(const std::string &s)
{
    Out(s.data(), s.size());
}

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        std::string arg = i + 1 < argc ? argv[i + 1] : "";
        if (step == "crlf") {
            Out("a\r\nb");
        } else if (step == "mixed") {
            Out("one\ntwo\r\nthree\rfour\r\n\r\nfive\r");
        } else if (step == "split") {
            Out("x\r");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Out("\ny\n");
        } else if (step == "zero") {
            Out("ab\0cd\n", 6);
        } else if (step == "cp1252") {
            Out("caf\xE9\n");
        } else if (step == "stderr") {
            Out("out\n");
            fputs("err\n", stderr);
            fflush(stderr);
        } else if (step == "flood") {
            long left = std::atol(arg.c_str());
            std::string line(99, 'x');
            line += '\n';
            for (; left > 0; left -= 100)
                Out(line);
            ++i;
        } else if (step == "echo") {
            Out(arg + "\n");
            ++i;
        } else if (step == "cwd") {
            char buf[4096];
            Out(std::string(getcwd(buf, sizeof buf) ? buf : "?") + "\n");
        } else if (step == "fds") {
            int count = 0;
            if (DIR *d = opendir("/proc/self/fd")) {
                while (dirent *e = readdir(d))
                    if (e->d_name[0] != '.' && std::atoi(e->d_name) > 2 && std::atoi(e->d_name) != dirfd(d))
                        ++count;
                closedir(d);
            }
            Out(std::to_string(count) + "\n");
        } else if (step == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(arg.c_str())));
            ++i;
        } else if (step == "exit") {
            return std::atoi(arg.c_str());
        } else {
            fprintf(stderr, "unknown step %s\n", step.c_str());
            return 100;
        }
    }
    return 0;
}
