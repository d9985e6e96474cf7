// The state of one compilation: the listing, the line being compiled, the
// image and key lists being built, and the settings the statements change.
// Every compilation starts from a fresh session, so nothing of one call
// reaches the next.
#ifndef QDV_QDVC32_COMPILE_SESSION_H_
#define QDV_QDVC32_COMPILE_SESSION_H_

#include "qdvc32/assignment_list.h"
#include "qdvc32/diagnostics.h"
#include "qdvc32/keytable_image.h"
#include "qdvc32/listing.h"
#include "qdvc32/source_reader.h"
#include "qdvc32/text_cursor.h"

namespace qdvc32 {

constexpr AssignmentRecord kInitialDefaultRecord{0x00, 0x80, 0x00};

struct CompileSession : Diagnostics {
  // Lists the error with the current line and counts it.
  void Error(std::string_view message) override {
    listing.ReportError(line_number, line.raw, message);
    ++error_count;
  }

  bool shift_lock() const { return (image.header(qdv::kLanguageByteOffset) & 0x08) != 0; }

  Listing listing;
  SourceLine line;
  TextCursor cursor;  // over the rest of the current line
  int line_number = 0;
  int error_count = 0;

  KeytableImage image;
  AssignmentLists lists;

  int keyboard_type = 1;
  int language = 0;
  bool hex_base = false;
  bool gca = false;   // keys convert as characters unless told otherwise
  bool opos = false;  // the language number is cleared from the image
  bool second_macro_table = false;

  AssignmentRecord default_record = kInitialDefaultRecord;
  AssignmentRecord current_record;
};

}  // namespace qdvc32

#endif  // QDV_QDVC32_COMPILE_SESSION_H_
