#include "ui/application.h"

#include "text/ascii.h"

#include <algorithm>
#include <string_view>

TApplication* Application = nullptr;
#if defined(AUTOPOSTER_BENCH_PROBE)
HandlerStretchObserver HandlerStretches = nullptr;
#endif

namespace {

// When a stretch began; never read but by the benchmark's probe.
std::chrono::steady_clock::time_point StretchClock() {
#if defined(AUTOPOSTER_BENCH_PROBE)
  if (HandlerStretches != nullptr) return std::chrono::steady_clock::now();
#endif
  return {};
}

}  // namespace

TApplication::TApplication(IApplicationPeer& peer) : peer_(peer) { Application = this; }

TApplication::~TApplication() {
  *self_ = nullptr;
  if (Application == this) Application = nullptr;
}

// Only the innermost frame counts: an outer handler inside ProcessMessages lets nothing in while a
// nested one is busy.
bool TApplication::MayRunNow() const {
  return frames_.empty() || frames_.back().processingMessages;
}

void TApplication::Deliver(std::function<void()> handler, const void* key) {
  // The queue must be empty too, or a new event would overtake those already waiting.
  if (MayRunNow() && pending_.empty()) {
    Run(handler);
    return;
  }
  if (key != nullptr) {
    for (const Pending& p : pending_) {
      if (p.key == key) return;  // one tick waits per timer
    }
  }
  pending_.push_back({std::move(handler), key});
  if (MayRunNow()) RunPending();
}

void TApplication::RunPending() {
  while (MayRunNow() && !pending_.empty()) {
    // Taken off the queue before it runs: the handler may re-enter this loop through
    // ProcessMessages, and its key is free for the next tick.
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    Run(next.handler);
  }
}

void TApplication::Run(const std::function<void()>& handler) {
  frames_.push_back({false, StretchClock()});
  try {
    handler();
  } catch (const std::exception& failure) {
    frames_.back().processingMessages = false;
    // The failed handler's frame is still on the stack, so outside start-up this only queues the
    // message; the box can open at the end of Run.
    HandleException(failure);
  }
  HandlerHeld(frames_.back());
  frames_.pop_back();
  RunPending();
  OpenNextErrorBox();
}

void TApplication::RunStartUp(const std::function<void()>& handler) {
  modalBoxes_ = true;
  Run(handler);
  modalBoxes_ = false;
  OpenNextErrorBox();
}

void TApplication::HandlerHeld([[maybe_unused]] Frame& frame) {
#if defined(AUTOPOSTER_BENCH_PROBE)
  if (HandlerStretches != nullptr && frame.since != std::chrono::steady_clock::time_point()) {
    HandlerStretches(frame.since, std::chrono::steady_clock::now());
  }
#endif
}

void TApplication::ProcessMessages() {
  if (frames_.empty()) {
    peer_.PumpMessages();
    RunPending();
    return;
  }
  // The index, not a reference: nested handlers push frames and may reallocate.
  const std::size_t mine = frames_.size() - 1;
  HandlerHeld(frames_[mine]);
  frames_[mine].processingMessages = true;
  try {
    RunPending();
    peer_.PumpMessages();
    RunPending();
  } catch (...) {
    // Without this reset, events would go on running inside a handler that has left
    // ProcessMessages by an exception.
    frames_[mine].processingMessages = false;
    frames_[mine].since = StretchClock();
    throw;
  }
  frames_[mine].processingMessages = false;
  frames_[mine].since = StretchClock();
}

void TApplication::HandleException(const std::exception& failure) {
  const std::string message = WithFullStop(failure.what());
  if (modalBoxes_) {
    // Start-up: the box is shown at once and the sequence has ended; nothing else runs.
    peer_.ShowError(Title(), message);
    return;
  }
  QueueBox(message, TBoxIcon::kStop);
}

void TApplication::Notify(const std::string& message) { QueueBox(message, TBoxIcon::kWarning); }

void TApplication::QueueBox(std::string message, TBoxIcon icon) {
  if ((boxOpen_ && message == shownFailure_) ||
      std::any_of(failures_.begin(), failures_.end(),
                  [&](const Box& box) { return box.message == message; })) {
    return;
  }
  failures_.push_back({std::move(message), icon});
  OpenNextErrorBox();
}

void TApplication::OpenNextErrorBox() {
  // A handler suspended at a message-processing point is unfinished: its box would hold it.
  if (boxOpen_ || failures_.empty() || !frames_.empty()) return;
  Box next = std::move(failures_.front());
  failures_.pop_front();
  shownFailure_ = next.message;
  boxOpen_ = true;
  // The box's own copy: a peer that closes the box at once clears shownFailure_ meanwhile.
  peer_.OpenErrorBox(Title(), next.message, next.icon,
                     [self = std::weak_ptr<TApplication*>(self_)] {
                       if (const auto app = self.lock(); app && *app != nullptr)
                         (*app)->ErrorBoxClosed();
                     });
}

void TApplication::ErrorBoxClosed() {
  boxOpen_ = false;
  shownFailure_.clear();
  OpenNextErrorBox();
}

std::string TApplication::Title() const { return TitleFromExeName(peer_.ExeName()); }

std::string WithFullStop(const std::string& message) {
  // Compares byte values: "Disk full" gains a full stop, while "Stop!" keeps its ending, since "!"
  // (33) is below "." (46). The cast makes bytes from 80 hex up count as greater, not negative.
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') return message + ".";
  return message;
}

std::string TitleFromExeName(const std::string& exeName) {
  std::string name = exeName;
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  // Bytes of multi-byte characters are left alone: lowering them byte-wise would break them.
  if (!name.empty()) name = name.front() + ascii::Lower(std::string_view(name).substr(1));
  return name;
}
