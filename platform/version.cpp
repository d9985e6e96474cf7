#include "platform/version.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/ascii.h"

namespace platform {
namespace {

constexpr std::string_view kMagic = "QDV-VERSION-1";
constexpr std::string_view kTranslationKey = "Translation";

// Fixed limits keep a hostile file from making us allocate much: a real
// record is a few hundred bytes, a linked file has a few dozen sections.
constexpr uint64_t kMaxRecordSize = 64 * 1024;
constexpr uint64_t kMaxSectionTableSize = 16 * 1024 * 1024;

// ---------------------------------------------------------------- record ---

using ascii::EqualsIgnoringCase;

// Exactly 8 hex digits, "LLLLCCCC".
bool ParseTranslationKey(std::string_view key, Translation* translation) {
  if (key.size() != 8) return false;
  uint32_t value = 0;
  for (char c : key) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (ascii::ToLower(c) >= 'a' && ascii::ToLower(c) <= 'f') {
      digit = ascii::ToLower(c) - 'a' + 10;
    } else {
      return false;
    }
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  translation->language = static_cast<uint16_t>(value >> 16);
  translation->code_page = static_cast<uint16_t>(value & 0xFFFF);
  return true;
}

// Splits "\\StringFileInfo\\040704E4\\FileVersion" at backslashes, dropping
// empty parts so leading and doubled separators do not matter.
std::vector<std::string_view> SplitSubBlock(std::string_view sub_block) {
  std::vector<std::string_view> parts;
  while (!sub_block.empty()) {
    size_t end = sub_block.find('\\');
    std::string_view part = sub_block.substr(0, end);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    sub_block.remove_prefix(end + 1);
  }
  return parts;
}

// ------------------------------------------------------------------- ELF ---

// Where the fields we need sit in the two ELF classes: the file header's
// section-table fields and, per section header, name, type, offset and size.
struct Field {
  uint32_t offset;
  uint32_t size;
};

struct ElfLayout {
  uint32_t header_size;
  Field shoff, shentsize, shnum, shstrndx;
  uint32_t section_header_size;
  Field sh_name, sh_type, sh_offset, sh_size, sh_link;
};

constexpr ElfLayout kElf32 = {
    .header_size = 52,
    .shoff = {0x20, 4},
    .shentsize = {0x2E, 2},
    .shnum = {0x30, 2},
    .shstrndx = {0x32, 2},
    .section_header_size = 40,
    .sh_name = {0x00, 4},
    .sh_type = {0x04, 4},
    .sh_offset = {0x10, 4},
    .sh_size = {0x14, 4},
    .sh_link = {0x18, 4},
};
constexpr ElfLayout kElf64 = {
    .header_size = 64,
    .shoff = {0x28, 8},
    .shentsize = {0x3A, 2},
    .shnum = {0x3C, 2},
    .shstrndx = {0x3E, 2},
    .section_header_size = 64,
    .sh_name = {0x00, 4},
    .sh_type = {0x04, 4},
    .sh_offset = {0x18, 8},
    .sh_size = {0x20, 8},
    .sh_link = {0x28, 4},
};

constexpr unsigned char kElfMagic[4] = {0x7F, 'E', 'L', 'F'};
constexpr int kEiClass = 4, kEiData = 5;
constexpr int kClass32 = 1, kClass64 = 2;
constexpr int kDataLittle = 1, kDataBig = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint64_t kShnXindex = 0xFFFF;

// Reads a field from bytes already known to hold it.
uint64_t Get(const std::string& bytes, uint64_t base, Field field,
             bool big_endian) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < field.size; ++i) {
    uint32_t index = big_endian ? i : field.size - 1 - i;
    value = value << 8 |
            static_cast<unsigned char>(bytes[base + field.offset + index]);
  }
  return value;
}

