/*
 * Checks the JSON text by building outcomes by hand, calling the report functions and parsing what
 * they return. Parsed is the common gate for the output's form, and Info shortens the calls for
 * the info command. No keyboard or library is involved.
 */
#include "cli/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qdv {
namespace {

using nlohmann::json;

// Demands exactly one line break, at the very end, before parsing. The plain json type sorts its
// keys, so these tests do not notice a change in the order of the fields.
json Parsed(const std::string& text) {
  EXPECT_EQ(1u, static_cast<size_t>(std::count(text.begin(), text.end(), '\n'))) << text;
  EXPECT_EQ('\n', text.back());
  return json::parse(text);
}

// The request is the default one: interface "AT", check on, no file.
json Info(int status, const std::string& diagnostics, const CommandOutcome& outcome) {
  return Parsed(DeviceCommandJson({"info", status, diagnostics}, DeviceRequest{}, outcome));
}

// The unmarked COM1 line must join the error before it, and the warning after it must not. The two
// warnings keep their order although an error stands between them.
TEST(JsonReportTest, StderrLinesBecomeTheErrorAndTheWarnings) {
  const json o = Info(1,
                      "qdv: warning: the keyboard could not be enabled (F4)\n"
                      "qdv: error: Can't open COM1. (-1Fh)\n"
                      "qdv: COM1: /dev/ttyUSB0: permission denied\n"
                      "qdv: warning: the keyboard did not answer with a version string\n",
                      CommandOutcome{});
  EXPECT_FALSE(o["ok"]);
  EXPECT_EQ(1, o["exit_status"]);
  EXPECT_EQ("Can't open COM1. (-1Fh)\nCOM1: /dev/ttyUSB0: permission denied", o["error"]);
  EXPECT_EQ(json::array({"the keyboard could not be enabled (F4)",
                         "the keyboard did not answer with a version string"}),
            o["warnings"]);
}

// check over USB: no error line, the failure itself, then the advice.
TEST(JsonReportTest, AFailureWithoutAnErrorLineIsTheError) {
  CommandOutcome outcome;
  outcome.failure = "no keyboard answered the mode probe on interface 4, USB";
  // The stderr line follows no error or warning, so it is loose and must come after the failure
  // text.
  const json failed = Info(1, "qdv: set KeyhookPath\n", outcome);
  EXPECT_EQ("no keyboard answered the mode probe on interface 4, USB\nset KeyhookPath",
            failed["error"]);
  // Neither stderr nor the outcome says a word here, which leaves the status as the only thing to
  // report.
  const json silent = Info(2, "", CommandOutcome{});
  EXPECT_EQ("exit status 2", silent["error"]);

  // The same kind of loose line becomes a warning when the status is 0, and the error is null.
  const json passed = Info(0, "qdv: a note\n", CommandOutcome{});
  EXPECT_TRUE(passed["ok"]);
  EXPECT_TRUE(passed["error"].is_null());
  EXPECT_EQ(json::array({"a note"}), passed["warnings"]);
}

TEST(JsonReportTest, TheHeaderIsDecodedAsInfoShowsIt) {
  CommandOutcome outcome;
  // The expected fields show the layout: 03 22 is the firmware id, 1A D6 the checksum, 02 99 the
  // language code, and 09 37 the length, high byte first: 9 * 256 + 55 = 2359.
  outcome.header = HeaderRecord{0x03, 0x22, 0x1A, 0xD6, 0x02, 0x99, 0x09, 0x37};
  outcome.version_string = "QDV VKBD V1.00";
  outcome.result = LibraryCall{"get_qdv_header", 0, ""};
  const json o = Info(0, "", outcome);
  EXPECT_EQ(json::parse(R"({"firmware_id":"0322","checksum":"1AD6","length":2359,
                            "language":"US","language_number":0,"language_code":"0299"})"),
            o["header"]);
  EXPECT_EQ("QDV VKBD V1.00", o["version_string"]);
  EXPECT_EQ(json::parse(R"({"function":"get_qdv_header","code":0,"text":""})"), o["result"]);

  // Language byte 0x80 gives the number 8, one past the named languages 0 to 7, so the name is
  // null while the number is kept.
  outcome.header = HeaderRecord{0, 0, 0, 0, 0x80, 0, 0, 0};  // no language of the eight
  const json unnamed = Info(0, "", outcome);
  EXPECT_TRUE(unnamed["header"]["language"].is_null());
  EXPECT_EQ(8, unnamed["header"]["language_number"]);
}

// Every field of a command is there from the start, null until known.
TEST(JsonReportTest, ACommandThatStoppedEarlyStillHasItsFields) {
  DeviceRequest request;
  request.file = "keys.qdv";
  request.if_changed = true;
  // The empty outcome stands for a download that ended before it reached the keyboard.
  const json o = Parsed(DeviceCommandJson(
      {"download", 2, "qdv: error: keys.qdv: no such file\n"}, request, CommandOutcome{}));
  // contains comes first because the key must be present: a null value passes, a missing one does
  // not.
  for (const char* field : {"result", "transfer", "keyboard", "keytable"}) {
    EXPECT_TRUE(o.contains(field) && o[field].is_null()) << field;
  }
  // False and not null, unlike the four fields above.
  EXPECT_FALSE(o["changed"]);
  EXPECT_TRUE(o["if_changed"]);
  EXPECT_EQ("keys.qdv", o["file"]);
  EXPECT_EQ("AT", o["interface"]);
  EXPECT_EQ("keys.qdv: no such file", o["error"]);
}

TEST(JsonReportTest, BytesThatAreNoUtf8BecomeReplacementCharacters) {
  DeviceRequest request;
  // The escape ends at "h", which is no hex digit, so the string holds the single byte FC. Alone
  // before an ASCII letter, that byte is not valid UTF-8.
  request.file = "K\xFChl.qdv";  // a name written on Windows
  const json o = Parsed(DeviceCommandJson({"upload", 0, ""}, request, CommandOutcome{}));
  EXPECT_EQ("K\uFFFDhl.qdv", o["file"]);
}

TEST(JsonReportTest, DoctorEntriesCarryTheirPathStateAndReason) {
  std::vector<DoctorEntry> entries(2);
  // The values follow the declaration order of DoctorEntry: verdict, path, reason, text, file,
  // version. With an empty file the expected object below has neither "file" nor "version".
  entries[0] = {platform::Finding::Verdict::kFail, "COM1", "/dev/ttyUSB0: no such device",
                "COM1: /dev/ttyUSB0: no such device", "", ""};
  entries[1] = {platform::Finding::Verdict::kOk, "qdv", "1.0.0.0  /bin/qdv",
                "qdv 1.0.0.0  /bin/qdv", "/bin/qdv", "1.0.0.0"};
  const json o = Parsed(DoctorJson({"doctor", 1, ""}, entries));
  EXPECT_EQ(json::parse(R"([{"path":"COM1","state":"fail","reason":"/dev/ttyUSB0: no such device",
                             "text":"COM1: /dev/ttyUSB0: no such device"},
                            {"path":"qdv","state":"ok","reason":"1.0.0.0  /bin/qdv",
                             "text":"qdv 1.0.0.0  /bin/qdv","file":"/bin/qdv","version":"1.0.0.0"}])"),
            o["entries"]);
  // Only the kFail entry counts. As stderr was empty, the error is the summary sentence alone.
  EXPECT_EQ(1, o["failures"]);
  EXPECT_EQ("1 problem(s): see the entries in state fail", o["error"]);
}

}  // namespace
}  // namespace qdv
