/*
 * Reads a byte range of a file in batches on the blocking pool, several at a time, and hands them
 * out in file order. The caller alternates read_ahead(), which queues reads, with next(), which
 * awaits the oldest. Buffers circulate from spare to in flight to current and back, so mappings
 * are reused.
 */
#include "preview-core/network/file_batch_reader.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace lumenkiln::preview {
namespace {

std::shared_ptr<char> map_buffer(std::size_t size) {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return std::shared_ptr<char>(static_cast<char*>(p), [size](char* q) { ::munmap(q, size); });
}

}  // namespace

FileBatchReader::FileBatchReader(const runtime::Executor& ex, runtime::BlockingPool& pool, FileDescriptor file,
                                 std::uint64_t offset, std::uint64_t length)
    : ex_(ex),
      pool_(pool),
      file_(std::make_shared<const FileDescriptor>(std::move(file))),
      next_offset_(offset),
      end_(offset + length) {}

void FileBatchReader::read_ahead() {
  while (in_flight_.size() < READ_AHEAD && next_offset_ < end_) {
    // With 4096-byte chunks, 600000 bytes become batches of 262144, 262144 and 75712.
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(BATCH_BYTES, end_ - next_offset_));
    Buffer buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
    } else {
      // Every batch but the last is full-sized, so one size fits all of them.
      buffer = map_buffer(size);
    }
    auto [sender, receiver] = runtime::oneshot_channel<bool>(ex_);
    const std::uint64_t offset = next_offset_;
    next_offset_ += size;
    // The job shares ownership of file and buffer, so both outlive a reader destroyed mid-read.
    boost::asio::post(pool_, [file = file_, buffer, offset, size, sender = std::move(sender)]() mutable {
      std::size_t done = 0;
      while (done < size) {
        const std::size_t want = std::min(CHUNK_BYTES, size - done);
        const ssize_t n = ::pread(file->get(), buffer.get() + done, want, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // A read error or early end of file leaves the batch short and reports false.
      sender.send(done == size);
    });
    in_flight_.push_back(Batch{std::move(buffer), size, std::move(receiver)});
  }
}

runtime::Awaitable<std::optional<boost::asio::const_buffer>> FileBatchReader::next() {
  // Recycling here ends the life of the previously returned bytes: the next read_ahead() may
  // overwrite them.
  if (current_) spare_.push_back(std::move(current_));
  // Nothing is queued here, so without a prior read_ahead() this looks like the end; a failed
  // batch also gives nullopt.
  if (in_flight_.empty()) co_return std::nullopt;
  auto complete = co_await in_flight_.front().done.receive();
  Batch batch = std::move(in_flight_.front());
  in_flight_.pop_front();
  if (!complete || !*complete) co_return std::nullopt;
  current_ = std::move(batch.buffer);
  co_return boost::asio::const_buffer(current_.get(), batch.size);
}

}  // namespace lumenkiln::preview