// A read-only view of a file that refuses any read outside it.
class FileView {
 public:
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView() {
    if (fd_ >= 0) close(fd_);
  }

  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is then
  // refused as not a regular file.
  bool Open(const std::string& path, std::string* error) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      *error = "not a regular file";
      return false;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    return true;
  }

  uint64_t size() const { return size_; }

  // True when [offset, offset + length) lies inside the file.
  bool Holds(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  bool Read(uint64_t offset, uint64_t length, std::string* bytes) const {
    if (!Holds(offset, length)) return false;
    bytes->assign(length, '\0');
    uint64_t done = 0;
    while (done < length) {
      ssize_t n = pread(fd_, bytes->data() + done, length - done,
                        static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // shrank under us, or an I/O error
      done += static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

enum class SectionStatus { kFound, kAbsent, kCorrupt };

// One section header, decoded.
struct Section {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

class ElfFile {
 public:
  explicit ElfFile(const FileView& file) : file_(file) {}

  // Finds section |name| and reads its bytes (at most |max_size|).
  SectionStatus ReadSection(std::string_view name, uint64_t max_size,
                            std::string* bytes, std::string* error) {
    if (!ReadHeader(error)) return SectionStatus::kCorrupt;
    if (count_ == 0 || names_index_ == 0) return SectionStatus::kAbsent;
    Section names = SectionAt(names_index_);
    if (!file_.Holds(names.offset, names.size)) {
      *error = "section name table lies outside the file";
      return SectionStatus::kCorrupt;
    }
    for (uint64_t i = 1; i < count_; ++i) {
      Section section = SectionAt(i);
      if (!HasName(names, section.name, name)) continue;
      if (section.type == kShtNobits) {
        *error = "section " + std::string(name) + " holds no data";
        return SectionStatus::kCorrupt;
      }
      if (!file_.Holds(section.offset, section.size)) {
        *error = "section " + std::string(name) + " lies outside the file";
        return SectionStatus::kCorrupt;
      }
      if (section.size > max_size) {
        *error = "section " + std::string(name) + " is too large";
        return SectionStatus::kCorrupt;
      }
      if (!file_.Read(section.offset, section.size, bytes)) {
        *error = "cannot read section " + std::string(name);
        return SectionStatus::kCorrupt;
      }
      return SectionStatus::kFound;
    }
    return SectionStatus::kAbsent;
  }

 private:
  // Checks the identification and loads the section header table.
  bool ReadHeader(std::string* error) {
    std::string ident;
    if (!file_.Read(0, 16, &ident) ||
        std::memcmp(ident.data(), kElfMagic, sizeof kElfMagic) != 0) {
      *error = "not an ELF file";
      return false;
    }
    int elf_class = ident[kEiClass], data = ident[kEiData];
    if ((elf_class != kClass32 && elf_class != kClass64) ||
        (data != kDataLittle && data != kDataBig)) {
      *error = "unknown ELF class or byte order";
      return false;
    }
    layout_ = elf_class == kClass64 ? &kElf64 : &kElf32;
    big_endian_ = data == kDataBig;
    std::string header;
    if (!file_.Read(0, layout_->header_size, &header)) {
      *error = "truncated ELF header";
      return false;
    }
    uint64_t table = Get(header, 0, layout_->shoff, big_endian_);
    uint64_t entry_size = Get(header, 0, layout_->shentsize, big_endian_);
    count_ = Get(header, 0, layout_->shnum, big_endian_);
    names_index_ = Get(header, 0, layout_->shstrndx, big_endian_);
    if (table == 0) {  // no section headers at all
      count_ = 0;
      return true;
    }
    if (entry_size < layout_->section_header_size) {
      *error = "bad section header size";
      return false;
    }
    entry_size_ = entry_size;
    return ReadTable(table, error);
  }

  bool ReadTable(uint64_t table, std::string* error) {
    // Files with 0xFF00 sections or more keep the true count and the index of
    // the name table in section 0.
    if (count_ == 0 || names_index_ == kShnXindex) {
      if (!file_.Read(table, layout_->section_header_size, &table_)) {
        *error = "section header table lies outside the file";
        return false;
      }
      if (count_ == 0) count_ = Get(table_, 0, layout_->sh_size, big_endian_);
      if (names_index_ == kShnXindex) {
        names_index_ = Get(table_, 0, layout_->sh_link, big_endian_);
      }
    }
    if (count_ > kMaxSectionTableSize / entry_size_ ||
        !file_.Read(table, count_ * entry_size_, &table_)) {
      *error = "section header table lies outside the file";
      return false;
    }
    if (names_index_ >= count_) {
      *error = "bad section name table index";
      return false;
    }
    return true;
  }

  Section SectionAt(uint64_t index) const {
    uint64_t base = index * entry_size_;
    Section s;
    s.name =
        static_cast<uint32_t>(Get(table_, base, layout_->sh_name, big_endian_));
    s.type =
        static_cast<uint32_t>(Get(table_, base, layout_->sh_type, big_endian_));
    s.offset = Get(table_, base, layout_->sh_offset, big_endian_);
    s.size = Get(table_, base, layout_->sh_size, big_endian_);
    s.link =
        static_cast<uint32_t>(Get(table_, base, layout_->sh_link, big_endian_));
    return s;
  }

  // True when the name table (known to lie in the file) holds |wanted| and
  // its NUL at |offset|. A name that would run past the table does not match.
  bool HasName(const Section& names, uint32_t offset,
               std::string_view wanted) const {
    uint64_t length = wanted.size() + 1;
    if (offset > names.size || length > names.size - offset) return false;
    std::string bytes;
    if (!file_.Read(names.offset + offset, length, &bytes)) return false;
    return bytes.compare(0, wanted.size(), wanted) == 0 && bytes.back() == '\0';
  }

  const FileView& file_;
  const ElfLayout* layout_ = nullptr;
  bool big_endian_ = false;
  uint64_t count_ = 0;
  uint64_t names_index_ = 0;
  uint64_t entry_size_ = 0;
  std::string table_;  // the whole section header table
};

}  // namespace

std::string TranslationKey(Translation translation) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  uint32_t value = uint32_t{translation.language} << 16 | translation.code_page;
  std::string key(8, '0');
  for (int i = 7; i >= 0; --i, value >>= 4) key[i] = kHex[value & 0xF];
  return key;
}

bool VersionRecord::Parse(std::string_view bytes, VersionRecord* record,
                          std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  VersionRecord parsed;
  bool seen_magic = false;
  for (;;) {
    size_t end = bytes.find('\0');
    if (end == std::string_view::npos) {
      *error = "version record has no end";
      return false;
    }
    std::string_view entry = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    if (!seen_magic) {
      if (entry != kMagic) {
        *error = "not a version record (bad magic)";
        return false;
      }
      seen_magic = true;
      continue;
    }
    if (entry.empty()) break;
    size_t equals = entry.find('=');
    if (equals == 0 || equals == std::string_view::npos) {
      *error =
          "version record entry without a name: \"" + std::string(entry) + "\"";
      return false;
    }
    std::string_view name = entry.substr(0, equals);
    std::string_view value = entry.substr(equals + 1);
    if (name == kTranslationKey) {
      Translation translation;
      if (!ParseTranslationKey(value, &translation)) {
        *error = "bad translation \"" + std::string(value) + "\"";
        return false;
      }
      for (const Table& table : parsed.tables_) {
        if (table.translation == translation) {
          *error = "translation " + std::string(value) + " given twice";
          return false;
        }
      }
      parsed.tables_.push_back({translation, {}});
      continue;
    }
    if (parsed.tables_.empty()) {
      *error = "string \"" + std::string(name) + "\" before any translation";
      return false;
    }
    if (parsed.String(parsed.tables_.back().translation, name) != nullptr) {
      *error = "string \"" + std::string(name) + "\" given twice";
      return false;
    }
    parsed.tables_.back().strings.emplace_back(name, value);
  }
  if (parsed.tables_.empty()) {
    *error = "version record has no translation";
    return false;
  }
  if (record != nullptr) *record = std::move(parsed);
  return true;
}

std::vector<Translation> VersionRecord::translations() const {
  std::vector<Translation> list;
  for (const Table& table : tables_) list.push_back(table.translation);
  return list;
}

const std::string* VersionRecord::String(Translation translation,
                                         std::string_view name) const {
  for (const Table& table : tables_) {
    if (!(table.translation == translation)) continue;
    for (const auto& [key, value] : table.strings) {
      if (EqualsIgnoringCase(key, name)) return &value;
    }
  }
  return nullptr;
}

bool VersionRecord::Query(std::string_view sub_block,
                          std::string* value) const {
  std::vector<std::string_view> parts = SplitSubBlock(sub_block);
  if (parts.size() == 2 && EqualsIgnoringCase(parts[0], "VarFileInfo") &&
      EqualsIgnoringCase(parts[1], kTranslationKey)) {
    std::string list;
    for (const Table& table : tables_) {
      for (uint16_t word :
           {table.translation.language, table.translation.code_page}) {
        list += static_cast<char>(word & 0xFF);
        list += static_cast<char>(word >> 8);
      }
    }
    *value = std::move(list);
    return true;
  }
  Translation translation;
  if (parts.size() == 3 && EqualsIgnoringCase(parts[0], "StringFileInfo") &&
      ParseTranslationKey(parts[1], &translation)) {
    const std::string* found = String(translation, parts[2]);
    if (found == nullptr) return false;
    *value = *found;
    return true;
  }
  return false;
}

VersionStatus ReadVersionSection(const std::string& path, std::string* bytes,
                                 std::string* error) {
  std::string message;
  auto fail = [&]() {
    if (error) *error = path + ": " + message;
    return VersionStatus::kError;
  };
  FileView file;
  if (!file.Open(path, &message)) return fail();
  std::string section;
  switch (ElfFile(file).ReadSection(kVersionSection, kMaxRecordSize, &section,
                                    &message)) {
    case SectionStatus::kAbsent:
      return VersionStatus::kNoRecord;
    case SectionStatus::kCorrupt:
      return fail();
    case SectionStatus::kFound:
      break;
  }
  if (bytes) *bytes = std::move(section);
  return VersionStatus::kFound;
}

VersionStatus ReadVersionRecord(const std::string& path, VersionRecord* record,
                                std::string* error) {
  std::string bytes;
  const VersionStatus status = ReadVersionSection(path, &bytes, error);
  if (status != VersionStatus::kFound) return status;
  std::string message;
  if (!VersionRecord::Parse(bytes, record, &message)) {
    if (error) *error = path + ": " + message;
    return VersionStatus::kError;
  }
  return VersionStatus::kFound;
}

}  // namespace platform
