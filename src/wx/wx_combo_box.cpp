#include "wx/wx_combo_box.h"

#include "wx/wx_text.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>

namespace {

// Marks the widget changes made by the control, whatever GTK reports meanwhile.
class Programmatic {
 public:
  explicit Programmatic(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~Programmatic() { flag_ = old_; }
  Programmatic(const Programmatic&) = delete;
  Programmatic& operator=(const Programmatic&) = delete;

 private:
  bool& flag_;
  bool old_;
};

GtkEditable* EntryOf(wxComboBox* combo) {
  return GTK_EDITABLE(gtk_bin_get_child(GTK_BIN(combo->GetHandle())));
}

// The drop-down shows this many rows at a time.
constexpr int kDropDownRows = 8;

// The widget's and its drop-down's names, which the style below picks them by.
constexpr const char* kComboName = "autoposter-interval";
constexpr const char* kMenuName = "autoposter-interval-list";

// The box as designed, 183 x 21 px with rows 13 px high: GTK's theme would give it an arrow
// button of about 37 px, which cuts the text, and rows of about 24 px. The arrow is made as
// narrow as the design's (17 px with its border), the field as low as the box, and the
// rows 13 px, which the window's font (Tahoma 8.25 pt, 12 px a line) leaves room for. The
// pixels are the design's, scaled as the rest of the layout is (the font's points follow
// the screen's resolution by themselves).
std::string Style() {
  const auto px = [](int design) { return std::to_string(ScaledPixels(design)) + "px"; };
  return "#autoposter-interval entry { min-height: 0; padding: 0 " + px(2) +
         "; }\n"
         "#autoposter-interval button.combo { min-width: 0; min-height: 0; padding: 0 " +
         px(1) +
         "; }\n"
         "#autoposter-interval button.combo arrow { min-width: " +
         px(13) +
         "; min-height: 0; }\n"
         "menu#autoposter-interval-list > arrow { min-height: " +
         px(8) +
         "; padding: 0; }\n"
         "menu#autoposter-interval-list menuitem { min-height: " +
         px(13) + "; padding: 0 " + px(2) + "; font-family: Tahoma; font-size: 8.25pt; }\n";
}

// Once for the whole program: the style is the screen's, picked by the names above, so that
// it reaches the widget's parts and the drop-down, a window of its own.
void InstallStyle() {
  static const bool installed = [] {
    GdkScreen* screen = gdk_screen_get_default();
    if (screen == nullptr) return false;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, Style().c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    return true;
  }();
  static_cast<void>(installed);
}

// The arrow button takes no focus: the box is one Tab stop, its field.
void NoFocusOnButtons(GtkWidget* widget, gpointer) {
  if (GTK_IS_BUTTON(widget)) {
    gtk_widget_set_can_focus(widget, FALSE);
    gtk_widget_set_focus_on_click(widget, FALSE);
  } else if (GTK_IS_CONTAINER(widget)) {
    gtk_container_forall(GTK_CONTAINER(widget), &NoFocusOnButtons, nullptr);
  }
}

// The drop-down menu, once GTK has made it.
GtkWidget* MenuOf(GtkComboBox* combo) {
  AtkObject* accessible = gtk_combo_box_get_popup_accessible(combo);
  GtkWidget* menu =
      accessible != nullptr ? gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) : nullptr;
  return menu != nullptr && GTK_IS_MENU(menu) ? menu : nullptr;
}

// A screen reader names the box by the text it shows: its own text while no row is chosen,
// the row's label once one is. The field, which takes the focus, is named the same.
void NameAfterText(GtkEditable* entry, gpointer combo) {
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(entry)), text);
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(combo)), text);
}

// The arrow keys stop at the first and the last row: the list does not wrap round.
void StopAtTheEnds(GtkMenuShell* menu, GtkMenuDirectionType direction, gpointer) {
  if (direction != GTK_MENU_DIR_NEXT && direction != GTK_MENU_DIR_PREV) return;
  GtkWidget* selected = gtk_menu_shell_get_selected_item(menu);
  if (selected == nullptr) return;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  GList* end = direction == GTK_MENU_DIR_NEXT ? g_list_last(items) : items;
  const bool atEnd = end != nullptr && end->data == selected;
  g_list_free(items);
  if (atEnd) g_signal_stop_emission_by_name(menu, "move-current");
}

