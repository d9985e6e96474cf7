# qdv_version_record(): gives a program or library its version record, the
# Linux counterpart of a Windows version resource (format and reader:
# platform/version.h).
#
#   qdv_version_record(<target>
#       DESCRIPTION <text>            "FileDescription"
#       ORIGINAL_FILENAME <name>      "OriginalFilename", e.g. "qdvc32.dll"
#       [INTERNAL_NAME <name>]        default: ORIGINAL_FILENAME less extension
#       [LANGUAGE <hex4>]             default: 0407 (German)
#       [CODEPAGE <hex4>]             default: 04E4 (the USB library: 04B0)
#       [FILE_VERSION <version>]      default: ${QDV_FILE_VERSION}
#       [PRODUCT_VERSION <version>]   default: the file version
#       [PRODUCT_NAME <text>]         default: "QDV keyboard tool set"
#       [STRINGS <name> <value>...])  further strings, e.g. CompanyName
#
# Writes <target>_version_record.cpp into the current binary folder and adds
# it to the target. The file is rewritten only when the record changes, so an
# unchanged configuration rebuilds nothing. A target gets one record.
include_guard(GLOBAL)

# Appends the entry "name=value" to the variable |out_var| as one line of a
# C++ string literal. Values are taken as they are, so a value may hold quotes,
# backslashes or ';'.
function(_qdv_record_line out_var name value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  string(REPLACE "\r" "\\r" value "${value}")
  string(REPLACE "\t" "\\t" value "${value}")
  set(${out_var} "${${out_var}}    \"${name}=${value}\\0\"\n" PARENT_SCOPE)
endfunction()

function(qdv_version_record target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG ""
    "DESCRIPTION;ORIGINAL_FILENAME;INTERNAL_NAME;LANGUAGE;CODEPAGE;FILE_VERSION;PRODUCT_VERSION;PRODUCT_NAME"
    "STRINGS")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qdv_version_record(${target}): unknown arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "qdv_version_record: no target ${target}")
  endif()
  get_target_property(already ${target} QDV_VERSION_RECORD)
  if(already)
    message(FATAL_ERROR "qdv_version_record(${target}): the target has a record already")
  endif()
  foreach(required DESCRIPTION ORIGINAL_FILENAME)
    if(NOT DEFINED ARG_${required})
      message(FATAL_ERROR "qdv_version_record(${target}): ${required} is required")
    endif()
  endforeach()

  if(NOT DEFINED ARG_LANGUAGE)
    set(ARG_LANGUAGE 0407)
  endif()
  if(NOT DEFINED ARG_CODEPAGE)
    set(ARG_CODEPAGE 04E4)
  endif()
  foreach(hex LANGUAGE CODEPAGE)
    if(NOT ARG_${hex} MATCHES "^[0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f][0-9A-Fa-f]$")
      message(FATAL_ERROR "qdv_version_record(${target}): ${hex} must be 4 hex digits, not \"${ARG_${hex}}\"")
    endif()
    string(TOUPPER "${ARG_${hex}}" ARG_${hex})
  endforeach()
  if(NOT DEFINED ARG_FILE_VERSION)
    if(NOT DEFINED QDV_FILE_VERSION)
      message(FATAL_ERROR "qdv_version_record(${target}): no FILE_VERSION and no QDV_FILE_VERSION")
    endif()
    set(ARG_FILE_VERSION "${QDV_FILE_VERSION}")
  endif()
  if(NOT DEFINED ARG_PRODUCT_VERSION)
    set(ARG_PRODUCT_VERSION "${ARG_FILE_VERSION}")
  endif()
  if(NOT DEFINED ARG_PRODUCT_NAME)
    set(ARG_PRODUCT_NAME "QDV keyboard tool set")
  endif()
  if(NOT DEFINED ARG_INTERNAL_NAME)
    string(REGEX REPLACE "\\.[^.]*$" "" ARG_INTERNAL_NAME "${ARG_ORIGINAL_FILENAME}")
  endif()

  set(body "    \"QDV-VERSION-1\\0\"\n    \"Translation=${ARG_LANGUAGE}${ARG_CODEPAGE}\\0\"\n")
  _qdv_record_line(body FileVersion "${ARG_FILE_VERSION}")
  _qdv_record_line(body ProductVersion "${ARG_PRODUCT_VERSION}")
  _qdv_record_line(body FileDescription "${ARG_DESCRIPTION}")
  _qdv_record_line(body OriginalFilename "${ARG_ORIGINAL_FILENAME}")
  _qdv_record_line(body InternalName "${ARG_INTERNAL_NAME}")
  _qdv_record_line(body ProductName "${ARG_PRODUCT_NAME}")
  list(LENGTH ARG_STRINGS extra_count)
  math(EXPR odd "${extra_count} % 2")
  if(odd)
    message(FATAL_ERROR "qdv_version_record(${target}): STRINGS takes name/value pairs")
  endif()
  while(ARG_STRINGS)
    list(POP_FRONT ARG_STRINGS name value)
    if(name STREQUAL "" OR name MATCHES "=" OR name STREQUAL "Translation")
      message(FATAL_ERROR "qdv_version_record(${target}): bad string name \"${name}\"")
    endif()
    _qdv_record_line(body "${name}" "${value}")
  endwhile()

  set(source "${CMAKE_CURRENT_BINARY_DIR}/${target}_version_record.cpp")
  set(content
"// Version record of ${target}, written by qdv_version_record()
// (cmake/version_record.cmake); the format is described in platform/version.h.
// Change the CMake call, not this file.

// retain keeps the record even when the linker drops unused sections.
#if defined(__has_attribute)
#if __has_attribute(retain)
#define QDV_VERSION_RECORD_RETAIN __attribute__((retain))
#endif
#endif
#ifndef QDV_VERSION_RECORD_RETAIN
#define QDV_VERSION_RECORD_RETAIN
#endif

// Nothing refers to the record: used keeps the compiler from dropping it. The
// literal's own closing NUL is the empty string that ends the record.
__attribute__((section(\".qdv_version\"), used)) QDV_VERSION_RECORD_RETAIN
static const char kQdvVersionRecord[] =
${body};
")
  set(old_content "")
  if(EXISTS "${source}")
    file(READ "${source}" old_content)
  endif()
  if(NOT old_content STREQUAL content)
    file(WRITE "${source}" "${content}")
  endif()
  target_sources(${target} PRIVATE "${source}")
  set_target_properties(${target} PROPERTIES QDV_VERSION_RECORD "${source}")
endfunction()
