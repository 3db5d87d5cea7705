#include "files/system.h"

#include "text/system.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>

namespace files_system {
namespace {

// File names are code-page text, as the "A" functions of the system take them.
using text_system::Narrow;
using text_system::Wide;

Error LastError() { return static_cast<Error>(::GetLastError()); }

class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  // Closes now and tells whether the close succeeded.
  bool Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

// Files of the disk only: a console, a pipe or a device is no working file.
bool OnDisk(const Handle& file) { return ::GetFileType(file.Get()) == FILE_TYPE_DISK; }

bool WriteAll(const Handle& file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.Get(), data.data(), chunk, &written, nullptr) || written == 0) {
      return false;
    }
    data.remove_prefix(written);
  }
  return true;
}

SaveOutcome Failed(SaveOutcome::Stage stage, Error error) { return {stage, error}; }

// The folder part of a name, with its separator, and the bare name.
std::pair<std::wstring, std::wstring> SplitName(const std::wstring& name) {
  const auto separator = name.find_last_of(L"\\/:");
  if (separator == std::wstring::npos) return {L"", name};
  return {name.substr(0, separator + 1), name.substr(separator + 1)};
}

// A temporary file next to the target; removed again unless it took the target's place.
class TemporaryFile {
 public:
  TemporaryFile(const std::wstring& folder, const std::wstring& baseName) {
    static std::mt19937 random{std::random_device{}()};
    constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring suffix;
      for (int k = 0; k < 6; ++k) suffix += kLetters[random() % (std::size(kLetters) - 1)];
      path_ = folder + L"." + baseName + L"." + suffix;
      // Nobody else may open it while it is written; it gets what a plain create gives.
      file_ = std::make_unique<Handle>(::CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr,
                                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      error_ = file_->Valid() ? 0 : LastError();
      if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) break;
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    file_->Close();
    if (error_ == 0 && !kept_) ::DeleteFileW(path_.c_str());
  }

  // The system's code of a failed creation, 0 when the file was made.
  Error Failure() const { return error_; }
  const Handle& File() const { return *file_; }
  const std::wstring& Path() const { return path_; }
  bool Close() { return file_->Close(); }
  void Keep() { kept_ = true; }

 private:
  std::wstring path_;
  std::unique_ptr<Handle> file_ = std::make_unique<Handle>();
  Error error_ = ERROR_FILE_EXISTS;
  bool kept_ = false;
};

// The absolute name; the name itself when there is none.
std::wstring FullWide(const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
    if (length == 0) return name;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

// The file a save really replaces: the target of a symbolic link, which itself stays.
std::wstring FinalPath(const Handle& file, const std::wstring& name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(file.Get(), path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return name;
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

}  // namespace

std::string ErrorText(Error error) {
  // Nothing but a file of the disk is taken: anything else is refused as a folder is.
  const DWORD code = error == kNotRegularFile ? ERROR_ACCESS_DENIED : static_cast<DWORD>(error);
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) return "Error " + std::to_string(code);
  // In the system's language, in the ANSI code page, as the "A" function gives it.
  std::string text = Narrow(std::wstring_view(buffer, length));
  ::LocalFree(buffer);
  return text;
}

Error ReadWholeFile(const std::string& fileName, std::string& content) {
  // Others may read the file meanwhile; no one may write it.
  const Handle file(::CreateFileW(Wide(fileName).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.Valid()) return LastError();
  if (!OnDisk(file)) return kNotRegularFile;

  // One read of the whole content in the common case; the loop covers a file that grows
  // while being read.
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size)) return LastError();
  std::string buffer(static_cast<std::size_t>(size.QuadPart) + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    if (used == buffer.size()) buffer.resize(buffer.size() * 2);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - used, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer.data() + used, chunk, &got, nullptr)) return LastError();
    if (got == 0) break;
    used += got;
  }
  buffer.resize(used);
  content = std::move(buffer);
  return 0;
}

