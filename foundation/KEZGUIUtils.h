// The GUI event queue. Worker threads never touch forms or GUI state: they
// build an event object carrying a handler and the event's data and hand it
// to QueueGUIEvent. The queue's thread runs each handler on the GUI thread
// (through Synchronize, see KEZThreadClasses.h), one at a time, in the order
// the events were added, and frees each event after its handler returns.
//
// The process has one global queue. Its life is explicit: the program calls
// CreateGUIEventQueue before any other code can queue events, and
// DestroyGUIEventQueue after its main code (and GUI loop) has ended, before
// WaitForObjectProcThreads and before removing the GUI thread invoker.
// Without a queue, events handed to QueueGUIEvent are freed unhandled.
#pragma once

#include "foundation/KEZThreadClasses.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zul {

class TKEZGUIEvent;
using TKEZGUIEventHandler = std::function<void(TKEZGUIEvent &event)>;

// An event: a handler and, in subclasses, the data it carries. Subclasses
// copy what they carry (strings, a cloned record) and refer to model
// objects by ID or shared_ptr, never by a raw pointer that a list rebuild
// can free. The queue owns an event from the moment it is handed over.
class TKEZGUIEvent {
public:
    explicit TKEZGUIEvent(TKEZGUIEventHandler handler) : FHandler(std::move(handler)) {}
    virtual ~TKEZGUIEvent() = default;
    TKEZGUIEvent(const TKEZGUIEvent &) = delete;
    TKEZGUIEvent &operator=(const TKEZGUIEvent &) = delete;

    const TKEZGUIEventHandler &Handler() const { return FHandler; }

protected:
    TKEZGUIEventHandler FHandler;
};

// An event that carries one object, shared with its other users.
class TKEZGUIObjectEvent : public TKEZGUIEvent {
public:
    TKEZGUIObjectEvent(TKEZGUIEventHandler handler, std::shared_ptr<void> object)
        : TKEZGUIEvent(std::move(handler)), FObject(std::move(object))
    {
    }
    template <class T> std::shared_ptr<T> Obj() const { return std::static_pointer_cast<T>(FObject); }

protected:
    std::shared_ptr<void> FObject;
};

// An event whose delivery runs a parameterless method on the GUI thread.
class TKEZGUIObjectProcEvent : public TKEZGUIEvent {
public:
    explicit TKEZGUIObjectProcEvent(TObjectProc proc);

protected:
    TObjectProc FProc;
};

class TKEZGUIEventQueue;
// The veto hook: runs on the producer's thread with the queue's lock held;
// clearing doQueue refuses the event, which is then freed unhandled. It must
// be quick and must not call back into the queue.
using TKEZGUIQueueEvent = std::function<void(TKEZGUIEventQueue &sender, bool &doQueue)>;

class TKEZGUIEventQueue {
public:
    // Starts the queue's thread at once. Most code uses the global queue
    // (CreateGUIEventQueue); a queue of its own is for tests.
    TKEZGUIEventQueue();
    ~TKEZGUIEventQueue(); // Shutdown
    TKEZGUIEventQueue(const TKEZGUIEventQueue &) = delete;
    TKEZGUIEventQueue &operator=(const TKEZGUIEventQueue &) = delete;

    // Takes the event; it runs in a later pass unless the veto hook refuses
    // it or the queue is shutting down, in which cases it is freed at once.
    void Add(std::unique_ptr<TKEZGUIEvent> event);

    // Stops delivery and waits for the queue's thread. A delivery waiting for
    // the GUI thread is dropped (a handler already running is waited for);
    // events not yet delivered are freed without running. May be called from
    // any thread, the GUI thread included, but not from inside a handler.
    // Further calls do nothing.
    void Shutdown();

    TKEZSyncEvent<void(TKEZGUIEventQueue &, bool &)> OnQueueEvent;

private:
    void Execute();
    void Deliver(TKEZGUIEvent &event);

    std::mutex FCriticalSection; // both lists and the flags
    std::condition_variable FEvent;
    std::deque<std::unique_ptr<TKEZGUIEvent>> FQueue; // pending
    bool FTerminated = false;
    bool FShutDown = false;
    TKEZSyncCancel FCancel;
    std::thread FThread;
};

// Creates the global queue (once; later calls return the same queue).
TKEZGUIEventQueue &CreateGUIEventQueue();
// Clears the global reference, so QueueGUIEvent frees events at once from
// now on, then shuts the queue down and frees it. Nothing when there is none.
void DestroyGUIEventQueue();
// True while the global queue exists.
bool GUIEventQueueExists();

// Hands the event to the global queue; without one it is freed unhandled.
// The producer must not touch the event afterwards.
void QueueGUIEvent(std::unique_ptr<TKEZGUIEvent> event);
// Queues proc to run on the GUI thread.
void QueueGUIProc(TObjectProc proc);

} // namespace zul
