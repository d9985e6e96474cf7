#include "pos/pos_kit.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "common/keyboard_language.h"
#include "platform/log.h"
#include "pos/event_text.h"
#include "pos/header_language.h"
#include "pos/record_text.h"

namespace qdvpos {

namespace {

constexpr char kDefaultInterface[] = "AT";
constexpr int kKeylockType = 5;
constexpr int kBarcodeType = 4;
constexpr int kFunctionCardType = 6;
constexpr int32_t kMaxFrameText = QDVFUNC_BUFFER_SIZE - 1;
constexpr int kMaxKeylockPosition = 255;

// The device service library's callbacks, one per data type.
template <int Type>
void QDV_STDCALL DataCallback(int32_t count) {
  try {
    Kit::Instance().OnData(Type, count);
  } catch (...) {
    // The datum is lost; nothing goes on into the library's hook.
  }
}

constexpr std::array<QdvCallback, kDataTypes> kCallbacks = {
    &DataCallback<1>, &DataCallback<2>, &DataCallback<3>,
    &DataCallback<4>, &DataCallback<5>, &DataCallback<6>};

intptr_t QDV_STDCALL KitHook(int code, uintptr_t wparam, intptr_t lparam) {
  return Kit::Instance().OnKeystroke(code, wparam, lparam);
}

void QDV_STDCALL CardGapTimer(platform::WindowHandle, uint32_t, uintptr_t,
                              uint32_t) {
  try {
    Kit::Instance().OnCardGap();
  } catch (...) {
  }
}

bool IsTrack(int type) { return type >= 1 && type <= kTrackCount; }

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The key lock types its position in decimal digits.
bool ParseKeylockPosition(std::string_view text, int32_t* position) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      value < 0 || value > kMaxKeylockPosition) {
    return false;
  }
  *position = value;
  return true;
}

// Made when the library is loaded, so the library's statics are gone after
// the kit (its destructor may still unhook and unregister).
Kit the_kit;

}  // namespace

Kit& Kit::Instance() { return the_kit; }

Kit::Kit() : cards_([this](const QdvposCard& card) {
  QdvposEvent event;
  Wipe(&event);
  event.kind = QDVPOS_EVENT_CARD;
  event.data.card = card;
  Enqueue(event);
  Wipe(&event);
}) {}

Kit::~Kit() {
  if (open_) Shut();
}

int32_t Kit::Fail(int32_t result, std::string text) {
  error_ = std::move(text);
  return result;
}

int32_t Kit::CheckUse() {
  if (!open_) return Fail(QDVPOS_ERR_NOT_OPEN, "the kit is not open (qdvpos_open)");
  if (platform::CurrentThreadId() != owner_)
    return Fail(QDVPOS_ERR_WRONG_THREAD,
                "called on another thread than the one that opened the kit");
  return QDVPOS_OK;
}

bool Kit::RegisterCallbacks(bool on) {
  bool all = true;
  for (int t = 0; t < kDataTypes; ++t)
    all = link_.register_callback[t](on ? kCallbacks[t] : nullptr) == 0 && all;
  return all;
}

int32_t Kit::Open(const char* interface_text, int32_t language) {
  if (open_) return Fail(QDVPOS_ERR_ALREADY_OPEN, "the kit is open already");
  if (language != QDVPOS_LANGUAGE_FROM_HEADER && !qdv::IsLanguage(static_cast<unsigned>(language)))
    return Fail(QDVPOS_ERR_ARGUMENT, "language " + std::to_string(language) +
                                         " is none of 0-7 (US ... SP) nor -1 (the header's)");
  std::string why;
  if (!link_.Load(&why)) return Fail(QDVPOS_ERR_NO_SERVICE, why);
  if (link_.open() != 0) {
    link_.Release();
    return Fail(QDVPOS_ERR_SERVICE_OPEN, "qdv_open failed: the keyboard hook could not be installed");
  }
  const int32_t started = Start(interface_text != nullptr ? interface_text : kDefaultInterface,
                                language);
  if (started != QDVPOS_OK) {
    RegisterCallbacks(false);
    link_.close();
    link_.Release();
    wake_.Close();
  }
  return started;
}

