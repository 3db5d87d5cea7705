#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/peers.h"

class TApplication;

// A timer calls OnTimer every Interval milliseconds while Enabled, Interval is not 0 and a
// handler is assigned. Setting Enabled or Interval to the value it has does nothing; a real
// change stops the countdown and, if the timer may run, starts it anew. The interval is the
// full unsigned 32-bit count: 2^31 ms or more is honoured as it stands (the peer splits
// what its toolkit cannot wait for at once), so a negative seconds value in the interval
// file gives a very long wait, never an early tick.
class TTimer {
 public:
  TTimer(TApplication& app, std::unique_ptr<ITimerPeer> peer);
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  std::uint32_t Interval() const { return interval_; }
  void SetInterval(std::uint32_t milliseconds);
  void SetOnTimer(std::function<void(void* sender)> handler);

 private:
  void Restart();
  void Elapsed();

  TApplication& app_;
  std::unique_ptr<ITimerPeer> peer_;
  bool enabled_ = true;
  std::uint32_t interval_ = 1000;
  std::function<void(void*)> onTimer_;
  std::uint64_t generation_ = 0;
};
