// main() of the Qt Test programs: see test_registry.h. Without a display
// the tests run on Qt's offscreen platform, as `make test` runs them, with
// a runtime folder of their own.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "kdl/test_registry.h"

namespace kdl_test {

std::vector<TestClass>& TestClasses() {
  static std::vector<TestClass> classes;
  return classes;
}

}  // namespace kdl_test

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt wants a private runtime folder; without one it makes a fixed one in /tmp.
  QTemporaryDir runtime;
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtime.isValid()) {
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  }
  QApplication application(argc, argv);
  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  // Qt Test sees the program name and the arguments after the class name.
  std::vector<char*> qt_args = {argv[0]};
  for (int i = only != nullptr ? 2 : 1; i < argc; ++i) qt_args.push_back(argv[i]);
  int failures = 0;
  bool ran = false;
  for (const kdl_test::TestClass& test : kdl_test::TestClasses()) {
    if (only != nullptr && test.name != only) continue;
    ran = true;
    std::unique_ptr<QObject> object = test.make();
    failures += QTest::qExec(object.get(), static_cast<int>(qt_args.size()), qt_args.data());
  }
  if (!ran) {
    std::fprintf(stderr, "no test class named %s\n", only);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
