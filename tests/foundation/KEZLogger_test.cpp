/*
 * Checks the text the logger returns, writes to its file and passes to OnLog. Log queues a line
 * and returns it as written, or an empty string if the line was refused, while a writer thread
 * fills the file and calls OnLog. Tests that read the file mostly keep the logger in an inner
 * block, because its destructor finishes the queue before the file is compared. Two tests hold the
 * writer inside OnLog with a promise, which lets them examine a busy queue without depending on
 * timing.
 */
#include "foundation/KEZLogger.h"

#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <cctype>
#include <sstream>
#include <unistd.h>
#include <vector>

using namespace zul;
namespace fs = std::filesystem;

namespace {

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep tests running at the same time out of each other's
        // folders. The folder is only named here, not created, so the logger has to make it.
        FDir = fs::temp_directory_path() / ("zul_logger_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    static std::string Read(const fs::path &p)
    {
        std::string s;
        ReadWholeFile(p.string(), s);
        return s;
    }

    fs::path FDir;
};

// Cuts at CR LF pairs only; a lone CR or LF stays inside its line. "a\r\nb\r\n" gives a and b with
// no empty line after them, and an empty text gives no lines.
std::vector<std::string> SplitCrLf(const std::string &s)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(s.substr(pos)); // an unterminated tail shows as a line of its own
            break;
        }
        lines.push_back(s.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

} // namespace

TEST_F(LoggerTest, LevelFilterAndNames)
{
    const fs::path file = FDir / "system.log";
    // The logger below is set to llMinimal, so the two levels up to it pass and the two above it
    // are refused.
    struct Case { TKEZLoggerLogLevel level; bool written; } cases[] = {
        {llNone, true}, {llMinimal, true}, {llError, false}, {llDebug, false},
    };
    {
        // The last argument turns the time stamp off, so the file can be compared as exact text.
        TKEZLogger logger(TKEZLogger::ltFile, file.string(), llMinimal, false);
        for (const auto &c : cases) {
            const std::string msg = "level " + TKEZLogger::LogLevelToString(c.level);
            EXPECT_EQ(logger.Log(msg, c.level), c.written ? msg : "") << msg;
        }
        EXPECT_EQ(logger.GetLogLevelString(), "Minimal");
        // Applies to a logger that is already running: llDebug was refused in the loop above and
        // passes now.
        logger.SetLogLevel(llDebug);
        EXPECT_EQ(logger.Log("debug now", llDebug), "debug now");
    }
    EXPECT_EQ(Read(file), "level None\r\nlevel Minimal\r\ndebug now\r\n");
    // A value outside the named levels gives an empty name.
    EXPECT_EQ(TKEZLogger::LogLevelToString(static_cast<TKEZLoggerLogLevel>(7)), "");
}

TEST_F(LoggerTest, TimeStampFormat)
{
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    // 2024-05-01 09:07:03.042 UTC
    const std::chrono::system_clock::time_point t{std::chrono::milliseconds(1714554423042LL)};
    // The time zone is set to UTC above, so the expected text does not depend on the machine's own
    // zone.
    EXPECT_EQ(TKEZLogger::FormatTimeStamp(t), "[2024-05-01 09:07:03.042]");

    // No target and no file name: just the returned line is examined.
    TKEZLogger logger(0, "", llMinimal, true);
    const std::string line = logger.Log("Checking paths...");
    // "[" + 23 characters of stamp + "]: " + message
    ASSERT_EQ(line.size(), 27u + 17u) << line;
    // The opening bracket is at 0 and the stamp fills 1 to 23, so the closing bracket is at 24 and
    // the message starts at 27.
    EXPECT_EQ(line.substr(24, 3), "]: ");
    EXPECT_EQ(line.substr(27), "Checking paths...");
    const std::string shape = "[dddd-dd-dd dd:dd:dd.ddd]";
    // Each d in the shape stands for any digit, and the other characters must match exactly. The
    // time itself is the current one and cannot be compared.
    for (size_t i = 0; i < shape.size(); ++i)
        EXPECT_TRUE(shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(line[i])) != 0 : line[i] == shape[i])
            << line;
}

