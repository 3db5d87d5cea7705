#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/web_browser.h"
#include "memory_page.h"
#include "ui/application.h"
#include "ui/peers.h"

// The headless window layer: peers that store what they are told, a virtual clock that
// fires due countdowns in order as a test advances time, and scripted events at the
// message-processing points.

class VirtualClock {
 public:
  using Id = std::uint64_t;
  Id Schedule(std::uint32_t milliseconds, std::function<void()> elapsed);
  void Cancel(Id id);
  // Moves time forward, firing every countdown that falls due on the way, in order.
  void Advance(std::uint64_t milliseconds);
  std::uint64_t Now() const { return now_; }

 private:
  struct Countdown {
    std::uint64_t due;
    Id id;
    std::function<void()> elapsed;
  };
  std::uint64_t now_ = 0;
  Id next_ = 1;
  std::vector<Countdown> countdowns_;
};

struct ShownError {
  std::string title;
  std::string message;
  TBoxIcon icon = TBoxIcon::kStop;
};

class HeadlessApplicationPeer : public IApplicationPeer {
 public:
  // The clock that Milliseconds reads; without one, time stands at 0.
  explicit HeadlessApplicationPeer(const VirtualClock* clock = nullptr) : clock_(clock) {}
  void PumpMessages() override;
  void ShowError(const std::string& title, const std::string& message) override;
  // Recorded in errors like a modal box; pressed at once unless holdBoxes is set.
  void OpenErrorBox(const std::string& title, const std::string& message, TBoxIcon icon,
                    std::function<void()> closed) override;
  std::string ExeName() const override { return exeName; }
  std::uint64_t Milliseconds() const override { return clock_ != nullptr ? clock_->Now() : 0; }
  // Presses OK on the open modeless box.
  void PressOk();
  bool BoxOpen() const { return static_cast<bool>(openBox_); }

  // Scripted events: the n-th PumpMessages (counted from 0) runs onPump(n) first.
  std::function<void(int call)> onPump;
  int pumps = 0;
  std::vector<ShownError> errors;
  // How many of errors were modal boxes.
  int modalBoxes = 0;
  bool holdBoxes = false;
  std::string exeName = "/opt/autoposter/Project14.exe";

 private:
  const VirtualClock* clock_;
  std::function<void()> openBox_;
};

class HeadlessControlPeer : public virtual IControlPeer {
 public:
  void SetVisible(bool visible) override { this->visible = visible; }
  void SetBounds(const TRect& bounds) override { this->bounds = bounds; }
  void SetTabOrder(int order) override { tabOrder = order; }
  bool visible = true;
  TRect bounds;
  int tabOrder = -1;
};

class HeadlessButtonPeer : public IButtonPeer, public HeadlessControlPeer {
 public:
  void SetCaption(const std::string& caption) override { this->caption = caption; }
  void SetClickHandler(std::function<void()> clicked) override { click = std::move(clicked); }
  std::string caption;
  std::function<void()> click;
};

class HeadlessLabelPeer : public ILabelPeer, public HeadlessControlPeer {
 public:
  void SetCaption(const std::string& caption) override { this->caption = caption; }
  std::string caption;
};

class HeadlessMemoPeer : public IMemoPeer, public HeadlessControlPeer {
 public:
  void SetText(const std::string& text) override {
    this->text = text;
    unicode = false;
  }
  // Shown as given: text then holds UTF-8.
  void SetUnicodeText(const std::string& utf8) override {
    text = utf8;
    unicode = true;
  }
  std::string GetText() override { return text; }
  void SetEditHandler(std::function<void()> edited) override { this->edited = std::move(edited); }
  void SetScrollBars(TScrollStyle style) override { scrollBars = style; }
  void SetWordWrap(bool wrap) override { wordWrap = wrap; }
  // The user types: the whole new text.
  void Type(const std::string& newText) {
    text = newText;
    if (edited) edited();
  }
  std::string text;
  bool unicode = false;
  std::function<void()> edited;
  TScrollStyle scrollBars = TScrollStyle::ssNone;
  bool wordWrap = false;
};

