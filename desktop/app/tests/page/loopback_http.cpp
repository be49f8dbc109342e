/*
 * A small blocking HTTP client for asking a preview on this machine for a page, or whether its
 * port still accepts connections. Both public functions connect through the same helper, which
 * turns a failed connection into -1; one reports that as no result, the other as true.
 */
#include "loopback_http.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/url/parse.hpp>

#include <stdexcept>

namespace lumenkiln::app::page_testing {
namespace {

// A connected socket to host:port, or -1 when the connection is refused.
int connect_loopback(in_addr host, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  // A preview that stops answering fails the test instead of hanging it.
  timeval limit{5, 0};
  // The limit holds for each recv, not for the whole exchange. A recv that runs into it returns
  // -1, which ends the read loop in loopback_get.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr = host;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<HttpResult> loopback_get(std::string_view text) {
  auto url = boost::urls::parse_absolute_uri(text);
  // The host must be written as an IPv4 address, so the name localhost is turned down too. The
  // first byte 127 admits the whole loopback block, such as 127.0.0.2.
  if (!url || url->scheme() != "http" || url->host_type() != boost::urls::host_type::ipv4 ||
      url->host_ipv4_address().to_bytes()[0] != 127 || !url->has_port()) {
    throw std::invalid_argument("not an http URL on a loopback address with a port: " + std::string(text));
  }
  in_addr host{};
  host.s_addr = htonl(url->host_ipv4_address().to_uint());
  const int fd = connect_loopback(host, url->port_number());
  if (fd < 0) return std::nullopt;
  // A URL that ends at the port has an empty target, but the request line needs at least a slash.
  const std::string target = url->encoded_target().empty() ? "/" : std::string(url->encoded_target());
  // Connection: close has the server end the connection after its answer, so the loop below can
  // read to the end without interpreting Content-Length.
  const std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + std::string(url->encoded_host_and_port()) +
                              "\r\nConnection: close\r\n\r\n";
  // MSG_NOSIGNAL turns a connection closed by the peer into an error instead of a SIGPIPE that
  // would kill the test program.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) response.append(buf, static_cast<std::size_t>(n));
  close(fd);
  const auto head_end = response.find("\r\n\r\n");
  if (!response.starts_with("HTTP/1.1 ") || head_end == std::string::npos) {
    throw std::runtime_error("not an HTTP/1.1 response: " + response.substr(0, 200));
  }
  // "HTTP/1.1 " is 9 characters long, so the status code is at 9 to 11. The body starts after the
  // four characters of the blank line and is returned as received, without undoing any transfer
  // encoding.
  return HttpResult{static_cast<unsigned>(std::stoul(response.substr(9, 3))), response.substr(head_end + 4)};
}

bool port_refuses(std::uint16_t port) {
  in_addr host{};
  host.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = connect_loopback(host, port);
  if (fd < 0) return true;
  close(fd);
  return false;
}

}  // namespace lumenkiln::app::page_testing
