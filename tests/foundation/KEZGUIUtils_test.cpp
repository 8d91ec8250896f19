#include "foundation/KEZGUIUtils.h"

#include "tests/support/gui_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zul;
using zul::test::TestGUIPump;

namespace {

// What happened to the test's events, in order, from every thread.
class Journal {
public:
    void Add(const std::string &line)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FLines.push_back(line);
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FLines;
    }
    bool Has(const std::string &line) const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return std::find(FLines.begin(), FLines.end(), line) != FLines.end();
    }

private:
    mutable std::mutex FLock;
    std::vector<std::string> FLines;
};

// An event that notes when its handler runs (and on which thread) and when
// it is freed.
class NoteEvent : public TKEZGUIEvent {
public:
    NoteEvent(Journal &journal, std::string name, std::function<void()> extra = {})
        : TKEZGUIEvent([](TKEZGUIEvent &e) { static_cast<NoteEvent &>(e).Run(); }), FJournal(journal),
          FName(std::move(name)), FExtra(std::move(extra))
    {
    }
    ~NoteEvent() override { FJournal.Add("free " + FName); }

private:
    void Run()
    {
        FJournal.Add((IsGUIThread() ? "run " : "run off the GUI thread ") + FName);
        if (FExtra)
            FExtra();
    }
    Journal &FJournal;
    std::string FName;
    std::function<void()> FExtra;
};

std::unique_ptr<TKEZGUIEvent> Note(Journal &j, const std::string &name, std::function<void()> extra = {})
{
    return std::make_unique<NoteEvent>(j, name, std::move(extra));
}

class GUIQueueTest : public ::testing::Test {
protected:
    void SetUp() override { CreateGUIEventQueue(); }
    void TearDown() override
    {
        DestroyGUIEventQueue();
        SetUnhandledErrorLog(nullptr);
    }
    TestGUIPump FPump;
    Journal FJournal;
};

void OnOtherThread(const std::function<void()> &f)
{
    std::thread t(f);
    t.join();
}

} // namespace

// Events from two producers run in the order of their Add calls, on the GUI
// thread, each freed before the next handler starts; an event queued by a
// handler runs after those already waiting.
TEST_F(GUIQueueTest, DeliversInAddOrderOneAtATimeOnTheGUIThread)
{
    Journal &j = FJournal;
    OnOtherThread([&] {
        QueueGUIEvent(Note(j, "e1", [&] { QueueGUIEvent(Note(j, "e4")); }));
    });
    OnOtherThread([&] { QueueGUIEvent(Note(j, "e2")); });
    OnOtherThread([&] { QueueGUIEvent(Note(j, "e3")); });
    ASSERT_TRUE(FPump.PumpUntil([&] { return j.Has("free e4"); }));
    EXPECT_EQ(j.Lines(), (std::vector<std::string>{"run e1", "free e1", "run e2", "free e2", "run e3", "free e3",
                                                   "run e4", "free e4"}));
}

TEST_F(GUIQueueTest, WithoutAQueueEventsAreFreedUnhandled)
{
    DestroyGUIEventQueue();
    EXPECT_FALSE(GUIEventQueueExists());
    bool ran = false;
    OnOtherThread([&] {
        QueueGUIEvent(Note(FJournal, "e1"));
        QueueGUIProc([&] { ran = true; });
    });
    EXPECT_EQ(FJournal.Lines(), (std::vector<std::string>{"free e1"})); // freed within the call
    EXPECT_EQ(FPump.RunPending(), 0u);
    EXPECT_FALSE(ran);
}

