#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>

namespace lumenkiln::preview {

// The IPv4 address classes that decide which addresses a preview shows and
// which peers it admits. Each test looks at the first one or two octets only.

// 127.0.0.0/8
bool is_loopback_v4(const boost::asio::ip::address_v4& address);

// 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16
bool is_private_v4(const boost::asio::ip::address_v4& address);

// 169.254.0.0/16
bool is_link_local_v4(const boost::asio::ip::address_v4& address);

// Whether a server lets `peer` in: loopback always; private and link-local
// peers only when the preview is open to the local network. IPv6 peers and
// every other IPv4 address are refused.
bool peer_admitted(const boost::asio::ip::address& peer, bool lan);

}  // namespace lumenkiln::preview
