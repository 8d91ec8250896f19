/*
 * Runs two background workers against a GUI queue that the test pumps by hand: a processor that
 * passes queued documents to an upload callback, and a thread that counts idle time and then calls
 * OnTimeout. Callbacks may run beside the test, so results come back through event logs and
 * atomics, and the tests wait for a condition before comparing. Whatever a callback captures by
 * reference is declared before the worker, which is destroyed first and so cannot reach dead
 * locals.
 */
#include "service/clienttypes_workers.h"

#include "foundation/KEZData.h"
#include "tests/support/eventlog.h"
#include "tests/support/gui_pump.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <deque>
#include <filesystem>

using namespace zul;
using zul::test::TestGUIPump;
using zul::test::TEventLog;
using zul::test::TTempFolder;
using zul::test::WaitUntil;

namespace {

// Game drivers come from the launcher; here only their identity matters, so
// a driver is an owned tag seen through the driver pointer type (never
// dereferenced).
std::shared_ptr<TZULGameDriver> Driver(int tag)
{
    // The aliasing constructor of shared_ptr shares ownership of the int but hands out the cast
    // pointer, so the last copy to go deletes an int and no TZULGameDriver destructor is needed.
    auto owner = std::make_shared<int>(tag);
    return std::shared_ptr<TZULGameDriver>(owner, reinterpret_cast<TZULGameDriver *>(owner.get()));
}
int DriverTag(const std::shared_ptr<TZULGameDriver> &d)
{
    return *reinterpret_cast<int *>(d.get());
}

std::unique_ptr<TKEZData> Doc(const std::string &name)
{
    auto d = std::make_unique<TKEZData>();
    d->SetStringValue("Name", name);
    return d;
}

TEST(GameDataProcessor, UploadsNewestFirstEachWithItsOwnDriver)
{
    TEventLog log;
    // The expected order needs all three documents queued before a pass begins; a pass that
    // started right after the first AddData would log first@1 ahead of the others.
    TZULGameDataProcessor p(
        [&](TZULGameDataProcessor &, const std::shared_ptr<TZULGameDriver> &driver, TKEZData &data) {
            log.Add(data.GetStringValue("Name") + "@" + std::to_string(DriverTag(driver)));
            return true;
        },
        300);
    p.AddData(Driver(1), Doc("first"));
    p.AddData(Driver(2), Doc("second"));
    p.AddData(Driver(3), Doc("third"));
    p.AddData(Driver(4), nullptr);  // ignored
    ASSERT_TRUE(log.WaitFor([](const auto &v) { return v.size() == 3; }));
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"third@3", "second@2", "first@1"}));

    // A later document goes in a later pass.
    p.AddData(Driver(5), Doc("fourth"));
    EXPECT_TRUE(log.WaitForEvent("fourth@5"));
}

TEST(GameDataProcessor, UnsentDocumentsAreKeptAndSentOnceTheServiceAnswers)
{
    // keepFolder: the user's folder, or none (kept in memory); throwInstead:
    // the failure is an exception rather than a refusal.
    for (const bool onDisk : {false, true}) {
        for (const bool throwInstead : {false, true}) {
            SCOPED_TRACE(std::string(onDisk ? "on disk" : "in memory") + (throwInstead ? ", thrown" : ", refused"));
            TTempFolder dir;
            TEventLog log;
            std::atomic<bool> online{false};
            TZULGameDataProcessor p(
                [&](TZULGameDataProcessor &, const std::shared_ptr<TZULGameDriver> &, TKEZData &data) {
                    const std::string name = data.GetStringValue("Name");
                    if (!online) {
                        // The mark keeps failed attempts in the log but apart from successes, so
                        // sent() below can filter them by their last character.
                        log.Add(name + "!");
                        if (throwInstead)
                            throw std::runtime_error("upload failed");
                        return false;
                    }
                    log.Add(name);
                    return true;
                },
                50, 100000);
            if (onDisk)
                p.SetKeepFolder(dir.File("stats"));
            p.AddData(Driver(1), Doc("a"));
            p.AddData(Driver(1), Doc("b"));
            // Both must have failed before the service comes back; otherwise a or b could go out
            // at the first try and the keeping would go untested.
            ASSERT_TRUE(WaitUntil([&] { return p.KeptCount() == 2; }));
            // The retry is far off: the next successful upload brings the
            // kept ones along.
            online = true;
            p.AddData(Driver(1), Doc("c"));
            // A pass stops at its first failure: what comes after it is kept
            // untried.
            auto sent = [&] {
                std::vector<std::string> names;
                for (const std::string &e : log.Events())
                    if (!e.ends_with("!"))
                        names.push_back(e);
                std::sort(names.begin(), names.end());
                return names;
            };
            // Waiting for at least three lets a document sent twice end the wait and show up in
            // the comparison, as in a, b, b, c.
            ASSERT_TRUE(WaitUntil([&] { return sent().size() >= 3; }));
            EXPECT_EQ(sent(), (std::vector<std::string>{"a", "b", "c"}));
            EXPECT_TRUE(WaitUntil([&] { return p.KeptCount() == 0; }));
        }
    }
}

