#pragma once

#include <functional>
#include <string>

// The answer of a probe that starts a process (why bubblewrap cannot make its sandbox here,
// empty when it can), so that later starts spawn nothing. Only a working sandbox's answer is
// kept: a failure may be mended at any time (a package installed, a setting changed, a
// container started with other rights), and a kept "no" would leave the pages unsandboxed
// where the sandbox works; so a failed probe runs again at the next start. The answer is
// kept in a file of the user's private cache folder and tied to what it depends on: the
// probed program's file (its device, inode, size and change time), the user, the kernel's
// settings for user namespaces and the machine's boot. When any of them differs, or the file
// or its folder is not the user's alone, the probe runs again. Nothing is kept when the
// folder cannot be written.
std::string CachedProbeAnswer(const std::string& cacheFolder, const std::string& name,
                              const std::string& program,
                              const std::function<std::string()>& probe);

// The kept file's text for a key: the key's line (it holds no line feed).
std::string KeptProbeText(const std::string& key);
// Whether a kept file's text says the probe worked for that key.
bool KeptProbeWorks(const std::string& text, const std::string& key);
