/*
 * Fills the settings record and two texts by walking tables of reads. ReadKdlSettings runs the
 * fixed table once and the sectional table once for each optional section found; Apply handles one
 * row, storing its value before the next row is looked at. Since a row may fall back on what
 * earlier rows stored, the order of rows and sections is part of the result.
 */
#include "kdl/kdl_settings.h"

#include <iterator>

namespace kdl {
namespace {

enum class Field { kUpload, kAutoload, kFile, kInterface, kRefreshMemory, kRefreshValue };

enum class Fallback {
  kZero,     // 0
  kCurrent,  // what the field holds at this read
  k255,      // 255
};

// One row of a table. The fallback counts for integer fields alone; Apply gives a text its present
// content as the default whatever the row says.
struct Read {
  const char* section;  // null: the section of the optional group
  const char* key;
  Field field;
  Fallback fallback;
};

// The reads that always run, in this order.
constexpr Read kFirstReads[] = {
    {"UPLOAD", "UPLOAD", Field::kUpload, Fallback::kZero},
    {"AUTOLOAD", "AUTOLOAD", Field::kAutoload, Fallback::kZero},
    {"FILE", "FILE", Field::kFile, Fallback::kCurrent},
    {"INTERFACE", "INTERFACE", Field::kInterface, Fallback::kCurrent},
};
static_assert(std::size(kFirstReads) == 4);

// The reads of each optional section that holds a key; UPLOAD keeps its
// upper-case spelling there, the others are mixed case.
constexpr Read kSectionReads[] = {
    {nullptr, "UPLOAD", Field::kUpload, Fallback::kZero},
    {nullptr, "Autoload", Field::kAutoload, Fallback::kCurrent},
    {nullptr, "File", Field::kFile, Fallback::kCurrent},
    {nullptr, "Interface", Field::kInterface, Fallback::kCurrent},
    {nullptr, "RefreshMemory", Field::kRefreshMemory, Fallback::kZero},
    {nullptr, "RefreshValue", Field::kRefreshValue, Fallback::k255},
};
static_assert(std::size(kSectionReads) == 6);

// Read in this order; the later section's values win.
constexpr const char* kOptionalSections[] = {"Version3", "KDL"};
static_assert(std::size(kOptionalSections) == 2);

// Borrowed pointers to the caller's objects, used without a null check, so all three must be set.
struct Targets {
  KdlSettings* settings;
  std::string* file_text;
  std::string* interface_text;
};

// The two texts have no integer value and would give 0, but Apply returns before it asks for them.
int32_t CurrentInteger(const Targets& t, Field field) {
  switch (field) {
    case Field::kUpload:
      return t.settings->upload;
    case Field::kAutoload:
      return t.settings->autoload;
    case Field::kRefreshMemory:
      return t.settings->refresh_memory;
    case Field::kRefreshValue:
      return t.settings->refresh_value;
    case Field::kFile:
    case Field::kInterface:
      break;
  }
  return 0;
}

int32_t IntegerFallback(const Targets& t, const Read& read) {
  switch (read.fallback) {
    case Fallback::kZero:
      return 0;
    case Fallback::k255:
      return 255;
    case Fallback::kCurrent:
      break;
  }
  return CurrentInteger(t, read.field);
}

void Apply(const platform::Profile& ini, const char* section, const Read& read, const Targets& t) {
  switch (read.field) {
    case Field::kFile:
      *t.file_text = ini.ReadString(section, read.key, *t.file_text);
      return;
    case Field::kInterface:
      *t.interface_text = ini.ReadString(section, read.key, *t.interface_text);
      return;
    default:
      break;
  }
  // The fallback is worked out just before the read. After [AUTOLOAD] AUTOLOAD=1, a [KDL] without
  // Autoload stores 1 again, while its missing UPLOAD stores 0.
  const int32_t value = ini.ReadInteger(section, read.key, IntegerFallback(t, read));
  switch (read.field) {
    case Field::kUpload:
      t.settings->upload = value;
      break;
    case Field::kAutoload:
      t.settings->autoload = value;
      break;
    case Field::kRefreshMemory:
      t.settings->refresh_memory = value;
      break;
    case Field::kRefreshValue:
      // Going through uint32_t keeps the mask well defined for negative values: -2 becomes
      // 0xFFFFFFFE and leaves 0xFE, 254.
      t.settings->refresh_value = static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFF);
      break;
    case Field::kFile:
    case Field::kInterface:
      break;
  }
}

}  // namespace

void ReadKdlSettings(const platform::Profile& ini, KdlSettings* settings, std::string* file_text,
                     std::string* interface_text) {
  const Targets targets{settings, file_text, interface_text};
  for (const Read& read : kFirstReads) Apply(ini, read.section, read, targets);
  for (const char* section : kOptionalSections) {
    // A skipped section changes nothing, but one that is present also resets what it does not
    // mention: a [KDL] with just File= sets upload and refresh_memory to 0 and refresh_value to
    // 255.
    if (!ini.SectionExists(section)) continue;
    // The rows hold a null section, so the name has to come from the outer loop.
    for (const Read& read : kSectionReads) Apply(ini, section, read, targets);
  }
}

}  // namespace kdl
