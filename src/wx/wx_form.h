#pragma once

#include "ui/peers.h"

#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/weakref.h>

#include <string>
#include <vector>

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

// The control a label stands beside, by their rectangles: the nearest that begins at most
// maxGap right of the label on its line, or at most maxGap below it and not much wider
// (a heading over its box, not over the whole window); -1 when there is none.
int LabelledControl(const wxRect& label, const std::vector<wxRect>& controls, int maxGap);

class WxFormPeer : public IFormPeer {
 public:
  explicit WxFormPeer(wxFrame* frame) : frame_(frame) {}
  void SetCaption(const std::string& caption) override;
  void SetClientSize(int width, int height) override;
  void Show() override;

 private:
  wxWeakRef<wxFrame> frame_;
};
