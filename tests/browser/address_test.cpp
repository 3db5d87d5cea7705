// Where an address goes: the host and port that the pane's rules compare with the service's,
// for the addresses that look like the service's and are not, and those that are.
#include "browser/address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Where(const std::string& url) {
  const std::optional<Destination> where = DestinationOf(url);
  if (!where) return "none";
  return where->scheme + " " + where->host + " " + std::to_string(where->port) +
         (where->userInfo ? " user" : "");
}

TEST(Address, WhereAnAddressGoes) {
  const struct {
    const char* what;
    const char* url;
    const char* where;
  } cases[] = {
      {"host and port", "https://svc.test:8443/compose/tweet", "https svc.test 8443"},
      {"the scheme's own port", "https://svc.test/", "https svc.test 443"},
      {"plain http's own port", "http://svc.test", "http svc.test 80"},
      {"an empty port is the scheme's", "https://svc.test:/", "https svc.test 443"},
      {"scheme and host in any case", "HTTPS://SVC.Test:8443/", "https svc.test 8443"},
      {"a trailing dot names the same host", "https://svc.test.:8443/", "https svc.test 8443"},
      {"a percent-encoded host is read decoded", "https://svc%2Etest:8443/", "https svc.test 8443"},
      {"the service's name as a first label", "https://svc.test.evil.example/",
       "https svc.test.evil.example 443"},
      {"a name that ends with the service's", "https://xsvc.test:8443/", "https xsvc.test 8443"},
      {"user information goes nowhere: the host after it counts",
       "https://svc.test:8443@evil.example/", "https evil.example 443 user"},
      {"a port that begins with another's", "https://svc.test:4430/", "https svc.test 4430"},
      {"an IPv6 literal in its canonical form", "https://[0:0::1]:8443/", "https [::1] 8443"},
      {"an IPv4 address", "https://127.0.0.1:8443/", "https 127.0.0.1 8443"},
      {"a host and port with no scheme read as a scheme and no host", "svc.test:8443/",
       "svc.test  0"},
      {"characters the engine leaves unescaped", "https://svc.test:8443/a|b^c%/d?x={1}",
       "https svc.test 8443"},
      // None of these is an address: each rule that asks refuses it.
      {"a port run on into a name", "https://svc.test:8443.evil.example/", "none"},
      {"a port above 65535", "https://svc.test:74443/", "none"},
      {"port 0", "https://svc.test:0/", "none"},
      {"no scheme", "//svc.test:8443/", "none"},
      {"a bracket left open", "https://[::1/", "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(Where(c.url), c.where) << c.what << ": " << c.url;
}

TEST(Address, TheServiceHostAsAnHttpsAddressHasIt) {
  EXPECT_EQ(HttpsDestinationOf("Mobile.Twitter.com"),
            (Destination{"https", "mobile.twitter.com", 443, false}));
  EXPECT_EQ(HttpsDestinationOf("localhost:8443"), (Destination{"https", "localhost", 8443, false}));
  EXPECT_EQ(HttpsDestinationOf("[::1]:8443"), (Destination{"https", "[::1]", 8443, false}));
  for (const char* notAHost : {"", "a.test/x", "user@a.test", "a.test:99999", "a.test?x"}) {
    EXPECT_EQ(HttpsDestinationOf(notAHost), std::nullopt) << notAHost;
  }
}

}  // namespace
