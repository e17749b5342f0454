#pragma once
// Deflates a part on two threads, as parallel gzip does: the part's chunks are compressed two at
// a time, each on its own, primed with the last 32 KB before it and ended with a sync flush, so
// that the pieces join into one deflate stream of about the size a single compressor gives.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace brelix::xlsx {

//! How hard deflate looks for matches: a level (1 to 9), and optionally the level's search
//! limits replaced (zlib's deflateTune) when max_chain is not 0.
struct DeflateEffort {
  int level = 6;
  int good_length = 0, max_lazy = 0, nice_length = 0, max_chain = 0;
};

class ParallelDeflate {
 public:
  //! Deflates with that effort the chunks next gives: next replaces its argument with the next
  //! chunk and returns false after the last one. next's exceptions pass through Next.
  ParallelDeflate(std::function<bool(std::string& chunk)> next, DeflateEffort effort);
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  //! Replaces out with the next piece of the raw deflate stream; false when the stream is
  //! complete.
  bool Next(std::string& out);
  //! True once the stream is complete: then Crc and Size describe what it holds.
  bool Finished() const { return finished_; }
  std::uint32_t Crc() const { return crc_; }
  std::uint64_t Size() const { return size_; }

 private:
  class Lane;
  void Add(const std::string& piece, std::uint32_t crc, std::size_t size, std::string& out);

  std::function<bool(std::string&)> next_;
  std::unique_ptr<Lane> first_, second_;
  std::string a_, b_, before_;  // the chunks of a pair; the end of the chunk before a_
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  bool finished_ = false;
};

}  // namespace brelix::xlsx
