#include "platform/hardware.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/native/native_hardware.h"
#include "platform/serial.h"
#include "platform/settings.h"
#include "platform/usb_service_setting.h"
#include "platform/virtual/virtual_back_end.h"

namespace platform {
namespace {

// The back end chosen for one settings object. Settings::Get() hands out
// the same object until a test reloads the settings, so the choice is made
// once for the process's settings and again only for new ones.
struct Choice {
  const Settings* settings;
  Hardware* hardware;
  const Choice* earlier;  // kept: a reader may still be looking at it
};

std::atomic<Hardware*> g_installed{nullptr};  // ScopedHardware
std::atomic<const Choice*> g_choice{nullptr};
std::mutex g_choice_mutex;

// The one place the configured back end is asked for.
Hardware& Choose(const Settings& settings) {
  return settings.backend() == HardwareBackend::kNative ? NativeBackEnd()
                                                        : VirtualBackEnd();
}

}  // namespace

Hardware& TheHardware() {
  if (Hardware* installed = g_installed.load(std::memory_order_acquire)) {
    return *installed;
  }
  const Settings* settings = &Settings::Get();
  const Choice* choice = g_choice.load(std::memory_order_acquire);
  if (choice != nullptr && choice->settings == settings) return *choice->hardware;
  std::lock_guard<std::mutex> lock(g_choice_mutex);
  choice = g_choice.load(std::memory_order_acquire);
  if (choice == nullptr || choice->settings != settings) {
    // Never freed, as the settings object it belongs to is never freed.
    choice = new Choice{settings, &Choose(*settings), choice};
    g_choice.store(choice, std::memory_order_release);
  }
  return *choice->hardware;
}

ScopedHardware::ScopedHardware(Hardware* hardware)
    : previous_(g_installed.exchange(hardware, std::memory_order_acq_rel)) {}

ScopedHardware::~ScopedHardware() {
  g_installed.store(previous_, std::memory_order_release);
}

void Hardware::DiagnoseMappedComPorts(std::vector<Finding>* findings,
                                      const char* unmapped_note) {
  const Settings& settings = Settings::Get();
  bool any = false;
  for (int number = 1; number <= kMaxComPortNumber; ++number) {
    const std::string device = settings.ComPortPath(number);
    if (device.empty()) continue;
    any = true;
    std::string error;
    SerialPort port = SerialPort::Open(number, &error);
    if (port.ok()) {
      port.Close();
      findings->push_back({Finding::Verdict::kOk,
                           "COM" + std::to_string(number) + ": " + device + " opens"});
    } else {
      findings->push_back({Finding::Verdict::kFail, error});
    }
  }
  if (!any) {
    findings->push_back({Finding::Verdict::kNote,
                         std::string("COM ports: none mapped in [ports]; ") +
                             unmapped_note});
  }
}

void Hardware::DiagnoseUsbService(std::vector<Finding>* findings) {
  const UsbServiceSetting setting = ReadUsbServiceSetting();
  const std::string subject = "USB keyboard-hook service: ";
  if (!setting.configured) {
    const std::string fallback = DefaultUsbService();
    findings->push_back(
        {Finding::Verdict::kNote,
         fallback.empty()
             ? subject + "not configured ([" + UsbServiceSection() + "] " +
                   kUsbServiceValueName + "=); no USB keyboard can be reached"
             : subject + fallback + " beside the USB transport library"});
    return;
  }
  if (!setting.problem.empty()) {
    findings->push_back({Finding::Verdict::kFail, subject + setting.problem});
    return;
  }
  findings->push_back({Finding::Verdict::kOk, subject + *setting.configured});
}

}  // namespace platform
