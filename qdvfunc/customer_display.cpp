#include "qdvfunc/customer_display.h"

#include <limits.h>
#include <string.h>

#include <initializer_list>
#include <new>

#include "platform/export_guard.h"
#include "qdvfunc/application_callback.h"
#include "qdvfunc/display_block.h"
#include "qdvfunc/display_link.h"
#include "qdvfunc/display_words.h"
#include "qdvfunc/qdvi32_binding.h"
#include "qdvfunc/service_lifecycle.h"

namespace qdvfunc {

DisplayState::~DisplayState() {
  refresh_timer.Stop();
  key_timer.Stop();
  full_redraw_timer.Stop();
}

DisplayState& Display() {
  static DisplayState state;
  return state;
}

namespace {

// The display's own bytes, after the prefix.
constexpr uint8_t kClearDisplay = qdv::keyboard::kDisplayClear;
constexpr uint8_t kControl = qdv::keyboard::kDisplayControl;
constexpr uint8_t kCursorAddress = qdv::keyboard::kDisplayCursorAddress;
constexpr uint8_t kEndOfSequence = qdv::keyboard::kDisplayEnd;
constexpr uint8_t kSpace = 0x20;
constexpr uint8_t kRedrawMark = 0x01;  // differs from every character shown

// Words keep rows and columns inside the buffers (see DisplayState).
constexpr int32_t kMaxRows = 5;
constexpr int32_t kMaxColumns = kDisplayColumns - 1;
static_assert(kMaxRows <= kDisplayRows, "the refresh reads rows 0..rows-1");
static_assert(kMaxColumns <= kDisplayColumns,
              "the refresh reads columns 0..columns-1");

void FillSpaces(DisplayBuffer* buffer) {
  for (auto& row : *buffer) {
    memset(row.data(), kSpace, kDisplayColumns);
    row[kDisplayColumns] = 0;
  }
}

// Every delay the display keeps is 0 or more (the words refuse negative
// ones), so it is a timer interval as it stands.
void StartTimer(ThreadTimer* timer, int32_t interval_ms,
                platform::TimerProc proc) {
  timer->Start(static_cast<uint32_t>(interval_ms), proc);
}

// Sends |bytes| in order and stops at the first refused one; returns its
// result, or 0 when all were accepted.
uint8_t SendSequence(std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) {
    const uint8_t result = send_command_byte(b);
    if (result != 0) return result;
  }
  return 0;
}

// A display sequence sent from a word, with the command busy flag held so
// that nothing else on this thread takes it for a command of its own.
uint8_t SendGuarded(std::initializer_list<uint8_t> bytes) {
  Commands().command_busy = 1;
  const uint8_t result = SendSequence(bytes);
  Commands().command_busy = 0;
  return result;
}

// Clearing homes the display's cursor: once a clear was taken the cursor is
// known to be at row 0, column 0, whatever it was before (a reopened
// display would otherwise skip the cursor bytes of a block that starts
// where the old cursor stood, and show it at the wrong place).
uint8_t SendClear(bool guarded) {
  const std::initializer_list<uint8_t> clear = {kDisplayPrefix, kClearDisplay,
                                                kEndOfSequence};
  const uint8_t result = guarded ? SendGuarded(clear) : SendSequence(clear);
  if (result == 0) Display().cursor_address = 0;
  return result;
}

void WriteText(DisplayState& d, const char* text, uint8_t row, int32_t value) {
  if (text == nullptr) return;
  auto& line = (*d.screen)[row - 1];
  // 64 bits: the column comes from the caller and may be any 32-bit value.
  int64_t position = static_cast<int64_t>(value) - 1;
  for (const char* p = text; *p != '\0'; ++p) {
    if (position < 0 || position >= d.columns) break;  // the rest is dropped
    uint8_t b = static_cast<uint8_t>(*p);
    if (d.character_mode == 1) b = ConvertUmlaut(b);
    line[position++] = b;
  }
}

// CURSORCOLUM / C_ROW: the row of the cursor (1 or 2), column kept.
uint8_t CursorToRow(DisplayState& d, int32_t value) {
  if (Commands().command_busy) return 1;
  if (value == 1) {
    d.cursor_address &= 0x3F;
    SendGuarded({kDisplayPrefix, kCursorAddress,
                 static_cast<uint8_t>(d.cursor_address + 0x80), kEndOfSequence});
  } else if (value == 2) {
    d.cursor_address = (d.cursor_address & 0x3F) | 0x40;
    SendGuarded({kDisplayPrefix, kCursorAddress,
                 static_cast<uint8_t>(d.cursor_address), kEndOfSequence});
  }
  return 0;
}

// CURSORROW / C_COLUM: the column of the cursor (1-based), row kept.
uint8_t CursorToColumn(DisplayState& d, int32_t value) {
  if (Commands().command_busy) return 1;
  const int32_t column = static_cast<int32_t>(
      (static_cast<uint32_t>(value) - 1u) & 0x3Fu);  // no signed overflow
  d.cursor_address = column | (d.cursor_address & 0xC0);
  const uint8_t address = static_cast<uint8_t>(
      d.cursor_address < 0x40 ? d.cursor_address + 0x80 : d.cursor_address);
  SendGuarded({kDisplayPrefix, kCursorAddress, address, kEndOfSequence});
  return 0;
}

// REFRESH: value seconds between full redraws; 0 stops them. A negative
// value, or one whose milliseconds do not fit 32 bits, is ignored: there is
// no such interval.
void SetFullRedraw(DisplayState& d, int32_t value) {
  if (value < 0 || value > INT32_MAX / 1000) return;
  d.full_redraw_interval = value * 1000;
  d.full_redraw_timer.Stop();
  if (d.full_redraw_interval != 0) {
    StartTimer(&d.full_redraw_timer, d.full_redraw_interval, &FullRedraw);
  }
}

// One word's action. Returns 1 when the word is refused (the call ends).
uint8_t Act(DisplayState& d, DisplayWordAction action, int32_t value) {
  using A = DisplayWordAction;
  switch (action) {
    case A::kClear:
      if (!Commands().command_busy) SendClear(/*guarded=*/true);
      FillSpaces(d.screen.get());
      FillSpaces(d.shadow.get());
      return 0;
    case A::kLineClear:
      if (value < 1 || value > kDisplayRows) return 1;
      memset((*d.screen)[value - 1].data(), kSpace, d.columns);
      return 0;
    // A count outside what the buffers hold changes nothing (a negative
    // one included, which would wrap to a byte far past them).
    case A::kSetColumns:
      if (value >= 0 && value <= kMaxColumns) {
        d.columns = static_cast<uint8_t>(value);
      }
      return 0;
    case A::kSetRows:
      if (value >= 0 && value <= kMaxRows) d.rows = static_cast<uint8_t>(value);
      return 0;
    case A::kCursorColumn:
      return CursorToRow(d, value);
    case A::kCursorRow:
      return CursorToColumn(d, value);
    // Sizes and delays are 0 or more; a negative one is ignored and the
    // setting stays as it was.
    case A::kBlockSize:
      if (value >= 0) d.block_size = value;
      return 0;
    case A::kKeyDelay:
      if (value >= 0) d.key_delay = value;
      return 0;
    case A::kBlockDelay:
      if (value >= 0) d.block_delay = value;
      return 0;
    case A::kRefresh:
      SetFullRedraw(d, value);
      return 0;
    case A::kOemOn:
    case A::kAnsiToOem:
      d.character_mode = 3;
      return 0;
    case A::kOemOff:
    case A::kGerman:
      d.character_mode = 1;
      return 0;
    case A::kOemToAnsi:
      d.character_mode = 2;
      return 0;
    case A::kGermanOff:
      d.character_mode = 0;
      return 0;
    case A::kCursorOff:
      d.cursor_on = 0;
      return 0;
    case A::kCursorOn:
      d.cursor_on = 1;
      return 0;
    case A::kBlinkOn:
      d.blink_on = 1;
      return 0;
    case A::kBlinkOff:
      d.blink_on = 0;
      return 0;
    case A::kDisplayOn:
      d.display_on = 1;
      return 0;
    case A::kDisplayOff:
      d.display_on = 0;
      return 0;
  }
  return 0;
}

uint8_t ApplyWords(DisplayState& d, const char* text, int32_t value) {
  bool control = false;
  for (const DisplayWord& word : kDisplayWords) {
    if (!WordMatches(word, text)) continue;
    if (Act(d, word.action, value) != 0) return 1;
    control = control || SetsControl(word.action);
  }
  if (control && !Commands().command_busy) {
    SendGuarded({kDisplayPrefix, kControl,
                 DisplayControlByte(d.display_on, d.cursor_on, d.blink_on),
                 kEndOfSequence});
  }
  return 0;
}

// Sends one row's block: prefix, cursor bytes when the cursor is elsewhere,
// the characters (each accepted one is noted in the shadow), end of
// sequence. A refused byte leaves the cursor unknown (-1) and ends the
// block; what was not sent is still different and goes out later.
void SendBlock(DisplayState& d, int row, const DisplayBlock& block) {
  bool refused = send_command_byte(kDisplayPrefix) != 0;
  const int32_t address = row * 64 + block.column;
  if (!refused && address != d.cursor_address) {
    uint8_t cursor[2];
    const size_t count = CursorBytes(row, block.column, cursor);
    for (size_t i = 0; i < count && !refused; ++i) {
      refused = send_command_byte(cursor[i]) != 0;
    }
    d.cursor_address = address;
  }
  // A refused prefix or cursor byte means the characters would land at an
  // unknown place; they are not sent (nor marked as sent).
  for (int i = 0; i < block.length && !refused; ++i) {
    const int column = block.column + i;
    const uint8_t b = (*d.screen)[row][column];
    if (send_command_byte(b) != 0) {
      refused = true;
      break;
    }
    (*d.shadow)[row][column] = b;
    ++d.cursor_address;
  }
  if (refused) d.cursor_address = -1;
  send_command_byte(kEndOfSequence);
}

// True when something was sent.
bool SendChangedRows(DisplayState& d) {
  bool sent = false;
  for (int row = 0; row < d.rows; ++row) {
    const DisplayBlock block = FindDisplayBlock(
        (*d.screen)[row].data(), (*d.shadow)[row].data(), d.columns,
        d.block_size);
    if (block.column < 0) continue;
    SendBlock(d, row, block);
    sent = true;
  }
  return sent;
}

// The rows in use over the columns in use: what the refresh sends.
bool AllSent(const DisplayState& d) {
  for (int row = 0; row < d.rows; ++row) {
    if (memcmp((*d.shadow)[row].data(), (*d.screen)[row].data(), d.columns) !=
        0) {
      return false;
    }
  }
  return true;
}

// The refresh timer runs only while the rows in use differ from what was
// sent: an idle display costs its program no wake-ups. Everything that can
// make a difference (text, a cleared line, a larger region in use, a full
// redraw) calls this, and a tick that leaves something unsent (a key pause,
// a refused byte, more than one block per row) keeps it running.
void KeepRefreshing(DisplayState& d) {
  if (!d.open || d.refresh_timer.running() || AllSent(d)) return;
  StartTimer(&d.refresh_timer, d.block_delay, &RefreshTick);
}

void Refresh() {
  DisplayState& d = Display();
  d.refresh_timer.Stop();
  if (!d.open) return;
  // A running key-pause timer means a key came within the key delay.
  const bool sent = !d.key_timer.running() && SendChangedRows(d);
  if (sent && d.completion != nullptr && AllSent(d)) {
    CallApplication(d.completion, 1);
  }
  // The callback may have closed the display, or closed and opened it, or
  // written more: the refresh goes on only while something is left to send.
  KeepRefreshing(d);
}

void MarkAllForSending() {
  DisplayState& d = Display();
  d.full_redraw_timer.Stop();
  if (!d.open) return;  // closing stopped the redraws
  // Exactly what the refresh sends and the completion check compares: a
  // row marked but never sent would hold the completion back for good.
  for (int row = 0; row < d.rows; ++row) {
    memset((*d.shadow)[row].data(), kRedrawMark, d.columns);
  }
  KeepRefreshing(d);
  if (d.full_redraw_interval != 0) {
    StartTimer(&d.full_redraw_timer, d.full_redraw_interval, &FullRedraw);
  }
}

}  // namespace

