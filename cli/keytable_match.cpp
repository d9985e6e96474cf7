/*
 * Predicts the header a download of a keytable file would leave in the keyboard and compares it
 * with the header the keyboard reports. HeaderAfterDownload validates the file, reads its fields
 * and computes the checksum; HeaderDifferences then names the mismatches, and ComparedFieldsText
 * prints a header's compared values.
 */
#include "cli/keytable_match.h"

#include "cli/keyboard_header.h"
#include "platform/string_format.h"

namespace qdv {

using platform::Format;

bool IsSentByADownload(std::span<const uint8_t> image) {
  return image.size() >= kMinKeytableSize && HasKeytableSignature(image);
}

// `why` is written on failure only and keeps its old content on success, so the returned optional
// decides, not the text.
std::optional<HeaderFields> HeaderAfterDownload(std::span<const uint8_t> image,
                                                std::string* why) {
  // Has to come before the field reads below, which index the image at fixed offsets.
  if (!IsSentByADownload(image)) {
    *why = Format("not a keytable a download sends (shorter than %zu bytes, or not "
                  "beginning with \"%s\")",
                  kMinKeytableSize, std::string(kKeytableSignatureText).c_str());
    return std::nullopt;
  }
  HeaderFields fields;
  fields.language_byte = image[kLanguageByteOffset];
  fields.serial_byte = image[kSerialByteOffset];
  fields.length = ReadBigEndian16(image, kLengthOffset);
  // The first bound is also the precondition of image.first below, which is undefined for a count
  // beyond the span. A length smaller than the file passes: 500 bytes with length 400 are summed
  // over 400.
  if (fields.length > image.size() || fields.length > kKeyboardMemorySize) {
    *why = Format("its length field says %u bytes, but the file holds %zu and the keyboard "
                  "%zu: the keyboard's checksum would take in memory the file does not hold",
                  static_cast<unsigned>(fields.length), image.size(), kKeyboardMemorySize);
    return std::nullopt;
  }
  // The keyboard sums up to the length its header gives, not to the end of
  // what it was sent.
  fields.checksum = KeytableChecksum(image.first(fields.length));
  return fields;
}

std::vector<std::string> HeaderDifferences(const HeaderFields& keyboard,
                                           const HeaderFields& expected) {
  std::vector<std::string> differences;
  // Firmware IDs are not compared, so a different one alone gives an empty result.
  if (keyboard.checksum != expected.checksum) differences.push_back("checksum");
  if (keyboard.length != expected.length) differences.push_back("length");
  // Both bytes, as `qdv info` shows the language code: "US (0299h)".
  if (keyboard.language_byte != expected.language_byte ||
      keyboard.serial_byte != expected.serial_byte) {
    // One entry stands for either byte or both, so a changed serial byte is also reported as
    // "language".
    differences.push_back("language");
  }
  return differences;
}

std::string ComparedFieldsText(const HeaderFields& header) {
  // The language name is copied into a temporary string for a terminated pointer; it lives until
  // the full expression ends, after Format has returned.
  return Format("checksum %04Xh, %u bytes, language %s (%02X%02Xh)", header.checksum,
                static_cast<unsigned>(header.length),
                std::string(HeaderLanguageName(header.language_byte)).c_str(),
                header.language_byte, header.serial_byte);
}

}  // namespace qdv
