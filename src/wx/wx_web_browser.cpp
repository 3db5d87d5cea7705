#include "wx/wx_web_browser.h"

#include "wx/pane_keyboard.h"
#include "wx/plain_http_filter.h"
#include "wx/web_context.h"

#include <cstdio>
#include <exception>
#include <utility>

namespace {

// Switches off the engine's feature of that name, where the engine has it.
void DisableFeature(WebKitSettings* settings, const char* identifier) {
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (g_strcmp0(webkit_feature_get_identifier(feature), identifier) == 0) {
      webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
  }
  webkit_feature_list_unref(features);
}

// The view, in the window that hosts it among the window's controls. The window's parent
// owns the window and the window the view: the window's end destroys the view.
wxNativeWindow* MakeWebView(wxWindow* parent) {
  ConfigureWebContext();
  // One page at a time is all the pane shows: no pages are kept for going back. (Turning
  // hardware acceleration off instead left pages unfinished under Xvfb.)
  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_page_cache(settings.get(), FALSE);
  // A page's scripts do not read the clipboard, nor write it of their own accord: no
  // execCommand paste, no copy outside a click, and no asynchronous clipboard API
  // (navigator.clipboard, which writes on any click and reads after a permission request).
  // The engine has no setting against execCommand("copy") inside a click.
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), FALSE);
  DisableFeature(settings.get(), "AsyncClipboardAPI");
  // A page's request for full screen fails as it is made (the view would otherwise give the
  // element the whole pane while the page believes it has the screen).
  webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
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

std::string Uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

// The HTTP status of the top-level document's response so far, 0 when it has none.
int MainStatus(WebKitWebView* view) {
  WebKitWebResource* page = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = page != nullptr ? webkit_web_resource_get_response(page) : nullptr;
  return response != nullptr ? static_cast<int>(webkit_uri_response_get_status_code(response)) : 0;
}

// Runs in a world of its own, which the page cannot reach: it returns once the page has
// run the timers that were due when it was called, those a click's handlers set among them.
constexpr const char* kSettleWorld = "twitter-autoposter-settle";
constexpr const char* kSettle = "await new Promise(done => setTimeout(done, 0));";

}  // namespace

WxWebBrowserPeer::WxWebBrowserPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder)
    : WxControlPeer(MakeWebView(parent), std::move(tabOrder)),
      view_(WEBKIT_WEB_VIEW(Get()->GetHandle())),
      signals_(view_),
      page_(std::make_shared<WebKitPage>(view_)),
      browser_(std::make_shared<WebKitPageObject>(page_)) {
  signals_.Connect("create", G_CALLBACK(&WxWebBrowserPeer::Create), this);
  signals_.Connect("print", G_CALLBACK(&WxWebBrowserPeer::Print), this);
  signals_.Connect("enter-fullscreen", G_CALLBACK(&WxWebBrowserPeer::EnterFullscreen), this);
  signals_.Connect("permission-request", G_CALLBACK(&WxWebBrowserPeer::PermissionRequest), this);
  signals_.Connect("load-changed", G_CALLBACK(&WxWebBrowserPeer::LoadChanged), this);
  signals_.Connect("load-failed", G_CALLBACK(&WxWebBrowserPeer::LoadFailed), this);
  signals_.Connect("script-dialog", G_CALLBACK(&WxWebBrowserPeer::ScriptDialog), this);
  signals_.Connect("destroy", G_CALLBACK(&WxWebBrowserPeer::Destroyed), this);
  signals_.Connect("decide-policy", G_CALLBACK(&WxWebBrowserPeer::DecidePolicy), this);
  signals_.Connect("notify::is-web-process-responsive",
                   G_CALLBACK(&WxWebBrowserPeer::ResponsivenessChanged), this);
  signals_.Connect("web-process-terminated", G_CALLBACK(&WxWebBrowserPeer::WebProcessTerminated),
                   this);
  page_->SetSubmissionHandler([this] { Apply(rules_.SubmissionStarted()); });
  page_->SetClickHandlers([this] { Apply(rules_.BeforeClick()); },
                          [this] { Apply(rules_.AfterClick()); });
  page_->SetNotAnsweringHandler([this] { EndWebProcess("a page-model call got no answer"); });
  KeepTabOrderThroughPage(view_);
  NamePaneAfterPage(view_);
}

WxWebBrowserPeer::~WxWebBrowserPeer() {
  if (settling_) g_cancellable_cancel(settling_.get());
  if (checking_) g_cancellable_cancel(checking_.get());
  page_->Detach();
}