// The hook runs on the producer's thread; a refused event is freed before
// Add returns and never reaches the GUI thread.
TEST_F(GUIQueueTest, VetoHookRefusesAndFreesAtOnce)
{
    std::atomic<bool> allow{false};
    std::thread::id hookThread, producer;
    CreateGUIEventQueue().OnQueueEvent = [&](TKEZGUIEventQueue &, bool &doQueue) {
        hookThread = std::this_thread::get_id();
        doQueue = allow.load();
    };
    OnOtherThread([&] {
        producer = std::this_thread::get_id();
        QueueGUIEvent(Note(FJournal, "refused"));
        FJournal.Add("returned");
    });
    EXPECT_EQ(hookThread, producer);
    EXPECT_EQ(FPump.Posted(), 0u);
    allow = true;
    OnOtherThread([&] { QueueGUIEvent(Note(FJournal, "allowed")); });
    ASSERT_TRUE(FPump.PumpUntil([&] { return FJournal.Has("free allowed"); }));
    EXPECT_EQ(FJournal.Lines(), (std::vector<std::string>{"free refused", "returned", "run allowed", "free allowed"}));
}

TEST_F(GUIQueueTest, AThrowingHandlerIsLoggedAndDeliveryGoesOn)
{
    Journal errors;
    SetUnhandledErrorLog([&](const std::string &line) { errors.Add(line); });
    QueueGUIEvent(Note(FJournal, "e1", [] { throw std::runtime_error("room list gone"); }));
    QueueGUIEvent(Note(FJournal, "e2"));
    ASSERT_TRUE(FPump.PumpUntil([&] { return FJournal.Has("free e2"); }));
    EXPECT_EQ(FJournal.Lines(), (std::vector<std::string>{"run e1", "free e1", "run e2", "free e2"}));
    ASSERT_EQ(errors.Lines().size(), 1u);
    EXPECT_NE(errors.Lines()[0].find("room list gone"), std::string::npos) << errors.Lines()[0];
}

// The GUI thread shuts the queue down while the queue thread waits for it
// to deliver: no dead-lock, and neither that event nor the next one runs.
TEST_F(GUIQueueTest, ShutDownWhileADeliveryWaitsForTheGUIThread)
{
    QueueGUIEvent(Note(FJournal, "e1"));
    QueueGUIEvent(Note(FJournal, "e2"));
    ASSERT_TRUE(FPump.WaitForPosted(1)); // e1's delivery is waiting for the GUI thread
    DestroyGUIEventQueue();              // on the GUI thread, without pumping
    EXPECT_EQ(FJournal.Lines(), (std::vector<std::string>{"free e1", "free e2"}));
    FPump.RunPending(); // the stale post must not reach the freed event
    EXPECT_EQ(FJournal.Lines().size(), 2u);
}

// Shut-down from another thread while a handler runs: the handler finishes,
// the events behind it are freed without running.
TEST_F(GUIQueueTest, ShutDownFromAWorkerWaitsForTheRunningHandler)
{
    std::thread closer;
    QueueGUIEvent(Note(FJournal, "e1", [&] {
        closer = std::thread([] { DestroyGUIEventQueue(); });
        while (GUIEventQueueExists()) // the global reference goes first
            std::this_thread::yield();
        FJournal.Add("e1 done");
    }));
    QueueGUIEvent(Note(FJournal, "e2"));
    ASSERT_TRUE(FPump.PumpUntil([&] { return FJournal.Has("e1 done"); }));
    closer.join();
    FPump.RunPending();
    EXPECT_EQ(FJournal.Lines(), (std::vector<std::string>{"run e1", "e1 done", "free e1", "free e2"}));
}

TEST_F(GUIQueueTest, ProcAndObjectEvents)
{
    auto room = std::make_shared<std::string>("room 42");
    std::string seen;
    bool procOnGUI = false;
    OnOtherThread([&] {
        QueueGUIProc([&] { procOnGUI = IsGUIThread(); });
        QueueGUIEvent(std::make_unique<TKEZGUIObjectEvent>(
            [&](TKEZGUIEvent &e) { seen = *static_cast<TKEZGUIObjectEvent &>(e).Obj<std::string>(); }, room));
    });
    ASSERT_TRUE(FPump.PumpUntil([&] { return room.use_count() == 1; })); // the event is freed
    EXPECT_TRUE(procOnGUI);
    EXPECT_EQ(seen, "room 42");
}
