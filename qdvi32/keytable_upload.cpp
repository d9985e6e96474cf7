#include "qdvi32/keytable_upload.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/keytable_format.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/msgloop.h"
#include "platform/settings.h"
#include "platform/string_format.h"
#include "qdvi32/block_sender.h"
#include "qdvi32/byte_path.h"
#include "qdvi32/captured_code_mask.h"
#include "qdvi32/interface_selection.h"
#include "qdvi32/library_state.h"
#include "qdvi32/library_timer.h"
#include "qdvi32/operation_log.h"
#include "qdvi32/serial_transport.h"
#include "qdvi32/service_binding.h"
#include "qdvi32/usb_binding.h"

namespace qdvi32 {

using platform::Format;
namespace {

// The key codes the keyboard types for the hex digits (PC set-1 make
// codes of the keys 1..9, 0, A..F).
struct KeyDigit {
  uint8_t code;
  char digit;
};
constexpr std::array<KeyDigit, 16> kKeyDigits = {{
    {0x02, '1'},
    {0x03, '2'},
    {0x04, '3'},
    {0x05, '4'},
    {0x06, '5'},
    {0x07, '6'},
    {0x08, '7'},
    {0x09, '8'},
    {0x0A, '9'},
    {0x0B, '0'},
    {0x1E, 'A'},
    {0x30, 'B'},
    {0x2E, 'C'},
    {0x20, 'D'},
    {0x12, 'E'},
    {0x21, 'F'},
}};
static_assert(kKeyDigits.size() == 16);

constexpr uint8_t kNoDigit = 32;
constexpr int kFailuresInARow = 5;
constexpr uint32_t kHeaderLength = 8;
// The capture waits of receive_block.
constexpr int32_t kSettleCaptureTime = 100;  // units of 10 ms
constexpr int32_t kReplyCaptureTime = 300;
constexpr uint32_t kReplyWaitMs = 500;
constexpr uint32_t kUsbBlockTimeoutMs = 5000;
constexpr int kUsbReads = 3;
constexpr uint32_t kHeaderPauseMs = 1000;

// Where the block reader stands; lives as long as the library.
struct UploadState {
  uint32_t address = 0;
  uint32_t end = kUnknownEnd;
};
UploadState& Upload() {
  static UploadState upload;
  return upload;
}

platform::LogFile UploadLog() { return CurrentFolderLog(); }

// The settle's wait: the written 500 ms unless the program or qdv.ini asks
// for less (platform/settings.h). The code it waits for normally never
// comes, so every block costs the whole settle: 247 s of an 8 KB upload
// over AT. A shorter one is faster; it is verified on the virtual keyboard
// only, and a real keyboard's late code would then spoil the next reply,
// which is read again.
uint32_t SettleMs() {
  return platform::Settings::Get().upload_settle_ms().value_or(kReplyWaitMs);
}

// Both the typed and the serial reply. `codes` are key codes (typed) or
// characters (serial); a 0 among them is code 0 either way.
ReplyCheck CheckReply(std::span<const uint8_t> codes, uint8_t length,
                      bool typed,
                      std::array<uint8_t, kReplyBufferSize>* reply) {
  ReplyCheck check;
  platform::LogFile log = UploadLog();
  unsigned sum = 0;
  size_t index = 0;  // the reply byte being assembled
  size_t count = codes.size();
  for (size_t i = 0; i < count; ++i) {
    size_t k = count - 1 - i;  // codes still to come after this one
    if (codes[i] == 0) {
      // Not consumed: every remaining step sees the 0 again.
      check.result = kReadCodeZero;
      if (!typed) return check;
      break;
    }
    char digit = typed ? KeyCodeToDigit(codes[i]) : static_cast<char>(codes[i]);
    if (typed && CaptureMask().Hide(codes[i])) {
      log.Write(" SC:-- ASCII: - ,");
    } else if (typed) {
      log.Write(" SC:%02X ASCII: %c ,", codes[i], digit);
    }
    uint8_t v = DigitValue(digit);
    if (index < reply->size()) {
      if (k % 2 == 1) {
        (*reply)[index] = static_cast<uint8_t>(v << 4);
      } else {
        (*reply)[index] = static_cast<uint8_t>((*reply)[index] + v);
        check.assembled = ++index;
      }
    }
    uint8_t error = 0;
    if (k == 1) {
      if (v != ((sum >> 4) & 0x0F)) error = kReadBadCheckHigh;
    } else if (k == 0) {
      if (v != (sum & 0x0F)) error = kReadBadCheckLow;
    } else if (v == kNoDigit) {
      error = kReadNotADigit;
    } else {
      sum += v;
    }
    if (error != 0) {
      check.result = error;
      if (!typed) return check;
    }
  }
  if (typed && count != 2 * size_t{length} + 2) check.result = kReadWrongCount;
  return check;
}

// While the end is not known yet, learns it from bytes 6-7 of the image
// (the keytable length), never beyond the keyboard's memory.
void LearnEnd() {
  const LibraryState& state = State();
  UploadState& upload = Upload();
  if (upload.end != kUnknownEnd) return;
  uint32_t learnt = state.memory_image[6] * 256u + state.memory_image[7];
  if (learnt >= kMinLearntEnd) {
    upload.end = std::min<uint32_t>(learnt, kMaxLearntEnd);
  }
}

// Stores a checked block at `address` and learns the end. receive_block
// has cut the block to the image already; the store keeps to it all the
// same.
void StoreBlock(uint16_t address, uint8_t length,
                const std::array<uint8_t, kReplyBufferSize>& reply) {
  LibraryState& state = State();
  UploadState& upload = Upload();
  if (address < kMemoryImageSize) {
    size_t fits = std::min<size_t>(length, kMemoryImageSize - address);
    std::copy_n(reply.begin(), fits, state.memory_image.begin() + address);
  }
  upload.address = address + length;
  LearnEnd();
}

void ReportProgress() {
  const UploadState& upload = Upload();
  ProgressProc progress = State().upload_progress;
  if (progress != nullptr && upload.end != 0) {
    // The last block may reach past the end: the report stays a percentage.
    progress(static_cast<int32_t>(
        std::min<uint32_t>(upload.address * 100 / upload.end, 100)));
  }
}

// UploadTimerProc's work: the wait's timer has run out.
void QDV_STDCALL UploadWaitTimerProc(platform::WindowHandle, uint32_t,
                                     uintptr_t, uint32_t) {
  StopTimer();
}

// Starts the library timer and takes each message with a blocking get,
// dispatching it, until the timer ends or a capture came. A quit request
// ends the wait and is posted again for the caller's own loop.
void WaitForReply(uint32_t ms) {
  LibraryState& state = State();
  StartTimer(ms, &UploadWaitTimerProc);
  while (state.timer != 0 && state.data_received == 0) {
    platform::Message message;
    if (!platform::GetQueueMessage(&message)) {
      platform::PostQuit(static_cast<int>(message.wparam));
      break;
    }
    platform::DispatchQueueMessage(message);
  }
}

void SendReadRequest(uint16_t address, uint8_t length) {
  for (uint8_t b : EncodeReadRequest(address, length)) SendInterface(b);
}

}  // namespace

uint8_t ReceiveTypedBlock(uint16_t address, uint8_t length) {
  LibraryState& state = State();
  platform::LogFile log = UploadLog();
  log.Write(" receive_block start_adr = %04X length = %02X\n", address, length);
  state.data_received = 0;
  const ServiceFunctions& service = Service();
  if (service.qdv_capture_data == nullptr ||
      service.qdv_get_data_capture == nullptr) {
    return kReadNotArmed;
  }

  // Settle: a code left over from the last block is taken here, not
  // mistaken for the first digit of this one.
  service.qdv_capture_data(1, 0, kSettleCaptureTime);
  WaitForReply(SettleMs());
  // Not logged, but a frame key among it hides what follows.
  if (state.data_received != 0) CaptureMask().Hide(service.qdv_get_data_capture()[0]);
  state.data_received = 0;
  StopTimer();

  int32_t expected = 2 * length + 2;
  if (service.qdv_capture_data(expected, 1, kReplyCaptureTime) != 0) {
    return kReadNotArmed;
  }
  SendReadRequest(address, length);
  WaitForReply(kReplyWaitMs);

  uint8_t result = kReadNothing;
  if (state.data_received != 0) {
    // The callback's count says how many codes the capture buffer holds;
    // it never holds more than its 512.
    size_t count = static_cast<size_t>(std::clamp<int32_t>(
        state.captured_count, 0, static_cast<int32_t>(kCaptureBufferSize)));
    if (state.captured_count != expected) {
      log.Write(" %02X hex Zeichen empfangen soll = %02X\n",
                state.captured_count, expected);
    }
    const uint8_t* codes = service.qdv_get_data_capture();
    if (codes == nullptr) count = 0;
    log.Write(" %02X hex Zeichen empfangen\n", state.captured_count);
    std::array<uint8_t, kReplyBufferSize> reply{};
    ReplyCheck check =
        CheckTypedReply(std::span<const uint8_t>(codes, count), length, &reply);
    result = check.result;
    if (check.assembled == 0 || result != 0) {
      result |= kReadNotStored;
    } else {
      StoreBlock(address, length, reply);
    }
    state.captured_count = 0;
    state.data_received = 0;
  }
  ReportProgress();
  StopTimer();
  log.Write(" Fehler %02X \n,", result);
  return result;
}

uint8_t ReceiveSerialBlock(uint16_t address, uint8_t length) {
  for (uint8_t b : EncodeReadRequest(address, length)) {
    uint8_t result = SendInterface(b);
    if (result != 0) return result;
  }
  std::array<uint8_t, 2 * kReplyBufferSize> chars{};
  size_t wanted = 2 * size_t{length} + 2;
  size_t count = 0;
  if (!SerialRead(chars.data(), wanted, &count)) return kReadNotArmed;
  if (count < wanted) return kReadWrongCount;
  std::array<uint8_t, kReplyBufferSize> reply{};
  ReplyCheck check = CheckSerialReply(
      std::span<const uint8_t>(chars.data(), wanted), length, &reply);
  if (check.result != 0) return check.result;
  StoreBlock(address, length, reply);
  ReportProgress();
  return 0;
}

uint8_t ReceiveUsbBlock(uint16_t address, uint8_t length) {
  LibraryState& state = State();
  if (state.usb == 0 || UsbBind() != 0) return kReadNoUsb;
  uint8_t status = 1;
  for (int read = 0; read < kUsbReads && status != 0; ++read) {
    SendReadRequest(address, length);
    status = UsbGetBlock(state.memory_image.data() + address, length,
                         kUsbBlockTimeoutMs);
  }
  CurrentFolderLog().Write("%s receive_block chresult = %X\n", status);
  Upload().address = address + length;
  // The keytable's own length ends the read here too: the file uploaded
  // over USB is the keytable, not the whole memory.
  if (status == 0) LearnEnd();
  return status;
}

namespace {

// Writes "Zarn" and image bytes 4 to end - 1 as `path`, through a temporary
// file beside it. 0 written; else the result text is set and 0 is what the
// upload returns.
bool WriteKeytableFile(const char* path, uint32_t end) {
  LibraryState& state = State();
  const std::string target(path);
  // A target that exists but may not be written is refused as the direct
  // creation of it would be; renaming over it would otherwise succeed.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    state.result_text = Format("File '%s' creation failed.", path);
    return false;
  }
  end = std::max<uint32_t>(end, qdv::kKeytableSignatureSize);
  std::vector<uint8_t> image(state.memory_image.begin(),
                             state.memory_image.begin() + end);
  std::copy(qdv::kKeytableSignature.begin(), qdv::kKeytableSignature.end(),
            image.begin());
  std::string error;
  platform::AtomicFileStep failed = platform::AtomicFileStep::kNone;
  if (platform::WriteFileAtomically(target, image, 0666, &error, &failed))
    return true;
  UploadLog().Write("%s %s\n", error.c_str());
  state.result_text = failed == platform::AtomicFileStep::kCreate
                          ? Format("File '%s' creation failed.", path)
                          : Format("Can't write into file '%s'.", path);
  return false;
}

}  // namespace

