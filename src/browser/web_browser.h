#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "browser/page_model.h"
#include "browser/pane_rules.h"
#include "files/system.h"
#include "ui/controls.h"

class TApplication;

// What the browser pane's toolkit side offers. Addresses are UTF-8.
class IWebBrowserPeer : public virtual IControlPeer {
 public:
  // Once true, every alert, confirm and prompt of a page is answered at once (confirm
  // false, prompt empty) and never shown or waited for.
  virtual void SetSilent(bool silent) = 0;
  // Starts loading and returns before the page has loaded.
  virtual void Navigate(const std::string& url) = 0;
  // The full address of the top-level document.
  virtual std::string LocationURL() = 0;
  // The pane's own top-level browser object: the same object for the pane's whole life.
  virtual ole::DispatchPtr BrowserObject() = 0;
  // The automation object, whose "document" is the top-level document.
  virtual ole::DispatchPtr OleObject() = 0;
  // Reports each completed document: pDisp is the browser object whose document
  // completed (the pane's own for the top level), url that document's address.
  virtual void SetDocumentCompleteHandler(
      std::function<void(ole::DispatchPtr pDisp, const std::string& url)> completed) = 0;
  // Where a failure goes that meets the engine's own signals: the window layer's failure
  // handler.
  virtual void SetFailureHandler(std::function<void(const std::exception&)> failed) = 0;
  // The host (and port) of the service: the posting step's send may submit only there.
  virtual void SetServiceHost(const std::string& host) = 0;
  // Reports the service's answer to each page-model click, once.
  virtual void SetSubmissionAnswerHandler(
      std::function<void(const SubmissionAnswer& answer)> answered) = 0;
  // The last page-model click, as its answer names it; 0 before the first.
  virtual std::uint64_t LastClick() = 0;
};

// The peers of a window with a browser pane: the window layer's controls, and the pane.
class IBrowserPeerFactory : public IPeerFactory {
 public:
  virtual std::unique_ptr<IWebBrowserPeer> CreateWebBrowser(const std::string& name) = 0;
};

using TWebBrowserDocumentComplete =
    std::function<void(void* sender, ole::IDispatch* pDisp, const std::string& url)>;

// The browser pane.
class TWebBrowser : public TControl {
 public:
  TWebBrowser(TApplication& app, std::unique_ptr<IWebBrowserPeer> peer);
  // Writes the lines of the tweets still awaiting their answer (JournalUnanswered).
  ~TWebBrowser() override;
  TWebBrowser(const TWebBrowser&) = delete;
  TWebBrowser& operator=(const TWebBrowser&) = delete;

  bool Silent() const { return silent_; }
  void SetSilent(bool silent);
  // Accepts an address in the code page; one without a scheme is completed with https://.
  void Navigate(const std::string& url);
  // The top-level document's address, in the code page.
  std::string LocationURL();
  ole::DispatchPtr DefaultInterface() { return peer_->BrowserObject(); }
  // Taken anew for each chain of calls.
  ole::OleVariant OleObject() { return ole::OleVariant(peer_->OleObject()); }
  void SetOnDocumentComplete(TWebBrowserDocumentComplete handler) {
    onDocumentComplete_ = std::move(handler);
  }
  void SetServiceHost(const std::string& host) { peer_->SetServiceHost(host); }

  // The journal. The posting step has just clicked the send control for the tweet at index
  // (code-page text, as sent): its line is written once the service's answer has come.
  void JournalSent(std::int32_t index, const std::string& tweet);
  // The posting step found the index past the end of a list of count tweets: said once,
  // until a tweet is sent again.
  void JournalPastTheEnd(std::int32_t index, std::int32_t count);
  // The program is ending: each sent tweet whose answer has not come gets its line now,
  // with "no answer (closed)".
  void JournalUnanswered() noexcept;

 private:
  struct Sent {
    files_system::LocalTime when;
    std::int32_t index;
    std::string tweet;
  };
  void Answered(const SubmissionAnswer& answer);
  void Journal(const std::string& line);

  TApplication& app_;
  std::unique_ptr<IWebBrowserPeer> peer_;
  bool silent_ = false;
  TWebBrowserDocumentComplete onDocumentComplete_;
  // Sent tweets awaiting their answer, by click.
  std::map<std::uint64_t, Sent> sent_;
  bool pastTheEndSaid_ = false;
  bool journalFailed_ = false;
};

// The address with https:// in front when it has no scheme.
std::string WithScheme(const std::string& url);
