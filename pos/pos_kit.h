// The kit: one per process, as the device service library it sits on. It
// opens that library, takes each datum at the library's callback into the
// event queue (cards gathered from their tracks, barcodes classified, key
// lock positions kept), watches the frames for data that is cut off and the
// language for a program that sets another, and delivers the queue to the
// program (common/qdvpos.h says what each export promises).
//
// States: closed (options and barcode rules may be set; nothing else
// works) and open, between Open and Close. Open succeeds whole or leaves
// nothing open.
//
// Thread: the thread that opened it; every call from another fails with
// QDVPOS_ERR_WRONG_THREAD. The library's callbacks, the kit's keyboard hook
// and its card-gap timer run on that thread too, from within the library's
// dispatch (in qdvpos_dispatch, or any other pump of the thread, such as the
// interface library's waits). Events are delivered only from Dispatch and
// NextEvent, never from within the hook.
#ifndef QDV_POS_POS_KIT_H_
#define QDV_POS_POS_KIT_H_

#include <stdint.h>

#include <string>
#include <string_view>

#include "common/qdvpos.h"
#include "platform/keyboard.h"
#include "platform/msgloop.h"
#include "pos/barcode_rules.h"
#include "pos/card_assembler.h"
#include "pos/event_queue.h"
#include "pos/frame_watch.h"
#include "pos/qdvfunc_link.h"
#include "pos/wake_descriptor.h"

namespace qdvpos {

constexpr int32_t kDefaultCardGapMs = 500;
constexpr int32_t kMaxCardGapMs = 60000;

class Kit {
 public:
  static Kit& Instance();

  Kit();
  // The library going away while open: nothing of it may stay in the hook
  // chain, the timer queue or the device service library's callbacks.
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  int32_t Open(const char* interface_text, int32_t language);
  int32_t Close();
  int32_t Language();
  int32_t EventFd();
  int32_t Dispatch();
  int32_t NextEvent(QdvposEvent* event);
  int32_t EventCount();
  int32_t SetEventCallback(QdvposEventCallback callback, void* context);
  int32_t SetOption(int32_t option, int32_t value);
  int32_t GetOption(int32_t option) const;
  int32_t KeylockPosition();
  BarcodeRules& barcode_rules() { return rules_; }

  // Why the last call failed ("" after a success).
  const char* error_text() const { return error_.c_str(); }
  void ClearError() { error_.clear(); }
  // `result`, with `text` as the reason.
  int32_t Fail(int32_t result, std::string text);

  // From the device service library and the host layer.
  void OnData(int type, int32_t count);
  intptr_t OnKeystroke(int code, uintptr_t wparam, intptr_t lparam);
  void OnCardGap();

 private:
  int32_t Start(const char* interface_text, int32_t language);
  // QDVPOS_OK when open and called on the kit's thread.
  int32_t CheckUse();
  void Shut();
  bool RegisterCallbacks(bool on);

  void Enqueue(const QdvposEvent& event);
  void EnqueueError(int32_t code, uint32_t data_type, const std::string& message);
  void OnTrack(int type, std::string_view text);
  void OnKeylock(std::string_view text);
  void FinishCard();
  void StartCardGap();
  void StopCardGap();
  void CheckLanguage();
  void UpdateReady();
  int32_t Deliver();

  bool open_ = false;
  platform::ThreadId owner_ = 0;
  QdvfuncLink link_;
  WakeDescriptor wake_;
  platform::HookHandle hook_ = 0;
  uintptr_t gap_timer_ = 0;

  uint8_t language_ = 0;       // the keyboard's
  uint8_t seen_language_ = 0;  // the library's, when last looked at
  int32_t keylock_ = -1;
  FrameWatch frames_;
  CardAssembler cards_;
  EventQueue queue_;
  BarcodeRules rules_;

  DeliveryOptions delivery_;
  uint32_t card_tracks_ = 0;
  int32_t card_gap_ms_ = kDefaultCardGapMs;
  QdvposEventCallback callback_ = nullptr;
  void* context_ = nullptr;
  bool delivering_ = false;

  std::string error_;
};

}  // namespace qdvpos

#endif  // QDV_POS_POS_KIT_H_
