// The example keytables of examples/, compiled end to end through the
// compiler library loaded by name ("qdvc32.dll"), exactly as the download
// utility and the command line reach it. Each image must equal its golden
// file byte for byte, so any change in what the compiler produces for a
// realistic keytable shows up here, with the first differing offset.
//
// The golden images are the compiler's own output, checked by hand against
// the keytable language when they were made. A deliberate change in what
// the compiler produces means renewing them, after checking the new bytes
// (`qdv dump`):
//   build/bin/qdv compile examples/<name>.qdf -o examples/golden/<name>.qdv
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/qdvc32.h"
#include "platform/module.h"
#include "qdvc32/test_util.h"

namespace {

namespace fs = std::filesystem;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

const fs::path kExamples = QDV_EXAMPLES_DIR;

// Every example keytable, by file name without ".qdf"; each has its golden
// image in golden/<name>.qdv.
const char* const kExampleNames[] = {
    "pos_vb22", "lang_us", "lang_gr", "lang_fr", "lang_uk", "lang_sg",
    "lang_sf",  "lang_it", "lang_sp", "large_vg37",
};

// One call of the export, as the download utility makes it.
struct Compilation {
  int32_t result = 0;
  std::string listing;
  std::string image;  // empty when no image was written
};

// Progress values of the running compilation; the export calls back on the
// caller's thread, so a plain global is enough.
std::vector<int32_t> g_progress;
void QDV_STDCALL RecordProgress(int32_t percent) { g_progress.push_back(percent); }

// An empty `output` passes no output name: the compiler puts the image
// beside the source.
Compilation Compile(const fs::path& source, const fs::path& output,
                    const fs::path& listing) {
  Compilation c;
  std::string error;
  platform::Module compiler = platform::Module::Load("qdvc32.dll", &error);
  if (!compiler.ok()) {
    ADD_FAILURE() << error;
    return c;
  }
  const auto qdvc = compiler.Function<QdvcProc>("qdvc", &error);
  if (qdvc == nullptr) {
    ADD_FAILURE() << error;
    return c;
  }
  g_progress.clear();
  c.result = qdvc(source.c_str(), output.empty() ? nullptr : output.c_str(), listing.c_str(),
                  RecordProgress);
  c.listing = ReadFile(listing);
  const fs::path written = output.empty() ? fs::path(source).replace_extension(".qdv") : output;
  if (fs::exists(written)) c.image = ReadFile(written);
  return c;
}

// Empty when equal; otherwise where and how the compiled image first leaves
// the golden one.
std::string FirstDifference(const std::string& golden, const std::string& compiled) {
  const size_t common = std::min(golden.size(), compiled.size());
  size_t i = 0;
  while (i < common && golden[i] == compiled[i]) ++i;
  if (i == common && golden.size() == compiled.size()) return "";
  char text[160];
  if (i == common) {
    std::snprintf(text, sizeof text,
                  "images agree up to offset %zu (0x%04zX), then golden has %zu bytes "
                  "and the compiled image %zu",
                  i, i, golden.size(), compiled.size());
  } else {
    std::snprintf(text, sizeof text,
                  "first difference at offset %zu (0x%04zX): golden %02X, compiled %02X "
                  "(sizes %zu and %zu)",
                  i, i, static_cast<unsigned char>(golden[i]),
                  static_cast<unsigned char>(compiled[i]), golden.size(), compiled.size());
  }
  return text;
}

// The invariants every image keeps whatever it holds: the signature and its
// own length in bytes 6-7, high byte first.
void ExpectHeaderInvariants(const std::string& image) {
  ASSERT_GE(image.size(), 8u);
  EXPECT_EQ(image.substr(0, 4), "Zarn");
  const size_t length = static_cast<unsigned char>(image[6]) * 256u +
                        static_cast<unsigned char>(image[7]);
  EXPECT_EQ(length, image.size());
}

// The text with its line ends swapped: CR LF becomes LF and LF becomes CR LF.
std::string SwapLineEnds(const std::string& text) {
  const bool windows = text.find("\r\n") != std::string::npos;
  std::string swapped;
  for (size_t i = 0; i < text.size(); ++i) {
    if (windows && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (!windows && text[i] == '\n') swapped += '\r';
    swapped += text[i];
  }
  return swapped;
}

class ExampleKeytableTest : public ::testing::TestWithParam<const char*> {
 protected:
  std::string name() const { return GetParam(); }
  fs::path source() const { return kExamples / (name() + ".qdf"); }
  std::string Golden() const {
    const fs::path golden = kExamples / "golden" / (name() + ".qdv");
    EXPECT_TRUE(fs::exists(golden)) << "no golden image " << golden;
    return ReadFile(golden);
  }

  ScratchFolder scratch_;
};

TEST_P(ExampleKeytableTest, CompilesToItsGoldenImage) {
  const fs::path output = scratch_ / (name() + ".qdv");
  const Compilation c = Compile(source(), output, scratch_ / (name() + ".out"));
  EXPECT_EQ(c.result, QDVC_OK) << c.listing;
  EXPECT_EQ(c.listing, "OK\n");
  ASSERT_FALSE(c.image.empty()) << "no image written";
  ExpectHeaderInvariants(c.image);
  EXPECT_EQ(FirstDifference(Golden(), c.image), "");
}

// The sources travel between Windows and Linux machines: the other line end
// must give the same image. The compile is made the utility's way, with no
// output name (the image lands beside the source) and a progress callback.
TEST_P(ExampleKeytableTest, OtherLineEndsGiveTheSameImage) {
  const fs::path copy = scratch_ / (name() + ".qdf");
  WriteFile(copy, SwapLineEnds(ReadFile(source())));
  const Compilation c = Compile(copy, fs::path(), scratch_ / "qdvc.out");
  EXPECT_EQ(c.result, QDVC_OK) << c.listing;
  EXPECT_EQ(FirstDifference(Golden(), c.image), "");
  ASSERT_FALSE(g_progress.empty());
  EXPECT_EQ(g_progress.front(), 0);
  EXPECT_EQ(g_progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
}

INSTANTIATE_TEST_SUITE_P(examples, ExampleKeytableTest, ::testing::ValuesIn(kExampleNames),
                         [](const auto& info) { return std::string(info.param); });

// The list above and the folder must agree, so a new example cannot go
// untested and a golden image cannot outlive its source.
struct FolderKind {
  const char* label;
  const char* folder;     // below examples/
  const char* extension;
};

void PrintTo(const FolderKind& kind, std::ostream* out) { *out << kind.label; }

class ExampleFolderTest : public ::testing::TestWithParam<FolderKind> {};

TEST_P(ExampleFolderTest, HoldsExactlyTheListedExamples) {
  const FolderKind& kind = GetParam();
  std::set<std::string> found;
  for (const auto& entry : fs::directory_iterator(kExamples / kind.folder)) {
    if (entry.path().extension() == kind.extension) found.insert(entry.path().stem().string());
  }
  const std::set<std::string> listed(std::begin(kExampleNames), std::end(kExampleNames));
  EXPECT_EQ(found, listed);
}

INSTANTIATE_TEST_SUITE_P(examples, ExampleFolderTest,
                         ::testing::Values(FolderKind{"sources", ".", ".qdf"},
                                           FolderKind{"golden_images", "golden", ".qdv"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
