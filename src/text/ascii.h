#pragma once

#include <string>
#include <string_view>

// ASCII letter case and classes, the same in every locale. The program calls
// setlocale(LC_ALL, "") for its code page, after which std::tolower and std::isalpha follow
// the user's locale: a Turkish one lowers "I" to a dotless i, a single-byte one takes bytes
// above 0x7F for letters. Member names, page tags, code page names and program file names
// are ASCII by their definitions, so they are compared with these; every byte above 0x7F
// stays as it is.
namespace ascii {

constexpr bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool IsAlpha(char c) { return IsUpper(c) || IsLower(c); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAlnum(char c) { return IsAlpha(c) || IsDigit(c); }
constexpr char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ToUpper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::string Lower(std::string_view text);
std::string Upper(std::string_view text);
// Whether the two are equal but for the case of ASCII letters.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace ascii
