#include "cli/keytable_dump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace qdv {
namespace {

using Bytes = std::vector<uint8_t>;

// The keytable of a source with header statements only: 317 bytes, the
// blocks of type 1 (at 0x0130) and type 2 (at 0x0138), no key.
Bytes MinimalImage() {
  Bytes image(292, 0x00);                                    // key table
  const uint8_t head[] = {'Z', 'a', 'r', 'n', 0x00, 0x00, 0x01, 0x3D};
  std::copy(std::begin(head), std::end(head), image.begin());
  const Bytes tail = {0x55, 0x02, 0xFF, 0x14,                // tones
                      0x00, 0x04, 0x54, 0x04, 0x04, 0x54,    // hotkeys
                      0x01, 0x30,                            // chain head
                      0x01, 0x38, 0x01, 0x03, 0x01, 0xBF, 0x00, 0x00,
                      0x01, 0x2E, 0x02, 0x00, 0x2C};
  image.insert(image.end(), tail.begin(), tail.end());
  return image;
}

void Put16(Bytes& image, size_t offset, unsigned value) {
  image[offset] = static_cast<uint8_t>(value >> 8);
  image[offset + 1] = static_cast<uint8_t>(value);
}

void FixLength(Bytes& image) { Put16(image, 6, static_cast<unsigned>(image.size())); }

// Offsets of the entries of the first keys of a VB22 (row A, codes 0..).
constexpr size_t kA01 = 8, kA02 = 10, kA03 = 12, kA04 = 14;
constexpr size_t kFirstRecord = 317;

// The minimal image plus keys: A01 direct 1E, A02 direct extended 4B, and
// A03 with two records (+S: AA 1E 9E 2A, then the default condition: 1E 9E).
Bytes ImageWithKeys() {
  Bytes image = MinimalImage();
  Put16(image, kA01, 0x001E);
  Put16(image, kA02, 0x00CB);
  Put16(image, kA03, kFirstRecord);
  const Bytes records = {0x01, 0x47, 0x02, 0x82, 0x1B, 0xAA, 0x1E, 0x9E, 0x2A, 0x00,
                         0x00, 0x00, 0x00, 0x80, 0x1E, 0x1E, 0x9E, 0x00};
  image.insert(image.end(), records.begin(), records.end());
  FixLength(image);
  return image;
}

DumpReport Dump(const Bytes& image) { return DumpKeytable(image.data(), image.size()); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(KeytableDumpTest, MinimalImageIsCleanAndDecoded) {
  const DumpReport report = Dump(MinimalImage());
  EXPECT_TRUE(report.errors.empty()) << report.errors[0];
  const char* kLines[] = {
      "file           317 bytes\n",
      "signature      \"Zarn\"\n",
      "language byte  0x00: interface AT, lock caps, language US\n",
      "serial byte    0x00\n",
      "length         317 bytes\n",
      "checksum       0x03E7 (16-bit sum of bytes 4..316)\n",  // summed by hand
      "byte sum       0x000003E7\n",
      "layout         standard\n",
      "K tone         volume 33% (0x55), duration 40 ms (0x02)\n",
      "A tone         volume 100% (0xFF), duration 400 ms (0x14)\n",
      "hotkey 0       -C (00 04), key 0x54\n",
      "hotkey 1       +C (04 04), key 0x54\n",
      "blocks         chain head 0x0130\n"
      "  0x0130 type 1, 4 data bytes\n"
      "    keyboard type 1 (VB22)\n",
      "  0x0138 type 2, 1 data byte\n"
      "    typematic rate 0x0C (10 per second), delay 500 ms\n"
      "keys\n",
  };
  for (const char* line : kLines) EXPECT_TRUE(Contains(report.text, line)) << line;
}

TEST(KeytableDumpTest, KeysAreNamedAndTheirRecordsDecoded) {
  const DumpReport report = Dump(ImageWithKeys());
  EXPECT_TRUE(report.errors.empty()) << report.errors[0];
  EXPECT_TRUE(Contains(report.text,
                       "keys\n"
                       "  A01    direct 1E\n"
                       "  A02    direct E0 4B (extended)\n"
                       "  A03    records at 0x013D\n"
                       "    0x013D +S /K/A/M/R (02 82 1B): AA 1E 9E 2A\n"
                       "    0x0147 any /A/P/M/R (00 80 1E): 1E 9E\n"))
      << report.text;
}

// A VG37 keytable with one key in the large layout's extra entries: H13 is
// key code 189, whose entry lies at offset 366.
TEST(KeytableDumpTest, LargeLayoutNamesTheKeysOfTheUpperRange) {
  Bytes image = MinimalImage();
  image.resize(304);
  image.resize(400, 0x00);
  Put16(image, 398, 0x012E);
  Put16(image, 302, 0x0190);
  Put16(image, 366, 0x001E);
  const Bytes blocks = {0x01, 0x98, 0x01, 0x03, 0x0C, 0xBF, 0x00, 0x00,
                        0x01, 0x2E, 0x02, 0x00, 0x2C};
  image.insert(image.end(), blocks.begin(), blocks.end());
  FixLength(image);
  const DumpReport report = Dump(image);
  EXPECT_TRUE(report.errors.empty()) << report.errors[0];
  EXPECT_TRUE(Contains(report.text, "layout         large\n"));
  EXPECT_TRUE(Contains(report.text, "keyboard type 12 (VG37)\n"));
  EXPECT_TRUE(Contains(report.text, "  H13    direct 1E\n")) << report.text;
}

TEST(KeytableDumpTest, ReportsEachFault) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> corrupt;
    const char* error;
  };
  const Case kCases[] = {
      {"signature", [](Bytes& b) { b[1] = 'o'; },
       "the signature is \"Zorn\", not \"Zarn\""},
      {"length field", [](Bytes& b) { Put16(b, 6, 400); },
       "the length field says 400 bytes, the file has 335"},
      {"file longer than its length", [](Bytes& b) { b.push_back(0); },
       "the length field says 335 bytes, the file has 336"},
      {"block link outside", [](Bytes& b) { Put16(b, 304, 0x2000); },
       "block link 0x2000 points outside the file"},
      {"block link into the header", [](Bytes& b) { Put16(b, 302, 0x0010); },
       "block link 0x0010 points into the header"},
      {"block loop", [](Bytes& b) { Put16(b, 312, 0x0130); },
       "the block chain loops back to 0x0130"},
      {"block data past the end", [](Bytes& b) { Put16(b, 304, b.size() - 6); },
       "the block at 0x0149 runs past the end of the file"},
      {"unknown block type", [](Bytes& b) { b[314] = 9; },
       "the block at 0x0138 has the unknown type 9"},
      {"block type twice", [](Bytes& b) { b[314] = 1; },
       "block type 1 appears twice (again at 0x0138)"},
      {"record link outside", [](Bytes& b) { Put16(b, kA03, 0x1000); },
       "A03: record link 0x1000 points outside the file"},
      {"record link into the header", [](Bytes& b) { Put16(b, kFirstRecord, 0x0120); },
       "A03: record link 0x0120 points into the header"},
      {"record loop", [](Bytes& b) { Put16(b, kFirstRecord + 10, kFirstRecord); },
       "A03: the record chain loops back to 0x013D"},
      {"record of two keys", [](Bytes& b) { Put16(b, kA04, kFirstRecord + 10); },
       "A04: the record at 0x0147 belongs to another key too"},
      {"record without its zero", [](Bytes& b) { b.pop_back(); FixLength(b); },
       "A03: the record at 0x0147 has no terminating zero"},
      {"record of one byte", [](Bytes& b) { b.resize(kFirstRecord + 12); FixLength(b); },
       "A03: the record at 0x0147 runs past the end of the file"},
  };
  for (const Case& c : kCases) {
    Bytes image = ImageWithKeys();
    c.corrupt(image);
    const DumpReport report = Dump(image);
    bool found = false;
    for (const std::string& e : report.errors) found = found || e == c.error;
    EXPECT_TRUE(found) << c.name << ": "
                       << (report.errors.empty() ? "no error" : report.errors[0]);
  }
}

