#include "updater/tests/https_test_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <thread>

namespace lumenkiln::updater::testing {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Stream = ssl::stream<tcp::socket>;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string head_of(const ScriptedResponse& r) {
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " Scripted\r\n";
  for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
  switch (r.framing) {
    case ScriptedResponse::Framing::ContentLength:
      head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
      break;
    case ScriptedResponse::Framing::Chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case ScriptedResponse::Framing::CloseDelimited:
      head += "Connection: close\r\n";
      break;
    case ScriptedResponse::Framing::AsGiven:
      break;
  }
  return head + "\r\n";
}

std::string chunked(std::string_view body) {
  std::string out;
  constexpr std::size_t kChunkSize = 4096;
  for (std::size_t at = 0; at < body.size(); at += kChunkSize) {
    auto part = body.substr(at, kChunkSize);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size;
    out += part;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace

ScriptedResponse redirect_response(unsigned status, std::string location) {
  ScriptedResponse r;
  r.status = status;
  r.headers.emplace_back("Location", std::move(location));
  r.body = "moved";
  return r;
}

struct HttpsTestServer::Impl {
  ssl::context tls{ssl::context::tls_server};
  asio::io_context io;
  tcp::acceptor acceptor{io};
  unsigned short port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  std::map<std::string, ScriptedResponse> routes;
  std::vector<RecordedRequest> log;

  ScriptedResponse answer_for(const http::request<http::empty_body>& req) {
    RecordedRequest rec;
    rec.method = std::string(req.method_string());
    rec.target = std::string(req.target());
    for (const auto& field : req) rec.headers[lower(field.name_string())] = std::string(field.value());
    std::lock_guard lock(mutex);
    log.push_back(rec);
    if (auto it = routes.find(rec.target); it != routes.end()) return it->second;
    ScriptedResponse missing;
    missing.status = 404;
    missing.body = "not found";
    return missing;
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    Stream stream(std::move(socket), tls);
    auto [hs] = co_await stream.async_handshake(ssl::stream_base::server, kNoThrow);
    if (hs) co_return;
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::empty_body> req;
      auto [rd, n] = co_await http::async_read(stream, buffer, req, kNoThrow);
      if (rd) co_return;
      ScriptedResponse r = answer_for(req);
      if (r.delay.count() > 0) {
        asio::steady_timer timer(io, r.delay);
        co_await timer.async_wait(kNoThrow);
      }
      std::string out = head_of(r);
      const std::size_t head_size = out.size();
      std::string_view body = r.body;
      if (r.cut_after) body = body.substr(0, *r.cut_after);
      out += r.framing == ScriptedResponse::Framing::Chunked && !r.cut_after ? chunked(body) : std::string(body);
      std::string_view rest = out;
      if (r.pause) {
        auto first = rest.substr(0, std::min(rest.size(), head_size + r.pause_after));
        auto [wr, w] = co_await asio::async_write(stream, asio::buffer(first), kNoThrow);
        if (wr) co_return;
        r.pause();
        rest.remove_prefix(first.size());
      }
      auto [wr, w] = co_await asio::async_write(stream, asio::buffer(rest), kNoThrow);
      if (wr) co_return;
      if (r.cut_after) {
        boost::system::error_code ignored;
        stream.next_layer().close(ignored);
        co_return;
      }
      if (r.framing == ScriptedResponse::Framing::CloseDelimited || !req.keep_alive()) {
        co_await stream.async_shutdown(kNoThrow);
        co_return;
      }
    }
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      // Without it each small answer can wait out a delayed acknowledgement.
      socket.set_option(tcp::no_delay(true), ec);
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

HttpsTestServer::HttpsTestServer(const TestCertificate& certificate) : impl_(std::make_unique<Impl>()) {
  impl_->tls.use_certificate_chain(asio::buffer(certificate.cert_pem));
  impl_->tls.use_private_key(asio::buffer(certificate.key_pem), ssl::context::pem);
  tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(local.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(local);
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

HttpsTestServer::~HttpsTestServer() {
  impl_->io.stop();
  impl_->thread.join();
}

unsigned short HttpsTestServer::port() const { return impl_->port; }

std::string HttpsTestServer::connect_to(std::string_view host) const {
  return std::string(host) + ":443:127.0.0.1:" + std::to_string(port());
}

void HttpsTestServer::respond(std::string target, ScriptedResponse response) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes.insert_or_assign(std::move(target), std::move(response));
}

std::vector<RecordedRequest> HttpsTestServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

}  // namespace lumenkiln::updater::testing
