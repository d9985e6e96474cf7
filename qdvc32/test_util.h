// Small helpers shared by the compiler's tests: byte strings written and
// shown as hexadecimal, a readable name for a case made of source text, and
// a scratch folder removed after each test.
#ifndef QDV_QDVC32_TEST_UTIL_H_
#define QDV_QDVC32_TEST_UTIL_H_

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace qdvc32::testing {

// "2A 1E 9E AA" for the bytes 0x2A, 0x1E, 0x9E, 0xAA.
inline std::string Hex(const std::string& bytes) {
  std::string text;
  char buffer[4];
  for (unsigned char b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", b);
    if (!text.empty()) text += ' ';
    text += buffer;
  }
  return text;
}

inline std::string Hex(const std::vector<uint8_t>& bytes) {
  return Hex(std::string(bytes.begin(), bytes.end()));
}

// A test name made of source text, so a failing case is found by its name:
// letters and digits stay, signs become words ("+" plus, "-" minus, ...),
// other characters separate words, and bytes outside printable ASCII are
// written as x and their hex value. "{SHIFT+a}" gives "SHIFT_plus_a".
inline std::string CaseName(std::string_view text) {
  static constexpr struct {
    char sign;
    const char* word;
  } kSigns[] = {{'+', "plus"}, {'-', "minus"}, {'%', "pct"},   {'#', "hash"},
                {'\\', "bs"},  {'/', "slash"}, {'=', "eq"},    {'^', "caret"},
                {'!', "not"},  {'.', "dot"},   {'?', "q"},     {'@', "at"},
                {':', "colon"}};
  std::string name;
  bool separate = false;  // a '_' is due before what comes next
  auto append = [&](std::string_view part) {
    if (separate && !name.empty()) name += '_';
    name += part;
    separate = false;
  };
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      append(std::string_view(&c, 1));
      continue;
    }
    separate = true;
    const char* word = nullptr;
    for (const auto& s : kSigns) {
      if (s.sign == c) word = s.word;
    }
    char hex[4];
    if (word == nullptr && (u < 0x20 || u >= 0x7F)) {
      std::snprintf(hex, sizeof hex, "x%02X", u);
      word = hex;
    }
    if (word != nullptr) {
      append(word);
      separate = true;
    }
  }
  return name.empty() ? "empty" : name;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A fresh folder under the system's temporary folder, removed again.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qdvc-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace qdvc32::testing

#endif  // QDV_QDVC32_TEST_UTIL_H_
