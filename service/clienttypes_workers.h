// The client object's two small worker threads: the statistics uploader,
// which sends the documents that game drivers produce during a game, one by
// one, away from the GUI thread; and the idle timer, which counts time
// without user input and, after the configured minutes, asks the client to
// mark the user away.
#pragma once

#include "foundation/KEZThreadClasses.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zul {

class TKEZData;
class TZULGameDriver;

// A worker thread that can wait for a job on the GUI thread without ever
// blocking its own shut-down.
class TZULGUIWorkerThread {
public:
    TZULGUIWorkerThread(const TZULGUIWorkerThread &) = delete;
    TZULGUIWorkerThread &operator=(const TZULGUIWorkerThread &) = delete;

    bool Terminated() const { return FTerminated.load(); }

    // Runs fn on the GUI thread and waits until it has run; True then. False,
    // fn never running, when the thread is stopped before fn starts or the
    // request is dropped. Call only on this worker thread. An exception out
    // of fn is reported and dropped.
    bool Synchronize(const std::function<void()> &fn);

protected:
    TZULGUIWorkerThread() = default;
    virtual ~TZULGUIWorkerThread();

    // Derived constructors start the thread once they are complete;
    // derived destructors stop it before their members go.
    void Start();
    void StopAndJoin();
    // Waits up to ms or until the thread is stopped; False when stopped.
    bool WaitTick(int ms);

    virtual void Execute() = 0;

private:
    std::atomic<bool> FTerminated{false};
    std::mutex FWakeLock;
    std::condition_variable FWake;
    TKEZSyncCancel FCancel;  // drops a GUI-thread wait when stopping
    std::thread FThread;
};

class TZULGameDataProcessor;

// Uploads one statistics document produced by gameDriver; runs on the
// statistics thread. False (or an exception) counts as an error: the
// document is dropped and the pass ends.
using TZULUploadGameStats = std::function<bool(TZULGameDataProcessor &sender,
                                               const std::shared_ptr<TZULGameDriver> &gameDriver, TKEZData &data)>;

// A document whose upload fails is kept and sent again later: in the keep
// folder (one file each, written whole, so they outlast a restart) while one
// is set, else in memory. At most kMaxKeptGameStats are kept; the oldest
// give way. Kept documents are tried again after a successful upload, and
// otherwise every retryMs.
inline constexpr int kMaxKeptGameStats = 200;

class TZULGameDataProcessor : public TZULGUIWorkerThread {
public:
    // Starts at once. tickMs: how long a document waits at most before its
    // pass begins.
    explicit TZULGameDataProcessor(TZULUploadGameStats upload, int tickMs = 1000, int retryMs = 30000);
    // Stops the thread (an upload under way finishes first) and frees every
    // document not yet sent.
    ~TZULGameDataProcessor() override;

    // Queues a document with the driver that produced it; the thread owns it
    // from now on. Any thread. A null document is ignored.
    void AddData(std::shared_ptr<TZULGameDriver> gameDriver, std::unique_ptr<TKEZData> data);

    // The folder that keeps the logged-in user's unsent documents (created
    // when needed); "" keeps them in memory. Any thread.
    void SetKeepFolder(const std::string &folder);
    // Documents kept for a later try, in the folder and in memory.
    size_t KeptCount();

private:
    struct TItem {
        std::shared_ptr<TZULGameDriver> Driver;
        std::unique_ptr<TKEZData> Data;
        std::string File; // where it is kept; "" while only in memory
    };

    void Execute() override;
    void ProcessQueue();
    // Sends the kept documents, oldest first, until one fails.
    void RetryKept();
    // Keeps an unsent document for a later try.
    void Keep(TItem item);
    std::vector<std::string> KeptFiles(const std::string &folder) const;
    bool Upload(TItem &item);

    TZULUploadGameStats FUpload;
    const int FTick;
    const int FRetry;
    std::mutex FCS;                   // guards FQueue, FKeepFolder
    std::vector<TItem> FQueue;        // waiting, oldest first
    std::vector<TItem> FProcessQueue; // being uploaded; the thread's own
    std::string FKeepFolder;
    std::vector<TItem> FKept;         // unsent, without a folder; oldest first
    std::mutex FKeptLock;             // guards FKept and the folder's files
    uint64_t FKeptSeq = 0;
    std::chrono::steady_clock::time_point FNextRetry{};
};

class TZULClientIdleTimeoutThread : public TZULGUIWorkerThread {
public:
    // tickMs: the counting step; idleTimeoutMs: time until away (0: never).
    // Counting is off until Restart. Starts at once.
    TZULClientIdleTimeoutThread(int tickMs, int idleTimeoutMs);
    ~TZULClientIdleTimeoutThread() override;

    // Runs on the GUI thread while the idle thread waits for it. Assign and
    // use it on the GUI thread only; never destroy the thread from inside it.
    std::function<void(TZULClientIdleTimeoutThread &sender)> OnTimeout;

    // In milliseconds.
    int IdleTimeout() const;
    // In minutes; below 0 counts as 0 (off), and the product with 60000 is
    // kept within range.
    void SetIdleTimeout(int minutes);

    // Counter 0, counting on (after a login).
    void Restart();
    // Counter 0, counting off (at logout).
    void Stop();
    // Counter 0 (user input).
    void ResetCounter();

    int Counter() const;
    bool Started() const;

private:
    void Execute() override;

    const int FTimeout;
    mutable std::mutex FCS;  // guards FCounter, FStarted, FIdleTimeout
    int FCounter = 0;
    int FIdleTimeout = 0;
    bool FStarted = false;
};

} // namespace zul
