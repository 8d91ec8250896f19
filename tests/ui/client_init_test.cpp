#include "ui/client_init.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"

#include "tests/support/temp_dir.h"
#include "tests/ui/qt_test_app.h"

#include <QLocalServer>
#include <QTest>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

using namespace zul;

namespace {

TEST(StartUpLink, OnlyZulLinksAndTheirProtocolCalls)
{
    const struct {
        std::vector<std::string> Args;
        std::string Link;
        bool Protocol;
    } cases[] = {
        {{}, "", false},
        {{""}, "", false},
        {{"-w"}, "", false},
        {{"http://example.org/x"}, "", false},
        {{"  ZUL://GameRoom/42/Launch  ", "-w"}, "ZUL://GameRoom/42/Launch", true}, // case kept
        {{"zul://gameroom/42"}, "zul://gameroom/42", true},
        {{"zul://gameroom"}, "zul://gameroom", false},  // no "/" after the command
        {{"zul://gameroom/"}, "zul://gameroom/", false}, // no target
    };
    for (const auto &c : cases) {
        bool protocol = !c.Protocol;
        EXPECT_EQ(StartUpLink(c.Args, protocol), c.Link) << (c.Args.empty() ? "" : c.Args[0]);
        EXPECT_EQ(protocol, c.Protocol) << (c.Args.empty() ? "" : c.Args[0]);
    }
}

// ---------------------------------------------------------------------------

class SingleInstance : public ::testing::Test {
protected:
    zul::test::TTempFolder Dir;
    std::string Name = Dir.File("instance");

    // Runs the hand-over on another thread (as a second process would)
    // while this thread serves the first instance's event loop.
    bool HandOverFromAnotherThread(const std::string &link)
    {
        auto done = std::async(std::launch::async, [&] {
            TZULSingleInstance second(Name);
            return second.HandOver(link);
        });
        while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return done.get();
    }
};

TEST_F(SingleInstance, ASecondStartHandsItsLinkOrShowRequestToTheFirst)
{
    TZULSingleInstance first(Name);
    std::vector<std::string> links;
    int shows = 0;
    first.OnLink = [&](const std::string &link) { links.push_back(link); };
    first.OnShow = [&] { ++shows; };
    ASSERT_TRUE(first.Claim());

    {
        auto second = std::async(std::launch::async, [&] { return TZULSingleInstance(Name).Claim(); });
        while (second.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            QCoreApplication::processEvents();
        EXPECT_FALSE(second.get()); // the first one answers
    }

    EXPECT_TRUE(HandOverFromAnotherThread("ZUL://GameRoom/42/launch"));
    EXPECT_TRUE(HandOverFromAnotherThread(""));
    EXPECT_TRUE(HandOverFromAnotherThread("zul://gameroom/7\nSHOW"));
    QTRY_COMPARE(static_cast<int>(links.size()), 2);
    EXPECT_EQ(links[0], "ZUL://GameRoom/42/launch");
    EXPECT_EQ(links[1], "zul://gameroom/7 SHOW"); // one request per connection, a line break is no second one
    EXPECT_EQ(shows, 1);

    first.Release();
    EXPECT_FALSE(TZULSingleInstance(Name).HandOver("zul://gameroom/1"));
    EXPECT_TRUE(TZULSingleInstance(Name).Claim()); // free again
}

TEST_F(SingleInstance, ANameLeftByAnEndedInstanceIsTakenOver)
{
    // A socket file whose listener is gone, as an instance that crashed
    // leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(Name.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, Name.c_str(), Name.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(Name));
    TZULSingleInstance first(Name);
    EXPECT_TRUE(first.Claim());
}

TEST_F(SingleInstance, RequestsFromTheRunningUserOnly)
{
    TZULSingleInstance first(Name);
    ASSERT_TRUE(first.Claim());
    EXPECT_TRUE(std::filesystem::exists(Name));
    // Only its owner may connect to the socket.
    const auto perms = std::filesystem::status(Name).permissions();
    using P = std::filesystem::perms;
    EXPECT_EQ(perms & (P::group_all | P::others_all), P::none);
}

// ---------------------------------------------------------------------------
// The GUI thread invoker over Qt's event loop.

class GUIThreadInvoker : public ::testing::Test {
protected:
    void SetUp() override { InstallGUIThreadInvoker(); }
    void TearDown() override { RemoveGUIThreadInvoker(); }
};

TEST_F(GUIThreadInvoker, AnEventQueuedFromAWorkerRunsOnTheGUIThread)
{
    TKEZGUIEventQueue queue;
    std::atomic<bool> ran{false};
    std::thread::id handlerThread;
    std::thread worker([&] {
        queue.Add(std::make_unique<TKEZGUIEvent>([&](TKEZGUIEvent &) {
            handlerThread = std::this_thread::get_id();
            ran = true;
        }));
    });
    worker.join();
    QTRY_VERIFY(ran.load());
    EXPECT_EQ(handlerThread, std::this_thread::get_id());

    // Synchronize from a worker, and directly on the GUI thread.
    std::thread::id syncThread;
    auto done = std::async(std::launch::async, [&] {
        return Synchronize([&] { syncThread = std::this_thread::get_id(); });
    });
    while (done.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_TRUE(done.get());
    EXPECT_EQ(syncThread, std::this_thread::get_id());
    EXPECT_TRUE(IsGUIThread());
}

TEST_F(GUIThreadInvoker, ShutDownWhileWorkersWaitForTheGUIThreadDoesNotHang)
{
    // Workers keep asking for the GUI thread while the GUI thread, outside
    // its event loop, waits for them to end.
    auto queue = std::make_unique<TKEZGUIEventQueue>();
    std::atomic<bool> stop{false};
    std::atomic<int> handled{0};
    std::thread producer([&] {
        while (!stop)
            queue->Add(std::make_unique<TKEZGUIEvent>([&](TKEZGUIEvent &) { ++handled; }));
    });
    auto *method = new TKEZObjectProcThread([&] {
        for (int i = 0; i < 200; ++i)
            Synchronize([&] { ++handled; });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delete method; // waits, running the method's requests meanwhile
    stop = true;
    producer.join();
    queue->Shutdown(); // a delivery waiting for the GUI thread is dropped
    queue.reset();
    EXPECT_GE(handled.load(), 200);
    QCoreApplication::processEvents(); // posts left behind find nothing to run
}

} // namespace
