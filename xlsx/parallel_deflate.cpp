/*
 * Compresses a part into one raw deflate stream by giving its chunks, two at a time, to two Lane
 * compressors. The second chunk of a pair is deflated on another thread, primed with the first,
 * while the first is deflated here, primed with the end of the chunk before it. Every piece ends
 * with a sync flush, so Next can join the pieces byte for byte. Next also folds each chunk's
 * CRC-32 and length into running totals and keeps up to 32 KB of the last chunk for the next pair.
 * An empty final block with fixed codes closes the stream.
 */
#include "xlsx/parallel_deflate.h"

#include <zlib.h>

#include <future>
#include <string_view>
#include <utility>

#include "xlsx/errors.h"

namespace brelix::xlsx {

namespace {

// Deflate's window: the dictionary a chunk is primed with.
constexpr std::size_t kWindow = 32 * 1024;
// A final, empty block with fixed codes: ends a stream whose last chunk was sync-flushed.
constexpr std::string_view kFinalBlock{"\x03\x00", 2};

}  // namespace

// One compressor, reset for every chunk it takes; its output buffer is kept for the next one.
class ParallelDeflate::Lane {
 public:
  explicit Lane(const DeflateEffort& effort) : effort_(effort) {
    // Negative window bits ask for raw deflate, with no zlib header or trailer, so the pieces can
    // be joined directly.
    if (deflateInit2(&z_, effort.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EXlsxError("Cannot start the compression of a part");
  }
  ~Lane() { deflateEnd(&z_); }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  //! The chunk deflated and sync-flushed, as it continues after dictionary.
  const std::string& Compress(std::string_view dictionary, std::string_view chunk) {
    // This is the CRC of the uncompressed chunk, started from 0, so that Add can combine it with
    // the running CRC.
    crc_ = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size()));
    if (dictionary.size() > kWindow) dictionary.remove_prefix(dictionary.size() - kWindow);
    // A reset brings back the level's own limits.
    if (deflateReset(&z_) != Z_OK ||
        (effort_.max_chain != 0 && deflateTune(&z_, effort_.good_length, effort_.max_lazy, effort_.nice_length,
                                               effort_.max_chain) != Z_OK) ||
        (!dictionary.empty() && deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary.data()),
                                                     static_cast<uInt>(dictionary.size())) != Z_OK))
      Fail();
    // If the bound plus 16 bytes of slack is too small, the loop below doubles the buffer.
    out_.resize(deflateBound(&z_, static_cast<uLong>(chunk.size())) + 16);
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    z_.avail_in = static_cast<uInt>(chunk.size());
    std::size_t done = 0;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(out_.data() + done);
      z_.avail_out = static_cast<uInt>(out_.size() - done);
      // A sync flush ends the output on a byte boundary without a final block, so the next piece
      // can follow it directly.
      const int status = deflate(&z_, Z_SYNC_FLUSH);
      // Z_BUF_ERROR only means no progress was possible with the space given, so it is not treated
      // as a failure.
      if (status != Z_OK && status != Z_BUF_ERROR) Fail();
      done = out_.size() - z_.avail_out;
      // The flush is complete only when all input is consumed and some output space is left
      // unused. A full buffer may leave output pending, so the buffer grows and deflate runs
      // again.
      if (z_.avail_in == 0 && z_.avail_out > 0) break;
      out_.resize(out_.size() * 2);
    }
    out_.resize(done);
    return out_;
  }
  std::uint32_t Crc() const { return crc_; }

 private:
  [[noreturn]] static void Fail() { throw EXlsxError("The compression of a part failed"); }

  DeflateEffort effort_;
  z_stream z_{};
  std::string out_;
  std::uint32_t crc_ = 0;
};

ParallelDeflate::ParallelDeflate(std::function<bool(std::string& chunk)> next, DeflateEffort effort)
    : next_(std::move(next)), first_(std::make_unique<Lane>(effort)), second_(std::make_unique<Lane>(effort)) {}

ParallelDeflate::~ParallelDeflate() = default;

void ParallelDeflate::Add(const std::string& piece, std::uint32_t crc, std::size_t size, std::string& out) {
  out += piece;
  // For example, a CRC over 100 bytes combined with a chunk's CRC over 50 bytes gives the CRC of
  // all 150 bytes.
  crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, crc, static_cast<z_off_t>(size)));
  size_ += size;
}

bool ParallelDeflate::Next(std::string& out) {
  out.clear();
  if (finished_) return false;
  // On an empty input, the first call returns only the final block, and Crc and Size stay 0.
  if (!next_(a_)) {
    out = kFinalBlock;
    finished_ = true;
    return true;
  }
  const bool pair = next_(b_);
  std::future<const std::string*> later;
  // a_ serves as the dictionary on the other thread while this thread compresses it, so neither
  // side may change a_ or b_ until later.get() returns.
  if (pair) later = std::async(std::launch::async, [this] { return &second_->Compress(a_, b_); });
  // before_ is empty on the first call, so the first chunk is compressed without a dictionary.
  const std::string& piece = first_->Compress(before_, a_);
  Add(piece, first_->Crc(), a_.size(), out);
  const std::string_view last = pair ? std::string_view(b_) : std::string_view(a_);
  if (pair) {
    const std::string* second_piece = later.get();
    Add(*second_piece, second_->Crc(), b_.size(), out);
  }
  before_.assign(last.size() > kWindow ? last.substr(last.size() - kWindow) : last);
  // A missing second chunk means next_ is exhausted, so the stream is closed now and the following
  // call returns false.
  if (!pair) {
    out += kFinalBlock;
    finished_ = true;
  }
  return true;
}

}  // namespace brelix::xlsx
