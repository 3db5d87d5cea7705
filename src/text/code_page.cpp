#include "text/code_page.h"
#include "text/code_page_parts.h"

#include "text/ascii.h"
#include "text/system.h"

#include <stdexcept>
#include <utility>

namespace code_page {

parts::State& parts::TheState() {
  static State state;
  return state;
}

using parts::Escapes;
using parts::State;
using parts::TheState;

namespace {

bool IsUtf8Name(const std::string& name) {
  return ascii::EqualIgnoringCase(name, "UTF-8") || ascii::EqualIgnoringCase(name, "UTF8");
}

}  // namespace

void SelectFromLocale() {
  const std::string codeset = text_system::SystemCodePage();
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" ||
      codeset == "US-ASCII" || codeset == "646") {
    Select("UTF-8");
    return;
  }
  try {
    Select(codeset);
  } catch (const std::invalid_argument&) {
    Select("UTF-8");
  }
}

void Select(const std::string& codeset) {
  State next;
  if (IsUtf8Name(codeset)) {
    TheState() = std::move(next);
    return;
  }
  next.name = codeset;
  next.utf8 = false;
  next.converter = text_system::OpenCodePage(codeset);
  if (!next.converter) {
    throw std::invalid_argument("unsupported code page " + codeset);
  }
  parts::BuildSingleByteTable(next);
  TheState() = std::move(next);
}

const std::string& Current() { return TheState().name; }

bool IsUtf8() { return TheState().utf8; }

std::string ToUnicode(std::string_view text) {
  const State& state = TheState();
  if (state.utf8) return parts::Utf8ToUnicode(text, Escapes::kReversible);
  if (state.singleByte) return parts::SingleByteToUnicode(state, text);
  return parts::ConvertedToUnicode(state, text, Escapes::kReversible);
}

std::string ToPageUnicode(std::string_view text) {
  const State& state = TheState();
  return state.utf8 ? parts::Utf8ToUnicode(text, Escapes::kReplaced)
                    : parts::ConvertedToUnicode(state, text, Escapes::kReplaced);
}

std::string FromUnicode(std::string_view utf8) {
  const State& state = TheState();
  return state.utf8 ? parts::Utf8FromUnicode(utf8) : parts::ConvertedFromUnicode(state, utf8);
}

std::size_t Length(std::string_view text) {
  const State& state = TheState();
  if (state.utf8) return parts::Utf8Length(text);
  if (state.singleByte) return text.size();
  return parts::ConvertedLength(state, text);
}

std::string Left(std::string_view text, std::size_t count) {
  const State& state = TheState();
  if (state.utf8) return std::string(text.substr(0, parts::Utf8PrefixBytes(text, count)));
  if (state.singleByte) return std::string(text.substr(0, count));
  return std::string(text.substr(0, parts::ConvertedPrefixBytes(state, text, count)));
}

}  // namespace code_page
