#include "ui/timer.h"

#include "ui/application.h"

TTimer::TTimer(TApplication& app, std::unique_ptr<ITimerPeer> peer)
    : app_(app), peer_(std::move(peer)) {}

TTimer::~TTimer() { peer_->Cancel(); }

void TTimer::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Restart();
}

void TTimer::SetInterval(std::uint32_t milliseconds) {
  if (milliseconds == interval_) return;
  interval_ = milliseconds;
  Restart();
}

void TTimer::SetOnTimer(std::function<void(void*)> handler) {
  onTimer_ = std::move(handler);
  Restart();
}

void TTimer::Restart() {
  ++generation_;  // a tick still waiting from before the change is void
  peer_->Cancel();
  if (enabled_ && interval_ != 0 && onTimer_) peer_->Schedule(interval_, [this] { Elapsed(); });
}

void TTimer::Elapsed() {
  // The next countdown starts when the tick falls due, not when its handler has run, so a
  // slow handler does not stretch the period.
  peer_->Schedule(interval_, [this] { Elapsed(); });
  app_.Deliver(
      [this, generation = generation_] {
        if (generation == generation_ && onTimer_) onTimer_(this);
      },
      this);
}
