#include "qdvi32/keytable_download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/qdvi32.h"
#include "qdvi32/library_state.h"

namespace qdvi32 {
namespace {

std::vector<uint8_t> Keytable(size_t size, uint8_t fill) {
  std::vector<uint8_t> bytes(size, fill);
  if (size >= 4) std::copy_n("Zarn", 4, bytes.begin());
  return bytes;
}

class ReadKeytableFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("qdvi32-read-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Write(const std::string& name,
                    const std::vector<uint8_t>& bytes) {
    std::filesystem::path path = folder_ / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  std::filesystem::path folder_;
};

TEST_F(ReadKeytableFileTest, ChecksSizeSignatureAndExistence) {
  std::vector<uint8_t> wrong_signature = Keytable(400, 1);
  wrong_signature[0] = 'z';
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"ok.qdv", Keytable(302, 0xFF), 0, nullptr},
      {"largest.qdv", Keytable(8192, 1), 0, nullptr},
      {"short.qdv", Keytable(301, 0xFF), QDVI32_BAD_FILE,
       "qdv fileformat invalid"},
      {"signature.qdv", wrong_signature, QDVI32_BAD_FILE,
       "qdv fileformat invalid"},
      {"huge.qdv", Keytable(8193, 1), QDVI32_BAD_FILE,
       "qdv fileformat invalid"},
  };
  for (const Case& c : cases) {
    State().result_text.clear();
    KeytableFile file;
    EXPECT_EQ(c.code, ReadKeytableFile(Write(c.name, c.bytes).c_str(), &file))
        << c.name;
    if (c.code == 0) {
      EXPECT_EQ(c.bytes, file.bytes) << c.name;
      EXPECT_EQ(qdv::KeytableChecksum(c.bytes), State().expected_checksum);
    } else {
      EXPECT_EQ(c.text, State().result_text) << c.name;
    }
  }
}

TEST_F(ReadKeytableFileTest, MissingFileAndFolderAreNotFound) {
  for (std::filesystem::path path : {folder_ / "missing.qdv", folder_}) {
    KeytableFile file;
    EXPECT_EQ(QDVI32_FILE_NOT_FOUND,
              ReadKeytableFile(path.string().c_str(), &file));
    EXPECT_EQ("qdv file not found", State().result_text);
  }
}

}  // namespace
}  // namespace qdvi32