// The rest of Open, on the opened library; a failure is undone by Open.
int32_t Kit::Start(const char* interface_text, int32_t language) {
  // Registered first, so that a card swiped while the header is read is
  // taken (and dropped: its language is not known yet) rather than left in
  // the library's track buffer.
  if (!RegisterCallbacks(true))
    return Fail(QDVPOS_ERR_SERVICE_OPEN, "the device service library refused the kit's callbacks");
  std::string why;
  uint8_t keyboard_language = static_cast<uint8_t>(language);
  if (language == QDVPOS_LANGUAGE_FROM_HEADER &&
      !ReadHeaderLanguage(interface_text, &keyboard_language, &why)) {
    return Fail(QDVPOS_ERR_HEADER, why + "; name the language to qdvpos_open instead");
  }
  link_.set_language(keyboard_language);
  if (!wake_.Open(link_.event_fd(), &why)) return Fail(QDVPOS_ERR_SYSTEM, why);
  hook_ = platform::SetKeyboardHook(&KitHook);
  owner_ = platform::CurrentThreadId();
  language_ = seen_language_ = keyboard_language;
  keylock_ = -1;
  frames_.Reset();
  cards_.Drop();
  queue_.Clear();
  open_ = true;
  platform::LogFile().Write("%s QDVPOS: opened, keyboard language %s\n",
                            std::string(qdv::LanguageName(language_)).c_str());
  return QDVPOS_OK;
}

// Everything Open made, undone; the queue and the tracks wiped.
void Kit::Shut() {
  StopCardGap();
  if (hook_ != 0) platform::UnhookKeyboardHook(hook_);
  hook_ = 0;
  RegisterCallbacks(false);
  link_.close();
  link_.Release();
  wake_.Close();
  cards_.Drop();
  queue_.Clear();
  frames_.Reset();
  open_ = false;
}

int32_t Kit::Close() {
  if (int32_t use = CheckUse(); use != QDVPOS_OK) return use;
  Shut();
  platform::LogFile().Write("%s QDVPOS: closed\n");
  return QDVPOS_OK;
}

int32_t Kit::Language() {
  if (int32_t use = CheckUse(); use != QDVPOS_OK) return use;
  return language_;
}

int32_t Kit::EventFd() {
  if (int32_t use = CheckUse(); use != QDVPOS_OK) return use;
  return wake_.fd();
}

int32_t Kit::KeylockPosition() {
  if (int32_t use = CheckUse(); use != QDVPOS_OK) return use;
  return keylock_;
}

int32_t Kit::EventCount() {
  if (int32_t use = CheckUse(); use != QDVPOS_OK) return use;
  return static_cast<int32_t>(queue_.size());
}

int32_t Kit::Dispatch() {
  if (int32_t use = CheckUse(); use != QDVPOS_OK) return use;
  if (link_.dispatch() < 0) return Fail(QDVPOS_ERR_SYSTEM, "the device service library's dispatch failed");
  CheckLanguage();
  const int32_t delivered = delivering_ ? 0 : Deliver();
  UpdateReady();
  return delivered;
}

// Each deliverable event to the callback, one at a time; the callback may
// change the options, the callback, or close the kit.
int32_t Kit::Deliver() {
  int32_t delivered = 0;
  QdvposEvent event;
  delivering_ = true;
  while (open_ && callback_ != nullptr && queue_.Take(&delivery_, &event)) {
    QdvposEventCallback callback = callback_;
    try {
      callback(&event, context_);
    } catch (...) {
      // A C++ program's throw ends in the kit, as if the callback returned.
    }
    Wipe(&event);
    ++delivered;
  }
  delivering_ = false;
  return delivered;
}

