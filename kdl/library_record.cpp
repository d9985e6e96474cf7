/*
 * Builds the record from the interface text and an optional suffix, and reads the library's answer
 * back from the same bytes.
 */
#include "kdl/library_record.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kdl/byte_text.h"

namespace kdl {
namespace {

constexpr std::string_view kCheckSuffix = " check";

}  // namespace

InterfaceRecord::InterfaceRecord(const QString& interface_text, bool check) {
  const std::string_view suffix = check ? kCheckSuffix : std::string_view();
  const QByteArray text = interface_text.toUtf8();
  // One byte stays free for the NUL, which bytes_ already holds from its zero fill: 253 bytes of
  // text fit before " check", 259 without it.
  const size_t room = kRecordSize - 1 - suffix.size();
  const size_t length = std::min(static_cast<size_t>(text.size()), room);
  if (length > 0) std::memcpy(bytes_.data(), text.constData(), length);
  if (!suffix.empty()) std::memcpy(bytes_.data() + length, suffix.data(), suffix.size());
}

QString InterfaceRecord::text() const {
  const auto end = std::find(bytes_.begin(), bytes_.end(), '\0');
  return LibraryText(std::string_view(bytes_.data(), static_cast<size_t>(end - bytes_.begin())));
}

}  // namespace kdl
