// Test helper: a DOS program's memory block (3 MB, opening with "M") whose
// bytes the test changes in numbered steps. Prints "base=0x<address>" and
// "ready", then runs each file <dir>/1, <dir>/2, ... as it appears and
// answers with <dir>/<n>.done. Commands, one a line, offsets from the block:
//   b <offset> <value>   one byte        w <offset> <value>   16 bits
//   d <offset> <value>   32 bits         s <offset> <text>    zero-ended text
//   quit
// Exits after the given number of seconds (30 by default) in any case.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string dir = argv[1];
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 30;
    const size_t size = 3u << 20;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return 2;
    volatile unsigned char *base = static_cast<unsigned char *>(p);
    base[0] = 'M';
    printf("base=%p\nready\n", p);
    fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (int step = 1; std::chrono::steady_clock::now() < end;) {
        std::ifstream in(dir + "/" + std::to_string(step));
        if (!in) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string cmd;
            unsigned long offset = 0;
            ls >> cmd >> offset;
            if (cmd == "quit")
                return 0;
            if (offset + 256 > size)
                continue;
            if (cmd == "s") {
                std::string text;
                std::getline(ls, text);
                if (!text.empty() && text[0] == ' ')
                    text.erase(0, 1);
                for (size_t i = 0; i <= text.size(); ++i)
                    base[offset + i] = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
                continue;
            }
            long long value = 0;
            ls >> value;
            const int width = cmd == "b" ? 1 : cmd == "w" ? 2 : cmd == "d" ? 4 : 0;
            for (int i = 0; i < width; ++i)
                base[offset + i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
        }
        std::ofstream(dir + "/" + std::to_string(step) + ".done") << "ok\n";
        ++step;
    }
    return 0;
}
