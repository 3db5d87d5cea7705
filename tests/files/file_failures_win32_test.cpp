/*
 * These tests pin down what loading, saving, deleting, the existence test and full-path forming do
 * on Windows when the system refuses an operation. Each one works on relative names inside a
 * scratch folder that the fixture makes current, sets up an obstacle with direct Win32 calls, then
 * compares the whole message with one built from the expected path and the system's own text for
 * the expected error. Directory listings afterwards show that a save, failed or not, left no extra
 * file.
 */
#include "files/errors.h"
#include "files/text_list.h"
#include "files/working_files.h"
#include "files_fixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The system's text for an error as the messages end with it, from the "A" function a
// Windows program calls: in the system's language and ANSI code page.
std::string Reason(DWORD error) {
  char buffer[512];
  // No arguments are passed for inserts, so IGNORE_INSERTS is needed to keep a text with %1 from
  // failing. The result is the length without the terminator, and 0 on failure, which gives an
  // empty text.
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // Strips the ending, usually a full stop, CR and LF. The cast matters where char is signed: byte
  // 0xE0 would be -32, count as below 32, and letters of a non-English message would be eaten.
  while (!text.empty() && (text.back() == '.' || text.back() == ' ' ||
                           static_cast<unsigned char>(text.back()) < 32)) {
    text.pop_back();
  }
  return text;
}

DWORD Attributes(const std::string& name) { return ::GetFileAttributesA(name.c_str()); }

void SetAttributes(const std::string& name, DWORD attributes) {
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_TRUE(::SetFileAttributesA(name.c_str(), attributes)) << name;
}

// A handle of another program that holds a file open.
class HeldOpen {
 public:
  // OPEN_EXISTING never creates the file, so a missing name or a refused open shows up as Valid()
  // being false.
  HeldOpen(const std::string& name, DWORD access, DWORD share)
      : handle_(::CreateFileA(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  // A copy would close the same handle twice.
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class WorkingFilesWin32 : public WorkingDirTest {
 protected:
  void TearDown() override {
    // The scratch folder goes away only without read-only files in it.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      ::SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // Comes last, because it drops the scratch folder that the loop above walks.
    WorkingDirTest::TearDown();
  }
  // The absolute name with the system's separators, as GetFullPathName forms it.
  std::string Full(const std::string& name) const {
    // Only the separators change, "missing/twn.txt" to "missing\twn.txt"; a ".." would stay, so
    // callers pass names without one.
    return (dir_ / name).make_preferred().string();
  }
};

TEST_F(WorkingFilesWin32, LoadFailuresNameTheFullPath) {
  TStringList list = ListOf({"kept"});
  fs::create_directory("cek.txt");
  const struct {
    const char* name;
    DWORD error;
    // Given per case because the full name of a device is not below the scratch folder, so Full
    // could not form it.
    std::string shown;
  } cases[] = {
      {"twn.txt", ERROR_FILE_NOT_FOUND, Full("twn.txt")},
      {"cek.txt", ERROR_ACCESS_DENIED, Full("cek.txt")},  // a folder
      {"missing/twn.txt", ERROR_PATH_NOT_FOUND, Full("missing/twn.txt")},
      {"NUL", ERROR_ACCESS_DENIED, "\\\\.\\NUL"},  // a device: never read
  };
  for (const auto& c : cases) {
    // Only the named exception type is caught. A load that succeeds yields "(no failure)" and so
    // fails the comparison too.
    EXPECT_EQ(MessageOf<EFOpenError>([&] { list.LoadFromFile(c.name); }),
              "Cannot open file \"" + c.shown + "\". " + Reason(c.error));
  }
  // A failed load leaves the list as it was.
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), "kept");
}

TEST_F(WorkingFilesWin32, ReadOnlyFileIsNeitherReplacedNorDeleted) {
  WriteFile("twn.txt", "41\r\n");
  WriteFile("stop.txt", "");
  SetAttributes("twn.txt", FILE_ATTRIBUTE_READONLY);
  SetAttributes("stop.txt", FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(MessageOf<EFCreateError>([] { ListOf({"42"}).SaveToFile("twn.txt"); }),
            "Cannot create file \"" + Full("twn.txt") + "\". " + Reason(ERROR_ACCESS_DENIED));
  EXPECT_EQ(ReadFile("twn.txt"), "41\r\n");
  // The call stands unguarded, so a refused deletion has to pass without an exception; the file
  // still being there is the only sign of it.
  DeleteWorkingFile("stop.txt");
  EXPECT_TRUE(FileExists("stop.txt"));
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"stop.txt", "twn.txt"}));

  // Once writable again, both work.
  SetAttributes("twn.txt", FILE_ATTRIBUTE_NORMAL);
  SetAttributes("stop.txt", FILE_ATTRIBUTE_NORMAL);
  ListOf({"42"}).SaveToFile("twn.txt");
  EXPECT_EQ(ReadFile("twn.txt"), "42\r\n");
  DeleteWorkingFile("stop.txt");
  EXPECT_FALSE(FileExists("stop.txt"));
}

