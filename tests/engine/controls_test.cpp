// The main window's controls on real widgets: what the text panes show and give back, the
// interval list's completion as a user types, and the timer.
#include "app/form14.h"
#include "app/interval_table.h"
#include "engine_support.h"
#include "text/code_page.h"
#include "ui/application.h"
#include "wx/glib_ptr.h"
#include "wx/wx_application_peer.h"
#include "wx/wx_form.h"
#include "wx/wx_peer_factory.h"
#include "wx/wx_timer_peer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/fontutil.h>
#include <wx/frame.h>
#include <wx/nativewin.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <cmath>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Finds the widget of the given wx class whose place is the design rectangle's.
template <typename W>
W* WidgetAt(wxWindow* panel, int left, int top) {
  for (wxWindow* child : panel->GetChildren()) {
    auto* widget = dynamic_cast<W*>(child);
    if (widget != nullptr &&
        child->GetPosition() == wxPoint(ScaledPixels(left), ScaledPixels(top))) {
      return widget;
    }
  }
  return nullptr;
}

class RealWindow : public testing::Test {
 protected:
  RealWindow() : form(app, peers) {
    // The design values would tick and read the labels' design texts.
    form.Timer1.SetEnabled(false);
    form.Timer2.SetEnabled(false);
    form.Show();
    PumpFor(300ms);
    panel = peers.Frame()->GetChildren().front();
    memo = WidgetAt<wxTextCtrl>(panel, 0, 82);
    edit = WidgetAt<wxTextCtrl>(panel, 224, 32);
    combo = WidgetAt<wxComboBox>(panel, 352, 59);
  }
  ~RealWindow() override {
    peers.Frame()->Destroy();
    PumpFor(50ms);
  }

  GtkTextBuffer* MemoBuffer() const {
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(memo->GetHandle()))));
  }
  std::string MemoShows() const {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(MemoBuffer(), &start, &end);
    const GCharPtr text(gtk_text_buffer_get_text(MemoBuffer(), &start, &end, TRUE));
    return text.get();
  }
  // As a user's typing would: at the caret, through the widget's own buffer.
  void TypeIntoMemo(const std::string& utf8) {
    gtk_text_buffer_insert_at_cursor(MemoBuffer(), utf8.data(), static_cast<gint>(utf8.size()));
  }
  void MoveMemoCaretToEnd() {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(MemoBuffer(), &end);
    gtk_text_buffer_place_cursor(MemoBuffer(), &end);
  }

  WxApplicationPeer appPeer;
  TApplication app{appPeer};
  WxPeerFactory peers;
  TForm14 form;
  wxWindow* panel = nullptr;
  wxTextCtrl* memo = nullptr;
  wxTextCtrl* edit = nullptr;
  wxComboBox* combo = nullptr;
};

TEST_F(RealWindow, TheTextPaneShowsLineBreaksAndGivesBackCrLfAfterAnEdit) {
  ASSERT_NE(memo, nullptr);
  form.Memo1.SetText("one\r\ntwo\r\n");
  EXPECT_EQ(MemoShows(), "one\ntwo\n");
  EXPECT_EQ(form.Memo1.Text(), "one\r\ntwo\r\n");
  MoveMemoCaretToEnd();
  TypeIntoMemo("three\n");
  EXPECT_EQ(form.Memo1.Text(), "one\r\ntwo\r\nthree\r\n");
}

TEST_F(RealWindow, TextSetByTheProgramIsNoEdit) {
  // Were it taken for an edit, the text would be read back with CR LF put in.
  form.Memo1.SetText("lone\nline feed");
  form.Edit1.SetText("7\r\n");
  EXPECT_EQ(form.Memo1.Text(), "lone\nline feed");
  EXPECT_EQ(form.Edit1.Text(), "7\r\n");
}

TEST_F(RealWindow, BytesTheWidgetCannotHoldSurviveAnEdit) {
  // A line that is not UTF-8 is Windows-1251, which has no character for 0x98.
  const std::string text("nul \0 byte, bad \x98 byte\r\n", 24);
  form.Memo1.SetText(text);
  MoveMemoCaretToEnd();
  TypeIntoMemo("x");
  EXPECT_EQ(form.Memo1.Text(), text + "x");
}

TEST_F(RealWindow, TheCounterBoxShowsItsTextWithoutTheLineBreak) {
  ASSERT_NE(edit, nullptr);
  form.Edit1.SetText("12\r\n");
  EXPECT_EQ(edit->GetValue(), "12");
  edit->SetFocus();
  edit->SetInsertionPointEnd();
  edit->WriteText("3");  // as the user's typing
  EXPECT_EQ(form.Edit1.Text(), "123");
}

