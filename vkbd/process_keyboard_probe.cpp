// A program that brings no hardware of its own: it registers nothing with
// the host layer and is linked against the host layer only, so whatever
// keyboard it reaches is the default the host layer attaches. The tests of
// the process keyboard (process_keyboard_test.cpp) run it with a qdv.ini of
// their own.
//
//   process_keyboard_probe filter HEX...  sends each byte to the keyboard
//       through "\\.\ZarnQdvDrv", then prints the make codes the keyboard
//       typed, as hex on one line
//   process_keyboard_probe usb HEX...     sends each byte through the USB
//       keyboard-hook service (libkeyhook-virtual.so beside the program)
//
// Exit status: 0 done; 1 bad arguments; 2 the keyboard refused a byte;
// 3 the device (or the service's keyboard) is missing.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "common/keyhook.h"
#include "platform/device.h"
#include "platform/keyboard.h"
#include "platform/module.h"
#include "platform/msgloop.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitRefused = 2;
constexpr int kExitMissing = 3;

std::vector<uint8_t> g_typed;  // make codes, in order

intptr_t QDV_STDCALL RecordTyped(int, uintptr_t, intptr_t flags) {
  const auto word = static_cast<uint32_t>(flags);
  if ((word & platform::kFlagRelease) == 0)
    g_typed.push_back(static_cast<uint8_t>(word >> 16));
  return 1;
}

bool ParseBytes(int argc, char** argv, std::vector<uint8_t>* bytes) {
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const unsigned long value = strtoul(argv[i], &end, 16);
    if (*argv[i] == '\0' || *end != '\0' || value > 0xFF) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

int SendOnFilterDriver(const std::vector<uint8_t>& bytes) {
  std::string error;
  platform::Device driver = platform::Device::Open("\\\\.\\ZarnQdvDrv", &error);
  if (!driver.ok()) {
    fprintf(stderr, "probe: %s\n", error.c_str());
    return kExitMissing;
  }
  const platform::HookHandle hook = platform::SetKeyboardHook(&RecordTyped);
  for (uint8_t byte : bytes) {
    // Unit id 0x00EF: the indicator word's low byte goes to the keyboard.
    const uint8_t request[4] = {0xEF, 0x00, byte, 0x00};
    if (!driver.Control(platform::kIoctlKeyboardSetIndicators, request,
                        sizeof(request), nullptr, 0))
      return kExitRefused;
  }
  // The typed reply is queued before the last request returned.
  while (platform::QueuedKeystrokes() != 0) platform::PumpOne();
  platform::UnhookKeyboardHook(hook);
  for (size_t i = 0; i < g_typed.size(); ++i)
    printf("%s%02X", i == 0 ? "" : " ", g_typed[i]);
  printf("\n");
  return kExitOk;
}

int SendOnUsb(const std::vector<uint8_t>& bytes) {
  std::string program = platform::ProgramPath();
  std::string error;
  platform::Module service = platform::Module::Load(
      program.substr(0, program.rfind('/') + 1) + "libkeyhook-virtual.so",
      &error);
  if (!service.ok()) {
    fprintf(stderr, "probe: %s\n", error.c_str());
    return kExitMissing;
  }
  auto init = service.Function<InitKeyhookProc>("InitKeyhook");
  auto release = service.Function<ReleaseKeyhookProc>("ReleaseKeyhook");
  auto command = service.Function<QdvCommandProc>("qdv_command");
  if (init == nullptr || release == nullptr || command == nullptr)
    return kExitMissing;
  if (init() == 0) return kExitMissing;
  int status = kExitOk;
  for (uint8_t byte : bytes) {
    if (command(&byte, 1) != KEYHOOK_COMMAND_TAKEN) status = kExitRefused;
  }
  release();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> bytes;
  if (argc < 3 || !ParseBytes(argc, argv, &bytes)) {
    fprintf(stderr, "usage: %s filter|usb HEX...\n", argv[0]);
    return kExitUsage;
  }
  const std::string path = argv[1];
  if (path == "filter") return SendOnFilterDriver(bytes);
  if (path == "usb") return SendOnUsb(bytes);
  fprintf(stderr, "probe: unknown path %s\n", path.c_str());
  return kExitUsage;
}
