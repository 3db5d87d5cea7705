#include "text/system.h"

#include "text/ascii.h"

#include <windows.h>

#include <string>
#include <utility>

namespace text_system {

std::wstring Wide(std::string_view text, unsigned codePage) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide, unsigned codePage) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      ::WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

void AdviseLarge(void*, std::size_t) {}

void ReserveLarge(std::string& text, std::size_t capacity) { text.reserve(capacity); }

std::string SystemCodePage() {
  const UINT codePage = ::GetACP();
  return codePage == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

namespace {

// The first of the ISO 8859 code pages (28591 is ISO-8859-1); their 80-9F are the C1
// controls by definition.
constexpr UINT kIso8859 = 28590;

// The number of a code page by the C library's names of it ("CP1251", "WINDOWS-1251",
// "ISO-8859-5", "KOI8-R", "GB18030"); 0 for a name the system has no page for.
UINT CodePageNumber(const std::string& name) {
  const std::string upper = ascii::Upper(name);
  const struct {
    std::string_view name;
    UINT number;
  } named[] = {{"GB18030", 54936},
               {"KOI8-R", 20866},
               {"KOI8-U", 21866},
               {"ASCII", 20127},
               {"US-ASCII", 20127}};
  for (const auto& [known, number] : named) {
    if (upper == known) return number;
  }
  std::string_view digits = upper;
  UINT base = 0;
  for (const auto& [prefix, offset] : {std::pair<std::string_view, UINT>{"CP", 0},
                                       {"WINDOWS-", 0},
                                       {"ISO-8859-", kIso8859},
                                       {"ISO8859-", kIso8859}}) {
    if (digits.substr(0, prefix.size()) == prefix) {
      digits.remove_prefix(prefix.size());
      base = offset;
      break;
    }
  }
  if (digits.empty() || digits.size() > 5) return 0;
  UINT number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<UINT>(c - '0');
  }
  if (base != 0 && (number == 0 || number > 16)) return 0;
  return base + number;
}

// The system's tables give a byte that a Windows code page leaves undefined (98 in
// Windows-1251) the C1 control of the same number, which no text means; such a byte counts
// as no character, as it does for the C library's converters.
bool HasC1Control(std::wstring_view wide) {
  for (const wchar_t c : wide) {
    if (c >= 0x80 && c <= 0x9F) return true;
  }
  return false;
}

class Win32Converter final : public CodePageConverter {
 public:
  Win32Converter(UINT codePage, const CPINFO& info)
      : codePage_(codePage),
        maxCharSize_(info.MaxCharSize),
        // Some code pages take no flags and lack no character.
        exactFlags_(codePage == 54936 ? 0 : WC_NO_BEST_FIT_CHARS),
        checksDefault_(codePage != 54936),
        controlsAreText_(codePage > kIso8859 && codePage <= kIso8859 + 16) {}

  Result Decode(std::string_view bytes, std::string& utf8) const override {
    if (bytes.empty()) {
      utf8.clear();
      return Result::kDone;
    }
    const int size = static_cast<int>(bytes.size());
    const int length =
        ::MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length == 0) return CutShort(bytes) ? Result::kIncomplete : Result::kInvalid;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
    if (!controlsAreText_ && HasC1Control(wide)) return Result::kInvalid;
    utf8 = Narrow(wide, CP_UTF8);
    return Result::kDone;
  }

  std::size_t Encode(std::string_view utf8, std::string& bytes) const override {
    if (EncodeExactly(utf8, bytes)) return utf8.size();
    // Character by character up to the first one with no exact form here.
    std::size_t done = 0;
    while (done < utf8.size()) {
      const std::size_t length = SequenceLength(static_cast<unsigned char>(utf8[done]));
      if (!EncodeExactly(utf8.substr(done, length), bytes)) break;
      done += length;
    }
    return done;
  }

 private:
  static std::size_t SequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }

  // Appends the form of the whole piece when every character of it has an exact one.
  bool EncodeExactly(std::string_view utf8, std::string& bytes) const {
    const std::wstring wide = Wide(utf8, CP_UTF8);
    if (wide.empty() || (!controlsAreText_ && HasC1Control(wide))) return utf8.empty();
    const int size = static_cast<int>(wide.size());
    BOOL usedDefault = FALSE;
    BOOL* const used = checksDefault_ ? &usedDefault : nullptr;
    const int length =
        ::WideCharToMultiByte(codePage_, exactFlags_, wide.data(), size, nullptr, 0, nullptr, used);
    if (length == 0 || usedDefault) return false;
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(length));
    ::WideCharToMultiByte(codePage_, exactFlags_, wide.data(), size, bytes.data() + at, length,
                          nullptr, nullptr);
    return true;
  }

  // Whether the bytes may be the start of a character that goes on past them.
  bool CutShort(std::string_view bytes) const {
    if (bytes.size() >= maxCharSize_) return false;
    if (maxCharSize_ == 2) {
      return ::IsDBCSLeadByteEx(codePage_, static_cast<BYTE>(bytes.back())) != 0;
    }
    return true;
  }

  UINT codePage_;
  std::size_t maxCharSize_;
  DWORD exactFlags_;
  bool checksDefault_;
  bool controlsAreText_;
};

}  // namespace

std::unique_ptr<CodePageConverter> OpenCodePage(const std::string& name) {
  const UINT codePage = CodePageNumber(name);
  CPINFO info{};
  if (codePage == 0 || codePage == CP_UTF8 || !::IsValidCodePage(codePage) ||
      !::GetCPInfo(codePage, &info)) {
    return nullptr;
  }
  return std::make_unique<Win32Converter>(codePage, info);
}

}  // namespace text_system
