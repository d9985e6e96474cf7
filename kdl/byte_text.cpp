/*
 * Converts between bytes and window text so that a name can go back to disk as it came. Decoding
 * tries the whole string as UTF-8 and, on any error, starts again byte by byte through the
 * Windows-1252 table. The spelling it returns is what the caller hands to encoding.
 */
#include "kdl/byte_text.h"

#include <QList>
#include <QStringDecoder>
#include <optional>

#include "common/code_page_1252.h"

namespace kdl {
namespace {

bool Unassigned(uint8_t byte) { return qdv::Cp1252ToUnicode(byte) == qdv::kCp1252Unassigned; }

char32_t WesternCharacter(uint8_t byte) {
  return Unassigned(byte) ? char32_t{byte} : static_cast<char32_t>(qdv::Cp1252ToUnicode(byte));
}

// The Windows-1252 bytes of `text`, or nothing when a character has none.
std::optional<QByteArray> WesternBytes(const QString& text) {
  QByteArray bytes;
  bytes.reserve(text.size());
  for (const char32_t c : text.toUcs4()) {
    int byte = qdv::UnicodeToCp1252(c);
    // Mirrors WesternCharacter: U+0081 goes back to byte 81, while U+0080 is refused because byte
    // 80 is the euro. The range test must precede the cast, which would cut U+0181 to 81.
    if (byte < 0 && c >= 0x80 && c < 0xA0 && Unassigned(static_cast<uint8_t>(c))) {
      byte = static_cast<int>(c);
    }
    if (byte < 0) return std::nullopt;
    bytes.append(static_cast<char>(byte));
  }
  return bytes;
}

}  // namespace

ByteText DecodeByteText(std::string_view bytes) {
  const QByteArrayView view(bytes.data(), static_cast<qsizetype>(bytes.size()));
  // Stateless makes a sequence cut off at the end an error instead of a wait for more bytes.
  QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8.decode(view);
  if (!utf8.hasError()) return {text, TextSpelling::kUtf8};
  std::u32string western;
  western.reserve(bytes.size());
  for (const char c : bytes) western.push_back(WesternCharacter(static_cast<uint8_t>(c)));
  return {QString::fromStdU32String(western), TextSpelling::kWindows1252};
}

QString LibraryText(std::string_view bytes) { return DecodeByteText(bytes).text; }

QByteArray EncodeByteText(const QString& text, TextSpelling spelling) {
  if (spelling == TextSpelling::kWindows1252) {
    if (std::optional<QByteArray> bytes = WesternBytes(text)) return *bytes;
  }
  return text.toUtf8();
}

}  // namespace kdl
