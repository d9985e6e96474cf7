#include "platform/ps2_session.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/ascii.h"
#include "platform/native/serio_raw_link.h"
#include "platform/settings.h"

namespace platform {
namespace {

// Every signal whose default action ends the program, SIGKILL and SIGSTOP
// aside (they cannot be caught).
constexpr std::array<int, 19> kEndingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM, SIGUSR1,
    SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS,
    SIGFPE,  SIGILL,  SIGABRT, SIGSYS,  SIGTRAP};

// The switch the handler restores; set only while a session holds one.
std::atomic<SerioDriverSwitch*> g_switch{nullptr};
std::array<struct sigaction, kEndingSignals.size()> g_earlier_actions;

// The process's hold on the port: the switch and the sessions that hold it.
struct Hold {
  std::unique_ptr<SerioDriverSwitch> port_switch;
  int sessions = 0;
};
Hold g_hold;

void RestoreAndEnd(int signal_number) {
  if (SerioDriverSwitch* active = g_switch.load()) {
    active->RestoreInSignalHandler();
  }
  // The signal's own effect, as if no handler had been there: raised again,
  // it is delivered once this handler returns (it is blocked until then); a
  // crash's signal comes again from the instruction that caused it.
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);
}

void CatchEndingSignals() {
  struct sigaction catching = {};
  catching.sa_handler = RestoreAndEnd;
  sigfillset(&catching.sa_mask);  // one handler at a time
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], nullptr, &g_earlier_actions[i]);
    // A signal the caller ignores (nohup's SIGHUP) ends nothing: left so.
    if (g_earlier_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(kEndingSignals[i], &catching, nullptr);
  }
}

void ReleaseEndingSignals() {
  for (size_t i = 0; i < kEndingSignals.size(); ++i) {
    sigaction(kEndingSignals[i], &g_earlier_actions[i], nullptr);
  }
}

// The interface library reaches the keyboard over the PS/2 port only on
// the AT interface.
bool OnTheAtInterface(std::string_view interface_text) {
  return ascii::StartsWithIgnoringCase(ascii::Trim(interface_text), "AT");
}

}  // namespace

bool Ps2Session::Begin(std::string_view interface_text, std::string* error) {
  if (holding_) return true;
  if (g_hold.sessions > 0) {
    ++g_hold.sessions;
    holding_ = true;
    return true;
  }
  const Settings& settings = Settings::Get();
  if (settings.backend() != HardwareBackend::kNative ||
      !OnTheAtInterface(interface_text)) {
    return true;
  }
  const std::optional<SerioPortConfig> port = ConfiguredSerioPort(settings);
  if (!port) return true;
  std::string why;
  // Caught before the switch, so no moment is left without the handler.
  CatchEndingSignals();
  g_hold.sessions = 1;
  holding_ = true;
  g_hold.port_switch = SerioDriverSwitch::Prepare(*port, &why);
  if (g_hold.port_switch) {
    // Known to the handler before drvctl is written.
    g_switch.store(g_hold.port_switch.get());
    if (g_hold.port_switch->Switch(&why) &&
        OpenProcessSerioLink(g_hold.port_switch->device(), port->scancodes,
                             &why)) {
      return true;
    }
  }
  *error = port->name + ": the PS/2 keyboard cannot be reached: " + why;
  End();
  return false;
}

bool Ps2Session::End(std::string* warning) {
  if (!holding_) return true;
  holding_ = false;
  if (--g_hold.sessions > 0) return true;
  bool restored = true;
  if (g_hold.port_switch) {
    CloseProcessSerioLink();
    std::string why;
    if (!g_hold.port_switch->Restore(&why)) {
      restored = false;
      if (warning != nullptr) {
        *warning = "the keyboard's driver " +
                   g_hold.port_switch->restore_driver() +
                   " was not bound again: " + why;
      }
    }
    g_switch.store(nullptr);
    g_hold.port_switch.reset();
  }
  ReleaseEndingSignals();
  return restored;
}

}  // namespace platform
