#include "cli/ps2_session.h"

#include <signal.h>

#include <array>
#include <atomic>
#include <iterator>
#include <optional>
#include <string>

#include "cli/library_result.h"
#include "platform/ascii.h"
#include "platform/serio_raw_link.h"
#include "platform/settings.h"

namespace qdv {
namespace {

constexpr std::array<int, 5> kEndingSignals = {SIGHUP, SIGINT, SIGQUIT,
                                               SIGTERM, SIGPIPE};

// The switch the handler restores; set only while a session holds one.
std::atomic<platform::SerioDriverSwitch*> g_switch{nullptr};
std::array<struct sigaction, kEndingSignals.size()> g_earlier_actions;

void RestoreAndEnd(int signal_number) {
  if (platform::SerioDriverSwitch* active = g_switch.load()) {
    active->RestoreInSignalHandler();
  }
  // The signal's own effect, as if no handler had been there.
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

// The library reaches the keyboard over the PS/2 port only on the AT
// interface ("AT", "AT0", "at check", ...).
bool OnTheAtInterface(const InterfaceChoice& choice) {
  const std::string_view text = platform::ascii::Trim(choice.text);
  return text.size() >= 2 &&
         platform::ascii::EqualsIgnoringCase(text.substr(0, 2), "AT");
}

}  // namespace

bool Ps2Session::Begin(const InterfaceChoice& choice, std::FILE* err) {
  const platform::Settings& settings = platform::Settings::Get();
  if (settings.backend() != platform::HardwareBackend::kNative ||
      !OnTheAtInterface(choice)) {
    return true;
  }
  const std::optional<platform::SerioPortConfig> port =
      platform::ConfiguredSerioPort(settings);
  if (!port) return true;
  std::string error;
  // Caught before the switch, so no moment is left without the handler.
  CatchEndingSignals();
  caught_ = true;
  switch_ = platform::SerioDriverSwitch::Prepare(*port, &error);
  if (switch_) {
    // Known to the handler before drvctl is written.
    g_switch.store(switch_.get());
    if (switch_->Switch(&error) &&
        platform::OpenProcessSerioLink(switch_->device(), port->scancodes,
                                       &error)) {
      return true;
    }
  }
  ReportFailure(err, port->name + ": the PS/2 keyboard cannot be reached: " +
                         error);
  End(err);
  return false;
}

void Ps2Session::End(std::FILE* err) {
  if (switch_) {
    platform::CloseProcessSerioLink();
    std::string error;
    if (!switch_->Restore(&error)) {
      std::fprintf(err,
                   "qdv: warning: the keyboard's driver %s was not bound "
                   "again: %s\n",
                   switch_->restore_driver().c_str(), error.c_str());
    }
    g_switch.store(nullptr);
    switch_.reset();
  }
  if (caught_) {
    ReleaseEndingSignals();
    caught_ = false;
  }
}

}  // namespace qdv
