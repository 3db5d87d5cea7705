#pragma once

#include "ui/peers.h"

#include <wx/timer.h>

#include <cstdint>
#include <functional>

// One countdown on a one-shot wxTimer. wxTimer takes an int of milliseconds, so a wait of
// 2^31 ms or more runs as several shorter countdowns in a row.
class WxTimerPeer : public ITimerPeer, private wxTimer {
 public:
  WxTimerPeer() = default;
  ~WxTimerPeer() override;

  void Schedule(std::uint32_t milliseconds, std::function<void()> elapsed) override;
  void Cancel() override;

 private:
  void Notify() override;
  void StartChunk();

  std::uint32_t remaining_ = 0;
  int chunk_ = 0;
  std::function<void()> elapsed_;
};
