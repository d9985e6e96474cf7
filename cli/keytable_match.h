// Whether the keyboard already holds a keytable file, as `qdv download
// --if-changed` decides it from the keyboard's header record alone, before
// a block is sent.
//
// A download writes the file's bytes 4 to its end into the keyboard's
// memory at the same addresses, so the header record then holds the file's
// language byte, serial byte and keytable length (bytes 4-7) as they are;
// last the keyboard sums its memory from address 4 up to that keytable
// length, 16 bits wide, and stores the sum at addresses 2-3. Those six
// bytes of a file are known before anything is sent. A keyboard whose
// header holds the same six bytes is taken to hold the file.
//
// What the comparison cannot tell apart: two keytables of one length,
// language byte and serial byte whose bytes sum alike modulo 65536. That
// is every reordering of the same bytes (two keys' assignments swapped),
// and every pair of changes that cancel in the sum (one byte one higher,
// another one lower). A download without --if-changed, or an upload
// compared with the file, tells those apart.
//
// Pure functions.
#ifndef QDV_CLI_KEYTABLE_MATCH_H_
#define QDV_CLI_KEYTABLE_MATCH_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/keytable_format.h"

namespace qdv {

// Whether a download sends `image` at all: it is at least as long as the
// shortest keytable and begins with the signature. The library refuses
// any other file.
bool IsSentByADownload(std::span<const uint8_t> image);

// The header fields a download of `image` leaves in the keyboard (all but
// the firmware ID, which is the keyboard's own). Empty, with `why` set, when
// the file does not tell: it is no keytable a download sends (shorter than
// the shortest keytable, or without the signature), or its length field
// reaches beyond the file, so the keyboard's sum would take in memory the
// file does not hold.
std::optional<HeaderFields> HeaderAfterDownload(std::span<const uint8_t> image,
                                                std::string* why);

// The names of the compared fields ("checksum", "length", "language") in
// which the keyboard's header differs from `expected`, in that order;
// empty when the keyboard holds the keytable.
std::vector<std::string> HeaderDifferences(const HeaderFields& keyboard,
                                           const HeaderFields& expected);

// "checksum 1AD6h, 2359 bytes, language US (0299h)": the compared fields
// of a header, for a line of qdv.
std::string ComparedFieldsText(const HeaderFields& header);

}  // namespace qdv

#endif  // QDV_CLI_KEYTABLE_MATCH_H_
