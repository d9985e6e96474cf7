// Named kernel objects shared between processes: the host layer's CreateEvent,
// OpenEvent, SetEvent, ResetEvent, CreateFileMapping, OpenFileMapping,
// MapViewOfFile, CreateWaitableTimer, SetWaitableTimer, WaitForSingleObject
// and WaitForMultipleObjects (any, not all).
//
// The USB transport library meets the keyboard-hook service through these:
// the section "OposSharedMemory", the manual-reset events
// "KeyboardHookEventDown" and "KeyboardHookEventUp", and the timer
// "WaitableTimer" that bounds a read.
//
// Names. A Windows name maps to one POSIX shared memory object per user and
// hardware scope, "/qdv-<uid>-<scope>-<name>" (see IpcObjectPath; under the
// virtual back end the scope names the virtual keyboard, so the objects of
// one keyboard never meet another's; the native back end has none:
// "/qdv-<uid>-<name>"); events, sections and timers share
// that one namespace, as on Windows, and opening a name as the wrong kind
// fails. Objects are created with permissions 0600 and one that belongs to
// another user is refused. An empty name makes an unnamed object, shared only
// with the threads of this process (and a fork()ed child).
//
// Lifetime. Every ok() object is one reference. The name disappears when the
// last reference in all processes is closed; a mapped view counts as a
// reference of its section, as on Windows. The kernel drops the references
// of a process that dies, so a crashed holder never keeps a name alive: the
// next Create finds nothing and makes a new object.
//
// Waits sleep in the kernel (futex) until signalled or timed out; they do not
// poll. Time-outs are milliseconds of the monotonic clock; kWaitForever waits
// without end.
//
// Errors are returned, never thrown: a failed Create/Open gives an object
// that is not ok(), and the function's |error| (if given) says which name
// and why. Calls on an object that is not ok() fail the same way.
//
// Thread: the objects are move-only handles. Any number of threads may call
// Set, Reset, Wait, WaitAny or Map on the same handle at once; moving or
// destroying a handle while another thread uses it is the caller's fault.
// A handle inherited by fork() is usable in the child but remains the
// parent's reference.
#ifndef QDV_PLATFORM_IPC_H_
#define QDV_PLATFORM_IPC_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/calling_convention.h"

namespace platform {

class SharedSegment;

// Time-out that never expires (INFINITE).
inline constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// The most events one WaitAny takes (MAXIMUM_WAIT_OBJECTS).
inline constexpr size_t kMaxWaitObjects = 64;

enum class WaitStatus {
  kSignaled,  // WAIT_OBJECT_0 (+ index)
  kTimedOut,  // WAIT_TIMEOUT
  kFailed,    // WAIT_FAILED; the error text says why
};

// Maps the Windows object name |windows_name| to the POSIX shared memory
// name used for it: "OposSharedMemory" -> "/qdv-1000-OposSharedMemory" for
// user 1000 on the native back end, "/qdv-1000-<16 hex digits of the
// keyboard>-OposSharedMemory" on the virtual one (hardware.h
// NamedObjectScope). Names that are empty, longer than 200 bytes, or hold '/', '\\'
// or control characters are refused with false and |error| set.
QDV_EXPORT bool IpcObjectPath(std::string_view windows_name,
                              std::string* posix_name, std::string* error);

enum class EventReset {
  kManual,  // stays signalled until Reset; a set releases every waiter
  kAuto,    // one waiter takes the signal and the event is reset
};

class QDV_EXPORT Event {
 public:
  Event();  // not ok()
  ~Event();
  Event(Event&& other) noexcept;
  Event& operator=(Event&& other) noexcept;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // CreateEvent: creates the event |name| with |reset| and |initially_set|,
  // or opens the existing one (whose reset mode and state stay as they are)
  // and sets |already_existed|, as ERROR_ALREADY_EXISTS would.
  static Event Create(std::string_view name, EventReset reset,
                      bool initially_set, bool* already_existed = nullptr,
                      std::string* error = nullptr);

  // OpenEvent: opens the existing event |name|; fails when there is none.
  static Event Open(std::string_view name, std::string* error = nullptr);

  bool ok() const { return segment_ != nullptr; }
  EventReset reset_mode() const;

  // SetEvent: signals the event. A manual-reset event releases every thread
  // waiting at that moment even if it is reset again at once; an auto-reset
  // event releases one. Setting a signalled event changes nothing.
  bool Set(std::string* error = nullptr);

  // ResetEvent: the event is not signalled afterwards.
  bool Reset(std::string* error = nullptr);

  // WaitForSingleObject: kSignaled when the event is or becomes signalled
  // within |timeout_ms| (0 tests without waiting), taking the signal of an
  // auto-reset event; kTimedOut when not.
  WaitStatus Wait(uint32_t timeout_ms, std::string* error = nullptr);

