/*
 * Runs the service's single loop, which polls the stop descriptor, the listening socket, the
 * system keyboard, the keyboard's port and a socket per program. Bytes from the port go through
 * decoder_, which parts answers (for access_) from keys (for chain_); the chain offers keys to
 * programs, and what it decides is written to the system keyboard. Programs' requests go to
 * access_ or chain_, whose callbacks send the replies. Ending a program only marks it, and
 * SweepEnded removes it at the end of the turn, so pointers taken during a turn stay valid. A
 * fault leaves the loop through the same Stop as a signal does.
 */
#include "qdvd/keyboard_service.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "common/keyboard_commands.h"
#include "qdvd/ready_notice.h"
#include "qdvd/service_log.h"

namespace qdvd {
namespace {

using platform::SteadyClock;

// The longest a poll sleeps with nothing due: only a bound, nothing waits
// for it.
constexpr int kLongestPollMs = 60000;
// Bounds the accepts so that a rush of connections cannot keep the loop from the keyboard; those
// left over keep the listener readable for the next poll.
constexpr int kMostAcceptsPerTurn = 16;

Message Of(MessageType type) {
  Message message{};
  message.type = type;
  return message;
}

// Cuts a name that is too long: a field of N bytes takes at most N - 1 of its characters, then the
// terminating NUL.
void CopyPort(const std::string& name, Message* message) {
  const size_t n = std::min(name.size(), sizeof message->port - 1);
  memcpy(message->port, name.data(), n);
  message->port[n] = '\0';
}

}  // namespace

// The system keyboard is made before the socket is opened, so no program can connect to a service
// that has nowhere to deliver keys. An empty config.system_keyboard chooses uinput. Failure of
// either step returns null; a warning from the listener is logged and the start goes on.
std::unique_ptr<KeyboardService> KeyboardService::Start(const ServiceConfig& config,
                                                        std::string* error) {
  std::unique_ptr<SystemKeyboard> system =
      config.system_keyboard.empty()
          ? SystemKeyboard::MakeUinput(DecodableKeys(), error)
          : SystemKeyboard::ConnectStandIn(config.system_keyboard, error);
  if (!system) return nullptr;
  const Served served = ServedHere();
  std::string warning;
  std::unique_ptr<ServiceListener> listener =
      ServiceListener::Open(config.socket_path, served.group, error, &warning);
  if (!listener) return nullptr;
  if (!warning.empty()) Log("%s", warning.c_str());
  Log("serving programs at %s; the system keyboard is %s", listener->path().c_str(),
      system->name().c_str());
  return std::unique_ptr<KeyboardService>(
      new KeyboardService(config, std::move(system), std::move(listener)));
}

KeyboardService::KeyboardService(const ServiceConfig& config,
                                 std::unique_ptr<SystemKeyboard> system,
                                 std::unique_ptr<ServiceListener> listener)
    : config_(config),
      served_(ServedHere()),
      system_(std::move(system)),
      listener_(std::move(listener)),
      port_(config.port),
      decoder_(config.scancodes),
      chain_([this](ProgramId p, uint32_t s, const KeyEvent& k) { return OfferKey(p, s, k); },
             [this](const KeyEvent& k, bool passed) { KeyDecided(k, passed); }),
      access_({
          .write = [this](uint8_t byte) { return WriteToKeyboard(byte); },
          .answer =
              [this](ProgramId program, Status status, uint8_t byte) {
                Message answer = Of(MessageType::kAnswer);
                answer.status = static_cast<uint8_t>(status);
                answer.byte = byte;
                Reply(program, answer);
              },
          .held =
              [this](ProgramId program, Status status) {
                Message held = Of(MessageType::kHeld);
                held.status = static_cast<uint8_t>(status);
                Reply(program, held);
              },
          .own_done =
              [](bool ok) {
                if (!ok) Log("the keyboard did not take the lock lights");
              },
      }) {
  // KeyboardAccess starts out assuming a keyboard. Until FollowPort sees the port open, programs'
  // bytes are to be answered kNoKeyboard at once.
  access_.SetKeyboard(false, SteadyClock::now());
}

KeyboardService::~KeyboardService() = default;

int KeyboardService::Run(int stop_fd) {
  bool stopping = false;
  while (!stopping && !fault_) Turn(stop_fd, &stopping);
  Stop();
  return fault_ ? 1 : 0;
}

void KeyboardService::Turn(int stop_fd, bool* stopping) {
  TimePoint now = SteadyClock::now();
  FollowPort(now);
  // Ready means that the port has been tried, not that it opened: programs are served without a
  // keyboard too. A failed notice is logged and not repeated.
  if (!ready_told_ && port_.tried()) {
    std::string error;
    if (!NotifyServiceManager("READY=1", &error)) Log("%s", error.c_str());
    ready_told_ = true;
  }

  // Fixed places first, then one per program in the map's order.
  enum Place { kStop, kListener, kSystem, kPort, kFirstProgram };
  // The order must match Place. A closed port has a negative descriptor, which poll skips, so the
  // places after it do not shift.
  std::vector<pollfd> waits = {{stop_fd, POLLIN, 0},
                               {listener_->fd(), POLLIN, 0},
                               {system_->fd(), POLLIN, 0},
                               {port_.fd(), POLLIN, 0}};
  // Keeps the programs in the order of their waits, as AcceptPrograms may add to the map before
  // the events are served. With two programs, waits[4] and waits[5] belong to polled[0] and
  // polled[1]; one accepted in this turn is first polled in the next.
  std::vector<ProgramConnection*> polled;
  for (const auto& [id, program] : programs_) {
    waits.push_back({program->fd(), POLLIN, 0});
    polled.push_back(program.get());
  }
  if (poll(waits.data(), waits.size(), PollTimeout(now)) < 0 && errno != EINTR) {
    Log("cannot wait: %s", strerror(errno));
    fault_ = true;
    return;
  }
  // The poll may have slept for up to a minute, and new deadlines must not be counted from before
  // it.
  now = SteadyClock::now();

  if (waits[kStop].revents) {
    signalfd_siginfo info{};
    if (read(stop_fd, &info, sizeof info) == sizeof info) {
      Log("stopping at %s", strsignal(static_cast<int>(info.ssi_signo)));
    }
    *stopping = true;
    return;
  }
  if (waits[kPort].revents) ReadKeyboard(waits[kPort].revents, now);
  if (waits[kSystem].revents) TakeSystemLights(now);
  if (waits[kListener].revents) AcceptPrograms();
  for (size_t i = 0; i < polled.size(); ++i) {
    // A program may have been ended earlier in this turn, for instance when the answer to its byte
    // did not fit its socket.
    const short events = waits[kFirstProgram + i].revents;
    if (events && !polled[i]->ending) ServeProgram(polled[i], events, now);
  }
  // Expiring comes after the events, so an answer or a verdict that is already here counts before
  // its deadline does.
  access_.Expire(now);
  chain_.Expire(now);
  FollowHolder();
  SweepEnded(now);
}

// The nearest of the three deadlines decides: with one 40 ms away, one 2.3 ms away and one not
// set, the poll gets 3.
int KeyboardService::PollTimeout(TimePoint now) const {
  std::optional<TimePoint> next;
  for (const std::optional<TimePoint>& due :
       {access_.NextDeadline(), chain_.NextDeadline(), port_.NextDeadline()}) {
    if (due && (!next || *due < *next)) next = due;
  }
  if (!next) return kLongestPollMs;
  if (*next <= now) return 0;
  // Rounded up: waking before the time would only wake again.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
  return static_cast<int>(std::min<decltype(left)>(left, kLongestPollMs));
}

// Keys still down are released first, while the system keyboard exists, so that none stays pressed
// after the service. From then on system_ is null and KeyDecided would dereference it, so nothing
// may reach the chain any more; no Turn may follow.
void KeyboardService::Stop() {
  std::string error;
  NotifyServiceManager("STOPPING=1", &error);
  if (!system_->ReleaseAll()) Log("the system keyboard failed at the stop");
  system_.reset();
  port_.GiveBack(&error);
  programs_.clear();
  listener_.reset();
  Log("stopped");
}

// ---- The keyboard ---------------------------------------------------------

void KeyboardService::FollowPort(TimePoint now) {
  port_.Advance(now);
  const bool open = port_.state() == PortKeeper::State::kOpen;
  if (open == keyboard_open_) return;
  keyboard_open_ = open;
  if (open) {
    decoder_.Interrupt();
    access_.SetKeyboard(true, now);
    // TakeSystemLights sends nothing while the port is closed and just keeps lights_ current, so
    // the lights are brought up to date here.
    SendLights(now);
    return;
  }
  access_.SetKeyboard(false, now);
  // The keyboard went with its keys: they come up.
  std::vector<Decoded> released;
  decoder_.Interrupt();
  decoder_.ReleaseAll(&released);
  TakeDecoded(released, now);
}

void KeyboardService::ReadKeyboard(short events, TimePoint now) {
  std::array<uint8_t, 256> bytes;
  const ssize_t n = read(port_.fd(), bytes.data(), bytes.size());
  if (n < 0 && errno == EINTR) return;
  const bool hung_up = (events & (POLLHUP | POLLERR)) != 0;
  if (n < 0 && errno == EAGAIN && !hung_up) return;
  // A hang-up shows as an end of file, an error, or EAGAIN together with POLLHUP or POLLERR. Bytes
  // read beside a hang-up are still taken, and the next poll reports it again. FollowPort is
  // called at once so that the loss is acted on in this turn.
  if (n <= 0) {
    port_.Lost(n == 0 || errno == EAGAIN ? "hung up" : strerror(errno), now);
    FollowPort(now);
    return;
  }
  std::vector<Decoded> decoded;
  for (ssize_t i = 0; i < n; ++i) {
    decoded.clear();
    // Each byte is acted on before the next is decoded, because awaiting() may change between
    // them. With one byte on the wire and FA 1C read together, FA can be its answer; if nothing
    // else waits, 1C is then decoded with no answer due.
    decoder_.Take(bytes[i], access_.awaiting(), &decoded);
    TakeDecoded(decoded, now);
  }
}

void KeyboardService::TakeDecoded(const std::vector<Decoded>& decoded, TimePoint now) {
  for (const Decoded& d : decoded) {
    switch (d.kind) {
      case Decoded::Kind::kAnswer:
        access_.Answered(d.answer, now);
        break;
      case Decoded::Kind::kKey:
        chain_.Add(d.key, now);
        break;
      case Decoded::Kind::kReset:
        Log("the keyboard reset: taken up again (its keys released, the lock lights set)");
        SendLights(now);
        break;
    }
  }
}

// Runs inside a call of access_, so it must not call back into it: a failure is just returned, and
// the program is answered kNoKeyboard. The loss of the port itself is found by ReadKeyboard or
// FollowPort.
bool KeyboardService::WriteToKeyboard(uint8_t byte) {
  if (port_.fd() < 0) return false;
  ssize_t n;
  do {
    n = write(port_.fd(), &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1;
}

// Own bytes not yet begun are replaced, so if lights_ goes from 2 to 6 before the first pair
// starts, just 6 is sent.
void KeyboardService::SendLights(TimePoint now) {
  access_.SendOwn({qdv::keyboard::kSetIndicators, lights_}, now);
}

void KeyboardService::TakeSystemLights(TimePoint now) {
  bool changed = false;
  if (!system_->TakeLights(&lights_, &changed)) {
    Log("the system keyboard %s failed", system_->name().c_str());
    fault_ = true;
    return;
  }
  if (changed && keyboard_open_) SendLights(now);
}

// ---- The key chain's ends -------------------------------------------------

bool KeyboardService::OfferKey(ProgramId id, uint32_t sequence, const KeyEvent& key) {
  // False tells the chain that the key did not reach the program. The sequence comes back in the
  // program's kVerdict, which TakeRequest hands to the chain.
  const auto found = programs_.find(id);
  if (found == programs_.end() || found->second->ending) return false;
  Message offer = Of(MessageType::kKey);
  offer.sequence = sequence;
  offer.key = key.key;
  offer.value = key.value;
  offer.count = key.count;
  std::copy(key.bytes.begin(), key.bytes.end(), offer.bytes);
  return found->second->Send(offer);
}

// What the system has seen counts beside the verdict. Press passed, release swallowed: the key is
// down, so the release is written and the key does not stick. Press swallowed, repeat passed: the
// key is not down, so nothing is written.
void KeyboardService::KeyDecided(const KeyEvent& key, bool passed) {
  if (key.key == 0) return;  // no key of the system's
  const bool down = system_->IsDown(key.key);
  // A release the system needs goes even when swallowed; a release or a
  // repeat of a key it never saw pressed goes nowhere (a frame's end key,
  // whose press a program swallowed, is released after the frame).
  const bool write = key.value == kKeyReleased ? down
                     : key.value == kKeyRepeated ? passed && down
                                                 : passed;
  if (write && !system_->Write(key.key, key.value)) {
    Log("the system keyboard %s failed", system_->name().c_str());
    fault_ = true;
  }
}

// ---- Programs -------------------------------------------------------------

void KeyboardService::AcceptPrograms() {
  for (int i = 0; i < kMostAcceptsPerTurn; ++i) {
    const int fd = listener_->Accept();
    if (fd < 0) return;
    Peer peer;
    std::string error;
    if (!ReadPeer(fd, &peer, &error)) {
      Log("a program refused: %s", error.c_str());
      close(fd);
      continue;
    }
    if (!IsServed(peer, served_)) {
      Log("refused the program of pid %d, uid %u: neither root, the service's user nor "
          "a member of the group %s",
          static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid), kProgramsGroup);
      close(fd);
      continue;
    }
    if (programs_.size() >= kMaxPrograms) {
      Log("refused the program of pid %d, uid %u: %zu programs are connected already",
          static_cast<int>(peer.pid), static_cast<unsigned>(peer.uid), kMaxPrograms);
      close(fd);
      continue;
    }
    const ProgramId id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;  // 0 is nobody
    Log("program connected: pid %d, uid %u", static_cast<int>(peer.pid),
        static_cast<unsigned>(peer.uid));
    programs_.emplace(id, std::make_unique<ProgramConnection>(fd, id, peer));
  }
}

void KeyboardService::ServeProgram(ProgramConnection* program, short events, TimePoint now) {
  // The bound keeps one busy program from holding up the keyboard and the others.
  for (int i = 0; i < kMessagesPerTurn && !program->ending; ++i) {
    Message message;
    switch (program->Receive(&message)) {
      case ProgramConnection::Received::kMessage:
        TakeRequest(program, message, now);
        continue;
      case ProgramConnection::Received::kNothing:
        // A hang-up with nothing left to read ends it too.
        if (events & (POLLHUP | POLLERR)) End(program, "left");
        return;
      case ProgramConnection::Received::kEnded:
        End(program, "left");
        return;
      case ProgramConnection::Received::kMalformed:
        End(program, "sent a message that is none of the protocol's");
        return;
    }
  }
}

void KeyboardService::TakeRequest(ProgramConnection* program, const Message& request,
                                  TimePoint now) {
  if (!program->welcomed && request.type != MessageType::kHello) {
    End(program, "spoke before kHello");
    return;
  }
  const ProgramId id = program->id();
  switch (request.type) {
    case MessageType::kHello:
      // The welcome goes out before the version is compared, so a program of another version still
      // learns which one is spoken here.
      Reply(id, Welcome());
      if (request.version != kVersion) {
        End(program, "speaks another version of the protocol");
      } else {
        program->welcomed = true;
      }
      return;
    case MessageType::kSend:
    case MessageType::kHold:
      if (access_.PendingOf(id) >= kMaxPendingRequests) {
        End(program, "sent more requests than it may have waiting");
      } else if (request.type == MessageType::kSend) {
        access_.Send(id, request.byte, now);
      } else {
        access_.Hold(id, now);
      }
      return;
    case MessageType::kRelease:
      access_.Release(id, now);
      return;
    case MessageType::kWatchKeys:
      chain_.Watch(id, request.status != 0, now);
      return;
    case MessageType::kVerdict:
      chain_.Verdict(id, request.sequence, static_cast<Verdict>(request.status), now);
      return;
    case MessageType::kStatus:
      Reply(id, StatusReport());
      return;
    default:
      End(program, "sent a message that is none of the protocol's");
      return;
  }
}

// Often called from within access_ by its callbacks. Ending the program here is possible because
// End just sets a mark; calling Forget at this point would re-enter access_.
void KeyboardService::Reply(ProgramId id, const Message& message) {
  const auto found = programs_.find(id);
  if (found == programs_.end() || found->second->ending) return;
  if (!found->second->Send(message)) End(found->second.get(), "reads no replies (its socket is full)");
}

// The first reason is the one logged; later calls do nothing. "left" reads "program of pid 5, uid
// 1000 left", any other reason "... disconnected: spoke before kHello".
void KeyboardService::End(ProgramConnection* program, const char* why) {
  if (program->ending) return;
  program->ending = true;
  Log("program of pid %d, uid %u %s%s", static_cast<int>(program->peer().pid),
      static_cast<unsigned>(program->peer().uid), strcmp(why, "left") == 0 ? "" : "disconnected: ",
      why);
}

void KeyboardService::SweepEnded(TimePoint now) {
  // Forgetting one may end another (a reply that does not fit): again.
  bool again = true;
  while (again) {
    again = false;
    for (auto it = programs_.begin(); it != programs_.end(); ++it) {
      if (!it->second->ending) continue;
      const ProgramId id = it->first;
      // Erased before the Forget calls, so replies they cause for this id find no program. Each
      // pass removes one entry, which ends the outer loop, and starts over from begin() because
      // the erased iterator is no longer valid.
      programs_.erase(it);
      access_.Forget(id, now);
      chain_.Forget(id, now);
      // Forget may have passed the hold to a waiting program, and the chain must know the new
      // holder before the next one is forgotten.
      FollowHolder();
      again = true;
      break;
    }
  }
}

void KeyboardService::FollowHolder() {
  const ProgramId holder = access_.holder();
  chain_.SetHolder(holder);
  if (holder == holder_) return;
  holder_ = holder;
  const auto found = programs_.find(holder);
  if (found != programs_.end()) {
    Log("the program of pid %d holds the keyboard",
        static_cast<int>(found->second->peer().pid));
  } else if (holder == 0) {
    Log("the keyboard is held no longer");
  }
}

Message KeyboardService::Welcome() const {
  Message welcome = Of(MessageType::kWelcome);
  welcome.version = kVersion;
  welcome.byte = static_cast<uint8_t>(config_.scancodes);
  CopyPort(port_.name(), &welcome);
  return welcome;
}

Message KeyboardService::StatusReport() const {
  Message report = Of(MessageType::kStatusReport);
  report.byte = static_cast<uint8_t>(config_.scancodes);
  // Programs marked as ending stay in the map until the sweep and are left out of the count.
  report.programs = static_cast<uint16_t>(
      std::count_if(programs_.begin(), programs_.end(),
                    [](const auto& entry) { return !entry.second->ending; }));
  report.watchers = static_cast<uint16_t>(chain_.watchers());
  const auto holder = programs_.find(access_.holder());
  report.holder = holder != programs_.end() ? holder->second->peer().pid : 0;
  CopyPort(port_.name(), &report);
  return report;
}

}  // namespace qdvd
