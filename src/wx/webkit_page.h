#pragma once

#include "browser/page_model.h"
#include "wx/glib_ptr.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The page model on WebKitGTK. Each object is a handle into a table that lives in an
// isolated script world of the top-level document: the page's own scripts can neither see
// the table nor change the functions it uses (each world has its own globals and
// prototypes; the DOM nodes are shared). Each operation is one call of a function in that
// world, its arguments passed as data (no script text is ever built from them); a chain of
// them (IDispatch::Resolve) is one call too. A new document has a fresh table, so handles
// taken from an earlier one fail.
class WebKitPage : public std::enable_shared_from_this<WebKitPage> {
 public:
  static constexpr const char* kWorld = "autoposter";
  // The longest text the page may hand back, in UTF-16 code units: a longer one fails the
  // operation, so a page cannot make the program copy hundreds of megabytes.
  static constexpr std::size_t kTextLimit = 1 << 20;

  explicit WebKitPage(WebKitWebView* view);
  ~WebKitPage();
  WebKitPage(const WebKitPage&) = delete;
  WebKitPage& operator=(const WebKitPage&) = delete;
  // The view has gone: every operation fails from now on.
  void Detach();
  // Told when a click has started the submission of a form.
  void SetSubmissionHandler(std::function<void()> started) {
    submissionStarted_ = std::move(started);
  }
  // Told when an operation got no answer in time (the operation then fails): the page's
  // scripts are stuck, and only ending its web process frees the pane.
  void SetNotAnsweringHandler(std::function<void()> stuck) { notAnswering_ = std::move(stuck); }
  // Told right before and right after an operation that clicks: a click acts on the
  // document the pane shows, which a load that is on its way must not replace first.
  void SetClickHandlers(std::function<void()> before, std::function<void()> after) {
    beforeClick_ = std::move(before);
    afterClick_ = std::move(after);
  }

  // A chain of operations (member names without regard to case), the first on the object
  // with that handle in that table (handle -1: the browser object itself), in one evaluation.
  std::vector<ole::OleVariant> Resolve(std::int64_t table, int handle,
                                       const std::vector<ole::ChainStep>& steps);
  // Several chains on that object, in one evaluation too (see IDispatch::ResolveBatch).
  ole::BatchValues ResolveBatch(std::int64_t table, int handle,
                                const std::vector<std::vector<ole::ChainStep>>& chains);
  ole::OleVariant Operate(std::int64_t table, int handle, ole::ChainStep step);
  // FillFormField's search on the browser object, in one evaluation (see
  // IDispatch::SearchFields).
  ole::FieldSearch SearchFields(const std::string& fieldName, const std::string& text);

 private:
  // One call of the page's operations on those chains: with whole, the answers of every step
  // of each chain that ran; else each one's last answer (see page_operation.js).
  GObjectPtr<JSCValue> Exchange(std::int64_t table, int handle,
                                std::span<const std::vector<ole::ChainStep>> chains, bool whole);
  // Tells the submission handler when an answer says a click started a submission.
  void AnnounceSubmission(JSCValue* answers);
  // A chain's values from its answers, one a step.
  std::vector<ole::OleVariant> DecodeChain(JSCValue* answers, std::size_t steps);
  // One call of a body of kCall's kind, in the operations' world; a document that lacks the
  // operations gets them first.
  GObjectPtr<JSCValue> Call(const char* body, GVariant* arguments);
  // The script call's result, told to the benchmarks' hook when one is set.
  template <typename Work>
  GObjectPtr<JSCValue> Timed(Work&& work);
  // The script call's result; one that got no answer tells the handler first.
  template <typename Work>
  GObjectPtr<JSCValue> Answering(Work&& work);
  ole::OleVariant DecodeAnswer(JSCValue* answer);
  ole::OleVariant Decode(const std::string& answer);

  // A document has been committed: its first search is run now, with nothing to find, while
  // the page loads, so that the posting step's finds the operations compiled.
  static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  WebKitWebView* view_;
  gulong loadChanged_ = 0;
  std::function<void()> submissionStarted_;
  std::function<void()> notAnswering_;
  std::function<void()> beforeClick_;
  std::function<void()> afterClick_;
};

// An object of the page model on WebKit: the pane's own browser object and automation object
// (one for the pane's whole life, its "document" the top-level document), or an object of
// the page (document, collection, form, element), a handle into the document's table.
class WebKitPageObject : public ole::IDispatch {
 public:
  // The browser object.
  explicit WebKitPageObject(std::shared_ptr<WebKitPage> page) : page_(std::move(page)) {}
  WebKitPageObject(std::shared_ptr<WebKitPage> page, std::int64_t table, int handle)
      : page_(std::move(page)), table_(table), handle_(handle) {}
  ole::OleVariant Get(const std::string& member) override;
  ole::OleVariant Call(const std::string& member,
                       const std::vector<ole::OleVariant>& args) override;
  void Put(const std::string& member, const ole::OleVariant& value) override;
  std::vector<ole::OleVariant> Resolve(const std::vector<ole::ChainStep>& steps) override;
  ole::BatchValues ResolveBatch(const std::vector<std::vector<ole::ChainStep>>& chains) override;
  std::optional<ole::FieldSearch> SearchFields(const std::string& fieldName,
                                               const std::string& text) override;
  ole::IDispatch* QueryWebBrowser() override { return handle_ < 0 ? this : nullptr; }

 private:
  std::shared_ptr<WebKitPage> page_;
  std::int64_t table_ = 0;
  int handle_ = -1;
};

// A measuring hook for the engine suites and the benchmark, unset in the program: told of
// each exchange with the page's process, from the call to its answer.
using PageExchangeObserver = void (*)(std::chrono::steady_clock::time_point begin,
                                      std::chrono::steady_clock::time_point end);
extern PageExchangeObserver PageExchanges;
