#pragma once
// Runs a chunk producer on a thread of its own, a few chunks ahead of its reader: while libzip
// compresses one chunk of a big sheet, the next one is printed on the other core.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xlsx/zip_package.h"

namespace brelix::xlsx {

class ChunkPrefetch {
 public:
  //! The producer runs on the worker thread from the first Next on; it must not share mutable
  //! state with what the reader does meanwhile.
  explicit ChunkPrefetch(ChunkProducer producer, std::size_t depth = 2);
  //! Stops the producer after its present chunk and waits for it.
  ~ChunkPrefetch();
  ChunkPrefetch(const ChunkPrefetch&) = delete;
  ChunkPrefetch& operator=(const ChunkPrefetch&) = delete;

  //! Replaces out with the next chunk; false when the producer has finished and every chunk was
  //! taken. Rethrows the producer's exception in the order of its chunks.
  bool Next(std::string& out);

 private:
  void Produce();
  void Stop();

  ChunkProducer producer_;
  std::size_t depth_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> ready_;
  std::vector<std::string> spare_;  // buffers taken back from the reader, reused for their capacity
  std::exception_ptr error_;
  bool finished_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace brelix::xlsx
