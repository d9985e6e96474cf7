// A library for module_test.cpp, loaded there as "QDVTESTMOD.DLL".
//
// Its counter is an inline static member of an exported class: exactly the
// kind of variable g++ makes a GNU-unique symbol unless -fno-gnu-unique is
// given, and a GNU-unique symbol pins its library in memory. So the counter
// starting from zero again after the last release shows that the library
// really went away.
//
// With QDVTESTMOD_REFUSE set in the environment its start refuses the load
// (RefuseLibraryLoad), with the variable's value as the reason.
#include <stdlib.h>

#include "common/calling_convention.h"
#include "platform/module.h"

struct QDV_EXPORT QdvTestModCounter {
  static inline int value = 0;
};

// Counts the calls since the library was loaded: 1, 2, 3, ...
extern "C" QDV_EXPORT int QDV_STDCALL QdvTestModNext() {
  return ++QdvTestModCounter::value;
}

// An export that is data rather than code. (The extern "C" without braces
// also gives the const array external linkage.)
extern "C" QDV_EXPORT const char QdvTestModName[] = "qdvtestmod";

namespace {

struct Start {
  Start() {
    if (const char* reason = getenv("QDVTESTMOD_REFUSE")) {
      platform::RefuseLibraryLoad(&QdvTestModName, reason);
    }
  }
};
Start start;

}  // namespace
