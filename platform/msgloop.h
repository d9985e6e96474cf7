// Per-thread message queues, thread timers and the message pump: the host
// layer's SetTimer/KillTimer without a window, PeekMessage, GetMessage,
// DispatchMessage, PostThreadMessage and PostQuitMessage.
//
// The libraries wait by starting a thread timer and dispatching the calling
// thread's messages until the timer or a typed reply ends the wait; hooks and
// timer procedures run from inside that dispatch. This file gives each thread
// such a queue. A thread's queue is made on its first call of any function
// here (or of event_fd()) and goes away when the thread ends.
//
// What a thread's queue yields, in this order of priority (as on Windows):
//   1. messages posted to the thread (PostToThread), oldest first;
//   2. the quit request of PostQuit, once no posted message is left;
//   3. keystrokes from the process-wide input queue (keyboard.h): taking one
//      runs the keyboard hooks on this thread; a keystroke a hook swallows is
//      gone and the pump goes on to the next item (so it never ends a
//      blocking GetQueueMessage by itself); the others come out as
//      kWmKeyDown/kWmKeyUp/kWmSysKeyDown/kWmSysKeyUp messages;
//   4. timer messages (kWmTimer) of this thread's due timers, the one due
//      first first. A timer is rescheduled one interval after the moment its
//      message is taken, so a slow procedure never piles up messages.
// Keystrokes are not bound to one thread: whichever thread pumps first takes
// the next one. Programs that pump on several threads should install their
// hooks accordingly.
//
// Timers: SetThreadTimer(nullptr, 0, interval, proc) makes a timer that
// fires every interval (scaled by QDV_TIME_SCALE, see clock.h) until
// KillThreadTimer; its procedure runs on the thread that set it, and only
// while that thread pumps. A procedure may kill its own or any other timer of
// its thread, set new ones, and pump again (re-entrantly); nothing in the
// queue is held while a procedure or hook runs.
//
// Failures are returned: a full posted-message queue (kMaxPostedMessages), an
// unknown thread, a window handle (this layer has no windows), a timer id
// that is not the caller's.
//
// Thread: PostToThread and KillThreadTimerOf may be called from any thread.
// Every other function works on the calling thread's own queue.
#ifndef QDV_PLATFORM_MSGLOOP_H_
#define QDV_PLATFORM_MSGLOOP_H_

#include <cstddef>
#include <cstdint>

#include "common/calling_convention.h"

namespace platform {

using WindowHandle = void*;  // always nullptr here: no windows
using ThreadId = uint32_t;   // the kernel's thread id (gettid)

// Message numbers with their Windows values.
enum MessageId : uint32_t {
  kWmQuit = 0x0012,
  kWmKeyDown = 0x0100,
  kWmKeyUp = 0x0101,
  kWmSysKeyDown = 0x0104,  // a key with Alt held (or F10)
  kWmSysKeyUp = 0x0105,
  kWmTimer = 0x0113,
  kWmUser = 0x0400,  // first number free for programs
};

struct Message {
  WindowHandle window = nullptr;
  uint32_t message = 0;
  uintptr_t wparam = 0;  // kWmTimer: timer id; keys: virtual key; kWmQuit: exit code
  intptr_t lparam = 0;   // kWmTimer: the TimerProc; keys: the flags word
  uint32_t time = 0;     // TickCount() when the message was taken
};

// A timer procedure: (window = nullptr, kWmTimer, timer id, TickCount()).
using TimerProc = void(QDV_STDCALL*)(WindowHandle window, uint32_t message,
                                     uintptr_t id, uint32_t time);

// A thread's posted messages are bounded: a post beyond this fails.
constexpr size_t kMaxPostedMessages = 10000;

QDV_EXPORT ThreadId CurrentThreadId();

// Starts a timer of the calling thread. |window| must be nullptr. |id| 0
// makes a new timer; the id of a live timer of this thread restarts that
// timer with the new interval and procedure. The interval is in milliseconds
// before scaling; 0 is allowed (due at every pump). |proc| nullptr: the
// kWmTimer message is returned to the caller of GetQueueMessage and
// DispatchQueueMessage does nothing with it. Returns the timer's id
// (never 0), or 0 on failure.
QDV_EXPORT uintptr_t SetThreadTimer(WindowHandle window, uintptr_t id,
                                    uint32_t interval_ms, TimerProc proc);

// Stops the calling thread's timer |id|; false when it has no such timer.
// Safe inside that timer's own procedure.
QDV_EXPORT bool KillThreadTimer(WindowHandle window, uintptr_t id);

// Stops timer |id| of thread |thread| from any thread (a library unloaded
// from another thread than the one that set its timers). On the calling
// thread it is KillThreadTimer. For another thread the stop is handed to
// that thread's queue, which drops the timer before it takes its next item
// or sets or kills a timer, so once this returns the timer's procedure is
// not called again (unless its thread is running it at this very moment).
// Timer ids are unique in the process, so a stop never hits another timer.
// False when |thread| has no queue (a thread that ended took its timers
// with it) or holds kMaxPostedMessages stops not yet taken; true does not
// tell whether the thread had such a timer.
QDV_EXPORT bool KillThreadTimerOf(ThreadId thread, uintptr_t id);

// Takes the next item of the calling thread's queue (order above) into
// |*msg| if there is one, without waiting. False: nothing is due.
QDV_EXPORT bool PeekQueueMessage(Message* msg);

// Waits until an item is due and takes it into |*msg|. Returns false when it
// is the quit message (then msg->wparam holds the exit code), true otherwise.
QDV_EXPORT bool GetQueueMessage(Message* msg);

// Timer messages: calls the procedure in lparam. Key messages: hands them to
// the key sink (keyboard.h). Anything else: nothing. Returns 0.
QDV_EXPORT intptr_t DispatchQueueMessage(const Message& msg);

// PeekQueueMessage and, if something was taken, DispatchQueueMessage; the
// item is copied to |*taken| when given. False when nothing was due. As with
// PeekMessage, a quit message is taken too (look at taken->message).
QDV_EXPORT bool PumpOne(Message* taken = nullptr);

// GetQueueMessage and DispatchQueueMessage. False on the quit message.
QDV_EXPORT bool GetAndDispatch();

// Posts a message to thread |thread|'s queue. False when that thread has no
// queue (it never called a function of this file; posting to the calling
// thread itself makes its queue) or its queue is full. Posting kWmQuit ends that thread's
// GetQueueMessage loop like PostQuit.
QDV_EXPORT bool PostToThread(ThreadId thread, uint32_t message,
                             uintptr_t wparam, intptr_t lparam);

// Asks the calling thread's loop to end: GetQueueMessage returns false with
// |exit_code| once the posted messages are taken.
QDV_EXPORT void PostQuit(int exit_code);

// A file descriptor that polls readable whenever the calling thread's queue
// has something due: a posted message, a quit request, a queued keystroke or
// a due timer. Another event loop (Qt's QSocketNotifier) watches it and calls
// PumpOne() until that returns false. Owned by the queue; do not close or
// read it. The descriptor is an epoll set of an eventfd and a timerfd.
QDV_EXPORT int event_fd();

}  // namespace platform

#endif  // QDV_PLATFORM_MSGLOOP_H_
