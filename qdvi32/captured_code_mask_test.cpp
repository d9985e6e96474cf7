#include "qdvi32/captured_code_mask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qdvi32 {
namespace {

// The log's text of each code of a sequence captured in one operation.
std::vector<std::string> Shown(const std::vector<uint8_t>& codes) {
  CapturedCodeMask mask;
  std::vector<std::string> shown;
  for (uint8_t code : codes) shown.push_back(LoggedCode(code, mask.Hide(code)));
  return shown;
}

using Texts = std::vector<std::string>;

TEST(CapturedCodeMaskTest, RepliesAreShownAndReaderFramesHidden) {
  EXPECT_EQ(Shown({0x0B, 0x04}), (Texts{"0B", "04"}));
  // A track 2 frame (0x63) in the middle of the replies, its end key
  // included; what follows it is shown again.
  EXPECT_EQ(Shown({0x0B, 0x63, 0x05, 0x06, 0x63, 0x04}),
            (Texts{"0B", "--", "--", "--", "--", "04"}));
  // A frame cut by another one's key stays hidden up to that one's end.
  EXPECT_EQ(Shown({0x62, 0x05, 0x65, 0x05, 0x65, 0x02}),
            (Texts{"--", "--", "--", "--", "--", "02"}));
}

TEST(CapturedCodeMaskTest, AWaitWithoutCodeAndTheFormats) {
  CapturedCodeMask mask;
  EXPECT_TRUE(mask.Hide(0x66));
  EXPECT_TRUE(mask.last_hidden());
  mask.Nothing();
  EXPECT_FALSE(mask.last_hidden());
  EXPECT_EQ(LoggedCode(0x05, false, "%X"), "5");
  EXPECT_EQ(LoggedCode(0x05, false), "05");
  EXPECT_EQ(LoggedCode(0x00, false, "%X"), "0");
  EXPECT_EQ(LoggedCode(0xFA, false, "%X"), "FA");
  EXPECT_EQ(LoggedCode(0xFA, false), "FA");
  EXPECT_EQ(LoggedCode(0x07, false, "%3u"), "  7") << "any other format";
  mask.Reset();
  EXPECT_FALSE(mask.Hide(0x05)) << "the frame forgotten";
}

}  // namespace
}  // namespace qdvi32
