/*
 * Checks how work is handed from worker threads to the GUI thread and how thread objects end. A
 * TestGUIPump makes the test's own thread the GUI thread; Synchronize called elsewhere queues its
 * work there and blocks until it has run or been dropped. The tests therefore keep pumping while a
 * worker is busy, and use promises, futures and joins to fix the order of steps.
 */
#include "foundation/KEZThreadClasses.h"

#include "tests/support/gui_pump.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <vector>

using namespace zul;
using zul::test::TestGUIPump;

TEST(Synchronize, RunsOnTheGUIThreadAndWaits)
{
    TestGUIPump pump;
    const auto gui = std::this_thread::get_id();
    std::thread::id ranOn;
    auto worker = std::async(std::launch::async, [&] {
        const bool ran = Synchronize([&] { ranOn = std::this_thread::get_id(); });
        return ran && ranOn == gui; // the work has finished when Synchronize returns
    });
    // The future is only polled. Blocking on it would stop the pump, and the worker would wait for
    // its queued work for ever.
    ASSERT_TRUE(pump.PumpUntil([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(worker.get());

    // On the GUI thread itself it runs at once.
    bool direct = false;
    EXPECT_TRUE(Synchronize([&] { direct = true; }));
    EXPECT_TRUE(direct);
    // Nothing was queued for the direct call.
    EXPECT_EQ(pump.Posted(), 0u);
}

TEST(Synchronize, AnExceptionReachesTheCaller)
{
    TestGUIPump pump;
    auto worker = std::async(std::launch::async, [] {
        try {
            Synchronize([] { throw std::runtime_error("no such room"); });
        } catch (const std::runtime_error &e) {
            return std::string(e.what());
        }
        return std::string("nothing raised");
    });
    ASSERT_TRUE(pump.PumpUntil([&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(worker.get(), "no such room");
}

TEST(Synchronize, WithoutAGUIThreadRunsOnTheCaller)
{
    std::thread::id ranOn;
    std::thread t([&] { EXPECT_TRUE(Synchronize([&] { ranOn = std::this_thread::get_id(); })); });
    // The id has to be taken before the join, after which the thread object no longer has one.
    const auto worker = t.get_id();
    t.join();
    EXPECT_EQ(ranOn, worker);
}

// Work waiting for the GUI thread is dropped, not run, when it is cancelled
// or the invoker goes; the caller learns it from the result.
TEST(Synchronize, WaitingWorkIsDroppedByCancelOrANewInvoker)
{
    for (const bool byCancel : {true, false}) {
        SCOPED_TRACE(byCancel ? "cancel" : "invoker removed");
        // Held by pointer so that the second round can destroy it while work is waiting.
        auto pump = std::make_unique<TestGUIPump>();
        TKEZSyncCancel cancel;
        bool ran = false;
        auto worker = std::async(std::launch::async, [&] { return Synchronize([&] { ran = true; }, &cancel); });
        // Makes sure the work is already queued, so that the cancel or the removal meets waiting
        // work and not a call still to come.
        ASSERT_TRUE(pump->WaitForPosted(1));
        if (byCancel)
            cancel.Cancel();
        else
            pump.reset();
        EXPECT_FALSE(worker.get());
        // After a cancel the pump still exists; running what is pending shows that the dropped
        // work is not executed late.
        if (pump)
            pump->RunPending();
        EXPECT_FALSE(ran);
        EXPECT_EQ(cancel.Cancelled(), byCancel);
        if (byCancel) { // later calls are refused at once
            std::thread t([&] { EXPECT_FALSE(Synchronize([&] { ran = true; }, &cancel)); });
            t.join();
            EXPECT_FALSE(ran);
        }
    }
}

TEST(ObjectProcThread, DestructionWaitsForTheMethod)
{
    std::promise<void> entered, release;
    std::atomic<bool> done{false};
    std::thread releaser;
    {
        TKEZObjectProcThread thread([&] {
            entered.set_value();
            release.get_future().wait();
            done = true;
        });
        entered.get_future().wait();
        // This thread is about to block in the destructor, so another one must release the method.
        // If the destructor did not wait, done could still be false below.
        releaser = std::thread([&] { release.set_value(); });
    }
    EXPECT_TRUE(done);
    releaser.join();
}

TEST(ObjectProcThread, SuspendedRunsOnlyAfterStart)
{
    std::atomic<int> runs{0};
    TKEZObjectProcThread thread([&] { ++runs; }, true);
    EXPECT_FALSE(thread.Finished());
    thread.Start();
    // The second Start has no effect; the method runs once.
    thread.Start();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
    EXPECT_EQ(runs.load(), 1);
}

// Threads that free themselves are still joined at shut-down; the GUI
// thread waiting for them runs their Synchronize calls, so waiting does not
// dead-lock even without pumping.
TEST(ObjectProcThread, SelfFreeingThreadsAreFreedAndJoinedAtShutDown)
{
    TestGUIPump pump;
    const auto gui = std::this_thread::get_id();
    constexpr int kThreads = 4;
    std::vector<std::weak_ptr<int>> owned;
    std::atomic<int> onGUI{0};
    for (int i = 0; i < kThreads; ++i) {
        // After this round of the loop only the copy inside the method keeps the token alive, so
        // an expired token proves that the method was destroyed.
        auto token = std::make_shared<int>(i);
        owned.push_back(token);
        // The last argument makes the object free itself, which is why nothing here keeps or
        // deletes the pointer.
        new TKEZObjectProcThread(
            [token, &onGUI, gui] {
                Synchronize([&] {
                    if (std::this_thread::get_id() == gui)
                        ++onGUI;
                });
            },
            false, true);
    }
    WaitForObjectProcThreads();
    EXPECT_EQ(onGUI.load(), kThreads);
    for (const auto &w : owned)
        EXPECT_TRUE(w.expired()); // each thread object, and the method it held, is gone
}

TEST(ObjectProcThread, AnExceptionFromTheMethodIsLogged)
{
    std::vector<std::string> lines;
    std::mutex lock;
    SetUnhandledErrorLog([&](const std::string &line) {
        std::lock_guard<std::mutex> l(lock);
        lines.push_back(line);
    });
    {
        TKEZObjectProcThread thread([] { throw std::runtime_error("upload failed"); });
        thread.WaitFor();
        EXPECT_TRUE(thread.Finished());
    }
    // The handler refers to local variables and must be removed before they go. The thread object
    // is already destroyed, so the lines can be read without the lock.
    SetUnhandledErrorLog(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("upload failed"), std::string::npos) << lines[0];
}
