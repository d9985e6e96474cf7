// The device service library ("QDVFUNC.DLL", libqdvfunc.so) as the till
// window uses it: loaded by name, its functions bound by name, the reader
// callbacks turned into one call of a handler with the event's name and
// text.
//
// The library calls its callbacks with a count only, so the handler is one
// per process: one DeviceService at a time. Everything runs on the thread
// that loaded it (the GUI thread), from within Dispatch.
#ifndef QDV_EXAMPLES_POS_TILL_DEVICE_SERVICE_H_
#define QDV_EXAMPLES_POS_TILL_DEVICE_SERVICE_H_

#include <QString>
#include <functional>

#define QDV_QDVFUNC_NO_PROTOTYPES
#define QDV_QDVI32_NO_PROTOTYPES
#include "common/qdvfunc.h"
#include "common/qdvi32.h"

class DeviceService {
 public:
  // An event: its name ("track1" ... "track3", "barcode", "keylock",
  // "function-card") and the reader's text as Unicode.
  using Handler = std::function<void(const QString& name, const QString& text)>;
  // The library's functions, bound by name.
  struct Functions;

  DeviceService() = default;
  ~DeviceService();
  DeviceService(const DeviceService&) = delete;
  DeviceService& operator=(const DeviceService&) = delete;

  // Loads and opens the library and registers the reader callbacks. False
  // with `error` set.
  bool Open(Handler handler, QString* error);
  // The keyboard's language (0-7) from its header, read over
  // `interface_text`; -1 with `error` set.
  int HeaderLanguage(const char* interface_text, QString* error);
  bool SetLanguage(int language);

  // The descriptor to watch, and the call that runs everything due.
  int EventFd() const;
  void Dispatch();

  // The customer display: open it, and write a row's text from column 1.
  bool OpenDisplay();
  void ShowRow(int row, const QString& text);

 private:
  void* library_ = nullptr;
  Functions* functions_ = nullptr;
};

// Keyboard text (code page 850) as Unicode.
QString FromKeyboardText(const uint8_t* bytes, int size);

#endif  // QDV_EXAMPLES_POS_TILL_DEVICE_SERVICE_H_
