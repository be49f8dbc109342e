/*
 * Checks the address rules of a preview: which peers are admitted, which of the machine's
 * addresses are offered, and how these become URLs. Most cases feed fixed interface lists through
 * an injected lister, so the results do not depend on the machine. One test asks the real system
 * and therefore expects no more than the loopback address. Addresses are compared as text, which
 * keeps the tables and the failure output readable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "preview-core/network/address_class.hpp"
#include "preview-core/network/lan_addresses.hpp"

namespace lumenkiln::preview {
namespace {

namespace ip = boost::asio::ip;

std::vector<std::string> texts(const std::vector<ip::address_v4>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.to_string());
  return out;
}

// Keeps the given order and any duplicates, as sorting and removing repeats is the job of the code
// under test. The lister owns a copy of the texts, and a malformed one throws when the lister is
// called, not here.
InterfaceLister fake_interfaces(std::vector<std::string> addresses) {
  return [addresses] {
    std::vector<ip::address> out;
    for (const auto& a : addresses) out.push_back(ip::make_address(a));
    return InterfaceList(out);
  };
}

TEST(PeerAdmissionTest, AdmitsByScopeAndRange) {
  struct Case {
    const char* peer;
    bool local_admits;
    bool lan_admits;
  };
  const Case cases[] = {
      {"127.0.0.1", true, true},
      {"127.0.0.2", true, true},
      {"127.255.255.254", true, true},
      {"10.1.2.3", false, true},
      {"172.16.0.0", false, true},
      {"172.31.0.1", false, true},
      {"172.31.255.255", false, true},
      {"192.168.0.9", false, true},
      {"169.254.1.1", false, true},
      {"172.15.255.255", false, false},  // just below 172.16/12
      {"172.32.0.1", false, false},      // just above it
      {"100.64.0.1", false, false},      // shared address space is not private
      {"8.8.8.8", false, false},
      {"192.169.0.1", false, false},
      {"169.253.1.1", false, false},
      {"0.0.0.0", false, false},
      {"224.0.0.1", false, false},
      {"::1", false, false},  // IPv6 is never admitted, loopback included
      {"fe80::1", false, false},
      {"::ffff:127.0.0.1", false, false},
  };
  for (const auto& c : cases) {
    const auto peer = ip::make_address(c.peer);
    EXPECT_EQ(peer_admitted(peer, false), c.local_admits) << c.peer;
    EXPECT_EQ(peer_admitted(peer, true), c.lan_admits) << c.peer;
  }
}

TEST(LanAddressesTest, OrdersPrivateThenLinkLocalThenLoopback) {
  struct Case {
    const char* name;
    std::vector<std::string> interfaces;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"mixed",
       {"192.168.1.20", "10.0.0.5", "169.254.3.4", "172.20.0.1", "100.64.1.1", "8.8.8.8", "127.0.0.1", "fe80::1"},
       {"10.0.0.5", "172.20.0.1", "192.168.1.20", "169.254.3.4", "127.0.0.1"}},
      {"duplicate on two interfaces", {"192.168.1.20", "10.0.0.5", "192.168.1.20"},
       {"10.0.0.5", "192.168.1.20", "127.0.0.1"}},
      // Ordered as numbers, not as text: 10.0.0.9 before 10.0.0.10.
      {"numeric order", {"10.0.0.10", "169.254.0.2", "10.0.0.9", "169.254.0.10"},
       {"10.0.0.9", "10.0.0.10", "169.254.0.2", "169.254.0.10", "127.0.0.1"}},
      {"loopback interfaces are not repeated", {"127.0.0.1", "127.0.1.1"}, {"127.0.0.1"}},
      {"only public and IPv6", {"8.8.8.8", "::1", "2001:db8::1"}, {"127.0.0.1"}},
      {"no interfaces", {}, {"127.0.0.1"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts(lan_addresses(true, fake_interfaces(c.interfaces))), c.expected) << c.name;
  }
}

// An empty optional means that the enumeration failed, unlike the "no interfaces" case above,
// where it succeeded with an empty list. Callers get the same answer for both.
TEST(LanAddressesTest, FailedEnumerationGivesLoopbackOnly) {
  EXPECT_EQ(texts(lan_addresses(true, [] { return InterfaceList(); })), std::vector<std::string>{"127.0.0.1"});
}

// The counter is needed besides the result: a lister that was called and then ignored would give
// the same addresses but would still have cost a blocking call.
TEST(LanAddressesTest, LocalScopeDoesNotEnumerate) {
  int calls = 0;
  const auto counted = [&calls] {
    ++calls;
    return InterfaceList(std::vector<ip::address>{ip::make_address("10.0.0.5")});
  };
  EXPECT_EQ(texts(lan_addresses(false, counted)), std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(calls, 0);
}

// Needs a machine whose loopback interface is up with 127.0.0.1. Other addresses vary between
// machines, so the last check looks at just the final entry.
TEST(LanAddressesTest, SystemEnumerationSeesTheLoopbackInterface) {
  const auto interfaces = list_interfaces();
  ASSERT_TRUE(interfaces.has_value());
  bool loopback = false;
  for (const auto& a : *interfaces) loopback = loopback || a == ip::make_address("127.0.0.1");
  EXPECT_TRUE(loopback);
  EXPECT_EQ(lan_addresses(true).back(), ip::address_v4::loopback());
}

TEST(PreviewUrlsTest, OneUrlPerAddressInOrder) {
  EXPECT_EQ(preview_urls({ip::make_address_v4("192.168.1.20"), ip::make_address_v4("127.0.0.1")}, 8080),
            (std::vector<std::string>{"http://192.168.1.20:8080/", "http://127.0.0.1:8080/"}));
  EXPECT_EQ(preview_urls({ip::make_address_v4("10.0.0.1")}, 1), std::vector<std::string>{"http://10.0.0.1:1/"});
  // No addresses give no URLs; the loopback fallback belongs to lan_addresses, not to this
  // function.
  EXPECT_TRUE(preview_urls({}, 80).empty());
}

}  // namespace
}  // namespace lumenkiln::preview
