#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The operating system's side of the code page: the locale's character set, the system's
// converters between a code page and UTF-8, and memory for large texts. The rules (which
// code page, the reversible escapes, the Windows-1251 lines) stay in code_page.cpp and are
// the same everywhere. One implementation per system: system_posix.cpp, system_win32.cpp.
namespace text_system {

// The code page the system uses for 8-bit text, by a name OpenCodePage knows ("UTF-8",
// "CP1251"); empty when the system names none.
std::string SystemCodePage();

// Converts between one code page other than UTF-8 and UTF-8, a whole piece at a time.
class CodePageConverter {
 public:
  enum class Result { kDone, kIncomplete, kInvalid };
  virtual ~CodePageConverter() = default;
  // The bytes' characters as UTF-8, all or nothing: kIncomplete when the bytes end inside
  // a character, kInvalid when they hold no character of the code page.
  virtual Result Decode(std::string_view bytes, std::string& utf8) const = 0;
  // Well-formed UTF-8 in the code page: appends the form of the longest leading part
  // whose characters all have an exact form there (no best-fit substitutes) and gives
  // that part's length in bytes of UTF-8, utf8.size() when all of it converts.
  virtual std::size_t Encode(std::string_view utf8, std::string& bytes) const = 0;
};
// Null when the system cannot convert that code page.
std::unique_ptr<CodePageConverter> OpenCodePage(const std::string& name);

// Memory for a large text: room for capacity bytes, in pages as large as the system
// gives without ado, so that filling it takes a few hundred page faults, not one each
// 4 KiB (most of the time a copy of 100 MB into fresh memory takes).
void ReserveLarge(std::string& text, std::size_t capacity);
// The same for any block of memory just allocated.
void AdviseLarge(void* memory, std::size_t size);

#if defined(_WIN32)
// Between a Windows code page (its number; 0, CP_ACP, is the ANSI code page) and the
// system's UTF-16, as MultiByteToWideChar and WideCharToMultiByte convert.
std::wstring Wide(std::string_view text, unsigned codePage = 0);
std::string Narrow(std::wstring_view wide, unsigned codePage = 0);
#endif

}  // namespace text_system
