// A program's connection to the till's keyboard service (qdvd,
// common/qdvd_protocol.h): the native back end's way to the PS/2 POS
// keyboard while the service runs. One link per process, shared by the
// filter driver's bytes, the hold of a transfer and the hook chain's keys.
//
// What it promises:
//   - Send writes one byte to the keyboard through the service and returns
//     its answer (FA, FE, EE), or none with the reason: no answer in time,
//     another program's transfer ("the keyboard is being programmed"), no
//     service.
//   - Hold and Release take the keyboard for one transfer and give it back.
//     While the program holds it, every key the service offers is the
//     program's: queued into the host layer's keyboard input as the port's
//     own link queued it (keyboard.h InjectScancodes), for its hooks and its
//     key sink (the typed replies a command collects), and said swallowed:
//     nothing the keyboard types for the command reaches the desktop.
//   - Otherwise, while WatchKeys(true) holds, the keys the service offers
//     are queued into the keyboard input with the service's number
//     (InjectPassedOnKeystroke); the program's hook chain decides, and the
//     verdict goes back: swallowed when a hook took the key, passed when it
//     came out of the chain.
//   - The link connects when first needed and again after the service went
//     away (a restart): a request in flight then fails with the reason, the
//     next one connects anew; a watcher is connected again by the link's
//     own thread and watches again.
//
// Waits are bounded (platform clock). The link's thread blocks every signal
// the program may handle, so a program's SIGTERM handler runs on the
// program's own threads.
//
// Thread: every function may be called from any thread; requests are made
// one at a time (later callers wait).
#ifndef QDV_PLATFORM_NATIVE_SERVICE_LINK_H_
#define QDV_PLATFORM_NATIVE_SERVICE_LINK_H_

#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/qdvd_protocol.h"

namespace platform {

class ServiceLink : public std::enable_shared_from_this<ServiceLink> {
 public:
  explicit ServiceLink(std::string socket_path);
  ~ServiceLink();
  ServiceLink(const ServiceLink&) = delete;
  ServiceLink& operator=(const ServiceLink&) = delete;

  const std::string& socket_path() const { return socket_path_; }

  // Connects now unless connected. False with `error` set.
  bool Connect(std::string* error);

  // The keyboard's answer to `byte`; none with `error` set.
  std::optional<uint8_t> Send(uint8_t byte, std::string* error);

  // The keyboard for this program's transfer. False with `error` set
  // (another program's transfer did not end in time, no service).
  bool Hold(std::string* error);
  void Release();

  void WatchKeys(bool on);
  bool watching() const;

  // The service's report (kStatusReport). False with `error` set.
  bool Report(qdvd::Message* report, std::string* error);

  // Sends a key's verdict, if the connection it came on is still this one.
  void SendVerdict(uint64_t connection, uint32_t sequence, qdvd::Verdict verdict);

 private:
  // A request and its reply of `reply_type`, at most `wait_ms`.
  bool Request(const qdvd::Message& request, qdvd::MessageType reply_type,
               uint32_t wait_ms, qdvd::Message* reply, std::string* error);
  bool ConnectLocked(std::string* error);  // mutex_ held
  void Disconnect(int fd);
  void Run();
  void Handle(const qdvd::Message& message);
  void StartThread();
  // Tells the service whether keys are wanted, when that changed (a hook's
  // wish or a hold); mutex_ held.
  void UpdateWatchLocked();

  const std::string socket_path_;

  std::mutex request_mutex_;  // one request at a time

  mutable std::mutex mutex_;  // what follows
  std::condition_variable changed_;
  int fd_ = -1;
  uint64_t connection_ = 0;  // counts the connections made
  bool watching_ = false;    // the hooks want keys
  bool holding_ = false;     // the program holds the keyboard
  bool told_watching_ = false;  // what the service was told last
  bool stopping_ = false;
  std::optional<qdvd::MessageType> awaited_;
  std::optional<qdvd::Message> reply_;
  bool lost_ = false;  // the connection ended while a reply was awaited

  int stop_fd_ = -1;
  std::thread thread_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_SERVICE_LINK_H_
