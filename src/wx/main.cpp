// The program entry: the window framework, the one main window and its message loop.
#include "app/form14.h"
#include "text/code_page.h"
#include "ui/application.h"
#include "wx/web_context.h"
#include "wx/wx_application_peer.h"
#include "wx/wx_peer_factory.h"

#include <glib-unix.h>
#include <wx/app.h>

#include <unistd.h>

#include <array>
#include <clocale>
#include <csignal>
#include <memory>

namespace {

// The end that a signal asks for, carried from its handler to the main loop.
int signalPipe[2] = {-1, -1};

extern "C" void SignalArrived(int signal) {
  // The main loop takes it from here; should it not get to it within a few seconds, the
  // alarm ends the program all the same, and so does a second signal.
  alarm(5);
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &number, 1);
}

class AutoposterApp : public wxApp {
 public:
  // The base class's OnInit would read the command line; the program has none.
  bool OnInit() override {
    // The engine's network process starts here and gets ready while the window is built.
    ConfigureWebContext();
    std::setlocale(LC_ALL, "");
    code_page::SelectFromLocale();
    application_ = std::make_unique<TApplication>(peer_);
    peers_ = std::make_unique<WxPeerFactory>();
    form_ = std::make_unique<TForm14>(*application_, *peers_);
    // A start-up failure is shown before the window is; the window then shows what the
    // start-up did before it failed.
    application_->RunStartUp([this] { form_->FormCreate(form_.get()); });
    form_->Show();
    EndOnSignals();
    CallAfter([this] {
      ReportUnsandboxedEngine(*application_);
      ReportSharedFolders(*application_);
    });
    return true;
  }

  int OnExit() override {
    // The window has closed; its controls go before the application object.
    form_.reset();
    peers_.reset();
    application_.reset();
    return 0;
  }

 private:
  // SIGTERM, SIGINT and SIGHUP end the program as they always did, but first each sent
  // tweet still awaiting its answer gets its line in the journal.
  void EndOnSignals() {
    if (pipe(signalPipe) != 0) return;
    g_unix_fd_add(signalPipe[0], G_IO_IN, &EndingSignal, this);
    struct sigaction action{};
    action.sa_handler = &SignalArrived;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : std::array{SIGTERM, SIGINT, SIGHUP})
      sigaction(signal, &action, nullptr);
  }

  static gboolean EndingSignal(gint fd, GIOCondition, gpointer self) {
    unsigned char signal = 0;
    if (read(fd, &signal, 1) != 1) return G_SOURCE_CONTINUE;
    auto& app = *static_cast<AutoposterApp*>(self);
    if (app.form_) app.form_->Journal.Unanswered();
    // The handler has gone back to the signal's default action: it ends the program.
    std::raise(signal);
    return G_SOURCE_REMOVE;
  }

  WxApplicationPeer peer_;
  std::unique_ptr<TApplication> application_;
  std::unique_ptr<WxPeerFactory> peers_;
  std::unique_ptr<TForm14> form_;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(AutoposterApp);

int main(int argc, char** argv) {
  // Before the toolkit opens the display, which reads how to draw.
  ChooseDrawing();
  return wxEntry(argc, argv);
}
