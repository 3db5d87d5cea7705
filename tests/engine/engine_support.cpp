#include "engine_support.h"

#include "wx/wx_layout.h"

#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <wx/window.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

// Wakes the main loop now and then, so that a bounded wait notices its deadline.
gboolean Tick(gpointer) { return G_SOURCE_CONTINUE; }

std::vector<char*> CArgs(std::vector<std::string>& args) {
  std::vector<char*> out;
  out.reserve(args.size() + 1);
  for (std::string& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// Takes the folder to serve, a certificate and a key; an empty certificate means plain HTTP.
// Binding to port 0 lets the system pick a free port, which is printed as the first line and
// flushed at once, since output to a pipe would otherwise sit in a buffer. The process ends itself
// after 120 seconds, even if nobody stops it.
constexpr const char* kServerScript = R"PY(
import http.server, os, ssl, sys, threading, urllib.parse
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
os.chdir(root)
threading.Timer(120, lambda: os._exit(0)).start()

class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == '/redirect':
            target = urllib.parse.parse_qs(url.query).get('to', ['/'])[0]
            self.send_response(302)
            self.send_header('Location', target)
            self.end_headers()
            return
        if url.path == '/cookie':
            body = b'<html><body>cookie set</body></html>'
            self.send_response(200)
            self.send_header('Set-Cookie', 'login=kept; Max-Age=86400; Path=/')
            self.send_header('Content-Type', 'text/html')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if url.path == '/status':
            code = int(urllib.parse.parse_qs(url.query).get('code', ['500'])[0])
            body = (b'<html><body><form method="post" action="/post">'
                    b'<input name="a"><input type="submit" id="send"></form></body></html>')
            self.send_response(code)
            self.send_header('Content-Type', 'text/html')
            self.send_header('Content-Length', str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        super().do_GET()
    def do_POST(self):
        # /post: the form's data is kept in posted.txt, a line each, then 303 to /final.html.
        length = int(self.headers.get('Content-Length', '0'))
        data = self.rfile.read(length)
        with open('posted.txt', 'ab') as f:
            f.write(data + b'\n')
        self.send_response(303)
        self.send_header('Location', '/final.html')
        self.send_header('Content-Length', '0')
        self.end_headers()
    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace

// The condition is tested before the first iteration, so one that already holds returns true even
// with a zero timeout. Each iteration may block until an event arrives; the 20 ms tick bounds that
// sleep, without which an idle loop could sleep past the deadline.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const guint tick = g_timeout_add(20, &Tick, nullptr);
  bool reached = done();
  while (!reached && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    reached = done();
  }
  g_source_remove(tick);
  return reached;
}

void PumpFor(std::chrono::milliseconds duration) {
  PumpUntil([] { return false; }, duration);
}

// mkdtemp replaces the six X characters in place, so pattern holds the real folder name
// afterwards.
TempFolder::TempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

TempFolder::~TempFolder() {
  // The overload taking an error code is used because a destructor must not throw when something
  // cannot be removed.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

void TempFolder::Write(const std::string& name, const std::string& bytes) const {
  std::ofstream(dir_ / name, std::ios::binary) << bytes;
}

// Blocks until the command ends, without running the main loop. The status is the exit code, or -1
// if the command could not start or was ended by a signal. Its error output is discarded.
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& cwd) {
  std::vector<std::string> args = argv;
  std::vector<char*> cargs = CArgs(args);
  gchar* out = nullptr;
  gint status = -1;
  CommandResult result;
  if (g_spawn_sync(cwd.empty() ? nullptr : cwd.c_str(), cargs.data(), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    result.out = out != nullptr ? out : "";
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  g_free(out);
  return result;
}

// Entries of extraEnv have the form NAME=value and are split at the first '=', so "A=b=c" sets A
// to "b=c". They override inherited variables of the same name.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& cwd,
                           const std::vector<std::string>& extraEnv, bool stdoutPipe) {
  std::vector<std::string> args = argv;
  std::vector<char*> cargs = CArgs(args);
  gchar** env = g_get_environ();
  for (const std::string& entry : extraEnv) {
    const std::size_t eq = entry.find('=');
    env = g_environ_setenv(env, entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), TRUE);
  }
  GPid pid = -1;
  // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would leave no child for waitpid, and Wait could not
  // learn the exit status.
  const gboolean started = g_spawn_async_with_pipes(
      cwd.empty() ? nullptr : cwd.c_str(), cargs.data(), env,
      static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr, nullptr,
      &pid, nullptr, stdoutPipe ? &out_ : nullptr, nullptr, nullptr);
  g_strfreev(env);
  if (!started) throw std::runtime_error("cannot start " + argv.front());
  pid_ = pid;
}

// Asks the child to end and allows it five seconds, then kills it. The last waitpid may block, but
// SIGKILL cannot be ignored, and it keeps a zombie from being left behind.
ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGTERM);
    if (Wait(std::chrono::seconds(5)) < 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (out_ >= 0) close(out_);
}

// Reads one byte at a time so that nothing after the line break is taken from the pipe. A timeout,
// end of output or a missing pipe gives an empty string, and a line begun but not finished is
// dropped.
std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out_ >= 0 && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline may pass between the loop's test and this call; a negative timeout would make
    // poll wait without limit, hence the floor of 0.
    if (poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) break;
    char c = 0;
    if (read(out_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

// Returns -1 if the child still runs at the deadline. Once reaped, the stored status is returned
// on later calls, as a process can be waited for only once. A child ended by SIGTERM, signal 15,
// gives 128 + 15 = 143.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!reaped_) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status_;
}

LocalServer::LocalServer(const std::filesystem::path& root, const std::string& certFile,
                         const std::string& keyFile)
    : scratch_("engine-server"), tls_(!certFile.empty()) {
  scratch_.Write("server.py", kServerScript);
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", scratch_.Abs("server.py"), root.string(),
                               certFile, keyFile},
      std::string(), std::vector<std::string>{}, true);
  const std::string line = process_->ReadLine(std::chrono::seconds(15));
  // An empty line, from a timeout or a script that failed early, becomes 0 here and so counts as a
  // failed start.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the local server did not start");
}

