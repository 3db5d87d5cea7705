// The program entry: the window framework, the one main window and its message loop.
#include "app/form14.h"
#include "text/code_page.h"
#include "ui/application.h"
#include "wx/web_context.h"
#include "wx/wx_application_peer.h"
#include "wx/wx_peer_factory.h"

#include <wx/app.h>

#include <clocale>
#include <memory>

namespace {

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
  WxApplicationPeer peer_;
  std::unique_ptr<TApplication> application_;
  std::unique_ptr<WxPeerFactory> peers_;
  std::unique_ptr<TForm14> form_;
};

}  // namespace

wxIMPLEMENT_APP(AutoposterApp);
