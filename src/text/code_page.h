#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

// The system's code page: the locale's character set (nl_langinfo(CODESET) after
// setlocale(LC_ALL, "")), UTF-8 on most systems, Windows-1251 under ru_RU.CP1251. The
// working files and the texts of the controls are bytes in it. The Unicode side (widgets,
// the page) is UTF-8.
//
// Under UTF-8, each line (up to a CR or LF) is read by itself: valid UTF-8 as it stands;
// UTF-8 with a few stray bytes as UTF-8, each stray byte a byte that is no character; any
// other line comes from a list made on Windows and is read as Windows-1251, the code page
// of the program's own texts. Encoding writes UTF-8; TextForm keeps a Windows-1251 list in
// Windows-1251.
//
// Decoding is reversible: a byte that is no character (invalid in the code page, 98 in a
// Windows-1251 line) becomes a private-use code point (U+10FC00 plus the byte), and
// encoding turns such a code point back into that byte, so a file that is not valid in the
// code page survives a trip through a widget unchanged.
namespace code_page {

// Selects the code page from the locale (call after setlocale). The C locale's ASCII
// counts as UTF-8, since ASCII cannot hold the program's own texts.
void SelectFromLocale();
// Selects a code page by its iconv name ("UTF-8", "CP1251"); for tests.
void Select(const std::string& codeset);
// The selected code page's iconv name; "UTF-8" until one is selected.
const std::string& Current();
bool IsUtf8();

// Code page bytes to UTF-8, reversibly.
std::string ToUnicode(std::string_view text);
// Code page bytes to UTF-8 for the page, which never gets an escape: a byte that is no
// character becomes U+FFFD.
std::string ToPageUnicode(std::string_view text);

// How a text given to an editor was written, so that the editor's text, once edited, is
// written the same way, as a text editor keeps a file's encoding (unedited, the editor
// gives back the text itself). Only under UTF-8 is there a choice: a list most of whose
// lines beyond ASCII are Windows-1251 stays Windows-1251, line by line, where a line can
// be (a line with a character Windows-1251 has none for is written in UTF-8, which reads
// back the same); the lines of the other form that are still there as they were read are
// written back as they were.
class TextForm {
 public:
  TextForm() = default;
  explicit TextForm(std::string_view text);
  // The code-page text to write for edited, the editor's text in the code page (as
  // FromUnicode gives it).
  std::string Written(std::string edited) const;

 private:
  bool windows1251_ = false;
  // The lines of the other form than the list's, by their Unicode.
  std::unordered_map<std::string, std::string> kept_;
};
// UTF-8 to code page bytes; a character the code page cannot hold becomes "?".
std::string FromUnicode(std::string_view utf8);
// The program's own texts, written in UTF-8 in the sources.
inline std::string FromUtf8(std::string_view utf8) { return FromUnicode(utf8); }

// Length in characters of the code page (bytes in a single-byte code page and in a
// Windows-1251 line, code points in UTF-8; an invalid byte counts as one character).
std::size_t Length(std::string_view text);
// The first count characters; never splits a character.
std::string Left(std::string_view text, std::size_t count);

}  // namespace code_page
