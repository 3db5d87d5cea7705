#include "browser/web_browser.h"

#include "text/ascii.h"
#include "text/code_page.h"
#include "ui/application.h"

TWebBrowser::TWebBrowser(TApplication& app, std::unique_ptr<IWebBrowserPeer> peer)
    : TControl(*peer), app_(app), peer_(std::move(peer)) {
  peer_->SetDocumentCompleteHandler([this](ole::DispatchPtr pDisp, const std::string& url) {
    app_.Deliver([this, pDisp = std::move(pDisp), url] {
      if (onDocumentComplete_) onDocumentComplete_(this, pDisp.get(), code_page::FromUnicode(url));
    });
  });
  peer_->SetFailureHandler(
      [this](const std::exception& failure) { app_.HandleException(failure); });
  // Through the dispatch, never from inside another handler's step.
  peer_->SetSubmissionAnswerHandler([this](const SubmissionAnswer& answer) {
    app_.Deliver([this, answer] {
      if (onSubmissionAnswer_) onSubmissionAnswer_(answer);
    });
  });
}

void TWebBrowser::SetSilent(bool silent) {
  silent_ = silent;
  peer_->SetSilent(silent);
}

void TWebBrowser::Navigate(const std::string& url) {
  peer_->Navigate(WithScheme(code_page::ToUnicode(url)));
}

std::string TWebBrowser::LocationURL() { return code_page::FromUnicode(peer_->LocationURL()); }

std::string WithScheme(const std::string& url) {
  // A scheme is letters, digits, "+", "-" or "." after a first letter, then ":". A host
  // with a port ("localhost:8443/...") is no scheme: what follows its colon is a digit.
  std::size_t i = 0;
  if (i < url.size() && ascii::IsAlpha(url[i])) {
    while (i < url.size() &&
           (ascii::IsAlnum(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) {
      ++i;
    }
    if (i < url.size() && url[i] == ':' && !(i + 1 < url.size() && ascii::IsDigit(url[i + 1]))) {
      return url;
    }
  }
  return "https://" + url;
}
