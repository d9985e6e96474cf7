// qdvd: the till's keyboard service (keyboard_service.h). Started by
// systemd (packaging/qdvd.service) as its own user; runs until SIGTERM,
// SIGINT or SIGHUP.
//
//   qdvd                        the service, on the port of [ps2] port=
//   qdvd --give-back            the port back to atkbd (after a crash)
//   qdvd --version | --help
//
// For development and tests, stand-ins in place of the devices:
//   --raw-device PATH       a device or pseudo-terminal that speaks the
//                           port's raw bytes; no driver is switched
//   --system-keyboard PATH  a Unix stream socket that takes the system
//                           keyboard's struct input_event records and
//                           sends the lock-light events, in place of uinput
//   --socket PATH           where programs connect ([service] socket=)
//   --scancodes 1|2         what the port delivers ([ps2] scancodes=)
//
// Exit status: 0 stopped by a signal, or nothing to serve (the settings
// name no PS/2 port: a till whose POS keyboard is on a serial port or USB
// needs no service); 1 a fault (the service could not start, or the system
// keyboard failed); 2 a wrong command line (systemd does not restart it).
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "platform/native/serio_port.h"
#include "platform/native/service_socket.h"
#include "platform/settings.h"
#include "qdvd/give_back_command.h"
#include "qdvd/keyboard_service.h"
#include "qdvd/ready_notice.h"
#include "qdvd/service_log.h"

namespace {

constexpr int kExitFault = 1;
constexpr int kExitUsage = 2;

// The stop signals, blocked before anything else so that only the
// signalfd sees them.
int StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGHUP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  return signalfd(-1, &stop, SFD_CLOEXEC);
}

struct Options {
  bool give_back = false;
  std::string raw_device;
  std::string system_keyboard;
  std::string socket;
  int scancodes = 0;  // 0: as the settings say
};

// The service's configuration from the settings and the options; nothing
// when they name no port.
std::optional<qdvd::ServiceConfig> ConfigOf(const Options& options,
                                            const platform::Settings& settings) {
  qdvd::ServiceConfig config;
  const std::optional<platform::SerioPortConfig> port = platform::ConfiguredSerioPort(settings);
  if (!options.raw_device.empty()) {
    config.port.device = options.raw_device;
    config.scancodes = settings.Value("ps2", "scancodes") == "2" ? platform::ScancodeSet::kSet2
                                                                 : platform::ScancodeSet::kSet1;
  } else if (port) {
    config.port.port = port;
    config.scancodes = port->scancodes;
  } else {
    return std::nullopt;
  }
  if (options.scancodes != 0) config.scancodes = static_cast<platform::ScancodeSet>(options.scancodes);
  config.socket_path =
      options.socket.empty() ? platform::ServiceSocketPath(settings) : options.socket;
  config.system_keyboard = options.system_keyboard;
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  const int stop_fd = StopSignals();
  signal(SIGPIPE, SIG_IGN);

  CLI::App app{
      "qdvd, the till's keyboard service: holds the PS/2 POS keyboard's port on serio_raw, "
      "gives the system its keys through uinput and serves the tool set's programs on a "
      "socket. Configured by [ps2] and [service] of qdv.ini."};
  Options options;
  app.set_version_flag("--version", "qdvd " QDV_FILE_VERSION);
  app.add_flag("--give-back", options.give_back,
               "Give a port left on serio_raw back to atkbd, and end (after a crash)");
  app.add_option("--raw-device", options.raw_device,
                 "Development and tests: this device or pseudo-terminal is the port's raw "
                 "device; no driver is switched");
  app.add_option("--system-keyboard", options.system_keyboard,
                 "Development and tests: a Unix stream socket that takes the system keyboard's "
                 "input_event records and sends the lock lights, in place of uinput");
  app.add_option("--socket", options.socket,
                 "Where programs connect (default: [service] socket=, else /run/qdv/qdvd.sock)");
  app.add_option("--scancodes", options.scancodes,
                 "The scancode set the port delivers (default: [ps2] scancodes=)")
      ->check(CLI::IsMember({1, 2}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }
  if (stop_fd < 0) {
    qdvd::Log("cannot watch for signals: %s", strerror(errno));
    return kExitFault;
  }

  const platform::Settings& settings = platform::Settings::Get();
  if (options.give_back) return qdvd::GiveBackCommand(settings);

  std::string error;
  const std::optional<qdvd::ServiceConfig> config = ConfigOf(options, settings);
  if (!config) {
    // Said ready first: the service manager takes the end as a clean one.
    qdvd::Log("no PS/2 port is configured ([ps2] port= in %s): nothing to serve",
              platform::Settings::ConfigPath().c_str());
    qdvd::NotifyServiceManager("READY=1", &error);
    return 0;
  }
  qdvd::Log("starting (version %s, pid %d)", QDV_FILE_VERSION, static_cast<int>(getpid()));
  std::unique_ptr<qdvd::KeyboardService> service = qdvd::KeyboardService::Start(*config, &error);
  if (!service) {
    qdvd::Log("cannot start: %s", error.c_str());
    return kExitFault;
  }
  return service->Run(stop_fd);
}
