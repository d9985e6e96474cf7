#include "platform/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace platform {
namespace {

TEST(ParseProfileIntegerTest, Table) {
  struct Case {
    const char* text;
    std::optional<int32_t> expected;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"+12", 12},
      {"-1", -1},
      {"  7", 7},
      {"\t7", 7},
      {"010", 10},
      {"00000000000000000012", 12},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0x10", 16},
      {"0X1f", 31},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"-0x10", -16},
      {"0xFFFFFFFF", -1},
      {"0x80000000", INT32_MIN},
      {"0x0000000010", 16},
      // Not integers: the caller's default.
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"0x100000000", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"- 5", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"0x1G", std::nullopt},
      {"12abc", std::nullopt},
      {"12 ", std::nullopt},
      {"1 2", std::nullopt},
      {"abc", std::nullopt},
      {"1e3", std::nullopt},
      {"3.0", std::nullopt},
      {"--1", std::nullopt},
      {"$-1", std::nullopt},
      {"x10", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseProfileInteger(c.text), c.expected) << '"' << c.text << '"';
  }
}

// Writes profile files into a scratch folder of the test's own.
class ProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/profile_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Profile Write(const std::string& text, const char* name = "kdl.ini") {
    std::filesystem::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return Profile(path.string());
  }

  std::filesystem::path dir_;
};

TEST_F(ProfileTest, ReadStringTable) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"[FILE]\nFILE=keys.qdv\n", "FILE", "FILE", "keys.qdv"},
      {"[file]\nfile=keys.qdv\n", "FILE", "File", "keys.qdv"},
      {"  [ KDL ]  \n  Interface  =  COM2  \n", "kdl", "interface", "COM2"},
      {"[KDL]\r\nFile=a.qdv\r\n", "KDL", "File", "a.qdv"},
      {"\xEF\xBB\xBF[KDL]\nFile=a.qdv\n", "KDL", "File", "a.qdv"},
      {"[KDL]\nFile=\"C:\\my keys.qdv\"\n", "KDL", "File", "C:\\my keys.qdv"},
      {"[KDL]\nFile=' x '\n", "KDL", "File", " x "},
      {"[KDL]\nFile=\"x'\n", "KDL", "File", "\"x'"},
      {"[KDL]\nFile=\"\n", "KDL", "File", "\""},
      {"[KDL]\nFile=a\"b\"\n", "KDL", "File", "a\"b\""},
      {"[KDL]\nFile=a=b;c\n", "KDL", "File", "a=b;c"},
      {"[KDL]\nFile=\n", "KDL", "File", ""},
      {"[KDL]\nFile=first\nFILE=second\n", "KDL", "File", "first"},
      {"[KDL]\nA=1\n[X]\n[kdl]\nFile=later\n", "KDL", "File", "later"},
      {"[KDL] trailing words\nFile=x\n", "KDL", "File", "x"},
      {"[KDL]\n[broken\nFile=x\n", "KDL", "File", "x"},
      // Keys the reader does not see: the default comes back.
      {"File=x\n[KDL]\n", "KDL", "File", "default"},
      {"[KDL]\n;File=x\n", "KDL", "File", "default"},
      {"[KDL]\nFile\n", "KDL", "File", "default"},
      {"[Other]\nFile=x\n", "KDL", "File", "default"},
      {"[KDL]\nFiles=x\n", "KDL", "File", "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Write(c.text).ReadString(c.section, c.key, "default"),
              c.expected);
  }
}

TEST_F(ProfileTest, ReadIntegerTakesDefaultsWhereTheValueIsNoInteger) {
  Profile ini = Write(
      "[Version3]\nRefreshValue=0x10\nUPLOAD=1\nRefreshMemory=$1FFF\n"
      "Autoload=yes\nFile=\"-1\"\nInterface=\n");
  EXPECT_EQ(ini.ReadInteger("Version3", "RefreshValue", 255), 16);
  EXPECT_EQ(ini.ReadInteger("version3", "upload", 0), 1);
  EXPECT_EQ(ini.ReadInteger("Version3", "RefreshMemory", 0), 0x1FFF);
  EXPECT_EQ(ini.ReadInteger("Version3", "File", 7), -1);
  EXPECT_EQ(ini.ReadInteger("Version3", "Autoload", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Version3", "Interface", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Version3", "Missing", 7), 7);
  EXPECT_EQ(ini.ReadInteger("KDL", "UPLOAD", 7), 7);
}

TEST_F(ProfileTest, MissingOrUnreadableFileGivesDefaults) {
  std::filesystem::create_directory(dir_ / "folder.ini");
  for (const char* name : {"missing.ini", "folder.ini", "no/such/dir.ini"}) {
    SCOPED_TRACE(name);
    Profile ini((dir_ / name).string());
    EXPECT_EQ(ini.ReadInteger("UPLOAD", "UPLOAD", 3), 3);
    EXPECT_EQ(ini.ReadString("FILE", "FILE", "test.qdv"), "test.qdv");
    EXPECT_FALSE(ini.SectionExists("KDL"));
  }
}

TEST_F(ProfileTest, SectionExistsOnlyWhenItHoldsAKey) {
  Profile ini = Write(
      "[Empty]\n"
      "[Remarks]\n; a=1\nno equals sign\n=no name\n"
      "[Version3]\nA=\n"
      "[KDL]\n");
  EXPECT_FALSE(ini.SectionExists("Empty"));
  EXPECT_FALSE(ini.SectionExists("Remarks"));
  EXPECT_TRUE(ini.SectionExists("Version3"));
  EXPECT_TRUE(ini.SectionExists("VERSION3"));
  EXPECT_FALSE(ini.SectionExists("KDL"));
  EXPECT_FALSE(ini.SectionExists("Absent"));
}

TEST_F(ProfileTest, LongTextIsCutAt2047) {
  std::string exact(Profile::kMaxStringLength, 'a');
  std::string longer = std::string(Profile::kMaxStringLength, 'b') + "tail";
  Profile ini = Write("[KDL]\nExact=" + exact + "\nLong=" + longer +
                      "\nQuoted=\"" + longer + "\"\n");
  EXPECT_EQ(ini.ReadString("KDL", "Exact", ""), exact);
  EXPECT_EQ(ini.ReadString("KDL", "Long", ""), longer.substr(0, 2047));
  EXPECT_EQ(ini.ReadString("KDL", "Quoted", ""), longer.substr(0, 2047));
  EXPECT_EQ(ini.ReadString("KDL", "Missing", longer), longer.substr(0, 2047));
}

TEST_F(ProfileTest, DefaultLosesTrailingBlanks) {
  Profile ini = Write("[KDL]\n");
  EXPECT_EQ(ini.ReadString("KDL", "Interface", " AT / PS2 \t "), " AT / PS2");
}

TEST_F(ProfileTest, EachReadSeesTheFileAsItIsThen) {
  Profile ini = Write("[UPLOAD]\nUPLOAD=1\n");
  EXPECT_EQ(ini.ReadInteger("UPLOAD", "UPLOAD", 0), 1);
  Write("[UPLOAD]\nUPLOAD=2\n");
  EXPECT_EQ(ini.ReadInteger("UPLOAD", "UPLOAD", 0), 2);
}

TEST_F(ProfileTest, RelativePathIsTakenFromTheCurrentFolder) {
  Write("[FILE]\nFILE=here.qdv\n");
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_);
  std::string value = Profile("./kdl.ini").ReadString("FILE", "FILE", "");
  std::filesystem::current_path(before);
  EXPECT_EQ(value, "here.qdv");
}

}  // namespace
}  // namespace platform
