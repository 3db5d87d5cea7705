#include "wx/wx_peer_factory.h"

#include "wx/wx_combo_box.h"
#include "wx/wx_controls.h"
#include "wx/wx_timer_peer.h"
#include "wx/wx_web_browser.h"

// Controls are made in the order they are asked for, which is the form's declared order;
// on GTK a later sibling lies above an earlier one, so that order is also their stacking.
WxPeerFactory::WxPeerFactory() = default;

std::unique_ptr<IFormPeer> WxPeerFactory::CreateForm() {
  return std::make_unique<WxFormPeer>(window_.Frame());
}

std::unique_ptr<IButtonPeer> WxPeerFactory::CreateButton(const std::string&) {
  return std::make_unique<WxButtonPeer>(window_.Panel(), tabOrder_);
}

std::unique_ptr<ILabelPeer> WxPeerFactory::CreateLabel(const std::string&) {
  return std::make_unique<WxLabelPeer>(window_.Panel(), tabOrder_);
}

std::unique_ptr<ITextPeer> WxPeerFactory::CreateEdit(const std::string&) {
  return std::make_unique<WxEditPeer>(window_.Panel(), tabOrder_);
}

std::unique_ptr<IMemoPeer> WxPeerFactory::CreateMemo(const std::string&) {
  return std::make_unique<WxMemoPeer>(window_.Panel(), tabOrder_);
}

std::unique_ptr<IComboBoxPeer> WxPeerFactory::CreateComboBox(const std::string&) {
  return std::make_unique<WxComboBoxPeer>(window_.Panel(), tabOrder_);
}

std::unique_ptr<ITimerPeer> WxPeerFactory::CreateTimer(const std::string&) {
  return std::make_unique<WxTimerPeer>();
}

std::unique_ptr<IWebBrowserPeer> WxPeerFactory::CreateWebBrowser(const std::string&) {
  return std::make_unique<WxWebBrowserPeer>(window_.Panel(), tabOrder_);
}
