#include "wx/wx_web_browser.h"

#include "ui/application.h"
#include "wx/web_context.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace {

// The view, in the window that hosts it among the window's controls. The window's parent
// owns the window and the window the view: the window's end destroys the view.
wxNativeWindow* MakeWebView(wxWindow* parent) {
  ConfigureWebContext();
  // One page at a time is all the pane shows: no pages are kept for going back. (Turning
  // hardware acceleration off instead left pages unfinished under Xvfb.)
  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  GtkWidget* view = webkit_web_view_new_with_settings(settings.get());
  // The view's floating reference becomes ours until the window holds its own.
  g_object_ref_sink(view);
  auto* window = MakeWindow<wxNativeWindow>(parent, wxID_ANY, view);
  window->Disown();
  // The web process starts now, while the window is built, so the first page the user
  // opens does not wait for it.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  return window;
}

// Failures must not cross GLib's C frames; what the window layer does not take is fatal.
template <typename F>
void Guarded(F&& work) {
  try {
    work();
  } catch (const std::exception& failure) {
    if (Application != nullptr) {
      Application->HandleException(failure);
    } else {
      std::terminate();
    }
  } catch (...) {
    std::terminate();
  }
}

std::string Uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

}  // namespace

WxWebBrowserPeer::WxWebBrowserPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder)
    : WxControlPeer(MakeWebView(parent), std::move(tabOrder)),
      view_(WEBKIT_WEB_VIEW(Get()->GetHandle())),
      signals_(view_),
      page_(std::make_shared<WebKitPage>(view_)),
      browser_(std::make_shared<WebKitBrowserObject>(page_)) {
  signals_.Connect("create", G_CALLBACK(&WxWebBrowserPeer::Create), this);
  signals_.Connect("load-changed", G_CALLBACK(&WxWebBrowserPeer::LoadChanged), this);
  signals_.Connect("load-failed", G_CALLBACK(&WxWebBrowserPeer::LoadFailed), this);
  signals_.Connect("script-dialog", G_CALLBACK(&WxWebBrowserPeer::ScriptDialog), this);
  signals_.Connect("destroy", G_CALLBACK(&WxWebBrowserPeer::Destroyed), this);
  signals_.Connect("decide-policy", G_CALLBACK(&WxWebBrowserPeer::DecidePolicy), this);
  signals_.Connect("notify::is-web-process-responsive",
                   G_CALLBACK(&WxWebBrowserPeer::ResponsivenessChanged), this);
  signals_.Connect("web-process-terminated", G_CALLBACK(&WxWebBrowserPeer::WebProcessTerminated),
                   this);
  page_->SetSubmissionHandler([this] { SubmissionStarted(); });
  page_->SetClickHandlers([this] { BeforeClick(); }, [this] { AfterClick(); });
  page_->SetNotAnsweringHandler([this] { EndWebProcess("a page-model call got no answer"); });
}

WxWebBrowserPeer::~WxWebBrowserPeer() { page_->Detach(); }

void WxWebBrowserPeer::Navigate(const std::string& url) {
  if (submitting_) {
    deferred_ = url;
    return;
  }
  if (View() != nullptr) {
    opening_ = url;
    webkit_web_view_load_uri(view_, url.c_str());
  }
}

void WxWebBrowserPeer::BeforeClick() {
  // The engine drops a form submission that a load of its own is about to replace, so the
  // tweet would be lost while the index goes on: the load waits for the click instead.
  if (!opening_ || View() == nullptr) return;
  stoppedForClick_ = *opening_;
  deferred_ = std::exchange(opening_, std::nullopt);
  webkit_web_view_stop_loading(view_);
}

void WxWebBrowserPeer::AfterClick() {
  // A submission the click started holds the address until the server has answered.
  if (deferred_ && !submitting_) {
    openDeferred_ = GSourceGuard(g_idle_add(&OpenDeferred, this));
  }
}

void WxWebBrowserPeer::SubmissionStarted() {
  // A server that never answers, or a page that submits again and again, must not hold the
  // pane for ever: the hold ends 15 s after it began, however many submissions follow.
  if (submitting_) return;
  submitting_ = true;
  submissionTimeout_ = GSourceGuard(g_timeout_add_seconds(15, &SubmissionTimedOut, this));
}

