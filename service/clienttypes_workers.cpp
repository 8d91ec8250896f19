/*
 * Provides a stoppable background thread and two workers built on it. The base lets a thread sleep
 * in ticks that a stop cuts short and make GUI calls that a stop cancels. The statistics worker
 * takes documents from a queue to the upload callback and keeps what fails, on disk or in memory,
 * for later tries. The idle worker adds up ticks and calls OnTimeout on the GUI thread. Each
 * worker starts its thread in its own constructor and stops it in its own destructor, while the
 * members Execute uses still exist.
 */
#include "service/clienttypes_workers.h"

#include "foundation/KEZData.h"
#include "foundation/KEZThreadClasses.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace zul {

// ---------------------------------------------------------------------------
// TZULGUIWorkerThread
// ---------------------------------------------------------------------------

TZULGUIWorkerThread::~TZULGUIWorkerThread()
{
    StopAndJoin();
}

// Call it once, when the derived object's members are ready, as the new thread enters Execute at
// once. The catch is needed because an exception leaving a std::thread function ends the program.
void TZULGUIWorkerThread::Start()
{
    FThread = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            LogUnhandledError("Worker thread", CurrentExceptionText());
        }
    });
}

void TZULGUIWorkerThread::StopAndJoin()
{
    {
        // Set under the wake lock so the change cannot fall between WaitTick's test and its sleep,
        // where the notification would be missed.
        std::lock_guard<std::mutex> g(FWakeLock);
        FTerminated = true;
    }
    FWake.notify_all();
    // A wait for the GUI thread would block the join when the GUI thread is
    // the one stopping this thread: drop it.
    FCancel.Cancel();
    // A thread cannot join itself. A second call finds nothing to join, so the base destructor may
    // follow a derived one that already stopped the thread.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

// True when the full time passed, false as soon as a stop is asked, even before the wait. The
// predicate also absorbs spurious wakes.
bool TZULGUIWorkerThread::WaitTick(int ms)
{
    std::unique_lock<std::mutex> l(FWakeLock);
    return !FWake.wait_for(l, std::chrono::milliseconds(ms), [this] { return FTerminated.load(); });
}

// False without calling fn when the thread is already stopping. An exception is logged and still
// gives true, so it is not taken for a cancelled call.
bool TZULGUIWorkerThread::Synchronize(const std::function<void()> &fn)
{
    if (Terminated())
        return false;
    try {
        return zul::Synchronize(fn, &FCancel);
    } catch (...) {
        LogUnhandledError("GUI thread work", CurrentExceptionText());
        return true;
    }
}

// ---------------------------------------------------------------------------
// TZULGameDataProcessor
// ---------------------------------------------------------------------------

TZULGameDataProcessor::TZULGameDataProcessor(TZULUploadGameStats upload, int tickMs, int retryMs)
    : FUpload(std::move(upload)), FTick(std::max(1, tickMs)), FRetry(std::max(0, retryMs))
{
    Start();
}

TZULGameDataProcessor::~TZULGameDataProcessor()
{
    StopAndJoin();
    // Documents added after the thread ended go with the queue.
}

void TZULGameDataProcessor::AddData(std::shared_ptr<TZULGameDriver> gameDriver, std::unique_ptr<TKEZData> data)
{
    if (!data)
        return;
    std::lock_guard<std::mutex> g(FCS);
    FQueue.push_back({std::move(gameDriver), std::move(data), {}});
}

void TZULGameDataProcessor::SetKeepFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> g(FCS);
    // File names are appended directly, so "stats" becomes "stats/"; an empty folder stays empty
    // and means memory only.
    FKeepFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    FNextRetry = {};
}

// A document from memory is off the list, and so not counted, while it is being uploaded; one from
// a file still counts. The two locks are taken in turn, never nested.
size_t TZULGameDataProcessor::KeptCount()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> g(FCS);
        folder = FKeepFolder;
    }
    std::lock_guard<std::mutex> g(FKeptLock);
    return FKept.size() + KeptFiles(folder).size();
}

std::vector<std::string> TZULGameDataProcessor::KeptFiles(const std::string &folder) const
{
    std::vector<std::string> files;
    if (folder.empty())
        return files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".json")
            files.push_back(it->path().string());
    // The names start with the time kept, fixed width: oldest first.
    std::sort(files.begin(), files.end());
    return files;
}

