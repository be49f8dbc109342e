/*
 * Sorts IPv4 addresses by their leading octets and bases the decision to admit a peer on those
 * tests.
 */
#include "preview-core/network/address_class.hpp"

namespace lumenkiln::preview {

bool is_loopback_v4(const boost::asio::ip::address_v4& address) { return address.to_bytes()[0] == 127; }

bool is_private_v4(const boost::asio::ip::address_v4& address) {
  const auto b = address.to_bytes();
  // The shift keeps the upper four bits of the second octet: 16 through 31 give 1 and match, while
  // 32 gives 2.
  return b[0] == 10 || (b[0] == 172 && (b[1] >> 4) == 1) || (b[0] == 192 && b[1] == 168);
}

bool is_link_local_v4(const boost::asio::ip::address_v4& address) {
  const auto b = address.to_bytes();
  return b[0] == 169 && b[1] == 254;
}

bool peer_admitted(const boost::asio::ip::address& peer, bool lan) {
  if (!peer.is_v4()) return false;
  const auto v4 = peer.to_v4();
  if (is_loopback_v4(v4)) return true;
  return lan && (is_private_v4(v4) || is_link_local_v4(v4));
}

}  // namespace lumenkiln::preview
