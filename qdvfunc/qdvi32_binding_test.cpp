#include "qdvfunc/qdvi32_binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qdvfunc {
namespace {

// A stand-in address for each name: the position of its first character in
// one buffer, so every name has its own.
char addresses[kQdvi32FunctionCount];

void* AddressOf(const char* name) {
  for (int i = 0; i < kQdvi32FunctionCount; ++i) {
    if (std::strcmp(name, kQdvi32Names[i]) == 0) return &addresses[i];
  }
  return nullptr;
}

TEST(Qdvi32BindingTest, MissingNameAnswersItsNumberAndBindsNothing) {
  for (int missing = 1; missing <= kQdvi32FunctionCount; ++missing) {
    const std::string absent = kQdvi32Names[missing - 1];
    Qdvi32Functions out;
    EXPECT_EQ(missing, BindQdvi32Functions(
                           [&](const char* name) {
                             return absent == name ? nullptr : AddressOf(name);
                           },
                           &out))
        << absent;
    EXPECT_EQ(nullptr, out.vdd_sendbyte);
    EXPECT_EQ(nullptr, out.qdv_snd_interface);
  }
}

TEST(Qdvi32BindingTest, EachSlotGetsTheFunctionOfItsName) {
  Qdvi32Functions f;
  ASSERT_EQ(0, BindQdvi32Functions(&AddressOf, &f));
  auto at = [](const char* name) { return AddressOf(name); };
  EXPECT_EQ(at("vdd_sendbyte"), reinterpret_cast<void*>(f.vdd_sendbyte));
  EXPECT_EQ(at("vdd_kbd_capture"), reinterpret_cast<void*>(f.vdd_kbd_capture));
  EXPECT_EQ(at("vdd_EF_available"),
            reinterpret_cast<void*>(f.vdd_EF_available));
  EXPECT_EQ(at("vdd_kbd_clr"), reinterpret_cast<void*>(f.vdd_kbd_clr));
  EXPECT_EQ(at("vdd_kbd_release"), reinterpret_cast<void*>(f.vdd_kbd_release));
  EXPECT_EQ(at("vdd_EF_get"), reinterpret_cast<void*>(f.vdd_EF_get));
  EXPECT_EQ(at("qdv_download"), reinterpret_cast<void*>(f.qdv_download));
  EXPECT_EQ(at("qdv_upload"), reinterpret_cast<void*>(f.qdv_upload));
  EXPECT_EQ(at("qdv_set_interface"),
            reinterpret_cast<void*>(f.qdv_set_interface));
  EXPECT_EQ(at("qdv_get_interface"),
            reinterpret_cast<void*>(f.qdv_get_interface));
  EXPECT_EQ(at("qdv_chk_interface"),
            reinterpret_cast<void*>(f.qdv_chk_interface));
  EXPECT_EQ(at("qdv_snd_interface"),
            reinterpret_cast<void*>(f.qdv_snd_interface));
}

}  // namespace
}  // namespace qdvfunc
