/*
 * Runs a wait as one or more one-shot countdowns, calling the handler only when nothing remains.
 */
#include "wx/wx_timer_peer.h"

#include <algorithm>
#include <climits>

WxTimerPeer::~WxTimerPeer() { wxTimer::Stop(); }

void WxTimerPeer::Schedule(std::uint32_t milliseconds, std::function<void()> elapsed) {
  wxTimer::Stop();
  remaining_ = milliseconds;
  elapsed_ = std::move(elapsed);
  StartChunk();
}

void WxTimerPeer::Cancel() {
  wxTimer::Stop();
  remaining_ = 0;
  elapsed_ = nullptr;
}

void WxTimerPeer::StartChunk() {
  // 3,000,000,000 ms runs as 2,147,483,647 and then 852,516,353.
  chunk_ = static_cast<int>(std::min<std::uint32_t>(remaining_, INT_MAX));
  wxTimer::Start(chunk_, wxTIMER_ONE_SHOT);
}

void WxTimerPeer::Notify() {
  remaining_ -= static_cast<std::uint32_t>(chunk_);
  if (remaining_ > 0) {
    StartChunk();
    return;
  }
  // The callback schedules the next countdown itself, replacing elapsed_.
  std::function<void()> elapsed = std::move(elapsed_);
  // A moved-from std::function has no specified state, so it is emptied before the call.
  elapsed_ = nullptr;
  if (elapsed) elapsed();
}
