/*
 * Tries the write rules on real files, in a fresh folder that each test gets and loses again. The
 * tests write through OpenWriteTarget by way of the Write helper, then look at the sentence of a
 * refusal and at what regular files hold afterwards, as a refusal must not have emptied its
 * target. Cases with files of another user give them away with chown and are skipped unless root
 * runs them. LinkRuleTest runs one body over a table of owners, folder modes and rules.
 */
#include "platform/write_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Files are given away by number, so no account with this number has to exist.
constexpr uid_t kNobody = 65534;

class WriteTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into the pattern, so it has to be an array of our own. The
    // folder it makes is private to the user and not sticky; the mode of /tmp above it plays no
    // part, as the rules look only at the folder directly holding a file or link.
    char pattern[] = "/tmp/write_target_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void Create(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opens `path` as a writer would, writes `text` and closes; the reason
  // of a refusal in `why`.
  static bool Write(const fs::path& path, int flags, LinkRule rule,
                    std::string* why, const std::string& text = "new") {
    const int fd = OpenWriteTarget(path.string(), O_WRONLY | flags, 0600,
                                   rule, why);
    if (fd < 0) return false;
    // A failed or short write gives false too, but leaves `why` as it was.
    const bool ok = write(fd, text.data(), text.size()) ==
                    static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
  }

  fs::path dir_;
};

TEST_F(WriteTargetTest, ARegularFileIsOpenedTruncatedOnlyWhenAsked) {
  Create(dir_ / "keys.qdv", "old content");
  std::string why;
  EXPECT_TRUE(Write(dir_ / "keys.qdv", O_APPEND, LinkRule::kNone, &why)) << why;
  EXPECT_EQ(Read(dir_ / "keys.qdv"), "old contentnew");
  // Replaces the 14 bytes left by the append; without the truncation the file would begin with
  // "new" and keep the rest.
  EXPECT_TRUE(Write(dir_ / "keys.qdv", O_TRUNC, LinkRule::kNone, &why)) << why;
  EXPECT_EQ(Read(dir_ / "keys.qdv"), "new");
  // The file does not exist yet, so this takes the path where the resolve finds nothing and the
  // open creates it.
  EXPECT_TRUE(Write(dir_ / "made.out", O_CREAT, LinkRule::kNone, &why)) << why;
  EXPECT_EQ(Read(dir_ / "made.out"), "new");
}