TEST(GameDataProcessor, KeptDocumentsOutlastARestartAndStayBounded)
{
    TTempFolder dir;
    const std::string folder = dir.File("users/7/stats");
    std::atomic<int> sent{0};
    std::atomic<bool> online{false};
    auto upload = [&](TZULGameDataProcessor &, const std::shared_ptr<TZULGameDriver> &, TKEZData &data) {
        // An empty name counts as a failure, so a file read back without its content would not add
        // to sent.
        if (!online || data.GetStringValue("Name").empty())
            return false;
        ++sent;
        return true;
    };
    {
        TZULGameDataProcessor p(upload, 20, 100000);
        p.SetKeepFolder(folder);
        // Five more than the limit are offered while offline, so the surplus has to be dropped for
        // the count to settle at kMaxKeptGameStats. Which ones are dropped is not checked.
        for (int i = 0; i < kMaxKeptGameStats + 5; ++i)
            p.AddData(Driver(1), Doc("d" + std::to_string(i)));
        ASSERT_TRUE(WaitUntil([&] { return p.KeptCount() == static_cast<size_t>(kMaxKeptGameStats); }));
    }
    size_t files = 0, temporary = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        ++files;
        temporary += entry.path().extension() != ".json";
    }
    EXPECT_EQ(files, static_cast<size_t>(kMaxKeptGameStats));
    EXPECT_EQ(temporary, 0u) << "each file is written whole, then named";

    // The next run, once logged in as the same user, sends them at once.
    online = true;
    // Nothing is added to this processor: giving it the folder is enough to make it load and send
    // what the earlier one left.
    TZULGameDataProcessor again(upload, 20, 100000);
    again.SetKeepFolder(folder);
    ASSERT_TRUE(WaitUntil([&] { return sent == kMaxKeptGameStats; }));
    EXPECT_TRUE(WaitUntil([&] { return again.KeptCount() == 0; }));
}

TEST(GameDataProcessor, StoppingWhileAnUploadWaitsOnTheGUIThreadDoesNotHang)
{
    TestGUIPump gui;
    // synchronized starts as true, so the EXPECT_FALSE below passes only if Synchronize really
    // returned false.
    std::atomic<bool> inUpload{false}, ranOnGUI{false}, synchronized{true};
    std::atomic<int> uploads{0};
    auto p = std::make_unique<TZULGameDataProcessor>(
        [&](TZULGameDataProcessor &self, const std::shared_ptr<TZULGameDriver> &, TKEZData &) {
            ++uploads;
            inUpload = true;
            synchronized = self.Synchronize([&] { ranOnGUI = true; });
            return true;
        },
        20);
    p->AddData(Driver(1), Doc("a"));
    p->AddData(Driver(1), Doc("b"));
    // Together the two conditions mean that the worker is inside the upload and its job is queued,
    // the state the destructor has to cope with.
    ASSERT_TRUE(WaitUntil([&] { return inUpload && gui.Posted() == 1; }));
    p->AddData(Driver(1), Doc("late"));  // arrives while stopping: freed unsent

    // This thread plays the GUI thread, so nobody can run the job while it sits in the destructor.
    // Synchronize has to give up and return false, or the two threads would wait for each other
    // for ever. A total of one upload shows that the other queued document was not tried either.
    p.reset();  // the GUI thread never got to the job
    EXPECT_FALSE(synchronized);
    EXPECT_EQ(uploads, 1);
    gui.RunPending();  // the request left behind does nothing
    EXPECT_FALSE(ranOnGUI);
}

