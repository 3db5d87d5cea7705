#pragma once

#include "browser/web_browser.h"
#include "wx/glib_ptr.h"
#include "wx/webkit_page.h"
#include "wx/wx_layout.h"

#include <webkit2/webkit2.h>
#include <wx/nativewin.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The browser pane: a WebKitWebView of WebKitGTK's 4.1 API, hosted in a wxNativeWindow that
// places, shows and stacks it as any other control of the window (and gives it its place in
// the tab order). The view and its web process are made while the window is built:
// - a completion is raised once per top-level document that has loaded: never for frames
//   (WebKit's load-changed concerns the main frame only), never for the blank document the
//   pane loads when it makes the view, and never for a load that failed nor for the error
//   page WebKit then shows in its place at the failed address; nor for a page that the
//   server answered with an error status (4xx, 5xx), which is no page of the site but its
//   refusal;
// - once silent, the page's alert, confirm, prompt and leave-page boxes are answered at once
//   (confirm false, prompt empty, leaving allowed) and never shown;
// - while a form submission is on its way to the server, an address to open waits until the
//   server has answered it (or the submission failed): opening it at once would cancel the
//   submission, and the tweet it carries would be lost while the index goes on. Only the
//   top-level document's submissions hold an address back, and for at most 15 s;
// - a page-model click acts on the document the pane shows: an address opened just before
//   it (a Twitter click handled between the fill and the send) whose page has not arrived
//   yet is stopped, and opened again after the click and the submission it started;
// - a page never gets a new window (window.open, target=_blank): the request is answered
//   with no view, and the click that made it goes on in the pane's own page;
// - a page whose scripts stop answering (a page-model operation timed out, or the engine
//   reports its web process unresponsive) has its web process ended; the next address
//   opened gets a fresh one, so one stuck page never stops the pane for good.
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
  static gboolean SubmissionTimedOut(gpointer self);
  static gboolean OpenDeferred(gpointer self);

  void Started(const std::string& uri);
  void Finished(const std::string& uri);
  void SubmissionStarted();
  void SubmissionSettled();
  void BeforeClick();
  void AfterClick();
  void EndWebProcess(const char* why);

  WebKitWebView* view_;
  GSignalConnections signals_;
  std::shared_ptr<WebKitPage> page_;
  std::shared_ptr<WebKitBrowserObject> browser_;
  std::function<void(ole::DispatchPtr, const std::string&)> completed_;
  bool silent_ = false;
  bool destroyed_ = false;
  // The first load is the blank document the view starts its web process with.
  bool initialLoad_ = true;
  // The load under way may raise a completion: not the blank one, not an error page.
  bool loadCounts_ = false;
  bool loadFailed_ = false;
  // After a failed load WebKit loads its error page at the failed address.
  std::string errorPageFor_;
  // A form submission is on its way; the address opened meanwhile, the last one wins.
  bool submitting_ = false;
  // The request of the form submission last allowed, in whichever frame.
  std::string submissionRequest_;
  std::optional<std::string> deferred_;
  // An address the pane is opening whose page has not arrived yet.
  std::optional<std::string> opening_;
  // That load, stopped for a click: its cancellation is no answer to a submission.
  std::string stoppedForClick_;
  GSourceGuard submissionTimeout_;
  GSourceGuard openDeferred_;
};
