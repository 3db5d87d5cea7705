// How long the page model takes to fill the tweet field of a form of many controls, and
// what it costs the program in memory, on the real engine: the field is the last control,
// so every control's name is read first, as on the worst page the posting step may meet.
// With --forms, that many forms of one control each follow the real one, as on a page that
// holds many forms.
//
// usage: form_fill [--controls N] [--forms F] [--reps R]   (needs a display: run it under Xvfb)
// Prints one JSON object: the controls, the forms after the real one, the best and median of
// R fills in ms, and the program's resident memory before the first fill and at its peak.
#include "browser/compose_form.h"
#include "browser/web_browser.h"
#include "ui/application.h"
#include "wx/wx_application_peer.h"
#include "wx/wx_layout.h"
#include "wx/wx_web_browser.h"

#include <glib.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

std::string FormOf(int controls, int forms) {
  std::string html = "<html><body><form>";
  for (int i = 0; i + 1 < controls; ++i) html += "<input name='c" + std::to_string(i) + "'>";
  html += "<textarea name='tweet[text]'></textarea></form>";
  for (int i = 0; i < forms; ++i) html += "<form><input name='f" + std::to_string(i) + "'></form>";
  html += "</body></html>";
  return html;
}

}  // namespace

int main(int argc, char** argv) {
  int controls = 5000;
  int forms = 0;
  int reps = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--controls") == 0) controls = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--forms") == 0) forms = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::atoi(argv[i + 1]);
  }
  setenv("XDG_DATA_HOME", "/tmp/autoposter-bench-form-fill/data", 0);
  setenv("XDG_CACHE_HOME", "/tmp/autoposter-bench-form-fill/cache", 0);
  wxApp::SetInstance(new wxApp());
  int wxArgc = 1;
  if (!wxEntryStart(wxArgc, argv)) {
    std::fprintf(stderr, "form_fill: no display (run it under Xvfb)\n");
    return 1;
  }
  int result = 0;
  {
    WxApplicationPeer appPeer;
    TApplication app(appPeer);
    auto* frame =
        MakeWindow<wxFrame>(nullptr, wxID_ANY, "form fill", wxDefaultPosition, wxSize(600, 500));
    auto peer = std::make_unique<WxWebBrowserPeer>(frame, std::make_shared<TabOrder>());
    WxWebBrowserPeer* view = peer.get();
    TWebBrowser browser(app, std::move(peer));
    browser.SetBounds(0, 0, 600, 500);
    int loaded = 0;
    browser.SetOnDocumentComplete([&](void*, ole::IDispatch*, const std::string&) { ++loaded; });
    frame->Show();

    std::vector<double> ms;
    long before = -1;
    for (int rep = 0; rep < reps && result == 0; ++rep) {
      const int expected = loaded + 1;
      webkit_web_view_load_html(view->View(), FormOf(controls, forms).c_str(),
                                "http://bench.test/");
      if (!PumpUntil([&] { return loaded >= expected; }, std::chrono::seconds(60))) {
        std::fprintf(stderr, "form_fill: the form did not load\n");
        result = 1;
        break;
      }
      if (before < 0) before = StatusKiB("VmRSS:");
      const auto start = Clock::now();
      const bool filled = FillFormField(browser, "tweet[text]", "the tweet");
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!filled) {
        std::fprintf(stderr, "form_fill: the field was not filled\n");
        result = 1;
      }
    }
    if (result == 0) {
      std::sort(ms.begin(), ms.end());
      std::printf(
          "{\"controls\": %d, \"forms_after\": %d, \"best_ms\": %.0f, \"median_ms\": %.0f, "
          "\"rss_before_mib\": %.0f, \"peak_rss_mib\": %.0f}\n",
          controls, forms, ms.front(), ms[ms.size() / 2], static_cast<double>(before) / 1024.0,
          static_cast<double>(StatusKiB("VmHWM:")) / 1024.0);
    }
    frame->Destroy();
  }
  wxEntryCleanup();
  return result;
}