TEST_F(WorkingFilesWin32, SaveOverAFolderADeviceOrIntoNoFolderFails) {
  fs::create_directory("stop.txt");
  // With a file inside, the last check can tell an untouched folder from one that was emptied or
  // made anew.
  WriteFile("stop.txt/inside", "x");
  const struct {
    const char* name;
    DWORD error;
    std::string shown;
  } cases[] = {
      {"stop.txt", ERROR_ACCESS_DENIED, Full("stop.txt")},
      {"missing/twn.txt", ERROR_PATH_NOT_FOUND, Full("missing/twn.txt")},
      {"NUL", ERROR_ACCESS_DENIED, "\\\\.\\NUL"},  // a device: never written
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageOf<EFCreateError>([&] { TStringList().SaveToFile(c.name); }),
              "Cannot create file \"" + c.shown + "\". " + Reason(c.error));
  }
  // The existence test answers false for a folder even though the name is taken, so the listing
  // below is what shows that it is still there.
  EXPECT_FALSE(FileExists("stop.txt"));
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"stop.txt"}));
  EXPECT_EQ(Names(dir_ / "stop.txt"), (std::vector<std::string>{"inside"}));
}

// While a load has the file open others may read it and no one may write it; while a
// save has it open no one may open it. Another program's handle is met the same way.
TEST_F(WorkingFilesWin32, FilesHeldOpenElsewhereFollowTheSharingRule) {
  WriteFile("twitter.txt", "a\r\n");
  {
    // This handle shares reading only: the load can join it, while the save is refused.
    const HeldOpen reader("twitter.txt", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.Valid());
    TStringList list;
    list.LoadFromFile("twitter.txt");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(
        MessageOf<EFCreateError>([] { ListOf({"b"}).SaveToFile("twitter.txt"); }),
        "Cannot create file \"" + Full("twitter.txt") + "\". " + Reason(ERROR_SHARING_VIOLATION));
  }
  {
    // This handle would let others read and write, so the refusal comes from the load's own
    // sharing, which does not admit a writer already there. Each holder closes at the end of its
    // block, before the file is read back below.
    const HeldOpen writer("twitter.txt", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(writer.Valid());
    TStringList list;
    EXPECT_EQ(
        MessageOf<EFOpenError>([&] { list.LoadFromFile("twitter.txt"); }),
        "Cannot open file \"" + Full("twitter.txt") + "\". " + Reason(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(ReadFile("twitter.txt"), "a\r\n");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"twitter.txt"}));
}

TEST_F(WorkingFilesWin32, SaveKeepsTheAttributesAndLeavesNothingBehind) {
  WriteFile("cek.txt", "60\r\n");
  SetAttributes("cek.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

  ListOf({"150"}).SaveToFile("cek.txt");
  ListOf({"7"}).SaveToFile("twn.txt");

  EXPECT_EQ(ReadFile("cek.txt"), "150\r\n");
  // The mask leaves the archive bit out of the comparison: hidden and archive, 0x22, masked with
  // 0x03 gives 0x02. A failed query has every bit set, gives 0x03 and fails the check.
  EXPECT_EQ(Attributes("cek.txt") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY),
            DWORD{FILE_ATTRIBUTE_HIDDEN});
  // A new file gets what a plain create gives.
  EXPECT_EQ(ReadFile("twn.txt"), "7\r\n");
  EXPECT_EQ(Attributes("twn.txt") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), DWORD{0});
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"cek.txt", "twn.txt"}));
}

