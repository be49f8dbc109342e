#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "preview-core/content/folder_handle.hpp"
#include "preview-core/content/response.hpp"
#include "preview-core/network/connection_deadline.hpp"
#include "runtime/async_runtime.hpp"

namespace lumenkiln::preview {

// Sends a file body from the file straight to the socket with sendfile, at
// most CHUNK_BYTES per call: the file is still read in pieces of at most
// 4096 bytes and never held whole, no byte is copied through user memory and
// no buffer is held per connection, however many connections stream at once
// or however slowly their clients read. Up to BATCH_CHUNKS calls go out per
// wake-up; then the connection lets the others of its thread go first.
//
// sendfile reads the file through the page cache on the calling thread.
// Data that is there costs no wait; data that is not would stop a runtime
// thread for a disk read (or for good on a dead network mount). So each
// batch is first checked with non-blocking one-byte reads of its first and
// last byte (preadv2 with RWF_NOWAIT, which also starts the kernel's
// read-ahead); when one would block, a job on the blocking pool reads the
// batch into the page cache and the batch is sent after it. A page evicted
// between the check and the send costs one short read on the connection's
// thread, which is accepted.
class FileBatchReader {
 public:
  static constexpr std::size_t CHUNK_BYTES = FILE_CHUNK_BYTES;
  static constexpr std::size_t BATCH_CHUNKS = 64;
  static constexpr std::size_t BATCH_BYTES = CHUNK_BYTES * BATCH_CHUNKS;

  FileBatchReader(boost::asio::thread_pool& pool, FileDescriptor file, std::uint64_t offset, std::uint64_t length);

  // Sends the `length` bytes from `offset` to the non-blocking `socket`,
  // waiting for room whenever it is full and moving `deadline` on with every
  // call that sends something. False when a send fails or the file ends
  // before the last byte. Abandoning the wait leaves a page-cache job on the
  // pool to finish by itself; it keeps the file open until then.
  runtime::Awaitable<bool> send_to(boost::asio::ip::tcp::socket& socket, ConnectionDeadline& deadline);

 private:
  bool cached(std::uint64_t offset, std::size_t size) const;
  runtime::Awaitable<void> load(std::uint64_t offset, std::size_t size);

  boost::asio::thread_pool& pool_;
  std::shared_ptr<const FileDescriptor> file_;
  std::uint64_t offset_;
  std::uint64_t end_;
};

}  // namespace lumenkiln::preview
