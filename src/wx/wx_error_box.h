#pragma once

#include <wx/string.h>

#include <functional>

// The error box: the stop icon, the message, one OK button (Return and Escape press it).
// GTK's own message dialog no longer shows an icon, so the box is made here.

// Modal: returns once OK is pressed.
void ShowErrorBox(const wxString& title, const wxString& message);

// Modeless: returns at once; closed runs once OK (or the close box) is pressed, after the
// box has gone.
void OpenErrorBox(const wxString& title, const wxString& message, std::function<void()> closed);
