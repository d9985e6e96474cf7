// A second process on the USB link, for the USB transport's end-to-end
// tests: it loads "QDVUSB.DLL" by name as the interface library does and
// runs the commands it reads on stdin, one per line, answering each with
// one line on stdout:
//   open | close | check | clear   ->  "<command> <result>"
//   read <count> <timeout_ms>       ->  "read <result> <byte> <byte> ..."
//                                       (all <count> bytes of the buffer,
//                                        which starts filled with EE)
//   quit                            ->  ends the program (the library is
//                                       unloaded as it stands)
// At the start it prints "loaded" or "not loaded: <why>".
#include <stdio.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#define QDV_QDVUSB_NO_PROTOTYPES
#include "common/qdvusb.h"
#include "platform/module.h"

int main() {
  std::string error;
  platform::Module library = platform::Module::Load("QDVUSB.DLL", &error);
  auto open = library.Function<UsbPlainProc>("Open_USB");
  auto close = library.Function<UsbPlainProc>("Close_USB");
  auto check = library.Function<UsbPlainProc>("Check_USB");
  auto clear = library.Function<UsbPlainProc>("Clear_USB");
  auto readdata = library.Function<UsbReadProc>("readdata_USB");
  if (!open || !close || !check || !clear || !readdata) {
    printf("not loaded: %s\n", error.c_str());
    return 2;
  }
  printf("loaded\n");
  fflush(stdout);

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") break;
    if (command == "read") {
      uint32_t count = 0;
      uint32_t timeout = 0;
      words >> count >> timeout;
      std::vector<uint8_t> buffer(count == 0 ? 1 : count, 0xEE);
      const int result = readdata(buffer.data(), count, timeout);
      printf("read %d", result);
      for (uint32_t i = 0; i < count; ++i) printf(" %02X", buffer[i]);
      printf("\n");
    } else {
      UsbPlainProc call = command == "open"    ? open
                          : command == "close" ? close
                          : command == "check" ? check
                          : command == "clear" ? clear
                                               : nullptr;
      if (call == nullptr) {
        printf("unknown %s\n", command.c_str());
      } else {
        printf("%s %d\n", command.c_str(), call());
      }
    }
    fflush(stdout);
  }
  return 0;
}