uint8_t DisplayOpen() {
  DisplayState& d = Display();
  // Opening twice would leave the first refresh timer running unowned:
  // start afresh instead.
  if (d.open) DisplayClose();
  // No exception may leave the export: a failed allocation is a failed open.
  d.screen.reset(new (std::nothrow) DisplayBuffer);
  d.shadow.reset(new (std::nothrow) DisplayBuffer);
  if (d.screen == nullptr || d.shadow == nullptr) {
    d.screen.reset();
    d.shadow.reset();
    return 1;
  }
  FillSpaces(d.screen.get());
  FillSpaces(d.shadow.get());
  if (SendClear(/*guarded=*/false) != 0) {
    d.screen.reset();
    d.shadow.reset();
    return 1;
  }
  // Screen and shadow agree: the refresh starts with the first text.
  d.open = true;
  return 0;
}

uint8_t DisplayClose() {
  DisplayState& d = Display();
  if (!d.open) return 1;
  d.screen.reset();
  d.shadow.reset();
  d.refresh_timer.Stop();
  d.key_timer.Stop();
  d.full_redraw_timer.Stop();
  d.open = false;
  return 0;
}

uint8_t DisplayWrite(const char* text, uint8_t row, int32_t value) {
  DisplayState& d = Display();
  if (!d.open) return 1;
  if (row >= 1 && row <= d.rows) {
    WriteText(d, text, row, value);
    KeepRefreshing(d);
    return 0;
  }
  const uint8_t result = ApplyWords(d, text, value);
  // Words may clear a line or widen the region in use; a refused one may
  // have changed something before it.
  if (d.open) KeepRefreshing(d);
  return result;
}

