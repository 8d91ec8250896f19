#include "foundation/KEZProcessWatcher.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <algorithm>
#include <chrono>
#include <map>
#include <thread>
#include <mutex>
#include <stdexcept>

using namespace zul;

namespace {

std::string Helper(const char *name)
{
    return std::string(ZUL_TEST_HELPER_DIR) + "/" + name;
}

// What the events and steps saw, in order, across the two threads.
struct TJournal {
    std::mutex Lock;
    std::vector<std::string> Events;
    std::map<std::string, uint64_t> Addr;
    bool Ready = false;

    void Add(const std::string &e)
    {
        std::lock_guard lock(Lock);
        Events.push_back(e);
    }
    // One line of the memory helper: "name=0x<address>" or "ready".
    void Take(const std::string &line)
    {
        std::lock_guard lock(Lock);
        auto eq = line.find('=');
        if (eq != std::string::npos)
            Addr[line.substr(0, eq)] = std::stoull(line.substr(eq + 1), nullptr, 16);
        Ready = Ready || line == "ready";
    }
};

// Reads the memory helper's layout once it is known, then ends the process.
// Inspection goes on until the end has been seen, which may take a few
// rounds after the kill.
class TLayoutReader : public TKEZProcessInspector {
public:
    using TKEZProcessInspector::TKEZProcessInspector;
    static inline TJournal *Journal = nullptr;
    bool Done = false;

protected:
    void Inspect() override
    {
        if (Done)
            return;
        std::map<std::string, uint64_t> addr;
        {
            std::lock_guard lock(Journal->Lock);
            if (!Journal->Ready)
                return;
            addr = Journal->Addr;
        }
        if (ReadWord(addr["bytes"]) != 0x3412 || ReadByte(addr["bytes"] + 2) != 0xAB ||
            ReadString(addr["short"], 1) != "Hello" || ReadByte(addr["hole"]) != 0 || ReadWord(addr["hole"] - 1) != 0)
            Journal->Add("wrong values");
        else
            Journal->Add("read");
        Done = true;
        DataChanged = true;
    }
    void DataUpdated() override
    {
        Journal->Add("updated");
        TerminateProcessHandle(ProcessHandle());
    }
};

class TThrowingInspector : public TKEZProcessInspector {
public:
    using TKEZProcessInspector::TKEZProcessInspector;
    static inline TJournal *Journal = nullptr;

protected:
    void Inspect() override
    {
        Journal->Add("inspect");
        throw std::runtime_error("bad read");
    }
};

void Watch(TKEZProcessInspector *sender, TJournal &j, void *object)
{
    EXPECT_EQ(sender->_Object(), object);
    sender->OnProcessAttached = [&j](TKEZProcessInspector *s) { j.Add(s->ProcessID() ? "attached" : "no id"); };
    sender->OnProcessDetached = [&j](TKEZProcessInspector *) { j.Add("detached"); };
    sender->OnProcessEnded = [&j](TKEZProcessInspector *) { j.Add("ended"); };
}

} // namespace

TEST(ProcessInspector, InspectsTheRunningProcessUntilItEnds)
{
    TJournal j;
    TLayoutReader::Journal = &j;
    int object = 0;
    bool ok = TKEZProcessInspector::Open<TLayoutReader>(
        5, Helper("zul_memory_helper"), {"30"}, &object,
        [&](TKEZProcessInspector *s) {
            j.Add("started");
            Watch(s, j, &object);
        },
        true, "", true,
        [&](const std::string &line, void *obj) {
            EXPECT_NE(obj, nullptr);
            j.Take(line);
        },
        false, false);
    EXPECT_TRUE(ok);
    // The end may be seen before or after the polling thread lets go.
    ASSERT_EQ(j.Events.size(), 6u);
    EXPECT_EQ((std::vector<std::string>(j.Events.begin(), j.Events.begin() + 4)),
              (std::vector<std::string>{"started", "attached", "read", "updated"}));
    std::vector<std::string> tail(j.Events.begin() + 4, j.Events.end());
    std::sort(tail.begin(), tail.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"detached", "ended"}));
}

TEST(ProcessInspector, WatchesTheProcessALauncherStarts)
{
    // The launcher under a name of this test's own: the follower is found by
    // name, and other tests start the helper at the same time.
    zul::test::TTempDir dir("zul-launcher");
    std::string launcher = dir / ("zul_launch_helper_" + std::to_string(getpid()));
    std::filesystem::copy_file(Helper("zul_launch_helper"), launcher);

    TJournal j;
    TLayoutReader::Journal = &j;
    uint32_t launched = 0, watched = 0;
    bool ok = TKEZProcessInspector::Open<TLayoutReader>(
        5, launcher, {"alias", Helper("zul_memory_helper"), "30"}, nullptr,
        [&](TKEZProcessInspector *s) {
            j.Add("started");
            Watch(s, j, nullptr);
            watched = s->ProcessID();
        },
        true, "", true,
        [&](const std::string &line, void *) {
            if (line.rfind("launched ", 0) == 0)
                launched = static_cast<uint32_t>(std::stoul(line.substr(9)));
            j.Take(line);
        },
        false, true);
    EXPECT_TRUE(ok);
    EXPECT_NE(launched, 0u);
    EXPECT_EQ(watched, launched);
    ASSERT_GE(j.Events.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(j.Events.begin(), j.Events.begin() + 4)),
              (std::vector<std::string>{"started", "attached", "read", "updated"}));
}

TEST(ProcessInspector, FailingInspectStopsThePollingOnly)
{
    TJournal j;
    TThrowingInspector::Journal = &j;
    bool ok = TKEZProcessInspector::Open<TThrowingInspector>(
        5, Helper("zul_print_helper"), {"sleep", "30000", "exit", "2"}, nullptr,
        [&](TKEZProcessInspector *s) {
            j.Add("started");
            Watch(s, j, nullptr);
            // The process runs on after the polling stopped; it is ended here.
            s->OnProcessDetached = [&j](TKEZProcessInspector *s) {
                j.Add("detached");
                TerminateProcessHandle(s->ProcessHandle());
            };
        },
        true, "", false, nullptr, false, false);
    EXPECT_TRUE(ok);
    // Detached comes at once; the run still waits for the process's end.
    EXPECT_EQ(j.Events, (std::vector<std::string>{"started", "attached", "inspect", "detached", "ended"}));
}

TEST(ProcessInspector, EventsWiredWhenStartedFireForAShortRun)
{
    // The process ends at once, while the started handler still wires the
    // other events: its end is announced all the same.
    TJournal j;
    TLayoutReader::Journal = &j;
    bool ok = TKEZProcessInspector::Open<TLayoutReader>(
        5, Helper("zul_print_helper"), {"exit", "0"}, nullptr,
        [&](TKEZProcessInspector *s) {
            j.Add("started");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            Watch(s, j, nullptr);
        },
        true, "", false, nullptr, false, false);
    EXPECT_TRUE(ok);
    ASSERT_FALSE(j.Events.empty());
    EXPECT_EQ(j.Events.front(), "started");
    EXPECT_NE(std::find(j.Events.begin(), j.Events.end(), "ended"), j.Events.end());
}

TEST(ProcessInspector, ProcessThatCannotStartFiresNoEvent)
{
    TJournal j;
    TThrowingInspector::Journal = &j;
    EXPECT_FALSE(TKEZProcessInspector::Open<TThrowingInspector>(
        5, Helper("no_such_program"), {}, nullptr, [&](TKEZProcessInspector *) { j.Add("started"); }, true, "",
        false, nullptr, false, false));
    EXPECT_TRUE(j.Events.empty());
}
