#pragma once

#include "browser/web_browser.h"
#include "ui/peers.h"
#include "wx/wx_form.h"
#include "wx/wx_layout.h"

#include <memory>

// Makes the main window and the peers of its controls, all on that one window. The frame
// exists from the start, since the form's own peer is asked for after its controls.
class WxPeerFactory : public IBrowserPeerFactory {
 public:
  WxPeerFactory();

  std::unique_ptr<IFormPeer> CreateForm() override;
  std::unique_ptr<IButtonPeer> CreateButton(const std::string& name) override;
  std::unique_ptr<ILabelPeer> CreateLabel(const std::string& name) override;
  std::unique_ptr<ITextPeer> CreateEdit(const std::string& name) override;
  std::unique_ptr<IMemoPeer> CreateMemo(const std::string& name) override;
  std::unique_ptr<IComboBoxPeer> CreateComboBox(const std::string& name) override;
  std::unique_ptr<ITimerPeer> CreateTimer(const std::string& name) override;
  std::unique_ptr<IWebBrowserPeer> CreateWebBrowser(const std::string& name) override;

  wxFrame* Frame() const { return window_.Frame(); }

 private:
  MainFrame window_;
  std::shared_ptr<TabOrder> tabOrder_ = std::make_shared<TabOrder>();
};
