#include "vkbd/remote_commands.h"

#include <errno.h>

#include <optional>
#include <string_view>
#include <vector>

#include "vkbd/control_client.h"
#include "vkbd/control_folder.h"
#include "vkbd/keyboard_text.h"
#include "vkbd/vkbd_commands.h"

namespace vkbd {
namespace {

using control::Line;
using control::Reply;

void Error(const std::string& message) {
  fprintf(stderr, "qdv-vkbd: %s\n", message.c_str());
}

// The field `index` of the data line `word`, or "" when there is none.
std::string FieldOf(const Reply& reply, std::string_view word, size_t index) {
  const Line* line = reply.Find(word);
  return line != nullptr && index < line->fields.size() ? line->fields[index]
                                                         : std::string();
}

// Asks one process for `request`. False, with the reason on stderr, when
// the process cannot be asked.
bool Ask(const KeyboardProcess& process, const Line& request, Reply* reply) {
  ControlConnection connection;
  std::string why;
  if (connection.Open(process.socket_path, &why) &&
      connection.Exchange(request, reply, &why))
    return true;
  Error("process " + std::to_string(process.pid) + ": " + why);
  return false;
}

void NoteRemoved(pid_t pid) {
  fprintf(stderr,
          "qdv-vkbd: removed the socket of process %d, which no longer "
          "listens (it ended without removing it)\n",
          static_cast<int>(pid));
}

// The listening processes, after removing stale sockets (with a note). A
// folder that is not safe to use is named with the reason.
std::vector<KeyboardProcess> Listening(const std::string& folder) {
  std::string why;
  if (!CheckControlFolder(folder, false, &why)) {
    if (errno != ENOENT) Error(folder + ": " + why + "; not used");
    return {};
  }
  std::vector<pid_t> removed;
  std::vector<KeyboardProcess> found = FindKeyboardProcesses(folder, &removed);
  for (pid_t pid : removed) NoteRemoved(pid);
  return found;
}

std::string Described(const KeyboardProcess& process) {
  Reply reply;
  ControlConnection connection;
  std::string why;
  std::string text = std::to_string(process.pid);
  if (connection.Open(process.socket_path, &why) &&
      connection.Exchange(Line{"info", {}}, &reply, &why) && reply.ok)
    text += " (" + FieldOf(reply, "program", 0) + ")";
  return text;
}

// The process to talk to: the one `pid` names, or the only one there is.
// False, with the reason on stderr, when there is no such single process.
bool Choose(TargetPid pid, KeyboardProcess* chosen) {
  const std::string folder = ControlFolder();
  if (pid) {
    // That one only: another process, stopped with its queue of
    // connections full, must not hold this command up.
    std::string why;
    if (!CheckControlFolder(folder, false, &why) && errno != ENOENT)
      Error(folder + ": " + why + "; not used");
    bool removed = false;
    const std::optional<KeyboardProcess> found =
        FindKeyboardProcess(folder, *pid, &removed);
    if (removed) NoteRemoved(*pid);
    if (found) {
      *chosen = *found;
      return true;
    }
    Error("process " + std::to_string(*pid) +
          " has no virtual keyboard listening in " + folder +
          " (qdv-vkbd list shows the processes that have one)");
    return false;
  }
  const std::vector<KeyboardProcess> found = Listening(folder);
  if (found.size() == 1) {
    *chosen = found[0];
    return true;
  }
  if (found.empty()) {
    Error("no process has a virtual keyboard listening in " + folder +
          ": a program plugs its keyboard in at its first keyboard command "
          "(e.g. reading the keyboard's header, opening the customer "
          "display), unless its [vkbd] settings say attach=no or "
          "control=off");
    return false;
  }
  std::string list;
  for (const KeyboardProcess& process : found)
    list += (list.empty() ? "" : ", ") + Described(process);
  Error(std::to_string(found.size()) +
        " processes have a virtual keyboard: " + list +
        "; choose one with --pid");
  return false;
}

// Sends `request` to the chosen process. The exit status, with an error
// reply reported.
int Run(TargetPid pid, const Line& request, Reply* reply) {
  KeyboardProcess process;
  if (!Choose(pid, &process) || !Ask(process, request, reply))
    return kExitFailed;
  if (!reply->ok) {
    Error(reply->status);
    return kExitFailed;
  }
  return kExitOk;
}

// `utf8` in the keyboard's code page, or the reason it cannot be.
bool KeyboardText(const char* what, const std::string& utf8, std::string* text) {
  std::string why;
  if (KeyboardTextOf(utf8, text, &why)) return true;
  Error(std::string(what) + ": " + why);
  return false;
}

void NoteHeld(const char* reader) {
  fprintf(stderr,
          "qdv-vkbd: the %s holds the data until the program asks for it "
          "(its automatic input is off)\n",
          reader);
}

int Present(TargetPid pid, const char* word, const char* what,
            const char* reader, const std::string& utf8) {
  std::string text;
  if (!KeyboardText(what, utf8, &text)) return kExitUsage;
  Reply reply;
  const int status = Run(pid, Line{word, {text}}, &reply);
  if (status == kExitOk && reply.status == "held") NoteHeld(reader);
  return status;
}

}  // namespace

int ListCommand(FILE* out) {
  const std::vector<KeyboardProcess> found = Listening(ControlFolder());
  if (found.empty()) return kExitOk;
  fprintf(out, "%-8s %-16s %-8s %s\n", "PID", "PROGRAM", "LANGUAGE",
          "STATE FILE");
  for (const KeyboardProcess& process : found) {
    Reply reply;
    ControlConnection connection;
    std::string why;
    if (connection.Open(process.socket_path, &why) &&
        connection.Exchange(Line{"info", {}}, &reply, &why) && reply.ok) {
      fprintf(out, "%-8d %-16s %-8s %s\n", static_cast<int>(process.pid),
              FieldOf(reply, "program", 0).c_str(),
              FieldOf(reply, "language", 0).c_str(),
              FieldOf(reply, "state", 0).c_str());
      continue;
    }
    // Listed all the same, with why it cannot say more: a process whose
    // channel has all its connections is busy, not gone.
    const bool busy = reply.status.rfind("too many connections", 0) == 0;
    const std::string state = !why.empty() ? "not answering: " + why
                              : busy       ? "busy: " + reply.status
                                           : "refused: " + reply.status;
    fprintf(out, "%-8d (%s)\n", static_cast<int>(process.pid), state.c_str());
  }
  return kExitOk;
}

int SwipeCommand(TargetPid pid, const TrackTexts& tracks) {
  Line request{"swipe", {}};
  for (size_t i = 0; i < tracks.size(); ++i) {
    if (!tracks[i]) continue;
    const std::string what = "track " + std::to_string(i + 1);
    std::string text;
    if (!KeyboardText(what.c_str(), *tracks[i], &text)) return kExitUsage;
    request.fields.push_back(std::to_string(i + 1) + "=" + text);
  }
  if (request.fields.empty()) {
    Error("swipe needs at least one of --track1, --track2, --track3");
    return kExitUsage;
  }
  Reply reply;
  const int status = Run(pid, request, &reply);
  if (status != kExitOk) return status;
  bool held = false;
  for (const Line& line : reply.data) {
    if (line.word != "track" || line.fields.size() != 2) continue;
    held = held || line.fields[1] == "held";
    if (line.fields[1] == "off") {
      fprintf(stderr,
              "qdv-vkbd: track %s was not read: the keytable (MOD, MSR) or "
              "the program's track selection switches it off\n",
              line.fields[0].c_str());
    }
  }
  if (held) NoteHeld("card reader");
  return kExitOk;
}

int ScanCommand(TargetPid pid, const std::string& text) {
  return Present(pid, "scan", "barcode", "barcode input", text);
}

int FunctionCardCommand(TargetPid pid, const std::string& text) {
  return Present(pid, "function-card", "function card", "function card reader",
                 text);
}

int KeyLockCommand(TargetPid pid, unsigned position) {
  Reply reply;
  const int status =
      Run(pid, Line{"keylock", {std::to_string(position)}}, &reply);
  if (status == kExitOk && reply.status == "held") NoteHeld("key lock");
  return status;
}

int TypeCommand(TargetPid pid, const std::string& text) {
  std::string keys;
  if (!KeyboardText("text", text, &keys)) return kExitUsage;
  Reply reply;
  return Run(pid, Line{"type", {keys}}, &reply);
}

int DisplayCommand(TargetPid pid, FILE* out) {
  Reply reply;
  const int status = Run(pid, Line{"display", {}}, &reply);
  if (status != kExitOk) return status;
  for (const Line& line : reply.data) {
    if (line.word == "row" && line.fields.size() == 2)
      fprintf(out, "%s\n", ShownText(line.fields[1]).c_str());
  }
  if (FieldOf(reply, "state", 0) == "off")
    fprintf(stderr, "qdv-vkbd: the display is switched off (DISPLAYOFF)\n");
  return kExitOk;
}

namespace {

void PrintLogEntry(const Line& line, FILE* out) {
  if (line.word != "entry" || line.fields.size() < 2) return;
  std::string bytes = "EF " + line.fields[0];
  std::string name = line.fields[1];
  if (line.fields.size() >= 3) {
    const std::string& argument = line.fields[2];
    if (line.fields[0] == "36" && argument.size() == 1) {
      char hex[4];
      snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(argument[0]));
      bytes += std::string(" ") + hex;
      name += std::string(" ") + hex;
    } else {
      bytes += " ...";
      name += " \"" + ShownText(argument) + "\"";
    }
    if (line.fields.size() >= 4) name += " (cut)";
  }
  fprintf(out, "%-9s %s\n", bytes.c_str(), name.c_str());
}

}  // namespace

