// How long a large tweet list takes to load, and to turn into the Unicode text the editor
// shows, beside a plain read of the same file in the way cat reads it.
//
// usage: list_load FILE [--reps N] [--codeset NAME]
//   --codeset: the code page to decode with (default: the locale's, as the program does)
// Prints one JSON object: the best and the median of N runs of each stage, in ms.
#include "files/text_list.h"
#include "text/code_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Reads the whole file through one 128 KiB buffer, as cat does; gives the byte count.
std::size_t PlainRead(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(fileName.c_str());
    std::exit(1);
  }
  std::vector<char> buffer(128 * 1024);
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return total;
}

struct Samples {
  std::vector<double> ms;

  double Best() const { return *std::min_element(ms.begin(), ms.end()); }
  double Median() const {
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  }
};

void PrintStage(const char* name, const Samples& samples, bool last = false) {
  std::printf("\"%s\": {\"best_ms\": %.3f, \"median_ms\": %.3f}%s", name, samples.Best(),
              samples.Median(), last ? "" : ", ");
}

int Usage() {
  std::fprintf(stderr, "usage: list_load FILE [--reps N] [--codeset NAME]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string fileName = argv[1];
  int reps = 5;
  std::string codeset;
  for (int i = 2; i < argc; i += 2) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    if (option == "--reps") {
      reps = std::max(1, std::atoi(argv[i + 1]));
    } else if (option == "--codeset") {
      codeset = argv[i + 1];
    } else {
      return Usage();
    }
  }

  try {
    std::setlocale(LC_ALL, "");
    if (codeset.empty()) {
      code_page::SelectFromLocale();
    } else {
      code_page::Select(codeset);
    }

    Samples read, load, text, toUnicode, editor;
    std::size_t bytes = 0;
    std::size_t lines = 0;
    std::size_t unicodeBytes = 0;
    for (int rep = 0; rep < reps; ++rep) {
      auto start = Clock::now();
      bytes = PlainRead(fileName);
      read.ms.push_back(MillisecondsSince(start));

      // Each stage on its own; the list and the texts are dropped after the clocks stop.
      TStringList tweets;
      start = Clock::now();
      tweets.LoadFromFile(fileName);
      load.ms.push_back(MillisecondsSince(start));
      lines = static_cast<std::size_t>(tweets.Count());

      // What the editor does to show the list: the list's whole text, decoded for the widget.
      start = Clock::now();
      const std::string whole = tweets.Text();
      text.ms.push_back(MillisecondsSince(start));
      start = Clock::now();
      const std::string unicode = code_page::ToUnicode(whole);
      toUnicode.ms.push_back(MillisecondsSince(start));
      unicodeBytes = unicode.size();
      editor.ms.push_back(load.ms.back() + text.ms.back() + toUnicode.ms.back());
    }

    std::printf(
        "{\"file_bytes\": %zu, \"lines\": %zu, \"unicode_bytes\": %zu, \"codeset\": \"%s\", "
        "\"reps\": %d, ",
        bytes, lines, unicodeBytes, code_page::Current().c_str(), reps);
    PrintStage("plain_read", read);
    PrintStage("load_from_file", load);
    PrintStage("text", text);
    PrintStage("to_unicode", toUnicode);
    PrintStage("editor_total", editor, true);
    std::printf("}\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "list_load: %s\n", e.what());
    return 1;
  }
  return 0;
}