 private:
  friend struct WaitAnyAccess;
  explicit Event(std::shared_ptr<SharedSegment> segment);
  std::shared_ptr<SharedSegment> segment_;
};

struct WaitAnyResult {
  WaitStatus status;
  size_t index;  // with kSignaled: which event released the wait
};

// WaitForMultipleObjects with bWaitAll false: waits until one of |events|
// (1 to kMaxWaitObjects, all ok()) is signalled, or |timeout_ms| passes.
// When several are signalled the lowest index wins, and only that event's
// auto-reset signal is taken.
QDV_EXPORT WaitAnyResult WaitAny(std::span<Event* const> events,
                                 uint32_t timeout_ms,
                                 std::string* error = nullptr);

class SharedView;

// A named section of shared memory (CreateFileMapping on the page file).
class QDV_EXPORT SharedMemory {
 public:
  SharedMemory();  // not ok()
  ~SharedMemory();
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Creates the section |name| of |size| bytes (zero-filled; 1 byte to
  // 1 GiB), or opens the existing one and sets |already_existed|. An
  // existing section smaller than |size| is a failure.
  static SharedMemory Create(std::string_view name, size_t size,
                             bool* already_existed = nullptr,
                             std::string* error = nullptr);

  // Opens the existing section |name|; fails when there is none or when it
  // is smaller than |size|.
  static SharedMemory Open(std::string_view name, size_t size,
                           std::string* error = nullptr);

  bool ok() const { return segment_ != nullptr; }

  // The section's size: its creator's, at least what was asked for.
  size_t size() const;

  // MapViewOfFile of the whole section, readable and writable. The view
  // keeps the section alive after this handle is gone.
  SharedView Map(std::string* error = nullptr) const;

 private:
  explicit SharedMemory(std::shared_ptr<SharedSegment> segment);
  std::shared_ptr<SharedSegment> segment_;
};

// A mapped view of a SharedMemory; unmapped by Unmap or the destructor.
class QDV_EXPORT SharedView {
 public:
  SharedView();  // not ok()
  ~SharedView();
  SharedView(SharedView&& other) noexcept;
  SharedView& operator=(SharedView&& other) noexcept;
  SharedView(const SharedView&) = delete;
  SharedView& operator=(const SharedView&) = delete;

  bool ok() const { return data_ != nullptr; }
  void* data() const { return data_; }  // page aligned
  size_t size() const { return size_; }

  // UnmapViewOfFile; the view is not ok() afterwards.
  void Unmap();

 private:
  friend class SharedMemory;
  SharedView(std::shared_ptr<SharedSegment> segment, void* data, size_t size);
  std::shared_ptr<SharedSegment> segment_;
  void* data_ = nullptr;
  size_t size_ = 0;
};

// Sleeping on 32-bit fields of a mapped view, for a protocol that hands over
// through the fields of a section rather than through events (the USB
// keyboard-hook service's). A field is 4-byte aligned and lives in a view of
// a SharedMemory; the waiter and the waker may be in different processes.
struct WatchedField {
  const uint32_t* field;
  uint32_t expected;  // the value the waiter saw: it sleeps while it holds
};

// Sleeps while every field still holds its expected value, until a
// WakeFieldWaiters on one of them, or |timeout| (real time, not scaled: the
// caller bounds a wait on a peer). It may return early (a signal, a change
// of a field no one woke for): the caller reads its fields again. 1 to
// kMaxWaitObjects fields.
QDV_EXPORT void WaitForFieldChange(std::span<const WatchedField> fields,
                                   std::chrono::microseconds timeout);

// Wakes every thread of every process in WaitForFieldChange on |field|. The
// field is written before the wake.
QDV_EXPORT void WakeFieldWaiters(const uint32_t* field);

// A manual-reset waitable timer: signalled once its due time has come, until
// it is set again.
class QDV_EXPORT WaitableTimer {
 public:
  WaitableTimer();  // not ok()
  ~WaitableTimer();
  WaitableTimer(WaitableTimer&& other) noexcept;
  WaitableTimer& operator=(WaitableTimer&& other) noexcept;
  WaitableTimer(const WaitableTimer&) = delete;
  WaitableTimer& operator=(const WaitableTimer&) = delete;

  // CreateWaitableTimer (manual reset): a new timer is not set and not
  // signalled; an existing one is opened as it is and |already_existed| set.
  static WaitableTimer Create(std::string_view name,
                              bool* already_existed = nullptr,
                              std::string* error = nullptr);

  // OpenWaitableTimer: fails when there is no timer |name|.
  static WaitableTimer Open(std::string_view name,
                            std::string* error = nullptr);

  bool ok() const { return segment_ != nullptr; }

  // SetWaitableTimer with a relative due time and no period: the timer is
  // no longer signalled and becomes signalled |due_in_ms| from now, once.
  bool SetOnce(uint32_t due_in_ms, std::string* error = nullptr);

  // WaitForSingleObject: kSignaled when the due time has come or comes
  // within |timeout_ms| (0 tests without waiting). The signal stays.
  WaitStatus Wait(uint32_t timeout_ms, std::string* error = nullptr);

 private:
  explicit WaitableTimer(std::shared_ptr<SharedSegment> segment);
  std::shared_ptr<SharedSegment> segment_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_IPC_H_
