/*
 * Runs the producer on a worker thread that the first Next starts, keeping at most depth chunks
 * queued ahead of the reader. Buffers circulate: Next returns the caller's old buffer through
 * spare_, and Produce refills it outside the lock and queues it in ready_. One mutex and condition
 * variable guard every shared field.
 */
#include "xlsx/chunk_prefetch.h"

#include <utility>

namespace brelix::xlsx {

ChunkPrefetch::ChunkPrefetch(ChunkProducer producer, std::size_t depth)
    : producer_(std::move(producer)), depth_(depth < 1 ? 1 : depth) {}

ChunkPrefetch::~ChunkPrefetch() { Stop(); }

void ChunkPrefetch::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool ChunkPrefetch::Next(std::string& out) {
  if (!worker_.joinable() && !finished_) worker_ = std::thread(&ChunkPrefetch::Produce, this);
  std::unique_lock lock(mutex_);
  out.clear();
  // The caller's previous chunk becomes a spare, so its capacity is reused.
  spare_.push_back(std::move(out));
  changed_.notify_all();
  changed_.wait(lock, [this] { return !ready_.empty() || finished_ || stopping_; });
  if (ready_.empty()) {
    // Reached only once ready_ is empty, so the error comes after every earlier chunk; exchange
    // makes it thrown once, and later calls return false.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    out.clear();
    return false;
  }
  out = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  return true;
}

void ChunkPrefetch::Produce() {
  for (;;) {
    std::string chunk;
    {
      const std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    bool more = false;
    std::exception_ptr error;
    try {
      // Runs without the lock, so the reader can take chunks meanwhile.
      more = producer_(chunk);
    } catch (...) {
      error = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ready_.size() < depth_ || stopping_; });
    if (stopping_) return;
    // Empty chunks are not queued, so Next never yields one.
    if (!chunk.empty()) ready_.push_back(std::move(chunk));
    if (error || !more) {
      error_ = error;
      finished_ = true;
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

}  // namespace brelix::xlsx
