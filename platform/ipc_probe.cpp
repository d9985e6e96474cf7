// A second process for ipc_test.cpp: opens the named objects of platform/ipc.h
// and sets, waits, reads or writes as its arguments say, reporting on stdout
// one line per step so the test can follow it:
//
//   ipc_probe set EVENT                      opens EVENT, sets it: "set"
//   ipc_probe wait TIMEOUT EVENT...          opens the events, "ready", then
//                                            "signaled <index>" or "timeout"
//   ipc_probe hold EVENT                     creates EVENT (auto-reset),
//                                            "ready new|existing", and keeps it
//                                            until stdin is closed
//   ipc_probe write SECTION SIZE OFFSET TEXT opens SECTION, writes TEXT:
//                                            "written"
//   ipc_probe read SECTION SIZE OFFSET COUNT opens SECTION, prints COUNT bytes
//   ipc_probe set-timer TIMER DUE_MS         opens TIMER, sets it: "set"
//   ipc_probe path NAME                      prints the file that stands for
//                                            NAME for the user running it
//   ipc_probe wait-field SECTION SIZE OFFSET TIMEOUT_US
//                                            opens SECTION, "ready <value>"
//                                            of the 32-bit field at OFFSET,
//                                            then sleeps on it (real time):
//                                            "returned"
//
// A failure prints the error text. Exit status: 0 done, 1 failed, 2 usage.
// Spans are real time whatever QDV_TIME_SCALE says: the test chooses them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ipc.h"

namespace {

using platform::Event;

int Failed(const std::string& error) {
  printf("%s\n", error.c_str());
  return 1;
}

int Say(const char* line) {
  printf("%s\n", line);
  fflush(stdout);
  return 0;
}

uint32_t Number(const char* text) {
  return static_cast<uint32_t>(strtoul(text, nullptr, 0));
}

int Wait(uint32_t timeout, int count, char** names) {
  std::vector<Event> events;
  std::vector<Event*> pointers;
  std::string error;
  for (int i = 0; i < count; ++i) {
    events.push_back(Event::Open(names[i], &error));
    if (!events.back().ok()) return Failed(error);
  }
  for (Event& event : events) pointers.push_back(&event);
  Say("ready");
  platform::WaitAnyResult result = platform::WaitAny(pointers, timeout, &error);
  if (result.status == platform::WaitStatus::kFailed) return Failed(error);
  if (result.status == platform::WaitStatus::kTimedOut) return Say("timeout");
  printf("signaled %zu\n", result.index);
  return 0;
}

int Hold(const char* name) {
  bool existed = false;
  std::string error;
  Event event =
      Event::Create(name, platform::EventReset::kAuto, false, &existed, &error);
  if (!event.ok()) return Failed(error);
  Say(existed ? "ready existing" : "ready new");
  char line[64];
  while (fgets(line, sizeof line, stdin) != nullptr) {
  }
  return 0;
}

int Access(bool write, char** args) {
  std::string error;
  platform::SharedMemory section =
      platform::SharedMemory::Open(args[0], Number(args[1]), &error);
  if (!section.ok()) return Failed(error);
  platform::SharedView view = section.Map(&error);
  if (!view.ok()) return Failed(error);
  size_t offset = Number(args[2]);
  size_t count = write ? strlen(args[3]) : Number(args[3]);
  if (offset > view.size() || count > view.size() - offset) {
    return Failed("out of the section");
  }
  char* at = static_cast<char*>(view.data()) + offset;
  if (write) {
    memcpy(at, args[3], count);
    return Say("written");
  }
  printf("%.*s\n", static_cast<int>(count), at);
  return 0;
}

int WaitField(char** args) {
  std::string error;
  platform::SharedMemory section =
      platform::SharedMemory::Open(args[0], Number(args[1]), &error);
  if (!section.ok()) return Failed(error);
  platform::SharedView view = section.Map(&error);
  if (!view.ok()) return Failed(error);
  const size_t offset = Number(args[2]);
  if (offset % 4 != 0 || offset + 4 > view.size()) {
    return Failed("not a field of the section");
  }
  const auto* field = reinterpret_cast<const uint32_t*>(
      static_cast<const char*>(view.data()) + offset);
  const platform::WatchedField watched = {field, *field};
  printf("ready %u\n", watched.expected);
  fflush(stdout);
  platform::WaitForFieldChange(std::span(&watched, 1),
                               std::chrono::microseconds(Number(args[3])));
  return Say("returned");
}

int SetTimer(const char* name, uint32_t due_ms) {
  std::string error;
  platform::WaitableTimer timer = platform::WaitableTimer::Open(name, &error);
  if (!timer.ok() || !timer.SetOnce(due_ms, &error)) return Failed(error);
  return Say("set");
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetTimeScale(1.0);
  std::string command = argc > 1 ? argv[1] : "";
  std::string error;
  if (command == "set" && argc == 3) {
    Event event = Event::Open(argv[2], &error);
    if (!event.ok() || !event.Set(&error)) return Failed(error);
    return Say("set");
  }
  if (command == "wait" && argc >= 4)
    return Wait(Number(argv[2]), argc - 3, argv + 3);
  if (command == "hold" && argc == 3) return Hold(argv[2]);
  if (command == "write" && argc == 6) return Access(true, argv + 2);
  if (command == "read" && argc == 6) return Access(false, argv + 2);
  if (command == "set-timer" && argc == 4)
    return SetTimer(argv[2], Number(argv[3]));
  if (command == "wait-field" && argc == 6) return WaitField(argv + 2);
  if (command == "path" && argc == 3) {
    std::string posix;
    if (!platform::IpcObjectPath(argv[2], &posix, &error)) return Failed(error);
    printf("/dev/shm%s\n", posix.c_str());
    return 0;
  }
  fprintf(stderr, "usage: see the top of ipc_probe.cpp\n");
  return 2;
}
