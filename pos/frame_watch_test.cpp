#include "pos/frame_watch.h"

#include <gtest/gtest.h>

namespace qdvpos {
namespace {

// The hook's flags word of a key press of `scancode` with `flags` (bits
// 24-31: 0x01 extended, 0x20 Alt, 0x80 release).
uint32_t Key(uint8_t scancode, uint8_t flags = 0) {
  return (static_cast<uint32_t>(flags) << 24) | (static_cast<uint32_t>(scancode) << 16) | 1u;
}

using Change = FrameWatch::Change;

TEST(FrameWatchTest, TheSameFrameKeyOpensAndCloses) {
  FrameWatch watch;
  FrameWatch::Step step = watch.OnKeystroke(Key(0x65), false);
  EXPECT_EQ(step.change, Change::kOpened);
  EXPECT_EQ(step.type, 4);
  EXPECT_EQ(watch.OnKeystroke(Key(0x02), false).change, Change::kNone);
  EXPECT_EQ(watch.OnKeystroke(Key(0x65, 0x80), false).change, Change::kNone)
      << "a release is no frame key";
  step = watch.OnKeystroke(Key(0x65), false);
  EXPECT_EQ(step.change, Change::kClosed);
  EXPECT_EQ(watch.open_type(), 0);
}

TEST(FrameWatchTest, AnotherFrameKeyCutsTheOpenFrame) {
  FrameWatch watch;
  watch.OnKeystroke(Key(0x62), false);
  const FrameWatch::Step step = watch.OnKeystroke(Key(0x65), false);
  EXPECT_EQ(step.change, Change::kCut);
  EXPECT_EQ(step.cut_type, 1);
  EXPECT_EQ(step.type, 4);
  EXPECT_EQ(watch.open_type(), 4);
}

// As the device service library counts them: no frame key when extended,
// with Alt, or while a raw capture stores every scancode.
TEST(FrameWatchTest, WhatIsNoFrameKey) {
  FrameWatch watch;
  EXPECT_EQ(watch.OnKeystroke(Key(0x62, 0x01), false).change, Change::kNone);
  EXPECT_EQ(watch.OnKeystroke(Key(0x62, 0x20), false).change, Change::kNone);
  EXPECT_EQ(watch.OnKeystroke(Key(0x62), true).change, Change::kNone);
  EXPECT_EQ(watch.OnKeystroke(Key(0x61), false).change, Change::kNone);
  EXPECT_EQ(watch.OnKeystroke(Key(0x68), false).change, Change::kNone);
  EXPECT_EQ(watch.open_type(), 0);
  EXPECT_EQ(FrameKeyType(Key(0x67)), 6);
}

}  // namespace
}  // namespace qdvpos