std::string LocalServer::Url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

SelfSignedCertificate::SelfSignedCertificate(const TempFolder& dir)
    : certFile(dir.Abs("cert.pem")), keyFile(dir.Abs("key.pem")) {
  // The key has no passphrase, so the server can load it unattended. The alternative name carries
  // the IP address because clients check the host of the URL against it.
  const CommandResult made = RunCommand(
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keyFile, "-out",
       certFile, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
  if (made.status != 0) throw std::runtime_error("openssl could not make a certificate");
}

// The window must be realized first, since a widget has no GDK window before that, and the display
// must be X11.
std::string XWindowId(wxWindow* topLevel) {
  return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(topLevel->GetHandle())));
}

std::string Screenshot(const std::string& window, const std::string& name) {
  std::filesystem::create_directories(AUTOPOSTER_ARTIFACTS);
  std::string file = std::string(AUTOPOSTER_ARTIFACTS) + "/" + name + ".png";
  if (RunCommand({"import", "-window", window, file}).status != 0) {
    throw std::runtime_error("no screenshot of window " + window);
  }
  return file;
}

namespace {

// Takes the rectangle in design pixels and scales it to the screenshot's. At a scale of one, left
// 2, top 84, width 300 and height 40 give the crop "300x40+2+84".
std::string Measure(const std::string& image, int left, int top, int width, int height,
                    const std::vector<std::string>& options, const std::string& format) {
  std::ostringstream crop;
  crop << ScaledPixels(width) << 'x' << ScaledPixels(height) << '+' << ScaledPixels(left) << '+'
       << ScaledPixels(top);
  std::vector<std::string> argv = {"convert", image, "-crop", crop.str()};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-format", format, "info:"});
  return RunCommand(argv).out;
}

}  // namespace

// The mean runs from 0 for black to 1 for white. If the command prints nothing, both values stay
// at -1, which no real image gives.
std::pair<double, double> Tone(const std::string& image, int left, int top, int width, int height) {
  std::istringstream values(Measure(image, left, top, width, height, {"-colorspace", "Gray"},
                                    "%[fx:mean] %[fx:standard_deviation]"));
  double mean = -1;
  double spread = -1;
  values >> mean >> spread;
  return {mean, spread};
}

// Greys and white have equal red and green and give 0, while pure red gives 1 - 0 = 1.
double Redness(const std::string& image, int left, int top, int width, int height) {
  std::istringstream values(
      Measure(image, left, top, width, height, {}, "%[fx:mean.r] %[fx:mean.g]"));
  double red = 0;
  double green = 0;
  values >> red >> green;
  return red - green;
}
