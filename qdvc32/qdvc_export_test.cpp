// The export qdvc as a caller meets it: the library loaded by name
// ("qdvc32.dll"), the export looked up by name and called on the caller's
// own terms, a thread with a small stack or a process whose memory runs
// out.
//
// This program replaces the global allocation functions so a test can make
// every allocation fail for the length of one call; it is a program of its
// own so no other test runs with them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "common/qdvc32.h"
#include "platform/module.h"
#include "qdvc32/test_util.h"

namespace {

std::atomic<bool> g_allocations_fail{false};

void* Allocate(std::size_t size) {
  if (!g_allocations_fail.load(std::memory_order_relaxed)) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  }
  throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

namespace fs = std::filesystem;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

constexpr char kSource[] = "TYPE VB22\nLANG GR\nA01 \"Hello\"\nA02 +S \"{F1}\"\n";

class QdvcExportTest : public ::testing::Test {
 public:
  int32_t Compile() {
    return qdvc_(Path("keys.qdf").c_str(), nullptr, Path("qdvc.out").c_str(), nullptr);
  }

 protected:
  void SetUp() override {
    std::string error;
    library_ = platform::Module::Load("qdvc32.dll", &error);
    ASSERT_TRUE(library_.ok()) << error;
    qdvc_ = library_.Function<QdvcProc>("qdvc", &error);
    ASSERT_NE(qdvc_, nullptr) << error;
    WriteFile(Path("keys.qdf"), kSource);
  }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  ScratchFolder folder_;
  platform::Module library_;
  QdvcProc qdvc_ = nullptr;
};

// A POS program may call from a worker thread with a small stack; 64 KiB
// is a common size for one. The call runs on a stack of the test's own,
// filled with a pattern beforehand, and the depth it used is read off the
// pattern afterwards: that measures the same in every build, where a
// sanitizer would enlarge a stack asked for by size alone.
TEST_F(QdvcExportTest, CallNeedsLittleOfTheCallersStack) {
  constexpr size_t kSmallThreadStack = 64 * 1024;
  constexpr size_t kMapped = 4 * 1024 * 1024;  // room for any sanitizer's minimum
  constexpr unsigned char kUntouched = 0xA5;
  void* stack = mmap(nullptr, kMapped, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  ASSERT_NE(stack, MAP_FAILED);
  std::memset(stack, kUntouched, kMapped);

  struct Call {
    QdvcExportTest* test;
    int32_t result = 1;
  } call{this};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstack(&attributes, stack, kMapped), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  Call& c = *static_cast<Call*>(argument);
                  c.result = c.test->Compile();
                  return nullptr;
                },
                &call),
            0);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);

  // The stack grows down from the end of the mapping.
  const unsigned char* bytes = static_cast<const unsigned char*>(stack);
  size_t lowest = 0;
  while (lowest < kMapped && bytes[lowest] == kUntouched) ++lowest;
  const size_t used = kMapped - lowest;
  munmap(stack, kMapped);

  EXPECT_EQ(call.result, QDVC_OK) << ReadFile(Path("qdvc.out"));
  EXPECT_EQ(ReadFile(Path("keys.qdv")).substr(0, 4), "Zarn");
  // The thread's own start-up takes a little of it as well.
  EXPECT_LT(used, kSmallThreadStack / 2) << used << " bytes of stack used";
}

TEST_F(QdvcExportTest, MemoryRunningOutIsTheFailureResult) {
  const std::string source = Path("keys.qdf");
  const std::string listing = Path("qdvc.out");
  g_allocations_fail = true;
  const int32_t result = qdvc_(source.c_str(), nullptr, listing.c_str(), nullptr);
  g_allocations_fail = false;
  EXPECT_EQ(result, QDVC_FAILED);
  EXPECT_FALSE(fs::exists(Path("keys.qdv")));
  // The library is whole afterwards: the next call compiles.
  EXPECT_EQ(Compile(), QDVC_OK) << ReadFile(Path("qdvc.out"));
}

}  // namespace
