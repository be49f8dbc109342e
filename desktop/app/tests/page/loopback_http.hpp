#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumenkiln::app::page_testing {

struct HttpResult {
  unsigned status = 0;
  std::string body;
};

// One GET of an "http" URL whose host is an IPv4 loopback address (the
// tests never reach further); nothing when the port refuses the
// connection. Any other URL throws.
std::optional<HttpResult> loopback_get(std::string_view url);

// Whether 127.0.0.1:port refuses a connection.
bool port_refuses(std::uint16_t port);

}  // namespace lumenkiln::app::page_testing
