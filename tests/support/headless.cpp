#include "headless.h"

#include <algorithm>

// Stores an absolute due time. Ids start at 1 and grow, so 0 is free to mean "no countdown" in
// HeadlessTimerPeer, and a lower id means scheduled earlier.
VirtualClock::Id VirtualClock::Schedule(std::uint32_t milliseconds, std::function<void()> elapsed) {
  const Id id = next_++;
  countdowns_.push_back({now_ + milliseconds, id, std::move(elapsed)});
  return id;
}

void VirtualClock::Cancel(Id id) {
  std::erase_if(countdowns_, [id](const Countdown& c) { return c.id == id; });
}

// The earliest countdown is searched afresh in each round, so one scheduled by a callback can
// still fire in the same call. From time 0, a 10 ms countdown that reschedules itself fires at 10
// and 20 during Advance(25); time then stops at 25 with the next one due at 30.
void VirtualClock::Advance(std::uint64_t milliseconds) {
  const std::uint64_t end = now_ + milliseconds;
  for (;;) {
    auto due = std::min_element(countdowns_.begin(), countdowns_.end(),
                                [](const Countdown& a, const Countdown& b) {
                                  // Countdowns due at the same moment fire in the order they were
                                  // scheduled.
                                  return a.due != b.due ? a.due < b.due : a.id < b.id;
                                });
    if (due == countdowns_.end() || due->due > end) break;
    // Time moves to the due moment before the callback runs, so a delay scheduled inside it counts
    // from there and not from the end of the advance.
    now_ = due->due;
    // The callback is moved out and its entry erased before the call, since the callback may
    // schedule or cancel, which changes the vector and invalidates the iterator.
    std::function<void()> elapsed = std::move(due->elapsed);
    countdowns_.erase(due);
    elapsed();
  }
  now_ = end;
}

void HeadlessApplicationPeer::PumpMessages() {
  // The count goes up before the hook runs, so a pump made from within the hook gets the next
  // number.
  const int call = pumps++;
  if (onPump) onPump(call);
}

void HeadlessApplicationPeer::ShowError(const std::string& title, const std::string& message) {
  errors.push_back({title, message});
  ++modalBoxes;
}

void HeadlessApplicationPeer::OpenErrorBox(const std::string& title, const std::string& message,
                                           TBoxIcon icon, std::function<void()> closed) {
  errors.push_back({title, message, icon});
  if (holdBoxes) {
    openBox_ = std::move(closed);
  } else {
    closed();
  }
}

void HeadlessApplicationPeer::PressOk() {
  std::function<void()> closed = std::move(openBox_);
  // Cleared before the call, so that closed may open another held box without having it wiped
  // afterwards.
  openBox_ = nullptr;
  if (closed) closed();
}

void HeadlessTimerPeer::Schedule(std::uint32_t milliseconds, std::function<void()> elapsed) {
  Cancel();
  due_ = clock_.Now() + milliseconds;
  id_ = clock_.Schedule(milliseconds, [this, elapsed = std::move(elapsed)] {
    // The id is cleared first because elapsed may schedule this timer again; clearing it later
    // would lose the new id and leave that countdown impossible to cancel. Capturing this relies
    // on the destructor's Cancel, which removes a pending countdown.
    id_ = 0;
    elapsed();
  });
}

void HeadlessTimerPeer::Cancel() {
  if (id_ != 0) clock_.Cancel(id_);
  id_ = 0;
}

namespace {

// A browser object: the pane's own, or a frame's.
class BrowserObjectStub : public ole::IDispatch {
 public:
  ole::OleVariant Get(const std::string& member) override {
    throw ole::EOleError("no member " + member);
  }
  ole::OleVariant Call(const std::string& member, const std::vector<ole::OleVariant>&) override {
    throw ole::EOleError("no member " + member);
  }
  void Put(const std::string& member, const ole::OleVariant&) override {
    throw ole::EOleError("no member " + member);
  }
  // Returns a pointer to itself without passing ownership, so two stubs can be told apart by
  // address.
  ole::IDispatch* QueryWebBrowser() override { return this; }
};

class FormPeer : public IFormPeer {
 public:
  explicit FormPeer(HeadlessPeerFactory& factory) : factory_(factory) {}
  void SetCaption(const std::string& caption) override { factory_.formCaption = caption; }
  void SetClientSize(int width, int height) override {
    factory_.clientWidth = width;
    factory_.clientHeight = height;
  }
  void Show() override {}