void TZULGameDataProcessor::Keep(TItem item)
{
    std::string folder;
    {
        std::lock_guard<std::mutex> g(FCS);
        folder = FKeepFolder;
    }
    std::lock_guard<std::mutex> g(FKeptLock);
    if (!folder.empty()) {
        if (!item.File.empty())
            return; // still on disk from before
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        char name[64];
        // At 1700000000000 ms with sequence 1 this gives 0001700000000000-00000001.json; the
        // sequence separates documents kept in the same millisecond.
        std::snprintf(name, sizeof name, "%016lld-%08llu.json", static_cast<long long>(now),
                      static_cast<unsigned long long>(++FKeptSeq % 100000000));
        // Written under a .tmp name and renamed when complete, so KeptFiles, which wants .json,
        // does not list a partial document.
        const std::string path = folder + name, temp = path + ".tmp";
        const std::string text = item.Data->AsJSON();
        bool written = false;
        if (FILE *f = std::fopen(temp.c_str(), "wb")) {
            written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
            // The call stands left of && so that it runs even after a failed write; the same holds
            // for fclose.
            written = std::fflush(f) == 0 && written;
            written = std::fclose(f) == 0 && written;
        }
        if (written && std::rename(temp.c_str(), path.c_str()) == 0) {
            std::vector<std::string> files = KeptFiles(folder);
            // Adding on the left avoids an unsigned wrap when there are fewer files than the
            // limit. Were the limit 3 with 5 files, i would be 0 and 1, removing the two kept
            // longest.
            for (size_t i = 0; i + kMaxKeptGameStats < files.size(); ++i)
                std::filesystem::remove(files[i], ec);
            return;
        }
        std::filesystem::remove(temp, ec);
        LogUnhandledError("Statistics upload", "an unsent statistics document could not be kept in " + folder);
    }
    FKept.push_back(std::move(item));
    if (FKept.size() > static_cast<size_t>(kMaxKeptGameStats))
        FKept.erase(FKept.begin());
}

// No callback, a refusal and an exception all give false, and the item stays with the caller, who
// can keep it.
bool TZULGameDataProcessor::Upload(TItem &item)
{
    try {
        return FUpload && FUpload(*this, item.Driver, *item.Data);
    } catch (...) {
        LogUnhandledError("Statistics upload", CurrentExceptionText());
        return false;
    }
}

// Sends one document per pass, memory first, until none is left, one fails or a stop is asked. The
// lock is released during the upload. A file is deleted only once sent, so an interrupted run
// finds it again; a document read from a file has no driver.
void TZULGameDataProcessor::RetryKept()
{
    std::string folder;
    {
        std::lock_guard<std::mutex> g(FCS);
        folder = FKeepFolder;
    }
    for (;;) {
        if (Terminated())
            return;
        TItem item;
        {
            std::lock_guard<std::mutex> g(FKeptLock);
            if (!FKept.empty()) {
                item = std::move(FKept.front());
                FKept.erase(FKept.begin());
            } else {
                std::vector<std::string> files = KeptFiles(folder);
                if (files.empty())
                    return;
                std::ifstream in(files.front(), std::ios::binary);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                item.Data = std::make_unique<TKEZData>();
                item.File = files.front();
                if (!item.Data->SetAsJSON(text) || item.Data->IsArray()) {
                    // Not a document: it would fail for ever.
                    std::error_code ec;
                    std::filesystem::remove(item.File, ec);
                    continue;
                }
            }
        }
        if (!Upload(item)) {
            if (item.File.empty()) {
                std::lock_guard<std::mutex> g(FKeptLock);
                // It was taken out before the upload, so it goes back to the front to keep its
                // turn.
                FKept.insert(FKept.begin(), std::move(item));
            }
            FNextRetry = std::chrono::steady_clock::now() + std::chrono::milliseconds(FRetry);
            return;
        }
        if (!item.File.empty()) {
            std::error_code ec;
            std::filesystem::remove(item.File, ec);
        }
    }
}

void TZULGameDataProcessor::Execute()
{
    try {
        while (!Terminated()) {
            // The result is not needed: after a stop, ProcessQueue keeps documents instead of
            // sending them, and the loop condition then ends the loop.
            WaitTick(FTick);
            ProcessQueue();
            if (!Terminated() && std::chrono::steady_clock::now() >= FNextRetry)
                RetryKept();
        }
    } catch (...) {
        LogUnhandledError("Statistics upload", CurrentExceptionText());
    }
    // Once more: being stopped, this only gathers what arrived meanwhile and
    // keeps it for the next run.
    ProcessQueue();
}

