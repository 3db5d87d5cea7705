#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where an address goes, as RFC 3986 takes it apart (Boost.URL parses it): what the pane's
// rules judge an address by. Every rule that asks where an address goes asks this.
struct Destination {
  // Lower case.
  std::string scheme;
  // Lower case and percent-decoded, without the trailing dot of a fully qualified name; an
  // IPv6 literal in brackets, in its canonical form; empty when the address has none.
  std::string host;
  // The port written, or else the scheme's own (443 for https, 80 for http); 0 for neither.
  std::uint16_t port = 0;
  // User information before the host ("name@host"), which says nothing of where it goes.
  bool userInfo = false;

  bool operator==(const Destination&) const = default;
};

// nullopt when the text is no absolute address, or its port is out of range.
std::optional<Destination> DestinationOf(std::string_view url);
// A host with an optional port ("mobile.twitter.com", "localhost:8443", "[::1]:8443") as an
// https address has it; nullopt when it is no host.
std::optional<Destination> HttpsDestinationOf(std::string_view hostAndPort);
// Whether the two go to the same host and port over the same scheme.
bool SameServer(const Destination& a, const Destination& b);
