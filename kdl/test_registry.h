// The test classes of a Qt Test program, registered by the file that
// defines each (KDL_TEST_CLASS), so one program runs many classes: all of
// them, or the one named first on its command line (which is how CTest
// runs each class as a test of its own). The arguments after the name go to
// Qt Test (test function names, -v2, ...).
#ifndef QDV_KDL_TEST_REGISTRY_H_
#define QDV_KDL_TEST_REGISTRY_H_

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kdl_test {

using TestFactory = std::function<std::unique_ptr<QObject>()>;

struct TestClass {
  std::string name;
  TestFactory make;
};

std::vector<TestClass>& TestClasses();

struct TestRegistration {
  TestRegistration(const char* name, TestFactory make) {
    TestClasses().push_back({name, std::move(make)});
  }
};

}  // namespace kdl_test

#define KDL_TEST_CLASS(Class)                                              \
  static const ::kdl_test::TestRegistration kdl_test_registration_##Class( \
      #Class, [] { return std::make_unique<Class>(); })

#endif  // QDV_KDL_TEST_REGISTRY_H_
