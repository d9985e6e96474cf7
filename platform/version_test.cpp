#include "platform/version.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/module.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr Translation kGerman1252 = {0x0407, 0x04E4};
constexpr Translation kGermanUnicode = {0x0407, 0x04B0};
constexpr Translation kEnglishUnicode = {0x0409, 0x04B0};

// The bytes of a record: the magic, |entries|, and the closing empty string.
std::string Record(std::initializer_list<std::string_view> entries) {
  std::string bytes = "QDV-VERSION-1";
  bytes += '\0';
  for (std::string_view entry : entries) {
    bytes += entry;
    bytes += '\0';
  }
  bytes += '\0';
  return bytes;
}

std::string BinFolder() { return fs::path(ProgramPath()).parent_path(); }

// ------------------------------------------------------------ the record ---

TEST(VersionRecordTest, ParsesTranslationsInOrderWithTheirStrings) {
  std::string bytes =
      Record({"Translation=040704E4", "FileVersion=1.0.0.0", "Comments=a=b",
              "Empty=", "Translation=040904b0", "FileVersion=2.0"});
  bytes += std::string(7, '\0');  // section padding
  VersionRecord record;
  std::string error;
  ASSERT_TRUE(VersionRecord::Parse(bytes, &record, &error)) << error;

  EXPECT_EQ((std::vector<Translation>{kGerman1252, kEnglishUnicode}),
            record.translations());
  ASSERT_NE(nullptr, record.String(kGerman1252, "fileversion"));
  EXPECT_EQ("1.0.0.0", *record.String(kGerman1252, "fileversion"));
  EXPECT_EQ("a=b", *record.String(kGerman1252, "Comments"));
  EXPECT_EQ("", *record.String(kGerman1252, "Empty"));
  EXPECT_EQ("2.0", *record.String(kEnglishUnicode, "FileVersion"));
  EXPECT_EQ(nullptr, record.String(kEnglishUnicode, "Comments"));
  EXPECT_EQ(nullptr, record.String(kGermanUnicode, "FileVersion"));
}

TEST(VersionRecordTest, RejectsMalformedRecords) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* error;
  };
  const Case kCases[] = {
      {"", "no end"},
      {"QDV-VERSION-1", "no end"},
      {"QDV-VERSION-2\0Translation=040704E4\0\0"s, "bad magic"},
      {"QDV-VERSION-1\0Translation=040704E4\0FileVersion=1"s, "no end"},
      {"QDV-VERSION-1\0Translation=040704E4\0FileVersion=1\0"s, "no end"},
      {Record({}), "no translation"},
      {Record({"FileVersion=1", "Translation=040704E4"}),
       "before any translation"},
      {Record({"Translation=0407"}), "bad translation"},
      {Record({"Translation=0407O4E4"}), "bad translation"},
      {Record({"Translation=040704E40"}), "bad translation"},
      {Record({"Translation=040704E4", "=1.0"}), "without a name"},
      {Record({"Translation=040704E4", "FileVersion"}), "without a name"},
      {Record({"Translation=040704E4", "Translation=040704e4"}), "twice"},
      {Record({"Translation=040704E4", "FileVersion=1", "fileversion=2"}),
       "twice"},
  };
  for (const Case& c : kCases) {
    VersionRecord record;
    std::string error;
    EXPECT_FALSE(VersionRecord::Parse(c.bytes, &record, &error)) << c.error;
    EXPECT_NE(std::string::npos, error.find(c.error)) << error;
    EXPECT_TRUE(record.translations().empty());
  }
}