TEST_F(RealWindow, TheTextPaneHasBothScrollBarsAndNoWrapOnlyWhenAsked) {
  // Few lines, one of them far wider than the pane: only a horizontal bar would be needed.
  const std::string lines = "short\r\n" + std::string(400, 'w') + " end of a long tweet\r\n";
  form.Memo1.SetText(lines);
  auto* scrolled = GTK_SCROLLED_WINDOW(memo->GetHandle());
  GtkTextView* view = GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(memo->GetHandle())));
  struct Case {
    TScrollStyle style;
    bool bars;
    GtkWrapMode wrap;
  };
  const Case cases[] = {
      {TScrollStyle::ssNone, false, GTK_WRAP_WORD_CHAR},
      {TScrollStyle::ssBoth, true, GTK_WRAP_NONE},
      {TScrollStyle::ssNone, false, GTK_WRAP_WORD_CHAR},
  };
  for (const Case& c : cases) {
    form.Memo1.SetScrollBars(c.style);
    PumpFor(300ms);
    EXPECT_EQ(gtk_widget_get_child_visible(gtk_scrolled_window_get_vscrollbar(scrolled)), c.bars);
    EXPECT_EQ(gtk_widget_get_child_visible(gtk_scrolled_window_get_hscrollbar(scrolled)), c.bars);
    EXPECT_FALSE(gtk_scrolled_window_get_overlay_scrolling(scrolled));
    EXPECT_EQ(gtk_text_view_get_wrap_mode(view), c.wrap);
    GtkAdjustment* across = gtk_scrolled_window_get_hadjustment(scrolled);
    // Unwrapped, the long line runs on to the right and the bar scrolls to it.
    EXPECT_EQ(gtk_adjustment_get_upper(across) > gtk_adjustment_get_page_size(across) * 2, c.bars);
  }
  EXPECT_EQ(form.Memo1.Text(), lines);
}

TEST_F(RealWindow, TheWindowsFontIsTahomaElevenPixelsHigh) {
  wxWindow* label = nullptr;
  for (wxWindow* child : panel->GetChildren()) {
    if (child->GetPosition() == wxPoint(ScaledPixels(16), ScaledPixels(64))) label = child;
  }
  ASSERT_NE(label, nullptr);
  const wxFont font = label->GetFont();
  EXPECT_EQ(font.GetFaceName(), "Tahoma");
  const PangoFontDescription* description = font.GetNativeFontInfo()->description;
  // 11 pixels at the design's 96 dpi, in points as GTK scales them.
  EXPECT_FALSE(pango_font_description_get_size_is_absolute(description));
  EXPECT_EQ(pango_font_description_get_size(description), 8.25 * PANGO_SCALE);
  // What the label's own text layout resolves the face to: the file fonts-wine ships, not a
  // fallback that fontconfig would offer for an unknown name.
  PangoContext* context = gtk_widget_get_pango_context(label->GetHandle());
  PangoFont* loaded = pango_context_load_font(context, description);
  ASSERT_NE(loaded, nullptr);
  PangoFontDescription* described = pango_font_describe(loaded);
  EXPECT_STREQ(pango_font_description_get_family(described), "Tahoma");
  pango_font_description_free(described);
  g_object_unref(loaded);
  // "секунды" ends before the seconds label begins, 48 design pixels to its right.
  EXPECT_LT(label->GetTextExtent(wxString::FromUTF8("секунды")).GetWidth(), ScaledPixels(48));
}

TEST_F(RealWindow, TheBrowserPaneStaysAboveTheTextPaneWhateverIsShownLast) {
  form.Memo1.SetText("Memo text, dark letters that would show if the text pane came up");
  form.Memo1.Hide();
  form.WebBrowser1.Hide();
  form.WebBrowser1.Show();
  form.Memo1.Show();
  PumpFor(500ms);
  const std::string shot = Screenshot(XWindowId(peers.Frame()), "browser-pane-above-text-pane");
  EXPECT_GT(Tone(shot, 2, 84, 300, 40).first, 0.99);
  form.WebBrowser1.Hide();
  PumpFor(300ms);
  EXPECT_LT(Tone(Screenshot(XWindowId(peers.Frame()), "text-pane-alone"), 2, 84, 300, 40).first,
            0.99);
}

// The pane takes the keyboard focus at its place in the tab order: after Edit (Button4),
// before Save tweets (Button5), whatever order the controls were made in.
TEST_F(RealWindow, TheBrowserPaneTakesTheFocusAtItsPlaceInTheTabCycle) {
  form.WebBrowser1.Show();
  PumpFor(300ms);
  auto* edit = WidgetAt<wxButton>(panel, 311, 8);
  auto* pane = WidgetAt<wxNativeWindow>(panel, 0, 82);
  ASSERT_NE(edit, nullptr);
  ASSERT_NE(pane, nullptr);
  peers.Frame()->Raise();
  gdk_window_focus(gtk_widget_get_window(peers.Frame()->GetHandle()), GDK_CURRENT_TIME);
  edit->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return wxWindow::FindFocus() == edit; }, 3s));
  wxUIActionSimulator simulator;
  simulator.Char(WXK_TAB);
  EXPECT_TRUE(PumpUntil([&] { return gtk_widget_has_focus(pane->GetHandle()); }, 3s))
      << "Tab after Edit did not reach the browser pane";
  EXPECT_EQ(wxWindow::FindFocus(), pane);
}

