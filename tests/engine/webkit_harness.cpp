#include "webkit_harness.h"

#include "engine_support.h"
#include "wx/webkit_script.h"
#include "wx/wx_layout.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace {

// Installed after each load: clicks on elements with an id are recorded, and a form's
// submission never leaves the page.
constexpr const char* kRecorder = R"JS((function () {
  if (globalThis.__clicked) return 'kept';
  globalThis.__clicked = [];
  document.addEventListener('click', function (e) {
    if (e.target && e.target.id) globalThis.__clicked.push(e.target.id);
  }, true);
  document.addEventListener('submit', function (e) { e.preventDefault(); }, true);
  return 'installed';
})())JS";

}  // namespace

WebKitHarness::WebKitHarness()
    : app_(std::make_unique<TApplication>(appPeer_)),
      frame_(MakeWindow<wxFrame>(nullptr, wxID_ANY, "page harness", wxDefaultPosition,
                                 wxSize(600, 500))) {
  auto peer = std::make_unique<WxWebBrowserPeer>(frame_, std::make_shared<TabOrder>());
  peer_ = peer.get();
  browser_ = std::make_unique<TWebBrowser>(*app_, std::move(peer));
  browser_->SetBounds(0, 0, 600, 500);
  // A named world keeps its globals from one evaluation to the next only while a user
  // script of its own is installed (WebKitGTK 2.52 makes such a world anew for each
  // evaluation otherwise), as the pane's own world has its operations: an empty one here.
  WebKitUserScript* keeper = webkit_user_script_new_for_world(
      "", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorld,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(View()), keeper);
  webkit_user_script_unref(keeper);
  browser_->SetOnDocumentComplete([this](void*, ole::IDispatch* pDisp, const std::string& url) {
    if (onCompletion_) onCompletion_();
    const ole::IDispatch* own = browser_->DefaultInterface().get();
    completions_.push_back({url, pDisp != nullptr && pDisp->QueryWebBrowser() == own});
  });
  frame_->Show();
}

WebKitHarness::~WebKitHarness() {
  // The browser goes while its parent window still exists, and peer_ must not be used after this.
  // wx defers the deletion of a top-level window, so the loop runs briefly to carry it out.
  browser_.reset();
  frame_->Destroy();
  PumpFor(std::chrono::milliseconds(50));
}

bool WebKitHarness::WaitForCompletions(std::size_t count, std::chrono::milliseconds timeout) {
  return PumpUntil([&] { return completions_.size() >= count; }, timeout);
}

bool WebKitHarness::WaitUntilIdle(std::chrono::milliseconds timeout) {
  // A failed load is followed by its error page; both have to be over.
  auto quietSince = std::chrono::steady_clock::now();
  // Every poll that finds the view loading restarts the 500 ms of quiet. If a load fails at 1.2 s
  // and its error page loads from 1.3 to 1.4 s, the wait ends shortly after 1.9 s. An already idle
  // view still takes over 500 ms.
  return PumpUntil(
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (webkit_web_view_is_loading(View())) quietSince = now;
        return now - quietSince > std::chrono::milliseconds(500);
      },
      timeout);
}

void WebKitHarness::Load(const std::string& html) {
  // Counted before the load starts, so completions of earlier pages do not satisfy the wait; the
  // second check fails if more than one arrived.
  const std::size_t before = completions_.size();
  webkit_web_view_load_html(View(), html.c_str(), "http://fixture.test/page.html");
  ASSERT_TRUE(WaitForCompletions(before + 1)) << "the fixture did not load";
  ASSERT_EQ(completions_.size(), before + 1);
  Evaluate(kRecorder);
}

std::string WebKitHarness::Evaluate(const std::string& script, const char* world) {
  const GObjectPtr<JSCValue> value = EvaluateScript(View(), world, script);
  return ValueText(value.get());
}

std::string WebKitHarness::ValueOf(const std::string& id) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // The id travels as a function argument, not as script text, so quotes in it need no escaping.
  g_variant_builder_add(&arguments, "{sv}", "id", g_variant_new_string(id.c_str()));
  const GObjectPtr<JSCValue> value =
      CallFunction(View(), kWorld,
                   "var e = document.getElementById(id);"
                   " return e ? String(e.value) : '<no element ' + id + '>';",
                   g_variant_builder_end(&arguments));
  return ValueText(value.get());
}

std::vector<std::string> WebKitHarness::Clicked() {
  const std::string joined = Evaluate("(globalThis.__clicked || []).join('\\n')");
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start < joined.size()) {
    // For "a\nb" the first pass takes "a" and moves start to 2; the second finds no newline, so
    // substr takes the rest, "b". No clicks give an empty text and an empty list.
    const std::size_t end = joined.find('\n', start);
    ids.push_back(joined.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

std::unique_ptr<PageHarness> MakeWebKitHarness() { return std::make_unique<WebKitHarness>(); }
