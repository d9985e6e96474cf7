#include "qdvc32/assignment_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qdvc32/session_harness.h"

namespace qdvc32 {
namespace {

using testing::SessionHarness;

// Assignment number i of a list of `count`, with a condition of its own:
// value i & 0xFF, mask from the high bits. Inserted in a scrambled order.
AssignmentRecord RecordOf(int i) {
  return {static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(0xFF - (i >> 8)), 0x1B};
}

std::vector<std::string> Bytes(const std::vector<AssignmentView>& views) {
  std::vector<std::string> bytes;
  for (const AssignmentView& v : views) bytes.emplace_back(v.bytes);
  return bytes;
}

// Lists short enough to scan and long ones that keep a set of their
// conditions give the same answers: in search order, replacements in
// place, whatever the order of insertion.
TEST(AssignmentLists, ReadBackInSearchOrderWithReplacementsAtAnyLength) {
  for (int count : {1, 3, 16, 17, 40, 1000}) {
    SCOPED_TRACE(count);
    AssignmentLists lists;
    std::vector<std::string> expected(count);
    for (int n = 0; n < count; ++n) {
      const int i = n * 7919 % count;  // every i once, scrambled
      expected[i] = "k" + std::to_string(i);
      EXPECT_FALSE(lists.Insert(5, Assignment{RecordOf(i), expected[i]}));
    }
    // Replace the first, the middle and the last condition, twice over.
    for (int round = 0; round < 2; ++round) {
      for (int i : {0, count / 2, count - 1}) {
        expected[i] = "r" + std::to_string(round) + "-" + std::to_string(i);
        EXPECT_TRUE(lists.Insert(5, Assignment{RecordOf(i), expected[i]}));
      }
    }
    // Search order: highest mask first, then lowest value.
    std::vector<std::string> in_order;
    for (int high = 255; high >= 0; --high) {
      for (int i = 0; i < count; ++i) {
        if (RecordOf(i).mask == high) in_order.push_back(expected[i]);
      }
    }
    EXPECT_EQ(lists.size(5), static_cast<size_t>(count));
    EXPECT_EQ(Bytes(lists.InSearchOrder(5)), in_order);
    EXPECT_TRUE(lists.empty(4));
  }
}

TEST(AssignmentLists, ALimitGivesTheFirstInSearchOrder) {
  AssignmentLists lists;
  for (int i = 99; i >= 0; --i) lists.Insert(0, Assignment{RecordOf(i * 3), std::to_string(i)});
  const std::vector<std::string> all = Bytes(lists.InSearchOrder(0));
  for (size_t limit : {size_t{0}, size_t{1}, size_t{17}, size_t{99}, size_t{100}, size_t{500}}) {
    SCOPED_TRACE(limit);
    const std::vector<std::string> first = Bytes(lists.InSearchOrder(0, limit));
    EXPECT_EQ(first, std::vector<std::string>(all.begin(), all.begin() + std::min(limit, all.size())));
  }
}

TEST(AssignmentLists, ClearEmptiesEveryList) {
  AssignmentLists lists;
  for (int i = 0; i < 20; ++i) lists.Insert(i % 2, Assignment{RecordOf(i), "x"});
  lists.Clear();
  EXPECT_TRUE(lists.empty(0));
  EXPECT_TRUE(lists.empty(1));
  EXPECT_FALSE(lists.Insert(0, Assignment{RecordOf(0), "y"}));
  EXPECT_EQ(Bytes(lists.InSearchOrder(0)), std::vector<std::string>{"y"});
}

// A key with many records is laid out whole when they all fit, however
// close to the limit, and refused when the last does not.
TEST(AssignmentLists, ALongListIsLaidOutUpToTheSizeLimit) {
  // 50 conditions of the layers L, S, C, A, SL and NL, each sending nothing:
  // records of 6 bytes, the shortest there are.
  auto feed = [](SessionHarness& h) {
    h.Feed("MEMORY 2000");
    const char* layers[] = {"L", "S", "C", "A", "SL", "NL"};
    for (int n = 0; n < 50; ++n) {
      std::string line = "A01 ";
      int rest = n;
      for (const char* layer : layers) {
        const int state = rest % 3;
        rest /= 3;
        if (state != 0) line += (state == 1 ? "+" : "-") + std::string(layer);
      }
      h.Feed(line + " \"\"");
    }
  };
  // A header-only image ends at 317; the last record ends at 317 + 300 and
  // must stay 5 bytes clear of the limit.
  for (const auto& [limit, fits] : {std::pair{317 + 300 + 5, true}, std::pair{317 + 300 + 4, false}}) {
    SCOPED_TRACE(limit);
    SessionHarness h;
    feed(h);
    ASSERT_TRUE(h.Errors().empty());
    ASSERT_EQ(h.List(0).size(), 50u);
    h.session().image.set_size_limit(limit);
    const std::vector<uint8_t> image = h.Image();
    EXPECT_EQ(h.built(), fits);
    if (fits) {
      EXPECT_EQ(image.size(), 317u + 300u);
      EXPECT_EQ(image[317 + 49 * 6], 0);  // the last record links to none
      EXPECT_EQ(image[317 + 49 * 6 + 1], 0);
    }
  }
}

}  // namespace
}  // namespace qdvc32
