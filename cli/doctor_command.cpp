/*
 * Gathers findings about the machine into one vector, prints each with its verdict, and turns the
 * number of failures into the exit status. CheckSettings, the hardware's Diagnose and
 * CheckVersions append in that order, which is also the order of printing. Plain text findings
 * pass through EntryOf, which cuts them into path and reason; AddPart fills those fields itself,
 * since it also has a file and a version to record. The vector is moved to a caller that asked for
 * it only after the printing.
 */
#include "cli/doctor_command.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/exit_status.h"
#include "cli/version_text.h"
#include "platform/bounded_file.h"
#include "platform/hardware.h"
#include "platform/module.h"
#include "platform/settings.h"

namespace qdv {
namespace {

namespace fs = std::filesystem;

using platform::Finding;
using Verdict = platform::Finding::Verdict;
using Entries = std::vector<DoctorEntry>;

// A finding whose text says what it is about before its first ": ", as
// every finding of the hardware does ("COM1: /dev/ttyUSB0 opens").
DoctorEntry EntryOf(Finding finding) {
  DoctorEntry entry;
  entry.verdict = finding.verdict;
  // Only the first ": " splits, so later ones stay in the reason: "settings: /a/b: bad line" gives
  // the path "settings" and the reason "/a/b: bad line". A text without one leaves the path empty.
  const size_t colon = finding.text.find(": ");
  if (colon == std::string::npos) {
    entry.reason = finding.text;
  } else {
    entry.path = finding.text.substr(0, colon);
    entry.reason = finding.text.substr(colon + 2);
  }
  // Moved last, as the path and the reason are cut from it above.
  entry.text = std::move(finding.text);
  return entry;
}

// `text` must begin with its subject and ": ", or the entry ends up without a path.
void Add(Entries* entries, Verdict verdict, const std::string& text) {
  entries->push_back(EntryOf({verdict, text}));
}

// A part of the tool set found at `file`: "qdvi32.dll 1.0.0.0  /usr/lib/...".
void AddPart(Entries* entries, const std::string& name, const std::string& file) {
  DoctorEntry entry;
  entry.verdict = Verdict::kOk;
  entry.path = name;
  entry.file = file;
  entry.version = FileVersionOf(file);
  entry.reason = entry.version + "  " + file;
  entry.text = name + " " + entry.reason;
  entries->push_back(std::move(entry));
}

// The tool set's parts whose versions are shown, and when a missing one is
// a fault.
enum class Needed { kAlways, kUnderVirtual, kNever };
// `program` picks the search in CheckVersions: true looks only in the folder of qdv itself, false
// asks FindLibraryFile.
struct Part {
  const char* name;  // a library's Windows name, or a program's file name
  bool program;
  Needed needed;
  const char* missing;  // what a missing optional part means
};
constexpr Part kParts[] = {
    {"qdvc32.dll", false, Needed::kAlways, ""},
    {"qdvi32.dll", false, Needed::kAlways, ""},
    {"QDVFUNC.DLL", false, Needed::kAlways, ""},
    {"QDVUSB.DLL", false, Needed::kNever, "no USB keyboard can be reached"},
    {"qdvvkbd", false, Needed::kUnderVirtual, "no virtual keyboard"},
    {"keyhook-virtual", false, Needed::kNever,
     "no virtual USB keyboard-hook service"},
    {"qdv-vkbd", true, Needed::kNever, "no virtual keyboard program"},
    {"kdl", true, Needed::kNever, "no window program"},
};
static_assert(std::size(kParts) == 8);

// Compared as a string_view, so the characters decide and not the pointers.
bool Virtual() {
  return std::string_view(platform::TheHardware().name()) == "virtual";
}

// The error_code overload keeps a failed lookup from throwing; the path then counts as absent.
bool Exists(const std::string& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// Adds exactly one finding whichever way it returns. A missing file is ok, because running on the
// defaults is a normal setup; a file that fails to read, or that parses with a warning, is a
// failure.
void CheckSettings(Entries* findings) {
  const std::string path = platform::Settings::ConfigPath();
  const char* backend = platform::TheHardware().name();
  std::string text;
  std::string error;
  switch (platform::ReadBoundedFile(path, platform::Settings::kMaxFileBytes,
                                    &text, &error)) {
    case platform::FileRead::kMissing:
      Add(findings, Verdict::kOk,
          "settings: " + path + " (no such file: the defaults), backend " + backend);
      return;
    case platform::FileRead::kOk:
      break;
    default:
      Add(findings, Verdict::kFail, "settings: " + error + "; the defaults are used");
      return;
  }
  std::string warning;
  // Called here for its warning alone; an empty one is taken as a good file.
  platform::Settings::Parse(text, &warning);
  if (!warning.empty()) {
    Add(findings, Verdict::kFail,
        "settings: " + path + ": " + warning + "; the defaults are used");
    return;
  }
  Add(findings, Verdict::kOk, "settings: " + path + ", backend " + backend);
}

void CheckVersions(Entries* findings) {
  const std::string program = platform::ProgramPath();
  AddPart(findings, "qdv", program);
  // Looked up by the address of a function and not by name, so the line is about the copy this
  // process calls.
  AddPart(findings, "libqdvplatform.so",
          platform::ModulePathOf(reinterpret_cast<const void*>(&platform::ProgramPath)));
  const std::string folder = fs::path(program).parent_path().string();
  for (const Part& part : kParts) {
    std::string path;
    if (part.program) {
      const std::string beside = folder + "/" + part.name;
      if (Exists(beside)) path = beside;
    } else {
      path = platform::FindLibraryFile(part.name);
    }
    if (!path.empty()) {
      AddPart(findings, part.name, path);
      continue;
    }
    // A missing qdvvkbd is the case that depends on the back end: FAIL under the virtual one, a
    // note under another.
    const bool needed = part.needed == Needed::kAlways ||
                        (part.needed == Needed::kUnderVirtual && Virtual());
    // Only a note goes on to say what the gap means: "QDVUSB.DLL: not found beside qdv: no USB
    // keyboard can be reached". The line of a needed part ends after "qdv".
    Add(findings, needed ? Verdict::kFail : Verdict::kNote,
        std::string(part.name) + ": not found beside qdv" +
            (needed ? std::string() : std::string(": ") + part.missing));
  }
}

// The three labels are padded to four characters so that the texts line up.
const char* Label(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk: return "ok  ";
    case Verdict::kFail: return "FAIL";
    case Verdict::kNote: return "--  ";
  }
  return "?";
}

}  // namespace

int RunDoctor(std::FILE* out, std::vector<DoctorEntry>* entries) {
  Entries findings;
  CheckSettings(&findings);
  for (Finding& finding : platform::TheHardware().Diagnose()) {
    findings.push_back(EntryOf(std::move(finding)));
  }
  CheckVersions(&findings);
  size_t failures = 0;
  for (const DoctorEntry& finding : findings) {
    std::fprintf(out, "%s  %s\n", Label(finding.verdict), finding.text.c_str());
    // Notes do not count, so a run with nothing worse than notes still ends in kExitOk.
    if (finding.verdict == Verdict::kFail) ++failures;
  }
  // Must follow the loop, which prints from the vector; the lines below need only the count.
  if (entries != nullptr) *entries = std::move(findings);
  if (failures == 0) {
    std::fprintf(out, "every configured path is usable\n");
    return kExitOk;
  }
  std::fprintf(out, "%zu problem(s): see the lines marked FAIL\n", failures);
  return kExitErrors;
}

}  // namespace qdv
