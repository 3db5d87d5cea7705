#pragma once

#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Helpers of the real-engine suites: bounded waits on the GLib main loop, scratch folders,
// commands, and a local web server.

// Runs the main loop until done() holds or the time is up; true when done() holds.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Runs the main loop for that long.
void PumpFor(std::chrono::milliseconds duration);

// A fresh folder under the temporary folder, removed with everything in it at the end.
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return dir_; }
  std::string Abs(const std::string& name) const { return (dir_ / name).string(); }
  void Write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path dir_;
};

// Runs a command to its end; its exit status and standard output.
struct CommandResult {
  int status = -1;
  std::string out;
};
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& cwd = {});

// A process started by a test, ended (SIGTERM, then SIGKILL) when the object goes.
class ChildProcess {
 public:
  // stdoutPipe: the child's standard output can be read with ReadLine.
  ChildProcess(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::string>& extraEnv, bool stdoutPipe = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  // A line of the child's output, waiting at most that long; empty when none came.
  std::string ReadLine(std::chrono::milliseconds timeout);
  // Waits for the child's end; its exit status, or -1 when it is still running.
  int Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// Python's http.server on 127.0.0.1 serving a folder, plain or with TLS. Besides the files:
// /redirect?to=<path> answers 302 to that path, /cookie sets a lasting cookie,
// /status?code=N answers N with a page holding a form; a POST is kept, a line each, in the
// folder's posted.txt and answered 303 to /final.html. It ends
// itself after two minutes whatever happens.
class LocalServer {
 public:
  explicit LocalServer(const std::filesystem::path& root, const std::string& certFile = {},
                       const std::string& keyFile = {});
  std::string Url(const std::string& path) const;
  int Port() const { return port_; }

 private:
  TempFolder scratch_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  bool tls_ = false;
};

// Screenshots of real windows, checked by their tones and kept among the suite's artifacts
// for a person to look at.
class wxWindow;
// The X window id of a top-level window, as xdotool and import name it.
std::string XWindowId(wxWindow* topLevel);
// Takes the screenshot; the image's path.
std::string Screenshot(const std::string& window, const std::string& name);
// The mean and the spread of the grey levels (0 black to 1 white) in a rectangle of the
// image given in design pixels.
std::pair<double, double> Tone(const std::string& image, int left, int top, int width, int height);
// How much redder than green the rectangle is on average.
double Redness(const std::string& image, int left, int top, int width, int height);

// A self-signed certificate for 127.0.0.1 (no authority signed it), made with openssl.
struct SelfSignedCertificate {
  explicit SelfSignedCertificate(const TempFolder& dir);
  std::string certFile;
  std::string keyFile;
};
