/*
 * Turns the addresses of the machine's network interfaces into the URLs of a preview.
 * list_interfaces takes a snapshot of the addresses, lan_addresses filters and orders them, and
 * preview_urls formats the result with a port. The lister is passed in as a callable, so the
 * selection does not depend on the real interfaces. Loopback is appended in every case, so the
 * result holds an address even when listing fails.
 */
#include "preview-core/network/lan_addresses.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <array>
#include <cstring>
#include <set>
#include <utility>

#include "preview-core/network/address_class.hpp"

namespace lumenkiln::preview {

namespace ip = boost::asio::ip;

InterfaceList list_interfaces() {
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0) return std::nullopt;
  std::vector<ip::address> out;
  for (const ifaddrs* ifa = head; ifa != nullptr; ifa = ifa->ifa_next) {
    // getifaddrs also lists interfaces that have no address, with a null pointer here.
    if (ifa->ifa_addr == nullptr) continue;
    if (ifa->ifa_addr->sa_family == AF_INET) {
      sockaddr_in sin{};
      std::memcpy(&sin, ifa->ifa_addr, sizeof sin);
      // The socket structure holds network byte order, while address_v4 takes the number in host
      // order.
      out.emplace_back(ip::address_v4(ntohl(sin.sin_addr.s_addr)));
    } else if (ifa->ifa_addr->sa_family == AF_INET6) {
      sockaddr_in6 sin6{};
      std::memcpy(&sin6, ifa->ifa_addr, sizeof sin6);
      ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &sin6.sin6_addr, bytes.size());
      out.emplace_back(ip::address_v6(bytes, sin6.sin6_scope_id));
    }
  }
  ::freeifaddrs(head);
  return out;
}

std::vector<ip::address_v4> lan_addresses(bool lan) { return lan_addresses(lan, list_interfaces); }

std::vector<ip::address_v4> lan_addresses(bool lan, const InterfaceLister& list) {
  std::vector<ip::address_v4> out;
  if (lan) {
    // Private addresses sort before link-local ones, each group by its value;
    // the set also drops an address that several interfaces carry.
    std::set<std::pair<bool, std::uint32_t>> found;
    if (auto addresses = list()) {
      for (const auto& address : *addresses) {
        if (!address.is_v4()) continue;
        const auto v4 = address.to_v4();
        if (is_loopback_v4(v4)) continue;
        const bool link_local = is_link_local_v4(v4);
        if (is_private_v4(v4) || link_local) found.emplace(link_local, v4.to_uint());
      }
    }
    // The extra place is for the loopback address added last.
    out.reserve(found.size() + 1);
    for (const auto& [link_local, value] : found) out.emplace_back(value);
  }
  out.push_back(ip::address_v4::loopback());
  return out;
}

std::vector<std::string> preview_urls(const std::vector<ip::address_v4>& addresses, std::uint16_t port) {
  std::vector<std::string> urls;
  urls.reserve(addresses.size());
  for (const auto& address : addresses) {
    urls.push_back("http://" + address.to_string() + ":" + std::to_string(port) + "/");
  }
  return urls;
}

}  // namespace lumenkiln::preview