TEST(KeytableDumpTest, ShortFilesAreReportedAndShownAsFarAsTheyGo) {
  const Bytes image = MinimalImage();
  struct Case {
    size_t size;
    const char* error;
    const char* shown;
  };
  const Case kCases[] = {
      {0, "the file is 0 bytes, too short for a keytable", "file           0 bytes\n"},
      {3, "the file is 3 bytes, too short for a keytable", "file           3 bytes\n"},
      {5, "the file is 5 bytes and ends inside the header (304 bytes)",
       "language byte  0x00"},
      {100, "the length field says 317 bytes, the file has 100", "length         317"},
      {303, "the file is 303 bytes and ends inside the header (304 bytes)",
       "checksum"},
  };
  for (const Case& c : kCases) {
    const Bytes part(image.begin(), image.begin() + c.size);
    const DumpReport report = DumpKeytable(part.data(), part.size());
    bool found = false;
    for (const std::string& e : report.errors) found = found || e == c.error;
    EXPECT_TRUE(found) << c.size;
    EXPECT_TRUE(Contains(report.text, c.shown)) << c.size;
  }
  EXPECT_FALSE(DumpKeytable(nullptr, 0).errors.empty());
}

// Every prefix of a keytable and every byte set to values that make links
// and lengths go wrong: each copy sits in a buffer of its exact size, so the
// address sanitizer catches any read past it. A cut keytable must always be
// reported.
TEST(KeytableDumpTest, NeverReadsOutsideTheImage) {
  const Bytes image = ImageWithKeys();
  for (size_t size = 0; size < image.size(); ++size) {
    const Bytes part(image.begin(), image.begin() + size);
    EXPECT_FALSE(DumpKeytable(part.data(), part.size()).errors.empty()) << size;
  }
  const uint8_t kValues[] = {0x00, 0x01, 0x2E, 0x30, 0x3D, 0x47, 0x80, 0xFF};
  for (size_t offset = 0; offset < image.size(); ++offset) {
    for (uint8_t value : kValues) {
      Bytes changed = image;
      changed[offset] = value;
      EXPECT_FALSE(Dump(changed).text.empty());
    }
  }
}

}  // namespace
}  // namespace qdv
