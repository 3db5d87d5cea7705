#pragma once

#include <functional>
#include <string>

// The answer of a probe that starts a process (why bubblewrap cannot make its sandbox here,
// empty when it can), one line of text, kept in
// a file of the user's private cache folder so that later starts spawn nothing. The answer
// is tied to what it depends on: the probed program's file (its device, inode, size and
// change time), the kernel's settings for user namespaces and the machine's boot; when any
// of them differs, or the file is not the user's own and private, the probe runs again.
// Nothing is kept when the folder cannot be written.
std::string CachedProbeAnswer(const std::string& cacheFolder, const std::string& name,
                              const std::string& program,
                              const std::function<std::string()>& probe);
