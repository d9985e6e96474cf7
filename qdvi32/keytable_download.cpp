#include "qdvi32/keytable_download.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/keyboard_commands.h"
#include "common/keytable_format.h"
#include "common/qdvi32.h"
#include "platform/bounded_file.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/string_format.h"
#include "qdvi32/block_sender.h"
#include "qdvi32/byte_path.h"
#include "qdvi32/capture_wait.h"
#include "qdvi32/captured_code_mask.h"
#include "qdvi32/interface_selection.h"
#include "qdvi32/keyboard_detection.h"
#include "qdvi32/keytable_upload.h"
#include "qdvi32/library_state.h"
#include "qdvi32/library_timer.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/service_binding.h"

namespace qdvi32 {

using platform::Format;
namespace {

using qdv::keyboard::kChecksumDone;
using qdv::keyboard::kCommandPrefix;

constexpr uint32_t kStartAddress = qdv::kChecksumStart;
constexpr int kDataTries = 25;
constexpr int kFillTries = 4;
constexpr int kCompletionRounds = 5;
constexpr uint32_t kCompletionWait = 200;  // units of 10 ms
constexpr uint32_t kPauseMs = 2000;
constexpr int32_t kBlockLength = 64;  // the longest, a fill block's
constexpr int32_t kNewModeBlockLength = 8;
constexpr int32_t kFillLength = 64;

// The variables of one transfer.
struct Transfer {
  uint32_t address = kStartAddress;
  uint32_t data_end = 0;    // the file size L
  int32_t refresh_end = 0;  // 0 for a download
  uint32_t end = 0;         // the greater of L and the refresh end
  int32_t block_length = kBlockLength;
  int32_t fill_length = kFillLength;
  uint8_t fill_byte = 0;
  // Fill and data blocks are built here. A new-mode block always carries 8
  // bytes, so past the data's end it carries what this buffer held.
  std::array<uint8_t, kBlockLength> block{};
};

// The path the transfer's own steps take.
const BytePath& TransferPath() { return PathFor(PathUse::kDirect); }

void ReleasePath() { TransferPath().Release(); }

// A pause the keyboard needs, unless its replies come over the path. A
// pause of 0 was a yield of the processor between blocks, for the system's
// keyboard driver to deliver what the keyboard typed; here every wait for a
// reply pumps the program's own queue, so it gives nothing away, and costs
// no system call for each of a transfer's thousand blocks.
void Pause(uint32_t ms) {
  if (ms == 0) return;
  if (!TransferPath().replies_over_path()) platform::Sleep(ms);
}

void CloseKeyboardInNewMode() {
  if (State().new_mode != 0) CloseKeyboard();
}

void Progress(int32_t percent) {
  ProgressProc progress = State().download_progress;
  if (progress != nullptr) progress(percent);
}

// Sends `length` bytes of the block buffer up to `tries` times; 0 or the
// last block result.
uint8_t SendFill(const Transfer& t) {
  uint8_t result = 0;
  for (int i = 0; i < kFillTries; ++i) {
    result = SendBlock(static_cast<uint16_t>(t.address), t.block.data(),
                       static_cast<size_t>(t.fill_length));
    if (result == 0) break;
  }
  return result;
}

uint8_t SendData(const Transfer& t) {
  LibraryState& state = State();
  const platform::LogFile& log = OperationLog();
  uint8_t result = 0;
  for (int i = 0; i < kDataTries; ++i) {
    if (TransferPath().sends_block_twice()) {
      SendBlock(static_cast<uint16_t>(t.address), t.block.data(),
                static_cast<size_t>(t.block_length));
    }
    result = SendBlock(static_cast<uint16_t>(t.address), t.block.data(),
                       static_cast<size_t>(t.block_length));
    if (result == 0) break;
    log.Write("%s Error 0x%02X Send Block (%i)\n", result, i);
    if (state.new_mode != 0) Pause(kPauseMs);
  }
  return result;
}

// Step 8: fill and data blocks from address 4 up to the end. False: a block
// failed for good; the result text is set and everything is closed.
bool SendBlocks(Transfer& t, const KeytableFile& file) {
  LibraryState& state = State();
  const platform::LogFile& log = OperationLog();
  while (t.address < t.end) {
    Pause(0);
    Progress(static_cast<int32_t>(t.address * 90 / t.end + 1));
    log.Write("%s download Adr %04X \n", t.address);

    if (static_cast<int64_t>(t.address) < t.refresh_end) {
      if (t.address + t.fill_length >= static_cast<uint32_t>(t.refresh_end)) {
        t.fill_length = t.refresh_end - static_cast<int32_t>(t.address);
      }
      std::fill_n(t.block.begin(), t.fill_length, t.fill_byte);
      uint8_t result = SendFill(t);
      if (result != 0) {
        ReleasePath();
        SendDirect(qdv::keyboard::kEnable);
        state.result_text = Format("refresh not possible (0x%02x)", result);
        CloseKeyboardInNewMode();
        return false;
      }
    }

    if (t.address < t.data_end) {
      if (t.address + t.block_length >= t.data_end) {
        t.block_length = static_cast<int32_t>(t.data_end - t.address);
      }
      log.Write("%s Download Block Adr(0x%04X)\n", t.address);
      std::copy_n(file.bytes.begin() + t.address, t.block_length,
                  t.block.begin());
      uint8_t result = SendData(t);
      if (result != 0) {
        SendDirect(qdv::keyboard::kEnable);
        ReleasePath();
        state.result_text = Format("%s Download not possible (0x%02x)",
                                   platform::TimeOfDay().c_str(), result);
        CloseKeyboardInNewMode();
        return false;
      }
    }
    log.Write("%s Block sent 0\n");
    t.address += static_cast<uint32_t>(t.block_length);
  }
  return true;
}

// Steps 10-12: EF 12 and, in new mode, the completion code 0x02.
bool UpdateChecksum() {
  LibraryState& state = State();
  uint8_t result = SendInterface(kCommandPrefix);
  if (result != 0) {
    state.result_text = Format("%s Error1: update checksum (0x%02x)",
                               platform::TimeOfDay().c_str(), result);
  } else if ((result = SendInterface(qdv::keyboard::kUpdateChecksum)) != 0) {
    state.result_text = Format("Error2: update checksum (0x%02x)", result);
  }
  if (result != 0) {
    ReleasePath();
    CloseKeyboardInNewMode();
    return false;
  }
  Progress(98);
  if (state.new_mode == 0) return true;

  uint8_t reply = 0;
  const BytePath& path = TransferPath();
  if (path.replies_over_path()) {
    reply = path.ReadReply();
    path.DropReplies();
  } else {
    for (int round = 0; round < kCompletionRounds; ++round) {
      if (!ArmCapture(kCompletionWait)) continue;
      reply = WaitForCapture();
      OperationLog().Write(
          "%s Checksum Update soll 0x02 ist 0x%s Nummer %i \n",
          LoggedReply(reply).c_str(), round);
      if (reply == kChecksumDone) break;
    }
  }
  if (reply != kChecksumDone) {
    ReleasePath();
    CloseKeyboard();
    state.result_text =
        Format("Error6: update checksum command (0x%02x)", reply);
    return false;
  }
  return true;
}

// Step 15: the header read back and its checksum compared with the file's.
int32_t VerifyChecksum(const Transfer& t) {
  LibraryState& state = State();
  // The header read is an operation of its own with its own record; the
  // caller's record stays the one the result goes to.
  char* caller_record = state.record;
  std::array<char, QDVI32_RECORD_SIZE> record{};
  strcpy(record.data(), TransferPath().header_interface());
  Pause(kPauseMs);
  qdv::HeaderRecord header{};
  ReadHeaderRecord(header.data(), record.data());
  state.record = caller_record;

  uint16_t expected = state.expected_checksum;
  const platform::LogFile& log = OperationLog();
  int32_t reached = static_cast<int32_t>(t.address);
  int32_t value;
  if (header[2] == (expected >> 8) && header[3] == (expected & 0xFF)) {
    state.result_text = Format(" %d bytes sent and checksum %02X%02X verified",
                               reached, header[2], header[3]);
    log.Write("%s %d bytes sent and checksum %02X%02X verified", reached,
              header[2], header[3]);
    value = static_cast<int32_t>(t.end);
  } else {
    state.result_text = Format("Error: Checksum %02X%02X should be %04X ",
                               header[2], header[3], expected);
    log.Write("%s %d bytes sent Error: Checksum %02X%02X should be %04X ",
              reached, header[2], header[3], expected);
    value = 0;
  }
  ReleasePath();
  return value;
}

}  // namespace

int32_t ReadKeytableFile(const char* path, KeytableFile* file) {
  LibraryState& state = State();
  std::string text;
  const platform::FileRead read =
      platform::ReadBoundedFile(path, kMaxKeytableSize, &text);
  if (read == platform::FileRead::kMissing ||
      read == platform::FileRead::kUnreadable) {
    state.result_text = "qdv file not found";
    return QDVI32_FILE_NOT_FOUND;
  }
  file->bytes.assign(text.begin(), text.end());
  if (read == platform::FileRead::kTooLarge ||
      file->bytes.size() < kMinKeytableSize ||
      !qdv::HasKeytableSignature(file->bytes)) {
    file->bytes.clear();
    state.result_text = "qdv fileformat invalid";
    return QDVI32_BAD_FILE;
  }
  file->checksum = qdv::KeytableChecksum(file->bytes);
  state.expected_checksum = file->checksum;
  return 0;
}

int32_t TransferKeytable(const char* path, const KeytableFile& file,
                         int32_t refresh_end, uint8_t fill_byte) {
  LibraryState& state = State();
  const platform::LogFile& log = OperationLog();
  log.Write("download %s\n", path);
  Transfer t;
  t.data_end = static_cast<uint32_t>(file.bytes.size());
  t.refresh_end = std::min(refresh_end, kMaxRefreshEnd);
  t.fill_byte = fill_byte;
  t.block_length = TransferPath().download_block_length();
  TransferPath().BeginDownload();
  StopTimer();
  if (state.probe_pending != 0 && !DetectForDownload()) return 0;
  state.probe_pending = 0;
  TransferPath().ResetBeforeDownload();
  t.end = std::max<uint32_t>(t.data_end,
                             static_cast<uint32_t>(std::max(t.refresh_end, 0)));

  if (state.new_mode != 0) {
    t.block_length = kNewModeBlockLength;
    if (OpenKeyboard() != 0) {
      // A library that loaded but would not open stays loaded until
      // CloseKeyboard; the transfer closes what it opened.
      CloseKeyboard();
      log.Write("unable to install Keyhook\n");
      state.result_text = "unable to install Keyhook)";
      return 0;
    }
  }

  if (!SendBlocks(t, file)) return 0;
  Pause(kPauseMs);
  if (!UpdateChecksum()) return 0;
  Progress(100);
  CloseKeyboardInNewMode();

  if (state.new_mode == 0 || !TransferPath().reads_header_back()) {
    SendDirect(qdv::keyboard::kEnable);
    ReleasePath();
    state.result_text =
        Format(" %d bytes sent", static_cast<int32_t>(t.address));
    return static_cast<int32_t>(t.end);
  }
  return VerifyChecksum(t);
}

int32_t RefreshKeytable(const char* path, char* record, int32_t refresh_end,
                        uint8_t fill_byte, ProgressProc progress) {
  LibraryState& state = State();
  state.record = record;
  if (path == nullptr) {
    state.result_text = "no file specified";
    CopyResultToRecord();
    return QDVI32_NO_FILE;
  }
  state.log = platform::LogFile::Beside(path);
  const platform::LogFile& log = state.log;
  // The log starts afresh with this line; QDV_LOG's destination (which is
  // never emptied) gets it as well.
  const bool emptied = log.Truncate();
  if (emptied || platform::CurrentLogDestination() != platform::LogDestination::kNone)
    log.Write("qdv_refresh()-Parameter\nDL: %s \n", path);
  state.download_progress = progress;

  int32_t code = OpenInterface();
  if (code != 0) {
    // A USB transport that would not open leaves the record as it was.
    if (code != QDVI32_USB_UNAVAILABLE) CopyResultToRecord();
    state.download_progress = nullptr;
    return code;
  }
  KeytableFile file;
  code = ReadKeytableFile(path, &file);
  if (code == 0) {
    int32_t reached = TransferKeytable(path, file, refresh_end, fill_byte);
    code = reached < static_cast<int32_t>(file.bytes.size())
               ? QDVI32_TRANSFER_FAILED
               : reached;
  }
  CloseInterface();
  // The record and the callback are the caller's for this call only.
  state.record = record;
  CopyResultToRecord();
  state.download_progress = nullptr;
  return code;
}

}  // namespace qdvi32
