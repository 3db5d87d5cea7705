#include "wx/wx_application_peer.h"

#include "wx/wx_error_box.h"
#include "wx/wx_text.h"

#include <wx/evtloop.h>

#include <unistd.h>
#include <chrono>
#include <vector>

void WxApplicationPeer::PumpMessages() {
  // YieldFor, unlike Yield, also works when called from inside another yield: a handler that
  // processes messages may run inside one that does the same.
  if (wxEventLoopBase* active = wxEventLoopBase::GetActive()) {
    active->YieldFor(wxEVT_CATEGORY_ALL);
    return;
  }
  // Before the main loop runs (start-up) there is no active loop yet.
  wxGUIEventLoop loop;
  wxEventLoopActivator activate(&loop);
  loop.YieldFor(wxEVT_CATEGORY_ALL);
}

void WxApplicationPeer::ShowError(const std::string& title, const std::string& message) {
  ShowErrorBox(wx_text::ToWx(title), wx_text::ToWx(message));
}

void WxApplicationPeer::OpenErrorBox(const std::string& title, const std::string& message,
                                     TBoxIcon icon, std::function<void()> closed) {
  ::OpenErrorBox(wx_text::ToWx(title), wx_text::ToWx(message),
                 icon == TBoxIcon::kWarning ? wxART_WARNING : wxART_ERROR, std::move(closed));
}

std::string WxApplicationPeer::ExeName() const {
  // The path's bytes as the file system holds them, which is the code page's.
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
}

std::uint64_t WxApplicationPeer::Milliseconds() const {
  const auto sinceBoot = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceBoot).count());
}
