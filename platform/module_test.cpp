#include "platform/module.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// The exports of libqdvtestmod.so (module_test_library.cpp).
constexpr char kTestModule[] = "QDVTESTMOD.DLL";
using NextProc = int(QDV_STDCALL*)();

std::string BinFolder() { return fs::path(ProgramPath()).parent_path(); }

TEST(LibraryFileNameTest, MapsWindowsNamesToLinuxFileNames) {
  struct Case {
    const char* windows_name;
    const char* file_name;
  };
  const Case kCases[] = {
      {"qdvc32.dll", "libqdvc32.so"},
      {"QDVFUNC.DLL", "libqdvfunc.so"},
      {"QDVUSB.DLL", "libqdvusb.so"},
      {"QdvI32.Dll", "libqdvi32.so"},
      {"qdvc32", "libqdvc32.so"},    // LoadLibrary supplies ".dll" itself
      {"Q.DLL.dll", "libq.dll.so"},  // only the last ".dll" goes
      {"libqdvplatform.so", "libqdvplatform.so"},
      {"libm.so.6", "libm.so.6"},
      {"libX.so.1.2", "libX.so.1.2"},
      {"sub/QDVC32.DLL", "sub/QDVC32.DLL"},  // a path stays as it is
      {"/opt/qdv/libqdvc32.so", "/opt/qdv/libqdvc32.so"},
      {".DLL", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.file_name, LibraryFileName(c.windows_name)) << c.windows_name;
  }
}

TEST(ModuleTest, LoadsByWindowsNameFromTheProgramFolder) {
  std::string error;
  Module module = Module::Load("qdvTestMod.dll", &error);
  ASSERT_TRUE(module.ok()) << error;
  EXPECT_EQ(BinFolder() + "/libqdvtestmod.so", module.path());

  auto next = module.Function<NextProc>("QdvTestModNext", &error);
  ASSERT_NE(nullptr, next) << error;
  EXPECT_EQ(1, next());
  auto name = static_cast<const char*>(module.Symbol("QdvTestModName"));
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ("qdvtestmod", name);
}

// Each Module is one reference; the library lives until the last one goes,
// and a load after that starts from the library's initial state.
TEST(ModuleTest, LastReleaseUnloadsSoAReloadStartsFresh) {
  Module first = Module::Load(kTestModule);
  ASSERT_TRUE(first.ok());
  auto next = first.Function<NextProc>("QdvTestModNext");
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(1, next());
  EXPECT_EQ(2, next());

  Module second = Module::Load(kTestModule);
  ASSERT_TRUE(second.ok());
  first.Release();
  EXPECT_FALSE(first.ok());
  EXPECT_EQ("", first.path());
  EXPECT_EQ(3, second.Function<NextProc>("QdvTestModNext")());

  Module moved = std::move(second);
  EXPECT_FALSE(second.ok());
  EXPECT_EQ(4, moved.Function<NextProc>("QdvTestModNext")());
  const void* code = reinterpret_cast<const void*>(next);
  EXPECT_EQ(BinFolder() + "/libqdvtestmod.so", ModulePathOf(code));

  moved = Module();  // assigning over a module releases it
  EXPECT_EQ("", ModulePathOf(code)) << "still mapped after the last release";

  Module again = Module::Load(kTestModule);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(1, again.Function<NextProc>("QdvTestModNext")());
}

// A library whose start refuses the load is taken out again: the load
// fails with the reason, and the next load starts the library afresh.
TEST(ModuleTest, ALibraryThatRefusesToStartFailsItsLoad) {
  ASSERT_EQ(0, setenv("QDVTESTMOD_REFUSE", "no service configured", 1));
  std::string error;
  Module refused = Module::Load(kTestModule, &error);
  unsetenv("QDVTESTMOD_REFUSE");
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(std::string::npos,
            error.find("its initialisation failed: " + BinFolder() +
                       "/libqdvtestmod.so: no service configured"))
      << error;

  std::ifstream maps("/proc/self/maps");
  const std::string mapped(std::istreambuf_iterator<char>(maps), {});
  EXPECT_EQ(std::string::npos, mapped.find("libqdvtestmod.so"))
      << "the refused library is still mapped";

  Module module = Module::Load(kTestModule, &error);
  ASSERT_TRUE(module.ok()) << error;
  auto next = module.Function<NextProc>("QdvTestModNext");
  ASSERT_NE(nullptr, next);
  EXPECT_EQ(1, next());
}

TEST(ModuleTest, MissingLibraryIsAnErrorThatNamesIt) {
  std::string error;
  Module module = Module::Load("NOSUCH.DLL", &error);
  EXPECT_FALSE(module.ok());
  EXPECT_EQ("", module.path());
  EXPECT_NE(std::string::npos, error.find("NOSUCH.DLL")) << error;
  EXPECT_NE(std::string::npos, error.find("libnosuch.so")) << error;
  EXPECT_EQ(nullptr, module.Symbol("QdvTestModNext", &error));

  EXPECT_FALSE(Module::Load("").ok());
  EXPECT_FALSE(Module::Load(BinFolder() + "/NOSUCH.DLL").ok());
}