TEST_F(WriteTargetTest, AFifoIsRefusedAtOnceWhetherOrNotSomeoneReads) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0666), 0);
  std::string why;
  // Without a reader a blocking open would wait for one for good.
  EXPECT_FALSE(Write(dir_ / "fifo", O_APPEND, LinkRule::kNone, &why));
  EXPECT_NE(why.find("a FIFO, not a regular file"), std::string::npos) << why;
  // O_NONBLOCK lets the reader open without waiting for a writer. With a reader present, a
  // writer's open would succeed, so the refusal must come from the check of the kind.
  const int reader = open((dir_ / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(Write(dir_ / "fifo", O_CREAT | O_TRUNC, LinkRule::kProtected, &why));
  char byte;
  // 0 means end of file, with no writer left. A byte written would give 1, and a descriptor still
  // open for writing would give -1.
  EXPECT_EQ(read(reader, &byte, 1), 0) << "nothing reached the reader";
  close(reader);
}

TEST_F(WriteTargetTest, DevicesSocketsAndFoldersAreNoTargets) {
  // A link of our own to a device is followed, and the device refused.
  fs::create_symlink("/dev/null", dir_ / "null-link");
  // bind alone puts the socket file into the folder; nothing needs to listen or connect.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dir_ / "socket").string();
  // The last byte stays zero from the initialisation, which ends the path.
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(dir_ / "folder");
  const struct {
    fs::path path;
    const char* kind;
  } cases[] = {{dir_ / "null-link", "a character device"},
               {dir_ / "socket", "a socket"},
               {dir_ / "folder", "a folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string why;
    EXPECT_FALSE(Write(c.path, O_CREAT, LinkRule::kProtected, &why));
    // Only the kind is searched for, since a folder is refused in other words than the rest. For
    // null-link it also proves that the link was followed: otherwise the text would speak of a
    // symbolic link.
    EXPECT_NE(why.find(c.kind), std::string::npos) << why;
  }
  close(listener);
}

TEST_F(WriteTargetTest, NoLinkAtAllIsFollowedUnderTheRuleNone) {
  Create(dir_ / "real", "real");
  // The link belongs to the user running the test, so the other two rules would follow it.
  fs::create_symlink("real", dir_ / "own-link");
  std::string why;
  EXPECT_FALSE(Write(dir_ / "own-link", O_APPEND, LinkRule::kNone, &why));
  EXPECT_NE(why.find("a symbolic link"), std::string::npos) << why;
  EXPECT_EQ(Read(dir_ / "real"), "real");
}

// Whose link, in what kind of folder, and whether the kernel's
// protected-symlink rule (which this must match) follows it.
struct LinkCase {
  const char* name;
  // When false, the link stays with the user running the test, who is root here; likewise the
  // folder below.
  bool link_of_nobody;
  mode_t folder_mode;
  bool folder_of_nobody;
  LinkRule rule;
  bool followed;
};

// googletest finds this by its name and prints the case's name instead of its raw bytes.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LinkRuleTest : public WriteTargetTest,
                     public testing::WithParamInterface<LinkCase> {};

TEST_P(LinkRuleTest, ALinkIsFollowedExactlyWhereTheKernelWould) {
  const LinkCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  const fs::path folder = dir_ / "shared";
  fs::create_directory(folder);
  // Set by chmod because the mode given to a new folder is cut by the umask.
  ASSERT_EQ(chmod(folder.c_str(), c.folder_mode), 0);
  if (c.folder_of_nobody) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  // Lies outside the shared folder and belongs to the writer, so the rule for existing files
  // accepts it and the link alone decides.
  Create(dir_ / "victim", "victim");
  const fs::path link = folder / "backup.qdv";
  fs::create_symlink(dir_ / "victim", link);
  if (c.link_of_nobody) {
    // lchown changes the link itself; chown would follow it and give the victim away instead.
    ASSERT_EQ(lchown(link.c_str(), kNobody, kNobody), 0);
  }
  std::string why;
  EXPECT_EQ(Write(link, O_CREAT | O_TRUNC, c.rule, &why), c.followed) << why;
  // The open asks for truncation, so an intact "victim" shows that the refusal came before it.
  EXPECT_EQ(Read(dir_ / "victim"), c.followed ? "new" : "victim");
  if (!c.followed) {
    EXPECT_NE(why.find("will not follow " + link.string()), std::string::npos) << why;
    // Holds for every refused case, as each has a link of that user. The account name that may
    // follow differs between systems and is not compared.
    EXPECT_NE(why.find("user 65534"), std::string::npos) << why;
  }
}

// The second case is the refused one under kProtected, and the next three each change one thing
// about its folder, its owner, the sticky bit or the write bit for others, which is enough to have
// the link followed. The 0755 case would be followed under kProtected, so its refusal comes from
// kOwnOnly.
INSTANTIATE_TEST_SUITE_P(
    Links, LinkRuleTest,
    testing::Values(
        LinkCase{"OwnLinkInAStickyFolderOpenToAll", false, 01777, false,
                 LinkRule::kProtected, true},
        LinkCase{"OthersLinkInAStickyFolderOpenToAll", true, 01777, false,
                 LinkRule::kProtected, false},
        LinkCase{"OthersLinkInAStickyFolderTheyOwn", true, 01777, true,
                 LinkRule::kProtected, true},
        LinkCase{"OthersLinkInAFolderOpenToAllWithoutStickyBit", true, 0777,
                 false, LinkRule::kProtected, true},
        LinkCase{"OthersLinkInAStickyFolderOnlyTheOwnerWrites", true, 01755,
                 false, LinkRule::kProtected, true},
        LinkCase{"OthersLinkWhereOnlyOwnLinksCount", true, 0755, false,
                 LinkRule::kOwnOnly, false},
        LinkCase{"OwnLinkWhereOnlyOwnLinksCount", false, 01777, false,
                 LinkRule::kOwnOnly, true}),
    [](const testing::TestParamInfo<LinkCase>& info) {
      // Becomes part of the test's name, so the case names must be unique and made of letters,
      // digits or underscores.
      return std::string(info.param.name);
    });

TEST_F(WriteTargetTest, AFileAnotherUserPutIntoAStickyFolderIsNotTakenAsOurs) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  const fs::path folder = dir_ / "shared";
  fs::create_directory(folder);
  ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  Create(folder / "qdv.log", "planted\n");
  // Done after Create, so the file holds its text before it changes hands.
  ASSERT_EQ(chown((folder / "qdv.log").c_str(), kNobody, kNobody), 0);
  std::string why;
  EXPECT_FALSE(Write(folder / "qdv.log", O_CREAT | O_APPEND, LinkRule::kNone, &why));
  EXPECT_NE(why.find("a file of user 65534"), std::string::npos) << why;
  // Without O_CREAT the file is named on purpose, not made: taken.
  EXPECT_TRUE(Write(folder / "qdv.log", O_APPEND, LinkRule::kNone, &why)) << why;
  // In a folder without the sticky bit the owner is no question.
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_TRUE(Write(folder / "qdv.log", O_CREAT | O_APPEND, LinkRule::kNone, &why)) << why;
  // Two of the three writes were accepted, hence "new" twice; the refused one added nothing.
  EXPECT_EQ(Read(folder / "qdv.log"), "planted\nnewnew");
}

}  // namespace
}  // namespace platform
