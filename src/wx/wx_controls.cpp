#include "wx/wx_controls.h"

#include "wx/glib_ptr.h"
#include "wx/wx_text.h"

#include <gtk/gtk.h>

WxButtonPeer::WxButtonPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder)
    : WxControlPeer(MakeWindow<wxButton>(parent, wxID_ANY, wxString()), std::move(tabOrder)) {
  Get()->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (clicked_) clicked_();
  });
}

void WxButtonPeer::SetCaption(const std::string& caption) {
  if (wxButton* button = Get()) button->SetLabel(wx_text::Utf8ToWx(caption));
}

void WxButtonPeer::SetClickHandler(std::function<void()> clicked) { clicked_ = std::move(clicked); }

WxLabelPeer::WxLabelPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder)
    : WxControlPeer(MakeWindow<wxStaticText>(parent, wxID_ANY, wxString()), std::move(tabOrder)) {}

void WxLabelPeer::SetBounds(const TRect& bounds) {
  // Labels size themselves to their caption: only the place is taken from the bounds.
  if (wxStaticText* label = Get()) label->Move(ScaledPixels(bounds.Left), ScaledPixels(bounds.Top));
}

void WxLabelPeer::SetCaption(const std::string& caption) {
  if (wxStaticText* label = Get()) label->SetLabel(wx_text::Utf8ToWx(caption));
}

WxEditPeer::WxEditPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder)
    : WxControlPeer(MakeWindow<wxTextCtrl>(parent, wxID_ANY, wxString()), std::move(tabOrder)) {
  // ChangeValue raises no wxEVT_TEXT: only the user's edits arrive here.
  Get()->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (edited_) edited_();
  });
}

void WxEditPeer::SetText(const std::string& text) {
  if (wxTextCtrl* edit = Get()) edit->ChangeValue(wx_text::ToWx(wx_text::WithoutLineBreaks(text)));
}

std::string WxEditPeer::GetText() {
  wxTextCtrl* edit = Get();
  return edit != nullptr ? wx_text::FromWx(edit->GetValue()) : std::string();
}

void WxEditPeer::SetEditHandler(std::function<void()> edited) { edited_ = std::move(edited); }

namespace {

// What the tweet list is called on the Save button, "Сохранить твиты".
constexpr const char* kTweetListName = "твиты";

// The GtkTextView inside the multi-line wxTextCtrl, and its scrolled window.
GtkScrolledWindow* ScrolledWindowOf(wxTextCtrl* memo) {
  return GTK_SCROLLED_WINDOW(memo->GetHandle());
}
GtkTextView* TextViewOf(wxTextCtrl* memo) {
  return GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(memo->GetHandle())));
}

// The text view is what takes the focus and what a screen reader reads; its scrolled window
// gets the same name.
void SetAccessibleName(wxTextCtrl* memo, const std::string& name) {
  if (memo == nullptr) return;
  atk_object_set_name(gtk_widget_get_accessible(GTK_WIDGET(TextViewOf(memo))), name.c_str());
  atk_object_set_name(gtk_widget_get_accessible(memo->GetHandle()), name.c_str());
}

}  // namespace

WxMemoPeer::WxMemoPeer(wxWindow* parent, std::shared_ptr<TabOrder> tabOrder)
    : WxControlPeer(MakeWindow<wxTextCtrl>(parent, wxID_ANY, wxString(), wxDefaultPosition,
                                           wxDefaultSize, wxTE_MULTILINE | wxTE_WORDWRAP),
                    std::move(tabOrder)) {
  Get()->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    if (!settingText_ && edited_) edited_();
  });
}

// A screen reader names the pane for what it holds: the program's own text by its first
// sentence, a list from the files (the tweets) by the word the Save button uses for it.
void WxMemoPeer::SetText(const std::string& text) {
  ShowText(wx_text::ToWidgetUtf8(text));
  SetAccessibleName(Get(), kTweetListName);
}

void WxMemoPeer::SetUnicodeText(const std::string& text) {
  ShowText(text);
  SetAccessibleName(Get(), wx_text::FirstSentence(text));
}

void WxMemoPeer::ShowText(const std::string& text) {
  wxTextCtrl* memo = Get();
  if (memo == nullptr) return;
  const std::string utf8 = wx_text::ToWidgetLineEnds(text);
  settingText_ = true;
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(TextViewOf(memo));
  gtk_text_buffer_set_text(buffer, utf8.data(), static_cast<gint>(utf8.size()));
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(buffer, &start);
  gtk_text_buffer_place_cursor(buffer, &start);
  settingText_ = false;
}

std::string WxMemoPeer::GetText() {
  wxTextCtrl* memo = Get();
  if (memo == nullptr) return {};
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(TextViewOf(memo));
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  const GCharPtr utf8(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
  return wx_text::FromWidgetLineEnds(wx_text::FromWidgetUtf8(utf8.get()));
}

void WxMemoPeer::SetEditHandler(std::function<void()> edited) { edited_ = std::move(edited); }

void WxMemoPeer::SetScrollBars(TScrollStyle style) {
  scrollBars_ = style;
  Apply();
}

void WxMemoPeer::SetWordWrap(bool wrap) {
  wordWrap_ = wrap;
  Apply();
}

// As a memo on Windows: with scroll bars, both are always shown and lines run on to the
// right; without them, the text wraps at the pane's width and still scrolls with the caret.
void WxMemoPeer::Apply() {
  wxTextCtrl* memo = Get();
  if (memo == nullptr) return;
  const bool bars = scrollBars_ == TScrollStyle::ssBoth;
  const GtkPolicyType policy = bars ? GTK_POLICY_ALWAYS : GTK_POLICY_EXTERNAL;
  gtk_scrolled_window_set_policy(ScrolledWindowOf(memo), policy, policy);
  // Real bars that take their room and stay, not GTK's overlay bars that show on hover.
  gtk_scrolled_window_set_overlay_scrolling(ScrolledWindowOf(memo), FALSE);
  gtk_text_view_set_wrap_mode(TextViewOf(memo),
                              wordWrap_ && !bars ? GTK_WRAP_WORD_CHAR : GTK_WRAP_NONE);
}
