#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "preview-core/content/folder_handle.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/oneshot.hpp"

namespace lumenkiln::preview {

// Reads a file body on the blocking pool, one batch per job: up to
// BATCH_CHUNKS reads (pread) of at most CHUNK_BYTES each, into one of two
// buffers. The connection writes one batch while the next is read into the
// other buffer, so the socket and the disk work at the same time and a batch
// costs one hop to the pool and one back.
class FileBatchReader {
 public:
  static constexpr std::size_t CHUNK_BYTES = 4096;
  static constexpr std::size_t BATCH_CHUNKS = 32;
  static constexpr std::size_t BATCH_BYTES = CHUNK_BYTES * BATCH_CHUNKS;

  FileBatchReader(const runtime::Executor& ex, boost::asio::thread_pool& pool, FileDescriptor file,
                  std::uint64_t offset, std::uint64_t length);

  // True while some of the body has not been asked for yet.
  bool more() const { return next_offset_ < end_; }

  // Starts reading the next batch. One batch is in flight at a time: call
  // wait() before starting another.
  void start();

  // The batch started last, or nothing when the file could not deliver all
  // of it (a read error, or a file that became shorter). The bytes stay valid
  // until the batch after the next one is started. Abandoning the wait lets
  // the job finish on its own; it keeps the file and buffers alive until then.
  runtime::Awaitable<std::optional<boost::asio::const_buffer>> wait();

 private:
  struct Shared {
    FileDescriptor file;
    std::array<std::unique_ptr<char[]>, 2> buffers;
    std::array<std::size_t, 2> capacity{0, 0};
  };

  runtime::Executor ex_;
  boost::asio::thread_pool& pool_;
  std::shared_ptr<Shared> shared_;
  std::uint64_t next_offset_;
  std::uint64_t end_;
  std::size_t next_buffer_ = 0;
  std::size_t pending_buffer_ = 0;
  std::size_t pending_size_ = 0;
  std::optional<runtime::OneshotReceiver<bool>> pending_;
};

}  // namespace lumenkiln::preview
