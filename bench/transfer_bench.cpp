// A whole download and a whole upload of the large example keytable
// (examples/golden/large_vg37.qdv, 7899 bytes) through the interface library
// loaded by name, against a virtual keyboard plugged into this process, on
// the Windows 2000/XP filter-driver path.
//
// The platform clock's scale is 0, so every protocol wait ends as soon as
// the keyboard has answered (it queues its typed replies before the sending
// call returns): what is left is the host's own work per byte, block and
// reply, which Google Benchmark reports as CPU time. The goal: at most 2 ms
// of CPU for a download, in every mode, with a memory of its own or shared.
//
// Each case plugs a fresh keyboard in the mode it names, with a memory of its
// own or (shared:1) the memory of a state file mapped shared, as the default
// keyboard of every program is; the library stays loaded for the case, as
// one program would keep it.
//
// Over USB the work is spread over threads (the USB transport's worker, the
// keyboard-hook service's hand-over), so BM_DownloadPath counts the CPU time
// of the whole process, for the filter-driver path as well, side by side.
// BM_TransferAtTheWiresPace (at the end) sets transfers against a keyboard
// that keeps a real wire's time.
// BM_UsbDownloadWithSecondReceiver is that USB download with a second
// program holding the link (see there). BM_UsbReadWaitingForNothing is one
// readdata_USB of the USB transport that
// waits 2000 ms for a byte that never comes, at the time scale 1: its CPU
// time is what the wait costs (the goal: below 20 ms).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "common/keyhook.h"
#include "common/qdvi32.h"
#define QDV_QDVUSB_NO_PROTOTYPES
#include "common/qdvusb.h"
#include "platform/clock.h"
#include "platform/ipc.h"
#include "platform/keyboard.h"
#include "platform/module.h"
#include "platform/scoped_test_config.h"
#include "vkbd/attachments.h"
#include "vkbd/shared_state.h"
#include "vkbd/virtual_keyboard.h"