int32_t Kit::NextEvent(QdvposEvent* event) {
  if (event == nullptr) return Fail(QDVPOS_ERR_ARGUMENT, "no event record given");
  if (int32_t use = CheckUse(); use != QDVPOS_OK) return use;
  CheckLanguage();
  const bool taken = queue_.Take(&delivery_, event);
  UpdateReady();
  return taken ? QDVPOS_OK : QDVPOS_NO_EVENT;
}

int32_t Kit::SetEventCallback(QdvposEventCallback callback, void* context) {
  if (int32_t use = CheckUse(); use != QDVPOS_OK) return use;
  callback_ = callback;
  context_ = context;
  return QDVPOS_OK;
}

int32_t Kit::SetOption(int32_t option, int32_t value) {
  const bool flag = value == 0 || value == 1;
  switch (option) {
    case QDVPOS_OPTION_FREEZE_EVENTS:
      if (!flag) break;
      delivery_.frozen = value == 1;
      UpdateReady();
      return QDVPOS_OK;
    case QDVPOS_OPTION_DATA_EVENT_ENABLED:
      if (!flag) break;
      delivery_.data_enabled = value == 1;
      UpdateReady();
      return QDVPOS_OK;
    case QDVPOS_OPTION_AUTO_DISABLE:
      if (!flag) break;
      delivery_.auto_disable = value == 1;
      return QDVPOS_OK;
    case QDVPOS_OPTION_CARD_TRACKS:
      if (value < 0 || value > 7) break;
      card_tracks_ = static_cast<uint32_t>(value);
      return QDVPOS_OK;
    case QDVPOS_OPTION_CARD_GAP_MS:
      if (value < 1 || value > kMaxCardGapMs) break;
      card_gap_ms_ = value;
      return QDVPOS_OK;
    default:
      return Fail(QDVPOS_ERR_ARGUMENT, "no option " + std::to_string(option));
  }
  return Fail(QDVPOS_ERR_ARGUMENT, "option " + std::to_string(option) +
                                       " cannot be " + std::to_string(value));
}

int32_t Kit::GetOption(int32_t option) const {
  switch (option) {
    case QDVPOS_OPTION_FREEZE_EVENTS: return delivery_.frozen ? 1 : 0;
    case QDVPOS_OPTION_DATA_EVENT_ENABLED: return delivery_.data_enabled ? 1 : 0;
    case QDVPOS_OPTION_AUTO_DISABLE: return delivery_.auto_disable ? 1 : 0;
    case QDVPOS_OPTION_CARD_TRACKS: return static_cast<int32_t>(card_tracks_);
    case QDVPOS_OPTION_CARD_GAP_MS: return card_gap_ms_;
    default: return QDVPOS_ERR_ARGUMENT;
  }
}

// ---- From the library ---------------------------------------------------------

void Kit::OnData(int type, int32_t count) {
  if (!link_.loaded() || type < 1 || type > kDataTypes) return;
  uint8_t* buffer = link_.buffer[type - 1]();
  if (buffer == nullptr) return;
  if (!open_) {
    if (IsTrack(type)) WipeBytes(buffer, QDVFUNC_BUFFER_SIZE);
    return;
  }
  CheckLanguage();
  const auto length = static_cast<size_t>(std::clamp<int32_t>(count, 0, kMaxFrameText));
  const std::string_view text(reinterpret_cast<const char*>(buffer),
                              strnlen(reinterpret_cast<const char*>(buffer), length));
  if (IsTrack(type)) {
    OnTrack(type, text);
    // The track's text stays nowhere but in the kit's own wiped records.
    WipeBytes(buffer, QDVFUNC_BUFFER_SIZE);
    return;
  }
  FinishCard();
  QdvposEvent event;
  Wipe(&event);
  if (type == kBarcodeType) {
    event.kind = QDVPOS_EVENT_BARCODE;
    rules_.Classify(text, &event.data.barcode);
  } else if (type == kKeylockType) {
    OnKeylock(text);
    return;
  } else {
    event.kind = QDVPOS_EVENT_FUNCTION_CARD;
    SetField(event.data.function_card.text, text);
  }
  Enqueue(event);
  Wipe(&event);
}

