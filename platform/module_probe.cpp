// A program for module_test.cpp: loads the library named by its argument
// through platform::Module and prints the path it was found at, or the error.
// The test copies it into folders of its own to see which file the search
// order picks. Exit status: 0 loaded, 1 not loaded, 2 bad usage.
#include <cstdio>
#include <string>

#include "platform/module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  std::string error;
  platform::Module module = platform::Module::Load(argv[1], &error);
  if (!module.ok()) {
    std::printf("%s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", module.path().c_str());
  return 0;
}
