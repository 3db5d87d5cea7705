#include "files/system.h"

#include "text/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

namespace files_system {

bool FileDescriptor::Close() {
  const int fd = Release();
  return fd < 0 || ::close(fd) == 0;
}

namespace {

// The name of a temporary file of a save: "." and the target's name, then "." and the
// hexadecimal digits of the process, a serial number and a random number.
std::string TemporaryName(const std::string& baseName, unsigned serial, unsigned random) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%x%x%x", static_cast<unsigned>(::getpid()), serial,
                random);
  return "." + baseName + suffix;
}

// Whether name is one that TemporaryName gives for baseName: three numbers of one to eight
// lower-case hexadecimal digits each.
bool IsTemporaryName(const std::string& name, const std::string& baseName) {
  const std::size_t prefix = baseName.size() + 2;
  if (name.size() < prefix + 3 || name.size() > prefix + 24) return false;
  if (name.compare(0, prefix, "." + baseName + ".") != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Whether the name still leads to the open file.
bool StillNamed(const std::string& path, int fd) {
  struct stat named{};
  struct stat open{};
  return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A temporary file next to the target; removed again unless it was renamed into place.
// It is created as a plain create makes a file, so that the umask applies (the process's
// umask is never changed: other threads create files meanwhile). It is locked until it is
// renamed or removed: the start-up of another instance in the same folder, which removes
// the temporary files that a killed save left, sees that this one is in use.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& directory, const std::string& baseName, mode_t mode) {
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = directory + "/" +
              TemporaryName(baseName, serial.fetch_add(1), static_cast<unsigned>(random()));
      fd_ = FileDescriptor(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (!fd_.Valid()) {
        if (errno == EEXIST) continue;
        break;
      }
      // A start-up that took the file between its creation and the lock has removed it.
      if (::flock(fd_.Get(), LOCK_EX) == 0 && !StillNamed(path_, fd_.Get())) {
        fd_.Close();
        continue;
      }
      // The lock belongs to the open file, so a second descriptor keeps it past Close.
      lock_ = FileDescriptor(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
      break;
    }
    error_ = fd_.Valid() ? 0 : (errno != 0 ? errno : EEXIST);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    fd_.Close();
    if (error_ == 0 && !kept_) ::unlink(path_.c_str());
  }

  // The errno of a failed creation, 0 when the file was made.
  int Error() const { return error_; }
  int Fd() const { return fd_.Get(); }
  const std::string& Path() const { return path_; }
  bool Close() { return fd_.Close(); }
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  FileDescriptor fd_;
  // Closed after the destructor has removed the file.
  FileDescriptor lock_;
  int error_ = 0;
  bool kept_ = false;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Follows symbolic links to the file a save really replaces; the link itself stays.
// A dangling link leads to the name the new file gets.
std::string ResolveLinks(const std::string& fileName, int& error) {
  std::string path = fileName;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    ssize_t length;
    while ((length = ::readlink(path.c_str(), target.data(), target.size())) >= 0 &&
           static_cast<std::size_t>(length) == target.size()) {
      target.resize(target.size() * 2);
    }
    if (length < 0) {
      error = errno;
      return {};
    }
    target.resize(static_cast<std::size_t>(length));
    if (target.empty() || target.front() != '/') {
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + target;
    }
    path = std::move(target);
  }
  error = ELOOP;
  return {};
}

SaveOutcome Failed(SaveOutcome::Stage stage, Error error) { return {stage, error}; }

// Windows' read-only attribute: here a file with no write permission bits,
// which no one may change or delete, root included.
bool ReadOnly(const struct stat& info) { return (info.st_mode & 0222) == 0; }

// Why a working file that exists may not be opened for a load or a save; 0 when it may.
// Only regular files are: a pipe could block the window for good, a device stream without
// end.
Error Unfit(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return kNotRegularFile;
  return 0;
}

// Opens an existing regular file without waiting: a pipe put in its place after the check
// opens at once, and is then refused.
Error OpenRegular(const std::string& path, int flags, FileDescriptor& fd) {
  fd = FileDescriptor(::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) return errno;
  struct stat info{};
  if (::fstat(fd.Get(), &info) != 0) return errno;
  if (const Error unfit = Unfit(info)) return unfit;
  // Regular files ignore the flag; it is cleared all the same.
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return 0;
}

// A folder that refuses a new file or a rename to us; anything else (a full disk, a
// read-only file system) is no reason to write in place.
bool FolderRefuses(int error) { return error == EACCES || error == EPERM; }

// A rename onto the target that cannot be made, where writing the target itself may work:
// the folder refuses it, or the target is a mount point of its own (a single file bound
// into a container: EBUSY) or on another file system than its folder (EXDEV).
bool RenameRefused(int error) { return FolderRefuses(error) || error == EBUSY || error == EXDEV; }

}  // namespace

std::string ErrorText(Error error) {
  if (error == kNotRegularFile) return "Not a regular file";
  return std::system_category().message(error);
}

Error ReadWholeFile(const std::string& fileName, std::string& content) {
  // Checked before it is opened, so that opening a device has no effect of its own.
  struct stat info{};
  if (::stat(fileName.c_str(), &info) != 0) return errno;
  if (const Error unfit = Unfit(info)) return unfit;
  FileDescriptor fd;
  if (const Error error = OpenRegular(fileName, O_RDONLY, fd)) return error;
  if (::fstat(fd.Get(), &info) != 0) return errno;

  // The whole content in one pass; the loop covers files whose size is not known up front
  // or that grow while being read. The system copies fastest into memory aligned as its
  // page cache is, which a string's is not: a small aligned block, read into again and
  // again while it stays in the processor's cache, passes each piece on.
  constexpr std::size_t kBlock = 256 * 1024;
  struct AlignedFree {
    void operator()(char* p) const { ::operator delete[](p, std::align_val_t{64}); }
  };
  const std::unique_ptr<char[], AlignedFree> block(new (std::align_val_t{64}) char[kBlock]);
  std::string buffer;
  text_system::ReserveLarge(buffer, S_ISREG(info.st_mode) && info.st_size > 0
                                        ? static_cast<std::size_t>(info.st_size) + 1
                                        : std::size_t{65536});
  for (;;) {
    const ssize_t got = ::read(fd.Get(), block.get(), kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    buffer.append(block.get(), static_cast<std::size_t>(got));
  }
  content = std::move(buffer);
  return 0;
}

SaveOutcome SaveInPlace(const std::string& fileName, std::string_view data) {
  struct stat info{};
  if (::stat(fileName.c_str(), &info) != 0) return Failed(SaveOutcome::kCreate, errno);
  if (const Error unfit = Unfit(info)) return Failed(SaveOutcome::kCreate, unfit);
  if (ReadOnly(info)) return Failed(SaveOutcome::kCreate, EACCES);
  FileDescriptor fd;
  if (const Error error = OpenRegular(fileName, O_WRONLY, fd)) {
    return Failed(SaveOutcome::kCreate, error);
  }
  if (::ftruncate(fd.Get(), 0) != 0) return Failed(SaveOutcome::kCreate, errno);
  if (!WriteAll(fd.Get(), data) || ::fsync(fd.Get()) != 0 || !fd.Close()) {
    return Failed(SaveOutcome::kWrite, errno);
  }
  return {};
}

SaveOutcome SaveReplacing(const std::string& fileName, std::string_view data,
                          NewFileRights newFile) {
  int error = 0;
  const std::string path = ResolveLinks(fileName, error);
  if (error != 0) return Failed(SaveOutcome::kCreate, error);
  if (path.empty()) return Failed(SaveOutcome::kCreate, ENOENT);
  if (path.back() == '/') return Failed(SaveOutcome::kCreate, EISDIR);

  // A target that may not be written is refused before anything happens, as a plain
  // create would refuse it: a rename would otherwise replace a read-only file.
  struct stat info{};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists) {
    if (const Error unfit = Unfit(info)) return Failed(SaveOutcome::kCreate, unfit);
    if (ReadOnly(info)) return Failed(SaveOutcome::kCreate, EACCES);
    FileDescriptor probe;
    if (const Error refused = OpenRegular(path, O_WRONLY, probe)) {
      return Failed(SaveOutcome::kCreate, refused);
    }
  }

  const auto slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "" : path.substr(0, slash));
  const std::string baseName = slash == std::string::npos ? path : path.substr(slash + 1);

  // A new file gets what a plain create gives it, or is the owner's alone; a replacement
  // starts private and then takes the old file's permissions and, where we may, its owner.
  const bool plain = !exists && newFile == NewFileRights::kPlain;
  TemporaryFile temp(directory, baseName, plain ? 0666 : 0600);
  if (temp.Error() != 0) {
    const bool inPlace = exists && FolderRefuses(temp.Error());
    return Failed(inPlace ? SaveOutcome::kNoTemporaryFile : SaveOutcome::kCreate, temp.Error());
  }
  if (exists) {
    // Only root may give a file away; anyone else's replacement becomes their own.
    [[maybe_unused]] const int owned = ::fchown(temp.Fd(), info.st_uid, info.st_gid);
    if (::fchmod(temp.Fd(), info.st_mode & 07777) != 0) {
      return Failed(SaveOutcome::kCreate, errno);
    }
  }

  if (!WriteAll(temp.Fd(), data)) return Failed(SaveOutcome::kWrite, errno);
  if (::fsync(temp.Fd()) != 0 || !temp.Close()) return Failed(SaveOutcome::kWrite, errno);
  if (::rename(temp.Path().c_str(), path.c_str()) != 0) {
    // A sticky folder lets us make files but not replace another user's; a mount point
    // cannot be replaced at all.
    const int refused = errno;
    return Failed(RenameRefused(refused) ? SaveOutcome::kNoTemporaryFile : SaveOutcome::kWrite,
                  refused);
  }
  temp.Keep();

  // The rename itself reaches the disk with the directory; the save has happened either
  // way, so a directory that cannot be flushed is no failure.
  FileDescriptor dir(
      ::open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
  return {};
}

SaveOutcome AppendToFile(const std::string& fileName, std::string_view data,
                         std::string_view lineEnd) {
  FileDescriptor fd(::open(fileName.c_str(),
                           O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666));
  if (!fd.Valid()) return Failed(SaveOutcome::kCreate, errno);
  struct stat info{};
  if (::fstat(fd.Get(), &info) != 0) return Failed(SaveOutcome::kCreate, errno);
  if (const Error unfit = Unfit(info)) return Failed(SaveOutcome::kCreate, unfit);
  if (ReadOnly(info)) return Failed(SaveOutcome::kCreate, EACCES);
  ::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  std::string whole;
  char last = '\n';
  if (info.st_size > 0 && ::pread(fd.Get(), &last, 1, info.st_size - 1) != 1) {
    return Failed(SaveOutcome::kWrite, errno);
  }
  if (last != '\n') whole = lineEnd;
  whole += data;
  // One write: nothing else appends to the file between its parts.
  if (!WriteAll(fd.Get(), whole) || ::fdatasync(fd.Get()) != 0) {
    const Error error = errno;
    if (::ftruncate(fd.Get(), info.st_size) == 0) ::fdatasync(fd.Get());
    return Failed(SaveOutcome::kWrite, error);
  }
  if (!fd.Close()) return Failed(SaveOutcome::kWrite, errno);
  return {};
}

LocalTime LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  struct tm local{};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          static_cast<int>(local.tm_gmtoff / 60)};
}

