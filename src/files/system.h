#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The operating system's side of the working files: every system call of src/files goes
// through here, but for the memory of large texts and, on Windows, the conversion of names
// to and from UTF-16, which come from the text layer's (text/system.h).
// The rules (splitting and joining, the counter texts, which failure a handler sees and
// with what message) stay in the portable files and are the same everywhere. One
// implementation per system: system_posix.cpp, system_win32.cpp.
//
// Names avoid those that the Windows headers define as macros (DeleteFile, ReplaceFile,
// GetFullPathName, FormatMessage and friends).
namespace files_system {

// Why a call failed: the system's own code (errno; GetLastError() on Windows), or
// kNotRegularFile. 0 is success.
using Error = int;
// The name is a pipe, a device, a socket or anything else that is no regular file: it is
// never opened for reading or writing, so nothing can block or stream without end.
inline constexpr Error kNotRegularFile = -1;

// The system's text for an error code, as the system gives it (the caller trims it).
std::string ErrorText(Error error);

// The whole content of a file, read into content. Fails with the open error: missing,
// a directory, not readable, no regular file.
Error ReadWholeFile(const std::string& fileName, std::string& content);

// How far a save got.
struct SaveOutcome {
  enum Stage {
    kDone,
    // Nothing was changed: the target may not be written (read-only, a directory, no
    // regular file, a folder that refuses a new file).
    kCreate,
    // The data could not be written (a full disk).
    kWrite,
    // The target exists and may be written, but its folder refuses the temporary file
    // beside it, or the target cannot be replaced (a mount point of its own); nothing was
    // changed. A save in place is the way left.
    kNoTemporaryFile,
  };
  Stage stage = kDone;
  Error error = 0;
};

// What a save gives a file it creates: what a plain create gives (the umask applies), or
// access for the file's owner alone (mode 0600; on Windows the same as a plain create).
enum class NewFileRights { kPlain, kOwnerOnly };

// The crash-safe save: the data goes to a temporary file beside the target, is flushed
// to disk and then takes the target's place in one step, so that a failure at any point
// leaves the old file whole and no temporary file behind. The replacement keeps the
// target's permissions (attributes) and, where allowed, its owner; a new file gets
// newFile's rights. A symbolic link's target is replaced, the link stays. A read-only
// target (no write permission bits; the read-only attribute on Windows) is refused, by
// whoever runs the program.
SaveOutcome SaveReplacing(const std::string& fileName, std::string_view data,
                          NewFileRights newFile = NewFileRights::kPlain);
// The save in place: the existing file is truncated, written and flushed. A failure
// while writing leaves it truncated, possibly holding part of the data.
SaveOutcome SaveInPlace(const std::string& fileName, std::string_view data);

// Appends data to the end of a file, made when missing, and flushes it to disk. Where the
// file's last line was cut short (a crash part-way through an earlier append), lineEnd goes
// first, so that the new line never runs on from it; a write that fails part-way is taken
// back. A file that may not be written (read-only, a directory, no regular file, a folder
// that refuses a new file) fails with kCreate and is left as it was; a failed write with
// kWrite.
SaveOutcome AppendToFile(const std::string& fileName, std::string_view data,
                         std::string_view lineEnd);

// A moment in local time, to the second, with its offset from UTC in minutes (east is
// positive).
struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int offsetMinutes = 0;
};
LocalTime LocalTimeNow();

// True when the name denotes an existing file that is not a directory; any error of the
// query counts as false.
bool IsFile(const std::string& fileName);
// Deletes the file if it can; a read-only file stays. Reports nothing.
void RemoveFile(const std::string& fileName);
// Removes from the current directory the temporary files that a save of one of the named
// files left when it was killed: only regular files whose names the save itself makes,
// and none that a save under way (in another instance of the program) still holds.
// Reports nothing. On Windows it does nothing.
void RemoveStaleTemporaryFiles(const std::vector<std::string>& baseNames);
// The absolute name: the current directory plus a relative name.
std::string FullPath(const std::string& fileName);

// The program's own folders and small files (the engine's data and cache folders, the
// answer of a probe), judged by what the system says of who may use them. POSIX owners and
// modes; Windows has none of them, so there nothing is the user's alone and nothing is kept.
struct Ownership {
  enum Kind { kOther, kFolder, kRegular, kLink };
  Kind kind = kOther;
  // The user the program runs as (its effective user) owns it.
  bool usersOwn = false;
  // The permission bits, with set-user, set-group and sticky (07777).
  unsigned mode = 0;
  std::uint64_t size = 0;
};

// What the name is, without following a link in its last part; nothing when it is missing.
std::optional<Ownership> OwnershipOf(const std::string& name);

// Makes the folder and the missing ones above it, each new one the user's alone. Reports
// nothing: what it came to shows when the folder is opened.
void MakeFolders(const std::string& path);

// The mode to give a folder or file of the program's own, judged by its ownership; nothing
// leaves it as it is.
using RightsDecision = std::function<std::optional<unsigned>(const Ownership&)>;
// Opens the folder (a link is the folder it leads to), or the file (made empty for the user
// alone when missing, never opened through a link), hands its ownership to decide and gives
// the opened folder or file itself the mode decided, so that nothing put in its place
// meanwhile is changed. Nothing when it cannot be opened; else the ownership decided on.
std::optional<Ownership> DecideFolderRights(const std::string& path, const RightsDecision& decide);
std::optional<Ownership> DecideFileRights(const std::string& path, const RightsDecision& decide);

// Reads a small file, never through a link: its ownership as the opened file has it, and its
// content when it is a regular file of at most maxSize bytes. Nothing when it cannot be
// opened.
struct SmallFile {
  Ownership ownership;
  std::string content;
};
std::optional<SmallFile> ReadSmallFile(const std::string& name, std::size_t maxSize);

// A text that changes whenever the file at the name changes or is replaced (its device,
// inode, size and change time, following links); empty when it is missing.
std::string FileIdentity(const std::string& name);

// The first line of a file, without its line feed; empty when it cannot be read (the
// kernel's settings under /proc, which some systems lack).
std::string FirstLineOf(const std::string& name);

// The user the program runs as (its effective user id); 0 on Windows.
unsigned long UserId();

#if !defined(_WIN32)
// The one owner of a POSIX file descriptor: closed when it goes, or by Close, which says
// whether the close succeeded (a late write error shows there).
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = other.Release();
    }
    return *this;
  }
  ~FileDescriptor() { Close(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  bool Close();

 private:
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  int fd_;
};
#endif

}  // namespace files_system
