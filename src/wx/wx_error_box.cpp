#include "wx/wx_error_box.h"

#include "wx/wx_layout.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

namespace {

void Fill(wxDialog& box, const wxString& message, const wxArtID& art) {
  auto* icon =
      MakeWindow<wxStaticBitmap>(&box, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX));
  auto* text = MakeWindow<wxStaticText>(&box, wxID_ANY, wxString());
  text->SetLabelText(message);  // no mnemonics: an "&" in a path stays
  text->Wrap(ScaledPixels(420));
  // Sizers belong to the box, which deletes them.
  auto* row = MakeSizer<wxBoxSizer>(wxHORIZONTAL);
  row->Add(icon, 0, wxALL, ScaledPixels(12));
  row->Add(text, 1, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM | wxRIGHT, ScaledPixels(12));
  auto* column = MakeSizer<wxBoxSizer>(wxVERTICAL);
  column->Add(row, 1, wxEXPAND);
  column->Add(box.CreateButtonSizer(wxOK), 0, wxALIGN_CENTER | wxBOTTOM, ScaledPixels(10));
  box.SetSizerAndFit(column);
  box.SetEscapeId(wxID_OK);
  box.CentreOnScreen();
}

constexpr long kBoxStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

}  // namespace

void ShowErrorBox(const wxString& title, const wxString& message) {
  wxDialog box(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, kBoxStyle);
  Fill(box, message, wxART_ERROR);
  box.ShowModal();
}

void OpenErrorBox(const wxString& title, const wxString& message, const wxArtID& icon,
                  std::function<void()> closed) {
  // Owned by the main window: closing it ends the program, open box or not.
  auto* box = MakeWindow<wxDialog>(wxTheApp->GetTopWindow(), wxID_ANY, title, wxDefaultPosition,
                                   wxDefaultSize, kBoxStyle);
  Fill(*box, message, icon);
  // OK, Return and Escape arrive as the OK button's click, the close box as a close.
  auto done = [box, closed = std::move(closed)]() mutable {
    if (!closed) return;
    box->Hide();
    box->Destroy();  // deleted once the current event is over
    std::function<void()> call = std::move(closed);
    closed = nullptr;
    call();
  };
  auto shared = std::make_shared<decltype(done)>(std::move(done));
  box->Bind(wxEVT_BUTTON, [shared](wxCommandEvent&) { (*shared)(); }, wxID_OK);
  box->Bind(wxEVT_CLOSE_WINDOW, [shared](wxCloseEvent&) { (*shared)(); });
  box->Show();
}
