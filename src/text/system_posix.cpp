/*
 * Implements the system side of the code page on POSIX with iconv, nl_langinfo and madvise.
 * OpenCodePage builds a converter that owns two iconv descriptors, one for each direction, and
 * hands it out only if both opened. A descriptor remembers shift state between calls, so Decode
 * and Encode first reset theirs and flush it at the end. That state changes even in const methods,
 * so two threads must not use one converter at once.
 */
#include "text/system.h"

#include <iconv.h>
#include <langinfo.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

namespace text_system {

void AdviseLarge(void* memory, std::size_t size) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (size < 2 * kHuge) return;
  // madvise needs a page-aligned start, so the range shrinks inward to whole 2 MiB units: a 5 MiB
  // block starting 1 MiB past a boundary gets its last 4 MiB advised.
  const auto begin = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + size) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void ReserveLarge(std::string& text, std::size_t capacity) {
  text.reserve(capacity);
  // Must come before the text is filled, as the advice is meant for pages not yet touched.
  AdviseLarge(text.data(), text.capacity());
}

std::string SystemCodePage() { return ::nl_langinfo(CODESET); }

namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  ~Iconv() {
    if (Valid()) ::iconv_close(cd_);
  }

  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  void Reset() const { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
  // Converts what it can; gives false with errno set where it stops.
  bool Convert(const char*& in, std::size_t& inLeft, char*& out, std::size_t& outLeft) const {
    return ::iconv(cd_, const_cast<char**>(&in), &inLeft, &out, &outLeft) != std::size_t(-1);
  }
  // Writes what brings a stateful code page back to its initial state.
  bool Flush(char*& out, std::size_t& outLeft) const {
    return ::iconv(cd_, nullptr, nullptr, &out, &outLeft) != std::size_t(-1);
  }

 private:
  iconv_t cd_;
};

class IconvConverter final : public CodePageConverter {
 public:
  explicit IconvConverter(const std::string& name)
      : decoder_("UTF-8", name.c_str()), encoder_(name.c_str(), "UTF-8") {}
  bool Valid() const { return decoder_.Valid() && encoder_.Valid(); }

  Result Decode(std::string_view bytes, std::string& utf8) const override {
    decoder_.Reset();
    const char* src = bytes.data();
    std::size_t srcLeft = bytes.size();
    // Nothing grows this buffer, unlike in Encode: 10 bytes get room for 56, and running out would
    // count as kInvalid.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    if (!decoder_.Convert(src, srcLeft, dst, dstLeft) || !decoder_.Flush(dst, dstLeft)) {
      // EINVAL is iconv's sign for input that ends inside a character; utf8 is still untouched
      // here.
      return errno == EINVAL ? Result::kIncomplete : Result::kInvalid;
    }
    out.resize(out.size() - dstLeft);
    utf8 = std::move(out);
    return Result::kDone;
  }

  std::size_t Encode(std::string_view utf8, std::string& bytes) const override {
    encoder_.Reset();
    const char* src = utf8.data();
    std::size_t srcLeft = utf8.size();
    std::size_t used = bytes.size();
    bytes.resize(used + utf8.size() + 16);
    bool flushing = false;
    for (;;) {
      // Taken afresh on each pass, since resize may move the buffer.
      char* dst = bytes.data() + used;
      std::size_t dstLeft = bytes.size() - used;
      const bool ok =
          flushing ? encoder_.Flush(dst, dstLeft) : encoder_.Convert(src, srcLeft, dst, dstLeft);
      const int error = errno;
      used = bytes.size() - dstLeft;
      // iconv has already moved src and srcLeft past what it converted, so the retry goes on from
      // there.
      if (!ok && error == E2BIG) {
        bytes.resize(bytes.size() * 2 + 16);
        continue;
      }
      // Stopped at a character with no form here, or done: end in the initial state.
      if (!flushing) {
        flushing = true;
        continue;
      }
      break;
    }
    bytes.resize(used);
    // For CP1251, "Я漢" is 5 bytes; iconv stops with 3 left, so one byte is appended and 2
    // returned.
    return utf8.size() - srcLeft;
  }

 private:
  Iconv decoder_;  // code page to UTF-8
  Iconv encoder_;  // UTF-8 to code page
};

}  // namespace

std::unique_ptr<CodePageConverter> OpenCodePage(const std::string& name) {
  auto converter = std::make_unique<IconvConverter>(name);
  if (!converter->Valid()) return nullptr;
  return converter;
}

}  // namespace text_system
