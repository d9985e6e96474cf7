#include "device_service.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <array>
#include <cstring>

#include "common/code_page_850.h"

struct DeviceService::Functions {
  QdvfuncByteProc open;
  QdvfuncByteProc close;
  QdvSetLanguageProc set_language;
  QdvEventFdProc event_fd;
  QdvDispatchProc dispatch;
  QdvfuncByteProc display_open;
  QdvfuncByteProc display_close;
  QdvDisplayProc display;
  std::array<QdvCallbackRegisterProc, 6> register_callback;
  std::array<QdvGetDataCaptureProc, 6> buffer;
};

namespace {

// The six kinds of reader data: event name, callback registration and
// buffer, in the library's order of data types.
struct ReaderExports {
  const char* event;
  const char* register_name;
  const char* buffer_name;
};
constexpr ReaderExports kReaders[] = {
    {"track1", "qdv_msr_callback_track1", "qdv_msr_get_track1"},
    {"track2", "qdv_msr_callback_track2", "qdv_msr_get_track2"},
    {"track3", "qdv_msr_callback_track3", "qdv_msr_get_track3"},
    {"barcode", "qdv_callback_barcode", "qdv_get_barcode"},
    {"keylock", "qdv_callback_keylock", "qdv_get_keylock"},
    {"function-card", "qdv_callback_functioncard", "qdv_get_functioncard"},
};
static_assert(std::size(kReaders) == 6);

// The one service the callbacks report to.
DeviceService::Handler g_handler;
DeviceService::Functions* g_functions = nullptr;

template <size_t kType>
void QDV_STDCALL OnData(int32_t count) {
  if (!g_handler || g_functions == nullptr) return;
  const int size = count < 0 ? 0 : count > QDVFUNC_BUFFER_SIZE - 1
                                       ? QDVFUNC_BUFFER_SIZE - 1
                                       : count;
  g_handler(QString::fromLatin1(kReaders[kType].event),
            FromKeyboardText(g_functions->buffer[kType](), size));
}

constexpr std::array<QdvCallback, 6> kCallbacks = {
    OnData<0>, OnData<1>, OnData<2>, OnData<3>, OnData<4>, OnData<5>};

// `file` from the program's own folder when it is there (as the tool set's
// programs find each other), else by the dynamic linker's search.
void* LoadLibrary(const char* file, QString* error) {
  const QByteArray beside =
      (QCoreApplication::applicationDirPath() + "/" + file).toLocal8Bit();
  void* library = dlopen(beside.constData(), RTLD_NOW);
  if (library == nullptr) library = dlopen(file, RTLD_NOW);
  if (library == nullptr) *error = QString::fromLocal8Bit(dlerror());
  return library;
}

template <typename Function>
bool Bind(void* library, const char* name, Function* slot, QString* error) {
  void* found = dlsym(library, name);
  if (found == nullptr) {
    *error = QString("the device service library lacks %1").arg(name);
    return false;
  }
  std::memcpy(slot, &found, sizeof found);
  return true;
}

}  // namespace

QString FromKeyboardText(const uint8_t* bytes, int size) {
  QString text;
  for (int i = 0; i < size; ++i)
    text.append(QChar(static_cast<char16_t>(qdv::Cp850ToUnicode(bytes[i]))));
  return text;
}

DeviceService::~DeviceService() {
  if (functions_ != nullptr) {
    functions_->display_close();
    functions_->close();
  }
  g_handler = nullptr;
  g_functions = nullptr;
  delete functions_;
  if (library_ != nullptr) dlclose(library_);
}

bool DeviceService::Open(Handler handler, QString* error) {
  library_ = LoadLibrary("libqdvfunc.so", error);
  if (library_ == nullptr) return false;
  auto* f = new Functions{};
  bool bound = Bind(library_, "qdv_open", &f->open, error) &&
               Bind(library_, "qdv_close", &f->close, error) &&
               Bind(library_, "qdv_set_language", &f->set_language, error) &&
               Bind(library_, "qdv_event_fd", &f->event_fd, error) &&
               Bind(library_, "qdv_dispatch", &f->dispatch, error) &&
               Bind(library_, "qdv_display_open", &f->display_open, error) &&
               Bind(library_, "qdv_display_close", &f->display_close, error) &&
               Bind(library_, "qdv_display", &f->display, error);
  for (size_t i = 0; bound && i < std::size(kReaders); ++i) {
    bound = Bind(library_, kReaders[i].register_name, &f->register_callback[i],
                 error) &&
            Bind(library_, kReaders[i].buffer_name, &f->buffer[i], error);
  }
  if (!bound) {
    delete f;
    return false;
  }
  if (f->open() != 0) {
    *error = "qdv_open failed";
    delete f;
    return false;
  }
  functions_ = f;
  g_functions = f;
  g_handler = std::move(handler);
  for (size_t i = 0; i < std::size(kReaders); ++i)
    f->register_callback[i](kCallbacks[i]);
  return true;
}

int DeviceService::HeaderLanguage(const char* interface_text, QString* error) {
  void* qdvi32 = LoadLibrary("libqdvi32.so", error);
  if (qdvi32 == nullptr) return -1;
  GetQdvHeaderProc get_header = nullptr;
  int language = -1;
  if (Bind(qdvi32, "get_qdv_header", &get_header, error)) {
    char record[QDVI32_RECORD_SIZE + 4] = {};
    std::strncpy(record, interface_text, QDVI32_RECORD_SIZE);
    uint8_t header[8] = {};
    const int32_t result = get_header(header, record);
    if (result == 0 && header[4] >> 4 < 8) {
      language = header[4] >> 4;
    } else {
      *error = QString("cannot read the keyboard's header (%1: %2)")
                   .arg(result)
                   .arg(QString::fromLatin1(record));
    }
  }
  dlclose(qdvi32);
  return language;
}

bool DeviceService::SetLanguage(int language) {
  return functions_->set_language(static_cast<uint32_t>(language)) == 0;
}

int DeviceService::EventFd() const { return functions_->event_fd(); }

void DeviceService::Dispatch() { functions_->dispatch(); }

bool DeviceService::OpenDisplay() { return functions_->display_open() == 0; }

// The display takes the keyboard's code page; a character it lacks shows
// as "?".
void DeviceService::ShowRow(int row, const QString& text) {
  QByteArray bytes;
  for (QChar c : text) {
    const int byte = qdv::UnicodeToCp850(c.unicode());
    bytes.append(static_cast<char>(byte > 0 ? byte : '?'));
  }
  functions_->display("LINECLEAR", 0, row);
  functions_->display(bytes.constData(), static_cast<uint8_t>(row), 1);
}
