#include "cli/keytable_dump.h"

#include <array>
#include <span>
#include <utility>

#include "cli/keytable_fields.h"
#include "common/key_positions.h"
#include "common/keytable_format.h"
#include "platform/string_format.h"

namespace qdv {

using platform::Format;
namespace {

// The compiler stops a record's bytes at 240; a little more is allowed
// before a record counts as unterminated, which also bounds the work.
constexpr size_t kMaxRecordBytes = 255;
constexpr int kInitialKeyboardType = 1;
// Keys are numbered from 1 in the order they are walked; the number marks
// the records a key has walked, in one byte per offset.
constexpr int kKeysWalked =
    kLastStandardKeyCode + 1 + (kKeyCodeCount - kFirstLargeKeyCode);
static_assert(kKeysWalked < 256);
constexpr uint16_t kLargeChainHead = kLargeBlocksOffset;

class Dumper {
 public:
  Dumper(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  DumpReport Run() {
    if (!Header()) return std::move(report_);
    Tones();
    Hotkeys();
    Blocks();
    Keys();
    return std::move(report_);
  }

 private:
  bool Has(size_t offset, size_t count) const {
    return offset <= size_ && count <= size_ - offset;
  }
  uint16_t U16(size_t offset) const { return ReadBigEndian16(Bytes(), offset); }
  std::span<const uint8_t> Bytes() const { return {data_, size_}; }
  void Line(const std::string& text) { report_.text += text + "\n"; }
  void Error(const std::string& message) { report_.errors.push_back(message); }

  bool Header();
  void Sums();
  void Tones();
  void Hotkeys();
  void Blocks();
  bool Block(size_t offset, std::array<bool, 256>* seen_types);
  void Keys();
  void Key(int code, int index);
  bool Record(const std::string& name, size_t p, int index);
  std::string KeyName(int code) const;

  const uint8_t* data_;
  size_t size_;
  DumpReport report_;
  size_t header_end_ = kStandardBlocksOffset;
  bool large_ = false;
  int keyboard_type_ = kInitialKeyboardType;
  // Per offset: the number of the key whose chain has a record there, or 0.
  std::vector<uint8_t> record_owner_;
};

bool Dumper::Header() {
  Line("file           " + std::to_string(size_) + " bytes");
  if (!Has(0, kKeytableSignatureSize)) {
    Error(Format("the file is %zu bytes, too short for a keytable", size_));
    return false;
  }
  Line("signature      " + QuotedText(data_, kKeytableSignatureSize));
  if (!HasKeytableSignature(Bytes())) {
    Error("the signature is " + QuotedText(data_, kKeytableSignatureSize) + ", not \"" +
          std::string(kKeytableSignatureText) + "\"");
  }
  if (Has(kLanguageByteOffset, 1)) {
    const uint8_t language = data_[kLanguageByteOffset];
    Line(Format("language byte  0x%02X: ", language) + DescribeLanguageByte(language));
    if (Has(kSerialByteOffset, 1)) {
      const uint8_t serial = data_[kSerialByteOffset];
      std::string text = Format("serial byte    0x%02X", serial);
      if ((language & 7) == kComInterface) text += ": " + DescribeSerialByte(serial);
      Line(text);
    }
  }
  if (Has(kLengthOffset, 2)) {
    const uint16_t length = U16(kLengthOffset);
    Line(Format("length         %u bytes", length));
    if (length != size_) {
      Error(Format("the length field says %u bytes, the file has %zu", length, size_));
    }
  }
  Sums();
  if (!Has(0, kStandardBlocksOffset)) {
    Error(Format("the file is %zu bytes and ends inside the header (%zu bytes)", size_,
                 static_cast<size_t>(kStandardBlocksOffset)));
    return false;
  }
  large_ = Has(0, kLargeBlocksOffset) && U16(kLargeMarkerOffset) == kChainEnd &&
           U16(kChainHeadOffset) == kLargeChainHead;
  if (large_) header_end_ = kLargeBlocksOffset;
  Line(std::string("layout         ") + (large_ ? "large" : "standard"));
  return true;
}

void Dumper::Sums() {
  const std::string range =
      size_ > kChecksumStart ? Format("bytes 4..%zu", size_ - 1) : "no bytes";
  Line(Format("checksum       0x%04X (16-bit sum of %s)", KeytableChecksum(Bytes()),
              range.c_str()));
  Line(Format("byte sum       0x%08X", KeytableByteSum(Bytes())));
}

void Dumper::Tones() {
  const struct {
    const char* name;
    size_t offset;
  } kTones[] = {{"K tone", kKToneOffset}, {"A tone", kAToneOffset}};
  for (const auto& tone : kTones) {
    const uint8_t volume = data_[tone.offset];
    const uint8_t duration = data_[tone.offset + 1];
    Line(Format("%-15svolume %d%% (0x%02X), duration %d ms (0x%02X)", tone.name,
                (volume * 100 + 127) / 255, volume, duration * 20, duration));
  }
}

void Dumper::Hotkeys() {
  const size_t kHotkeys[] = {kHotkey0Offset, kHotkey1Offset};
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t* h = data_ + kHotkeys[i];
    Line(Format("hotkey %zu       %s (%02X %02X), key 0x%02X%s", i,
                HotkeyCondition(h[0], h[1]).c_str(), h[0], h[1], h[2],
                (h[2] & 0x80) ? " (extended)" : ""));
  }
}

void Dumper::Blocks() {
  uint16_t offset = U16(kChainHeadOffset);
  Line(Format("blocks         chain head 0x%04X", offset));
  std::vector<bool> visited(size_, false);
  std::array<bool, 256> seen_types{};
  while (offset != kChainEnd) {
    if (offset < header_end_) {
      Error(Format("block link 0x%04X points into the header", offset));
      return;
    }
    if (offset >= size_) {
      Error(Format("block link 0x%04X points outside the file", offset));
      return;
    }
    if (!Has(offset, kBlockHeaderSize)) {
      Error(Format("the block at 0x%04X runs past the end of the file", offset));
      return;
    }
    if (visited[offset]) {
      Error(Format("the block chain loops back to 0x%04X", offset));
      return;
    }
    visited[offset] = true;
    if (!Block(offset, &seen_types)) return;
    offset = U16(offset);
  }
}

// Shows the block at `offset` (its 4 header bytes lie in the file); false
// when its data does not.
bool Dumper::Block(size_t offset, std::array<bool, 256>* seen_types) {
  const uint8_t type = data_[offset + 2];
  const size_t count = data_[offset + 3] + 1u;
  Line(Format("  0x%04zX type %u, %zu data byte%s", offset, type, count,
              count == 1 ? "" : "s"));
  if (!Has(offset + kBlockHeaderSize, count)) {
    Error(Format("the block at 0x%04zX runs past the end of the file", offset));
    return false;
  }
  if (type < 1 || type > kBlockTypeCount) {
    Error(Format("the block at 0x%04zX has the unknown type %u", offset, type));
  } else if ((*seen_types)[type]) {
    Error(Format("block type %u appears twice (again at 0x%04zX)", type, offset));
  }
  (*seen_types)[type] = true;
  const uint8_t* block_data = data_ + offset + kBlockHeaderSize;
  if (type == 1) keyboard_type_ = block_data[0];
  std::vector<std::string> faults;
  report_.text += DescribeBlock(type, block_data, count, &faults);
  for (const std::string& fault : faults) {
    Error(Format("the block at 0x%04zX: ", offset) + fault);
  }
  return true;
}

void Dumper::Keys() {
  Line("keys");
  record_owner_.assign(size_, 0);
  int index = 0;
  for (int code = 0; code <= kLastStandardKeyCode; ++code) Key(code, ++index);
  if (large_) {
    for (int code = kFirstLargeKeyCode; code < kKeyCodeCount; ++code) {
      Key(code, ++index);
    }
  }
}

std::string Dumper::KeyName(int code) const {
  const std::string name = KeyNameOf(code, keyboard_type_);
  return name.empty() ? "key " + std::to_string(code) : name;
}

void Dumper::Key(int code, int index) {
  const uint16_t entry = U16(KeyEntryOffset(code));
  if (entry == 0) return;
  const std::string name = KeyName(code);
  if (entry < 0x100) {
    if (entry & 0x80) {
      Line(Format("  %-6s direct E0 %02X (extended)", name.c_str(), entry & 0x7F));
    } else {
      Line(Format("  %-6s direct %02X", name.c_str(), entry));
    }
    return;
  }
  Line(Format("  %-6s records at 0x%04X", name.c_str(), entry));
  size_t p = entry;
  while (p != 0 && Record(name, p, index)) p = U16(p);
}

// Shows the record at `p` of the key `name`; false when the chain ends there
// because the record is faulty.
bool Dumper::Record(const std::string& name, size_t p, int index) {
  const char* key = name.c_str();
  if (p < header_end_) {
    Error(Format("%s: record link 0x%04zX points into the header", key, p));
    return false;
  }
  if (p >= size_) {
    Error(Format("%s: record link 0x%04zX points outside the file", key, p));
    return false;
  }
  if (!Has(p, kRecordHeaderSize)) {
    Error(Format("%s: the record at 0x%04zX runs past the end of the file", key, p));
    return false;
  }
  if (record_owner_[p] == index) {
    Error(Format("%s: the record chain loops back to 0x%04zX", key, p));
    return false;
  }
  if (record_owner_[p] != 0) {
    Error(Format("%s: the record at 0x%04zX belongs to another key too", key, p));
    return false;
  }
  record_owner_[p] = static_cast<uint8_t>(index);
  const size_t bytes = p + kRecordHeaderSize;
  size_t end = bytes;
  while (end < size_ && end - bytes <= kMaxRecordBytes && data_[end] != 0) ++end;
  if (end == size_ || data_[end] != 0) {
    Error(Format("%s: the record at 0x%04zX has no terminating zero", key, p));
    return false;
  }
  const uint8_t value = data_[p + 2], mask = data_[p + 3], attributes = data_[p + 4];
  const std::string condition = RecordCondition(value, mask);
  Line(Format("    0x%04zX %s %s (%02X %02X %02X): %s", p,
              condition.empty() ? "any" : condition.c_str(),
              AttributeLetters(attributes).c_str(), value, mask, attributes,
              end == bytes ? "no bytes" : HexBytes(data_ + bytes, end - bytes).c_str()));
  return true;
}

}  // namespace

DumpReport DumpKeytable(const uint8_t* data, size_t size) {
  if (data == nullptr) size = 0;
  return Dumper(data, size).Run();
}

}  // namespace qdv