TEST(VersionRecordTest, QueryAnswersLikeVerQueryValue) {
  VersionRecord record;
  ASSERT_TRUE(VersionRecord::Parse(
      Record({"Translation=040704E4", "FileVersion=1.0.0.0",
              "Translation=040904B0", "FileVersion=2.0"}),
      &record));
  struct Case {
    const char* sub_block;
    const char* value;  // nullptr: no answer
  };
  const Case kCases[] = {
      {"\\StringFileInfo\\040704E4\\FileVersion", "1.0.0.0"},
      {"\\stringfileinfo\\040704e4\\FILEVERSION", "1.0.0.0"},
      {"StringFileInfo\\040704E4\\FileVersion", "1.0.0.0"},
      {"\\\\StringFileInfo\\\\040704E4\\FileVersion\\", "1.0.0.0"},
      {"\\StringFileInfo\\040904B0\\FileVersion", "2.0"},
      {"\\StringFileInfo\\040704B0\\FileVersion", nullptr},
      {"\\StringFileInfo\\040704E4\\ProductName", nullptr},
      {"\\StringFileInfo\\0407\\FileVersion", nullptr},
      {"\\StringFileInfo\\040704E4", nullptr},
      {"\\StringFileInfo\\040704E4\\FileVersion\\More", nullptr},
      {"\\VarFileInfo\\FileVersion", nullptr},
      {"\\", nullptr},
      {"", nullptr},
  };
  for (const Case& c : kCases) {
    std::string value = "untouched";
    EXPECT_EQ(c.value != nullptr, record.Query(c.sub_block, &value))
        << c.sub_block;
    EXPECT_EQ(c.value ? c.value : "untouched", value) << c.sub_block;
  }

  std::string list;
  ASSERT_TRUE(record.Query("\\VarFileInfo\\Translation", &list));
  EXPECT_EQ(std::string("\x07\x04\xE4\x04\x09\x04\xB0\x04", 8), list);
}

TEST(VersionRecordTest, TranslationKeyIsEightUpperCaseHexDigits) {
  EXPECT_EQ("040704E4", TranslationKey(kGerman1252));
  EXPECT_EQ("ABCD0001", TranslationKey({0xABCD, 0x0001}));
}

// ------------------------------------------------------------- ELF files ---

// A minimal ELF file as a linker lays one out: the header, the record
// section, the section name table, and the section header table at the end
// holding [0] null, [1] ".shstrtab", [2] the record section.
class ElfImage {
 public:
  enum HeaderField { kShoff, kShentsize, kShnum, kShstrndx };
  enum SectionField { kName, kType, kOffset, kSize, kLink };
  static constexpr int kNames = 1, kRecord = 2;

  ElfImage(bool is64, bool big_endian, const std::string& contents,
           const std::string& section_name = ".qdv_version")
      : is64_(is64), big_endian_(big_endian) {
    const size_t header_size = is64 ? 64 : 52;
    std::string names = std::string("\0.shstrtab\0", 11) + section_name + '\0';
    const size_t contents_at = header_size;
    const size_t names_at = contents_at + contents.size();
    table_at_ = (names_at + names.size() + 7) / 8 * 8;
    entry_size_ = is64 ? 64 : 40;
    bytes_.assign(table_at_ + 3 * entry_size_, '\0');
    bytes_.replace(0, 4,
                   "\x7F"
                   "ELF");
    bytes_[4] = is64 ? 2 : 1;
    bytes_[5] = big_endian ? 2 : 1;
    bytes_[6] = 1;  // EV_CURRENT
    bytes_.replace(contents_at, contents.size(), contents);
    bytes_.replace(names_at, names.size(), names);
    SetHeader(kShoff, table_at_);
    SetHeader(kShentsize, entry_size_);
    SetHeader(kShnum, 3);
    SetHeader(kShstrndx, kNames);
    SetSection(kNames, kName, 1);
    SetSection(kNames, kType, 3);  // SHT_STRTAB
    SetSection(kNames, kOffset, names_at);
    SetSection(kNames, kSize, names.size());
    SetSection(kRecord, kName, 11);
    SetSection(kRecord, kType, 1);  // SHT_PROGBITS
    SetSection(kRecord, kOffset, contents_at);
    SetSection(kRecord, kSize, contents.size());
  }

  void SetHeader(HeaderField field, uint64_t value) {
    // e_shoff, e_shentsize, e_shnum, e_shstrndx as {offset, size}.
    static constexpr int k64[][2] = {
        {0x28, 8}, {0x3A, 2}, {0x3C, 2}, {0x3E, 2}};
    static constexpr int k32[][2] = {
        {0x20, 4}, {0x2E, 2}, {0x30, 2}, {0x32, 2}};
    const int* f = is64_ ? k64[field] : k32[field];
    Put(f[0], f[1], value);
  }

  void SetSection(int index, SectionField field, uint64_t value) {
    // sh_name, sh_type, sh_offset, sh_size, sh_link as {offset, size}.
    static constexpr int k64[][2] = {
        {0, 4}, {4, 4}, {0x18, 8}, {0x20, 8}, {0x28, 4}};
    static constexpr int k32[][2] = {
        {0, 4}, {4, 4}, {0x10, 4}, {0x14, 4}, {0x18, 4}};
    const int* f = is64_ ? k64[field] : k32[field];
    Put(table_at_ + index * entry_size_ + f[0], f[1], value);
  }

