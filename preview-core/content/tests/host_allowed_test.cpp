#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview-core/content/host_allowed.hpp"

namespace lumenkiln::preview {
namespace {

// The rows spell this number out in their text, so changing it means rewriting them too, the
// wrap-around row included (73616 - 65536 = 8080).
constexpr std::uint16_t port = 8080;

struct HostCase {
  std::vector<std::string> hosts;  // every Host header, in order
  bool local;                      // the answer for a preview of scope "local"
  bool lan;                        // and of scope "lan"
};

TEST(HostAllowed, AdmitsOnlyThisComputerWithTheServersPort) {
  const HostCase cases[] = {
      {{"localhost:8080"}, true, true},
      {{"LOCALHOST:8080"}, true, true},
      {{"LocalHost:8080"}, true, true},
      {{"127.0.0.1:8080"}, true, true},
      {{"127.255.1.2:8080"}, true, true},
      {{"192.168.1.5:8080"}, false, true},
      {{"10.0.0.7:8080"}, false, true},
      {{"172.16.0.1:8080"}, false, true},
      {{"172.31.255.255:8080"}, false, true},
      {{"169.254.10.1:8080"}, false, true},
      {{"172.15.0.1:8080"}, false, false},
      {{"172.32.0.1:8080"}, false, false},
      {{"169.253.0.1:8080"}, false, false},
      {{"192.169.0.1:8080"}, false, false},
      {{"8.8.8.8:8080"}, false, false},
      {{}, false, false},
      {{"localhost"}, false, false},        // no default port is assumed
      {{"localhost:"}, false, false},
      {{"localhost:80"}, false, false},
      {{"localhost:73616"}, false, false},  // 8080 + 65536 must not wrap around
      {{"localhost:008080"}, true, true},  // the port is compared as a number
      {{"localhost:-8080"}, false, false},
      {{"localhost.:8080"}, false, false},
      {{"local%68ost:8080"}, false, false},
      {{"localhost.example:8080"}, false, false},
      {{"user@localhost:8080"}, false, false},
      {{"[::1]:8080"}, false, false},
      {{"127.0.0.01:8080"}, false, false},  // leading zero: not a strict address
      {{"127.1:8080"}, false, false},
      {{"127.0.0.1.:8080"}, false, false},
      {{"0x7f.0.0.1:8080"}, false, false},
      {{":8080"}, false, false},
      {{"localhost :8080"}, false, false},
      {{"localhost:8080\x01"}, false, false},
      {{"localhost:8080", "localhost:8080"}, false, false},  // exactly one Host header
      {{"evil.example:8080", "localhost:8080"}, false, false},
  };
  for (const auto& c : cases) {
    boost::beast::http::fields headers;
    std::string trace;
    for (const auto& h : c.hosts) {
      // insert keeps earlier fields of the same name, where set would replace them, so the rows
      // with two hosts really carry two Host headers.
      headers.insert(boost::beast::http::field::host, h);
      trace += "[" + h + "]";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(host_allowed(headers, port, false), c.local);
    EXPECT_EQ(host_allowed(headers, port, true), c.lan);
  }
}

}  // namespace
}  // namespace lumenkiln::preview
