#pragma once

#include <cstdint>
#include <string>

// The reading rule: leading spaces, one sign, then decimal digits or a hexadecimal number
// with the prefix "$", "x", "X", "0x" or "0X", up to the end of the text. Fails with
// EConvertError "'%s' is not a valid integer value". (Not StrToInt: shlwapi.h makes that
// name a macro.)
std::int32_t ReadCounterText(const std::string& text);

// The writing rule: plain decimal, "-" for negatives.
std::string IntToStr(std::int32_t value);
