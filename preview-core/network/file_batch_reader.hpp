#pragma once

#include <boost/asio/buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "preview-core/content/folder_handle.hpp"
#include "preview-core/content/response.hpp"
#include "runtime/async_runtime.hpp"
#include "runtime/oneshot.hpp"

namespace lumenkiln::preview {

// Reads a file body on the blocking pool in batches: each job makes up to
// BATCH_CHUNKS reads (pread) of at most CHUNK_BYTES into a buffer of its
// own. Up to READ_AHEAD batches are read while the connection writes the
// one before them, so the socket and the disk work at the same time and a
// batch costs one hop to the pool and one back. The buffers are mapped for
// the body and unmapped with it, so a large transfer gives its memory back
// to the system when it ends instead of leaving it in the allocator.
class FileBatchReader {
 public:
  static constexpr std::size_t CHUNK_BYTES = FILE_CHUNK_BYTES;
  static constexpr std::size_t BATCH_CHUNKS = 128;
  static constexpr std::size_t BATCH_BYTES = CHUNK_BYTES * BATCH_CHUNKS;
  static constexpr std::size_t READ_AHEAD = 2;

  FileBatchReader(const runtime::Executor& ex, runtime::BlockingPool& pool, FileDescriptor file,
                  std::uint64_t offset, std::uint64_t length);

  // Starts reading batches until READ_AHEAD are in flight or the whole body
  // has been asked for.
  void read_ahead();

  // The next batch of the body in order, or nothing when the file could not
  // deliver all of it (a read error, or a file that became shorter). Its
  // bytes stay valid until the next call. Abandoning the wait lets the jobs
  // finish on their own; they keep the file and their buffers alive.
  runtime::Awaitable<std::optional<boost::asio::const_buffer>> next();

 private:
  using Buffer = std::shared_ptr<char>;
  struct Batch {
    Buffer buffer;
    std::size_t size;
    runtime::OneshotReceiver<bool> done;
  };

  runtime::Executor ex_;
  runtime::BlockingPool& pool_;
  std::shared_ptr<const FileDescriptor> file_;
  std::uint64_t next_offset_;
  std::uint64_t end_;
  std::deque<Batch> in_flight_;
  Buffer current_;               // the batch handed out last, being written
  std::vector<Buffer> spare_;    // buffers free for the next batches
};

}  // namespace lumenkiln::preview
