#pragma once

#include <wx/artprov.h>
#include <wx/string.h>

#include <functional>

// The error box: the stop icon, the message, one OK button (Return and Escape press it).
// GTK's own message dialog no longer shows an icon, so the box is made here. A notice is the
// same box with the warning icon.

// Modal: returns once OK is pressed.
void ShowErrorBox(const wxString& title, const wxString& message);

// Modeless, with the icon given (wxART_ERROR or wxART_WARNING): returns at once; closed runs
// once OK (or the close box) is pressed, after the box has gone.
void OpenErrorBox(const wxString& title, const wxString& message, const wxArtID& icon,
                  std::function<void()> closed);
