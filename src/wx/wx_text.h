#pragma once

#include <wx/string.h>

#include <string>
#include <string_view>

// Text between the controls (code page bytes) and the widgets (Unicode).
namespace wx_text {

wxString ToWx(std::string_view codePageText);
std::string FromWx(const wxString& text);

// The program's own texts and the interval list's are UTF-8 already.
wxString Utf8ToWx(std::string_view utf8);
std::string Utf8FromWx(const wxString& text);

// The same through UTF-8, for GTK calls. A NUL byte, which no GTK text can hold, goes as the
// private-use character that stands for an undecodable byte, and so comes back as a NUL.
std::string ToWidgetUtf8(std::string_view codePageText);
std::string FromWidgetUtf8(std::string_view utf8);

// Line ends for a multi-line widget: CR LF becomes LF on the way in, LF becomes CR LF on the
// way out. A lone CR is kept both ways.
std::string ToWidgetLineEnds(std::string_view text);
std::string FromWidgetLineEnds(std::string_view text);

// The text up to and with its first full stop, without the spaces around it: what names a
// long text of the program's own for a screen reader.
std::string FirstSentence(std::string_view utf8);

// Without the spaces at either end.
std::string Trimmed(std::string_view utf8);

// The single-line counter box cannot show line breaks: CR and LF are left out.
std::string WithoutLineBreaks(std::string_view text);

}  // namespace wx_text
