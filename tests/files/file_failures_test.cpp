#include "files/errors.h"
#include "files/text_list.h"
#include "files/working_files.h"
#include "files_fixture.h"
#include "ordinary_user.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;

// Every call of umask in this program, counted, then passed on to the system.
static std::atomic<int> umaskCalls{0};
extern "C" mode_t umask(mode_t mask) noexcept {
  ++umaskCalls;
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace {

// The system's text for an error as the messages end with it.
std::string Reason(int error) {
  std::string text = std::strerror(error);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

class WorkingFiles : public WorkingDirTest {
 protected:
  // Lets an unprivileged identity into the scratch directory.
  void OpenUp(fs::perms perms) { fs::permissions(dir_, perms); }

  // Runs a check as the suite's own user and, when that is root, once more as an ordinary
  // user, each time in a fresh folder that anyone may change.
  template <typename Check>
  void AsEveryone(Check check) {
    const bool root = ::geteuid() == 0;
    const auto run = [&](const std::string& who) {
      const fs::path folder = dir_ / who;
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::all);
      check(who, folder);
    };
    run(root ? "root" : "user");
    if (!root) return;
    AsOrdinaryUser user;
    ASSERT_TRUE(user.Effective()) << "root could not take an ordinary identity";
    run("nobody");
  }
};

TEST_F(WorkingFiles, LoadFailuresNameTheFullPath) {
  TStringList list = ListOf({"kept"});
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("twn.txt"); }),
            "Cannot open file \"" + Abs("twn.txt") + "\". " + Reason(ENOENT));

  fs::create_directory("cek.txt");
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("cek.txt"); }),
            "Cannot open file \"" + Abs("cek.txt") + "\". " + Reason(EISDIR));

  // A failed load leaves the list as it was.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), "kept");
}

TEST_F(WorkingFiles, LoadOfAnUnreadableFileFails) {
  WriteFile("twitter.txt", "secret\r\n");
  fs::permissions("twitter.txt", fs::perms::owner_write);
  OpenUp(fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  AsOrdinaryUser user;
  if (!user.Effective()) GTEST_SKIP() << "root could not take an ordinary identity";
  TStringList list;
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile("twitter.txt"); }),
            "Cannot open file \"" + Abs("twitter.txt") + "\". " + Reason(EACCES));
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(WorkingFiles, SaveOverADirectoryFailsAndLeavesIt) {
  fs::create_directory("stop.txt");
  WriteFile("stop.txt/inside", "x");
  EXPECT_FALSE(FileExists("stop.txt"));
  EXPECT_EQ(MessageOf<EFCreateError>([] { TStringList().SaveToFile("stop.txt"); }),
            "Cannot create file \"" + Abs("stop.txt") + "\". " + Reason(EISDIR));
  EXPECT_TRUE(fs::is_directory("stop.txt"));
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"stop.txt"}));
  EXPECT_EQ(Names(dir_ / "stop.txt"), (std::vector<std::string>{"inside"}));
}

TEST_F(WorkingFiles, SaveOverAReadOnlyFileFailsAndKeepsIt) {
  // Anyone may create and rename files in the folder: only the file's own bits say no.
  OpenUp(fs::perms::all);
  AsEveryone([&](const std::string& who, const fs::path& folder) {
    const std::string name = (folder / "twn.txt").string();
    WriteFile(name, "41\r\n");
    fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(MessageOf<EFCreateError>([&] { ListOf({"42"}).SaveToFile(name); }),
              "Cannot create file \"" + Abs(name) + "\". " + Reason(EACCES))
        << who;
    EXPECT_EQ(ReadFile(name), "41\r\n") << who;
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"twn.txt"})) << who;
  });
}