void Kit::OnTrack(int type, std::string_view text) {
  cards_.AddTrack(type, text, card_tracks_);
  if (cards_.gathering()) {
    StartCardGap();
  } else {
    StopCardGap();
  }
}

void Kit::OnKeylock(std::string_view text) {
  int32_t position = 0;
  if (!ParseKeylockPosition(text, &position)) {
    EnqueueError(QDVPOS_ERROR_FRAME_UNREADABLE, kKeylockType,
                 "the key lock typed " + Quoted(text) + ", which is no position (0-255)");
    return;
  }
  keylock_ = position;
  QdvposEvent event;
  Wipe(&event);
  event.kind = QDVPOS_EVENT_KEYLOCK;
  event.data.keylock.position = position;
  SetField(event.data.keylock.text, text);
  Enqueue(event);
}

intptr_t Kit::OnKeystroke(int code, uintptr_t wparam, intptr_t lparam) {
  try {
    if (code >= 0 && open_) {
      const auto flags = static_cast<uint32_t>(lparam);
      const bool capturing = FrameKeyType(flags) != 0 && link_.captured() == 0;
      const FrameWatch::Step step = frames_.OnKeystroke(flags, capturing);
      if (step.change != FrameWatch::Change::kNone && IsTrack(step.type))
        StopCardGap();  // the swipe goes on; the track restarts the wait
      if (step.change == FrameWatch::Change::kCut) {
        FinishCard();
        EnqueueError(QDVPOS_ERROR_FRAME_CUT, step.cut_type,
                     "a " + DataTypeName(step.cut_type) +
                         " frame was cut off by the start of a " +
                         DataTypeName(step.type) + " frame; its data is lost");
      }
    }
  } catch (...) {
  }
  return platform::CallNextKeyboardHook(hook_, code, wparam, lparam);
}

void Kit::OnCardGap() {
  StopCardGap();
  FinishCard();
  UpdateReady();
}

// ---- Inside -------------------------------------------------------------------

void Kit::Enqueue(const QdvposEvent& event) {
  if (event.kind != QDVPOS_EVENT_CARD) FinishCard();
  platform::LogFile().Write("%s QDVPOS: %s\n", EventLogText(event).c_str());
  queue_.Push(event);
  UpdateReady();
}

void Kit::EnqueueError(int32_t code, uint32_t data_type, const std::string& message) {
  QdvposEvent event;
  Wipe(&event);
  event.kind = QDVPOS_EVENT_ERROR;
  event.data.error.code = code;
  event.data.error.data_type = data_type;
  SetField(event.data.error.message, message);
  Enqueue(event);
}

void Kit::FinishCard() {
  StopCardGap();
  cards_.Finish();
}

void Kit::StartCardGap() {
  gap_timer_ = platform::SetThreadTimer(nullptr, gap_timer_,
                                        static_cast<uint32_t>(card_gap_ms_), &CardGapTimer);
}

void Kit::StopCardGap() {
  if (gap_timer_ != 0) platform::KillThreadTimer(nullptr, gap_timer_);
  gap_timer_ = 0;
}

void Kit::CheckLanguage() {
  const uint8_t now = link_.get_language();
  if (now == seen_language_) return;
  seen_language_ = now;
  if (now == language_) return;
  EnqueueError(QDVPOS_ERROR_LANGUAGE, 0,
               "the device service library's language is now " +
                   std::string(qdv::LanguageName(now)) +
                   " (qdv_set_language), but the keyboard types in " +
                   std::string(qdv::LanguageName(language_)) +
                   ": its data comes out garbled");
}

void Kit::UpdateReady() { wake_.SetReady(open_ && queue_.HasDeliverable(delivery_)); }

}  // namespace qdvpos