SaveOutcome SaveInPlace(const std::string& fileName, std::string_view data) {
  const Handle file(::CreateFileW(Wide(fileName).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return Failed(SaveOutcome::kCreate, LastError());
  if (!OnDisk(file)) return Failed(SaveOutcome::kCreate, kNotRegularFile);
  if (!::SetEndOfFile(file.Get()) || !WriteAll(file, data) || !::FlushFileBuffers(file.Get())) {
    return Failed(SaveOutcome::kWrite, LastError());
  }
  return {};
}

SaveOutcome SaveReplacing(const std::string& fileName, std::string_view data,
                          NewFileRights /*newFile: a new file gets the folder's rights*/) {
  // Absolute from the start: Wine's ReplaceFileW takes no relative names.
  const std::wstring name = FullWide(Wide(fileName));
  std::wstring target = name;
  DWORD attributes = 0;
  bool exists = false;
  {
    // What is there now, a folder included; a link leads to its target.
    const Handle existing(::CreateFileW(
        name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!existing.Valid()) {
      const Error error = LastError();
      // A link that leads nowhere is refused and left as it is: replacing it would put a
      // file in the link's place.
      const DWORD linkAttributes = ::GetFileAttributesW(name.c_str());
      if (error != ERROR_FILE_NOT_FOUND || (linkAttributes != INVALID_FILE_ATTRIBUTES &&
                                            (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
        return Failed(SaveOutcome::kCreate, error);
      }
    } else {
      exists = true;
      if (!OnDisk(existing)) return Failed(SaveOutcome::kCreate, kNotRegularFile);
      BY_HANDLE_FILE_INFORMATION info{};
      if (!::GetFileInformationByHandle(existing.Get(), &info)) {
        return Failed(SaveOutcome::kCreate, LastError());
      }
      attributes = info.dwFileAttributes;
      // A folder, and a read-only file, are refused as a plain create refuses them.
      if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
        return Failed(SaveOutcome::kCreate, ERROR_ACCESS_DENIED);
      }
      const DWORD linkAttributes = ::GetFileAttributesW(name.c_str());
      if (linkAttributes != INVALID_FILE_ATTRIBUTES &&
          (linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        target = FinalPath(existing, name);
      }
    }
  }
  if (exists) {
    // A target that may not be written (its rights), or that someone holds open, is
    // refused before anything happens.
    const Handle probe(::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.Valid()) return Failed(SaveOutcome::kCreate, LastError());
  }

  const auto [folder, baseName] = SplitName(target);
  TemporaryFile temp(folder, baseName);
  if (temp.Failure() != 0) {
    return Failed(exists ? SaveOutcome::kNoTemporaryFile : SaveOutcome::kCreate, temp.Failure());
  }
  if (!WriteAll(temp.File(), data) || !::FlushFileBuffers(temp.File().Get())) {
    return Failed(SaveOutcome::kWrite, LastError());
  }
  if (!temp.Close()) return Failed(SaveOutcome::kWrite, LastError());

  if (!exists) {
    if (!::MoveFileExW(temp.Path().c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return Failed(SaveOutcome::kWrite, LastError());
    }
    temp.Keep();
    return {};
  }

  // The replacement takes the old file's attributes (hidden, archive and the like) and its
  // rights; the attributes are also set here, where the system would not merge them.
  ::SetFileAttributesW(temp.Path().c_str(), attributes & ~FILE_ATTRIBUTE_NORMAL);
  if (::ReplaceFileW(target.c_str(), temp.Path().c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                     nullptr, nullptr)) {
    temp.Keep();
    return {};
  }
  const Error error = LastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
    // The old file is gone and the new one still has its temporary name: it must take
    // the target's name now, or stay where it is, never be removed.
    temp.Keep();
    if (::MoveFileExW(temp.Path().c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    return Failed(SaveOutcome::kWrite, LastError());
  }
  // The old file stands untouched under its name: one that may be written but not
  // replaced (rights to write, none to delete) can still be written in place.
  if (error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_ACCESS_DENIED) {
    return Failed(SaveOutcome::kNoTemporaryFile, error);
  }
  return Failed(SaveOutcome::kWrite, error);
}

SaveOutcome AppendToFile(const std::string& fileName, std::string_view data,
                         std::string_view lineEnd) {
  // A read-only file or a folder refuses the open itself.
  const Handle file(::CreateFileW(Wide(fileName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
  if (!file.Valid()) return Failed(SaveOutcome::kCreate, LastError());
  if (!OnDisk(file)) return Failed(SaveOutcome::kCreate, kNotRegularFile);
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.Get(), &size)) return Failed(SaveOutcome::kWrite, LastError());
  char last = '\n';
  if (size.QuadPart > 0) {
    LARGE_INTEGER before{};
    before.QuadPart = size.QuadPart - 1;
    DWORD got = 0;
    if (!::SetFilePointerEx(file.Get(), before, nullptr, FILE_BEGIN) ||
        !::ReadFile(file.Get(), &last, 1, &got, nullptr) || got != 1) {
      return Failed(SaveOutcome::kWrite, LastError());
    }
  }
  std::string whole;
  if (last != '\n') whole = lineEnd;
  whole += data;
  if (!::SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN) || !WriteAll(file, whole) ||
      !::FlushFileBuffers(file.Get())) {
    const Error error = LastError();
    if (::SetFilePointerEx(file.Get(), size, nullptr, FILE_BEGIN)) ::SetEndOfFile(file.Get());
    return Failed(SaveOutcome::kWrite, error);
  }
  return {};
}

LocalTime LocalTimeNow() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  SYSTEMTIME utc{};
  ::GetSystemTime(&utc);
  // The offset is what lies between the two readings, to the minute.
  FILETIME localFile{};
  FILETIME utcFile{};
  ::SystemTimeToFileTime(&local, &localFile);
  ::SystemTimeToFileTime(&utc, &utcFile);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                     t.dwLowDateTime);
  };
  const std::int64_t seconds = (ticks(localFile) - ticks(utcFile)) / 10000000;
  const int offset = static_cast<int>((seconds + (seconds < 0 ? -30 : 30)) / 60);
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond, offset};
}

bool IsFile(const std::string& fileName) {
  const DWORD attributes = ::GetFileAttributesW(Wide(fileName).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A read-only file is not deleted: DeleteFileW refuses it.
void RemoveFile(const std::string& fileName) { ::DeleteFileW(Wide(fileName).c_str()); }

void RemoveStaleTemporaryFiles(const std::vector<std::string>& /*baseNames*/) {
  // Left as they are: a save under way in another instance has closed its temporary file
  // before it takes the target's place, so nothing here could tell a stale one from it.
}

std::string FullPath(const std::string& fileName) {
  // Without a current directory the bare name is all we can show.
  return fileName.empty() ? fileName : Narrow(FullWide(Wide(fileName)));
}

// No owners and modes here: nothing is the user's alone, nothing is decided, nothing kept.
std::optional<Ownership> OwnershipOf(const std::string& /*name*/) { return std::nullopt; }

void MakeFolders(const std::string& /*path*/) {}

std::optional<Ownership> DecideFolderRights(const std::string& /*path*/,
                                            const RightsDecision& /*decide*/) {
  return std::nullopt;
}

std::optional<Ownership> DecideFileRights(const std::string& /*path*/,
                                          const RightsDecision& /*decide*/) {
  return std::nullopt;
}

std::optional<SmallFile> ReadSmallFile(const std::string& /*name*/, std::size_t /*maxSize*/) {
  return std::nullopt;
}

std::string FileIdentity(const std::string& /*name*/) { return {}; }

std::string FirstLineOf(const std::string& /*name*/) { return {}; }

unsigned long UserId() { return 0; }

}  // namespace files_system