void WxWebBrowserPeer::SubmissionSettled() {
  if (!submitting_) return;
  submitting_ = false;
  submissionTimeout_ = GSourceGuard();
  // Not from inside WebKit's own signal: the address is opened once it has returned.
  if (deferred_) openDeferred_ = GSourceGuard(g_idle_add(&OpenDeferred, this));
}

GtkWidget* WxWebBrowserPeer::Create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

gboolean WxWebBrowserPeer::SubmissionTimedOut(gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.submissionTimeout_.Forget();
  peer.SubmissionSettled();
  return G_SOURCE_REMOVE;
}

gboolean WxWebBrowserPeer::OpenDeferred(gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.openDeferred_.Forget();
  if (std::optional<std::string> url = std::exchange(peer.deferred_, std::nullopt)) {
    peer.Navigate(*url);
  }
  return G_SOURCE_REMOVE;
}

gboolean WxWebBrowserPeer::DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  // The user's own submits in the pane count too, but only those of the top-level document:
  // the decision does not tell frames apart, so the submission counts once the main frame's
  // load of that request starts.
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  if (kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
      kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED) {
    peer.submissionRequest_ =
        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  }
  return FALSE;
}

std::string WxWebBrowserPeer::LocationURL() {
  WebKitWebView* view = View();
  return view != nullptr ? Uri(view) : std::string();
}

void WxWebBrowserPeer::LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  if (event == WEBKIT_LOAD_STARTED) peer.Started(Uri(view));
  // The server has answered the submission: its redirect or its page has arrived.
  if (event == WEBKIT_LOAD_COMMITTED) peer.opening_.reset();
  if (event == WEBKIT_LOAD_REDIRECTED || event == WEBKIT_LOAD_COMMITTED) peer.SubmissionSettled();
  if (event == WEBKIT_LOAD_FINISHED) Guarded([&] { peer.Finished(Uri(view)); });
}

void WxWebBrowserPeer::Started(const std::string& uri) {
  loadFailed_ = false;
  if (!submissionRequest_.empty() && uri == submissionRequest_) SubmissionStarted();
  submissionRequest_.clear();
  if (initialLoad_) {
    initialLoad_ = false;
    if (uri.empty() || uri == "about:blank") {
      loadCounts_ = false;
      return;
    }
  }
  const bool errorPage = !errorPageFor_.empty() && uri == errorPageFor_;
  errorPageFor_.clear();
  loadCounts_ = !errorPage;
}

void WxWebBrowserPeer::Finished(const std::string& uri) {
  WebKitWebResource* page = webkit_web_view_get_main_resource(view_);
  WebKitURIResponse* response = page != nullptr ? webkit_web_resource_get_response(page) : nullptr;
  const guint status = response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
  const bool counts = loadCounts_ && !loadFailed_ && status < 400;
  loadCounts_ = false;
  if (counts && completed_) completed_(browser_, uri);
}

gboolean WxWebBrowserPeer::LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.loadFailed_ = true;
  peer.opening_.reset();
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      uri != nullptr && peer.stoppedForClick_ == uri) {
    peer.stoppedForClick_.clear();
    return FALSE;
  }
  peer.SubmissionSettled();
  // These WebKit drops without an error page; every other failure gets one.
  const bool quiet =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
  if (!quiet && uri != nullptr) peer.errorPageFor_ = uri;
  return FALSE;
}

gboolean WxWebBrowserPeer::ScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  const auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  if (!peer.silent_) return FALSE;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      webkit_script_dialog_prompt_set_text(dialog, "");
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // No box means nothing holds the page: the new address is opened.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  return TRUE;
}

void WxWebBrowserPeer::Destroyed(WebKitWebView*, gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.destroyed_ = true;
  peer.page_->Detach();
}

void WxWebBrowserPeer::EndWebProcess(const char* why) {
  if (View() == nullptr) return;
  std::fprintf(stderr, "%s: the page does not answer (%s); its web process is ended\n",
               g_get_prgname(), why);
  webkit_web_view_terminate_web_process(view_);
}

void WxWebBrowserPeer::ResponsivenessChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  if (webkit_web_view_get_is_web_process_responsive(view)) return;
  static_cast<WxWebBrowserPeer*>(self)->EndWebProcess("the engine reports it unresponsive");
}

void WxWebBrowserPeer::WebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  // The page has gone with its process: no completion comes for it, no submission is on
  // its way, and the next address opened starts a fresh process.
  peer.loadCounts_ = false;
  peer.errorPageFor_.clear();
  peer.SubmissionSettled();
}