  const std::string& bytes() const { return bytes_; }
  std::string& bytes() { return bytes_; }

 private:
  void Put(size_t offset, int size, uint64_t value) {
    for (int i = 0; i < size; ++i) {
      int index = big_endian_ ? size - 1 - i : i;
      bytes_[offset + index] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
  }

  bool is64_, big_endian_;
  size_t table_at_ = 0, entry_size_ = 0;
  std::string bytes_;
};

struct ElfKind {
  bool is64;
  bool big_endian;
  const char* name;
};
constexpr ElfKind kElfKinds[] = {{true, false, "ELF64 LSB"},
                                 {false, false, "ELF32 LSB"},
                                 {true, true, "ELF64 MSB"},
                                 {false, true, "ELF32 MSB"}};

const std::string kGoodRecord =
    Record({"Translation=040704E4", "FileVersion=1.2.3.4"});

class VersionFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "qdvversion-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string Write(const std::string& bytes, const char* name = "file") {
    std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  VersionStatus Read(const std::string& bytes, VersionRecord* record = nullptr,
                     std::string* error = nullptr) {
    return ReadVersionRecord(Write(bytes), record, error);
  }

  fs::path folder_;
};

TEST_F(VersionFileTest, ReadsTheRecordOfEveryElfKind) {
  for (const ElfKind& kind : kElfKinds) {
    SCOPED_TRACE(kind.name);
    VersionRecord record;
    std::string error;
    ASSERT_EQ(VersionStatus::kFound,
              Read(ElfImage(kind.is64, kind.big_endian, kGoodRecord).bytes(),
                   &record, &error))
        << error;
    std::string value;
    EXPECT_TRUE(
        record.Query("\\StringFileInfo\\040704E4\\FileVersion", &value));
    EXPECT_EQ("1.2.3.4", value);
  }
}

TEST_F(VersionFileTest, ElfWithoutTheSectionHasNoRecord) {
  for (const char* name : {".qdv_version2", ".qdv_versio", ".data"}) {
    ElfImage image(true, false, kGoodRecord, name);
    EXPECT_EQ(VersionStatus::kNoRecord, Read(image.bytes())) << name;
  }
  ElfImage no_section_table(true, false, kGoodRecord);
  no_section_table.SetHeader(ElfImage::kShoff, 0);
  EXPECT_EQ(VersionStatus::kNoRecord, Read(no_section_table.bytes()));
}

// The section read apart from the record's parse: a file whose section
// holds no sound record is read (the bytes come back) yet has no record.
TEST_F(VersionFileTest, SectionBytesComeBackEvenWhenTheyAreNoRecord) {
  const std::string bad = std::string("NOT-A-RECORD\0\0", 14);
  const std::string path = Write(ElfImage(true, false, bad).bytes());
  std::string bytes;
  ASSERT_EQ(VersionStatus::kFound, ReadVersionSection(path, &bytes));
  EXPECT_EQ(bad, bytes.substr(0, bad.size()));
  std::string error;
  EXPECT_EQ(VersionStatus::kError, ReadVersionRecord(path, nullptr, &error));
  EXPECT_NE(std::string::npos, error.find("bad magic")) << error;

  const std::string no_section =
      Write(ElfImage(true, false, kGoodRecord, ".data").bytes(), "plain");
  EXPECT_EQ(VersionStatus::kNoRecord, ReadVersionSection(no_section, &bytes));
  EXPECT_EQ(VersionStatus::kError,
            ReadVersionSection((folder_ / "missing").string(), &bytes, &error));
  EXPECT_EQ(0u, error.rfind((folder_ / "missing").string() + ": ", 0)) << error;
}

// Files with very many sections keep the section count and the index of the
// name table in section 0.
TEST_F(VersionFileTest, ReadsExtendedSectionNumbering) {
  for (const ElfKind& kind : kElfKinds) {
    SCOPED_TRACE(kind.name);
    ElfImage image(kind.is64, kind.big_endian, kGoodRecord);
    image.SetHeader(ElfImage::kShnum, 0);
    image.SetSection(0, ElfImage::kSize, 3);
    image.SetHeader(ElfImage::kShstrndx, 0xFFFF);
    image.SetSection(0, ElfImage::kLink, ElfImage::kNames);
    EXPECT_EQ(VersionStatus::kFound, Read(image.bytes()));
  }
}