char KeyCodeToDigit(uint8_t code) {
  for (const KeyDigit& entry : kKeyDigits) {
    if (entry.code == code) return entry.digit;
  }
  return '\0';
}

uint8_t DigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return static_cast<uint8_t>(digit - '0');
  if (digit >= 'A' && digit <= 'F')
    return static_cast<uint8_t>(digit - 'A' + 10);
  return kNoDigit;
}

ReplyCheck CheckTypedReply(std::span<const uint8_t> codes, uint8_t length,
                           std::array<uint8_t, kReplyBufferSize>* reply) {
  return CheckReply(codes, length, true, reply);
}

ReplyCheck CheckSerialReply(std::span<const uint8_t> chars, uint8_t length,
                            std::array<uint8_t, kReplyBufferSize>* reply) {
  return CheckReply(chars, length, false, reply);
}

uint8_t receive_block(uint16_t address, uint8_t length) {
  // Nothing is ever read past the image.
  if (address >= kMemoryImageSize) return kReadWrongCount;
  // A block is at most 16 bytes: its reply and check fill the reply buffer.
  length = static_cast<uint8_t>(std::min<size_t>(
      {length, kReplyBufferSize - 1, kMemoryImageSize - address}));
  return PathFor(PathUse::kReceive).ReceiveBlock(address, length);
}