uint8_t DisplayData(const char* text) {
  if (begin_command() != 0) return 1;
  const uint8_t prefix = send_command_byte(kDisplayPrefix);
  uint8_t refused = 0;
  const char* p = text == nullptr ? "" : text;
  if (*p == '\0') refused = prefix;  // the prefix counts for an empty text
  for (; *p != '\0'; ++p) {
    refused = send_command_byte(static_cast<uint8_t>(*p));
    if (refused != 0) break;
  }
  end_command();
  // The text moved the display's cursor past what the refresh knows: its
  // next block must place the cursor itself.
  Display().cursor_address = -1;
  if (refused != 0) return refused;
  return send_command_byte(kEndOfSequence);
}

uint8_t SetDisplayCompleteCallback(QdvCallback fn) {
  if (!IsOpened()) return 1;
  Display().completion = fn;
  return 0;
}

void DisplayKeystroke() {
  DisplayState& d = Display();
  if (!d.open) return;
  StartTimer(&d.key_timer, d.key_delay, &KeyPauseEnd);
}

// The host layer calls the timer procedures from inside a pump, which may be
// another library's: nothing thrown inside them goes further.
void QDV_STDCALL RefreshTick(platform::WindowHandle, uint32_t, uintptr_t,
                             uint32_t) {
  platform::CallGuarded(&Refresh);
}

void QDV_STDCALL KeyPauseEnd(platform::WindowHandle, uint32_t, uintptr_t,
                             uint32_t) {
  platform::CallGuarded([] { Display().key_timer.Stop(); });
}

void QDV_STDCALL FullRedraw(platform::WindowHandle, uint32_t, uintptr_t,
                            uint32_t) {
  platform::CallGuarded(&MarkAllForSending);
}

}  // namespace qdvfunc