void TZULGameDataProcessor::ProcessQueue()
{
    {
        std::lock_guard<std::mutex> g(FCS);
        if (!FQueue.empty()) {
            for (TItem &item : FQueue)
                FProcessQueue.push_back(std::move(item));
            FQueue.clear();
        }
    }
    // Newest first; whatever is not sent is kept for a later try.
    bool failed = false;
    while (!FProcessQueue.empty()) {
        TItem item = std::move(FProcessQueue.back());
        FProcessQueue.pop_back();
        // After one failure the rest are kept untried, so a service that is down costs one
        // attempt. With A, B and C queued, C goes first; if it fails, B and A are kept and the
        // retry time is set once.
        if (failed || Terminated() || !Upload(item)) {
            if (!failed)
                FNextRetry = std::chrono::steady_clock::now() + std::chrono::milliseconds(FRetry);
            failed = true;
            Keep(std::move(item));
        } else {
            // The service answers: what it missed before goes next.
            FNextRetry = {};
        }
    }
}

// ---------------------------------------------------------------------------
// TZULClientIdleTimeoutThread
// ---------------------------------------------------------------------------

namespace {
int MinutesToMs(int minutes)
{
    // This is 35791, and 35791 * 60000 = 2147460000 still fits an int. 5 minutes give 300000;
    // negative input gives 0, which turns the timeout off.
    constexpr int kMaxMinutes = INT_MAX / 60000;
    return std::clamp(minutes, 0, kMaxMinutes) * 60000;
}
} // namespace

// Both arguments are milliseconds, whereas SetIdleTimeout takes minutes.
TZULClientIdleTimeoutThread::TZULClientIdleTimeoutThread(int tickMs, int idleTimeoutMs)
    : FTimeout(std::max(1, tickMs)), FIdleTimeout(std::max(0, idleTimeoutMs))
{
    Start();
}

TZULClientIdleTimeoutThread::~TZULClientIdleTimeoutThread()
{
    Stop();
    StopAndJoin();
}

int TZULClientIdleTimeoutThread::IdleTimeout() const
{
    std::lock_guard<std::mutex> g(FCS);
    return FIdleTimeout;
}

// The counter is left alone: with 240000 counted, setting 3 minutes (180000) fires at the next
// tick if counting is on.
void TZULClientIdleTimeoutThread::SetIdleTimeout(int minutes)
{
    std::lock_guard<std::mutex> g(FCS);
    FIdleTimeout = MinutesToMs(minutes);
}

void TZULClientIdleTimeoutThread::Restart()
{
    std::lock_guard<std::mutex> g(FCS);
    FCounter = 0;
    FStarted = true;
}

void TZULClientIdleTimeoutThread::Stop()
{
    std::lock_guard<std::mutex> g(FCS);
    FCounter = 0;
    FStarted = false;
}

void TZULClientIdleTimeoutThread::ResetCounter()
{
    std::lock_guard<std::mutex> g(FCS);
    FCounter = 0;
}

int TZULClientIdleTimeoutThread::Counter() const
{
    std::lock_guard<std::mutex> g(FCS);
    return FCounter;
}

bool TZULClientIdleTimeoutThread::Started() const
{
    std::lock_guard<std::mutex> g(FCS);
    return FStarted;
}

void TZULClientIdleTimeoutThread::Execute()
{
    while (WaitTick(FTimeout)) {
        bool fire = false;
        {
            std::lock_guard<std::mutex> g(FCS);
            if (FStarted) {
                // Counts ticks, not clock time, and stops at INT_MAX instead of overflowing. With
                // a 1000 ms tick and a 300000 ms limit, the 300th tick fires.
                FCounter = FCounter > INT_MAX - FTimeout ? INT_MAX : FCounter + FTimeout;
                if (FIdleTimeout == 0)
                    FCounter = 0;
                else
                    fire = FCounter >= FIdleTimeout;
            }
        }
        if (!fire)
            continue;
        // FCS is not held here, so the handler can call Restart or Stop, which lock it, while this
        // thread waits.
        Synchronize([this] {
            if (OnTimeout)
                OnTimeout(*this);
        });
        // Without this reset the next tick would fire again; counting goes on, so the handler runs
        // once per period until Stop.
        std::lock_guard<std::mutex> g(FCS);
        FCounter = 0;
    }
    std::lock_guard<std::mutex> g(FCS);
    FStarted = false;
}

} // namespace zul
