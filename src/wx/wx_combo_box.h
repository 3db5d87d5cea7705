#pragma once

#include "ui/peers.h"
#include "wx/wx_layout.h"

#include <wx/combobox.h>

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

// Drop-down combo box with an editable field (GtkComboBox with an entry). The completion
// itself is the control's: a printable character typed is not put in by the widget but
// reported as the text it would give; the control answers with SetText or
// SetCompletedText, which show their text at once. Picks from the list (mouse, arrow keys)
// and other edits (deleting, pasting) are reported as they happen, a pick of the entry
// already shown too (GTK sends no change for it). Nothing the control sets is reported back.
// The drop-down shows eight rows at a time and scrolls to the rest. Opened while no row is
// chosen, it highlights none; the arrow keys in it stop at the first and the last row.
class WxComboBoxPeer : public WxControlPeer<IComboBoxPeer, wxComboBox> {
 public:
  WxComboBoxPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder);

  void SetText(const std::string& text) override;
  void SetCompletedText(const std::string& text, std::size_t selStart) override;
  void AddItem(const std::string& item) override;
  void SetItemIndex(int index) override;
  void SetHandlers(std::function<void(int index)> picked,
                   std::function<void(const std::string& typed)> typed,
                   std::function<void(const std::string& text)> edited) override;

 private:
  void OnKeyDown(wxKeyEvent& event);
  void OnPicked(wxCommandEvent& event);
  void OnText(wxCommandEvent& event);
  static void OnPopupShown(GObject* combo, GParamSpec*, gpointer self);
  static void OnMenuActivate(GtkWidget* menu, const gchar* path, gpointer self);
  static void OnMenuAllocated(GtkWidget* menu, GdkRectangle* allocation, gpointer self);
  static void OnRowSelected(GtkMenuItem* row, gpointer self);
  static gboolean DeselectRows(gpointer menu);

  std::function<void(int)> picked_;
  std::function<void(const std::string&)> typed_;
  std::function<void(const std::string&)> edited_;
  // Set while the control changes the widget: GTK's own reactions are not the user's.
  bool programmatic_ = false;
  // While a typed character is being answered: where the caret goes if the answer is a
  // plain SetText (just after the character, as if the widget had put it in).
  long typedCaret_ = -1;
  // The popup menu whose signals are connected, and the entry active when it opened.
  GtkWidget* menu_ = nullptr;
  int activeAtPopup_ = -1;
  // From the opening of the list with no row chosen until its first row is highlighted.
  bool unchosenAtPopup_ = false;
  // The time of the event that opened the list: a click, or a key (Alt+Down).
  guint32 popupTime_ = 0;
  // While the popup is being made shorter: its row height (0 once done) and the first,
  // shorter height it was given.
  int menuRowHeight_ = 0;
  int menuShortHeight_ = 0;
};
