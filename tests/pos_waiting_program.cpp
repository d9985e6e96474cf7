// The natural first POS program, as a test needs it: it loads the device
// service library by name, opens it, sets the language US, registers a
// barcode callback and waits in a poll() loop, sending the keyboard nothing.
// Prints "ready" once it waits and "barcode <text>" for each barcode; ends
// at SIGTERM with "bye".
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <string>

#include "platform/module.h"

#define QDV_QDVFUNC_NO_PROTOTYPES
#include "common/qdvfunc.h"

namespace {

QdvGetDataCaptureProc get_barcode = nullptr;

void QDV_STDCALL OnBarcode(int32_t) {
  printf("barcode %s\n", reinterpret_cast<const char*>(get_barcode()));
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string error;
  platform::Module library = platform::Module::Load("QDVFUNC.DLL", &error);
  if (!library.ok()) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  auto open = library.Function<QdvfuncByteProc>("qdv_open");
  auto close = library.Function<QdvfuncByteProc>("qdv_close");
  auto set_language = library.Function<QdvSetLanguageProc>("qdv_set_language");
  auto on_barcode = library.Function<QdvCallbackRegisterProc>("qdv_callback_barcode");
  auto event_fd = library.Function<QdvEventFdProc>("qdv_event_fd");
  auto dispatch = library.Function<QdvDispatchProc>("qdv_dispatch");
  get_barcode = library.Function<QdvGetDataCaptureProc>("qdv_get_barcode");
  if (open == nullptr || close == nullptr || set_language == nullptr ||
      on_barcode == nullptr || event_fd == nullptr || dispatch == nullptr ||
      get_barcode == nullptr || open() != 0) {
    fprintf(stderr, "the device service library did not open\n");
    return 1;
  }
  set_language(0);
  on_barcode(OnBarcode);

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  pollfd waits[2] = {{event_fd(), POLLIN, 0}, {signalfd(-1, &stop, SFD_CLOEXEC), POLLIN, 0}};
  printf("ready\n");
  while (poll(waits, 2, -1) >= 0 && waits[1].revents == 0) {
    if (waits[0].revents != 0) dispatch();
  }
  close();
  printf("bye\n");
  return 0;
}
