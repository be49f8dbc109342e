#include "preview-core/network/file_body_sender.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include "runtime/blocking.hpp"

namespace lumenkiln::preview {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// splice and sendfile have no MSG_NOSIGNAL: a client that went away would
// raise SIGPIPE and end the process. Unless the program handles the signal
// itself, it is ignored, and the send fails with EPIPE like every other
// write here.
void ignore_broken_pipes() {
  static const bool done = [] {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      ::signal(SIGPIPE, SIG_IGN);
    }
    return true;
  }();
  (void)done;
}

// Holds the socket's partial packets back while it lives.
class Cork {
 public:
  explicit Cork(int socket) : socket_(socket) { set(1); }
  ~Cork() { set(0); }
  Cork(const Cork&) = delete;
  Cork& operator=(const Cork&) = delete;

 private:
  void set(int on) const { ::setsockopt(socket_, IPPROTO_TCP, TCP_CORK, &on, sizeof on); }
  int socket_;
};

}  // namespace

FileBodySender::FileBodySender(runtime::BlockingPool& pool, FileDescriptor file, std::uint64_t offset,
                                 std::uint64_t length)
    : pool_(pool),
      file_(std::make_shared<const FileDescriptor>(std::move(file))),
      offset_(offset),
      end_(offset + length) {
  ignore_broken_pipes();
}

bool FileBodySender::cached(std::uint64_t offset, std::size_t size) const {
  char byte;
  iovec one{&byte, 1};
  const std::uint64_t last = offset + size - 1;
  for (const std::uint64_t at : {offset, last}) {
    // A read that would block, or a file system that cannot tell: the pool reads.
    if (::preadv2(file_->get(), &one, 1, static_cast<off_t>(at), RWF_NOWAIT) < 0) return false;
    if (last - offset < CHUNK_BYTES) break;
  }
  return true;
}

runtime::Awaitable<void> FileBodySender::load(std::uint64_t offset, std::size_t size) {
  // Reading the batch once brings it into the page cache; the bytes go to a
  // buffer of the pool thread and are dropped. Errors and the end of the
  // file are left for the send to meet.
  auto job = [file = file_, offset, size] {
    thread_local char sink[CHUNK_BYTES];
    std::size_t done = 0;
    while (done < size) {
      const std::size_t want = std::min(CHUNK_BYTES, size - done);
      const ssize_t n = ::pread(file->get(), sink, want, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  };
  co_await runtime::run_blocking(pool_, job);
}

runtime::Awaitable<bool> FileBodySender::send_to(tcp::socket& socket, ConnectionDeadline& deadline,
                                                 SplicePipe& pipe) {
  if (pipe.open()) co_return co_await splice_to(socket, deadline, pipe);
  co_return co_await sendfile_to(socket, deadline);
}

runtime::Awaitable<bool> FileBodySender::splice_to(tcp::socket& socket, ConnectionDeadline& deadline,
                                                   SplicePipe& pipe) {
  const int out = socket.native_handle();
  const int in = file_->get();
  // The pipe holds references to page-cache pages, not copies: up to
  // PIPE_BYTES go in from the file in pieces of CHUNK_BYTES, then out to the
  // socket in one call, so the socket's work is paid once per fill.
  std::uint64_t read_to = offset_;  // the file's bytes before this are in the pipe or sent
  unsigned fills = 0;
  while (offset_ < end_) {
    if (pipe.held == 0 && read_to < end_) {
      const auto fill = static_cast<std::size_t>(std::min<std::uint64_t>(pipe.capacity(), end_ - read_to));
      if (!cached(read_to, fill)) co_await load(read_to, fill);
      const std::uint64_t fill_end = read_to + fill;
      while (read_to < fill_end) {
        auto position = static_cast<loff_t>(read_to);
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_BYTES, fill_end - read_to));
        const ssize_t n = ::splice(in, &position, pipe.write_end(), nullptr, want, SPLICE_F_NONBLOCK);
        if (n > 0) {
          read_to += static_cast<std::uint64_t>(n);
          pipe.held += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && pipe.held > 0) break;  // the pipe is full
        // The end of the file before the announced length, or a read error;
        // what is in the pipe goes out first when there is some.
        if (pipe.held == 0) co_return false;
        break;
      }
      ++fills;
    }
    const bool more = read_to < end_;
    const ssize_t n =
        ::splice(pipe.read_end(), nullptr, out, nullptr, pipe.held, SPLICE_F_NONBLOCK | (more ? SPLICE_F_MORE : 0));
    if (n > 0) {
      pipe.held -= static_cast<std::size_t>(n);
      offset_ += static_cast<std::uint64_t>(n);
      deadline.progressed();
      if (pipe.held == 0 && read_to == offset_ && read_to < end_ && fills % YIELD_FILLS == 0) {
        // Other connections of this thread go first now and then.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno != EAGAIN) co_return false;
    auto [ec] = co_await socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return false;
  }
  co_return true;
}

runtime::Awaitable<bool> FileBodySender::sendfile_to(tcp::socket& socket, ConnectionDeadline& deadline) {
  const int out = socket.native_handle();
  const int in = file_->get();
  // Corked, the 4096-byte pieces fill whole packets instead of each going
  // out as one (the socket has no Nagle delay); uncorking sends the rest.
  Cork cork(out);
  while (offset_ < end_) {
    const auto batch = static_cast<std::size_t>(std::min<std::uint64_t>(BATCH_BYTES, end_ - offset_));
    if (!cached(offset_, batch)) co_await load(offset_, batch);
    const std::uint64_t batch_end = offset_ + batch;
    while (offset_ < batch_end) {
      auto position = static_cast<off_t>(offset_);
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_BYTES, batch_end - offset_));
      const ssize_t n = ::sendfile(out, in, &position, want);
      if (n > 0) {
        offset_ += static_cast<std::uint64_t>(n);
        deadline.progressed();
        continue;
      }
      if (n == 0) co_return false;  // the file ended before the announced length
      if (errno == EINTR) continue;
      if (errno != EAGAIN) co_return false;
      auto [ec] = co_await socket.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return false;
    }
    if (offset_ < end_) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
  co_return true;
}

SplicePipe::~SplicePipe() {
  if (state_ == State::Open) {
    ::close(ends_[0]);
    ::close(ends_[1]);
  }
}

bool SplicePipe::open() {
  if (state_ != State::Unopened) return state_ == State::Open;
  if (::pipe2(ends_, O_CLOEXEC | O_NONBLOCK) != 0) {
    state_ = State::Failed;
    return false;
  }
  state_ = State::Open;
  // A larger pipe takes more pieces per call to the socket. It holds page
  // references, not copies; the system may give less than asked.
  ::fcntl(ends_[1], F_SETPIPE_SZ, static_cast<int>(FileBodySender::PIPE_BYTES));
  const int size = ::fcntl(ends_[1], F_GETPIPE_SZ);
  capacity_ = size > 0 ? static_cast<std::size_t>(size) : FileBodySender::CHUNK_BYTES;
  return true;
}

}  // namespace lumenkiln::preview