TEST_F(VersionFileTest, CorruptElfFilesAreErrorsOrNoRecord) {
  using Mutation = std::function<void(ElfImage&)>;
  struct Case {
    const char* what;
    Mutation mutate;
    VersionStatus expected;
  };
  const uint64_t kHuge = 0xFFFFFFFFFFFFFFF0u;
  const Case kCases[] = {
      {"unknown class", [](ElfImage& e) { e.bytes()[4] = 3; },
       VersionStatus::kError},
      {"unknown byte order", [](ElfImage& e) { e.bytes()[5] = 0; },
       VersionStatus::kError},
      {"table past the end",
       [](ElfImage& e) { e.SetHeader(ElfImage::kShoff, e.bytes().size() - 8); },
       VersionStatus::kError},
      {"table offset wraps",
       [&](ElfImage& e) { e.SetHeader(ElfImage::kShoff, kHuge); },
       VersionStatus::kError},
      {"entries too small",
       [](ElfImage& e) { e.SetHeader(ElfImage::kShentsize, 8); },
       VersionStatus::kError},
      {"too many sections",
       [](ElfImage& e) { e.SetHeader(ElfImage::kShnum, 0xFEFF); },
       VersionStatus::kError},
      {"name table index out of range",
       [](ElfImage& e) { e.SetHeader(ElfImage::kShstrndx, 3); },
       VersionStatus::kError},
      {"no section count in section 0",
       [](ElfImage& e) { e.SetHeader(ElfImage::kShnum, 0); },
       VersionStatus::kError},
      {"name table past the end",
       [](ElfImage& e) {
         e.SetSection(ElfImage::kNames, ElfImage::kOffset,
                      e.bytes().size() - 4);
       },
       VersionStatus::kError},
      {"name table size wraps",
       [&](ElfImage& e) {
         e.SetSection(ElfImage::kNames, ElfImage::kSize, kHuge);
       },
       VersionStatus::kError},
      {"name past the name table",
       [](ElfImage& e) {
         e.SetSection(ElfImage::kRecord, ElfImage::kName, 1000);
       },
       VersionStatus::kNoRecord},
      {"name runs out of the name table",
       [](ElfImage& e) { e.SetSection(ElfImage::kNames, ElfImage::kSize, 20); },
       VersionStatus::kNoRecord},
      {"record past the end",
       [](ElfImage& e) {
         e.SetSection(ElfImage::kRecord, ElfImage::kOffset,
                      e.bytes().size() - 4);
       },
       VersionStatus::kError},
      {"record size wraps",
       [&](ElfImage& e) {
         e.SetSection(ElfImage::kRecord, ElfImage::kSize, kHuge);
       },
       VersionStatus::kError},
      {"record offset wraps",
       [&](ElfImage& e) {
         e.SetSection(ElfImage::kRecord, ElfImage::kOffset, kHuge);
       },
       VersionStatus::kError},
      {"record without data",
       [](ElfImage& e) { e.SetSection(ElfImage::kRecord, ElfImage::kType, 8); },
       VersionStatus::kError},
      {"record cut short",
       [](ElfImage& e) {
         e.SetSection(ElfImage::kRecord, ElfImage::kSize, 20);
       },
       VersionStatus::kError},
  };
  for (const ElfKind& kind : kElfKinds) {
    for (const Case& c : kCases) {
      ElfImage image(kind.is64, kind.big_endian, kGoodRecord);
      c.mutate(image);
      std::string error;
      EXPECT_EQ(c.expected, Read(image.bytes(), nullptr, &error))
          << kind.name << ": " << c.what;
      if (c.expected == VersionStatus::kError) {
        EXPECT_FALSE(error.empty()) << kind.name << ": " << c.what;
      }
    }
  }
}

TEST_F(VersionFileTest, EveryTruncationIsAnError) {
  for (const ElfKind& kind : kElfKinds) {
    std::string whole =
        ElfImage(kind.is64, kind.big_endian, kGoodRecord).bytes();
    for (size_t length = 0; length < whole.size(); ++length) {
      EXPECT_EQ(VersionStatus::kError, Read(whole.substr(0, length)))
          << kind.name << " cut to " << length << " bytes";
    }
  }
}