namespace {

namespace fs = std::filesystem;

const std::string kLargeKeytable = QDV_EXAMPLES_DIR "/golden/large_vg37.qdv";
// The window program's record size and interface text.
constexpr size_t kRecordSize = 260;
constexpr char kInterfaceText[] = "AT check";

// A virtual keyboard in `mode`, plugged in for the life of the object, with
// settings of its own (and a state file in a scratch folder, so a user's
// keyboard state is never touched); `shared`: its memory is that file's.
class PluggedKeyboard {
 public:
  PluggedKeyboard(vkbd::TransferMode mode, bool shared, bool usb_hid_download = false,
                  vkbd::WireTiming wire = vkbd::WireTiming::kInstant,
                  const std::string& extra_settings = "") {
    std::string pattern = (fs::temp_directory_path() / "qdv-transfer-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    config_ = std::make_unique<platform::ScopedTestConfig>(
        "[hardware]\nbackend=virtual\n[system]\nplatform=NT\nmajor=5\n[vkbd]\nstate=" +
        (folder_ / "vkbd.state").string() + "\n" + extra_settings);
    platform::SetTimeScale(0);
    platform::ResetKeyboardInput();
    vkbd::VirtualKeyboardConfig keyboard_config;
    keyboard_config.mode = mode;
    keyboard_config.usb_hid_download = usb_hid_download;
    keyboard_config.wire = wire;
    if (shared) keyboard_config.shared = vkbd::SharedState::Open(File("vkbd.state"));
    keyboard_ = std::make_shared<vkbd::VirtualKeyboard>(keyboard_config);
    attached_ = vkbd::Attach(keyboard_);
  }
  ~PluggedKeyboard() {
    vkbd::Detach(&attached_);
    keyboard_.reset();
    config_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  vkbd::VirtualKeyboard& keyboard() { return *keyboard_; }

 private:
  fs::path folder_;
  std::unique_ptr<platform::ScopedTestConfig> config_;
  std::shared_ptr<vkbd::VirtualKeyboard> keyboard_;
  vkbd::AttachedHardware attached_;
};

struct Library {
  platform::Module module = platform::Module::Load("qdvi32.dll");
  QdvDownloadProc download = module.Function<QdvDownloadProc>("qdv_download");
  QdvUploadProc upload = module.Function<QdvUploadProc>("qdv_upload");
  QdvSetInterfaceProc set_interface = module.Function<QdvSetInterfaceProc>("qdv_set_interface");
  QdvByteProc chk_interface = module.Function<QdvByteProc>("qdv_chk_interface");
  bool ok() const {
    return download != nullptr && upload != nullptr && set_interface != nullptr &&
           chk_interface != nullptr;
  }
};

vkbd::TransferMode ModeOf(const benchmark::State& state) {
  return state.range(0) == 1 ? vkbd::TransferMode::kNew : vkbd::TransferMode::kClassic;
}

void BM_Download(benchmark::State& state) {
  PluggedKeyboard keyboard(ModeOf(state), state.range(1) == 1);
  Library library;
  if (!library.ok()) return state.SkipWithError("qdvi32.dll or its exports not found");
  for (auto _ : state) {
    char record[kRecordSize] = {};
    std::snprintf(record, sizeof record, "%s", kInterfaceText);
    const int32_t result = library.download(kLargeKeytable.c_str(), record, nullptr);
    if (result < 302) return state.SkipWithError(record);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(fs::file_size(kLargeKeytable)));
}
BENCHMARK(BM_Download)
    ->ArgNames({"new_mode", "shared"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond);

void BM_Upload(benchmark::State& state) {
  PluggedKeyboard keyboard(ModeOf(state), false);
  Library library;
  if (!library.ok()) return state.SkipWithError("qdvi32.dll or its exports not found");
  char record[kRecordSize] = {};
  std::snprintf(record, sizeof record, "%s", kInterfaceText);
  if (library.download(kLargeKeytable.c_str(), record, nullptr) < 302) {
    return state.SkipWithError(record);
  }
  const std::string target = keyboard.File("uploaded.qdv");
  for (auto _ : state) {
    std::snprintf(record, sizeof record, "%s", kInterfaceText);
    const int32_t result = library.upload(target.c_str(), record, nullptr);
    if (result <= 255) return state.SkipWithError(record);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(fs::file_size(kLargeKeytable)));
}
BENCHMARK(BM_Upload)->ArgName("new_mode")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The path of a BM_DownloadPath case: its interface text and the keyboard.
struct DownloadPath {
  const char* interface;
  bool usb_hid_download;
};
constexpr std::array<DownloadPath, 3> kDownloadPaths = {{
    {"AT check", false},   // 0: the filter driver
    {"USB check", true},   // 1: USB, the keyboard in HID download mode
    {"USB check", false},  // 2: USB, the keyboard typing its replies
}};

void BM_DownloadPath(benchmark::State& state) {
  const DownloadPath& path = kDownloadPaths[static_cast<size_t>(state.range(0))];
  PluggedKeyboard keyboard(vkbd::TransferMode::kNew, false, path.usb_hid_download);
  Library library;
  if (!library.ok()) return state.SkipWithError("qdvi32.dll or its exports not found");
  for (auto _ : state) {
    char record[kRecordSize] = {};
    std::snprintf(record, sizeof record, "%s", path.interface);
    const int32_t result = library.download(kLargeKeytable.c_str(), record, nullptr);
    if (result < 302) return state.SkipWithError(record);
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(fs::file_size(kLargeKeytable)));
}
BENCHMARK(BM_DownloadPath)
    ->ArgName("path")
    ->DenseRange(0, 2)
    ->MeasureProcessCPUTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// BM_UsbDownloadWithSecondReceiver: the USB download of BM_DownloadPath
// (path 1), while a second process (qdvusb_receiver, beside this program)
// holds the USB link open and waits, as a POS program would: every code is
// handed to both. It reports that process's CPU time for the case
// (receiver_cpu_ms) and the hand-overs the service ended without every
// receiver (handover_timeouts, from the service's section).
class SecondReceiver {
 public:
  SecondReceiver() {
    const std::string program =
        (fs::path(platform::ProgramPath()).parent_path() / "qdvusb_receiver").string();
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The environment names this process's settings, so it plugs in the same
    // keyboard and meets the same service objects.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
    ok_ = pid_ > 0 && Line() == "loaded" && Ask("open") == "open 0";
  }
  ~SecondReceiver() {
    if (pid_ > 0) {
      Ask("close");
      Ask("quit");
      waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }
  bool ok() const { return ok_; }

  // Its user and system time so far.
  double CpuMs() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    double utime = 0, stime = 0;
    fields >> utime >> stime;
    return (utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    return Line();
  }
  std::string Line() {
    std::string line;
    char c;
    while (read(out_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool ok_ = false;
};

uint32_t HandOverTimeouts() {
  platform::SharedMemory section =
      platform::SharedMemory::Open(KEYHOOK_SHARED_MEMORY_NAME, KEYHOOK_SHARED_MEMORY_SIZE);
  platform::SharedView view = section.Map();
  if (!view.ok()) return 0;
  return std::atomic_ref(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(view.data()) +
                                                      KEYHOOK_HANDOVER_TIMEOUTS))
      .load();
}

void BM_UsbDownloadWithSecondReceiver(benchmark::State& state) {
  PluggedKeyboard keyboard(vkbd::TransferMode::kNew, false, true);
  Library library;
  if (!library.ok()) return state.SkipWithError("qdvi32.dll or its exports not found");
  SecondReceiver receiver;
  if (!receiver.ok()) return state.SkipWithError("qdvusb_receiver did not open the USB link");
  const double cpu_before = receiver.CpuMs();
  const uint32_t timeouts_before = HandOverTimeouts();
  for (auto _ : state) {
    char record[kRecordSize] = {};
    std::snprintf(record, sizeof record, "%s", "USB check");
    const int32_t result = library.download(kLargeKeytable.c_str(), record, nullptr);
    if (result < 302) return state.SkipWithError(record);
  }
  state.counters["receiver_cpu_ms"] = benchmark::Counter(
      receiver.CpuMs() - cpu_before, benchmark::Counter::kAvgIterations);
  state.counters["handover_timeouts"] = HandOverTimeouts() - timeouts_before;
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(fs::file_size(kLargeKeytable)));
}
BENCHMARK(BM_UsbDownloadWithSecondReceiver)
    ->MeasureProcessCPUTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_UsbReadWaitingForNothing(benchmark::State& state) {
  PluggedKeyboard keyboard(vkbd::TransferMode::kNew, false, true);
  platform::Module transport = platform::Module::Load("QDVUSB.DLL");
  auto open = transport.Function<UsbPlainProc>("Open_USB");
  auto close = transport.Function<UsbPlainProc>("Close_USB");
  auto readdata = transport.Function<UsbReadProc>("readdata_USB");
  if (!open || !close || !readdata) return state.SkipWithError("QDVUSB.DLL not found");
  if (open() != 0) return state.SkipWithError("Open_USB failed");
  platform::SetTimeScale(1);
  for (auto _ : state) {
    uint8_t byte = 0;
    if (readdata(&byte, 1, 2000) != 1) return state.SkipWithError("a byte came");
  }
  platform::SetTimeScale(0);
  close();
}
BENCHMARK(BM_UsbReadWaitingForNothing)
    ->MeasureProcessCPUTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// ---- Transfers at the pace of the wire ----------------------------------
//
// The keyboard keeps a real wire's time ([vkbd] wire=real, vkbd/wire_pace.h)
// and counts it; the figure is the measured time over what the transfer
// cannot do without: the wire's time and the protocol's mandated waits (the
// settles of an upload, the pauses of a download). The mandated waits are
// measured too: the same transfer against an instant keyboard at the same
// scale, less its time at scale 0, divided by the scale. Every case runs at
// the time scale it names (the waits and the wire scale alike); only the
// goal, an upload over AT with --settle 20, runs at real time (about a
// minute). ratio = measured / (scale x (waits + wire)); the goal is at most
// 1.3 x the wire time for that upload (ratio_to_wire). At a small scale the
// host's own time does not shrink with the waits, so there the ratio is an
// upper bound of the one at real time. Over USB the wire is not modelled
// and there are no waits: real_s is the figure (at real time).

enum class Direction { kDownload, kUpload };

struct PacedTransfer {
  const char* name;
  Direction direction;
  const char* interface;
  bool usb_hid_download;
  double scale;
  const char* settings;  // more qdv.ini lines
  // Whether the case has waits to measure. USB in the HID download mode has
  // none, and its time goes on the keyboard-hook service's hand-overs,
  // which do not scale: it is measured once, and its wire is not modelled.
  bool has_waits;
};
constexpr std::array<PacedTransfer, 7> kPacedTransfers = {{
    {"download AT", Direction::kDownload, "AT check", false, 0.1, "", true},
    {"upload AT", Direction::kUpload, "AT check", false, 0.02, "", true},
    {"upload AT, settle 20, real time", Direction::kUpload, "AT check", false, 1.0,
     "[upload]\nsettle=20\n", true},
    {"download COM1", Direction::kDownload, "COM1 check", false, 0.1, "", true},
    {"upload COM1", Direction::kUpload, "COM1 check", false, 0.1, "", true},
    {"download USB", Direction::kDownload, "USB check", true, 1.0, "", false},
    {"upload USB", Direction::kUpload, "USB check", true, 1.0, "", false},
}};

using Seconds = std::chrono::duration<double>;

// One transfer of the large example at `scale`; its wall time. The keyboard
// holds the example already for an upload.
Seconds RunTransfer(Library& library, PluggedKeyboard& keyboard, const PacedTransfer& t,
                    double scale, bool* ok) {
  char record[kRecordSize] = {};
  const std::string target = keyboard.File("uploaded.qdv");
  if (t.direction == Direction::kUpload) {
    platform::SetTimeScale(0);
    std::snprintf(record, sizeof record, "%s", "AT check");
    *ok = library.download(kLargeKeytable.c_str(), record, nullptr) >= 302;
  }
  keyboard.keyboard().TakeWireTime();
  platform::SetTimeScale(scale);
  const auto start = std::chrono::steady_clock::now();
  std::snprintf(record, sizeof record, "%s", t.interface);
  if (t.direction == Direction::kDownload) {
    *ok = *ok && library.download(kLargeKeytable.c_str(), record, nullptr) >= 302;
  } else {
    // As qdv does it: a USB keyboard is probed first.
    if (std::string(t.interface).starts_with("USB") && library.set_interface(4) == 0) {
      library.chk_interface();
    }
    *ok = *ok && library.upload(target.c_str(), record, nullptr) > 255;
  }
  const Seconds took = std::chrono::steady_clock::now() - start;
  platform::SetTimeScale(0);
  return took;
}

Seconds Measure(const PacedTransfer& t, vkbd::WireTiming wire, double scale, Seconds* wire_time,
                bool* ok) {
  PluggedKeyboard keyboard(vkbd::TransferMode::kNew, false, t.usb_hid_download, wire, t.settings);
  Library library;
  *ok = library.ok();
  const Seconds took = RunTransfer(library, keyboard, t, scale, ok);
  if (wire_time) *wire_time = keyboard.keyboard().TakeWireTime();
  return took;
}

void BM_TransferAtTheWiresPace(benchmark::State& state) {
  const PacedTransfer& t = kPacedTransfers[static_cast<size_t>(state.range(0))];
  state.SetLabel(t.name);
  for (auto _ : state) {
    bool ok = true;
    Seconds wire{};
    const Seconds measured = Measure(t, vkbd::WireTiming::kReal, t.scale, &wire, &ok);
    double waits = 0;
    if (t.has_waits) {
      const Seconds instant = Measure(t, vkbd::WireTiming::kInstant, t.scale, nullptr, &ok);
      const Seconds host = Measure(t, vkbd::WireTiming::kInstant, 0, nullptr, &ok);
      waits = std::max(0.0, (instant - host).count() / t.scale);
    }
    if (!ok) return state.SkipWithError("a transfer failed");
    state.SetIterationTime(measured.count());
    state.counters["wire_s"] = wire.count();
    state.counters["waits_s"] = waits;
    state.counters["real_s"] = measured.count() / t.scale;
    const double owed = t.scale * (waits + wire.count());
    state.counters["ratio"] = owed > 0 ? measured.count() / owed : 0;
    state.counters["ratio_to_wire"] =
        wire.count() > 0 ? measured.count() / (t.scale * wire.count()) : 0;
  }
}
BENCHMARK(BM_TransferAtTheWiresPace)
    ->ArgName("case")
    ->DenseRange(0, static_cast<int>(kPacedTransfers.size()) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
