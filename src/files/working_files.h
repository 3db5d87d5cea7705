#pragma once

#include <string>
#include <string_view>

// The names of the working files, resolved against the current directory.
inline constexpr const char* kTweetListFile = "twitter.txt";
inline constexpr const char* kIndexFile = "twn.txt";
inline constexpr const char* kIntervalFile = "cek.txt";
inline constexpr const char* kStopFile = "stop.txt";

// True when the name denotes an existing file that is not a directory; any error of the
// query counts as false.
bool FileExists(const std::string& fileName);
// Deletes the file; reports nothing.
void DeleteWorkingFile(const std::string& fileName);
// Removes the temporary files of the working files that a killed save left in the current
// directory; reports nothing.
void RemoveStaleWorkingFileTemporaries();
// The current directory plus the bare name, as the file messages show it.
std::string FullPathName(const std::string& fileName);
// The system's text for an error code, without the trailing period, spaces and control
// characters, as it follows "Cannot open file "...". " in a message.
std::string SystemReason(int error);
// That trim alone: Windows ends its texts with ".\r\n", POSIX with nothing.
std::string TrimSystemText(std::string_view text);
