#include "platform/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

struct ValueCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  std::optional<std::string> expected;
};

const ValueCase kValueCases[] = {
    {"plain", "[ports]\nCOM1=/dev/ttyUSB0\n", "ports", "COM1",
     "/dev/ttyUSB0"},
    {"names ignore case", "[PoRtS]\ncom1=/dev/x\n", "PORTS", "Com1", "/dev/x"},
    {"value keeps case", "[vkbd]\nlanguage=GR\n", "vkbd", "language", "GR"},
    {"blanks around", "  [ vkbd ]  \n\t mode =  new \t\n", "vkbd", "mode",
     "new"},
    {"crlf and bom", "\xEF\xBB\xBF[vkbd]\r\nmode=new\r\n", "vkbd", "mode",
     "new"},
    {"no final line feed", "[vkbd]\nmode=new", "vkbd", "mode", "new"},
    {"comments and blank lines", "; a\n# b\n\n[vkbd]\n  ; c=1\nmode=x\n",
     "vkbd", "c", std::nullopt},
    {"quotes keep blanks", "[vkbd]\nname=\" a b \"\n", "vkbd", "name",
     " a b "},
    {"lone quote kept", "[vkbd]\nname=\"\n", "vkbd", "name", "\""},
    {"semicolon is part of value", "[vkbd]\nfaults=a;b\n", "vkbd", "faults",
     "a;b"},
    {"split at first equals", "[vkbd]\nk=a=b\n", "vkbd", "k", "a=b"},
    {"empty value", "[vkbd]\nk=\n", "vkbd", "k", ""},
    {"first of repeated key counts", "[vkbd]\nk=1\nk=2\n", "vkbd", "k", "1"},
    {"sections add up", "[vkbd]\na=1\n[ports]\n[VKBD]\nb=2\n", "vkbd", "a",
     "1"},
    {"sections add up later key", "[vkbd]\na=1\n[ports]\n[VKBD]\nb=2\n",
     "vkbd", "b", "2"},
    {"key of other section", "[vkbd]\na=1\n[ports]\n", "ports", "a",
     std::nullopt},
    {"registry key as section",
     "[HKEY_LOCAL_MACHINE\\SOFTWARE\\ZARN\\Keyboard\\usb]\n"
     "KeyhookPath=/opt/hook.so\n",
     "hkey_local_machine\\software\\zarn\\keyboard\\USB", "keyhookpath",
     "/opt/hook.so"},
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class SettingsValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(SettingsValueTest, ParsesValue) {
  const ValueCase& c = GetParam();
  std::string warning = "untouched";
  Settings settings = Settings::Parse(c.text, &warning);
  EXPECT_EQ(warning, "untouched");
  EXPECT_EQ(settings.RegistryValue(c.section, c.key), c.expected);
  EXPECT_EQ(settings.Value(c.section, c.key, "fallback"),
            c.expected.value_or("fallback"));
}

INSTANTIATE_TEST_SUITE_P(Settings, SettingsValueTest,
                         testing::ValuesIn(kValueCases),
                         [](const testing::TestParamInfo<ValueCase>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

struct MalformedCase {
  std::string text;
  std::string warning;
};

std::vector<MalformedCase> MalformedCases() {
  // Every text begins with a good line, which must be dropped with the rest.
  const std::string good = "[hardware]\nbackend=native\n";
  return {
      {good + "just words\n", "line 3: expected [section], key=value"},
      {good + "[open\n", "line 3: a section line must end in ']'"},
      {good + "[a] b\n", "line 3: a section line must end in ']'"},
      {good + "[ ]\n", "line 3: empty section name"},
      {good + "=x\n", "line 3: empty key name"},
      {"k=v\n" + good, "line 1: key before the first section"},
      {good + "k=a" + std::string(1, '\0') + "b\n", "line 3: NUL byte"},
      {good + "[system]\nmajor=5a\n", "line 4: major is not a number"},
      {good + "[system]\nminor=100\n", "line 4: minor is not a number"},
      {good + "[system]\nplatform=OS2\n", "line 4: unknown platform \"OS2\""},
      {good + "[hardware]\nbackend=serial\n",
       "line 4: unknown backend \"serial\""},
      {good + "[upload]\nsettle=501\n", "line 4: settle is not a number from 0 to 500"},
      {good + "[upload]\nsettle=20ms\n", "line 4: settle is not a number from 0 to 500"},
      {good + "[upload]\nsettle=-1\n", "line 4: settle is not a number from 0 to 500"},
      {good + "[upload]\nsettle=0500\n", "line 4: settle is not a number from 0 to 500"},
      {good + "[ports]\n" + std::string(Settings::kMaxNameLength + 1, 'k') +
           "=1\n",
       "line 4: key name too long"},
      {good + "[" + std::string(Settings::kMaxNameLength + 1, 's') + "]\n",
       "line 3: section name too long"},
      {good + "[vkbd]\nstate=" +
           std::string(Settings::kMaxValueLength + 1, 'v') + "\n",
       "line 4: value too long"},
      {good + "; " + std::string(Settings::kMaxLineLength, 'c') + "\n",
       "line 3: line longer than 8192 characters"},
  };
}

TEST(SettingsParseTest, MalformedTextGivesDefaultsAndSaysWhere) {
  for (const MalformedCase& c : MalformedCases()) {
    SCOPED_TRACE(c.warning);
    std::string warning;
    Settings settings = Settings::Parse(c.text, &warning);
    EXPECT_EQ(warning.substr(0, c.warning.size()), c.warning);
    EXPECT_EQ(settings.backend(), HardwareBackend::kVirtual);
    EXPECT_EQ(settings.Value("hardware", "backend"), "");
  }
}

TEST(SettingsParseTest, ValuesAtTheBoundsAreAccepted) {
  std::string name(Settings::kMaxNameLength, 'k');
  std::string value(Settings::kMaxValueLength, 'v');
  std::string warning;
  Settings settings =
      Settings::Parse("[vkbd]\n" + name + "=" + value + "\n", &warning);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(settings.Value("vkbd", name), value);
}

TEST(SettingsParseTest, DefaultsWithoutAFile) {
  Settings settings = Settings::Parse("");
  EXPECT_EQ(settings.backend(), HardwareBackend::kVirtual);
  OsVersion os = settings.os_version();
  EXPECT_TRUE(os.nt_family);
  EXPECT_EQ(os.major, 5);
  EXPECT_EQ(os.minor, 0);
  EXPECT_EQ(settings.ComPortPath(1), "");
  EXPECT_EQ(settings.RegistryValue(
                "HKEY_LOCAL_MACHINE\\SOFTWARE\\ZARN\\Keyboard\\usb",
                "KeyhookPath"),
            std::nullopt);
}

TEST(SettingsParseTest, TypedAccessors) {
  Settings settings = Settings::Parse(
      "[Hardware]\nBackend=Native\n"
      "[system]\nplatform=windows\nmajor=4\nminor=10\n"
      "[ports]\nCOM2=/dev/pts/7\nCOM12=/dev/ttyUSB1\n");
  EXPECT_EQ(settings.backend(), HardwareBackend::kNative);
  OsVersion os = settings.os_version();
  EXPECT_FALSE(os.nt_family);
  EXPECT_EQ(os.major, 4);
  EXPECT_EQ(os.minor, 10);
  EXPECT_EQ(settings.ComPortPath(2), "/dev/pts/7");
  EXPECT_EQ(settings.ComPortPath(12), "/dev/ttyUSB1");
  EXPECT_EQ(settings.ComPortPath(1), "");
}

// The upload's settle: what the program's variable says wins over the
// file; a variable that is no settle leaves the file's; neither: none (the
// written 500 ms).
TEST(SettingsParseTest, UploadSettleFromTheProgramThenTheFile) {
  const struct {
    std::optional<uint32_t> program;  // SetUploadSettle
    const char* file;
    std::optional<uint32_t> expected;
  } cases[] = {
      {std::nullopt, "", std::nullopt},
      {std::nullopt, "[upload]\nsettle=20\n", 20},
      {std::nullopt, "[upload]\nsettle=0\n", 0},
      {std::nullopt, "[upload]\nsettle=500\n", 500},
      {5, "[upload]\nsettle=20\n", 5},
      {5, "", 5},
      {0, "[upload]\nsettle=20\n", 0},
      {900, "", 500},  // never longer than the written settle
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.program ? std::to_string(*c.program) : std::string("(none)")) + " / " +
                 c.file);
    Settings::SetUploadSettle(c.program);
    std::string warning;
    EXPECT_EQ(Settings::Parse(c.file, &warning).upload_settle_ms(), c.expected);
    EXPECT_EQ(warning, "");
  }
  Settings::SetUploadSettle(std::nullopt);
}

// Runs each test with an environment of its own and a scratch folder.
class SettingsFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/settings_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* name : {"QDV_CONFIG", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value)
                                      : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    Settings::Reload();
    std::filesystem::remove_all(dir_);
  }

  std::string Write(const std::string& relative, const std::string& text) {
    std::filesystem::path path = dir_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Reloads and returns what went to stderr meanwhile.
  std::string ReloadCapturingStderr() {
    testing::internal::CaptureStderr();
    Settings::Reload();
    return testing::internal::GetCapturedStderr();
  }

  std::filesystem::path dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(SettingsFileTest, LookupOrder) {
  std::string xdg = Write("xdg/qdv/qdv.ini", "[vkbd]\nfrom=xdg\n");
  std::string home = Write("home/.config/qdv/qdv.ini", "[vkbd]\nfrom=home\n");
  std::string explicit_file = Write("mine.ini", "[vkbd]\nfrom=explicit\n");
  setenv("HOME", (dir_ / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  setenv("QDV_CONFIG", explicit_file.c_str(), 1);

  struct Step {
    const char* action;
    std::string path;
    const char* from;
  };
  auto check = [&](const Step& step) {
    SCOPED_TRACE(step.action);
    Settings::Reload();
    EXPECT_EQ(Settings::ConfigPath(), step.path);
    EXPECT_EQ(Settings::Get().Value("vkbd", "from"), step.from);
  };
  check({"QDV_CONFIG first", explicit_file, "explicit"});
  unsetenv("QDV_CONFIG");
  check({"then XDG_CONFIG_HOME", xdg, "xdg"});
  setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  check({"a relative XDG_CONFIG_HOME is ignored", home, "home"});
  unsetenv("XDG_CONFIG_HOME");
  check({"then HOME/.config", home, "home"});
  std::filesystem::remove(home);
  check({"then the system file", "/etc/qdv/qdv.ini", ""});
  setenv("QDV_CONFIG", "", 1);
  check({"an empty QDV_CONFIG counts as unset", "/etc/qdv/qdv.ini", ""});
  std::string missing = (dir_ / "missing.ini").string();
  setenv("QDV_CONFIG", missing.c_str(), 1);
  check({"a missing QDV_CONFIG file still wins", missing, ""});
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsSilently) {
  setenv("QDV_CONFIG", (dir_ / "none.ini").c_str(), 1);
  EXPECT_EQ(ReloadCapturingStderr(), "");
  EXPECT_EQ(Settings::Get().backend(), HardwareBackend::kVirtual);
}

TEST_F(SettingsFileTest, MalformedFileWarnsOnceWithPathAndLine) {
  std::string path =
      Write("bad.ini", "[hardware]\nbackend=native\n[ports]\nCOM1\n");
  setenv("QDV_CONFIG", path.c_str(), 1);
  EXPECT_EQ(ReloadCapturingStderr(),
            "qdv: warning: " + path +
                ": line 4: expected [section], key=value or a comment; "
                "using the defaults\n");
  EXPECT_EQ(Settings::Get().backend(), HardwareBackend::kVirtual);
}

TEST_F(SettingsFileTest, UnreadableOrHugeFileWarnsAndGivesDefaults) {
  std::string folder = (dir_ / "folder.ini").string();
  std::filesystem::create_directories(folder);
  std::string huge = Write(
      "huge.ini", "[hardware]\nbackend=native\n" +
                      std::string(Settings::kMaxFileBytes, '\n'));
  struct Case {
    std::string path;
    std::string says;
  } cases[] = {
      {folder, "cannot be read"},
      {huge, "is larger than 1048576 bytes"},
  };
  for (const Case& c : cases) {
    setenv("QDV_CONFIG", c.path.c_str(), 1);
    EXPECT_EQ(ReloadCapturingStderr(), "qdv: warning: " + c.path + ": " +
                                           c.says + "; using the defaults\n");
    EXPECT_EQ(Settings::Get().backend(), HardwareBackend::kVirtual);
  }
}

TEST_F(SettingsFileTest, ReferenceFromBeforeReloadStaysValid) {
  std::string path = Write("a.ini", "[vkbd]\nmode=old\n");
  setenv("QDV_CONFIG", path.c_str(), 1);
  Settings::Reload();
  const Settings& before = Settings::Get();
  Write("a.ini", "[vkbd]\nmode=new\n");
  Settings::Reload();
  EXPECT_EQ(Settings::Get().Value("vkbd", "mode"), "new");
  EXPECT_EQ(before.Value("vkbd", "mode"), "old");
}

TEST_F(SettingsFileTest, GetIsSafeWhileAnotherThreadReloads) {
  std::string path = Write("a.ini", "[hardware]\nbackend=native\n");
  setenv("QDV_CONFIG", path.c_str(), 1);
  Settings::Reload();
  std::atomic<bool> done{false};
  std::thread reloader([&] {
    for (int i = 0; i < 200; ++i) Settings::Reload();
    done.store(true);
  });
  do {
    ASSERT_EQ(Settings::Get().backend(), HardwareBackend::kNative);
  } while (!done.load());
  reloader.join();
}

}  // namespace
}  // namespace platform