int32_t upload_keytable(uint32_t start, uint32_t end) {
  LibraryState& state = State();
  UploadState& upload = Upload();
  end = std::min<uint32_t>(end, kMemoryImageSize);
  UploadLog().Write(" upload_keytable usStartAddr = %04X usEndAddr = %02X\n",
                    start, end);
  uint32_t block = PathFor(PathUse::kUploadBlock).upload_block_length();
  if (start + block > end) block = end - start + 1;
  upload.address = start;
  upload.end = end;
  int failures = 0;
  while (upload.address < upload.end) {
    // The last block below the top of the image is cut to fit it.
    uint32_t length =
        std::min(block, uint32_t{kMemoryImageSize} - upload.address);
    uint32_t address = upload.address;
    uint8_t result = receive_block(static_cast<uint16_t>(address),
                                   static_cast<uint8_t>(length));
    UploadLog().Write(
        "%s Receive Fehler %i , nqdvAdresse %04X , nqdvEndAdresse %04X", result,
        address, upload.end);
    if (result == 0) {
      failures = 0;
    } else if (++failures == kFailuresInARow) {
      state.result_text = Format(" Upload Error (%02x)", result);
      return -static_cast<int32_t>(result);
    }
  }
  return static_cast<int32_t>(upload.end);
}