TEST(GameDataProcessor, UploadWaitsForItsJobOnTheGUIThread)
{
    TestGUIPump gui;
    TEventLog log;
    TZULGameDataProcessor p(
        [&](TZULGameDataProcessor &self, const std::shared_ptr<TZULGameDriver> &, TKEZData &data) {
            std::string name = data.GetStringValue("Name");
            // The job may capture the local name by reference because the upload stays inside
            // Synchronize while the job runs, as the order "gui a", "done a" confirms.
            bool ran = self.Synchronize([&] { log.Add("gui " + name); });
            log.Add(std::string(ran ? "done " : "dropped ") + name);
            return true;
        },
        20);
    p.AddData(Driver(1), Doc("a"));
    ASSERT_TRUE(gui.PumpUntil([&] { return log.Events().size() == 2; }));
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"gui a", "done a"}));

}

// ---------------------------------------------------------------------------
// Idle time-out
// ---------------------------------------------------------------------------

TEST(ClientIdleTimeoutThread, IdleTimeoutIsSetInMinutesAndKeptInRange)
{
    // The upper limit is the last whole minute that fits an int of milliseconds: 35791 * 60000 is
    // 2147460000, below 2147483647, while 35792 * 60000 would be 2147520000. Negative minutes
    // become 0, which turns the time-out off.
    struct TCase {
        int minutes, ms;
    } cases[] = {
        {30, 1800000}, {0, 0}, {-5, 0}, {1, 60000}, {35791, 35791 * 60000}, {35792, 35791 * 60000}, {INT_MAX, 35791 * 60000},
    };
    TZULClientIdleTimeoutThread t(1000, 600000);
    EXPECT_EQ(t.IdleTimeout(), 600000);
    for (const TCase &c : cases) {
        t.SetIdleTimeout(c.minutes);
        EXPECT_EQ(t.IdleTimeout(), c.ms) << c.minutes;
    }
}

TEST(ClientIdleTimeoutThread, FiresOnTheGUIThreadOnlyWhileCountingAndIdle)
{
    TestGUIPump gui;
    std::atomic<int> fired{0};
    TZULClientIdleTimeoutThread t(10, 200);
    t.OnTimeout = [&](TZULClientIdleTimeoutThread &sender) {
        EXPECT_EQ(&sender, &t);
        ++fired;
    };

    // Not counting before a login.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    gui.RunPending();
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(t.Counter(), 0);

    t.Restart();
    ASSERT_TRUE(gui.PumpUntil([&] { return fired == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return t.Counter() < 200; }));  // counting starts over

    // Input every few ticks keeps it from firing.
    int before = fired;
    // Fifteen rounds of at least 20 ms make 300 ms, well past the limit of 200, so without
    // ResetCounter the handler would have fired.
    for (int i = 0; i < 15; ++i) {
        t.ResetCounter();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gui.RunPending();
    }
    EXPECT_EQ(fired, before);

    // After Stop nothing fires until the next Restart.
    t.Stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    gui.RunPending();
    EXPECT_EQ(fired, before);
    EXPECT_FALSE(t.Started());
    t.Restart();
    EXPECT_TRUE(gui.PumpUntil([&] { return fired == before + 1; }));
}

TEST(ClientIdleTimeoutThread, ZeroTimeoutNeverFiresAndKeepsTheCounterAtZero)
{
    TestGUIPump gui;
    std::atomic<int> fired{0};
    TZULClientIdleTimeoutThread t(5, 0);
    t.OnTimeout = [&](TZULClientIdleTimeoutThread &) { ++fired; };
    t.Restart();
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(t.Counter(), 0);
        gui.RunPending();
    }
    EXPECT_EQ(fired, 0);
}

TEST(ClientIdleTimeoutThread, DestroyingWhileTheTimeoutWaitsOnTheGUIThreadDoesNotHang)
{
    TestGUIPump gui;
    bool fired = false;
    auto t = std::make_unique<TZULClientIdleTimeoutThread>(5, 10);
    t->OnTimeout = [&](TZULClientIdleTimeoutThread &) { fired = true; };
    t->Restart();
    // The request is posted but not pumped, so the handler has not run when the thread object
    // goes.
    ASSERT_TRUE(WaitUntil([&] { return gui.Posted() == 1; }));
    t.reset();
    gui.RunPending();  // runs after the thread object is gone: must do nothing
    EXPECT_FALSE(fired);
}

} // namespace
