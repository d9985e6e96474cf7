// The customer display driven through the keyboard: the application writes
// text into a screen buffer (text mode) or gives command words (command
// mode, display_words.h); a refresh timer sends only what changed, one
// block per row and tick, and waits while the user types (the key-pause
// timer, restarted by the hook at every keystroke, display_link.h). The
// refresh timer runs only while something is left to send: it starts when
// text or a word makes the screen differ from what was sent, and stops at
// the first tick that finds everything sent, so an idle display never wakes
// its program.
//
// Display output goes over the keyboard command channel behind the display
// prefix 0xEC (send_command_byte of qdvi32_binding.h).
//
// Thread: the application's thread only. The three timers are thread timers
// of the thread that opened the display (the key pause: of the thread that
// took the last keystroke) and run inside its message loop; closing the
// display, or unloading the library, on another thread stops them on
// theirs.
// The settings (rows, columns, delays, modes, cursor flags) live for the
// whole process and survive close and open; the buffers exist while open.
#ifndef QDV_QDVFUNC_CUSTOMER_DISPLAY_H_
#define QDV_QDVFUNC_CUSTOMER_DISPLAY_H_

#include <stdint.h>

#include <array>
#include <memory>

#include "common/keyboard_commands.h"
#include "common/qdvfunc.h"
#include "platform/msgloop.h"
#include "qdvfunc/thread_timer.h"

namespace qdvfunc {

constexpr int kDisplayRows = 7;      // rows the screen buffers hold
constexpr int kDisplayColumns = 50;  // columns a row can hold
constexpr int kDisplayRowBytes = kDisplayColumns + 1;  // and a zero
using qdv::keyboard::kDisplayPrefix;

using DisplayBuffer =
    std::array<std::array<uint8_t, kDisplayRowBytes>, kDisplayRows>;

// The display state of the process. Invariants kept by the words: rows is
// at most 5 and columns at most 49, so every row and column the refresh,
// the completion check and the full redraw touch lies inside the buffers.
// All three work on the same rows, 0..rows-1, the ones in use: a row the
// refresh never sends must neither be marked for sending nor be waited for,
// or the completion would never be reported again.
struct DisplayState {
  bool open = false;
  std::unique_ptr<DisplayBuffer> screen;  // `displayScreen`: to be shown
  std::unique_ptr<DisplayBuffer> shadow;  // `displayShadow`: sent
  uint8_t rows = 2;
  uint8_t columns = 24;
  int32_t block_size = 7;
  int32_t block_delay = 20;  // ms, refresh interval
  int32_t key_delay = 5;     // ms, pause after a keystroke
  int32_t full_redraw_interval = 0;  // ms; 0 = off
  uint8_t character_mode = 3;        // `characterMode`: 1 = umlauts
  uint32_t cursor_on = 0;
  uint32_t blink_on = 0;
  uint32_t display_on = 1;
  int32_t cursor_address = 0;  // `cursorAddress`: row * 64 + column, or -1
  QdvCallback completion = nullptr;
  ThreadTimer refresh_timer;
  ThreadTimer key_timer;
  ThreadTimer full_redraw_timer;

  // The state goes when the library is unloaded: its timers must not stay
  // in their thread's queue pointing at procedures that are gone, whichever
  // thread unloads it.
  ~DisplayState();
};

DisplayState& Display();

// qdv_display_open: 0 = open; 1 = the clear sequence was refused (the
// display stays closed). Opening an open display starts it afresh.
uint8_t DisplayOpen();
// qdv_display_close: 0 = closed; 1 = was not open.
uint8_t DisplayClose();
// qdv_display: row 1..rows writes |text| from column |value| (1-based)
// into the screen buffer; row 0 or above rows takes |text| as command words
// with |value| as their parameter. 0 = done; 1 = not open, or a command
// refused. |text| may be null (an empty text).
uint8_t DisplayWrite(const char* text, uint8_t row, int32_t value);
// qdv_display_data: sends |text| at the display's cursor at once, past the
// buffers (open or not); the refresh then no longer knows where the cursor
// stands and places it with its next block. 0 = all sent; otherwise the
// refused byte's result; 1 when no command could begin.
uint8_t DisplayData(const char* text);
// qdv_callback_displaycomplete: 0 = stored; 1 = the library is not opened.
uint8_t SetDisplayCompleteCallback(QdvCallback fn);

// The timer procedures: refresh tick, end of the key pause, full redraw.
void QDV_STDCALL RefreshTick(platform::WindowHandle window, uint32_t message,
                             uintptr_t id, uint32_t time);
void QDV_STDCALL KeyPauseEnd(platform::WindowHandle window, uint32_t message,
                             uintptr_t id, uint32_t time);
void QDV_STDCALL FullRedraw(platform::WindowHandle window, uint32_t message,
                            uintptr_t id, uint32_t time);

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_CUSTOMER_DISPLAY_H_