// Return with no row highlighted closes the list, as Escape does (GTK would keep it open).
void CloseWithoutAPick(GtkMenuShell* menu, gboolean forceHide, gpointer) {
  if (forceHide && gtk_menu_shell_get_selected_item(menu) == nullptr) gtk_menu_shell_cancel(menu);
}

}  // namespace

WxComboBoxPeer::WxComboBoxPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder)
    : WxControlPeer(MakeWindow<wxComboBox>(parent, wxID_ANY, wxString(), wxDefaultPosition,
                                           wxDefaultSize, 0, nullptr, wxCB_DROPDOWN),
                    std::move(tabOrder)) {
  Get()->Bind(wxEVT_KEY_DOWN, &WxComboBoxPeer::OnKeyDown, this);
  Get()->Bind(wxEVT_COMBOBOX, &WxComboBoxPeer::OnPicked, this);
  Get()->Bind(wxEVT_TEXT, &WxComboBoxPeer::OnText, this);
  g_signal_connect(Get()->GetHandle(), "notify::popup-shown", G_CALLBACK(&OnPopupShown), this);
  InstallStyle();
  GtkWidget* combo = Get()->GetHandle();
  gtk_widget_set_name(combo, kComboName);
  gtk_container_forall(GTK_CONTAINER(combo), &NoFocusOnButtons, nullptr);
  // The entry goes with the combo box, and the handler with it.
  g_signal_connect(EntryOf(Get()), "changed", G_CALLBACK(&NameAfterText), combo);
  if (GtkWidget* menu = MenuOf(GTK_COMBO_BOX(combo))) gtk_widget_set_name(menu, kMenuName);
  // The rows' text goes without the renderer's own padding above and below.
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
  for (GList* cell = cells; cell != nullptr; cell = cell->next) {
    g_object_set(cell->data, "ypad", 0, nullptr);
  }
  g_list_free(cells);
}

// GTK makes the popup menu as tall as all its rows. Once it is shown, its window is made
// shorter, which gives the menu its scroll arrows; the rows the arrows leave are then
// measured and the window sized to eight of them.
void WxComboBoxPeer::OnPopupShown(GObject* object, GParamSpec*, gpointer data) {
  auto* self = static_cast<WxComboBoxPeer*>(data);
  GtkComboBox* combo = GTK_COMBO_BOX(object);
  gboolean shown = FALSE;
  g_object_get(object, "popup-shown", &shown, nullptr);
  if (!shown) return;
  self->activeAtPopup_ = gtk_combo_box_get_active(combo);
  GtkWidget* menu = MenuOf(combo);
  if (menu == nullptr) return;
  if (menu != self->menu_) {
    gtk_widget_set_name(menu, kMenuName);
    g_signal_connect(menu, "move-current", G_CALLBACK(&StopAtTheEnds), nullptr);
    g_signal_connect(menu, "activate-current", G_CALLBACK(&CloseWithoutAPick), nullptr);
    GList* rows = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* row = rows; row != nullptr; row = row->next) {
      g_signal_connect(row->data, "select", G_CALLBACK(&OnRowSelected), self);
    }
    g_list_free(rows);
    // The menu lives as long as the combo box, which the peer outlives only when the window
    // has been closed: then the widget and its signals are gone together.
    self->menu_ = menu;
    if (g_signal_lookup("menu-activate", G_OBJECT_TYPE(menu)) != 0) {
      g_signal_connect(menu, "menu-activate", G_CALLBACK(&OnMenuActivate), self);
    }
    g_signal_connect(menu, "size-allocate", G_CALLBACK(&OnMenuAllocated), self);
  }
  // With no row chosen, none is highlighted, so Return closes the list without a pick. GTK
  // highlights the first row itself, within the click or the key that opened the list.
  self->unchosenAtPopup_ = self->activeAtPopup_ < 0;
  self->popupTime_ = gtk_get_current_event_time();
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  const int rows = static_cast<int>(g_list_length(items));
  const int rowHeight =
      items != nullptr ? gtk_widget_get_allocated_height(GTK_WIDGET(items->data)) : 0;
  g_list_free(items);
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
  if (rows <= kDropDownRows || rowHeight <= 0 || window == nullptr) return;
  self->menuRowHeight_ = rowHeight;
  self->menuShortHeight_ = gdk_window_get_height(window) - (rows - kDropDownRows) * rowHeight;
  gdk_window_resize(window, gdk_window_get_width(window), self->menuShortHeight_);
}