bool IsFile(const std::string& fileName) {
  struct stat info{};
  return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void RemoveFile(const std::string& fileName) {
  // A link is itself removed; its own permissions are never read-only.
  struct stat info{};
  if (::lstat(fileName.c_str(), &info) != 0) return;
  if (!S_ISLNK(info.st_mode) && ReadOnly(info)) return;
  ::unlink(fileName.c_str());
}

void RemoveStaleTemporaryFiles(const std::vector<std::string>& baseNames) {
  DIR* folder = ::opendir(".");
  if (folder == nullptr) return;
  const int at = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (std::none_of(baseNames.begin(), baseNames.end(),
                     [&](const std::string& base) { return IsTemporaryName(name, base); })) {
      continue;
    }
    // Only a regular file of that name, never what a link leads to.
    FileDescriptor fd(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat open{};
    if (!fd.Valid() || ::fstat(fd.Get(), &open) != 0 || !S_ISREG(open.st_mode)) continue;
    // A save under way holds its lock; a killed one has lost it.
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    struct stat named{};
    if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == open.st_dev && named.st_ino == open.st_ino) {
      ::unlinkat(at, name.c_str(), 0);
    }
  }
  ::closedir(folder);
}

std::string FullPath(const std::string& fileName) {
  if (!fileName.empty() && fileName.front() == '/') return fileName;
  std::vector<char> buffer(256);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Without a current directory (it was removed) the bare name is all we can show.
    if (errno != ERANGE) return fileName;
    buffer.resize(buffer.size() * 2);
  }
  std::string path(buffer.data());
  if (path != "/") path += '/';
  return path + fileName;
}

