// The program itself, started as a user starts it in a folder of working files: its window,
// and a start-up failure's box before that window.
#include "engine_support.h"
#include "wx/wx_layout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using namespace std::chrono_literals;

// What a window manager sends when the user closes a window: WM_DELETE_WINDOW (Xvfb has
// no window manager, and xdotool's windowclose destroys the window instead).
constexpr const char* kCloseWindow = R"PY(
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong),
                ('message_type', ctypes.c_ulong), ('format', ctypes.c_int),
                ('data', ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [('xclient', ClientMessage), ('pad', ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
event = Event()
event.xclient.type = 33
event.xclient.display = display
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(display, int(sys.argv[1]), 0, 0, ctypes.byref(event))
x.XFlush(display)
)PY";

constexpr const char* kProgramCaption = "Twitter автопостер";
// The application title: the program file's name, every letter after the first lowered.
constexpr const char* kApplicationTitle = "twitter-autoposter";

class Program : public testing::Test {
 protected:
  void Start() {
    program_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{AUTOPOSTER_PROGRAM}, folder.Path().string(),
        std::vector<std::string>{"XDG_DATA_HOME=" + folder.Abs(".data"),
                                 "XDG_CACHE_HOME=" + folder.Abs(".cache")});
  }

  // The id of the shown window whose name is exactly that, once there is one.
  static std::string WaitForWindow(const std::string& name, std::chrono::seconds timeout = 20s) {
    const CommandResult found =
        RunCommand({"timeout", std::to_string(timeout.count()), "xdotool", "search", "--sync",
                    "--onlyvisible", "--name", "^" + name + "$"});
    return found.out.substr(0, found.out.find('\n'));
  }
  static bool WindowShown(const std::string& name) {
    return !RunCommand({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"})
                .out.empty();
  }

  TempFolder folder{"program"};
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(Program, ShowsItsWindowAsStartUpLeftIt) {
  folder.Write("twn.txt", "0\r\n");
  folder.Write("cek.txt", "60\r\n");
  Start();
  const std::string window = WaitForWindow(kProgramCaption);
  ASSERT_FALSE(window.empty()) << "no window named " << kProgramCaption;
  std::ostringstream size;
  size << "Geometry: " << ScaledPixels(543) << 'x' << ScaledPixels(555);
  EXPECT_NE(RunCommand({"xdotool", "getwindowgeometry", window}).out.find(size.str()),
            std::string::npos);
  PumpFor(1s);
  const std::string shot = Screenshot(window, "program-window");
  // The text pane shows the help text (dark letters on white), not the blank browser pane.
  EXPECT_LT(Tone(shot, 0, 84, 540, 80).first, 0.97);
  // Below the help text the pane is empty: its wrapped lines end well before the bottom.
  EXPECT_GT(Tone(shot, 10, 300, 520, 200).first, 0.99);
  // The Reset button is hidden: its place is plain window colour.
  EXPECT_LT(Tone(shot, 224, 59, 75, 17).second, 0.01);
  // The pane is WebKitGTK's 4.1 API on libsoup 3: neither wx's web view nor libsoup 2 is
  // in the running program (both libsoups in one process abort it).
  std::ifstream maps("/proc/" + std::to_string(program_->Pid()) + "/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
  EXPECT_NE(mapped.find("libwebkit2gtk-4.1.so"), std::string::npos);
  for (const char* library : {"libsoup-2.4", "libwebkit2gtk-4.0", "libwx_gtk3u_webview"}) {
    EXPECT_EQ(mapped.find(library), std::string::npos) << library << " is loaded";
  }
  // Closing the window ends the program, which writes nothing.
  folder.Write("close.py", kCloseWindow);
  RunCommand({"/usr/bin/python3", folder.Abs("close.py"), window});
  EXPECT_EQ(program_->Wait(10s), 0);
  std::ifstream counter(folder.Abs("twn.txt"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(counter), {}), "0\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder.Abs("twitter.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder.Abs("stop.txt")));
}

TEST_F(Program, AStartUpFailureIsShownBeforeTheWindow) {
  folder.Write("cek.txt", "60\r\n");
  Start();
  const std::string box = WaitForWindow(kApplicationTitle);
  ASSERT_FALSE(box.empty()) << "no error box titled " << kApplicationTitle;
  PumpFor(500ms);
  EXPECT_FALSE(WindowShown(kProgramCaption)) << "the main window came before the error box";
  // The stop icon stands at the box's left.
  EXPECT_GT(Redness(Screenshot(box, "start-up-failure-box"), 0, 0, 60, 60), 0.15);
  RunCommand({"xdotool", "windowfocus", "--sync", box});
  RunCommand({"xdotool", "key", "Return"});
  const std::string window = WaitForWindow(kProgramCaption);
  ASSERT_FALSE(window.empty()) << "no main window after the box was closed";
  EXPECT_FALSE(WindowShown(kApplicationTitle));
  PumpFor(1s);
  const std::string shot = Screenshot(window, "program-window-design-state");
  // The design state: the browser pane, blank, lies over the text pane and its "Memo1".
  EXPECT_GT(Tone(shot, 2, 84, 200, 60).first, 0.99);
  // The Reset button is visible.
  EXPECT_GT(Tone(shot, 224, 59, 75, 17).second, 0.01);
}

}  // namespace
