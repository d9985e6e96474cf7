// The Ansible role qdv_keytable (packaging/ansible), end to end: the real
// ansible-playbook runs the example playbook till.yml over an inventory of
// two local tills, each with a settings file and a virtual keyboard of its
// own in the test's folder. The role takes the programs from the build's
// bin folder (qdv_programs_folder), so its package installation is skipped
// here; that part is checked by a syntax check of the playbook only.
//
// What a till's keyboard holds is read back with `qdv upload` and compared
// with the keytable compiled from its source. Skipped, with the reason,
// where ansible-playbook is not installed (the project's set-up installs
// Debian's ansible-core for `make test`).
#include <gtest/gtest.h>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qdvc32/test_util.h"
#include "tests/program_run.h"

namespace {

namespace fs = std::filesystem;
using qdv_test::Contains;
using qdv_test::RunResult;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

const fs::path kQdv = QDV_PROGRAM;
const fs::path kAnsibleFolder = QDV_SOURCE_DIR "/packaging/ansible";
const fs::path kExamples = QDV_SOURCE_DIR "/examples";

// ansible-playbook and ansible on the PATH, or empty.
fs::path FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream folders(std::string(path != nullptr ? path : "") + ":/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder) / name;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// One host's line of the play recap.
struct Recap {
  int ok = -1;
  int changed = -1;
  int failed = -1;
};

// What a run of ansible-playbook said, per till.
struct Play {
  int status = -1;
  std::string out;
  std::map<std::string, Recap> recap;
  // The download task's verdict: "changed", "ok", "skipping".
  std::map<std::string, std::string> download;
  // The message a failed till stopped with.
  std::map<std::string, std::string> failure;
};

void ReadRecap(const std::string& line, Play* play) {
  static const std::regex kRecap(
      R"(^(\S+)\s+: ok=(\d+)\s+changed=(\d+)\s+unreachable=\d+\s+failed=(\d+))");
  std::smatch m;
  if (std::regex_search(line, m, kRecap)) {
    play->recap[m[1]] = {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  }
}

Play ReadPlay(RunResult run) {
  Play play;
  play.status = run.status;
  play.out = run.out + run.err;
  static const std::regex kVerdict(R"(^(changed|ok|skipping): \[(\S+)\])");
  static const std::regex kFatal(R"(^fatal: \[(\S+)\]: FAILED! => (\{.*\})$)");
  std::stringstream lines(run.out);
  std::string line;
  bool in_download = false;
  while (std::getline(lines, line)) {
    if (line.rfind("TASK [", 0) == 0) {
      in_download = Contains(line, "Download the keytable when the keyboard holds another");
    }
    std::smatch m;
    if (in_download && std::regex_search(line, m, kVerdict)) play.download[m[2]] = m[1];
    if (std::regex_search(line, m, kFatal)) {
      const nlohmann::json result = nlohmann::json::parse(m[2].str(), nullptr, false);
      play.failure[m[1]] = result.is_object() ? result.value("msg", "") : m[2].str();
    }
    ReadRecap(line, &play);
  }
  return play;
}

class AnsibleRoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    playbook_program_ = FindProgram("ansible-playbook");
    if (playbook_program_.empty()) {
      GTEST_SKIP() << "ansible-playbook is not installed (Debian's ansible-core; "
                      "sh scripts/install-packages.sh test installs it)";
    }
    fs::create_directories(Path("tmp"));
    WriteFile(Path("ansible.cfg"), "[defaults]\nretry_files_enabled = False\n");
    for (const char* till : {"till1", "till2"}) {
      fs::create_directories(Path(till));
      Configure(till, "");
      Source(till, "pos_vb22");
    }
    WriteInventory();
  }

  fs::path Path(const std::string& name) const { return scratch_ / name; }

  // The till's qdv.ini: its own virtual keyboard, and `vkbd` lines more.
  void Configure(const std::string& till, const std::string& vkbd) {
    WriteFile(Path(till + "/qdv.ini"), "[hardware]\nbackend=virtual\n[vkbd]\nstate=" +
                                           Path(till + "/vkbd.state").string() + "\n" + vkbd);
  }
  // The source the controller holds for `till`: the example `name`.
  void Source(const std::string& till, const std::string& name) {
    fs::copy_file(kExamples / (name + ".qdf"), Path(till + "/shop.qdf"),
                  fs::copy_options::overwrite_existing);
  }

  // `till` gets a binary keytable, the example `name` compiled, in place
  // of its source.
  void Binary(const std::string& till, const std::string& name) {
    fs::copy_file(kExamples / "golden" / (name + ".qdv"), Path(till + "/shop.qdv"),
                  fs::copy_options::overwrite_existing);
    binary_.insert(till);
    WriteInventory();
  }

  void WriteInventory() {
    std::string hosts;
    for (const char* till : {"till1", "till2"}) {
      const std::string t = till;
      const bool binary = binary_.count(t) > 0;
      hosts += "    " + t + ":\n" +
               "      qdv_settings_file: " + Path(t + "/qdv.ini").string() + "\n" +
               (binary ? "      qdv_keytable: " + Path(t + "/shop.qdv").string()
                       : "      qdv_keytable_source: " + Path(t + "/shop.qdf").string()) +
               "\n      qdv_keytable_folder: " + Path(t + "/keytables").string() + "\n";
    }
    WriteFile(Path("inventory.yml"),
              "tills:\n  hosts:\n" + hosts +
                  "  vars:\n"
                  "    ansible_connection: local\n"
                  "    ansible_python_interpreter: /usr/bin/python3\n"
                  "    qdv_programs_folder: " + kQdv.parent_path().string() + "\n"
                  "    qdv_environment:\n"
                  "      QDV_TIME_SCALE: \"0.01\"\n");
  }

  std::vector<std::string> Environment() const {
    const std::string folder = scratch_.path().string();
    return {"HOME=" + folder,
            "PATH=/usr/bin:/bin",
            "LC_ALL=C.UTF-8",
            "ANSIBLE_CONFIG=" + Path("ansible.cfg").string(),
            "ANSIBLE_LOCAL_TEMP=" + Path("tmp").string(),
            "ANSIBLE_REMOTE_TEMP=" + Path("tmp").string(),
            "ANSIBLE_NOCOLOR=1",
            "ANSIBLE_STDOUT_CALLBACK=default",
            "ASAN_OPTIONS=detect_leaks=1"};
  }

  Play RunPlaybook(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-i", Path("inventory.yml").string(),
                                     (kAnsibleFolder / "till.yml").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return ReadPlay(qdv_test::RunProgram(playbook_program_, args, Environment(), scratch_.path()));
  }

  // What `till`'s keyboard holds, read back by qdv.
  std::string Uploaded(const std::string& till) {
    const fs::path back = Path(till + "/back.qdv");
    const RunResult r = qdv_test::RunProgram(
        kQdv, {"upload", "--settle", "0", back.string()},
        {"QDV_CONFIG=" + Path(till + "/qdv.ini").string(), "QDV_TIME_SCALE=0.01",
         "PATH=/usr/bin:/bin", "HOME=" + scratch_.path().string()},
        scratch_.path());
    EXPECT_EQ(0, r.status) << r.err;
    return ReadFile(back);
  }
  static std::string Golden(const std::string& name) {
    return ReadFile(kExamples / "golden" / (name + ".qdv"));
  }

  ScratchFolder scratch_;
  fs::path playbook_program_;
  std::set<std::string> binary_;  // the tills given a binary keytable
};

#define ASSERT_PLAYED(play, expected_status) \
  ASSERT_EQ(expected_status, (play).status) << (play).out

// The rollout: both tills get the keytable (till1 from its source, till2
// as a binary), a second run changes nothing, a new keytable for one till
// changes that till alone.
TEST_F(AnsibleRoleTest, DownloadsOnlyWhereTheKeyboardHoldsAnotherKeytable) {
  Binary("till2", "pos_vb22");
  Play play = RunPlaybook();
  ASSERT_PLAYED(play, 0);
  for (const char* till : {"till1", "till2"}) {
    SCOPED_TRACE(till);
    EXPECT_EQ("changed", play.download[till]);
    EXPECT_GT(play.recap[till].changed, 0);
    EXPECT_EQ(Golden("pos_vb22"), Uploaded(till));
    // The till keeps the keytable (and till1 the source it was compiled from).
    EXPECT_EQ(Golden("pos_vb22"), ReadFile(Path(std::string(till) + "/keytables/shop.qdv")));
  }
  EXPECT_EQ(ReadFile(kExamples / "pos_vb22.qdf"), ReadFile(Path("till1/keytables/shop.qdf")));
  EXPECT_FALSE(fs::exists(Path("till2/keytables/shop.qdf")));

  play = RunPlaybook();
  ASSERT_PLAYED(play, 0);
  EXPECT_EQ("ok", play.download["till1"]);
  EXPECT_EQ("ok", play.download["till2"]);
  EXPECT_EQ(0, play.recap["till1"].changed) << play.out;
  EXPECT_EQ(0, play.recap["till2"].changed) << play.out;

  Source("till1", "lang_gr");
  play = RunPlaybook();
  ASSERT_PLAYED(play, 0);
  EXPECT_EQ("changed", play.download["till1"]);
  EXPECT_EQ("ok", play.download["till2"]);
  EXPECT_GT(play.recap["till1"].changed, 0);
  EXPECT_EQ(0, play.recap["till2"].changed) << play.out;
  EXPECT_EQ(Golden("lang_gr"), Uploaded("till1"));
  EXPECT_EQ(Golden("pos_vb22"), Uploaded("till2"));
}

// --check: the till that would change is reported, and neither its
// keyboard nor its keytable folder is touched.
TEST_F(AnsibleRoleTest, CheckModeTellsWhichTillWouldChangeAndSendsNothing) {
  ASSERT_PLAYED(RunPlaybook(), 0);
  Source("till2", "lang_uk");
  Play play = RunPlaybook({"--check"});
  ASSERT_PLAYED(play, 0);
  EXPECT_EQ("ok", play.download["till1"]);
  EXPECT_EQ("changed", play.download["till2"]);
  EXPECT_EQ(0, play.recap["till1"].changed) << play.out;
  EXPECT_EQ(Golden("pos_vb22"), Uploaded("till2"));
  EXPECT_EQ(ReadFile(kExamples / "pos_vb22.qdf"), ReadFile(Path("till2/keytables/shop.qdf")));
  EXPECT_EQ(Golden("pos_vb22"), ReadFile(Path("till2/keytables/shop.qdv")));
}

// A till without a keyboard and a till whose source has an error each fail
// with the tool's own message; the playbook fails.
TEST_F(AnsibleRoleTest, AFailingTillStopsWithTheToolsMessage) {
  Configure("till2", "attach=no\n");
  WriteFile(Path("till1/shop.qdf"), "TYPE VB22\nA01 NOSUCHMACRO\n");
  Play play = RunPlaybook();
  ASSERT_PLAYED(play, 2);
  EXPECT_EQ(1, play.recap["till1"].failed) << play.out;
  EXPECT_EQ(1, play.recap["till2"].failed) << play.out;
  EXPECT_TRUE(Contains(play.failure["till1"], "shop.qdf:2: error: ")) << play.out;
  EXPECT_TRUE(Contains(play.failure["till2"], "no Zarn keyboard detected")) << play.out;
  EXPECT_EQ("ok", play.download["till2"]);  // nothing reached a keyboard
}

// The README's ad-hoc command: `qdv info --json` from every till, one table.
TEST_F(AnsibleRoleTest, InfoFromEveryTillMakesOneTable) {
  ASSERT_PLAYED(RunPlaybook(), 0);
  Configure("till2", "attach=no\n");
  const fs::path ansible = FindProgram("ansible");
  ASSERT_FALSE(ansible.empty());
  const std::string adhoc =
      ansible.string() + " tills -i " + Path("inventory.yml").string() +
      " -o -m ansible.builtin.command -a 'env QDV_CONFIG={{ qdv_settings_file }}"
      " QDV_TIME_SCALE=0.01 {{ qdv_programs_folder }}/qdv info --json' | python3 " +
      (kAnsibleFolder / "info_table.py").string();
  const RunResult r = qdv_test::RunProgram("/bin/sh", {"-c", adhoc}, Environment(),
                                           scratch_.path());
  EXPECT_EQ(1, r.status) << r.out << r.err;  // till2's keyboard did not answer
  const std::string checksum = [] {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", qdv_test::KeytableChecksum(Golden("pos_vb22")));
    return std::string(text);
  }();
  const std::regex kTill1("\ntill1 +0322 +" + checksum + " +US \\(0299h\\) +" +
                          std::to_string(Golden("pos_vb22").size()) + " +QDV VKBD V1.00\n");
  EXPECT_TRUE(std::regex_search(r.out, kTill1)) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\ntill2 +- +- +- +- +- +the keyboard's "
                                                  "header could not be read")))
      << r.out;
  EXPECT_EQ(0u, r.out.find("till ")) << r.out;
}

// The package installation is not run here (it would install into this
// machine): the playbook with package files named passes Ansible's syntax
// check, and its task list holds the installation.
TEST_F(AnsibleRoleTest, ThePlaybookWithPackagesPassesTheSyntaxCheck) {
  Play play = RunPlaybook({"--syntax-check", "-e",
                                 R"({"qdv_programs_folder": "", "qdv_package_files": ["qdv.deb"]})"});
  ASSERT_PLAYED(play, 0);
  const RunResult tasks = qdv_test::RunProgram(
      playbook_program_,
      {"-i", Path("inventory.yml").string(), (kAnsibleFolder / "till.yml").string(),
       "--list-tasks"},
      Environment(), scratch_.path());
  ASSERT_EQ(0, tasks.status) << tasks.out << tasks.err;
  EXPECT_TRUE(Contains(tasks.out, "Install the package files\tTAGS: [qdv_install]")) << tasks.out;
}

}  // namespace