namespace {

Ownership OwnershipFrom(const struct stat& info) {
  Ownership ownership;
  ownership.kind = S_ISDIR(info.st_mode)   ? Ownership::kFolder
                   : S_ISREG(info.st_mode) ? Ownership::kRegular
                   : S_ISLNK(info.st_mode) ? Ownership::kLink
                                           : Ownership::kOther;
  ownership.usersOwn = info.st_uid == ::geteuid();
  ownership.mode = static_cast<unsigned>(info.st_mode & 07777);
  ownership.size = static_cast<std::uint64_t>(info.st_size);
  return ownership;
}

std::optional<Ownership> DecideRights(const FileDescriptor& fd, const RightsDecision& decide) {
  struct stat info{};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) return std::nullopt;
  Ownership ownership = OwnershipFrom(info);
  const std::optional<unsigned> mode = decide(ownership);
  if (mode && *mode != ownership.mode && ::fchmod(fd.Get(), static_cast<mode_t>(*mode)) == 0) {
    ownership.mode = *mode;
  }
  return ownership;
}

}  // namespace

std::optional<Ownership> OwnershipOf(const std::string& name) {
  struct stat info{};
  if (::lstat(name.c_str(), &info) != 0) return std::nullopt;
  return OwnershipFrom(info);
}

