#include "wx/wx_form.h"

#include "wx/wx_layout.h"
#include "wx/wx_text.h"

#include <wx/dcmemory.h>
#include <wx/fontenum.h>
#include <wx/icon.h>
#include <wx/settings.h>

namespace {

// "Tahoma" 8 pt where it is installed; the default sans-serif face at 8 pt elsewhere.
wxFont WindowFont() {
  if (wxFontEnumerator::IsValidFacename("Tahoma")) return wxFont(wxFontInfo(8).FaceName("Tahoma"));
  return wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS));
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
  frame_ = MakeWindow<wxFrame>(nullptr, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxDEFAULT_FRAME_STYLE & ~wxMAXIMIZE_BOX);
  frame_->SetFont(WindowFont());
  frame_->SetIcon(ProgramIcon());
  // The frame gives its only child the whole client area.
  panel_ = MakeWindow<wxPanel>(frame_.get());
  panel_->SetFont(WindowFont());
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
  if (wxFrame* frame = frame_.get()) frame->Show();
}
