#pragma once

#include <wx/string.h>

// The modal error box: the stop icon, the message, one OK button (Return and Escape press
// it). GTK's own message dialog no longer shows an icon, so the box is made here.
void ShowErrorBox(const wxString& title, const wxString& message);