int LogCommand(TargetPid pid, bool clear, FILE* out) {
  KeyboardProcess process;
  if (!Choose(pid, &process)) return kExitFailed;
  ControlConnection connection;
  std::string why;
  if (!connection.Open(process.socket_path, &why)) {
    Error("process " + std::to_string(process.pid) + ": " + why);
    return kExitFailed;
  }
  // Page by page, each within what a reply may hold; then only what was
  // shown is forgotten: a command that came meanwhile stays.
  Line request{"log", {}};
  std::string next;
  while (true) {
    Reply reply;
    if (!connection.Exchange(request, &reply, &why)) {
      Error("process " + std::to_string(process.pid) + ": " + why);
      return kExitFailed;
    }
    if (!reply.ok) {
      Error(reply.status);
      return kExitFailed;
    }
    for (const Line& line : reply.data) PrintLogEntry(line, out);
    next = FieldOf(reply, "next", 0);
    if (reply.status != "more" || next.empty()) break;
    request = Line{"log", {next}};
  }
  if (!clear || next.empty()) return kExitOk;
  Reply cleared;
  if (!connection.Exchange(Line{"log", {"clear", next}}, &cleared, &why)) {
    Error("process " + std::to_string(process.pid) + ": " + why);
    return kExitFailed;
  }
  if (!cleared.ok) {
    Error(cleared.status);
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace vkbd
