#include "files/probe_cache.h"

#include "files/system.h"

#include <array>
#include <optional>

namespace {

// Kernel settings that decide whether an unprivileged process may make namespaces, and the
// boot; the ones a system lacks read as empty.
constexpr std::array<const char*, 4> kSettings = {
    "/proc/sys/kernel/random/boot_id", "/proc/sys/user/max_user_namespaces",
    "/proc/sys/kernel/unprivileged_userns_clone",
    "/proc/sys/kernel/apparmor_restrict_unprivileged_userns"};

// The larger kept files are none of ours.
constexpr std::size_t kMaxKept = 4096;

// What the answer depends on, as one line; empty when the program is not there. "v2": the
// files of the version that kept failures too say nothing now.
std::string KeyFor(const std::string& program) {
  const std::string identity = files_system::FileIdentity(program);
  if (identity.empty()) return {};
  std::string key = "v2 " + std::to_string(files_system::UserId()) + ' ' + identity;
  for (const char* setting : kSettings) key += ' ' + files_system::FirstLineOf(setting);
  return key;
}

bool UsersAlone(const files_system::Ownership& ownership, files_system::Ownership::Kind kind) {
  return ownership.kind == kind && ownership.usersOwn && (ownership.mode & 077) == 0;
}

// Whether a working sandbox was kept for that key, in a file that no one else could have
// written.
bool KeptWorks(const std::string& path, const std::string& key) {
  const std::optional<files_system::SmallFile> kept = files_system::ReadSmallFile(path, kMaxKept);
  return kept && UsersAlone(kept->ownership, files_system::Ownership::kRegular) &&
         KeptProbeWorks(kept->content, key);
}

}  // namespace

std::string KeptProbeText(const std::string& key) { return key + "\n"; }

bool KeptProbeWorks(const std::string& text, const std::string& key) {
  return !key.empty() && text == KeptProbeText(key);
}

std::string CachedProbeAnswer(const std::string& cacheFolder, const std::string& name,
                              const std::string& program,
                              const std::function<std::string()>& probe) {
  const std::string key = KeyFor(program);
  const std::optional<files_system::Ownership> folder = files_system::OwnershipOf(cacheFolder);
  if (key.empty() || !folder || !UsersAlone(*folder, files_system::Ownership::kFolder)) {
    return probe();
  }
  const std::string path = cacheFolder + "/" + name;
  if (KeptWorks(path, key)) return {};
  std::string answer = probe();
  // A link or an earlier answer in its place goes: the new one replaces it, or none is left.
  files_system::RemoveFile(path);
  if (answer.empty()) {
    files_system::SaveReplacing(path, KeptProbeText(key), files_system::NewFileRights::kOwnerOnly);
  }
  return answer;
}
