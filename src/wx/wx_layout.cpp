/*
 * Scales design pixels by the screen's font resolution, and keeps controls in tab order by moving
 * each placed window next to its neighbour in a map sorted by number.
 */
#include "wx/wx_layout.h"

#include <gtk/gtk.h>

#include <cmath>

namespace {

double LayoutScale() {
  // Worked out once, on the first call. GDK gives -1 where no resolution is set; the scale is then
  // 1.
  static const double scale = [] {
    GdkScreen* screen = gdk_screen_get_default();
    const double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1.0;
    return dpi > 0 ? dpi / 96.0 : 1.0;
  }();
  return scale;
}

}  // namespace

int ScaledPixels(int designPixels) {
  // At 120 dpi the scale is 1.25, so 10 gives 12.5, rounded to 13.
  return static_cast<int>(std::lround(designPixels * LayoutScale()));
}

wxRect ScaledRect(const TRect& design) {
  return wxRect(ScaledPixels(design.Left), ScaledPixels(design.Top), ScaledPixels(design.Width),
                ScaledPixels(design.Height));
}

void TabOrder::Place(wxWindow* window, int order) {
  // Forgets the window's earlier number and windows since destroyed, so the neighbours found below
  // are live.
  for (auto it = windows_.begin(); it != windows_.end();) {
    it = it->second.get() == window || it->second.get() == nullptr ? windows_.erase(it)
                                                                   : std::next(it);
  }
  const auto placed = windows_.insert_or_assign(order, window).first;
  if (placed != windows_.begin()) {
    if (wxWindow* before = std::prev(placed)->second.get()) window->MoveAfterInTabOrder(before);
  } else if (std::next(placed) != windows_.end()) {
    if (wxWindow* after = std::next(placed)->second.get()) window->MoveBeforeInTabOrder(after);
  }
}