// Windows' read-only attribute: a marker without write bits cannot be
// deleted, whoever runs the program.
TEST_F(WorkingFiles, AReadOnlyMarkerIsNeverDeleted) {
  OpenUp(fs::perms::all);
  AsEveryone([&](const std::string& who, const fs::path& folder) {
    const std::string name = (folder / "stop.txt").string();
    WriteFile(name, "");
    fs::permissions(name, fs::perms::owner_read | fs::perms::others_read);
    DeleteWorkingFile(name);
    EXPECT_TRUE(FileExists(name)) << who;

    // Any write bit makes it an ordinary file again.
    fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
    DeleteWorkingFile(name);
    EXPECT_FALSE(FileExists(name)) << who;
  });
}

TEST_F(WorkingFiles, SaveIntoAFolderThatMayNotBeWrittenFails) {
  fs::create_directory("locked");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  OpenUp(fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  AsOrdinaryUser user;
  if (!user.Effective()) GTEST_SKIP() << "root could not take an ordinary identity";
  EXPECT_EQ(MessageOf<EFCreateError>([] { ListOf({"0"}).SaveToFile("locked/twn.txt"); }),
            "Cannot create file \"" + Abs("locked/twn.txt") + "\". " + Reason(EACCES));
  EXPECT_TRUE(Names(dir_ / "locked").empty());
}

// Where the folder refuses a temporary file but the file may be written, the file is
// written in place; root may always make one, so it saves the crash-safe way.
TEST_F(WorkingFiles, SaveWritesInPlaceWhereNoTemporaryFileCanBeMade) {
  OpenUp(fs::perms::all);
  const struct {
    const char* folder;
    fs::perms folderPerms;
  } cases[] = {
      // The folder may not be written at all.
      {"locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                     fs::perms::others_exec},
      // A sticky folder: files may be made, another user's not replaced.
      {"sticky", fs::perms::all | fs::perms::sticky_bit},
  };
  for (const auto& c : cases) {
    const fs::path folder = dir_ / c.folder;
    fs::create_directory(folder);
    for (const char* name : {"twitter.txt", "twn.txt", "cek.txt", "stop.txt"}) {
      WriteFile((folder / name).string(), "old old old\r\n");
      fs::permissions(folder / name, fs::perms::owner_read | fs::perms::owner_write |
                                         fs::perms::others_read | fs::perms::others_write);
    }
    fs::permissions(folder, c.folderPerms);
  }
  const auto saveAll = [&](const std::string& who) {
    for (const auto& c : cases) {
      const fs::path folder = dir_ / c.folder;
      ListOf({"a", "b"}).SaveToFile((folder / "twitter.txt").string());
      ListOf({"0"}).SaveToFile((folder / "twn.txt").string());
      ListOf({"150"}).SaveToFile((folder / "cek.txt").string());
      TStringList().SaveToFile((folder / "stop.txt").string());
      EXPECT_EQ(ReadFile((folder / "twitter.txt").string()), "a\r\nb\r\n") << who << c.folder;
      EXPECT_EQ(ReadFile((folder / "twn.txt").string()), "0\r\n") << who << c.folder;
      EXPECT_EQ(ReadFile((folder / "cek.txt").string()), "150\r\n") << who << c.folder;
      EXPECT_EQ(ReadFile((folder / "stop.txt").string()), "") << who << c.folder;
      EXPECT_EQ(Names(folder),
                (std::vector<std::string>{"cek.txt", "stop.txt", "twitter.txt", "twn.txt"}))
          << who << c.folder;
      struct stat info{};
      ASSERT_EQ(::stat((folder / "twn.txt").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0606u) << who << c.folder;
    }
  };
  if (::geteuid() == 0) saveAll("root ");
  AsOrdinaryUser user;
  if (!user.Effective()) GTEST_SKIP() << "root could not take an ordinary identity";
  saveAll("nobody ");
}

TEST_F(WorkingFiles, SaveKeepsPermissionsAndOwner) {
  WriteFile("cek.txt", "60\r\n");
  fs::permissions("cek.txt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown("cek.txt", 65534, 65534), 0);
  }

  ListOf({"150"}).SaveToFile("cek.txt");

  EXPECT_EQ(ReadFile("cek.txt"), "150\r\n");
  struct stat info{};
  ASSERT_EQ(::stat("cek.txt", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"cek.txt"}));
}

TEST_F(WorkingFiles, NewFileGetsTheUsualCreateMode) {
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    const mode_t old = ::umask(mask);
    fs::remove("twitter.txt");
    ListOf({"a"}).SaveToFile("twitter.txt");
    ::umask(old);
    struct stat info{};
    ASSERT_EQ(::stat("twitter.txt", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask) << "umask " << std::oct << mask;
  }
}

// Other threads create files while a save runs: a save never changes the umask, and the
// modes still come out right under a strict one.
TEST_F(WorkingFiles, SavesNeverTouchTheUmask) {
  WriteFile("cek.txt", "60\r\n");
  fs::permissions("cek.txt", fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read);
  const mode_t old = ::umask(077);
  const int before = umaskCalls.load();
  ListOf({"150"}).SaveToFile("cek.txt");
  ListOf({"a"}).SaveToFile("twitter.txt");
  const int after = umaskCalls.load();
  ::umask(old);
  EXPECT_EQ(after, before);
  const struct {
    const char* name;
    mode_t mode;
  } cases[] = {{"cek.txt", 0664}, {"twitter.txt", 0600}};
  for (const auto& c : cases) {
    struct stat info{};
    ASSERT_EQ(::stat(c.name, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
  }
}

// A pipe, a device or a socket named like a working file is never read or written: it
// could hang the window for good or stream without end.
TEST_F(WorkingFiles, OnlyRegularFilesAreReadOrWritten) {
  ASSERT_EQ(::mkfifo("pipe.txt", 0644), 0);
  fs::create_symlink("/dev/null", "null.txt");
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "socket.txt");
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 1), 0);

  for (const char* name : {"pipe.txt", "null.txt", "socket.txt"}) {
    TStringList list = ListOf({"kept"});
    EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile(name); }),
              "Cannot open file \"" + Abs(name) + "\". Not a regular file");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(MessageOf<EFCreateError>([&] { ListOf({"0"}).SaveToFile(name); }),
              "Cannot create file \"" + Abs(name) + "\". Not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo("pipe.txt"));
  EXPECT_TRUE(fs::is_symlink("null.txt"));
  EXPECT_TRUE(fs::is_socket("socket.txt"));
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"null.txt", "pipe.txt", "socket.txt"}));
  ::close(listening);
}

