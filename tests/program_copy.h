// Running this test program again from a folder of copies: the program, the
// libraries it needs from the bin folder, and stand-ins put there under a
// library's name (or a library left out), so a test sees a missing or
// incomplete library where the bin folder holds the real one. The copy runs
// the tests named by a filter; those tests skip themselves anywhere but in
// a copy of their variant (RunningAsCopy).
#ifndef QDV_TESTS_PROGRAM_COPY_H_
#define QDV_TESTS_PROGRAM_COPY_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/module.h"
#include "tests/qdvi32_channel_process.h"

namespace qdv_test {

inline constexpr char kProgramCopyVariable[] = "QDV_PROGRAM_COPY";

// True inside a copy made for `variant`.
inline bool RunningAsCopy(const char* variant) {
  const char* value = getenv(kProgramCopyVariable);
  return value != nullptr && strcmp(value, variant) == 0;
}
inline bool RunningInACopy() { return getenv(kProgramCopyVariable) != nullptr; }

struct StandIn {
  std::string file;       // the stand-in's path
  std::string copied_as;  // its file name in the copy
};

// Copies this program, `libraries` (file names in the bin folder) and
// `stand_ins` into a fresh folder and runs the tests of `filter` there;
// expects `count` of them to pass.
inline void RunInCopy(const char* variant,
                      const std::vector<std::string>& libraries,
                      const std::vector<StandIn>& stand_ins,
                      const std::string& filter, int count) {
  namespace fs = std::filesystem;
  const fs::path bin = fs::path(platform::ProgramPath()).parent_path();
  std::string pattern =
      (fs::temp_directory_path() / "qdv-program-copy-XXXXXX").string();
  ASSERT_NE(nullptr, mkdtemp(pattern.data()));
  const fs::path copy = pattern;
  const fs::path program = copy / fs::path(platform::ProgramPath()).filename();
  fs::copy_file(platform::ProgramPath(), program);
  for (const std::string& library : libraries) {
    fs::copy_file(bin / library, copy / library);
  }
  for (const StandIn& stand_in : stand_ins) {
    fs::copy_file(stand_in.file, copy / stand_in.copied_as);
  }

  ChildProcess child;
  ASSERT_TRUE(child.Start({program.string(), "--gtest_filter=" + filter},
                          {std::string(kProgramCopyVariable) + "=" + variant},
                          {"LD_LIBRARY_PATH", "LD_PRELOAD"}));
  const std::string output = child.Read(/*one_line=*/false);
  const int status = child.Wait();
  fs::remove_all(copy);
  EXPECT_EQ(0, status) << output;
  EXPECT_NE(std::string::npos,
            output.find("[  PASSED  ] " + std::to_string(count) + " test"))
      << output;
}

}  // namespace qdv_test

#endif  // QDV_TESTS_PROGRAM_COPY_H_
