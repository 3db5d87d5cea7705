#include "files/working_files.h"

#include "files/system.h"

bool FileExists(const std::string& fileName) { return files_system::IsFile(fileName); }

void DeleteWorkingFile(const std::string& fileName) {
  // The caller never looks at the outcome: a missing marker, or one that may not be
  // deleted, is no error.
  files_system::RemoveFile(fileName);
}

void RemoveStaleWorkingFileTemporaries() {
  files_system::RemoveStaleTemporaryFiles({kTweetListFile, kIndexFile, kIntervalFile, kStopFile});
}

std::string FullPathName(const std::string& fileName) { return files_system::FullPath(fileName); }

std::string TrimSystemText(std::string_view text) {
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    if (c != ' ' && c != '.' && c >= 32 && c != 127) break;
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string SystemReason(int error) { return TrimSystemText(files_system::ErrorText(error)); }