TEST(ModuleTest, MissingExportIsAnErrorThatNamesIt) {
  Module module = Module::Load(kTestModule);
  ASSERT_TRUE(module.ok());
  std::string error;
  EXPECT_EQ(nullptr, module.Function<NextProc>("QdvTestModNope", &error));
  EXPECT_NE(std::string::npos, error.find("QdvTestModNope")) << error;
  EXPECT_EQ(nullptr, module.Symbol(nullptr));
}

// dlsym would also find symbols of the library's dependencies;
// GetProcAddress only finds the library's own exports.
TEST(ModuleTest, ExportsOfDependenciesAreNotTheLibrarysOwn) {
  Module module = Module::Load(kTestModule);
  ASSERT_TRUE(module.ok());
  EXPECT_EQ(nullptr, module.Symbol("malloc"));

  Module libc = Module::Load("libc.so.6");
  ASSERT_TRUE(libc.ok());
  EXPECT_NE(nullptr, libc.Symbol("malloc"));
}

TEST(ModuleTest, FallsBackToTheDynamicLinkerPath) {
  std::string error;
  Module libm = Module::Load("libm.so.6", &error);
  ASSERT_TRUE(libm.ok()) << error;
  EXPECT_EQ('/', libm.path().front());
  EXPECT_EQ("libm.so.6", fs::path(libm.path()).filename());
  EXPECT_NE(BinFolder(), fs::path(libm.path()).parent_path());
  EXPECT_EQ(libm.path(), ModulePathOf(libm.Symbol("cos")));
}

TEST(ModuleTest, ModulePathOfFindsTheProgramAndItsLibraries) {
  int on_the_stack = 0;
  std::vector<int> heap(4);
  EXPECT_EQ(ProgramPath(),
            ModulePathOf(reinterpret_cast<const void*>(&BinFolder)));
  EXPECT_EQ(BinFolder() + "/libqdvplatform.so",
            ModulePathOf(reinterpret_cast<const void*>(&ModulePathOf)));
  EXPECT_EQ("", ModulePathOf(&on_the_stack));
  EXPECT_EQ("", ModulePathOf(heap.data()));
  EXPECT_EQ("", ModulePathOf(nullptr));
}

// The search order needs a program that is not beside libqdvplatform.so, so
// these tests lay out folders of their own and run a copy of module_probe:
//   root/prog/module_probe       the program
//   root/lib/libqdvplatform.so   found by the program's RPATH $ORIGIN/../lib
//   root/other/                  given to the program as LD_LIBRARY_PATH
// and place copies of libqdvtestmod.so in some of them.
class SearchOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "qdvmodule-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    root_ = pattern;
    for (const char* folder : {"prog", "lib", "other"}) {
      fs::create_directory(root_ / folder);
    }
    fs::copy_file(fs::path(BinFolder()) / "module_probe",
                  root_ / "prog/module_probe");
    fs::copy_file(fs::path(BinFolder()) / "libqdvplatform.so",
                  root_ / "lib/libqdvplatform.so");
  }

  void TearDown() override { fs::remove_all(root_); }

  void PlaceTestModule(const char* folder) {
    fs::copy_file(fs::path(BinFolder()) / "libqdvtestmod.so",
                  root_ / folder / "libqdvtestmod.so");
  }

  // Runs the probe on |name|; returns what it printed, and its exit status.
  std::string Probe(const std::string& name, int* status) {
    std::string command = "LD_LIBRARY_PATH='" + (root_ / "other").string() +
                          "' '" + (root_ / "prog/module_probe").string() +
                          "' '" + name + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "popen failed";
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    int wait_status = pclose(pipe);
    *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }

  std::string In(const char* folder) {
    return (root_ / folder / "libqdvtestmod.so").string();
  }

  fs::path root_;
};

TEST_F(SearchOrderTest, ProgramFolderBeforePlatformFolderBeforeLinkerPath) {
  int status = -1;
  PlaceTestModule("other");
  EXPECT_EQ(In("other"), Probe(kTestModule, &status));
  EXPECT_EQ(0, status);

  PlaceTestModule("lib");
  EXPECT_EQ(In("lib"), Probe(kTestModule, &status));
  EXPECT_EQ(0, status);

  PlaceTestModule("prog");
  EXPECT_EQ(In("prog"), Probe(kTestModule, &status));
  EXPECT_EQ(0, status);

  // A path is taken as it is, whatever the folders hold.
  EXPECT_EQ(In("other"), Probe(In("other"), &status));
  EXPECT_EQ(0, status);
}

TEST_F(SearchOrderTest, NotFoundAnywhereIsAnError) {
  int status = -1;
  std::string output = Probe(kTestModule, &status);
  EXPECT_EQ(1, status);
  EXPECT_NE(std::string::npos, output.find(kTestModule)) << output;
}

}  // namespace
}  // namespace platform
