// The till's keyboard service from its start to its stop: the PS/2 POS
// keyboard's port held on serio_raw (port_keeper.h), its bytes decoded
// (scancode_decoder.h), its keys offered to the programs that watch them
// (key_chain.h) and what none swallowed given to the system keyboard
// (system_keyboard.h), the programs' bytes and holds taken in turn
// (keyboard_access.h), all over one socket (service_listener.h) and the
// protocol of common/qdvd_protocol.h.
//
// What it promises, besides what those promise:
//   - One loop (poll) does everything, so nothing runs at the same time as
//     anything else; no program can stall it: every socket is written
//     without blocking, every wait has its bound.
//   - A program is served when its peer is (peer_credentials.h); at most
//     kMaxPrograms at once, the others refused at once. It must say kHello
//     first; at most kMaxPendingRequests of its bytes and holds wait at a
//     time. A program that breaks the protocol, or whose socket is too
//     full for a reply, is disconnected.
//   - The lock lights the system sets go to the keyboard (ED and the
//     lights), after any hold has ended, and again after the keyboard
//     reset or came back.
//   - A reset of the keyboard, or its loss: every key it had down is
//     released (through the key chain, as the keyboard's own releases);
//     while there is no keyboard, bytes are answered kNoKeyboard.
//   - A release a program swallowed still reaches the system keyboard
//     when the system has that key down, so no key sticks there; a repeat
//     of a key the system does not have down is not written.
//   - The stop (Run returns): the keys down on the system keyboard are
//     released, the system keyboard goes, the port goes back to its driver,
//     the socket is removed.
//
// Thread: made and run on the program's one thread.
#ifndef QDV_QDVD_KEYBOARD_SERVICE_H_
#define QDV_QDVD_KEYBOARD_SERVICE_H_

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>

#include "platform/native/controller_translation.h"
#include "qdvd/key_chain.h"
#include "qdvd/keyboard_access.h"
#include "qdvd/peer_credentials.h"
#include "qdvd/port_keeper.h"
#include "qdvd/program_connection.h"
#include "qdvd/scancode_decoder.h"
#include "qdvd/service_listener.h"
#include "qdvd/system_keyboard.h"

namespace qdvd {

struct ServiceConfig {
  PortKeeper::Config port;
  platform::ScancodeSet scancodes = platform::ScancodeSet::kSet1;
  std::string socket_path;
  // The system keyboard's stand-in; empty: a uinput keyboard.
  std::string system_keyboard;
};

class KeyboardService {
 public:
  static constexpr size_t kMaxPrograms = 64;
  static constexpr size_t kMaxPendingRequests = 8;
  // Messages taken from one program in one turn of the loop, so that a
  // busy program does not keep the others waiting.
  static constexpr int kMessagesPerTurn = 16;

  // Makes the system keyboard and the socket. Null with `error` set.
  static std::unique_ptr<KeyboardService> Start(const ServiceConfig& config,
                                                std::string* error);
  ~KeyboardService();
  KeyboardService(const KeyboardService&) = delete;
  KeyboardService& operator=(const KeyboardService&) = delete;

  // Serves until a signal comes on `stop_fd` (a signalfd) or the system
  // keyboard fails, then stops. 0 after a signal, 1 after a fault.
  int Run(int stop_fd);

 private:
  KeyboardService(const ServiceConfig& config, std::unique_ptr<SystemKeyboard> system,
                  std::unique_ptr<ServiceListener> listener);

  void Turn(int stop_fd, bool* stopping);
  int PollTimeout(TimePoint now) const;
  void Stop();

  // The keyboard.
  void FollowPort(TimePoint now);
  void ReadKeyboard(short events, TimePoint now);
  void TakeDecoded(const std::vector<Decoded>& decoded, TimePoint now);
  bool WriteToKeyboard(uint8_t byte);
  void SendLights(TimePoint now);
  void TakeSystemLights(TimePoint now);

  // The key chain's ends.
  bool OfferKey(ProgramId program, uint32_t sequence, const KeyEvent& key);
  void KeyDecided(const KeyEvent& key, bool passed);

  // Programs.
  void AcceptPrograms();
  void ServeProgram(ProgramConnection* program, short events, TimePoint now);
  void TakeRequest(ProgramConnection* program, const Message& request, TimePoint now);
  void Reply(ProgramId program, const Message& message);
  void End(ProgramConnection* program, const char* why);
  void SweepEnded(TimePoint now);
  void FollowHolder();
  Message Welcome() const;
  Message StatusReport() const;

  const ServiceConfig config_;
  const Served served_;
  std::unique_ptr<SystemKeyboard> system_;
  std::unique_ptr<ServiceListener> listener_;
  PortKeeper port_;
  ScancodeDecoder decoder_;
  KeyChain chain_;
  KeyboardAccess access_;
  std::map<ProgramId, std::unique_ptr<ProgramConnection>> programs_;
  ProgramId next_id_ = 1;
  ProgramId holder_ = 0;  // as last logged

  bool keyboard_open_ = false;
  bool ready_told_ = false;
  bool fault_ = false;  // the system keyboard failed
  uint8_t lights_ = 0;  // as the system set them
};

}  // namespace qdvd

#endif  // QDV_QDVD_KEYBOARD_SERVICE_H_
