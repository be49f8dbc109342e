/*
 * Feeds arbitrary ports and Host lists to host_allowed, once with its last argument false and once
 * true, and checks that whatever it accepts has a narrow form. Accepted values are taken apart
 * again here, without the help of the function under test.
 */
#include <boost/beast/http/fields.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "preview-core/content/fuzz/fuzz_check.hpp"
#include "preview-core/content/host_allowed.hpp"

using namespace lumenkiln::preview;
namespace http = boost::beast::http;

// Input: two bytes of port, then Host values separated by newlines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The low byte comes first: 0x90 0x1F gives 0x1F90, port 8080.
  const auto port = static_cast<std::uint16_t>(data[0] | (data[1] << 8));
  std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);

  http::fields headers;
  std::size_t count = 0;
  std::string first;
  while (true) {
    const std::size_t nl = rest.find('\n');
    // Without a further newline, npos makes substr take the whole rest, so a two-byte input still
    // adds one empty Host.
    const std::string_view value = rest.substr(0, nl);
    // insert keeps earlier fields of the same name, where set would replace them, so repeated Host
    // headers reach the check.
    headers.insert(http::field::host, value);
    if (count++ == 0) first = headers[http::field::host];
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }

  const bool local = host_allowed(headers, port, false);
  const bool lan = host_allowed(headers, port, true);
  // The local network admits everything this computer does.
  FUZZ_CHECK(!local || lan);
  if (!lan) return 0;

  FUZZ_CHECK(count == 1);
  // Splitting at the last colon leaves any earlier one in host, where the character check below
  // fails.
  const std::size_t colon = first.rfind(':');
  FUZZ_CHECK(colon != std::string::npos);
  const std::string host = first.substr(0, colon);
  const std::string port_text = first.substr(colon + 1);
  FUZZ_CHECK(!port_text.empty() && port_text.find_first_not_of("0123456789") == std::string::npos);
  FUZZ_CHECK(std::stoul(port_text) == port);
  FUZZ_CHECK(host.find_first_not_of("0123456789.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
             std::string::npos);
  if (local) {
    std::string lower = host;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    FUZZ_CHECK(lower == "localhost" || host.starts_with("127."));
  } else {
    FUZZ_CHECK(host.starts_with("10.") || host.starts_with("172.") || host.starts_with("192.168.") ||
               host.starts_with("169.254."));
  }
  return 0;
}
