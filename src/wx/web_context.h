#pragma once

#include <string>
#include <vector>

class TApplication;

// The one web context every browser pane shares, set up once before the first pane exists:
// - the login lasts across runs: cookies (SQLite) and website data (local storage and the
//   rest) live in the user's data folder, $XDG_DATA_HOME/twitter-autoposter/, which only
//   the user may enter; a folder there that others share keeps its mode, and the cookies
//   then last for the run only;
// - a certificate that no trusted authority signed fails the load; nothing accepts it;
// - every download is cancelled as it starts: the pane saves no file;
// - the web process runs in bubblewrap's sandbox where bubblewrap can start here.
struct WebContextSetup {
  std::string dataFolder;
  // Empty when the login is kept for the run only.
  std::string cookieFile;
  // The data or cache folder when it is one that others share (writable by others, or
  // sticky): its mode is left as it is, and nothing of the login is kept in it.
  std::vector<std::string> sharedFolders;
  bool sandboxed = false;
  // Why bubblewrap cannot start here, when it cannot.
  std::string unsandboxedBecause;
};

// How the pane and the window draw, chosen by the engine's and the toolkit's environment
// variables before the toolkit opens the display (main does it first): the pages without
// the GPU's compositing, and so the toolkit without OpenGL. A variable the user has set is
// left as it is. ConfigureWebContext makes the same choice for a program that opened the
// display before it, for the engine's part of it.
void ChooseDrawing();

const WebContextSetup& ConfigureWebContext();

// Once the window is shown: when the page engine runs without its sandbox, a notice says so,
// and why, once a run, by the application's box rule.
void ReportUnsandboxedEngine(TApplication& application);

// Once the window is shown: when the data or cache folder is one that others share, a notice
// names it and says that the login lasts for the run only, once a run.
void ReportSharedFolders(TApplication& application);

// The folder name under the user's data and cache folders.
inline constexpr const char* kProgramFolder = "twitter-autoposter";