 private:
  // Values go to the factory, where tests read them, so the factory must outlive the form peer.
  HeadlessPeerFactory& factory_;
};

}  // namespace

HeadlessWebBrowserPeer::HeadlessWebBrowserPeer()
    : own_(std::make_shared<BrowserObjectStub>()), frame_(std::make_shared<BrowserObjectStub>()) {}

void HeadlessWebBrowserPeer::Navigate(const std::string& url) {
  navigations.push_back(url);
  if (onNavigate) onNavigate(url);
}

ole::DispatchPtr HeadlessWebBrowserPeer::OleObject() {
  // The empty page is kept, so later calls work on the same page.
  if (!page) page = std::make_shared<MemoryPage>();
  return page->AutomationObject();
}

void HeadlessWebBrowserPeer::Complete(const std::string& url, std::shared_ptr<MemoryPage> page) {
  // Location and page are set before the handler runs, because it may read both through this peer.
  location = url;
  this->page = page ? std::move(page) : std::make_shared<MemoryPage>();
  if (completed_) completed_(own_, url);
}

void HeadlessWebBrowserPeer::Answer(SubmissionAnswer::Kind kind, int status,
                                    const std::string& url) {
  if (answered_) answered_(SubmissionAnswer{lastClick, kind, status, url});
}

void HeadlessWebBrowserPeer::CompleteFrame(const std::string& url) {
  // Leaves location and page alone; the handler can recognise a frame just by the different
  // browser object.
  if (completed_) completed_(frame_, url);
}

std::unique_ptr<IFormPeer> HeadlessPeerFactory::CreateForm() {
  return std::make_unique<FormPeer>(*this);
}

template <typename Peer>
static std::unique_ptr<Peer> Made(HeadlessPeerFactory& f, const std::string& name,
                                  std::unique_ptr<Peer> peer) {
  // The map entry does not own the peer and is not removed when the peer is destroyed. A repeated
  // name replaces the entry here but is added to creationOrder again.
  f.controls[name] = peer.get();
  f.creationOrder.push_back(name);
  return peer;
}

std::unique_ptr<IButtonPeer> HeadlessPeerFactory::CreateButton(const std::string& name) {
  return Made<IButtonPeer>(*this, name, std::make_unique<HeadlessButtonPeer>());
}

std::unique_ptr<ILabelPeer> HeadlessPeerFactory::CreateLabel(const std::string& name) {
  return Made<ILabelPeer>(*this, name, std::make_unique<HeadlessLabelPeer>());
}

std::unique_ptr<ITextPeer> HeadlessPeerFactory::CreateEdit(const std::string& name) {
  auto peer = std::make_unique<HeadlessMemoPeer>();
  // The raw pointer is taken before the move, which leaves peer null.
  edit = peer.get();
  return Made<ITextPeer>(*this, name, std::move(peer));
}

std::unique_ptr<IMemoPeer> HeadlessPeerFactory::CreateMemo(const std::string& name) {
  auto peer = std::make_unique<HeadlessMemoPeer>();
  memo = peer.get();
  return Made<IMemoPeer>(*this, name, std::move(peer));
}

std::unique_ptr<IComboBoxPeer> HeadlessPeerFactory::CreateComboBox(const std::string& name) {
  auto peer = std::make_unique<HeadlessComboBoxPeer>();
  combo = peer.get();
  return Made<IComboBoxPeer>(*this, name, std::move(peer));
}

std::unique_ptr<ITimerPeer> HeadlessPeerFactory::CreateTimer(const std::string& name) {
  auto peer = std::make_unique<HeadlessTimerPeer>(clock_);
  // Timers go into their own map and appear in neither controls nor creationOrder.
  timers[name] = peer.get();
  return peer;
}

std::unique_ptr<IWebBrowserPeer> HeadlessPeerFactory::CreateWebBrowser(const std::string& name) {
  auto peer = std::make_unique<HeadlessWebBrowserPeer>();
  browser = peer.get();
  return Made<IWebBrowserPeer>(*this, name, std::move(peer));
}
