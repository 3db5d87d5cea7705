#include "wx/wx_form.h"

#include "wx/wx_layout.h"
#include "wx/wx_text.h"

#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/fontenum.h>
#include <wx/icon.h>
#include <wx/settings.h>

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

}  // namespace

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
