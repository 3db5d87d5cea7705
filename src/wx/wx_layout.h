#pragma once

#include "ui/peers.h"

#include <wx/window.h>
// After the window: wx's weak references need what it brings in.
#include <wx/weakref.h>

#include <map>
#include <memory>
#include <utility>

// Geometry: the window is designed in pixels at 96 dpi. GTK already scales by its device
// scale; what is left is the font resolution (Xft.dpi), which the 8 pt font follows, so the
// layout follows it too, as the design's own toolkit scales a form to the screen's dpi.
int ScaledPixels(int designPixels);
wxRect ScaledRect(const TRect& design);

// wx owns its windows: a child is deleted by its parent, a frame deletes itself when
// closed. Only these calls make them.
template <typename W, typename... Args>
W* MakeWindow(Args&&... args) {
  return new W(std::forward<Args>(args)...);  // NOLINT(cppcoreguidelines-owning-memory)
}

// A sizer, owned by the window it is given to.
template <typename S, typename... Args>
S* MakeSizer(Args&&... args) {
  return new S(std::forward<Args>(args)...);  // NOLINT(cppcoreguidelines-owning-memory)
}

// The tab order of one window's controls: each control takes its place among the others by
// its number, whatever order the numbers are given in.
class TabOrder {
 public:
  void Place(wxWindow* window, int order);

 private:
  std::map<int, wxWeakRef<wxWindow>> windows_;
};

// What every control peer does: show, hide, place, take its tab position. The widget may
// be gone (the window has been closed) while the control still exists; then nothing is done.
template <typename Interface, typename Widget>
class WxControlPeer : public Interface {
 public:
  void SetVisible(bool visible) override {
    if (Widget* w = widget_.get()) w->Show(visible);
  }
  void SetBounds(const TRect& bounds) override {
    if (Widget* w = widget_.get()) w->SetSize(ScaledRect(bounds));
  }
  void SetTabOrder(int order) override {
    if (Widget* w = widget_.get()) tabOrder_->Place(w, order);
  }

 protected:
  WxControlPeer(Widget* widget, std::shared_ptr<TabOrder> tabOrder)
      : widget_(widget), tabOrder_(std::move(tabOrder)) {}
  Widget* Get() const { return widget_.get(); }

 private:
  wxWeakRef<Widget> widget_;
  std::shared_ptr<TabOrder> tabOrder_;
};