// Whatever byte is damaged, reading stays within the file; under the
// sanitizers an over-read or a crash fails this test.
TEST_F(VersionFileTest, ReadingSurvivesAnyDamagedByte) {
  for (const ElfKind& kind : kElfKinds) {
    std::string whole =
        ElfImage(kind.is64, kind.big_endian, kGoodRecord).bytes();
    for (size_t at = 0; at < whole.size(); ++at) {
      for (char damage : {'\x00', '\x7F', '\xFF'}) {
        std::string damaged = whole;
        damaged[at] = damage;
        VersionRecord record;
        if (Read(damaged, &record) == VersionStatus::kFound) {
          EXPECT_FALSE(record.translations().empty());
        }
      }
    }
  }
}

TEST_F(VersionFileTest, RecordLargerThanTheLimitIsAnError) {
  std::string big = Record(
      {"Translation=040704E4", "Comments=" + std::string(70 * 1024, 'x')});
  std::string error;
  EXPECT_EQ(VersionStatus::kError,
            Read(ElfImage(true, false, big).bytes(), nullptr, &error));
  EXPECT_NE(std::string::npos, error.find("too large")) << error;
}

TEST_F(VersionFileTest, FilesThatAreNotElfAreErrors) {
  std::string fifo = (folder_ / "fifo").string();
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  const std::string kPaths[] = {
      (folder_ / "missing").string(),
      folder_.string(),
      fifo,  // must not wait for a writer
      Write("", "empty"),
      Write("\x7F"
            "EL",
            "short"),
      Write("Translation=040704E4\n", "text"),
  };
  for (const std::string& path : kPaths) {
    std::string error;
    EXPECT_EQ(VersionStatus::kError, ReadVersionRecord(path, nullptr, &error))
        << path;
    EXPECT_EQ(0u, error.rfind(path + ": ", 0)) << error;
  }
}

// ------------------------------------------------ records of our builds ---

TEST(BuiltVersionRecordTest, PlatformLibraryCarriesTheProjectRecord) {
  std::string path = BinFolder() + "/libqdvplatform.so";
  VersionRecord record;
  std::string error;
  ASSERT_EQ(VersionStatus::kFound, ReadVersionRecord(path, &record, &error))
      << error;
  EXPECT_EQ(std::vector<Translation>{kGerman1252}, record.translations());
  struct Case {
    const char* name;
    const char* value;
  };
  const Case kCases[] = {
      {"FileVersion", QDV_FILE_VERSION},
      {"ProductVersion", QDV_FILE_VERSION},
      {"FileDescription", "QDV host layer"},
      {"OriginalFilename", "libqdvplatform.so"},
      {"InternalName", "libqdvplatform"},
      {"ProductName", "QDV keyboard tool set"},
  };
  for (const Case& c : kCases) {
    std::string value;
    EXPECT_TRUE(record.Query(
        std::string("\\StringFileInfo\\040704E4\\") + c.name, &value))
        << c.name;
    EXPECT_EQ(c.value, value) << c.name;
  }
}

TEST(BuiltVersionRecordTest, CodePageAndTextsAreTakenAsGiven) {
  std::string path = BinFolder() + "/libqdvtestmod.so";
  VersionRecord record;
  std::string error;
  ASSERT_EQ(VersionStatus::kFound, ReadVersionRecord(path, &record, &error))
      << error;
  EXPECT_EQ(std::vector<Translation>{kGermanUnicode}, record.translations());
  std::string value;
  ASSERT_TRUE(
      record.Query("\\StringFileInfo\\040704B0\\FileDescription", &value));
  EXPECT_EQ(
      "Pr\xC3\xBC"
      "fmodul \"A;B\" C:\\qdv",
      value);
  EXPECT_EQ("QDVTESTMOD.DLL",
            *record.String(kGermanUnicode, "OriginalFilename"));
  EXPECT_EQ("QDVTESTMOD", *record.String(kGermanUnicode, "InternalName"));
  EXPECT_EQ("QDV test", *record.String(kGermanUnicode, "CompanyName"));
}

TEST(BuiltVersionRecordTest, ProgramWithoutARecordHasNone) {
  EXPECT_EQ(VersionStatus::kNoRecord,
            ReadVersionRecord(ProgramPath(), nullptr));
}

}  // namespace
}  // namespace platform
