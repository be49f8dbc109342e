#pragma once

#include <boost/beast/http/fields.hpp>

#include <cstdint>

namespace lumenkiln::preview {

// True when the request's one Host header names this computer with the
// server's own `port`: "localhost" (any ASCII case) or a 127.0.0.0/8
// address and, when `lan` is set, also a private (10/8, 172.16/12,
// 192.168/16) or link-local (169.254/16) IPv4 address. Hosts are compared
// as written: no default port, no trailing dot, no other spelling of an
// address.
bool host_allowed(const boost::beast::http::fields& headers, std::uint16_t port, bool lan);

}  // namespace lumenkiln::preview
