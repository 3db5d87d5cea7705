/*
 * Judges text by whether iconv converts it all to UTF-32.
 */
#include "utf8_judge.h"

#include <iconv.h>

bool WellFormedUtf8(const std::string& text) {
  const iconv_t cd = ::iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // UTF-32 needs at most four bytes for each input byte, so this cannot overflow.
  std::string out(text.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const bool ok = ::iconv(cd, &in, &inLeft, &dst, &dstLeft) != std::size_t(-1) && inLeft == 0;
  ::iconv_close(cd);
  return ok;
}
