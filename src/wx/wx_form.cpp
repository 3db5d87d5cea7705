#include "wx/wx_form.h"

#include "wx/wx_layout.h"
#include "wx/wx_text.h"

#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/fontenum.h>
#include <wx/icon.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <gtk/gtk.h>

#include <limits>

namespace {

// Debian's fonts-wine ships a Tahoma with the metrics of the one the layout was made for,
// in a folder the system's font configuration does not search.
constexpr const char* kTahomaFile = "/usr/share/wine/fonts/tahoma.ttf";

// The window's font: Tahoma with a character height of 11 pixels at 96 dpi (8 pt), as the
// layout was designed; the default sans-serif face of that height where there is no Tahoma.
wxFont WindowFont() {
  static const bool tahoma = [] {
    // Registered with the program's own font configuration, whether or not the system's
    // knows the face.
    if (wxFileExists(kTahomaFile)) wxFont::AddPrivateFont(kTahomaFile);
    return wxFontEnumerator::IsValidFacename("Tahoma");
  }();
  // 11 pixels at 96 dpi; GTK scales points with the screen's resolution as the layout is.
  const wxFontInfo info(11 * 72 / 96.0);
  return tahoma ? wxFont(wxFontInfo(info).FaceName("Tahoma"))
                : wxFont(wxFontInfo(info).Family(wxFONTFAMILY_SWISS));
}

// A small drawn icon: a blue tile with a white bird-ish "t".
wxIcon ProgramIcon() {
  constexpr int kSize = 32;
  wxBitmap bitmap(kSize, kSize);
  {
    wxMemoryDC dc(bitmap);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(wxPen(wxColour(29, 161, 242)));
    dc.SetBrush(wxBrush(wxColour(29, 161, 242)));
    dc.DrawRoundedRectangle(0, 0, kSize, kSize, 6);
    dc.SetPen(wxPen(*wxWHITE, 4));
    dc.DrawLine(13, 6, 13, 22);
    dc.DrawLine(13, 22, 16, 25);
    dc.DrawLine(16, 25, 24, 25);
    dc.DrawLine(8, 12, 22, 12);
  }
  wxIcon icon;
  icon.CopyFromBitmap(bitmap);
  return icon;
}

// A control a label stands beside is named by it for a screen reader, and the two are linked
// as label and labelled; a label beside a label (the seconds count) is read with it as one.
void NameFromLabel(GtkWidget* target, GParamSpec*, gpointer label) {
  std::string name = wx_text::Trimmed(gtk_label_get_text(GTK_LABEL(label)));
  if (GTK_IS_LABEL(target)) name += std::string(" ") + gtk_label_get_text(GTK_LABEL(target));
  atk_object_set_name(gtk_widget_get_accessible(target), name.c_str());
}

void NameTargetFromLabel(GtkWidget* label, GParamSpec*, gpointer target) {
  NameFromLabel(GTK_WIDGET(target), nullptr, label);
}

void LinkLabel(GtkWidget* label, GtkWidget* target) {
  AtkObject* labelObject = gtk_widget_get_accessible(label);
  AtkObject* targetObject = gtk_widget_get_accessible(target);
  atk_object_add_relationship(targetObject, ATK_RELATION_LABELLED_BY, labelObject);
  atk_object_add_relationship(labelObject, ATK_RELATION_LABEL_FOR, targetObject);
  NameFromLabel(target, nullptr, label);
  // Both are the panel's children and go with it; each handler goes with the other widget.
  g_signal_connect_object(label, "notify::label", G_CALLBACK(&NameTargetFromLabel), target,
                          G_CONNECT_DEFAULT);
  if (GTK_IS_LABEL(target)) {
    g_signal_connect_object(target, "notify::label", G_CALLBACK(&NameFromLabel), label,
                            G_CONNECT_DEFAULT);
  }
}

void LinkLabels(wxWindow* panel) {
  std::vector<wxWindow*> controls(panel->GetChildren().begin(), panel->GetChildren().end());
  std::vector<wxRect> rects;
  rects.reserve(controls.size());
  for (wxWindow* control : controls) rects.push_back(control->GetRect());
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (dynamic_cast<wxStaticText*>(controls[i]) == nullptr) continue;
    std::vector<wxRect> others = rects;
    others[i] = wxRect();  // never its own label
    const int target = LabelledControl(rects[i], others, ScaledPixels(8));
    if (target >= 0) LinkLabel(controls[i]->GetHandle(), controls[target]->GetHandle());
  }
}

}  // namespace

int LabelledControl(const wxRect& label, const std::vector<wxRect>& controls, int maxGap) {
  int nearest = -1;
  int nearestGap = std::numeric_limits<int>::max();
  const int middleX = label.x + label.width / 2;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const wxRect& c = controls[i];
    if (c.IsEmpty()) continue;
    const int middleY = c.y + c.height / 2;
    int gap = -1;
    if (c.x >= label.GetRight() && middleY >= label.y && middleY <= label.GetBottom()) {
      gap = c.x - label.GetRight() - 1;
    } else if (c.y >= label.GetBottom() && middleX >= c.x && middleX <= c.GetRight() &&
               c.width <= 2 * label.width) {
      gap = c.y - label.GetBottom() - 1;
    }
    if (gap >= 0 && gap <= maxGap && gap < nearestGap) {
      nearest = static_cast<int>(i);
      nearestGap = gap;
    }
  }
  return nearest;
}

MainFrame::MainFrame() {
  // Before any window: the font's face is registered on the first call.
  const wxFont font = WindowFont();
  frame_ = MakeWindow<wxFrame>(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxDEFAULT_FRAME_STYLE & ~wxMAXIMIZE_BOX);
  frame_->SetFont(font);
  frame_->SetIcon(ProgramIcon());
  // The frame gives its only child the whole client area.
  panel_ = MakeWindow<wxPanel>(frame_.get());
  panel_->SetFont(font);
  panel_->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
}

void WxFormPeer::SetCaption(const std::string& caption) {
  if (wxFrame* frame = frame_.get()) frame->SetTitle(wx_text::Utf8ToWx(caption));
}

void WxFormPeer::SetClientSize(int width, int height) {
  if (wxFrame* frame = frame_.get())
    frame->SetClientSize(ScaledPixels(width), ScaledPixels(height));
}

void WxFormPeer::Show() {
  wxFrame* frame = frame_.get();
  if (frame == nullptr) return;
  // Once every control has its place and caption.
  for (wxWindow* panel : frame->GetChildren()) LinkLabels(panel);
  frame->Show();
  // The first focus is the first control of the tab order that takes it (Memo1, where
  // Return is a line break). Left to itself GTK picks its own first (the Start button).
  for (wxWindow* panel : frame->GetChildren()) {
    for (wxWindow* child : panel->GetChildren()) {
      if (child->CanAcceptFocus()) {
        child->SetFocus();
        return;
      }
    }
  }
}
