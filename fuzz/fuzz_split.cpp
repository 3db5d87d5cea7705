// The splitting rule on any bytes: lines never hold a line end or NUL, they match a plain
// step-by-step reading of the rule, the text is every line followed by CR LF, and joining
// then splitting gives them back.
#include "files/text_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The rule written out the slow way, one index at a time, as a second opinion.
std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> lines;
  const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  if (at(0) == '\0') return lines;  // empty, or ended by NUL before anything
  std::size_t i = 0;
  for (;;) {
    std::string line;
    while (at(i) != '\0' && at(i) != '\n' && at(i) != '\r') line += text[i++];
    lines.push_back(line);
    if (at(i) == '\r') ++i;
    if (at(i) == '\n') ++i;
    if (at(i) == '\0') return lines;
  }
}

std::vector<std::string> LinesOf(const TStringList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TStringList list;
  list.SetText(text);
  const std::vector<std::string> lines = LinesOf(list);

  for (const auto& line : lines) {
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) std::abort();
  }
  if (lines != Split(text)) std::abort();
  std::string joined;
  for (const auto& line : lines) joined += line + "\r\n";
  if (list.Text() != joined) std::abort();

  TStringList again;
  again.SetText(list.Text());
  if (LinesOf(again) != lines) std::abort();
  return 0;
}