TEST_F(WorkingFiles, SaveThroughASymbolicLinkReplacesItsTarget) {
  fs::create_directory("data");
  WriteFile("data/index.txt", "3\r\n");
  fs::create_symlink("data/index.txt", "twn.txt");
  fs::create_symlink("data/missing.txt", "cek.txt");

  ListOf({"4"}).SaveToFile("twn.txt");
  ListOf({"60"}).SaveToFile("cek.txt");

  EXPECT_TRUE(fs::is_symlink("twn.txt"));
  EXPECT_TRUE(fs::is_symlink("cek.txt"));
  EXPECT_EQ(ReadFile("data/index.txt"), "4\r\n");
  EXPECT_EQ(ReadFile("data/missing.txt"), "60\r\n");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"cek.txt", "data", "twn.txt"}));
  EXPECT_EQ(Names(dir_ / "data"), (std::vector<std::string>{"index.txt", "missing.txt"}));
}

TEST_F(WorkingFiles, FilesLiveInTheCurrentDirectory) {
  fs::create_directory("first");
  fs::create_directory("second");
  fs::current_path("first");
  ListOf({"5"}).SaveToFile(kIndexFile);
  EXPECT_EQ(ReadFile((dir_ / "first" / "twn.txt").string()), "5\r\n");

  fs::current_path(dir_ / "second");
  TStringList list;
  EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile(kIndexFile); }),
            "Cannot open file \"" + Abs("second/twn.txt") + "\". " + Reason(ENOENT));
  EXPECT_FALSE(FileExists(kIndexFile));

  fs::current_path(dir_ / "first");
  list.LoadFromFile(kIndexFile);
  EXPECT_EQ(list.Strings(0), "5");
  EXPECT_EQ(FullPathName(kIndexFile), Abs("first/twn.txt"));
  EXPECT_EQ(FullPathName("/etc/x"), "/etc/x");
}

