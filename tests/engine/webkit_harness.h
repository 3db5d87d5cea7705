#pragma once

#include "browser/web_browser.h"
#include "page_harness.h"
#include "ui/application.h"
#include "wx/wx_application_peer.h"
#include "wx/wx_web_browser.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class wxFrame;

// The browser pane on WebKitGTK in a window of its own, with what the tests observe kept
// apart from the page model: clicks and values are read in a script world of the
// harness's own, and every completion the pane raises is recorded.
class WebKitHarness : public PageHarness {
 public:
  static constexpr const char* kWorld = "page-harness";

  WebKitHarness();
  ~WebKitHarness() override;

  void Load(const std::string& html) override;
  TWebBrowser& Browser() override { return *browser_; }
  std::string ValueOf(const std::string& id) override;
  std::vector<std::string> Clicked() override;

  WebKitWebView* View() const { return peer_->View(); }
  TApplication& App() { return *app_; }

  // The completions raised so far: each document's address, and whether the event named
  // the pane's own browser object (the top-level test of the posting step).
  struct Completion {
    std::string url;
    bool topLevel = false;
  };
  const std::vector<Completion>& Completions() const { return completions_; }
  bool WaitForCompletions(std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Called inside each completion, before it is recorded.
  void OnCompletion(std::function<void()> work) { onCompletion_ = std::move(work); }

  // A script's value as text, in the harness's world or (world nullptr) the page's own.
  std::string Evaluate(const std::string& script, const char* world = kWorld);
  // The load under way has ended, however it ended.
  bool WaitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  WxApplicationPeer appPeer_;
  std::unique_ptr<TApplication> app_;
  wxFrame* frame_;
  WxWebBrowserPeer* peer_;
  std::unique_ptr<TWebBrowser> browser_;
  std::vector<Completion> completions_;
  std::function<void()> onCompletion_;
};

std::unique_ptr<PageHarness> MakeWebKitHarness();
