#include "wx/wx_text.h"

#include "text/code_page.h"

namespace wx_text {

namespace {

// U+10FC00, the code page layer's stand-in for the byte 0x00.
constexpr std::string_view kNulStandIn = "\xF4\x8F\xB0\x80";

}  // namespace

std::string ToWidgetUtf8(std::string_view codePageText) {
  std::string utf8 = code_page::ToUnicode(codePageText);
  if (utf8.find('\0') == std::string::npos) return utf8;
  std::string out;
  // Each NUL grows from one byte to four, so the 16 spare bytes cover five of them before the
  // string reallocates.
  out.reserve(utf8.size() + 16);
  for (char c : utf8) {
    if (c == '\0') {
      out.append(kNulStandIn);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string FromWidgetUtf8(std::string_view utf8) {
  // The stand-in reaches the widget only from ToWidgetUtf8: the code page layer turns a
  // U+10FC00 of the text itself into escapes of its four bytes.
  if (utf8.find(kNulStandIn) == std::string_view::npos) return code_page::FromUnicode(utf8);
  std::string withNul;
  withNul.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    if (utf8.compare(i, kNulStandIn.size(), kNulStandIn) == 0) {
      withNul.push_back('\0');
      i += kNulStandIn.size();
    } else {
      withNul.push_back(utf8[i++]);
    }
  }
  return code_page::FromUnicode(withNul);
}

wxString ToWx(std::string_view codePageText) {
  const std::string utf8 = ToWidgetUtf8(codePageText);
  return wxString::FromUTF8(utf8.data(), utf8.size());
}

std::string FromWx(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return FromWidgetUtf8(std::string_view(utf8.data(), utf8.length()));
}

// Input that is not valid UTF-8 gives an empty wxString.
wxString Utf8ToWx(std::string_view utf8) { return wxString::FromUTF8(utf8.data(), utf8.size()); }

std::string Utf8FromWx(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

std::string ToWidgetLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped: "a\r\nb" becomes "a\nb", while "a\rb" stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

std::string FromWidgetLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An LF that already follows a CR gets no second one; the test for 0 keeps the look back
    // inside the text.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

std::string FirstSentence(std::string_view text) {
  const auto stop = text.find('.');
  return Trimmed(stop == std::string_view::npos ? text : text.substr(0, stop + 1));
}

std::string WithoutLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace wx_text
