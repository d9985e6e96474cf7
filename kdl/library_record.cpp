#include "kdl/library_record.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>

namespace kdl {
namespace {

constexpr std::string_view kCheckSuffix = " check";

}  // namespace

InterfaceRecord::InterfaceRecord(const QString& interface_text, bool check) {
  const std::string_view suffix = check ? kCheckSuffix : std::string_view();
  const QByteArray text = interface_text.toUtf8();
  const size_t room = kRecordSize - 1 - suffix.size();
  const size_t length = std::min(static_cast<size_t>(text.size()), room);
  if (length > 0) std::memcpy(bytes_.data(), text.constData(), length);
  if (!suffix.empty()) std::memcpy(bytes_.data() + length, suffix.data(), suffix.size());
}

QString InterfaceRecord::text() const {
  const auto end = std::find(bytes_.begin(), bytes_.end(), '\0');
  return LibraryText(std::string_view(bytes_.data(), static_cast<size_t>(end - bytes_.begin())));
}

QString LibraryText(std::string_view bytes) {
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (!utf8.hasError()) return text;
  QStringDecoder western("windows-1252");
  if (western.isValid()) {
    return western.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  }
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace kdl
