/*
 * Adds no state of its own: calls go straight to wxWidgets, /proc or the steady clock.
 */
#pragma once

#include "ui/peers.h"

// The application object's services on wxWidgets.
class WxApplicationPeer : public IApplicationPeer {
 public:
  void PumpMessages() override;
  void ShowError(const std::string& title, const std::string& message) override;
  void OpenErrorBox(const std::string& title, const std::string& message, TBoxIcon icon,
                    std::function<void()> closed) override;
  // Empty if the link can't be read; a completely filled buffer counts as truncated and is
  // doubled.
  std::string ExeName() const override;
  std::uint64_t Milliseconds() const override;
};
