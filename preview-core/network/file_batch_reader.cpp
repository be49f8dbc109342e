#include "preview-core/network/file_batch_reader.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <unistd.h>

namespace lumenkiln::preview {

FileBatchReader::FileBatchReader(const runtime::Executor& ex, boost::asio::thread_pool& pool, FileDescriptor file,
                                 std::uint64_t offset, std::uint64_t length)
    : ex_(ex),
      pool_(pool),
      shared_(std::make_shared<Shared>()),
      next_offset_(offset),
      end_(offset + length) {
  shared_->file = std::move(file);
}

void FileBatchReader::start() {
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(BATCH_BYTES, end_ - next_offset_));
  const std::size_t index = next_buffer_;
  next_buffer_ ^= 1U;
  if (shared_->capacity[index] < size) {
    shared_->buffers[index] = std::make_unique_for_overwrite<char[]>(size);
    shared_->capacity[index] = size;
  }
  auto [sender, receiver] = runtime::oneshot_channel<bool>(ex_);
  pending_.emplace(std::move(receiver));
  pending_buffer_ = index;
  pending_size_ = size;
  const std::uint64_t offset = next_offset_;
  next_offset_ += size;

  boost::asio::post(pool_, [shared = shared_, index, offset, size, sender = std::move(sender)]() mutable {
    char* out = shared->buffers[index].get();
    std::size_t done = 0;
    while (done < size) {
      const std::size_t want = std::min(CHUNK_BYTES, size - done);
      const ssize_t n = ::pread(shared->file.get(), out + done, want, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    sender.send(done == size);
  });
}

runtime::Awaitable<std::optional<boost::asio::const_buffer>> FileBatchReader::wait() {
  auto complete = co_await pending_->receive();
  pending_.reset();
  if (!complete || !*complete) co_return std::nullopt;
  co_return boost::asio::const_buffer(shared_->buffers[pending_buffer_].get(), pending_size_);
}

}  // namespace lumenkiln::preview
