#pragma once

#include "ui/peers.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <string>

// The main window: a frame that may be resized and minimized but not maximized, and a panel
// that holds the controls at fixed places, in the window's font and colour.
class MainFrame {
 public:
  MainFrame();
  wxFrame* Frame() const { return frame_.get(); }
  wxPanel* Panel() const { return panel_.get(); }

 private:
  wxWeakRef<wxFrame> frame_;
  wxWeakRef<wxPanel> panel_;
};

class WxFormPeer : public IFormPeer {
 public:
  explicit WxFormPeer(wxFrame* frame) : frame_(frame) {}
  void SetCaption(const std::string& caption) override;
  void SetClientSize(int width, int height) override;
  void Show() override;

 private:
  wxWeakRef<wxFrame> frame_;
};