TEST_F(WorkingFiles, ExistenceTestSeesOnlyFiles) {
  WriteFile("stop.txt", "");
  fs::create_directory("folder");
  fs::create_symlink("stop.txt", "link");
  fs::create_symlink("nowhere", "dangling");
  fs::create_symlink("folder", "folderlink");
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"stop.txt", true},  {"missing", false},    {"folder", false}, {"link", true},
      {"dangling", false}, {"folderlink", false}, {"", false},       {"stop.txt/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

TEST_F(WorkingFiles, DeletionReportsNothing) {
  WriteFile("stop.txt", "");
  DeleteWorkingFile("stop.txt");
  EXPECT_FALSE(fs::exists("stop.txt"));
  DeleteWorkingFile("stop.txt");  // already gone: no failure

  // A marker in a folder that may not be changed stays, silently.
  fs::create_directory("locked");
  WriteFile("locked/stop.txt", "");
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  OpenUp(fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  AsOrdinaryUser user;
  if (!user.Effective()) GTEST_SKIP() << "root could not take an ordinary identity";
  DeleteWorkingFile("locked/stop.txt");
  EXPECT_TRUE(FileExists("locked/stop.txt"));
}

// A tiny file system of its own, so that a save can run out of space for real.
class FullDisk : public WorkingDirTest {
 protected:
  void SetUp() override {
    WorkingDirTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    fs::create_directory("small");
    if (::mount("tmpfs", "small", "tmpfs", 0, "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) {
      EXPECT_EQ(::umount2((dir_ / "small").c_str(), MNT_DETACH), 0);
    }
    WorkingDirTest::TearDown();
  }

 private:
  bool mounted_ = false;
};

TEST_F(FullDisk, FailedSaveKeepsTheOldFileWhole) {
  const std::string old(3000, 'o');
  WriteFile("small/twitter.txt", old);
  {
    // Fill the file system, then give back two pages: room for a small save only.
    std::ofstream filler("small/filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  fs::resize_file("small/filler", fs::file_size("small/filler") - 8192);

  const TStringList big = ListOf(std::vector<std::string>(400, std::string(98, 'n')));
  EXPECT_EQ(MessageOf<EWriteError>([&] { big.SaveToFile("small/twitter.txt"); }),
            "Stream write error");
  EXPECT_EQ(ReadFile("small/twitter.txt"), old);
  EXPECT_EQ(Names(dir_ / "small"), (std::vector<std::string>{"filler", "twitter.txt"}));

  // What fits is still saved.
  ListOf({"short"}).SaveToFile("small/twitter.txt");
  EXPECT_EQ(ReadFile("small/twitter.txt"), "short\r\n");
  EXPECT_EQ(Names(dir_ / "small"), (std::vector<std::string>{"filler", "twitter.txt"}));
}

// A working file that is a mount point of its own, as a container binds a single file: it
// cannot be replaced, so it is written in place, and the file bound there gets the data.
TEST_F(WorkingFiles, SaveOntoABoundFileWritesItInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "binding a file needs root";
  WriteFile("outside.txt", "7\r\n");
  WriteFile("twn.txt", "");
  if (::mount(Abs("outside.txt").c_str(), Abs("twn.txt").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "cannot bind a file here: " << std::strerror(errno);
  }
  const std::unique_ptr<const char, void (*)(const char*)> bound(
      "twn.txt", [](const char* name) { ::umount2(name, MNT_DETACH); });
  for (const char* index : {"8", "9"}) {
    ListOf({index}).SaveToFile("twn.txt");
    EXPECT_EQ(ReadFile("twn.txt"), std::string(index) + "\r\n");
    EXPECT_EQ(ReadFile("outside.txt"), std::string(index) + "\r\n");
  }
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"outside.txt", "twn.txt"}));
}

}  // namespace