int32_t UploadKeytable(const char* path, char* record, ProgressProc progress) {
  LibraryState& state = State();
  platform::LogFile log = UploadLog();
  state.record = record;
  int32_t opened = OpenInterface();
  if (opened != 0) {
    CopyResultToRecord();
    return opened;
  }
  state.upload_progress = progress;
  if (progress != nullptr) progress(0);
  if (path == nullptr) {
    log.Write("no file specified\n");
    state.result_text = " no file specified";
    CloseInterface();
    CopyResultToRecord();
    state.upload_progress = nullptr;
    return -1;
  }

  int32_t read = 0;
  if (OpenKeyboard() == 0) {
    log.Write("OpenKeyboard() ok \n");
    read = upload_keytable(0, kUnknownEnd);
  }
  CloseKeyboard();

  int32_t value = read;
  if (read == 0) {
    state.result_text = "Upload Error.\n";
  } else if (read > 0 &&
             !WriteKeytableFile(path, static_cast<uint32_t>(read))) {
    value = 0;
  }
  if (progress != nullptr) progress(value > 255 ? 100 : 0);
  // The callback is the caller's for this call only.
  state.upload_progress = nullptr;
  CloseInterface();
  CopyResultToRecord();
  return value;
}

int32_t ReadHeaderRecord(uint8_t* header, char* record) {
  LibraryState& state = State();
  state.record = record;
  OperationLog().Write("%s get_qdv_header\n");
  int32_t opened = OpenInterface();
  if (opened != 0) return opened;
  int32_t result = 1;
  if (OpenKeyboard() == 0) {
    result = upload_keytable(0, kHeaderLength) > 0 ? 0 : 1;
  }
  CloseKeyboard();
  CloseInterface();
  if (header != nullptr) {
    std::copy_n(state.memory_image.begin(), kHeaderLength, header);
  }
  platform::Sleep(kHeaderPauseMs);
  return result;
}

}  // namespace qdvi32
