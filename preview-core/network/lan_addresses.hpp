#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/address_v4.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumenkiln::preview {

// Every address of every network interface, in the order the system lists
// them (IPv6 included), or nothing when the enumeration failed.
using InterfaceList = std::optional<std::vector<boost::asio::ip::address>>;
using InterfaceLister = std::function<InterfaceList()>;

// The system's interfaces, from getifaddrs. Blocking.
InterfaceList list_interfaces();

// The IPv4 addresses a preview can be reached at: for `lan`, the private
// addresses in ascending order, then the link-local ones in ascending order,
// each once; always followed by 127.0.0.1. Without `lan` nothing is
// enumerated. Blocking; never fails (a failed enumeration gives just
// 127.0.0.1).
std::vector<boost::asio::ip::address_v4> lan_addresses(bool lan);
std::vector<boost::asio::ip::address_v4> lan_addresses(bool lan, const InterfaceLister& list);

// "http://{address}:{port}/" for each address, in order.
std::vector<std::string> preview_urls(const std::vector<boost::asio::ip::address_v4>& addresses, std::uint16_t port);

}  // namespace lumenkiln::preview
