#include "common/compiler_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace qdv {
namespace {

struct OutputCase {
  const char* source;
  const char* output;  // null: none given
  const char* expected;
};

TEST(CompilerPaths, OutputIsNamedAfterTheSourceUnlessGiven) {
  const OutputCase cases[] = {
      {"keys", nullptr, "keys.qdv"},
      {"keys.qdf", nullptr, "keys.qdv"},
      {"keys.old.qdf", nullptr, "keys.old.qdv"},
      {"old.dir/keys", nullptr, "old.dir/keys.qdv"},
      {"old.dir/keys.qdf", "", "old.dir/keys.qdv"},
      {"keys.qdf", "out/", "keys.qdv"},  // no file name: derived
      {"keys.qdf", "other", "other.qdv"},
      {"keys.qdf", "other.bin", "other.bin"},
  };
  for (const OutputCase& c : cases) {
    EXPECT_EQ(OutputPath(c.output, c.source), c.expected)
        << c.source << " with output " << (c.output ? c.output : "(none)");
  }
}

TEST(CompilerPaths, SourceAndListingGetTheirDefaults) {
  EXPECT_EQ(SourcePath("keys"), "keys.qdf");
  EXPECT_EQ(SourcePath("keys.txt"), "keys.txt");
  EXPECT_EQ(SourcePath("old.dir/keys"), "old.dir/keys.qdf");
  EXPECT_EQ(ListingPath(nullptr), "qdvc.out");
  EXPECT_EQ(ListingPath("report"), "report.out");
  EXPECT_EQ(ListingPath("logs/"), "logs/qdvc.out");
  EXPECT_EQ(ListingPath("logs/.out"), "logs/qdvc.out");
  EXPECT_FALSE(HasFileName("somewhere/"));
  EXPECT_TRUE(HasFileName("somewhere/x"));
}

}  // namespace
}  // namespace qdv
