#include "files/working_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

bool FileExists(const std::string& fileName) {
  struct stat info {};
  return ::stat(fileName.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void DeleteWorkingFile(const std::string& fileName) {
  // The caller never looks at the outcome: a missing marker, or one that may not be
  // deleted, is no error.
  ::unlink(fileName.c_str());
}

std::string FullPathName(const std::string& fileName) {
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