void WxWebBrowserPeer::SetServiceHost(const std::string& host) {
  rules_.SetServiceHost(host);
  if (!host.empty() && !plainHttpBlocked_ && View() != nullptr) {
    plainHttpBlocked_ = BlockPlainHttp(view_);
  }
}

void WxWebBrowserPeer::Navigate(const std::string& url) { Apply(rules_.NavigateAsked(url)); }

void WxWebBrowserPeer::Apply(const PaneActions& actions) {
  if (actions.stop && View() != nullptr) webkit_web_view_stop_loading(view_);
  if (actions.endWebProcess && View() != nullptr) webkit_web_view_terminate_web_process(view_);
  if (actions.answer && answered_) Guarded([&] { answered_(*actions.answer); });
  if (actions.completion && completed_) Guarded([&] { completed_(browser_, *actions.completion); });
  if (actions.hold == PaneActions::Timer::kArm) {
    holdTimer_ = GSourceGuard(g_timeout_add_seconds(PaneRules::kHoldSeconds, &HoldTimedOut, this));
  } else if (actions.hold == PaneActions::Timer::kCancel) {
    holdTimer_ = GSourceGuard();
  }
  if (actions.answerWatch == PaneActions::Timer::kArm) {
    answerTimer_ =
        GSourceGuard(g_timeout_add_seconds(PaneRules::kAnswerSeconds, &AnswerTimedOut, this));
  } else if (actions.answerWatch == PaneActions::Timer::kCancel) {
    answerTimer_ = GSourceGuard();
  }
  if (actions.loadWatch == PaneActions::Timer::kArm) {
    loadTimer_ = GSourceGuard(g_timeout_add_seconds(PaneRules::kLoadSeconds, &LoadTimedOut, this));
  } else if (actions.loadWatch == PaneActions::Timer::kCancel) {
    loadTimer_ = GSourceGuard();
  }
  if (actions.settleClick) SettleClick();
  if (actions.checkAnswering) CheckAnswering();
  if (actions.openAtIdle) openDeferred_ = GSourceGuard(g_idle_add(&OpenDeferred, this));
  if (actions.load && View() != nullptr) webkit_web_view_load_uri(view_, actions.load->c_str());
}

void WxWebBrowserPeer::SettleClick() {
  if (settling_) g_cancellable_cancel(settling_.get());
  if (View() == nullptr) return;
  settling_.reset(g_cancellable_new());
  webkit_web_view_call_async_javascript_function(view_, kSettle, -1, nullptr, kSettleWorld, nullptr,
                                                 settling_.get(), &ClickSettled, this);
}

// Ends an asynchronous script call of the peer's; false when it was cancelled.
bool WxWebBrowserPeer::CallEnded(GObject* view, GAsyncResult* result) {
  GError* failure = nullptr;
  const GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
      WEBKIT_WEB_VIEW(view), result, &failure));
  const GErrorPtr error(failure);
  return !(error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED));
}

void WxWebBrowserPeer::ClickSettled(GObject* view, GAsyncResult* result, gpointer self) {
  // Cancelled: the peer has gone, or a later click has replaced this one.
  if (!CallEnded(view, result)) return;
  // Also when the page has gone meanwhile: whatever the click scheduled has run or never will.
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.settling_.reset();
  peer.Apply(peer.rules_.ClickSettled());
}

void WxWebBrowserPeer::Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& failure) {
    if (!failed_) std::terminate();
    failed_(failure);
  } catch (...) {
    std::terminate();
  }
}

GtkWidget* WxWebBrowserPeer::Create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// Handled, so WebKit shows no print dialog of its own: nothing is printed.
gboolean WxWebBrowserPeer::Print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// Handled, so the view does not take the screen.
gboolean WxWebBrowserPeer::EnterFullscreen(WebKitWebView*, gpointer) { return TRUE; }

