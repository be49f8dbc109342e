#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "preview-core/content/folder_handle.hpp"
#include "preview-core/content/response.hpp"
#include "preview-core/network/connection_deadline.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/blocking_pool.hpp"

namespace lumenkiln::preview {

// A pipe that file pages pass through on their way to a socket, one per
// connection, opened when the connection first streams a body. It is empty
// whenever a response has been sent whole.
class SplicePipe {
 public:
  SplicePipe() = default;
  SplicePipe(const SplicePipe&) = delete;
  SplicePipe& operator=(const SplicePipe&) = delete;
  ~SplicePipe();

  // Opens the pipe if needed; false when the system has none to give (no
  // descriptors left), and the body is then sent with sendfile.
  bool open();
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  // What the pipe holds at most.
  std::size_t capacity() const { return capacity_; }

  std::size_t held = 0;  // bytes in the pipe

 private:
  enum class State { Unopened, Open, Failed };
  State state_ = State::Unopened;
  int ends_[2] = {-1, -1};
  std::size_t capacity_ = 0;
};

// Sends the rest of a file body from the file to the socket without a copy
// through user memory: splice moves page-cache pages into the connection's
// pipe in pieces of at most CHUNK_BYTES (so the file is still read 4096
// bytes at a time and never held whole), then the pipe's PIPE_BYTES go to
// the socket in one call, which is where the per-call cost of sending lies.
// Without a pipe, sendfile of at most CHUNK_BYTES per call on a corked
// socket does the same in more socket calls. No buffer is held per
// connection, however many connections stream or however slowly their
// clients read; the other connections of the thread get a turn every
// YIELD_FILLS pipe fills.
//
// Both read the file through the page cache on the calling thread. Data
// that is there costs no wait; data that is not would stop a runtime thread
// for a disk read (or for good on a dead network mount). So each piece of
// up to PIPE_BYTES (BATCH_BYTES for sendfile) is first checked with
// non-blocking one-byte reads of its first and last byte (preadv2 with
// RWF_NOWAIT, which also starts the kernel's read-ahead); when one would
// block, a job on the blocking pool reads the piece into the page cache and
// it is sent after that. A page evicted between the check and the send
// costs one short read on the connection's thread, which is accepted.
class FileBodySender {
 public:
  static constexpr std::size_t CHUNK_BYTES = FILE_CHUNK_BYTES;
  static constexpr std::size_t BATCH_CHUNKS = 64;
  static constexpr std::size_t BATCH_BYTES = CHUNK_BYTES * BATCH_CHUNKS;
  // What a connection's pipe is asked to hold.
  static constexpr std::size_t PIPE_BYTES = 64 * CHUNK_BYTES;
  static constexpr unsigned YIELD_FILLS = 4;

  FileBodySender(runtime::BlockingPool& pool, FileDescriptor file, std::uint64_t offset, std::uint64_t length);

  // Sends the `length` bytes from `offset` to the non-blocking `socket`,
  // waiting for room whenever it is full and moving `deadline` on with every
  // call that sends something. False when a send fails or the file ends
  // before the last byte. Abandoning the wait leaves a page-cache job on the
  // pool to finish by itself; it keeps the file open until then.
  runtime::Awaitable<bool> send_to(boost::asio::ip::tcp::socket& socket, ConnectionDeadline& deadline,
                                   SplicePipe& pipe);

 private:
  runtime::Awaitable<bool> splice_to(boost::asio::ip::tcp::socket& socket, ConnectionDeadline& deadline,
                                     SplicePipe& pipe);
  runtime::Awaitable<bool> sendfile_to(boost::asio::ip::tcp::socket& socket, ConnectionDeadline& deadline);
  bool cached(std::uint64_t offset, std::size_t size) const;
  runtime::Awaitable<void> load(std::uint64_t offset, std::size_t size);

  runtime::BlockingPool& pool_;
  std::shared_ptr<const FileDescriptor> file_;
  std::uint64_t offset_;
  std::uint64_t end_;
};

}  // namespace lumenkiln::preview
