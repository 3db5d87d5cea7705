#include "wx/probe_cache.h"

#include "files/system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

// Kernel settings that decide whether an unprivileged process may make namespaces; the ones
// a system lacks read as empty.
constexpr std::array<const char*, 4> kSettings = {
    "/proc/sys/kernel/random/boot_id", "/proc/sys/user/max_user_namespaces",
    "/proc/sys/kernel/unprivileged_userns_clone",
    "/proc/sys/kernel/apparmor_restrict_unprivileged_userns"};

std::string FirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// What the answer depends on, as one line; empty when the program is not there.
std::string KeyFor(const std::string& program) {
  struct stat st{};
  if (stat(program.c_str(), &st) != 0) return {};
  std::ostringstream key;
  key << "v1 " << geteuid() << ' ' << st.st_dev << ' ' << st.st_ino << ' ' << st.st_size << ' '
      << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
  for (const char* setting : kSettings) key << ' ' << FirstLine(setting);
  return key.str();
}

// The kept answer for that key, or nothing when there is none to trust.
std::optional<std::string> KeptAnswer(const std::string& path, const std::string& key) {
  files_system::FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  struct stat st{};
  std::string text;
  if (fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & 077) == 0 && st.st_size < 4096) {
    text.resize(static_cast<std::size_t>(st.st_size));
    if (read(fd.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      text.clear();
    }
  }
  // The key's line, then the answer's, each ended by a line feed.
  if (text.size() <= key.size() || text.compare(0, key.size() + 1, key + "\n") != 0 ||
      text.back() != '\n') {
    return std::nullopt;
  }
  std::string answer = text.substr(key.size() + 1, text.size() - key.size() - 2);
  if (answer.find('\n') != std::string::npos) return std::nullopt;
  return answer;
}

// Saved as the working files are, crash-safe, and the user's alone. A failed save only
// means the probe runs again next time.
void KeepAnswer(const std::string& path, const std::string& key, const std::string& answer) {
  // A link in its place is never read through (see KeptAnswer): the answer replaces it.
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(path.c_str());
  files_system::SaveReplacing(path, key + "\n" + answer + "\n",
                              files_system::NewFileRights::kOwnerOnly);
}

}  // namespace

std::string CachedProbeAnswer(const std::string& cacheFolder, const std::string& name,
                              const std::string& program,
                              const std::function<std::string()>& probe) {
  const std::string key = KeyFor(program);
  struct stat folder{};
  const bool privateFolder = lstat(cacheFolder.c_str(), &folder) == 0 && S_ISDIR(folder.st_mode) &&
                             folder.st_uid == geteuid() && (folder.st_mode & 077) == 0;
  if (key.empty() || !privateFolder) return probe();
  const std::string path = cacheFolder + "/" + name;
  if (std::optional<std::string> kept = KeptAnswer(path, key)) return *kept;
  std::string answer = probe();
  std::replace(answer.begin(), answer.end(), '\n', ' ');
  KeepAnswer(path, key, answer);
  return answer;
}