TEST_F(LoggerTest, CreatesFoldersAndWritesUtf8WithCrLf)
{
    const fs::path file = FDir / "a" / "b" / "game.log";
    {
        TKEZLogger logger(TKEZLogger::ltFile, file.string(), llMinimal, false);
        logger.Log("Jos\xC3\xA9 joined");
        logger.Log("\xE2\x82\xAC and \xF0\x9F\x8E\xAE");
    }
    // No byte-order mark; the first line's accent is UTF-8 like the rest.
    EXPECT_EQ(Read(file), "Jos\xC3\xA9 joined\r\n\xE2\x82\xAC and \xF0\x9F\x8E\xAE\r\n");
    {
        // A second logger on the same file must continue after the existing lines.
        TKEZLogger logger(TKEZLogger::ltFile, file.string(), llMinimal, false);
        logger.Log("appended");
    }
    EXPECT_EQ(SplitCrLf(Read(file)).back(), "appended");
}

TEST_F(LoggerTest, FilePathReadAndMove)
{
    TKEZLogger logger(TKEZLogger::ltFile, (FDir / "one" / "system.log").string(), llMinimal, false);
    EXPECT_EQ(logger.GetFilePath(), (FDir / "one").string() + "/");
    // The folder is given without and with a trailing slash. Both must lead to the same file name,
    // with the base name system.log kept from before the move.
    for (const std::string &folder : {(FDir / "two").string(), (FDir / "two").string() + "/"}) {
        logger.SetFilePath(folder);
        EXPECT_EQ(logger.GetFileName(), (FDir / "two" / "system.log").string());
    }
}

// Every line logged before destruction is in the file afterwards, in each
// producer's order, and OnLog saw exactly the file's lines in the same order.
TEST_F(LoggerTest, DestructionWritesEverythingLoggedBefore)
{
    const fs::path file = FDir / "system.log";
    std::vector<std::string> seen; // only the writer thread touches it while the logger lives
    constexpr int kLines = 500;
    {
        TKEZLogger logger(TKEZLogger::ltFile, file.string(), llMinimal, false);
        // Set before the first line is logged, as the writer thread uses it from then on. The
        // vector it fills is declared outside the block and so outlives the logger.
        logger.OnLog = [&](TKEZLogger &, const std::string &line) { seen.push_back(line); };
        std::vector<std::thread> producers;
        // The number is captured by value, because the loop variable changes while the threads
        // run.
        for (int p = 0; p < 3; ++p)
            producers.emplace_back([&, p] {
                for (int i = 0; i < kLines; ++i)
                    logger.Log("p" + std::to_string(p) + " " + std::to_string(i));
            });
        // No thread may still be calling Log when the block ends and destroys the logger.
        for (auto &t : producers)
            t.join();
    }
    const std::vector<std::string> lines = SplitCrLf(Read(file));
    ASSERT_EQ(lines.size(), 3u * kLines);
    // The writer has finished by now, so the vector can be read without a lock.
    EXPECT_EQ(lines, seen);
    for (int p = 0; p < 3; ++p) {
        // Lines of different producers may be mixed, so each producer is checked by itself: its
        // lines must count 0, 1, 2 and so on up to 499, which leaves 500 here.
        int next = 0;
        for (const auto &l : lines)
            if (l.rfind("p" + std::to_string(p) + " ", 0) == 0) {
                EXPECT_EQ(l, "p" + std::to_string(p) + " " + std::to_string(next++));
            }
        EXPECT_EQ(next, kLines);
    }
}

