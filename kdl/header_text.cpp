/*
 * Formats the raw header bytes as display text, byte by byte except for the length, which comes
 * from the shared record decoder.
 */
#include "kdl/header_text.h"

#include "common/keyboard_language.h"

namespace kdl {
namespace {

QString HexByte(uint8_t byte) {
  // Padding comes before upper-casing: 0x0A becomes "0a", then "0A".
  return QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

HeaderTexts DecodeHeaderTexts(const qdv::HeaderRecord& h) {
  const std::string_view name = qdv::LanguageName(qdv::LanguageNibble(h[4]));
  HeaderTexts texts;
  texts.firmware_id = HexByte(h[0]) + HexByte(h[1]) + QStringLiteral("h");
  texts.checksum = HexByte(h[2]) + HexByte(h[3]) + QStringLiteral("h");
  // The view's size is passed along, so no terminator is needed.
  texts.language = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                   QStringLiteral(" (") + HexByte(h[4]) + HexByte(h[5]) + QStringLiteral("h)");
  texts.length = QStringLiteral("%1 Byte").arg(qdv::DecodeHeaderRecord(h).length);
  return texts;
}

}  // namespace kdl
