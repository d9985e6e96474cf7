// End-to-end tests (filled in next).
#include "tests/keyboard_fixture.h"