TEST_F(WorkingFilesWin32, ExistenceTestAndFullPath) {
  WriteFile("stop.txt", "");
  fs::create_directory("folder");
  const struct {
    const char* name;
    bool exists;
  } cases[] = {
      {"stop.txt", true}, {"STOP.TXT", true}, {"missing", false},
      {"folder", false},  {"", false},        {"stop.txt/x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;

  EXPECT_EQ(FullPathName(kStopFile), Full("stop.txt"));
  // The ".." is resolved within the name, and twn.txt need not exist for that.
  EXPECT_EQ(FullPathName("folder/../twn.txt"), Full("twn.txt"));
  EXPECT_EQ(FullPathName("C:\\x\\y.txt"), "C:\\x\\y.txt");
}

// Names are in the ANSI code page, as the "A" functions take them: a user whose folder has
// a Russian name (C:\Users\Иван) works in it like anyone else.
TEST_F(WorkingFilesWin32, WorkingFilesInAFolderWithARussianName) {
  const std::wstring folder = L"Твиты";
  // The wide functions make and enter the folder under its exact name whatever the ANSI code page
  // is; the calls under test then use relative names.
  ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(::SetCurrentDirectoryW(folder.c_str()));
  ListOf({"5"}).SaveToFile(kIndexFile);
  TStringList list;
  list.LoadFromFile(kIndexFile);
  EXPECT_EQ(list.Text(), "5\r\n");
  EXPECT_TRUE(FileExists(kIndexFile));
  char full[MAX_PATH];
  // The expected name comes from the system's "A" function, so it matches in whichever code page
  // the test runs.
  const DWORD length = ::GetFullPathNameA(kIndexFile, MAX_PATH, full, nullptr);
  EXPECT_EQ(FullPathName(kIndexFile), std::string(full, length));
  EXPECT_EQ(
      MessageOf<EFOpenError>([&] { list.LoadFromFile(kTweetListFile); }),
      "Cannot open file \"" + FullPathName(kTweetListFile) + "\". " + Reason(ERROR_FILE_NOT_FOUND));
  DeleteWorkingFile(kIndexFile);
  EXPECT_FALSE(FileExists(kIndexFile));
  // Windows does not remove a folder that is some process's current directory, so the test steps
  // back out before teardown.
  ASSERT_TRUE(::SetCurrentDirectoryW(dir_.c_str()));
  EXPECT_TRUE(fs::is_empty(dir_ / folder));
}

TEST_F(WorkingFilesWin32, SaveThroughASymbolicLinkReplacesItsTarget) {
  fs::create_directory("data");
  WriteFile("data/index.txt", "3\r\n");
  // The target is relative to the folder that holds the link.
  if (!::CreateSymbolicLinkA("twn.txt", "data\\index.txt",
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "this system gives no right to make a symbolic link";
  }
  // GetFileAttributes describes the link itself and not its target, so the reparse bit tells
  // whether a link is there.
  const DWORD link = Attributes("twn.txt");
  if (link == INVALID_FILE_ATTRIBUTES || (link & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "the system says it made the symbolic link, but none is there "
                    "(Wine has no symbolic links)";
  }

  ListOf({"4"}).SaveToFile("twn.txt");

  EXPECT_NE(Attributes("twn.txt") & FILE_ATTRIBUTE_REPARSE_POINT, DWORD{0});
  EXPECT_EQ(ReadFile("data/index.txt"), "4\r\n");
  // Both folders are listed, since a leftover could lie beside the link or beside its target.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"data", "twn.txt"}));
  EXPECT_EQ(Names(dir_ / "data"), (std::vector<std::string>{"index.txt"}));
}

}  // namespace
