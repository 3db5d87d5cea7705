/*
 * Narrows folders and files to their owner alone: two rules judge ownership and mode, answering
 * with the new mode or nullopt to decline, and the two Make functions pass them to files_system.
 */
#include "files/private_folder.h"

namespace {

constexpr unsigned kOthersWrite = 0022;
constexpr unsigned kSticky = 01000;

}  // namespace

std::optional<unsigned> PrivateFolderMode(bool madeNow, const files_system::Ownership& folder) {
  if (folder.kind != files_system::Ownership::kFolder || !folder.usersOwn) return std::nullopt;
  // A shared folder that was there before is declined: 0775 & 01022 leaves 0020, while 0755 leaves
  // 0 and becomes 0700.
  if (!madeNow && (folder.mode & (kOthersWrite | kSticky)) != 0) return std::nullopt;
  return 0700;
}

std::optional<unsigned> PrivateFileMode(const files_system::Ownership& file) {
  if (file.kind != files_system::Ownership::kRegular || !file.usersOwn) return std::nullopt;
  return 0600;
}

bool MakePrivateFolder(const std::string& path) {
  // What the name leads to before the program makes anything: a link to a folder counts
  // as the folder.
  const std::optional<files_system::Ownership> named = files_system::OwnershipOf(path);
  // Settled before MakeFolders, which would blur old and new; "/." looks through a link, so a
  // dangling one counts as absent.
  const bool existed = named.has_value() && (named->kind != files_system::Ownership::kLink ||
                                             files_system::OwnershipOf(path + "/.").has_value());
  files_system::MakeFolders(path);
  std::optional<unsigned> decided;
  const std::optional<files_system::Ownership> opened =
      files_system::DecideFolderRights(path, [&](const files_system::Ownership& folder) {
        decided = PrivateFolderMode(!existed, folder);
        return decided;
      });
  // False means a folder was reported but the rule declined it; an empty result gives true.
  return !opened || decided.has_value();
}

void MakePrivateFile(const std::string& path) {
  files_system::DecideFileRights(path, &PrivateFileMode);
}
