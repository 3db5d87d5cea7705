#include "wx/pane_keyboard.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <string>

namespace {

// The script world of the focus script, apart from the page's and the page model's.
constexpr const char* kWorld = "autoposter-keyboard";

// pane_keyboard.js, embedded at build time: a function of one argument, move.
constexpr const char* kFocusFunction =
#include "pane_keyboard.js.inc"
    ;

bool IsTab(guint keyval) {
  return keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab;
}

// The script's answer: false when the focus is to leave the page in that direction.
void Moved(GObject* view, GAsyncResult* result, gpointer direction) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A page that cannot answer (gone, or its process ended) keeps the focus where it is.
  const bool stays = value == nullptr || jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  g_clear_error(&error);
  if (stays || !gtk_widget_has_focus(GTK_WIDGET(view))) return;
  // From the view, which has the focus: the window's next control in the direction.
  gtk_widget_child_focus(gtk_widget_get_toplevel(GTK_WIDGET(view)),
                         static_cast<GtkDirectionType>(GPOINTER_TO_INT(direction)));
}

// Scripts run in the order they are sent, and before any key sent after them.
void MoveInPage(GtkWidget* view, const char* move, GtkDirectionType direction) {
  static const std::string body = std::string("return (") + kFocusFunction + ")(move);";
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "move", "s", move);
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view), body.c_str(), static_cast<gssize>(body.size()),
      g_variant_dict_end(&arguments), kWorld, nullptr, nullptr, &Moved,
      GINT_TO_POINTER(static_cast<int>(direction)));
}

// Tab into the pane: onto the page's first or last element, not onto the view alone. With
// the view focused already, the window's move goes on past it.
gboolean FocusInto(GtkWidget* view, GtkDirectionType direction, gpointer) {
  if (gtk_widget_has_focus(view) ||
      (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD)) {
    return FALSE;
  }
  gtk_widget_grab_focus(view);
  MoveInPage(view, direction == GTK_DIR_TAB_FORWARD ? "first" : "last", direction);
  return TRUE;
}

// Tab in the page goes by the script, not by the engine's own navigation, which starts from
// where the focus last was in the page and hands a Tab past the last element both to the
// window's move and back as unhandled, a second move.
gboolean ViewKeyPress(GtkWidget* view, GdkEventKey* event, gpointer) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (!IsTab(event->keyval) || (modifiers & ~GDK_SHIFT_MASK) != 0) return FALSE;
  const bool back = event->keyval == GDK_KEY_ISO_Left_Tab || (modifiers & GDK_SHIFT_MASK) != 0;
  MoveInPage(view, back ? "previous" : "next", back ? GTK_DIR_TAB_BACKWARD : GTK_DIR_TAB_FORWARD);
  return TRUE;
}

void NameAfterPage(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  const char* uri = webkit_web_view_get_uri(view);
  const char* name = title != nullptr && *title != '\0' ? title : uri != nullptr ? uri : "";
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(view)), name);
}

}  // namespace

void KeepTabOrderThroughPage(WebKitWebView* view) {
  g_signal_connect(view, "focus", G_CALLBACK(&FocusInto), nullptr);
  // Before the view's own handling of the key.
  g_signal_connect(view, "key-press-event", G_CALLBACK(&ViewKeyPress), nullptr);
}

void NamePaneAfterPage(WebKitWebView* view) {
  g_signal_connect(view, "notify::title", G_CALLBACK(&NameAfterPage), nullptr);
  g_signal_connect(view, "notify::uri", G_CALLBACK(&NameAfterPage), nullptr);
}
