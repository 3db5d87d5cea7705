#include "files/text_list.h"

#include "files/errors.h"
#include "files/working_files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

namespace {

// The system's text for an error, without the trailing period, spaces and control
// characters, as it follows "Cannot open file "...". " in a message.
std::string ErrorText(int error) {
  std::string text = std::system_category().message(error);
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    if (c != ' ' && c != '.' && c >= 32 && c != 127) break;
    text.pop_back();
  }
  return text;
}

[[noreturn]] void ThrowOpenError(const std::string& fileName, int error) {
  throw EFOpenError("Cannot open file \"" + FullPathName(fileName) + "\". " + ErrorText(error));
}

[[noreturn]] void ThrowCreateError(const std::string& fileName, int error) {
  throw EFCreateError("Cannot create file \"" + FullPathName(fileName) + "\". " + ErrorText(error));
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Closes now and tells whether the close succeeded (a late write error shows here).
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// A temporary file next to the target; removed again unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const std::string& directory, const std::string& baseName)
      : path_(directory + "/." + baseName + ".XXXXXX"),
        fd_(::mkostemp(path_.data(), O_CLOEXEC)),
        error_(fd_.Valid() ? 0 : errno) {}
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
  int error_;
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
    struct stat info {};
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

// Writes straight into a target that is no regular file (a device, a pipe): renaming
// over it would replace the node itself.
void SaveInPlace(const std::string& fileName, const std::string& path, std::string_view text) {
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
  if (!fd.Valid()) ThrowCreateError(fileName, errno);
  if (!WriteAll(fd.Get(), text) || !fd.Close()) throw EWriteError();
}

// A large list is read into fresh memory; in huge pages that costs a few hundred page
// faults instead of one each 4 KiB, which is most of the time a load of 100 MB takes.
void AskForHugePages(std::string& buffer) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (buffer.capacity() < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

void TStringList::LoadFromFile(const std::string& fileName) {
  FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) ThrowOpenError(fileName, errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) ThrowOpenError(fileName, errno);
  if (S_ISDIR(info.st_mode)) ThrowOpenError(fileName, EISDIR);

  // One read of the whole content in the common case; the loop covers files whose size
  // is not known up front or that grow while being read.
  std::string content;
  std::size_t size = 0;
  const std::size_t expected = S_ISREG(info.st_mode) && info.st_size > 0
                                   ? static_cast<std::size_t>(info.st_size) + 1
                                   : std::size_t{65536};
  content.reserve(expected);
  AskForHugePages(content);
  content.resize(expected);
  for (;;) {
    if (size == content.size()) content.resize(content.size() * 2);
    const ssize_t got = ::read(fd.Get(), content.data() + size, content.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowOpenError(fileName, errno);
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  content.resize(size);
  buffer_ = std::move(content);
  Split();
}

void TStringList::SaveToFile(const std::string& fileName) const {
  int error = 0;
  const std::string path = ResolveLinks(fileName, error);
  if (error != 0) ThrowCreateError(fileName, error);
  if (path.empty()) ThrowCreateError(fileName, ENOENT);
  if (path.back() == '/') ThrowCreateError(fileName, EISDIR);

  // A target that may not be written is refused before anything happens, as a plain
  // create would refuse it: a rename would otherwise replace a read-only file.
  struct stat info {};
  const bool exists = ::stat(path.c_str(), &info) == 0;
  if (exists) {
    if (S_ISDIR(info.st_mode)) ThrowCreateError(fileName, EISDIR);
    if (!S_ISREG(info.st_mode)) return SaveInPlace(fileName, path, Text());
    FileDescriptor probe(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!probe.Valid()) ThrowCreateError(fileName, errno);
  }

  const auto slash = path.rfind('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "" : path.substr(0, slash));
  const std::string baseName = slash == std::string::npos ? path : path.substr(slash + 1);

  TemporaryFile temp(directory, baseName);
  if (temp.Error() != 0) ThrowCreateError(fileName, temp.Error());

  // The replacement keeps the old file's permissions and, where we may, its owner; a new
  // file gets what a plain create would give it.
  mode_t mode;
  if (exists) {
    mode = info.st_mode & 07777;
    // Only root may give a file away; anyone else's replacement becomes their own.
    [[maybe_unused]] const int owned = ::fchown(temp.Fd(), info.st_uid, info.st_gid);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(temp.Fd(), mode) != 0) ThrowCreateError(fileName, errno);

  if (!WriteAll(temp.Fd(), Text())) throw EWriteError();
  if (::fsync(temp.Fd()) != 0 || !temp.Close()) throw EWriteError();
  if (::rename(temp.Path().c_str(), path.c_str()) != 0) throw EWriteError();
  temp.Keep();

  // The rename itself reaches the disk with the directory; the save has happened either
  // way, so a directory that cannot be flushed is no failure.
  FileDescriptor dir(
      ::open(directory.empty() ? "/" : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Valid()) ::fsync(dir.Get());
}

std::string TStringList::Text() const {
  if (joined_) return buffer_;
  std::size_t size = 0;
  for (const Line& line : lines_) size += line.size + 2;
  std::string text;
  text.reserve(size);
  for (const Line& line : lines_) {
    text.append(buffer_, line.offset, line.size);
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(const std::string& text) {
  buffer_ = text;
  Split();
}

void TStringList::Split() {
  lines_.clear();
  // A NUL byte ends the text: nothing after it belongs to the list.
  const char* const begin = buffer_.data();
  const char* p = begin;
  const char* const end = p + ::strnlen(p, buffer_.size());
  bool joined = end == begin + buffer_.size();
  // The next CR and the next LF at or after p, each found again only once passed, so that
  // both searches run over the text once.
  const auto next = [end](const char* from, char c) {
    const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
    return found ? static_cast<const char*>(found) : end;
  };
  const char* cr = next(p, '\r');
  const char* lf = next(p, '\n');
  while (p != end) {
    if (cr < p) cr = next(p, '\r');
    if (lf < p) lf = next(p, '\n');
    const char* lineEnd = std::min(cr, lf);
    lines_.push_back({static_cast<std::size_t>(p - begin), static_cast<std::size_t>(lineEnd - p)});
    joined = joined && lineEnd + 1 < end && lineEnd[0] == '\r' && lineEnd[1] == '\n';
    p = lineEnd;
    if (p != end && *p == '\r') ++p;
    if (p != end && *p == '\n') ++p;
  }
  joined_ = joined;
  if (lines_.empty()) {
    buffer_.clear();
    joined_ = true;
  }
}

std::string TStringList::Strings(int index) const {
  if (index < 0 || index >= Count()) {
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  const Line& line = lines_[static_cast<std::size_t>(index)];
  return buffer_.substr(line.offset, line.size);
}

void TStringList::Add(const std::string& line) {
  if (!joined_) {
    // Make the buffer the joined text first, so that it can simply grow.
    buffer_ = Text();
    std::size_t offset = 0;
    for (Line& l : lines_) {
      l.offset = offset;
      offset += l.size + 2;
    }
    joined_ = true;
  }
  lines_.push_back({buffer_.size(), line.size()});
  buffer_ += line;
  buffer_ += "\r\n";
}

void TStringList::Clear() {
  buffer_.clear();
  lines_.clear();
  joined_ = true;
}
