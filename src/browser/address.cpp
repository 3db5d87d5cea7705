#include "browser/address.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#if defined(AUTOPOSTER_BOOST_URL_BUILT_IN)
// The cross build has no Boost library to link: the parser is built into this file.
#include <boost/url/src.hpp>
#endif

#include "text/ascii.h"

namespace {

bool IsHex(char c) {
  return ascii::IsDigit(c) || (ascii::ToLower(c) >= 'a' && ascii::ToLower(c) <= 'f');
}

bool AllowedByRfc3986(char c) {
  static constexpr std::string_view kOthers = "-._~:/?#[]@!$&'()*+,;=";
  return ascii::IsAlnum(c) || kOthers.find(c) != std::string_view::npos;
}

// The engine's addresses follow the URL Standard, which leaves a few characters unescaped
// that RFC 3986 does not allow ("|", "^", "{", a lone "%" ...): they are escaped first, so
// that such an address is read, not refused. None of them may stand in a host, where an
// escaped one still matches no real host.
std::string Escaped(std::string_view url) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    const bool escape = c == '%' ? !(i + 2 < url.size() && IsHex(url[i + 1]) && IsHex(url[i + 2]))
                                 : !AllowedByRfc3986(c);
    if (!escape) {
      out += c;
      continue;
    }
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

std::uint16_t DefaultPort(const std::string& scheme) {
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

}  // namespace

std::optional<Destination> DestinationOf(std::string_view url) {
  const std::string escaped = Escaped(url);
  const auto parsed = boost::urls::parse_uri(escaped);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& view = *parsed;
  Destination where;
  where.scheme = ascii::Lower(view.scheme());
  where.userInfo = view.has_userinfo();
  switch (view.host_type()) {
    case boost::urls::host_type::ipv6:
      // Appended, not "[" + ...: GCC 12 at -O3 warns of an overlap in that form's copy.
      where.host = '[';
      where.host += view.host_ipv6_address().to_string();
      where.host += ']';
      break;
    case boost::urls::host_type::ipv4:
      where.host = view.host_ipv4_address().to_string();
      break;
    case boost::urls::host_type::name:
      where.host = ascii::Lower(view.host_name());
      if (where.host.ends_with('.')) where.host.pop_back();
      break;
    default:
      where.host = ascii::Lower(view.encoded_host());
      break;
  }
  // Boost 1.81 reads "https://a.test:8443.evil.test/" as port 8443 and path ".evil.test/",
  // where RFC 3986 has no such address: after an authority the path is empty or begins
  // with "/".
  if (view.has_authority() && !view.encoded_path().empty() && view.encoded_path()[0] != '/') {
    return std::nullopt;
  }
  if (view.has_port() && !view.port().empty()) {
    // Read here: Boost 1.81 wraps a port above 65535 round to a small one.
    unsigned long port = 0;
    for (const char digit : view.port()) {
      port = port * 10 + static_cast<unsigned long>(digit - '0');
      if (port > 65535) return std::nullopt;
    }
    if (port == 0) return std::nullopt;
    where.port = static_cast<std::uint16_t>(port);
  } else {
    where.port = DefaultPort(where.scheme);
  }
  return where;
}

std::optional<Destination> HttpsDestinationOf(std::string_view hostAndPort) {
  if (hostAndPort.empty() || hostAndPort.find_first_of("/?#@") != std::string_view::npos) {
    return std::nullopt;
  }
  return DestinationOf("https://" + std::string(hostAndPort) + "/");
}

bool SameServer(const Destination& a, const Destination& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}