gboolean WxWebBrowserPeer::PermissionRequest(WebKitWebView*, WebKitPermissionRequest* request,
                                             gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean WxWebBrowserPeer::HoldTimedOut(gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.holdTimer_.Forget();
  peer.Apply(peer.rules_.HoldTimedOut());
  return G_SOURCE_REMOVE;
}

gboolean WxWebBrowserPeer::AnswerTimedOut(gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.answerTimer_.Forget();
  peer.Apply(peer.rules_.AnswerTimedOut());
  return G_SOURCE_REMOVE;
}

void WxWebBrowserPeer::CheckAnswering() {
  if (checking_ || View() == nullptr) return;
  checking_.reset(g_cancellable_new());
  webkit_web_view_call_async_javascript_function(view_, "return 0;", -1, nullptr, kSettleWorld,
                                                 nullptr, checking_.get(), &Answering, this);
  checkTimer_ =
      GSourceGuard(g_timeout_add_seconds(PaneRules::kAnsweringSeconds, &AnsweringTimedOut, this));
}

void WxWebBrowserPeer::Answering(GObject* view, GAsyncResult* result, gpointer self) {
  // Cancelled: the peer has gone, or the question timed out. Any other end is a sign of life
  // (a page that went with its process has been dealt with already).
  if (!CallEnded(view, result)) return;
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.checking_.reset();
  peer.checkTimer_ = GSourceGuard();
}

gboolean WxWebBrowserPeer::AnsweringTimedOut(gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.checkTimer_.Forget();
  if (peer.checking_) g_cancellable_cancel(peer.checking_.get());
  peer.checking_.reset();
  peer.EndWebProcess("no sign of life while it loads");
  return G_SOURCE_REMOVE;
}

gboolean WxWebBrowserPeer::LoadTimedOut(gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.loadTimer_.Forget();
  peer.Apply(peer.rules_.LoadTimedOut());
  return G_SOURCE_REMOVE;
}

gboolean WxWebBrowserPeer::OpenDeferred(gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.openDeferred_.Forget();
  peer.Apply(peer.rules_.OpenDeferred());
  return G_SOURCE_REMOVE;
}

gboolean WxWebBrowserPeer::DecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(answer)) return FALSE;
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
    const char* uri = webkit_uri_response_get_uri(response);
    peer.Apply(peer.rules_.ResponseArrived(
        uri != nullptr ? uri : "",
        static_cast<int>(webkit_uri_response_get_status_code(response))));
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  bool submits = kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                 kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  // A redirect of the top-level load: the status of the response that asks for it, where
  // the engine has it at hand (WebKit 2.50 does not). A redirect keeps its load's type; it
  // resends the form only when it keeps the method (307, 308), not when it turns it into a
  // GET (301, 302, 303).
  const bool redirect = webkit_navigation_action_is_redirect(action);
  const int redirectStatus = redirect ? MainStatus(view) : -1;
  if (redirect) {
    const char* method = webkit_uri_request_get_http_method(request);
    submits = method != nullptr && g_ascii_strcasecmp(method, "GET") != 0 &&
              g_ascii_strcasecmp(method, "HEAD") != 0;
  }
  const PaneActions actions = peer.rules_.NavigationDecision(
      submits ? PaneRules::Navigation::kFormSubmission : PaneRules::Navigation::kOther,
      uri != nullptr ? uri : "", redirectStatus);
  peer.Apply(actions);
  if (!actions.ignore) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

std::string WxWebBrowserPeer::LocationURL() {
  WebKitWebView* view = View();
  return view != nullptr ? Uri(view) : std::string();
}

void WxWebBrowserPeer::LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
      peer.Apply(peer.rules_.LoadStarted(Uri(view)));
      break;
    case WEBKIT_LOAD_REDIRECTED:
      peer.Apply(peer.rules_.LoadRedirected());
      break;
    case WEBKIT_LOAD_COMMITTED:
      peer.Apply(peer.rules_.LoadCommitted());
      break;
    case WEBKIT_LOAD_FINISHED:
      peer.Apply(peer.rules_.LoadFinished(Uri(view), MainStatus(view)));
      break;
  }
}

gboolean WxWebBrowserPeer::LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                      gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  // These WebKit drops without an error page; every other failure gets one.
  PaneRules::Failure kind = PaneRules::Failure::kOther;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    kind = PaneRules::Failure::kCancelled;
  } else if (g_error_matches(error, WEBKIT_POLICY_ERROR,
                             WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
             g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD)) {
    kind = PaneRules::Failure::kQuiet;
  }
  peer.Apply(peer.rules_.LoadFailed(kind, uri != nullptr ? uri : ""));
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
  Apply(rules_.PageStoppedAnswering());
}

void WxWebBrowserPeer::ResponsivenessChanged(WebKitWebView* view, GParamSpec*, gpointer self) {
  if (webkit_web_view_get_is_web_process_responsive(view)) return;
  static_cast<WxWebBrowserPeer*>(self)->EndWebProcess("the engine reports it unresponsive");
}

void WxWebBrowserPeer::WebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                            gpointer self) {
  auto& peer = *static_cast<WxWebBrowserPeer*>(self);
  peer.Apply(peer.rules_.WebProcessEnded());
}
