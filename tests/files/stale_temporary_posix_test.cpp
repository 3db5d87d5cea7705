// Start-up clears what a killed save of a working file left, and nothing else.
#include "files/text_list.h"
#include "files/working_files.h"
#include "files_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A save under way, caught as it flushes its temporary file: what a start-up of another
// instance does to that file then, and the file's name.
struct CaughtSave {
  bool armed = false;
  std::string path;
  bool lockedByTheSave = false;
  bool keptByAStartUp = false;
};
CaughtSave caught;

void CatchSave(int fd) {
  if (!caught.armed) return;
  caught.armed = false;
  const fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
  if (path.parent_path() != fs::current_path()) return;
  caught.path = path.filename().string();
  const int other = open(caught.path.c_str(), O_RDONLY | O_CLOEXEC);
  caught.lockedByTheSave = flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(other);
  RemoveStaleWorkingFileTemporaries();
  caught.keptByAStartUp = fs::exists(caught.path);
}

}  // namespace

// Every fsync of this program: a save being caught is looked at first.
extern "C" int fsync(int fd) {
  CatchSave(fd);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

class StaleTemporaries : public WorkingDirTest {
 protected:
  static void Write(const std::string& name) { std::ofstream(name, std::ios::binary) << "x"; }
};

TEST_F(StaleTemporaries, OnlyTheSavesOwnNamesAreRemoved) {
  const std::vector<std::string> stale = {
      ".twn.txt.1a2b3c",
      ".twitter.txt.ff0",
      ".cek.txt.abc",
      ".stop.txt.123",
      ".twn.txt." + std::string(24, 'f'),
  };
  const std::vector<std::string> lookAlikes = {
      "twn.txt",
      ".twn.txt.",
      ".twn.txt.12",
      ".twn.txt.xyz",
      ".twn.txt.1A2B",
      ".twn.txt." + std::string(25, 'f'),
      "twn.txt.123",
      ".twn.txt.123.bak",
      ".twn.txt.123~",
      ".notes.txt.123",
      ".TWN.txt.123",
      "..twn.txt.123",
      ".twn.txt.twn.txt.123",
  };
  for (const auto& name : stale) Write(name);
  for (const auto& name : lookAlikes) Write(name);
  // Of the save's names, only regular files: not a folder, a link (nor what it leads to)
  // or a pipe.
  fs::create_directory(".twn.txt.456");
  Write("target");
  fs::create_symlink("target", ".twn.txt.789");
  ASSERT_EQ(mkfifo(".cek.txt.aaa", 0600), 0);
  // A save under way in another instance holds its temporary file locked.
  Write(".twitter.txt.bbb");
  const int held = open(".twitter.txt.bbb", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  RemoveStaleWorkingFileTemporaries();

  std::vector<std::string> kept = lookAlikes;
  kept.insert(kept.end(),
              {".twn.txt.456", "target", ".twn.txt.789", ".cek.txt.aaa", ".twitter.txt.bbb"});
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(Names(dir_), kept);
  close(held);
  // Once the other instance's save has let go, a later start-up removes it.
  RemoveStaleWorkingFileTemporaries();
  EXPECT_FALSE(fs::exists(".twitter.txt.bbb"));
}

TEST_F(StaleTemporaries, ASaveUnderWayIsLeftAloneAndWhatAKillLeavesIsRemoved) {
  ListOf({"7"}).SaveToFile(kIndexFile);
  caught.armed = true;
  ListOf({"8"}).SaveToFile(kIndexFile);
  caught.armed = false;
  ASSERT_FALSE(caught.path.empty());
  EXPECT_TRUE(caught.lockedByTheSave);
  EXPECT_TRUE(caught.keptByAStartUp);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"twn.txt"});
  // The same name, as a kill during that save would have left it.
  Write(caught.path);
  RemoveStaleWorkingFileTemporaries();
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"twn.txt"});
}

}  // namespace
