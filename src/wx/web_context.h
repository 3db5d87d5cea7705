#pragma once

#include <string>

// The one web context every browser pane shares, set up once before the first pane exists:
// - the login lasts across runs: cookies (SQLite) and website data (local storage and the
//   rest) live in the user's data folder, $XDG_DATA_HOME/twitter-autoposter/, which only
//   the user may enter;
// - a certificate that no trusted authority signed fails the load; nothing accepts it;
// - the web process runs in bubblewrap's sandbox where bubblewrap can start here.
struct WebContextSetup {
  std::string dataFolder;
  std::string cookieFile;
  bool sandboxed = false;
};

const WebContextSetup& ConfigureWebContext();

// The folder name under the user's data and cache folders.
inline constexpr const char* kProgramFolder = "twitter-autoposter";
