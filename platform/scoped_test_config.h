// Tests only: a qdv.ini written for one test and made the process's
// settings (QDV_CONFIG, then Settings::Reload()); the previous QDV_CONFIG
// and settings come back when the object goes. Not thread-safe: make it
// before the test starts threads.
#ifndef QDV_PLATFORM_SCOPED_TEST_CONFIG_H_
#define QDV_PLATFORM_SCOPED_TEST_CONFIG_H_

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace platform {

class ScopedTestConfig {
 public:
  explicit ScopedTestConfig(std::string_view ini_text) {
    if (const char* old = getenv("QDV_CONFIG")) old_ = old;
    path_ = std::filesystem::temp_directory_path() /
            ("qdv-io-test-" + std::to_string(getpid()) + "-" +
             std::to_string(++counter_) + ".ini");
    std::ofstream(path_) << ini_text;
    setenv("QDV_CONFIG", path_.c_str(), 1);
    Settings::Reload();
  }
  ~ScopedTestConfig() {
    if (old_) {
      setenv("QDV_CONFIG", old_->c_str(), 1);
    } else {
      unsetenv("QDV_CONFIG");
    }
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    Settings::Reload();
  }
  ScopedTestConfig(const ScopedTestConfig&) = delete;
  ScopedTestConfig& operator=(const ScopedTestConfig&) = delete;

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
  std::optional<std::string> old_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_SCOPED_TEST_CONFIG_H_