void WxComboBoxPeer::OnMenuAllocated(GtkWidget* menu, GdkRectangle* allocation, gpointer data) {
  auto* self = static_cast<WxComboBoxPeer*>(data);
  // Allocations at the full height come before the shorter one has been taken.
  if (self->menuRowHeight_ <= 0 || allocation->height > self->menuShortHeight_) return;
  // The rows are scrolled inside a window of the menu's own; the rest is padding and arrows.
  int viewHeight = -1;
  GList* children = gdk_window_get_children(gtk_widget_get_window(menu));
  for (GList* child = children; child != nullptr; child = child->next) {
    viewHeight = std::max(viewHeight, gdk_window_get_height(GDK_WINDOW(child->data)));
  }
  g_list_free(children);
  GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(menu));
  if (viewHeight <= 0 || window == nullptr) return;
  const int wanted = allocation->height - viewHeight + kDropDownRows * self->menuRowHeight_;
  self->menuRowHeight_ = 0;
  // The window may be taller than the menu: on Wayland it holds the menu's shadow too.
  const int frame = gdk_window_get_height(window) - allocation->height;
  if (wanted != allocation->height) {
    gdk_window_resize(window, gdk_window_get_width(window), wanted + frame);
  }
}

// The first highlight GTK makes on its own, not for a key or the pointer, is taken back once
// GTK is done with it.
void WxComboBoxPeer::OnRowSelected(GtkMenuItem* row, gpointer data) {
  auto* self = static_cast<WxComboBoxPeer*>(data);
  if (!self->unchosenAtPopup_) return;
  self->unchosenAtPopup_ = false;
  GdkEvent* event = gtk_get_current_event();
  const GdkEventType type = event != nullptr ? event->type : GDK_NOTHING;
  const guint32 time = event != nullptr ? gdk_event_get_time(event) : GDK_CURRENT_TIME;
  if (event != nullptr) gdk_event_free(event);
  // A key after the one that opened the list, or the pointer onto a row: the user's own.
  const bool openingKey = type == GDK_KEY_PRESS && time == self->popupTime_;
  if ((type == GDK_KEY_PRESS && !openingKey) || type == GDK_MOTION_NOTIFY ||
      type == GDK_ENTER_NOTIFY) {
    return;
  }
  GtkWidget* menu = gtk_widget_get_parent(GTK_WIDGET(row));
  g_idle_add_full(G_PRIORITY_HIGH_IDLE, &DeselectRows, g_object_ref(menu), &g_object_unref);
}

gboolean WxComboBoxPeer::DeselectRows(gpointer menu) {
  gtk_menu_shell_deselect(GTK_MENU_SHELL(menu));
  return G_SOURCE_REMOVE;
}

// A pick of another entry than the active one arrives as wxEVT_COMBOBOX; one of the active
// entry changes nothing in GTK and is reported from here.
void WxComboBoxPeer::OnMenuActivate(GtkWidget*, const gchar* path, gpointer data) {
  auto* self = static_cast<WxComboBoxPeer*>(data);
  if (path == nullptr || self->programmatic_ || !self->picked_) return;
  const int index = static_cast<int>(g_ascii_strtoll(path, nullptr, 10));
  if (index >= 0 && index == self->activeAtPopup_) self->picked_(index);
}

