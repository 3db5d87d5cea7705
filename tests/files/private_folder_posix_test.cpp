// Which of the program's folders it makes the user's alone, and what it leaves as it is.
#include "files/private_folder.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace {

using files_system::Ownership;

unsigned ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(PrivateFolderMode, OnlyAFolderOfTheUsersOwnThatNoOneElseShares) {
  struct Case {
    const char* what;
    bool madeNow;
    Ownership folder;
    std::optional<unsigned> mode;
  } cases[] = {
      {"made now", true, {Ownership::kFolder, true, 0700, 0}, 0700},
      {"made now, wider by the umask", true, {Ownership::kFolder, true, 0755, 0}, 0700},
      {"the user's, others may read", false, {Ownership::kFolder, true, 0755, 0}, 0700},
      {"the user's alone already", false, {Ownership::kFolder, true, 0700, 0}, 0700},
      {"the group may write", false, {Ownership::kFolder, true, 0770, 0}, std::nullopt},
      {"anyone may write", false, {Ownership::kFolder, true, 0777, 0}, std::nullopt},
      {"sticky, as /tmp", false, {Ownership::kFolder, true, 01700, 0}, std::nullopt},
      {"another user's", false, {Ownership::kFolder, false, 0700, 0}, std::nullopt},
      {"another user's, made as it was made here",
       true,
       {Ownership::kFolder, false, 0700, 0},
       std::nullopt},
      {"no folder", false, {Ownership::kRegular, true, 0600, 0}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(PrivateFolderMode(c.madeNow, c.folder), c.mode) << c.what;
}

TEST(PrivateFileMode, OnlyARegularFileOfTheUsersOwn) {
  EXPECT_EQ(PrivateFileMode({Ownership::kRegular, true, 0644, 0}), 0600u);
  EXPECT_EQ(PrivateFileMode({Ownership::kRegular, false, 0644, 0}), std::nullopt);
  EXPECT_EQ(PrivateFileMode({Ownership::kOther, true, 0666, 0}), std::nullopt);
}

class PrivateFolders : public testing::Test {
 protected:
  TempWorkingDir dir;
};

TEST_F(PrivateFolders, AFolderMadeNowOrTheUsersOwnBecomesTheUsersAlone) {
  const std::string made = dir.Abs("data/share/twitter-autoposter");
  EXPECT_TRUE(MakePrivateFolder(made));
  EXPECT_EQ(ModeOf(made), 0700u);
  const std::string own = dir.Abs("own");
  std::filesystem::create_directory(own);
  chmod(own.c_str(), 0755);
  EXPECT_TRUE(MakePrivateFolder(own));
  EXPECT_EQ(ModeOf(own), 0700u);
  // A link is the folder it leads to.
  const std::string target = dir.Abs("target");
  std::filesystem::create_directory(target);
  chmod(target.c_str(), 0750);
  std::filesystem::create_directory_symlink(target, dir.Abs("link"));
  EXPECT_TRUE(MakePrivateFolder(dir.Abs("link")));
  EXPECT_EQ(ModeOf(target), 0700u);
}

TEST_F(PrivateFolders, AFolderOthersShareKeepsItsMode) {
  for (const unsigned mode : {0777u, 0770u, 01777u}) {
    const std::string shared = dir.Abs("shared" + std::to_string(mode));
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), mode);
    EXPECT_FALSE(MakePrivateFolder(shared)) << std::oct << mode;
    EXPECT_EQ(ModeOf(shared), mode);
    std::filesystem::create_directory_symlink(shared, shared + ".link");
    EXPECT_FALSE(MakePrivateFolder(shared + ".link")) << std::oct << mode;
    EXPECT_EQ(ModeOf(shared), mode);
  }
}

TEST_F(PrivateFolders, TheCookieFileIsTheUsersAloneAndNeverReachedThroughALink) {
  const mode_t previous = umask(022);
  MakePrivateFile(dir.Abs("cookies.sqlite"));
  umask(previous);
  EXPECT_EQ(ModeOf(dir.Abs("cookies.sqlite")), 0600u);
  WriteFile("wide", "data");
  chmod("wide", 0644);
  MakePrivateFile(dir.Abs("wide"));
  EXPECT_EQ(ModeOf(dir.Abs("wide")), 0600u);
  EXPECT_EQ(ReadFile("wide"), "data");
  WriteFile("elsewhere", "x");
  chmod("elsewhere", 0644);
  std::filesystem::create_symlink(dir.Abs("elsewhere"), dir.Abs("linked"));
  MakePrivateFile(dir.Abs("linked"));
  EXPECT_EQ(ModeOf(dir.Abs("elsewhere")), 0644u);
}

}  // namespace