class HeadlessComboBoxPeer : public IComboBoxPeer, public HeadlessControlPeer {
 public:
  void SetText(const std::string& text) override {
    this->text = text;
    selStart = text.size();
  }
  void SetCompletedText(const std::string& text, std::size_t selStart) override {
    this->text = text;
    this->selStart = selStart;
  }
  void AddItem(const std::string& item) override { items.push_back(item); }
  void SetItemIndex(int index) override { itemIndex = index; }
  void SetHandlers(std::function<void(int)> picked, std::function<void(const std::string&)> typed,
                   std::function<void(const std::string&)> edited) override {
    this->picked = std::move(picked);
    this->typed = std::move(typed);
    this->edited = std::move(edited);
  }
  std::string text;
  std::size_t selStart = 0;
  std::vector<std::string> items;
  int itemIndex = -1;
  std::function<void(int)> picked;
  std::function<void(const std::string&)> typed;
  std::function<void(const std::string&)> edited;
};

class HeadlessTimerPeer : public ITimerPeer {
 public:
  explicit HeadlessTimerPeer(VirtualClock& clock) : clock_(clock) {}
  ~HeadlessTimerPeer() override { Cancel(); }
  void Schedule(std::uint32_t milliseconds, std::function<void()> elapsed) override;
  void Cancel() override;
  bool Scheduled() const { return id_ != 0; }
  std::uint64_t Due() const { return due_; }

 private:
  VirtualClock& clock_;
  VirtualClock::Id id_ = 0;
  std::uint64_t due_ = 0;
};

// The browser pane: records navigations; a test decides what completes and when.
class HeadlessWebBrowserPeer : public IWebBrowserPeer, public HeadlessControlPeer {
 public:
  HeadlessWebBrowserPeer();
  void SetSilent(bool silent) override { this->silent = silent; }
  void Navigate(const std::string& url) override;
  std::string LocationURL() override { return location; }
  ole::DispatchPtr BrowserObject() override { return own_; }
  ole::DispatchPtr OleObject() override;
  void SetDocumentCompleteHandler(
      std::function<void(ole::DispatchPtr, const std::string&)> completed) override {
    completed_ = std::move(completed);
  }
  void SetFailureHandler(std::function<void(const std::exception&)>) override {}
  void SetServiceHost(const std::string& host) override { serviceHost = host; }
  void SetSubmissionAnswerHandler(std::function<void(const SubmissionAnswer&)> answered) override {
    answered_ = std::move(answered);
  }
  std::uint64_t LastClick() override { return lastClick; }

  // The service answers the last click.
  void Answer(SubmissionAnswer::Kind kind, int status = 0, const std::string& url = {});

  // The top-level document completes: it becomes page (an empty page when null) at url.
  void Complete(const std::string& url, std::shared_ptr<MemoryPage> page = nullptr);
  // A frame's document completes: its browser object is not the pane's own.
  void CompleteFrame(const std::string& url);

  bool silent = false;
  std::vector<std::string> navigations;
  std::string location;
  std::string serviceHost;
  std::uint64_t lastClick = 0;
  std::shared_ptr<MemoryPage> page;
  // Called on each Navigate, after it is recorded: a test may complete the page here.
  std::function<void(const std::string& url)> onNavigate;

 private:
  ole::DispatchPtr own_;
  ole::DispatchPtr frame_;
  std::function<void(ole::DispatchPtr, const std::string&)> completed_;
  std::function<void(const SubmissionAnswer&)> answered_;
};

class HeadlessPeerFactory : public IBrowserPeerFactory {
 public:
  explicit HeadlessPeerFactory(VirtualClock& clock) : clock_(clock) {}
  std::unique_ptr<IFormPeer> CreateForm() override;
  std::unique_ptr<IButtonPeer> CreateButton(const std::string& name) override;
  std::unique_ptr<ILabelPeer> CreateLabel(const std::string& name) override;
  std::unique_ptr<ITextPeer> CreateEdit(const std::string& name) override;
  std::unique_ptr<IMemoPeer> CreateMemo(const std::string& name) override;
  std::unique_ptr<IComboBoxPeer> CreateComboBox(const std::string& name) override;
  std::unique_ptr<ITimerPeer> CreateTimer(const std::string& name) override;
  std::unique_ptr<IWebBrowserPeer> CreateWebBrowser(const std::string& name) override;

  // The peers made, by control name, for tests to look at.
  std::map<std::string, IControlPeer*> controls;
  std::map<std::string, HeadlessTimerPeer*> timers;
  std::vector<std::string> creationOrder;
  HeadlessMemoPeer* memo = nullptr;
  HeadlessMemoPeer* edit = nullptr;
  HeadlessComboBoxPeer* combo = nullptr;
  HeadlessWebBrowserPeer* browser = nullptr;
  std::string formCaption;
  int clientWidth = 0;
  int clientHeight = 0;

 private:
  VirtualClock& clock_;
};
