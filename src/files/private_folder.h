#pragma once

#include "files/system.h"

#include <optional>
#include <string>

// Which of the program's folders it makes the user's alone (the page engine's data folder,
// which holds the login, and its cache): one it has just made, or one that already is the
// user's alone (the user's own, which no one else may write in and which is not shared
// like the system's temporary folder, sticky). Any other keeps its mode: it is one that
// others share (a link to /tmp, say), and the login is then kept for the run only.

// The mode a folder is given: 0700 when it is the program's to make private, else nothing.
std::optional<unsigned> PrivateFolderMode(bool madeNow, const files_system::Ownership& folder);
// The mode a file in such a folder is given: 0600 when it is the user's own, else nothing.
std::optional<unsigned> PrivateFileMode(const files_system::Ownership& file);

// Makes the folder where it is missing and, by the rule above, the user's alone; a link is
// the folder it leads to. False when it is one that others share; true also when it cannot
// be opened at all (then nothing of the login can be kept in it anyway).
bool MakePrivateFolder(const std::string& path);

// Makes the file, empty, for the user alone where it is missing, or makes an existing one of
// the user's own the user's alone; never through a link.
void MakePrivateFile(const std::string& path);
