#include "foundation/KEZGUIUtils.h"

namespace zul {

TKEZGUIObjectProcEvent::TKEZGUIObjectProcEvent(TObjectProc proc)
    : TKEZGUIEvent([](TKEZGUIEvent &event) {
          auto &self = static_cast<TKEZGUIObjectProcEvent &>(event);
          if (self.FProc)
              self.FProc();
      }),
      FProc(std::move(proc))
{
}

TKEZGUIEventQueue::TKEZGUIEventQueue()
{
    FThread = std::thread([this] { Execute(); });
}

TKEZGUIEventQueue::~TKEZGUIEventQueue()
{
    Shutdown();
}

void TKEZGUIEventQueue::Add(std::unique_ptr<TKEZGUIEvent> event)
{
    if (!event)
        return;
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        bool doQueue = true;
        OnQueueEvent(*this, doQueue);
        if (doQueue && !FTerminated) {
            FQueue.push_back(std::move(event));
            queued = true;
        }
    }
    if (queued)
        FEvent.notify_one();
    // a refused event is freed here, outside the lock
}

void TKEZGUIEventQueue::Shutdown()
{
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        if (FShutDown)
            return;
        FShutDown = true;
        FTerminated = true;
    }
    FEvent.notify_all();
    FCancel.Cancel();
    if (FThread.joinable())
        FThread.join();
    std::deque<std::unique_ptr<TKEZGUIEvent>> left;
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        left.swap(FQueue);
    }
    // left frees the undelivered events here
}

void TKEZGUIEventQueue::Execute()
{
    std::deque<std::unique_ptr<TKEZGUIEvent>> processing; // owns the batch being delivered
    std::unique_lock<std::mutex> lock(FCriticalSection);
    for (;;) {
        FEvent.wait(lock, [this] { return FTerminated || !FQueue.empty(); });
        if (FTerminated)
            break;
        processing.swap(FQueue); // the whole pending list, in order
        lock.unlock();
        while (!processing.empty()) {
            Deliver(*processing.front());
            processing.pop_front(); // freed after its handler has returned
            lock.lock();
            const bool stop = FTerminated;
            lock.unlock();
            if (stop)
                break;
        }
        lock.lock();
    }
    lock.unlock();
    processing.clear(); // undelivered at shut-down: freed without running
}

void TKEZGUIEventQueue::Deliver(TKEZGUIEvent &event)
{
    if (!event.Handler())
        return;
    Synchronize(
        [&event] {
            try {
                event.Handler()(event);
            } catch (...) {
                LogUnhandledError("GUI event handler", CurrentExceptionText());
            }
        },
        &FCancel);
}

// ---------------------------------------------------------------------------

namespace {

std::mutex gQueueLock;
std::shared_ptr<TKEZGUIEventQueue> gQueue;

} // namespace

TKEZGUIEventQueue &CreateGUIEventQueue()
{
    std::lock_guard<std::mutex> lock(gQueueLock);
    if (!gQueue)
        gQueue = std::make_shared<TKEZGUIEventQueue>();
    return *gQueue;
}

void DestroyGUIEventQueue()
{
    std::shared_ptr<TKEZGUIEventQueue> queue;
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        queue.swap(gQueue);
    }
    if (queue)
        queue->Shutdown();
    // A producer may still hold the queue for a moment; its Add then frees
    // the event, and the last holder frees the queue.
}

bool GUIEventQueueExists()
{
    std::lock_guard<std::mutex> lock(gQueueLock);
    return static_cast<bool>(gQueue);
}

void QueueGUIEvent(std::unique_ptr<TKEZGUIEvent> event)
{
    std::shared_ptr<TKEZGUIEventQueue> queue;
    {
        std::lock_guard<std::mutex> lock(gQueueLock);
        queue = gQueue;
    }
    if (queue)
        queue->Add(std::move(event));
    // without a queue the event is freed here, unhandled
}

void QueueGUIProc(TObjectProc proc)
{
    QueueGUIEvent(std::make_unique<TKEZGUIObjectProcEvent>(std::move(proc)));
}

} // namespace zul