class TypingIntoTheIntervalList : public RealWindow {
 protected:
  TypingIntoTheIntervalList() {
    for (const TIntervalRow& row : kIntervalTable) form.ComboBox1.AddItem(row.Label);
    form.ComboBox1.SetOnChange([this](void*) { ++changes; });
    // No window manager gives the window the focus: the keys of the simulator go to the
    // window with the X input focus.
    peers.Frame()->Raise();
    gdk_window_focus(gtk_widget_get_window(peers.Frame()->GetHandle()), GDK_CURRENT_TIME);
    combo->SetFocus();
    PumpUntil([&] { return wxWindow::FindFocus() == combo; }, 3s);
  }
  void Key(int keyCode) {
    simulator.Char(keyCode);
    PumpFor(200ms);
  }
  std::pair<long, long> Selection() const {
    long from = 0;
    long to = 0;
    combo->GetSelection(&from, &to);
    return {from, to};
  }

  wxUIActionSimulator simulator;
  int changes = 0;
};

TEST_F(TypingIntoTheIntervalList, ACharacterCompletesTheTextAndSelectsTheRest) {
  ASSERT_EQ(wxWindow::FindFocus(), combo) << "the interval list did not get the focus";
  combo->ChangeValue("");
  Key('2');
  EXPECT_EQ(form.ComboBox1.Text(), "20 секунд");
  EXPECT_EQ(combo->GetValue(), wxString::FromUTF8("20 секунд"));
  EXPECT_EQ(Selection(), std::make_pair(1L, 9L));
  EXPECT_EQ(combo->GetInsertionPoint(), 9);
  EXPECT_EQ(form.ComboBox1.ItemIndex(), 2);
  EXPECT_EQ(changes, 1);
  // "2." begins the seventh row: the typed character replaces the selection.
  Key('.');
  EXPECT_EQ(combo->GetValue(), wxString::FromUTF8("2.5 минут"));
  EXPECT_EQ(Selection(), std::make_pair(2L, 9L));
  EXPECT_EQ(form.ComboBox1.ItemIndex(), 6);
  EXPECT_EQ(changes, 2);
}

TEST_F(TypingIntoTheIntervalList, TextThatBeginsNoItemIsTakenAsTyped) {
  ASSERT_EQ(wxWindow::FindFocus(), combo) << "the interval list did not get the focus";
  combo->ChangeValue("");
  Key('7');
  Key('x');
  EXPECT_EQ(combo->GetValue(), "7x");
  EXPECT_EQ(combo->GetInsertionPoint(), 2);
  EXPECT_EQ(form.ComboBox1.Text(), "7x");
  EXPECT_EQ(form.ComboBox1.ItemIndex(), -1);
  EXPECT_EQ(changes, 2);
  // Deleting is an edit of its own.
  Key(WXK_BACK);
  EXPECT_EQ(form.ComboBox1.Text(), "7");
  EXPECT_EQ(changes, 3);
}

TEST_F(TypingIntoTheIntervalList, TheArrowKeysPickFromTheList) {
  ASSERT_EQ(wxWindow::FindFocus(), combo) << "the interval list did not get the focus";
  Key(WXK_DOWN);
  EXPECT_EQ(form.ComboBox1.ItemIndex(), 0);
  EXPECT_EQ(form.ComboBox1.Text(), "5 секунд");
  Key(WXK_DOWN);
  EXPECT_EQ(form.ComboBox1.ItemIndex(), 1);
  EXPECT_EQ(form.ComboBox1.Text(), "10 секунд");
  EXPECT_EQ(changes, 2);
}