void WxComboBoxPeer::SetHandlers(std::function<void(int)> picked,
                                 std::function<void(const std::string&)> typed,
                                 std::function<void(const std::string&)> edited) {
  picked_ = std::move(picked);
  typed_ = std::move(typed);
  edited_ = std::move(edited);
}

// The key press itself, before GTK's input method turns it into text: the text GTK would
// then put in goes through its own path (deleting the selection, inserting, moving the
// caret), which would undo a completion shown in its place. Text that an input method
// composes (dead keys, CJK) is not a key press of one character and arrives as an edit.
void WxComboBoxPeer::OnKeyDown(wxKeyEvent& event) {
  // The key's own character, with Shift and the keyboard layout applied (wx gives key-down
  // events the unshifted key).
  const gunichar character = gdk_keyval_to_unicode(event.GetRawKeyCode());
  if (programmatic_ || !typed_ || character < ' ' || character == 0x7F || event.HasModifiers()) {
    event.Skip();
    return;
  }
  wxComboBox* combo = Get();
  long from = 0;
  long to = 0;
  combo->GetSelection(&from, &to);
  wxString text = combo->GetValue();
  text.replace(from, to - from, wxString(wxUniChar(character)));
  typedCaret_ = from + 1;
  typed_(wx_text::Utf8FromWx(text));
  typedCaret_ = -1;
  // Not skipped: the widget does not put the character in itself.
}

void WxComboBoxPeer::OnPicked(wxCommandEvent& event) {
  const int index = event.GetSelection();
  if (programmatic_ || index < 0 || !picked_) return;
  picked_(index);
}

void WxComboBoxPeer::OnText(wxCommandEvent&) {
  wxComboBox* combo = Get();
  if (programmatic_ || combo == nullptr || !edited_) return;
  // A pick from the list first puts the item's text into the field, with the item active;
  // the pick itself follows as wxEVT_COMBOBOX. The user's edits leave no item active.
  if (gtk_combo_box_get_active(GTK_COMBO_BOX(combo->GetHandle())) >= 0) return;
  edited_(wx_text::Utf8FromWx(combo->GetValue()));
}

void WxComboBoxPeer::SetText(const std::string& text) {
  wxComboBox* combo = Get();
  if (combo == nullptr) return;
  Programmatic guard(programmatic_);
  const wxString shown = wx_text::Utf8ToWx(text);
  if (combo->GetValue() != shown) combo->ChangeValue(shown);
  // After a typed character the caret follows it; text the program sets shows from its start.
  const long length = static_cast<long>(shown.length());
  combo->SetInsertionPoint(typedCaret_ >= 0 ? std::min(typedCaret_, length) : 0);
}

void WxComboBoxPeer::SetCompletedText(const std::string& text, std::size_t selStart) {
  wxComboBox* combo = Get();
  if (combo == nullptr) return;
  Programmatic guard(programmatic_);
  const wxString shown = wx_text::Utf8ToWx(text);
  if (combo->GetValue() != shown) combo->ChangeValue(shown);
  const auto start =
      static_cast<gint>(wx_text::Utf8ToWx(std::string_view(text).substr(0, selStart)).length());
  // Selects to the end and puts the caret there (wx's SetSelection would put it at the start).
  gtk_editable_select_region(EntryOf(combo), start, -1);
}

void WxComboBoxPeer::AddItem(const std::string& item) {
  wxComboBox* combo = Get();
  if (combo == nullptr) return;
  Programmatic guard(programmatic_);
  combo->Append(wx_text::Utf8ToWx(item));
}

void WxComboBoxPeer::SetItemIndex(int index) {
  wxComboBox* combo = Get();
  if (combo == nullptr) return;
  Programmatic guard(programmatic_);
  // Making an item active rewrites the field: keep its text, selection and caret as they were.
  GtkEditable* entry = EntryOf(combo);
  const wxString text = combo->GetValue();
  const gint caret = gtk_editable_get_position(entry);
  gint bound = caret;
  g_object_get(entry, "selection-bound", &bound, nullptr);
  combo->SetSelection(index);
  if (combo->GetValue() != text) combo->ChangeValue(text);
  gtk_editable_select_region(entry, bound, caret);
}