void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) return;
  }
}

std::optional<Ownership> DecideFolderRights(const std::string& path, const RightsDecision& decide) {
  return DecideRights(FileDescriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                      decide);
}

std::optional<Ownership> DecideFileRights(const std::string& path, const RightsDecision& decide) {
  return DecideRights(
      FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)),
      decide);
}

std::optional<SmallFile> ReadSmallFile(const std::string& name, std::size_t maxSize) {
  const FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info{};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0) return std::nullopt;
  SmallFile file{OwnershipFrom(info), {}};
  if (file.ownership.kind != Ownership::kRegular || file.ownership.size > maxSize) return file;
  file.content.resize(static_cast<std::size_t>(file.ownership.size));
  const ssize_t got = ::read(fd.Get(), file.content.data(), file.content.size());
  file.content.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return file;
}

std::string FileIdentity(const std::string& name) {
  struct stat info{};
  if (::stat(name.c_str(), &info) != 0) return {};
  return std::to_string(info.st_dev) + ' ' + std::to_string(info.st_ino) + ' ' +
         std::to_string(info.st_size) + ' ' + std::to_string(info.st_ctim.tv_sec) + '.' +
         std::to_string(info.st_ctim.tv_nsec);
}

std::string FirstLineOf(const std::string& name) {
  std::ifstream in(name);
  std::string line;
  std::getline(in, line);
  return line;
}

unsigned long UserId() { return ::geteuid(); }

}  // namespace files_system