TEST_F(TypingIntoTheIntervalList, TheDropDownShowsEightRowsAndAPickOfTheShownEntryIsAChange) {
  ASSERT_EQ(wxWindow::FindFocus(), combo) << "the interval list did not get the focus";
  Key(WXK_DOWN);
  ASSERT_EQ(form.ComboBox1.ItemIndex(), 0);
  ASSERT_EQ(changes, 1);
  GtkComboBox* gtkCombo = GTK_COMBO_BOX(combo->GetHandle());
  gtk_combo_box_popup(gtkCombo);
  GtkWidget* menu =
      gtk_accessible_get_widget(GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(gtkCombo)));
  ASSERT_TRUE(GTK_IS_MENU(menu));
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  ASSERT_EQ(g_list_length(items), 10u);
  const int rowHeight = [&] {
    PumpUntil([&] { return gtk_widget_get_allocated_height(GTK_WIDGET(items->data)) > 1; }, 3s);
    return gtk_widget_get_allocated_height(GTK_WIDGET(items->data));
  }();
  g_list_free(items);
  // The rows scroll inside a window of the menu's own: eight of them fit it.
  auto viewHeight = [&] {
    int height = 0;
    GList* children = gdk_window_get_children(gtk_widget_get_window(menu));
    for (GList* c = children; c != nullptr; c = c->next) {
      height = std::max(height, gdk_window_get_height(GDK_WINDOW(c->data)));
    }
    g_list_free(children);
    return height;
  };
  EXPECT_TRUE(PumpUntil([&] { return viewHeight() == 8 * rowHeight; }, 3s))
      << "rows of " << rowHeight << " px in " << viewHeight() << " px";
  // Return takes the highlighted entry, the one already shown.
  Key(WXK_RETURN);
  EXPECT_TRUE(PumpUntil([&] { return changes == 2; }, 3s));
  EXPECT_EQ(form.ComboBox1.Text(), "5 секунд");
  EXPECT_EQ(form.ComboBox1.ItemIndex(), 0);
}

// Which control a label names, by the places of the window's labels and controls at 1x and
// at 1.5x: the counter's heading over its box, the seconds word beside its count, and none
// for a label with nothing close enough or only the whole-width text pane below it.
TEST(LabelledControl, FindsTheControlBesideOrBelowALabel) {
  struct Place {
    const char* name;
    wxRect rect;
  };
  const std::vector<Place> window = {
      {"Label1", {220, 13, 85, 13}},    {"Label2", {16, 64, 44, 13}},
      {"Label3", {64, 63, 31, 13}},     {"Memo1", {0, 82, 544, 471}},
      {"Button3", {143, 8, 75, 45}},    {"Button4", {311, 8, 97, 45}},
      {"Edit1", {224, 32, 75, 21}},     {"Button6", {224, 59, 75, 17}},
      {"ComboBox1", {352, 59, 183, 21}}};
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"Label1", "Edit1"}, {"Label2", "Label3"}, {"Label3", nullptr}};
  for (const double scale : {1.0, 1.5}) {
    auto scaled = [scale](const wxRect& r) {
      auto px = [scale](int n) { return static_cast<int>(std::lround(n * scale)); };
      return wxRect(px(r.x), px(r.y), px(r.width), px(r.height));
    };
    for (const auto& [label, expected] : cases) {
      std::vector<wxRect> others;
      wxRect labelRect;
      for (const Place& place : window) {
        const bool self = std::string(place.name) == label;
        if (self) labelRect = scaled(place.rect);
        others.push_back(self ? wxRect() : scaled(place.rect));
      }
      const int found =
          LabelledControl(labelRect, others, static_cast<int>(std::lround(8 * scale)));
      EXPECT_EQ(found < 0 ? "none" : window[static_cast<std::size_t>(found)].name,
                std::string(expected == nullptr ? "none" : expected))
          << label << " at " << scale << "x";
    }
  }
  // Beside on its line: 8 pixels away is beside, 9 is not; the nearer of two wins.
  const wxRect label(0, 0, 40, 13);
  EXPECT_EQ(LabelledControl(label, {wxRect(48, 0, 30, 13)}, 8), 0);
  EXPECT_EQ(LabelledControl(label, {wxRect(49, 0, 30, 13)}, 8), -1);
  EXPECT_EQ(LabelledControl(label, {wxRect(46, 0, 30, 13), wxRect(42, 2, 30, 13)}, 8), 1);
  // Beside but off its line (the control's middle above or below the label) is not beside.
  EXPECT_EQ(LabelledControl(label, {wxRect(42, 14, 30, 13)}, 8), -1);
}

TEST(WxTimer, ACountdownEndsOnceAndACancelledOneNever) {
  WxTimerPeer timer;
  int ended = 0;
  timer.Schedule(30, [&] { ++ended; });
  EXPECT_TRUE(PumpUntil([&] { return ended == 1; }, 5s));
  PumpFor(200ms);
  EXPECT_EQ(ended, 1);
  timer.Schedule(30, [&] { ++ended; });
  timer.Cancel();
  PumpFor(200ms);
  EXPECT_EQ(ended, 1);
}

TEST(WxTimer, AWaitBeyondTheToolkitsRangeDoesNotEndEarly) {
  // 2^31 ms and more would be a negative int for wxTimer, which ends at once.
  WxTimerPeer timer;
  int ended = 0;
  timer.Schedule(0x80000000u, [&] { ++ended; });
  PumpFor(300ms);
  timer.Schedule(0xFFFFFC18u, [&] { ++ended; });
  PumpFor(300ms);
  EXPECT_EQ(ended, 0);
}

}  // namespace
