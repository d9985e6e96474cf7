#include "pos/header_language.h"

#include <algorithm>
#include <array>

#define QDV_QDVI32_NO_PROTOTYPES
#include "common/keyboard_language.h"
#include "common/keytable_format.h"
#include "common/qdvi32.h"
#include "platform/module.h"

namespace qdvpos {

namespace {

// The caller's record: the interface text in, the result text out. The
// window program's size, with room for the NUL.
constexpr size_t kRecordSize = 260;

std::string RecordText(const std::array<char, kRecordSize>& record) {
  const auto end = std::find(record.begin(), record.end(), '\0');
  return std::string(record.begin(), end);
}

}  // namespace

bool ReadHeaderLanguage(std::string_view interface_text, uint8_t* language,
                        std::string* error) {
  std::string why;
  platform::Module qdvi32 = platform::Module::Load("qdvi32.dll", &why);
  if (!qdvi32.ok()) {
    *error = "the interface library cannot be loaded: " + why;
    return false;
  }
  auto get_header = qdvi32.Function<GetQdvHeaderProc>("get_qdv_header", &why);
  if (get_header == nullptr) {
    *error = "the interface library lacks get_qdv_header";
    return false;
  }
  std::array<char, kRecordSize> record{};
  std::copy_n(interface_text.begin(),
              std::min(interface_text.size(), kRecordSize - 1), record.begin());
  qdv::HeaderRecord header{};
  const int32_t result = get_header(header.data(), record.data());
  if (result != 0) {
    *error = "the keyboard's header could not be read over \"" +
             std::string(interface_text) + "\" (" + std::to_string(result) +
             ": " + RecordText(record) + ")";
    return false;
  }
  const unsigned nibble = qdv::LanguageNibble(header[qdv::kLanguageByteOffset]);
  if (!qdv::IsLanguage(nibble)) {
    *error = "the keyboard's header names no language (" +
             std::to_string(nibble) + ")";
    return false;
  }
  *language = static_cast<uint8_t>(nibble);
  return true;
}

}  // namespace qdvpos
