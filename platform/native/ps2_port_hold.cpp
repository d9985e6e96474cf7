#include "platform/native/ps2_port_hold.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <utility>

#include "platform/native/native_hardware.h"

namespace platform {
namespace {

// Every signal whose default action ends the program, SIGKILL and SIGSTOP
// aside (they cannot be caught).
constexpr std::array<int, 19> kEndingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM, SIGUSR1,
    SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSEGV, SIGBUS,
    SIGFPE,  SIGILL,  SIGABRT, SIGSYS,  SIGTRAP};

// The switch the handler restores; set only while a hold has one.
std::atomic<SerioDriverSwitch*> g_switch{nullptr};
std::array<struct sigaction, kEndingSignals.size()> g_earlier_actions;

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

class SwitchedPortHold final : public Ps2Hold {
 public:
  SwitchedPortHold(std::unique_ptr<SerioDriverSwitch> port_switch,
                   NativeHardware* hardware)
      : switch_(std::move(port_switch)), hardware_(hardware) {}
  ~SwitchedPortHold() override { Release(nullptr); }

  bool Release(std::string* warning) override {
    if (!switch_) return true;
    hardware_->ClosePortLink();
    std::string why;
    const bool restored = switch_->Restore(&why);
    if (!restored && warning != nullptr) {
      *warning = "the keyboard's driver " + switch_->restore_driver() +
                 " was not bound again: " + why;
    }
    g_switch.store(nullptr);
    switch_.reset();
    ReleaseEndingSignals();
    return restored;
  }

 private:
  std::unique_ptr<SerioDriverSwitch> switch_;
  NativeHardware* const hardware_;
};

}  // namespace

std::unique_ptr<Ps2Hold> HoldSwitchedPort(const SerioPortConfig& port,
                                          NativeHardware* hardware,
                                          std::string* error) {
  std::string why;
  // Caught before the switch, so no moment is left without the handler.
  CatchEndingSignals();
  std::unique_ptr<SerioDriverSwitch> port_switch =
      SerioDriverSwitch::Prepare(port, &why);
  if (!port_switch) {
    ReleaseEndingSignals();
    *error = port.name + ": the PS/2 keyboard cannot be reached: " + why;
    return nullptr;
  }
  // Known to the handler before drvctl is written.
  g_switch.store(port_switch.get());
  auto hold = std::make_unique<SwitchedPortHold>(std::move(port_switch), hardware);
  SerioDriverSwitch* active = g_switch.load();
  if (active->Switch(&why) &&
      hardware->OpenPortLink(active->device(), port.scancodes, &why)) {
    return hold;
  }
  hold->Release(nullptr);
  *error = port.name + ": the PS/2 keyboard cannot be reached: " + why;
  return nullptr;
}

}  // namespace platform
