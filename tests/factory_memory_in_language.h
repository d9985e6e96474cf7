// A keyboard memory for the end-to-end tests that need a keyboard of one
// language: the factory keytable with its language nibble (byte 4, bits
// 4-7: 0 US, 1 GR, 2 FR, 3 UK, 4 SG, 5 SF, 6 IT, 7 SP) set to `language`
// and the checksum the keyboard stores for it, as a download would leave it.
#ifndef QDV_TESTS_FACTORY_MEMORY_IN_LANGUAGE_H_
#define QDV_TESTS_FACTORY_MEMORY_IN_LANGUAGE_H_

#include <stdint.h>

#include "common/keytable_format.h"
#include "vkbd/keyboard_memory.h"

namespace qdv_test {

inline vkbd::MemoryImage FactoryMemoryInLanguage(uint8_t language) {
  vkbd::MemoryImage memory = vkbd::FactoryMemory();
  memory[qdv::kLanguageByteOffset] = static_cast<uint8_t>(language << 4);
  qdv::WriteBigEndian16(memory, qdv::kChecksumOffset, vkbd::MemoryChecksum(memory));
  return memory;
}

}  // namespace qdv_test

#endif  // QDV_TESTS_FACTORY_MEMORY_IN_LANGUAGE_H_
