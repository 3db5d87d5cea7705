#pragma once

#include "browser/pane_rules.h"
#include "browser/web_browser.h"
#include "wx/glib_ptr.h"
#include "wx/webkit_page.h"
#include "wx/wx_layout.h"

#include <webkit2/webkit2.h>
#include <wx/nativewin.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

// The browser pane: a WebKitWebView of WebKitGTK's 4.1 API, hosted in a wxNativeWindow that
// places, shows and stacks it as any other control of the window (and gives it its place in
// the tab order). The view and its web process are made while the window is built. The
// pane's rules (which loads complete, the hold while a submission is on its way, the load
// stopped for a click, where a submission may go, plain http, a stuck page, the answer to a
// click) are PaneRules'; this peer feeds it WebKit's signals and does what it says. Besides:
// - once silent, the page's alert, confirm, prompt and leave-page boxes are answered at once
//   (confirm false, prompt empty, leaving allowed) and never shown;
// - a page never gets a new window (window.open, target=_blank): the request is answered
//   with no view, and the click that made it goes on in the pane's own page;
// - the page gets nothing that takes the screen, the input or the user's data: a print
//   request is answered without the print dialog (and prints nothing), full screen is
//   refused, and so is every permission the page asks for (pointer lock, reading the
//   clipboard, notifications, location, camera and the rest); its scripts have no
//   clipboard API (see MakeWebView).
class WxWebBrowserPeer : public WxControlPeer<IWebBrowserPeer, wxNativeWindow> {
 public:
  WxWebBrowserPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder);
  // The view goes with its window (which the window's parent deletes); the peer only lets go.
  ~WxWebBrowserPeer() override;

  void SetSilent(bool silent) override { silent_ = silent; }
  void Navigate(const std::string& url) override;
  std::string LocationURL() override;
  ole::DispatchPtr BrowserObject() override { return browser_; }
  ole::DispatchPtr OleObject() override { return browser_; }
  void SetDocumentCompleteHandler(
      std::function<void(ole::DispatchPtr pDisp, const std::string& url)> completed) override {
    completed_ = std::move(completed);
  }
  void SetFailureHandler(std::function<void(const std::exception&)> failed) override {
    failed_ = std::move(failed);
  }
  // Also blocks every plain http request of the pages, subresources included.
  void SetServiceHost(const std::string& host) override;
  void SetSubmissionAnswerHandler(
      std::function<void(const SubmissionAnswer& answer)> answered) override {
    answered_ = std::move(answered);
  }
  std::uint64_t LastClick() override { return rules_.LastClick(); }

  // The WebKit view itself (nullptr once gone), for the tests' own loads and scripts.
  WebKitWebView* View() const { return signals_.Alive() && !destroyed_ ? view_ : nullptr; }

 private:
  static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean LoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                             gpointer self);
  static gboolean ScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static void Destroyed(WebKitWebView* view, gpointer self);
  static gboolean DecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer self);
  static void ResponsivenessChanged(WebKitWebView* view, GParamSpec* property, gpointer self);
  static void WebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                   gpointer self);
  static GtkWidget* Create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean Print(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
  static gboolean EnterFullscreen(WebKitWebView* view, gpointer self);
  static gboolean PermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request,
                                    gpointer self);
  static gboolean HoldTimedOut(gpointer self);
  static gboolean AnswerTimedOut(gpointer self);
  static gboolean LoadTimedOut(gpointer self);
  // The sign of life the rules asked for: one question at a time.
  void CheckAnswering();
  static bool CallEnded(GObject* view, GAsyncResult* result);
  static void Answering(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean AnsweringTimedOut(gpointer self);
  static gboolean OpenDeferred(gpointer self);
  static void ClickSettled(GObject* view, GAsyncResult* result, gpointer self);

  // Does what the rules say, in their order: stop, end the process, report, time, open.
  void Apply(const PaneActions& actions);
  // Failures must not cross GLib's C frames: they go to the window layer's handler.
  void Guarded(const std::function<void()>& work);
  void EndWebProcess(const char* why);
  // Asks the page to run what the click scheduled; ClickSettled once it has.
  void SettleClick();

  WebKitWebView* view_;
  GSignalConnections signals_;
  std::shared_ptr<WebKitPage> page_;
  std::shared_ptr<WebKitPageObject> browser_;
  std::function<void(ole::DispatchPtr, const std::string&)> completed_;
  std::function<void(const std::exception&)> failed_;
  std::function<void(const SubmissionAnswer&)> answered_;
  bool silent_ = false;
  bool destroyed_ = false;
  PaneRules rules_;
  GSourceGuard holdTimer_;
  GSourceGuard answerTimer_;
  GSourceGuard openDeferred_;
  GSourceGuard loadTimer_;
  GObjectPtr<GCancellable> settling_;
  GObjectPtr<GCancellable> checking_;
  GSourceGuard checkTimer_;
  bool plainHttpBlocked_ = false;
};
