#pragma once

// Windows-1251, the code page of the program's own texts and of lists made on Windows.
namespace windows1251 {

// The character of a byte; 0 for the one byte that has none (98). Bytes below 80 are ASCII.
char32_t ToUnicode(unsigned char byte);
// The byte of a character, or -1 when the code page has none for it.
int FromUnicode(char32_t cp);

}  // namespace windows1251
