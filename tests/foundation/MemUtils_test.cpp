/*
 * Reads the memory of a live helper process and checks byte reads, string reads and the test for a
 * running process. The fixture runs the helper on a thread of its own and collects the addresses
 * it prints, and the tests begin once it has reported "ready". The output handlers and the test
 * share the fixture's fields under FLock.
 */
#include "foundation/KEZProcess.h"
#include "foundation/MemUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using namespace zul;

namespace {

// Runs the memory layout helper and collects the addresses it reports.
class MemoryHelper : public ::testing::Test {
protected:
    // RunProcess returns only when the helper has ended, hence the extra thread. SetUp waits until
    // the helper is ready or gone, for at most 20 seconds.
    void SetUp() override
    {
        FRunner = std::thread([this] {
            RunProcess(
                std::string(ZUL_TEST_HELPER_DIR) + "/zul_memory_helper", {"30"},
                [this](void *, uint32_t pid, uint32_t, TProcessHandle h) {
                    std::lock_guard lock(FLock);
                    FPid = pid;
                    FHandle = h;
                },
                nullptr, nullptr, "", true,
                [this](const std::string &line, void *) {
                    std::lock_guard lock(FLock);
                    // Address lines have the form name=hex, so "bytes=1000" is stored as 4096.
                    // Lines without '=' are only compared with "ready".
                    auto eq = line.find('=');
                    if (eq != std::string::npos)
                        FAddr[line.substr(0, eq)] = std::stoull(line.substr(eq + 1), nullptr, 16);
                    FReady = FReady || line == "ready";
                    FChanged.notify_all();
                },
                false, false);
            std::lock_guard lock(FLock);
            // Set after RunProcess returns, so a helper that dies early wakes SetUp at once; the
            // check of FReady then fails the test.
            FEnded = true;
            FChanged.notify_all();
        });
        std::unique_lock lock(FLock);
        ASSERT_TRUE(FChanged.wait_for(lock, std::chrono::seconds(20), [this] { return FReady || FEnded; }));
        ASSERT_TRUE(FReady);
    }

    // Runs even when SetUp failed. The lock must be released before the join, because the runner
    // needs it to set FEnded and both would wait for each other.
    void TearDown() override
    {
        {
            std::lock_guard lock(FLock);
            if (FHandle != kNoProcessHandle && !FEnded)
                TerminateProcessHandle(FHandle);
        }
        // A test may have joined the thread itself. Destroying one that is still joinable would
        // end the whole program.
        if (FRunner.joinable())
            FRunner.join();
    }

    uint64_t Addr(const std::string &name) { return FAddr.at(name); }

    std::thread FRunner;
    std::mutex FLock;
    std::condition_variable FChanged;
    std::map<std::string, uint64_t> FAddr;
    uint32_t FPid = 0;
    TProcessHandle FHandle = kNoProcessHandle;
    bool FReady = false;
    bool FEnded = false;
};

} // namespace

TEST_F(MemoryHelper, ReadsBytesOnlyWhenAllOfThemAreReadable)
{
    TProcessMemory mem;
    ASSERT_TRUE(OpenProcessMemory(FPid, mem, true));
    unsigned char buf[8] = {};
    size_t got = 0;
    EXPECT_TRUE(ReadProcessBytes(mem, Addr("bytes"), buf, 4, got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buf[0], 0x12);
    EXPECT_EQ(buf[3], 0xCD);

    // Three bytes before the hole are readable, the fourth is not.
    EXPECT_FALSE(ReadProcessBytes(mem, Addr("hole") - 3, buf, 4, got));
    // A short read returns false but still reports how many bytes came before the hole.
    EXPECT_EQ(got, 3u);
    EXPECT_FALSE(ReadProcessBytes(mem, Addr("hole"), buf, 1, got));
    EXPECT_EQ(got, 0u);
    CloseProcessMemory(mem);
    EXPECT_FALSE(mem.IsOpen());
    EXPECT_FALSE(ReadProcessBytes(mem, Addr("bytes"), buf, 4, got));
}

TEST_F(MemoryHelper, ReadsZeroTerminatedStrings)
{
    TProcessMemory mem;
    ASSERT_TRUE(OpenProcessMemory(FPid, mem, true));
    // 300 characters do not fit into one chunk but do into two, so the same address serves both
    // sides of the limit.
    const std::string longText(300, 'L');
    struct Case {
        const char *what;
        uint64_t address;
        int maxChunks;
        // Expected text in UTF-8. Reaching the chunk limit gives an empty text, while running into
        // unmapped memory gives what was read up to there. The single byte for the accented e
        // comes back as C3 A9.
        std::string text;
    } cases[] = {
        {"short", Addr("short"), 1, "Hello"},
        {"single-byte text", Addr("cp1252"), 1, "caf\xC3\xA9"},
        {"longer than the chunk limit", Addr("long"), 1, ""},
        {"within two chunks", Addr("long"), 2, longText},
        {"no chunk limit", Addr("long"), 0, longText},
        {"ends just before unmapped memory", Addr("edge"), 1, "EDGE"},
        {"runs into unmapped memory", Addr("open"), 0, "QQQQQQQQQQ"},
        {"unmapped", Addr("hole"), 0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReadProcessString(mem, c.address, c.maxChunks), c.text) << c.what;
    CloseProcessMemory(mem);
}

TEST_F(MemoryHelper, StillRunningUntilTheProcessEnds)
{
    EXPECT_TRUE(ProcessStillRunning(FPid, 10));
    TProcessMemory mem;
    ASSERT_TRUE(OpenProcessMemory(FPid, mem, false));
    EXPECT_TRUE(ProcessStillRunning(mem, 10));
    {
        std::lock_guard lock(FLock);
        TerminateProcessHandle(FHandle);
    }
    // The longer wait gives the helper time to end after the call above.
    EXPECT_FALSE(ProcessStillRunning(mem, 5000));
    unsigned char b;
    size_t got;
    EXPECT_FALSE(ReadProcessBytes(mem, Addr("bytes"), &b, 1, got));
    CloseProcessMemory(mem);
    // Joined first, so RunProcess has returned and is done with the process before its pid is
    // looked up.
    FRunner.join();
    EXPECT_FALSE(ProcessStillRunning(FPid, 10));
}

TEST(ProcessMemory, ProcessThatDoesNotExistCannotBeOpened)
{
    TProcessMemory mem;
    EXPECT_FALSE(OpenProcessMemory(0, mem, true));
    // Far above the highest pid Linux hands out, so no process can have it by chance.
    EXPECT_FALSE(OpenProcessMemory(0x7FFFFFF0u, mem, true));
    EXPECT_FALSE(mem.IsOpen());
    EXPECT_FALSE(ProcessStillRunning(0, 10));
    EXPECT_FALSE(ProcessStillRunning(0x7FFFFFF0u, 10));
    // Reading through memory that was never opened gives an empty text, not an error.
    EXPECT_EQ(ReadProcessString(mem, 0x1000, 0), "");
}
