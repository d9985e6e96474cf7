// A readable listing of a binary keytable (.qdv): the header fields, the
// configuration blocks and every key with an entry, each decoded into the
// words and letters a keytable source uses.
//
// The decoder trusts nothing in the bytes. It reads only within
// data..data+size, never throws on bad input and always finishes: the block
// chain and every key's record chain are walked with cycle detection, a
// record may belong to one key only, and a record's byte string is searched
// for its end within a bounded distance. Every fault it finds (a short file,
// a wrong signature, a length that disagrees with the size, a link outside
// the file or into the header, a loop) becomes one line of `errors`; the
// text then shows what could still be decoded.
//
// Thread: no state; calls may run concurrently.
#ifndef QDV_CLI_KEYTABLE_DUMP_H_
#define QDV_CLI_KEYTABLE_DUMP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qdv {

struct DumpReport {
  std::string text;                 // the listing, lines ending in '\n'
  std::vector<std::string> errors;  // one message per fault; empty when clean
};

DumpReport DumpKeytable(const uint8_t* data, size_t size);

}  // namespace qdv

#endif  // QDV_CLI_KEYTABLE_DUMP_H_
