#include "dump/output.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/error.h"
#include "platform/memory.h"

namespace {

// Enough for a megabyte to gather and the largest record that usually
// follows it; a larger request grows the buffer.
constexpr std::size_t kCapacity = (std::size_t{1} << 20) + (std::size_t{1} << 16);

}  // namespace

// Writes the blocks it is given to the stream on a thread of its own, one at
// a time, so that the next block is filled while the last is being written.
class Output::Writer {
 public:
  explicit Writer(std::FILE* stream) : stream_(stream), thread_([this] { work(); }) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Starts writing block, which must stay as it is until wait() returns.
  void write(std::string_view block) {
    {
      const std::lock_guard lock(mutex_);
      block_ = block;
    }
    changed_.notify_all();
  }
  // Waits until the block given last is written; false once any block could
  // not be, with the cause of the first such write as this thread's stream
  // error, as a write of this thread would have left it.
  bool wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return block_.empty(); });
    if (failed_) platform::setStreamError(cause_);
    return !failed_;
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !block_.empty(); });
      if (block_.empty()) return;
      const std::string_view block = block_;
      lock.unlock();
      const bool written = std::fwrite(block.data(), 1, block.size(), stream_) == block.size();
      const platform::SysError cause = platform::lastStreamError();
      lock.lock();
      if (!written && !failed_) {
        failed_ = true;
        cause_ = cause;
      }
      block_ = {};
      changed_.notify_all();
    }
  }

  std::FILE* stream_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view block_;  // being written; empty when the writer is idle
  bool stopping_ = false;
  bool failed_ = false;
  platform::SysError cause_;
  std::thread thread_;  // started last, once the rest is made
};

Output::Output(std::FILE* stream) : stream_(stream) {
  makeRoom(0);
  try {
    spare_ = platform::uninitializedArray<char>(kCapacity);
    spareCapacity_ = kCapacity;
    writer_ = std::make_unique<Writer>(stream);
  } catch (const std::exception&) {
    // No thread or memory for one more piece: each piece is written here,
    // before the next is filled.
    spare_.reset();
    spareCapacity_ = 0;
  }
}

Output::Output(std::string& text) : collected_(&text) { makeRoom(0); }

Output::~Output() { flush(); }

void Output::append(std::string_view text) {
  char* at = room(text.size());
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  end_ = at + text.size();
}

bool Output::flush() {
  handOver();
  if (writer_ != nullptr && !writer_->wait()) failed_ = true;
  if (stream_ != nullptr && !failed_ && (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)) failed_ = true;
  return !failed_;
}

void Output::handOver() {
  const auto size = static_cast<std::size_t>(end_ - begin_);
  if (size != 0 && !failed_) {
    if (collected_ != nullptr) {
      collected_->append(begin_, size);
    } else if (writer_ == nullptr) {
      failed_ = std::fwrite(begin_, 1, size, stream_) != size;
    } else if (!writer_->wait()) {
      failed_ = true;
    } else {
      // The block written last is done with: it is filled next while this
      // one is written.
      writer_->write({begin_, size});
      std::swap(buffer_, spare_);
      std::swap(capacity_, spareCapacity_);
    }
  }
  begin_ = end_ = buffer_.get();
  limit_ = begin_ + capacity_;
}

void Output::makeRoom(std::size_t n) {
  if (buffer_ != nullptr) handOver();
  if (buffer_ != nullptr && capacity_ >= n) return;
  capacity_ = std::max(kCapacity, n);
  buffer_ = platform::uninitializedArray<char>(capacity_);
  begin_ = end_ = buffer_.get();
  limit_ = begin_ + capacity_;
}
