/*
 * Compiles short keytable sources through SessionHarness and compares bytes, links and lengths of
 * the image that Build lays out. The expected numbers rest on the default image of 317 bytes: 304
 * for the header, 8 for block type 1 and 5 for block type 2. The later tests hand ready bytes to
 * WriteImageFile and check content, file mode and links in a scratch folder.
 */
#include "qdvc32/keytable_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qdvc32/session_harness.h"

namespace qdvc32 {
namespace {

namespace fs = std::filesystem;
using testing::Hex;
using testing::SessionHarness;
using qdv::kChainEnd;
using qdv::kChainHeadOffset;
using qdv::kKeyTableOffset;

unsigned Word(const std::vector<uint8_t>& image, size_t offset) {
  // High byte first, as WriteBigEndian16 stores it: the bytes 01 3D give 0x013D, which is 317.
  return image[offset] << 8 | image[offset + 1];
}

TEST(KeytableImage, HeaderOnlySourceGivesTheDefaultImage) {
  SessionHarness h;
  const std::vector<uint8_t> image = h.Image();
  // An ASSERT, because the ranges below would run past the end of a shorter image.
  ASSERT_EQ(image.size(), 317u);
  EXPECT_EQ(Hex(std::vector<uint8_t>(image.begin(), image.begin() + 8)),
            "5A 61 72 6E 00 00 01 3D");
  EXPECT_EQ(Hex(std::vector<uint8_t>(image.begin() + 292, image.end())),
            "55 02 FF 14 00 04 54 04 04 54 01 30 "  // tones, hotkeys, chain head
            "01 38 01 03 01 BF 00 00 "              // block type 1, linked to 0x138
            "01 2E 02 00 2C");                      // block type 2, the last
}

TEST(KeytableImage, StandardKeyIsADirectEntry) {
  SessionHarness h;
  h.Feed("A01 /S \"a\"").Feed("A02 /S \"{LEFT}\"");
  const std::vector<uint8_t> image = h.Image();
  EXPECT_EQ(Word(image, kKeyTableOffset), 0x001Eu);
  // {LEFT} converts to E0 4B E0 CB, four bytes starting with E0, so the entry is 0x4B with bit 7
  // set: 0xCB.
  EXPECT_EQ(Word(image, kKeyTableOffset + 2), 0x00CBu);
  // Direct keys live in the key table alone, so the image does not grow.
  EXPECT_EQ(image.size(), 317u);
}

TEST(KeytableImage, RecordsFollowTheBlocksLinkedInListOrder) {
  SessionHarness h;
  h.Feed("A01 +S \"b\"").Feed("A01 +K+C \"c\"");
  const std::vector<uint8_t> image = h.Image();
  // The entry holds the offset of the first record, right behind block type 2. That record's link,
  // 0x0147, is 327: 317 plus 4 value bytes and 6 bytes around them. The last record's link is 0.
  ASSERT_EQ(Word(image, kKeyTableOffset), 317u);
  // Mask 0x82 first, then mask 0x04.
  EXPECT_EQ(Hex(std::vector<uint8_t>(image.begin() + 317, image.end())),
            "01 47 02 82 00 AA 30 B0 2A 00 "
            "00 00 04 04 00 9D 2E AE 1D 00");
  EXPECT_EQ(Word(image, qdv::kLengthOffset), image.size());
}

TEST(KeytableImage, LargeLayoutMovesTheBlocks) {
  SessionHarness h;
  h.Feed("TYPE VG37").Feed("H13 \"a\"");
  const std::vector<uint8_t> image = h.Image();
  EXPECT_EQ(Word(image, qdv::kLargeMarkerOffset), 0x012Eu);
  EXPECT_EQ(Word(image, kChainHeadOffset), 0x0190u);
  EXPECT_EQ(image[400 + 2], 1);  // block type 1 starts at 400
  EXPECT_EQ(Word(image, 366), 400u + 8 + 5);  // the entry of key code 189
}

TEST(KeytableImage, RecordWithinFiveBytesOfTheLimitIsRefused) {
  // A header-only image ends at 317; a record of n bytes takes n + 6.
  for (const auto& [limit, fits] : {std::pair{317 + 8 + 11, true}, std::pair{317 + 8 + 10, false}}) {
    SessionHarness h;
    h.Feed("MEMORY 512").Feed("A01 \"{F1}{F2}{F3}{F4}\"");  // 8 bytes
    // Set after the source is fed, so exactly this limit applies. Build compares 317 + 8 + 11 =
    // 336 with it, so 336 passes and 335 fails.
    h.session().image.set_size_limit(limit);
    h.Image();
    EXPECT_EQ(h.built(), fits) << limit;
  }
}

TEST(KeytableImage, EveryBlockTypeIsChainedInOrder) {
  SessionHarness h;
  h.Feed("PORT 96 \"AT\"").Feed("MSR \"X\"").Feed("CONV \"'a\" = %1EH").Feed(
      "PARA \"1 2 3 4 5 6 7 8\"");
  const std::vector<uint8_t> image = h.Image();
  std::vector<int> types;
  // The cap of 10 ends the walk should a damaged chain run in a circle.
  for (unsigned at = Word(image, kChainHeadOffset); at != kChainEnd && types.size() < 10;
       at = Word(image, at)) {
    types.push_back(image[at + 2]);
    EXPECT_EQ(image[at + 3] + 1u, h.session().image.block(image[at + 2]).size());
  }
  // Type 7 has no data here, and Build links past an empty block.
  EXPECT_EQ(types, (std::vector<int>{1, 2, 3, 4, 5, 6, 8}));
}

TEST(KeytableImage, WriteReplacesTheFileWhole) {
  testing::ScratchFolder folder;
  const auto path = folder / "keys.qdv";
  // Longer than the new content, so bytes left over from it would show.
  testing::WriteFile(path, "old keytable");
  ASSERT_TRUE(WriteImageFile(path.string(), {0x5A, 0x61}));
  EXPECT_EQ(testing::ReadFile(path), "Za");
  EXPECT_FALSE(WriteImageFile((folder / "missing" / "keys.qdv").string(), {1}));
  // Nothing but the keytable is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The process's umask, read without changing it.
mode_t ProcessUmask() {
  // umask() reports the mask only while setting a new one, so the value comes from the Linux
  // status file, where it is written in octal.
  std::ifstream status("/proc/self/status");
  std::string field;
  while (status >> field) {
    if (field == "Umask:") {
      std::string octal;
      status >> octal;
      return static_cast<mode_t>(std::stoul(octal, nullptr, 8));
    }
  }
  ADD_FAILURE() << "no Umask in /proc/self/status";
  return 022;
}

TEST(KeytableImage, NewKeytableIsReadableAsACreatedFileAndAnOldOneKeepsItsMode) {
  testing::ScratchFolder folder;
  const fs::path fresh = folder / "new.qdv";
  ASSERT_TRUE(WriteImageFile(fresh.string(), {0x5A}));
  EXPECT_EQ(ModeOf(fresh), 0666 & ~ProcessUmask());

  const fs::path kept = folder / "kept.qdv";
  testing::WriteFile(kept, "old keytable");
  // chmod sets the mode exactly, whereas a mode given at creation is cut by the umask.
  ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
  ASSERT_TRUE(WriteImageFile(kept.string(), {0x5A}));
  EXPECT_EQ(ModeOf(kept), 0640u);
  EXPECT_EQ(testing::ReadFile(kept), "Z");
}

TEST(KeytableImage, LinkedKeytableIsWrittenWhereTheLinkPoints) {
  testing::ScratchFolder folder;
  fs::create_directory(folder / "store");
  testing::WriteFile(folder / "store" / "keys.qdv", "old keytable");
  // The target is relative to the link's own folder. A rename onto the link itself would replace
  // the link and leave the target old.
  fs::create_symlink("store/keys.qdv", folder / "keys.qdv");
  ASSERT_TRUE(WriteImageFile((folder / "keys.qdv").string(), {0x5A, 0x61}));
  EXPECT_TRUE(fs::is_symlink(folder / "keys.qdv"));
  EXPECT_EQ(testing::ReadFile(folder / "store" / "keys.qdv"), "Za");
}

}  // namespace
}  // namespace qdvc32
