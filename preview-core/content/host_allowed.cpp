#include "preview-core/content/host_allowed.hpp"

#include <boost/url/host_type.hpp>
#include <boost/url/ipv4_address.hpp>
#include <boost/url/parse.hpp>

#include <array>
#include <string_view>

#include "preview-core/content/header_value.hpp"

namespace lumenkiln::preview {
namespace {

bool is_localhost(std::string_view host) {
  static constexpr std::string_view name = "localhost";
  if (host.size() != name.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != name[i]) return false;
  }
  return true;
}

bool is_allowed_ipv4(const std::array<unsigned char, 4>& a, bool lan) {
  if (a[0] == 127) return true;
  if (!lan) return false;
  return a[0] == 10 || (a[0] == 192 && a[1] == 168) || (a[0] == 172 && (a[1] >> 4) == 1) ||
         (a[0] == 169 && a[1] == 254);
}

// The port text as a decimal number equal to `port`. The URL parser's own
// port number wraps around past 65535, so the text is read here.
bool port_matches(std::string_view text, std::uint16_t port) {
  if (text.empty()) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 65535) return false;
  }
  return value == port;
}

}  // namespace

bool host_allowed(const boost::beast::http::fields& headers, std::uint16_t port, bool lan) {
  auto [first, last] = headers.equal_range(boost::beast::http::field::host);
  if (first == last) return false;
  const std::string_view value = first->value();
  if (!is_header_value(value)) return false;
  auto authority = boost::urls::parse_authority(value);
  if (!authority) return false;
  if (std::next(first) != last) return false;

  // A Host header is a host and a port; user information has no place in it.
  if (authority->has_userinfo()) return false;
  if (!authority->has_port() || !port_matches(authority->port(), port)) return false;

  const std::string_view host = authority->encoded_host();
  if (is_localhost(host)) return true;
  // The URL grammar's dotted-decimal form is the strict one: four numbers
  // 0-255 without leading zeros, so 127.0.0.01 is a name and fails here.
  auto ipv4 = boost::urls::parse_ipv4_address(host);
  if (!ipv4) return false;
  return is_allowed_ipv4(ipv4->to_bytes(), lan);
}

}  // namespace lumenkiln::preview
