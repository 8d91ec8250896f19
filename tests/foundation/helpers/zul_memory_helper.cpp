// Test helper: lays out known bytes and strings in its memory, prints
// "name=0x<address>" for each and then "ready", and waits to be killed (at
// most the given number of seconds, 30 by default).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

static volatile unsigned char gBytes[4] = {0x12, 0x34, 0xAB, 0xCD};
static char gShort[] = "Hello";
static char gCp1252[] = "caf\xE9";
static char gLong[301];

static void Report(const char *name, const volatile void *addr)
{
    printf("%s=%p\n", name, const_cast<void *>(addr));
}

// Two pages of which the second is unmapped again; returns the first.
static char *PageBeforeHole(size_t page)
{
    void *p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        exit(2);
    char *base = static_cast<char *>(p);
    munmap(base + page, page);
    return base;
}

int main(int argc, char **argv)
{
    int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    memset(gLong, 'L', 300);
    gLong[300] = '\0';

    // "EDGE" and its zero byte fill the last five bytes before the hole.
    char *edge = PageBeforeHole(page) + page - 5;
    memcpy(edge, "EDGE", 5);
    // Ten bytes without a zero byte run into the hole.
    char *open = PageBeforeHole(page) + page - 10;
    memset(open, 'Q', 10);

    Report("bytes", gBytes);
    Report("short", gShort);
    Report("cp1252", gCp1252);
    Report("long", gLong);
    Report("edge", edge);
    Report("open", open);
    Report("hole", edge + 5);
    printf("ready\n");
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