// While the writer is busy (here: held inside OnLog) producers still queue
// lines at once; lines queued before shut-down is requested are written,
// lines logged after it are refused and never written.
TEST_F(LoggerTest, ProducersNeverWaitForTheWriterAndLateLinesAreRefused)
{
    const fs::path file = FDir / "system.log";
    auto logger = std::make_unique<TKEZLogger>(TKEZLogger::ltFile, file.string(), llMinimal, false);
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    // A start value that differs from the expected empty string, so a handler that did not get as
    // far as its own Log call is noticed.
    std::string fromHandler = "unset";
    bool first = true;
    logger->OnLog = [&](TKEZLogger &sender, const std::string &) {
        // Later lines pass straight through. A second set_value on the same promise would throw.
        if (!first)
            return;
        first = false;
        entered.set_value();
        released.wait();
        fromHandler = sender.Log("from handler"); // shut-down was requested meanwhile
    };
    logger->Log("first");
    // From here on the writer is known to be inside the handler.
    entered.get_future().wait();

    // The writer is stuck in OnLog: these calls must not wait for it.
    auto quick = std::async(std::launch::async, [&] {
        std::string both = logger->Log("second");
        return both + logger->Log("third");
    });
    ASSERT_EQ(quick.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "Log waited for the writer";
    EXPECT_EQ(quick.get(), "secondthird");

    // The order matters: shut-down is requested while the writer is still held, and the handler is
    // released afterwards, so its own Log call is certain to come too late.
    logger->Terminate();
    EXPECT_EQ(logger->Log("late"), "");
    release.set_value();
    // Destroying the logger waits for the writer, so the handler's result and the file are
    // complete below.
    logger.reset();

    EXPECT_EQ(fromHandler, "");
    EXPECT_EQ(SplitCrLf(Read(file)), (std::vector<std::string>{"first", "second", "third"}));
}

// A name from outside cannot end a line, start a forged one or send a
// terminal escape sequence: control characters are written as escapes.
TEST_F(LoggerTest, ControlCharactersAreEscaped)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // Tabs and ordinary UTF-8 pass unchanged, while other control characters become \x and two
    // capital hex digits. The C1 control in the last case is two bytes in UTF-8 and gives one
    // escape, \x9B. Its literal is split because the digits 31 would otherwise be read as part of
    // the hex escape.
    const Case cases[] = {
        {"plain name", "plain name"},
        {"tab\tkept, caf\xC3\xA9 too", "tab\tkept, caf\xC3\xA9 too"},
        {"Evil\r\n[2024-05-01 09:07:03.042]: Server: forged", "Evil\\x0D\\x0A[2024-05-01 09:07:03.042]: Server: forged"},
        {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},
        {"nul\x7F del", "nul\\x7F del"},
        {"c1 \xC2\x9B" "31m", "c1 \\x9B31m"},
    };
    const fs::path file = FDir / "game.log";
    {
        TKEZLogger logger(TKEZLogger::ltFile, file.string(), llMinimal, false);
        for (const Case &c : cases)
            EXPECT_EQ(logger.Log(c.in), c.out);
    }
    std::vector<std::string> want;
    for (const Case &c : cases)
        want.push_back(c.out);
    // Six messages must give six lines. An unescaped CR LF in the forged one would make seven.
    EXPECT_EQ(SplitCrLf(Read(file)), want);
}

// While the writer cannot keep up, the queue stays bounded: lines beyond it
// are dropped, and their count is written once the writer catches up.
TEST_F(LoggerTest, AFloodOfLinesKeepsTheQueueBoundedAndCountsTheDropped)
{
    const fs::path file = FDir / "game.log";
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> first{true};
    {
        TKEZLogger logger(TKEZLogger::ltFile, file.string(), llMinimal, false);
        logger.OnLog = [&](TKEZLogger &, const std::string &) {
            // exchange returns true for the first line only, so the writer is held once and runs
            // freely after its release.
            if (first.exchange(false)) {
                entered.set_value();
                released.wait();
            }
        };
        logger.Log("first");
        // The writer has taken the first line off the queue by now, so the flood starts with an
        // empty queue and exactly kMaxQueuedLines fit.
        entered.get_future().wait();
        const size_t flood = TKEZLogger::kMaxQueuedLines + 5000;
        // Log returns an empty string for a dropped line, so this counts the accepted ones.
        size_t accepted = 0;
        for (size_t i = 0; i < flood; ++i)
            accepted += !logger.Log("line " + std::to_string(i)).empty();
        EXPECT_EQ(accepted, TKEZLogger::kMaxQueuedLines);
        // Must come before the block ends, because the destructor waits for the writer, which is
        // still held in the handler.
        release.set_value();
    }
    const auto lines = SplitCrLf(Read(file));
    // The first line, the full queue and the closing notice make kMaxQueuedLines + 2. The notice
    // names the 5000 lines that did not fit.
    ASSERT_EQ(lines.size(), TKEZLogger::kMaxQueuedLines + 2);
    EXPECT_EQ(lines.back(), "5000 log line(s) dropped: they came faster than they could be written");
}
